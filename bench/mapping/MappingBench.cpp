// The map loader cold (a folder of 500 map files, half JSON and half text, each search from an
// empty cache) and a mapping query answered from a loaded mapping.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CHalvornHWMapping.h"
#include "FakeMapLookup.h"

namespace {

struct MapFolder {
    MapFolder()
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/halvorn-mapbench-XXXXXX";
        root = mkdtemp(pattern);
        folders = {root + "/QLX", root + "/ApolloMaps"};
        std::filesystem::create_directories(folders.m_sPackageFolder);
        for (int i = 0; i < 500; ++i) {
            const std::string name = "Plugin " + std::to_string(i);
            // The lookup gets the same name that is written into the file below, so the two must
            // stay in step.
            lookup.Install(name, 7);
            // Odd numbers become JSON and even ones text: 1 gives VST3MXMap_1.json and 2 gives
            // VST3MXMap_2.txt.
            std::ofstream out(folders.m_sPackageFolder + "/VST3MXMap_" + std::to_string(i) + (i % 2 ? ".json" : ".txt"));
            if (i % 2) {
                out << R"({"maps":[{"pluginId":"p)" << i << R"(","pluginName":")" << name
                    << R"(","mapName":"Default","parameters":[)";
                for (int k = 0; k < 16; ++k)
                    out << (k ? "," : "") << R"({"name":"Param )" << k << R"(","mapsTo":"Knob)" << k
                        << R"(","minValue":0.1,"maxValue":0.9})";
                out << R"(],"meters":[{"name":"Out","mapsTo":"Meter1"}]}]})";
            } else {
                out << "PluginID: p" << i << "\nPluginName: \"" << name << "\"\nMapStart<Default>\n";
                for (int k = 0; k < 16; ++k)
                    out << "Param" << k << " <Control>(Knob" << k << ") <Min>(0.1) <Max>(0.9)\n";
                out << "Out <Meter>(Meter1)\nMapEnd\n";
            }
        }
    }
    ~MapFolder() { std::filesystem::remove_all(root); }
    std::string root;
    HWMapFolders folders;
    halvorn::test::FakeMapLookup lookup;
};

// The static is built on the first call and shared by both benchmarks, so the 500 files are
// written once even though the library may call a benchmark function several times. Its destructor
// removes the folder at normal exit.
MapFolder& Folder()
{
    static MapFolder folder;
    return folder;
}

void BM_LoadFiveHundredMapFilesCold(benchmark::State& state)
{
    MapFolder& f = Folder();
    for (auto _ : state) {
        // Clearing belongs inside the loop: without it, later passes could be answered from what
        // the first one cached. Its own cost is therefore part of the time.
        CHalvornHWMapping::ClearCacheForTests();
        CHalvornHWMapping mapping(nullptr, f.lookup, f.folders);
        benchmark::DoNotOptimize(mapping.GetPagetables().size());
    }
}
BENCHMARK(BM_LoadFiveHundredMapFilesCold)->Unit(benchmark::kMillisecond);

void BM_QueryFromALoadedMapping(benchmark::State& state)
{
    MapFolder& f = Folder();
    // Starts from an empty cache, whichever benchmark ran before, and loads the mapping ahead of
    // the loop so that only queries are timed.
    CHalvornHWMapping::ClearCacheForTests();
    CHalvornHWMapping mapping(nullptr, f.lookup, f.folders);
    int i = 0;
    const std::string keys[] = {"p1", "p250", "p499"};
    for (auto _ : state) {
        // The increment takes effect between the two queries, so they use neighbouring keys: the
        // first pass asks for p1 and then p250, the third for p499 and then p1. The keys cover
        // both formats, p250 coming from a text file and the others from JSON.
        benchmark::DoNotOptimize(mapping.HasPagetable(keys[i++ % 3], "<standard>"));
        benchmark::DoNotOptimize(mapping.GetDisplayName(keys[i % 3], "Default", true));
    }
}
BENCHMARK(BM_QueryFromALoadedMapping);

}  // namespace

BENCHMARK_MAIN();
