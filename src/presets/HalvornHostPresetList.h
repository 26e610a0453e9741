// The preset list a hosting plug-in of the maker shows for an instance: sent to the host as a hub
// message whenever the preset list or the current preset may have changed, only when the
// instance runs inside such a host (plug-in format type 5).
#pragma once

#include "HalvornPresetMetadata.h"
#include "LegacyPresetRecords.h"

class CHalvornModelWithEngine;

namespace Halvorn::Data::LegacyPreset {
class PresetMetadata;
}

namespace Halvorn {

// The older record made from a database entry.
CHalvornLegacyPresetMetadata LegacyPresetMetadataFromEntry(const PresetMetadata& entry);
// Fills the message from the record; a test preset reports the test-preset collection.
void LegacyPresetMetadataToMessage(Halvorn::Data::LegacyPreset::PresetMetadata* message,
                                   const CHalvornLegacyPresetMetadata& record);
// Sends the model's current search results and preset to the host; nothing outside format type 5.
void SendPresetListToHost(CHalvornModelWithEngine& model);

}  // namespace Halvorn
