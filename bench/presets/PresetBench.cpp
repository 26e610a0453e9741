// The preset database on 5,000 user preset files in a temporary folder: a full folder scan
// (budget: under 1 s) and a search over the loaded presets (budget: under 5 ms).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "CHalvornPresetDatabase.h"
#include "HalvornPresetPack.h"
#include "HalvornStateCapture.h"

namespace {

constexpr int kPresetCount = 5000;

// 5,000 one-preset packs with ten parameters each, as users save them.
class PresetFolder {
public:
    PresetFolder()
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/halvorn-preset-bench-XXXXXX";
        m_sRoot = ::mkdtemp(pattern);
        // Of the three folders, only the user one is created and filled here.
        folders.user = m_sRoot + "/user/";
        folders.factory = m_sRoot + "/factory/";
        folders.program = m_sRoot + "/program/";
        folders.product = Halvorn::ThisPluginMetadata().name;
        ::mkdir(folders.user.c_str(), 0755);
        static const char* const kWords[] = {"Warm", "Bright", "Vocal", "Drum", "Bus", "Glue", "Air", "Punch"};
        for (int i = 0; i < kPresetCount; ++i) {
            Halvorn::Preset preset;
            preset.plugin_metadata = Halvorn::ThisPluginMetadata();
            preset.metadata.uuid = "preset-" + std::to_string(i);
            // For i = 83 the name is "Drum Vocal 83" (83 % 8 = 3, 83 / 8 % 8 = 2) and the first
            // tag is "Bright" (83 / 64 % 8 = 1). The number at the end keeps the names distinct.
            preset.metadata.name = std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " + std::to_string(i);
            preset.metadata.description = "A description of preset number " + std::to_string(i);
            preset.metadata.tags = {kWords[(i / 64) % 8], "Mixing"};
            preset.process_state = std::make_unique<Halvorn::ProcessState>();
            Halvorn::ProcessDetails details;
            for (int p = 0; p < 10; ++p)
                details.parameters.push_back({p, float(p) / 10.0f, ""});
            details.num_params = 10;
            preset.process_state->details = details;
            Halvorn::PresetList list;
            list.push_back(std::move(preset));
            Halvorn::SavePresetPackFile(list, folders.user + "preset-" + std::to_string(i) + ".qrb");
        }
    }
    ~PresetFolder() { std::filesystem::remove_all(m_sRoot); }

    Halvorn::PresetFolders folders;

private:
    std::string m_sRoot;
};

PresetFolder& Folder()
{
    // Built on the first call and shared by both benchmarks, so the files are written once; the
    // destructor removes them when the program exits normally.
    static PresetFolder folder;
    return folder;
}

void BM_ScanFolders(benchmark::State& state)
{
    // Folder() runs ahead of the loop, which keeps the writing of the files out of the measured
    // time.
    Halvorn::CHalvornPresetDatabase database(Folder().folders);
    for (auto _ : state) {
        // The same database object loads again on each pass, so the passes after the first start
        // from one that has loaded before.
        database.Load(nullptr);
        benchmark::DoNotOptimize(database.GetPresetCount());
    }
    state.counters["presets"] = double(database.GetPresetCount());
}
// The fixed count replaces the library's own search for a long enough run.
BENCHMARK(BM_ScanFolders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Search(benchmark::State& state)
{
    Halvorn::CHalvornPresetDatabase database(Folder().folders);
    database.Load(nullptr);
    for (auto _ : state) {
        // The terms are built and the results copied inside the loop, so both count towards the
        // measured time.
        std::vector<std::string> terms {"WARM", "BUS"};
        std::vector<std::string> pending;
        database.Search(terms, {"mixing"}, pending);
        benchmark::DoNotOptimize(database.CopySearchResults().size());
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
