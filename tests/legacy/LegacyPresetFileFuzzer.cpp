// Fuzz target: arbitrary bytes read as an older preset file or bundle and as a stored multistate
// (tagged or not), every preset read converted into the current records. Nothing may crash, and
// every record must keep its parallel lists in step.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "HalvornLegacyImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Halvorn::LegacyPresetContext context = Halvorn::LegacyPresetContextOf(nullptr);
    // The first byte picks whether the reading instance has extended features.
    context.hasExtendedFeatures = size > 0 && (data[0] & 1);

    std::vector<Halvorn::CHalvornLegacyPreset> presets;
    (void)Halvorn::ReadLegacyPresetText(presets, bytes, context);
    for (const Halvorn::CHalvornLegacyPreset& preset : presets) {
        if (preset.m_vfParameterValues.size() != preset.ParameterEntryCount() ||
            preset.m_vstrParameterNames.size() != preset.ParameterEntryCount() ||
            preset.m_vfExtendedFeatureValues.size() != preset.ExtendedFeatureEntryCount())
            std::abort();
        const auto converted = Halvorn::ConvertLegacyPresetToPreset(preset, nullptr);
        if (!converted || !converted->process_state.details)
            std::abort();
    }

    Halvorn::CHalvornLegacyMultistate multistate;
    Halvorn::ConvertLegacyMultistate(multistate, bytes, context);
    (void)Halvorn::MakeSnapshotFromLegacyPreset(multistate, nullptr);
    return 0;
}
