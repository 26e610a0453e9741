// Fuzz target: a hosted VST 3 effect that answers anything at all (Vst3ScriptedPlugin.cpp, driven
// by the input bytes): refused and odd results, absurd counts, texts without terminators, random
// identifiers, output changes for parameters that do not exist. The host loads it, asks for every
// parameter text, processes blocks longer than its block size, saves and restores its state and
// takes its calls back; nothing may crash, and every object it was given must go back.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CHalvornPluginVST3.h"
#include "runtime/CHalvornMainThread.h"

namespace {

using SetScriptProc = void (*)(const uint8_t*, size_t);
using LiveObjectsProc = int32_t (*)();

const std::string kBundle = std::string(HALVORN_VST3_TEST_DIR) + "/TestScripted.vst3";

struct Module {
    SetScriptProc pfnSetScript = nullptr;
    LiveObjectsProc pfnLiveObjects = nullptr;
    Module()
    {
        void* hLibrary = dlopen((kBundle + "/Contents/x86_64-linux/TestScripted.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!hLibrary)
            std::abort();
        pfnSetScript = reinterpret_cast<SetScriptProc>(dlsym(hLibrary, "HalvornVst3SetScript"));
        pfnLiveObjects = reinterpret_cast<LiveObjectsProc>(dlsym(hLibrary, "HalvornVst3LiveObjects"));
        if (!pfnSetScript || !pfnLiveObjects)
            std::abort();
        // Jobs the plug-ins post (their registrations) run when this target pumps.
        Halvorn::OS::CHalvornMainThread::Get().SetManualMode(true);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static Module s_xModule;
    s_xModule.pfnSetScript(pData, uSize);
    {
        CHalvornPluginVST3 xPlugin(0, nullptr, nullptr);
        if (xPlugin.Load(kBundle, 48000, false, 16, nullptr) == CHalvornPlugin::kLoadOk) {
            const int32_t iCount = std::clamp(xPlugin.GetParameterCount(), 0, 50);
            for (int32_t i = -1; i <= iCount; ++i) {
                xPlugin.GetParameterName(i, 64);
                xPlugin.GetParameterLabel(i, 64);
                xPlugin.GetParameterDisplay(i, 64);
                xPlugin.GetParameterStepCount(i);
                xPlugin.IsParameterStepped(i);
                xPlugin.GetParameterDisplayForValue(i, 64, 0.75f);
                float fValue = 0.0f;
                xPlugin.ParseParameterText(i, "0.5", &fValue);
                xPlugin.SetExtendedValue(i, false, 0.25f);
            }
            // One buffer serves every channel of both directions.
            std::vector<float> vfBuffer(40, 0.1f);
            std::vector<float*> vpfIn(static_cast<size_t>(std::max(1, xPlugin.GetInputCount())), vfBuffer.data());
            std::vector<float*> vpfOut(static_cast<size_t>(std::max(1, xPlugin.GetOutputCount())), vfBuffer.data());
            xPlugin.Process(vpfIn.data(), vpfOut.data(), 40, nullptr);
            xPlugin.Process(nullptr, nullptr, 0, nullptr);
            xPlugin.GetLatency();
            const std::vector<uint8_t> vuState = xPlugin.GetState();
            xPlugin.SetState(vuState);
            xPlugin.performEdit(static_cast<Steinberg::Vst::ParamID>(uSize), 0.5);
            xPlugin.restartComponent(static_cast<int32_t>(uSize));
            xPlugin.SetMonoArrangement();
            xPlugin.SetBlockSize(8);
            xPlugin.Process(vpfIn.data(), vpfOut.data(), 40, nullptr);
        }
    }
    Halvorn::OS::CHalvornMainThread::Get().Pump();
    if (s_xModule.pfnLiveObjects() != 0)
        std::abort();  // an object the host was given did not go back
    s_xModule.pfnSetScript(nullptr, 0);
    return 0;
}
