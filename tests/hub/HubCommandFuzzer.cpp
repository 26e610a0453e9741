// Fuzz target: command envelopes from outside reaching an instance's hub. The first byte picks
// how the rest is read: 0 takes it as a whole serialised envelope; any other value picks one of
// the commands of the table and takes the rest as that command's serialised fields (after four
// bytes of function id and one of sub-plug-in index), so every handler is reached with arbitrary
// fields. Nothing may crash, hang or grow; every parameter stays finite within 0..1, and every
// answer the model hands to the host reads back as an envelope.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornModelWithEngine.h"
#include "CHalvornPluginPagetable.h"
#include "CHalvornSettingsStore.h"
#include "FuzzRunHome.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornPresetPack.h"
#include "HalvornProductSettings.h"
#include "HubCommandHandlers.h"
#include "Project.h"
#include "platform/HalvornDesktop.h"

namespace {

const char* const kCommands[] = {
    "HubNotify", "DefaultProgram", "LoadSubplugin", "LoadedSubpluginRequest", "AvailableSubpluginsRequest",
    "DecodeQRBFile", "PresetOp", "SetProcessState", "PrintParam", "SetProbe", "GetProbeData", "DestroyProbe",
    "CopiedSnapshot", "SetPatchNodes", "SubPluginLoadedPreset",
};

class FuzzModel : public CHalvornModelWithEngine {
public:
    FuzzModel()
        : CHalvornModelWithEngine(PluginFormatSettings{}),
          m_xStore(0, GetFormatSettingsRecord(), Halvorn::Settings::MakeBrackwenSettingsConfig("Halvorn Fuzz Product")) {
        SetSettingsStore(&m_xStore);
        SetProgramCount(1);
        SetParameterCount(3);
        SetSubPluginSlotCount(4);
    }
    ~FuzzModel() override { SetSettingsStore(nullptr); }

    int32_t SendToHost(const google::protobuf::Message& message) override {
        Halvorn::Interface::Hub::Message envelope;
        if (!envelope.ParseFromString(message.SerializeAsString()))
            __builtin_trap();
        return 0;
    }

private:
    CHalvornSettingsStore m_xStore;
};

struct Setup {
    Setup() {
        InstallHubCommandHandlers();
        Halvorn::Hub::SetPagetableSource([] {
            std::vector<CHalvornPluginPagetable> tables(2);
            tables[0].m_iMapType = 1;
            tables[0].m_sPluginId = "aaaa";
            tables[1].m_iMapType = 2;
            return tables;
        });
    }
    halvorn::test::FuzzRunHome home;
    FuzzModel model;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* s_pSetup = new Setup();
    FuzzModel& model = s_pSetup->model;
    if (size == 0)
        return 0;

    auto envelope = std::make_unique<Halvorn::Interface::Hub::Message>();
    const size_t count = sizeof(kCommands) / sizeof(kCommands[0]);
    if (data[0] == 0) {
        if (!envelope->ParseFromArray(data + 1, static_cast<int>(size - 1)))
            return 0;
    } else {
        if (size < 6)
            return 0;
        int32_t functionId = 0;
        std::memcpy(&functionId, data + 1, sizeof(functionId));
        envelope->set_function_id(functionId);
        envelope->set_sub_plugin_index(data[5]);
        auto* payload = envelope->mutable_payload();
        payload->set_type_url(std::string("type.googleapis.com/Halvorn.Command.Plugin.") + kCommands[(data[0] - 1) % count]);
        payload->set_value(std::string(reinterpret_cast<const char*>(data + 6), size - 6));
    }
    HubMessage message{std::unique_ptr<google::protobuf::Message>(std::move(envelope))};
    Project::FilterHubMessage(&message, &model);

    for (int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const float value = model.GetParameterValue(i, 1);
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            __builtin_trap();
    }
    if (model.GetSubPluginSlotCount() != 4)
        __builtin_trap();
    Halvorn::CHalvornPresetImageStore::Get().ClearForTests();
    Halvorn::Platform::TakeRecordedAlerts();
    return 0;
}
