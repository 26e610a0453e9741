// A model-with-engine without an engine: three parameters, one program, two multistates, and a
// settings store in the test's temporary HOME. Enough for everything the saved state touches.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornModelWithEngine.h"
#include "CHalvornSettingsStore.h"
#include "HalvornHostChunk.h"
#include "HalvornProductSettings.h"
#include "HalvornStateCapture.h"
#include "NotificationRecorder.h"
#include "platform/HalvornDesktop.h"

namespace statetest {

inline PluginFormatSettings Format(bool extended = false)
{
    PluginFormatSettings format;
    format.iMultistateCount = 2;
    format.bExtendedFeaturesSupport = extended ? 1 : 0;
    return format;
}

class StateModel : public CHalvornModelWithEngine
{
public:
    static constexpr const char* kProductName = "Halvorn State Test Product";

    explicit StateModel(const PluginFormatSettings& format = Format())
        : CHalvornModelWithEngine(format),
          m_xStore(0, GetFormatSettingsRecord(), Halvorn::Settings::MakeBrackwenSettingsConfig(kProductName))
    {
        SetSettingsStore(&m_xStore);
        SetProgramCount(1);
        SetParameterCount(3);
        for (int i = 0; i < 3; ++i)
            SetParameterName(i, std::string("P") + std::to_string(i));
        if (format.bExtendedFeaturesSupport)
            SetExtendedValueCount(20);
    }
    ~StateModel() override { SetSettingsStore(nullptr); }

    CHalvornSettingsStore& Store() { return m_xStore; }
    // Binds an engine without running the setup (the engine-backed answers then come from it).
    void AttachEngine(CHalvornEngine* engine) { m_pEngine = engine; }

private:
    CHalvornSettingsStore m_xStore;
};

// Records every notification of a model while it lives.
class Recorder : public halvorn::test::NotificationRecorder
{
public:
    explicit Recorder(CHalvornObservable& model) : m_rModel(model)
    {
        m_rModel.AddObserver(this);
        seen.clear();
    }
    ~Recorder() override { m_rModel.RemoveObserver(this); }

private:
    CHalvornObservable& m_rModel;
};

// The change kind a model reports with each multistate notification (0x40000) an action raises.
inline std::vector<int32_t> MultistateKindsSeen(CHalvornModelWithEngine& model, const std::function<void()>& action)
{
    Recorder recorder(model);
    std::vector<int32_t> kinds;
    recorder.onNotify = [&](int32_t flags) {
        if (flags == 0x40000)
            kinds.push_back(model.GetMultistateChangeKind());
    };
    action();
    return kinds;
}

// Everything the chunk would carry, without the per-save UUID.
inline std::string Fingerprint(const CHalvornModelWithEngine& model)
{
    return Halvorn::SerializeInternalChunk(Halvorn::PopulateInternalChunk(model));
}

inline std::vector<std::string> AlertTexts()
{
    std::vector<std::string> texts;
    for (const auto& alert : Halvorn::Platform::TakeRecordedAlerts())
        texts.push_back(alert.text);
    return texts;
}

}  // namespace statetest
