// The handlers of the Halvorn.Command.Plugin commands that reach an instance's hub; the
// project's filter (Project::FilterHubMessage) unpacks each command and calls one of them with
// the model behind the hub. They run on the hub's owner thread (the host's main thread).
//
// Answers are new Halvorn.Interface.Hub.Message envelopes handed to the host through the model's
// SendToHost. Everything a command carries comes from outside the process: slot and probe
// indices are checked against the model's tables before they are used, and parameter values
// are clamped by the state appliers before they reach the model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HubMessage.h"

class CHalvornModel;
class CHalvornPluginPagetable;

namespace Halvorn {
namespace Command {
namespace Plugin {
class AvailableSubpluginsRequest;
class DecodeQRBFile;
class DefaultProgram;
class LoadSubplugin;
class LoadedSubpluginRequest;
class PresetOp;
class SetPatchNodes;
class SetProcessState;
}  // namespace Plugin
}  // namespace Command
namespace Data {
namespace LegacyPreset {
class PresetMetadata;
}  // namespace LegacyPreset
namespace Probe {
class Setting;
}  // namespace Probe
}  // namespace Data
}  // namespace Halvorn

// The command table: the project's filter with every handler below (see Project.h for the
// answer). InstallHubCommandHandlers makes it the filter of every instance's project.
bool DispatchHubCommand(HubMessage* pMessage, CHalvornModel* pModel);
void InstallHubCommandHandlers();

// An empty HubNotify envelope to the sub-plug-in in that slot; nothing for a slot the model
// does not have.
void HandleHubNotifyCommand(uint32_t uSubPluginIndex, CHalvornModel* pModel);
// The program becomes the model's values, its per-parameter defaults, its current preset UUID
// and its default program number. A program of another plug-in changes nothing.
void HandleDefaultProgramCommand(const Halvorn::Command::Plugin::DefaultProgram& xCommand, CHalvornModel* pModel);
// Loads the sub-plug-in into the slot and answers LoadedSubplugin with the slot's state.
void HandleLoadSubpluginCommand(const Halvorn::Command::Plugin::LoadSubplugin& xCommand, int32_t iFunctionId,
                                CHalvornModel* pModel);
// Answers LoadedSubplugin with the slot's state; nothing is loaded.
void HandleLoadedSubpluginRequest(const Halvorn::Command::Plugin::LoadedSubpluginRequest& xCommand,
                                  int32_t iFunctionId, CHalvornModel* pModel);
// Answers AvailableSubplugins with the page tables of the requested type.
void HandleAvailableSubpluginsRequest(const Halvorn::Command::Plugin::AvailableSubpluginsRequest& xCommand,
                                      int32_t iFunctionId, CHalvornModel* pModel);
// Decodes the carried preset pack and answers the command with the presets it holds.
void HandleDecodeQRBFileCommand(const Halvorn::Command::Plugin::DecodeQRBFile& xCommand, CHalvornModel* pModel);
// Save, load, delete or list presets through the model's preset actions, or forward the op to
// a sub-plug-in slot.
void HandlePresetOpCommand(const Halvorn::Command::Plugin::PresetOp& xCommand, CHalvornModel* pModel);
// Takes an undo step, applies the process state and, when asked, answers with whether the
// state was applied.
void HandleSetProcessStateCommand(const Halvorn::Command::Plugin::SetProcessState& xCommand, CHalvornModel* pModel);
// The model's parameter dump.
void HandlePrintParamCommand(CHalvornModel* pModel);
// Reconfigures or replaces the engine's probe with that index; a negative index is refused.
void HandleSetProbeCommand(int32_t iIndex, const Halvorn::Data::Probe::Setting& xSetting, CHalvornModel* pModel);
// Nothing: no probe is removed.
void HandleDestroyProbeCommand(int32_t iIndex, CHalvornModel* pModel);
// One more copied snapshot; the model's observers are told (0x40000000).
void HandleCopiedSnapshotCommand(CHalvornModel* pModel);
// Builds the engine's patch graph from the nodes and queues it for the audio thread.
void HandleSetPatchNodesCommand(const Halvorn::Command::Plugin::SetPatchNodes& xCommand, CHalvornModel* pModel);

// The older preset metadata as the text map that the model's preset actions carry: one text per
// key, and under "Tags" one text per tag (none for no tags).
std::map<std::string, std::vector<std::string>> LegacyPresetMetadataToTextMap(
    const Halvorn::Data::LegacyPreset::PresetMetadata& xMetadata);

namespace Halvorn {
namespace Hub {

// Where AvailableSubpluginsRequest takes its page tables from: by default a control-surface
// mapping of the product's map folders. Tests hand in their own; an empty function restores
// the default. Main thread only.
using PagetableSource = std::function<std::vector<CHalvornPluginPagetable>()>;
void SetPagetableSource(PagetableSource fnSource);

}  // namespace Hub
}  // namespace Halvorn
