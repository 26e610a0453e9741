// Fuzz target: arbitrary bytes read as a plug-in information file. A refused file gives the unset
// record and no dependants.
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "PluginInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    const auto r = Halvorn::ReadPluginInformation(std::string(reinterpret_cast<const char*>(data), size));
    if (!r.ok && (r.metadata.format != -1 || !r.dependants.empty()))
        std::abort();
    return 0;
}
