// Fuzz target: project-specific payloads from stored states compared by the generic comparison.
// The first byte is the length of the type name that follows (after the URL prefix); the next
// byte splits the rest into the two payloads. Nothing may crash, hang or grow, the answer is 0
// or 5, and it does not depend on the side each payload is on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/any.pb.h>

#include "CHalvornModel.h"
#include "ProjectSpecificComparison.h"
#include "StateRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t nameLength = data[0] < size - 1 ? data[0] : size - 1;
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::string rest(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);
    const size_t split = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]) % rest.size();
    const std::string first = rest.empty() ? std::string() : rest.substr(1, split);
    const std::string second = rest.empty() ? std::string() : rest.substr(1 + first.size());

    static CHalvornModel model {PluginFormatSettings{}};
    Halvorn::ProcessState a;
    Halvorn::ProcessState b;
    a.project_specific.emplace();
    a.project_specific->set_type_url("type.googleapis.com/" + name);
    a.project_specific->set_value(first);
    b.project_specific = a.project_specific;
    b.project_specific->set_value(second);
    const int32_t forward = Halvorn::CompareProjectSpecific(a, b, model);
    const int32_t backward = Halvorn::CompareProjectSpecific(b, a, model);
    if ((forward != 0 && forward != 5) || forward != backward)
        std::abort();
    return 0;
}
