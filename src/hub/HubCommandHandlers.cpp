/*
 * Carries out the plug-in commands that arrive as hub messages. DispatchHubCommand takes the
 * envelope out of a message, matches its payload type, unpacks the command where its content is
 * needed and calls the matching handler; its result tells whether the message is used up. Handlers
 * act on the model, and work that needs an engine is skipped when the model is not a
 * CHalvornModelWithEngine. Replies go through AnswerHost and commands for hosted plug-ins through
 * SendToSubPlugin, both cleaning what they pack. The only state kept here between commands is the
 * replaceable pagetable source.
 */
#include "HubCommandHandlers.h"

#include <memory>
#include <utility>

#include "CHalvornHWMapping.h"
#include "CHalvornModel.h"
#include "CHalvornModelWithEngine.h"
#include "CHalvornParameterPrinter.h"
#include "CHalvornPatchQueue.h"
#include "CHalvornPresetManager.h"
#include "CHalvornSignalMetering.h"
#include "Halvorn.Command.Plugin.AvailableSubpluginsRequest.pb.h"
#include "Halvorn.Command.Plugin.CopiedSnapshot.pb.h"
#include "Halvorn.Command.Plugin.DecodeQRBFile.pb.h"
#include "Halvorn.Command.Plugin.DefaultProgram.pb.h"
#include "Halvorn.Command.Plugin.LoadSubplugin.pb.h"
#include "Halvorn.Command.Plugin.LoadedSubpluginRequest.pb.h"
#include "Halvorn.Command.Plugin.PrintParam.pb.h"
#include "Halvorn.Command.Plugin.Probe.pb.h"
#include "Halvorn.Command.Plugin.SetPatchNodes.pb.h"
#include "Halvorn.Command.Plugin.SetProcessState.pb.h"
#include "Halvorn.Command.Plugin.SubPluginLoadedPreset.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Data.AvailableSubplugins.pb.h"
#include "Halvorn.Data.LoadedSubplugin.pb.h"
#include "Halvorn.Data.Probe.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornLegacyImport.h"
#include "HalvornPreset.h"
#include "HalvornPresetPack.h"
#include "HalvornStateCapture.h"
#include "MessageRules.h"
#include "LegacyPresetFile.h"
#include "Project.h"

namespace {

namespace Plugin = Halvorn::Command::Plugin;

constexpr const char* kUserPresetType = "User Preset";

// A null model gives null as well, so handlers that start with this cast need no separate null
// test.
CHalvornModelWithEngine* WithEngine(CHalvornModel* pModel) { return dynamic_cast<CHalvornModelWithEngine*>(pModel); }

// The index is taken as 64 bits so that an unsigned index from an envelope is compared at its real
// value: 4294967295 stays far above the slot count instead of turning into -1.
bool IsSlot(const CHalvornModel& xModel, int64_t iSlot) { return iSlot >= 0 && iSlot < xModel.GetSubPluginSlotCount(); }

// Packs a command for the private channel. Nothing sent over it writes -0.0, also where it
// echoes or passes on what it was sent.
void PackForChannel(Halvorn::Interface::Hub::Message* pEnvelope, const google::protobuf::Message& xCommand) {
    // The command is const and may still be in use by the caller, so the zeros are cleared in a
    // copy. New() makes that copy with the command's concrete type, which is what PackFrom records
    // as the payload type.
    const std::unique_ptr<google::protobuf::Message> pCleaned(xCommand.New());
    pCleaned->CopyFrom(xCommand);
    Halvorn::Protocol::ClearNegativeZeros(pCleaned.get());
    pEnvelope->mutable_payload()->PackFrom(*pCleaned);
}

// Packs the answer into a new envelope with the function id and hands it to the host.
void AnswerHost(CHalvornModel* pModel, const google::protobuf::Message& xAnswer, int32_t iFunctionId) {
    // An id whose low 32 bits are 0xFFFFFFFF arrives here as -1 and is widened to all ones, not to
    // 4294967295. A handler that has no id to return passes 0.
    Halvorn::Interface::Hub::Message xEnvelope;
    xEnvelope.set_function_id(iFunctionId);  // sign-extended, so the sender can pair question and answer
    PackForChannel(&xEnvelope, xAnswer);
    pModel->SendToHost(xEnvelope);
}

// An envelope holding the command, for a sub-plug-in slot.
void SendToSubPlugin(CHalvornModel* pModel, int32_t iSlot, const google::protobuf::Message& xCommand) {
    // A command for a slot that does not exist is dropped without a report; the caller gets no
    // sign of it. Unlike an answer, the envelope carries no function id.
    if (!IsSlot(*pModel, iSlot))
        return;
    Halvorn::Interface::Hub::Message xEnvelope;
    PackForChannel(&xEnvelope, xCommand);
    pModel->SendMessageToSubPlugin(iSlot, xEnvelope);
}

// The slot's state as a LoadedSubplugin answer; outside the slot table nothing is loaded.
Halvorn::Data::LoadedSubplugin::LoadedSubplugin SlotAnswer(const CHalvornModel& xModel, int32_t iSlot) {
    // The early return below hands back the message with its default fields, so an unknown slot
    // reads as not loaded, with empty map file and plug-in id.
    Halvorn::Data::LoadedSubplugin::LoadedSubplugin xAnswer;
    if (!IsSlot(xModel, iSlot))
        return xAnswer;
    xAnswer.set_loaded(xModel.GetSubPluginFlag(iSlot));
    xAnswer.set_map_file(xModel.GetSubPluginTextB(iSlot));
    xAnswer.set_plugin_id(xModel.GetSubPluginIdentifier(iSlot));
    return xAnswer;
}

std::vector<CHalvornPluginPagetable> DefaultPagetables() {
    // Built with the product's map source, as the multi-module engine's mapping is (none in the
    // products of this family).
    CHalvornHWMapping xMapping(ProductHWMappingSource());
    return xMapping.GetPagetables();
}

// The function-local static is built on first use, so a source may be set during start-up without
// depending on the order in which other statics are initialised.
Halvorn::Hub::PagetableSource& PagetableSourceSlot() {
    static Halvorn::Hub::PagetableSource s_fnSource;
    return s_fnSource;
}

// The probe setting as the engine's metering reads it; the full message travels along.
HalvornProbeSetting ProbeSettingOf(const Halvorn::Data::Probe::Setting& xSetting) {
    HalvornProbeSetting xProbe;
    xProbe.iType = static_cast<int32_t>(xSetting.type());
    xProbe.iSampleRate = xSetting.sample_rate();
    xProbe.iLatencyInSamples = xSetting.latency_in_samples();
    // One inner list is added per configuration, also for one without inputs, so positions keep
    // matching the message: configurations with inputs 0, 1 and with none give {{0, 1}, {}}.
    for (const auto& xConfiguration : xSetting.configurations()) {
        std::vector<int32_t> viInputs;
        viInputs.reserve(static_cast<size_t>(xConfiguration.inputs_size()));
        for (int iInput : xConfiguration.inputs())
            viInputs.push_back(iInput);
        xProbe.vviConfigurationInputs.push_back(std::move(viInputs));
    }
    // A copy with shared ownership, because the setting passed in belongs to the unpacked command,
    // which is gone once the dispatch returns.
    xProbe.pMessage = std::make_shared<const Halvorn::Data::Probe::Setting>(xSetting);
    return xProbe;
}

// A fresh command of the payload's type; a payload that does not parse leaves what the parser
// left, which the handlers take as they find it.
template <class TCommand>
TCommand Unpacked(const google::protobuf::Any& xPayload) {
    TCommand xCommand;
    xPayload.UnpackTo(&xCommand);
    return xCommand;
}

}  // namespace

// An empty function is allowed and brings DefaultPagetables back for the next request.
void Halvorn::Hub::SetPagetableSource(PagetableSource fnSource) { PagetableSourceSlot() = std::move(fnSource); }

// ---- Sub-plug-ins --------------------------------------------------------------------------------

void HandleHubNotifyCommand(uint32_t uSubPluginIndex, CHalvornModel* pModel) {
    if (pModel == nullptr || !IsSlot(*pModel, uSubPluginIndex))
        return;
    // The forwarded command is a new, empty HubNotify; the slot index is used for the routing
    // alone and is not passed on.
    SendToSubPlugin(pModel, static_cast<int32_t>(uSubPluginIndex), Plugin::HubNotify());
}

void HandleLoadSubpluginCommand(const Plugin::LoadSubplugin& xCommand, int32_t iFunctionId, CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    const int32_t iSlot = xCommand.module_index();
    const std::string sPluginId = xCommand.plugin_id();
    const std::string sPagetable = xCommand.pagetable();
    // Keeping the module's values: its own parameter reports wait until the load is done. The
    // model's load decides what an index outside its slots means; the answer tells what the slot
    // holds (nothing for such an index).
    const bool bHoldReports = !xCommand.reset_defaults();
    if (bHoldReports)
        pModel->SetEngineLoadFlag(false);
    // The two flag calls belong together: a return added between them would leave the flag false
    // after the load. With reset_defaults set, the flag is not touched at all.
    pModel->LoadSubPlugin(sPluginId, sPagetable, iSlot, xCommand.reset_defaults(), xCommand.clear_midi_cc(), 0);
    if (bHoldReports)
        pModel->SetEngineLoadFlag(true);
    // The answer is read back from the model after the load rather than copied from the command,
    // so it shows what the slot really holds, also when the load did not take the requested
    // plug-in.
    AnswerHost(pModel, SlotAnswer(*pModel, iSlot), iFunctionId);
}

void HandleLoadedSubpluginRequest(const Plugin::LoadedSubpluginRequest& xCommand, int32_t iFunctionId,
                                  CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    // A request for an index outside the slot table is still answered, with the empty record, so
    // the asking side is not left waiting.
    Halvorn::Data::LoadedSubplugin::LoadedSubplugin xAnswer = SlotAnswer(*pModel, xCommand.index());
    // SlotAnswer leaves the name unset; here the plug-in id serves as the name too.
    xAnswer.set_plugin_name(xAnswer.plugin_id());
    AnswerHost(pModel, xAnswer, iFunctionId);
}

void HandleAvailableSubpluginsRequest(const Plugin::AvailableSubpluginsRequest& xCommand, int32_t iFunctionId,
                                      CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    const Halvorn::Hub::PagetableSource& fnSource = PagetableSourceSlot();
    // The list is made afresh for each request, so a source may return different pagetables from
    // one call to the next.
    const std::vector<CHalvornPluginPagetable> vxPagetables = fnSource ? fnSource() : DefaultPagetables();
    Halvorn::Data::AvailableSubplugins::AvailableSubplugins xAnswer;
    for (const CHalvornPluginPagetable& xPagetable : vxPagetables) {
        // Entries of another map type are left out. When none match, the answer still goes out
        // with an empty module list.
        if (xPagetable.m_iMapType != xCommand.plugin_type())
            continue;
        auto* pModule = xAnswer.add_module();
        pModule->set_map_file(xPagetable.m_sMapName);
        pModule->set_plugin_id(xPagetable.m_sPluginId);
        pModule->set_plugin_name(xPagetable.m_sDisplayName);
        pModule->set_installed(true);
    }
    AnswerHost(pModel, xAnswer, iFunctionId);
}

// ---- Programs and presets --------------------------------------------------------------------------

void HandleDefaultProgramCommand(const Plugin::DefaultProgram& xCommand, CHalvornModel* pModel) {
    CHalvornModelWithEngine* pWithEngine = WithEngine(pModel);
    if (pWithEngine == nullptr)
        return;
    // The context comes from the model, so the same program message can give a record for one
    // model and null for another. On null the handler leaves before anything in the model has
    // changed.
    const std::shared_ptr<Halvorn::CHalvornLegacyPreset> pRecord =
        Halvorn::MakeLegacyPreset(xCommand.program(), Halvorn::LegacyPresetContextOf(pWithEngine));
    if (!pRecord)
        return;  // another plug-in's program
    pRecord->m_pModel = pWithEngine;
    pRecord->ApplyToModel(1);  // values are clamped into 0..1 on their way in
    pRecord->ApplyDefaultValues();
    // The uuid and program number are stored after the values and defaults have been applied, so
    // they name a program whose contents are already in the model.
    pWithEngine->SetCurrentPresetUUIDQuietly(pRecord->m_xMetadata.uuid);
    pWithEngine->SetDefaultProgramNumber(pRecord->m_iProgramNumber);
}

std::map<std::string, std::vector<std::string>> LegacyPresetMetadataToTextMap(
    const Halvorn::Data::LegacyPreset::PresetMetadata& xMetadata) {
    // The message is first copied into a record because the reported collection is worked out by
    // the record, from its fields as a whole, and not taken straight from the message.
    Halvorn::CHalvornLegacyPresetMetadata xRecord;
    xRecord.uuid = xMetadata.uuid();
    xRecord.user_preset = xMetadata.user_preset();
    xRecord.preset_name = xMetadata.name();
    xRecord.description = xMetadata.description();
    xRecord.collection = xMetadata.collection();
    xRecord.rank = xMetadata.rank();
    xRecord.category = xMetadata.category();
    xRecord.colour = xMetadata.color();
    xRecord.tags.assign(xMetadata.tags().begin(), xMetadata.tags().end());

    // Each value is a list of texts, even where there is just one. A rank of 4.5 becomes
    // "4.500000". The image key comes from a record field that is not filled from the message, and
    // the "Type" key is left for the caller to add.
    std::map<std::string, std::vector<std::string>> xMap;
    xMap["UUID"] = {xRecord.uuid};
    xMap["PresetName"] = {xRecord.preset_name};
    xMap["Description"] = {xRecord.description};
    xMap["Rank"] = {std::to_string(xRecord.rank)};  // fixed, six digits after the point
    xMap["Category"] = {std::to_string(xRecord.category)};
    xMap["Color"] = {std::to_string(xRecord.colour)};
    xMap["Collection"] = {xRecord.ReportedCollection()};
    xMap["Tags"] = xRecord.tags;  // one text per tag, none for no tags
    xMap["ImageKey"] = {xRecord.image_checksum};
    xMap["ShortDescription"] = {std::string()};
    xMap["Creator"] = {std::string()};
    return xMap;
}

void HandlePresetOpCommand(const Plugin::PresetOp& xCommand, CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    // An index of -1 means this model itself. Any other value leaves the function inside this
    // block, so an op for a hosted plug-in never reaches the switch below.
    if (xCommand.sub_plugin_index() != -1) {
        // The op belongs to a hosted plug-in: it gets it as its own (-1); a slot the model does
        // not have gets nothing.
        if (!IsSlot(*pModel, xCommand.sub_plugin_index()))
            return;
        Plugin::PresetOp xForwarded = xCommand;
        // Without this the receiver would take the index as one of its own slots and try to pass
        // the op on again, instead of carrying it out.
        xForwarded.set_sub_plugin_index(-1);
        SendToSubPlugin(pModel, xCommand.sub_plugin_index(), xForwarded);
        // Only a load is reported to this model, and only after the op has been sent on; saving,
        // deleting and listing in a hosted plug-in need no such call.
        if (xCommand.op_case() == Plugin::PresetOp::kLoadPreset)
            pModel->SubPluginLoadedPreset(xCommand.sub_plugin_index());
        return;
    }
    // A command in which no op is set falls to the default branch and changes nothing.
    switch (xCommand.op_case()) {
    case Plugin::PresetOp::kSavePreset: {
        std::map<std::string, std::vector<std::string>> xMap = LegacyPresetMetadataToTextMap(xCommand.save_preset().metadata());
        xMap["Type"] = {kUserPresetType};
        // Either way the map is handed over before the two search calls below, so that the
        // repeated search comes after the change. The same two calls run for a metadata-only save
        // and for a full one.
        if (xCommand.save_preset().metadata_only())
            pModel->SendPresetAction22({xMap});
        else
            pModel->SetPresetUUIDFromMetadata(xMap);
        // The search runs again with the terms and tag filters as they stand.
        pModel->SendPresetAction1(pModel->GetListA());
        pModel->SendPresetAction26(pModel->GetListB());
        break;
    }
    case Plugin::PresetOp::kLoadPreset:
        // The uuid is set before the notification, so a listener that asks the model for the
        // current preset finds the new one.
        pModel->SetCurrentPresetUUID(xCommand.load_preset().uuid());  // tells a hosting plug-in too
        pModel->Notify(-1);
        break;
    case Plugin::PresetOp::kDeletePreset:
        pModel->SendPresetAction4({xCommand.delete_preset().uuid()});
        break;
    case Plugin::PresetOp::kRequestPresetList:
        // A model without a preset manager ignores the request. No answer is sent from here; the
        // list is left to the manager's job.
        if (CHalvornPresetManager* pManager = pModel->GetPresetManager())
            pManager->StartJobThread();
        break;
    default:
        break;
    }
}

void HandleDecodeQRBFileCommand(const Plugin::DecodeQRBFile& xCommand, CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    // The answer starts as a copy of the command, so the file that was sent travels back with it.
    Plugin::DecodeQRBFile xAnswer = xCommand;
    if (xCommand.has_file_to_decode()) {
        std::string sBytes;
        // The pack reader takes bytes, so the file message is serialized again first. If that
        // fails, or no preset is read, no entry is added and the copied command goes back as it
        // is.
        if (xCommand.file_to_decode().SerializeToString(&sBytes)) {
            Halvorn::PresetList vxPresets;
            Halvorn::PresetPackReadOptions xOptions;
            xOptions.images = true;
            xOptions.foreign_presets = false;
            Halvorn::LoadPresetPack(WithEngine(pModel), sBytes, vxPresets, xOptions);
            for (const Halvorn::Preset& xPreset : vxPresets)
                *xAnswer.mutable_answer()->add_decoded_presets() = Halvorn::PresetToMessage(xPreset);
        }
    }
    AnswerHost(pModel, xAnswer, 0);
}

// ---- State, probes, snapshots, patch ---------------------------------------------------------------

void HandleSetProcessStateCommand(const Plugin::SetProcessState& xCommand, CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    // Stays false for a model without an engine, which can still be asked for an answer and then
    // reports no success.
    bool bApplied = false;
    if (CHalvornModelWithEngine* pWithEngine = WithEngine(pModel)) {
        // The snapshot has to come before the state is applied, or undo would return to the new
        // state. It is also taken when the state turns out to be refused or empty.
        pWithEngine->CaptureUndoSnapshot();
        // ApplyProcessState stands first in the condition below, so it runs even for a command
        // without a state. The terms after it only decide what is reported: for example, a state
        // holding nothing but extended features counts as applied only if the model supports them.
        const Halvorn::ProcessState xState =
            Halvorn::ProcessStateFromMessage(xCommand.process_state(), pWithEngine->GetExtendedFeaturesSupport());
        // Applied when the command carried a state with something in it for this model, and the
        // state was not refused.
        bApplied = Halvorn::ApplyProcessState(xState, *pWithEngine) && xCommand.has_process_state() &&
                   (xState.details.has_value() ||
                                                    (xState.extended_features && pWithEngine->GetExtendedFeaturesSupport()));
    }
    // The state has been applied by now; this only decides whether the sender hears of the result.
    if (!xCommand.requires_answer())
        return;
    Plugin::SetProcessState xAnswer = xCommand;
    // Cleared so that a receiver handling the echo in the same way does not answer it in turn.
    xAnswer.set_requires_answer(false);
    xAnswer.set_success(bApplied);
    AnswerHost(pModel, xAnswer, 0);
}

void HandlePrintParamCommand(CHalvornModel* pModel) {
    if (pModel == nullptr)
        return;
    // A model may have no printer, in which case the command does nothing.
    if (CHalvornParameterPrinter* pPrinter = pModel->GetParameterPrinter())
        pPrinter->PrintParameters();
}

void HandleSetProbeCommand(int32_t iIndex, const Halvorn::Data::Probe::Setting& xSetting, CHalvornModel* pModel) {
    CHalvornModelWithEngine* pWithEngine = WithEngine(pModel);
    if (pWithEngine == nullptr || iIndex < 0)
        return;
    // The setting is converted first, so the engine side gets plain values together with its own
    // copy of the message.
    pWithEngine->UpdateProbe(iIndex, ProbeSettingOf(xSetting));
}

void HandleDestroyProbeCommand(int32_t iIndex, CHalvornModel* pModel) {}

void HandleCopiedSnapshotCommand(CHalvornModel* pModel) {
    if (CHalvornModelWithEngine* pWithEngine = WithEngine(pModel))
        pWithEngine->CountCopiedSnapshot();
}

void HandleSetPatchNodesCommand(const Plugin::SetPatchNodes& xCommand, CHalvornModel* pModel) {
    CHalvornModelWithEngine* pWithEngine = WithEngine(pModel);
    if (pWithEngine == nullptr)
        return;
    // The records replace the protobuf nodes one for one and in the same order, so the engine
    // needs no protobuf types. An empty command still calls BuildPatchGraph, with an empty list.
    if (CHalvornEngine* pEngine = pWithEngine->GetEngine()) {
        std::vector<PatchForwardNodeRecord> vxNodes;
        vxNodes.reserve(static_cast<size_t>(xCommand.patch_forward_nodes_size()));
        for (const auto& xNode : xCommand.patch_forward_nodes()) {
            PatchForwardNodeRecord xRecord;
            xRecord.iModuleId = xNode.module_id();
            xRecord.viInputs.assign(xNode.modules_to_use_output_from().begin(), xNode.modules_to_use_output_from().end());
            xRecord.bOutput = xNode.is_output();
            vxNodes.push_back(std::move(xRecord));
        }
        pEngine->BuildPatchGraph(vxNodes);
    }
    // Runs after the graph has been built, so that the actions meet the new patch. It also runs
    // when the model has no engine at the moment.
    pWithEngine->TriggerStateChangeActions();
}

// ---- The command table -----------------------------------------------------------------------------

bool DispatchHubCommand(HubMessage* pMessage, CHalvornModel* pModel) {
    // The envelope is only borrowed: it is read here and neither changed nor freed. Any other kind
    // of message gives null and is left to the other subscribers.
    const auto* pEnvelope = dynamic_cast<const Halvorn::Interface::Hub::Message*>(GetOwnedMessage(pMessage));
    if (pEnvelope == nullptr || pModel == nullptr)
        return false;
    const google::protobuf::Any& xPayload = pEnvelope->payload();
    // Only the low 32 bits of the function id travel back.
    const int32_t iFunctionId = static_cast<int32_t>(static_cast<uint32_t>(pEnvelope->function_id()));

    // Is compares the type name stored in the payload without parsing it, so at most one branch
    // can match and their order does not matter. For this command the slot comes from the
    // envelope, not from the payload.
    if (xPayload.Is<Plugin::HubNotify>()) {
        HandleHubNotifyCommand(pEnvelope->sub_plugin_index(), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::DefaultProgram>()) {
        HandleDefaultProgramCommand(Unpacked<Plugin::DefaultProgram>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::LoadSubplugin>()) {
        HandleLoadSubpluginCommand(Unpacked<Plugin::LoadSubplugin>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::LoadedSubpluginRequest>()) {
        HandleLoadedSubpluginRequest(Unpacked<Plugin::LoadedSubpluginRequest>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::AvailableSubpluginsRequest>()) {
        HandleAvailableSubpluginsRequest(Unpacked<Plugin::AvailableSubpluginsRequest>(xPayload), iFunctionId, pModel);
        return true;
    }
    if (xPayload.Is<Plugin::DecodeQRBFile>()) {
        HandleDecodeQRBFileCommand(Unpacked<Plugin::DecodeQRBFile>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::PresetOp>()) {
        HandlePresetOpCommand(Unpacked<Plugin::PresetOp>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SetProcessState>()) {
        HandleSetProcessStateCommand(Unpacked<Plugin::SetProcessState>(xPayload), pModel);
        return true;
    }
    // The payload is not unpacked, since the type alone says what to do.
    if (xPayload.Is<Plugin::PrintParam>()) {
        HandlePrintParamCommand(pModel);
        return false;  // the other subscribers see it too
    }
    if (xPayload.Is<Plugin::SetProbe>()) {
        // Kept in a local because the handler takes the setting by reference, and that reference
        // must stay valid for the whole call.
        const Plugin::SetProbe xCommand = Unpacked<Plugin::SetProbe>(xPayload);
        HandleSetProbeCommand(xCommand.index(), xCommand.setting(), pModel);  // the default setting when absent
        return true;
    }
    if (xPayload.Is<Plugin::GetProbeData>())
        return true;
    if (xPayload.Is<Plugin::DestroyProbe>()) {
        HandleDestroyProbeCommand(Unpacked<Plugin::DestroyProbe>(xPayload).index(), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::CopiedSnapshot>()) {
        HandleCopiedSnapshotCommand(pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SetPatchNodes>()) {
        HandleSetPatchNodesCommand(Unpacked<Plugin::SetPatchNodes>(xPayload), pModel);
        return true;
    }
    if (xPayload.Is<Plugin::SubPluginLoadedPreset>()) {
        // A hosted plug-in loaded a preset: its module hears of it.
        pModel->NotifySubPluginLoadedPreset(static_cast<int32_t>(pEnvelope->sub_plugin_index()));
        return true;
    }
    // An unknown payload type is not an error; the message stays available to the other
    // subscribers.
    return false;
}

// Hands Project the address of the dispatcher. Since that is a plain function that gets the model
// with each call, one installation serves any number of models.
void InstallHubCommandHandlers() { Project::SetCommandDispatcher(&DispatchHubCommand); }
