// Fuzz target: arbitrary bytes parsed as a controller map file (JSON) and turned into page
// tables, as the map loader does (nesting bound included).
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>

#include <cstdint>
#include <string>

#include "CHalvornPluginPagetable.h"
#include "FakeMapLookup.h"
#include "Halvorn.File.MXMap.pb.h"
#include "JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static halvorn::test::FakeMapLookup* lookup = [] {
        google::protobuf::SetLogHandler(nullptr);
        auto* l = new halvorn::test::FakeMapLookup();
        l->Install("Plate");
        l->installFolders[9] = "/";
        return l;
    }();
    Halvorn::File::MXMap::File file;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    if (!Halvorn::ParseJsonFromOutside(std::string(reinterpret_cast<const char*>(data), size), &file, options).ok())
        return 0;
    for (int format : {1, 7, 9})
        (void)BuildPagetablesFromMapFile(file, "fuzz.json", format, *lookup);
    return 0;
}
