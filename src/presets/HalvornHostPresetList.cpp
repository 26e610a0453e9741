/*
 * Converts preset entries to the older record form and sends them, with the current preset's UUID,
 * to a hosting plug-in as one packed hub message. Each entry passes through a plain record, then
 * into the protobuf list, and the finished list is wrapped in an envelope.
 */
#include "HalvornHostPresetList.h"

#include "CHalvornModelWithEngine.h"
#include "Halvorn.Data.LegacyPreset.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornStateCapture.h"
#include "MessageRules.h"
#include "PluginFormatSettings.h"

namespace Halvorn {

// The pinned and match flags have no counterpart here and are dropped, so the host does not learn
// which presets are pinned.
CHalvornLegacyPresetMetadata LegacyPresetMetadataFromEntry(const PresetMetadata& entry)
{
    CHalvornLegacyPresetMetadata record;
    record.uuid = entry.uuid;
    record.user_preset = entry.user_preset;
    record.preset_name = entry.name;
    record.description = entry.description;
    record.collection = entry.collection;
    record.image_checksum = entry.image_key;
    record.rank = entry.rank;
    record.category = entry.category;
    record.colour = entry.colour;
    record.tags.assign(entry.tags.begin(), entry.tags.end());
    return record;
}

// Tags are appended, so the message should be a fresh one. The image checksum stays in the record
// and is not sent.
void LegacyPresetMetadataToMessage(Halvorn::Data::LegacyPreset::PresetMetadata* message,
                                   const CHalvornLegacyPresetMetadata& record)
{
    message->set_uuid(record.uuid);
    message->set_user_preset(record.user_preset);
    message->set_name(record.preset_name);
    message->set_description(record.description);
    message->set_collection(record.ReportedCollection());
    message->set_rank(record.rank);
    message->set_category(record.category);
    message->set_color(record.colour);
    for (const std::string& tag : record.tags)
        message->add_tags(tag);
}

void SendPresetListToHost(CHalvornModelWithEngine& model)
{
    // The model's own format code, as every other test of the hosting mode reads it.
    if (model.GetFormatSettings().iFormatCode != kSubPluginFormatCode)
        return;
    Halvorn::Data::LegacyPreset::PluginPresetList list;
    list.set_plugin_id(ThisPluginMetadata().id);
    list.set_selected_in_plugin_uuid(model.GetCurrentPresetUUID());
    for (const PresetMetadata& entry : model.GetListC())
        LegacyPresetMetadataToMessage(list.add_presets(), LegacyPresetMetadataFromEntry(entry));
    // An older preset keeps its rank as it was, -0.0 included; no message carries -0.0.
    Halvorn::Protocol::ClearNegativeZeros(&list);
    // Packing serialises the list into the envelope, so any change to the list, such as clearing
    // negative zeros, has to be made before this point.
    Halvorn::Interface::Hub::Message envelope;
    envelope.mutable_payload()->PackFrom(list);
    model.SendToHost(envelope);
}

}  // namespace Halvorn
