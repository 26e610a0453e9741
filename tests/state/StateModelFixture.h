// A model-with-engine without an engine: three parameters, one program, two multistates, and a
// settings store in the test's temporary HOME. Enough for everything the saved state touches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CHalvornModelWithEngine.h"
#include "CHalvornSettingsStore.h"
#include "HalvornHostChunk.h"
#include "HalvornProductSettings.h"
#include "HalvornStateCapture.h"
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
    explicit StateModel(const PluginFormatSettings& format = Format())
        : CHalvornModelWithEngine(format),
          m_xStore(0, &format, Halvorn::Settings::MakeBrackwenSettingsConfig("Halvorn State Test Product"))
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

private:
    CHalvornSettingsStore m_xStore;
};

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
