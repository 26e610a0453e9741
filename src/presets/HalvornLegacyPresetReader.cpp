// The older preset files (".halvornpreset" and ".halvornbundle") as the preset database and the
// import read them: each record of the file converted into a current preset.
#include "CHalvornPresetDatabase.h"
#include "HalvornLegacyImport.h"
#include "HalvornPreset.h"

namespace Halvorn {

bool ReadLegacyPresetsAsPresets(const std::string& path, const CHalvornModelWithEngine* model, PresetList& out)
{
    std::vector<CHalvornLegacyPreset> records;
    // The records keep the model they were read for, so that they could be applied to it; here
    // they are only converted, and nothing is applied.
    const bool whole = ReadLegacyPresetFile(records, path, const_cast<CHalvornModelWithEngine*>(model));
    for (const CHalvornLegacyPreset& record : records) {
        std::unique_ptr<ConvertedLegacyPreset> converted = ConvertLegacyPresetToPreset(record, model);
        if (!converted)
            continue;
        Preset preset;
        preset.metadata = std::move(converted->metadata);
        preset.plugin_metadata = std::move(converted->plugin);
        preset.process_state = std::make_unique<ProcessState>(std::move(converted->process_state));
        out.push_back(std::move(preset));
    }
    return whole;
}

}  // namespace Halvorn
