// Fuzz target: the bytes of a display-data file. They are read as a display table (and, when it
// is accepted, evaluated at parameter values and inputs taken from the same bytes, ends and
// not-a-number included) and as a parameter-values file. Neither reader may read outside the
// bytes or the table, and neither may grow beyond what the bytes can describe.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "HalvornDisplayData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const auto lists = ParseParamValues(data, size, &error);
    size_t names = 0;
    for (const auto& list : lists)
        names += list.size();
    if (names > size)
        __builtin_trap();  // every name takes at least its line feed

    auto table = CHalvornDisplayTable::FromFileBytes(data, size, &error);
    if (!table)
        return 0;
    static std::vector<float> parameters(CHalvornDisplayTable::kMaxParameters);
    const float picks[] = {0.0f, 1.0f, 0.5f, 0.9999f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i] = picks[(i + size) % (sizeof picks / sizeof picks[0])];
    std::vector<float> values = {-2.0f, -1.0f, -0.5f, 0.0f, 0.25f, 0.999f, 1.0f, 3.0f,
                                 std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    table->Evaluate(values.data(), static_cast<int32_t>(values.size()), parameters.data());
    return 0;
}
