// Shared pieces of the hosting tests: where the recorder variants and the products are, an owner
// listener that records what hosted plug-ins report, and a fixture that loads the recorder into a
// slot of a multiplexer of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CHalvornPluginMux.h"
#include "CHalvornPluginVST2.h"
#include "RecordingPlugin.h"
#include "TempHome.h"

namespace hostingtest {

inline std::string RecorderPath(const std::string& variant = "recorder")
{
    return std::string(HALVORN_RECORDER_DIR) + "/" + variant + ".so";
}

// A package plug-in the tests need: skipped when missing, but a failure under CI.
#define HALVORN_REQUIRE_PLUGIN(path)                                                            \
    do {                                                                                        \
        if (!std::filesystem::exists(path)) {                                                   \
            if (std::getenv("CI"))                                                              \
                FAIL() << (path) << " is missing; scripts/setup.sh installs it";                \
            GTEST_SKIP() << (path) << " is not installed (scripts/setup.sh installs it)";       \
        }                                                                                       \
    } while (0)

struct OwnerReport {
    int32_t slot;
    int32_t index;
    float value;
};

class RecordingOwner : public IHalvornPluginResponder
{
public:
    void ParameterChanged(int, float) override {}
    void StoreParameterDefaultValue(int, float) override {}
    void ParameterMidiAssignmentRemoved(int) override {}
    int ModuleHubMessage(int iSlot, const void* pData, int iLength) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(static_cast<const char*>(pData), static_cast<size_t>(iLength));
        messageSlots.push_back(iSlot);
        return messageAnswer;
    }
    bool PostHubMessage(std::unique_ptr<google::protobuf::Message> message, int flag) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back({message->GetTypeName(), message->SerializeAsString(), flag});
        return true;
    }
    int GetModuleIndex(int) override { return moduleIndex; }
    void ModuleParameterChanged(int iSlot, int iIndex, float fValue) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back({iSlot, iIndex, fValue});
    }

    std::vector<OwnerReport> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }

    std::mutex mutex;
    std::vector<OwnerReport> reports;
    std::vector<std::string> messages;
    std::vector<int> messageSlots;
    int messageAnswer = 0;
    int moduleIndex = 0;  // the module every slot belongs to
    // Messages posted whole to the owner's hub: their type, their bytes and the flag.
    struct Posted {
        std::string type;
        std::string bytes;
        int flag;
    };
    std::vector<Posted> posted;
};

// Sets an environment variable for the life of the object.
using halvorn::test::ScopedEnv;

// A multiplexer with the recorder loaded into a slot (standard path, 48 kHz, 256 frames).
class RecorderFixture : public ::testing::Test
{
protected:
    void LoadRecorder(bool openOnly = false, const std::string& variant = "recorder")
    {
        mux = std::make_unique<CHalvornPluginMux>(48000, 4, 2);
        slot = mux->LoadHostedPlugin(RecorderPath(variant));
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = RecorderPath(variant);
        request.iSampleRate = 48000;
        request.iBlockSize = 256;
        request.bSkipStop = openOnly;
        request.pxPagetable = &pagetable;
        request.pxOwner = &owner;
        loadResult = mux->LoadPluginIntoSlot(request);
    }

    // The hosted plug-in of the slot (the test holds no reader count: nothing else runs).
    CHalvornPluginVST2* Plugin()
    {
        return mux->Forward(slot, static_cast<CHalvornPluginVST2*>(nullptr), [](CHalvornPlugin& p) {
            return dynamic_cast<CHalvornPluginVST2*>(&p);
        });
    }
    vst2::AEffect* Effect() { return Plugin() ? Plugin()->GetEffect() : nullptr; }
    recorder::RecorderState& State() { return *recorder::StateOf(Effect()); }
    intptr_t Host(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return CHalvornPluginVST2::HostCallback(Effect(), opcode, index, value, ptr, opt);
    }

    void TearDown() override
    {
        if (mux && slot < CHalvornPluginMux::kSlotCount)
            mux->UnloadPlugin(slot, false);
        mux.reset();
    }

    CHalvornPluginPagetable pagetable;
    RecordingOwner owner;
    std::unique_ptr<CHalvornPluginMux> mux;
    int32_t slot = -1;
    int32_t loadResult = -1;
};

}  // namespace hostingtest
