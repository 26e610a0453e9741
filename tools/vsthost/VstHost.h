// A small VST 2 host: loads a plug-in shared object, creates instances through its entry and
// drives them. Used by the command-line host and by the tests. It answers the host queries a
// plug-in makes (version, sample rate, block size, product text, canDo) and records the calls
// that matter for testing (automation, edit gestures, io-changed, vendor-specific requests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst2/Vst2Interface.h"

namespace vsthost {

// One loaded shared object. Tries VSTPluginMain first, then the older name main.
class PluginLibrary
{
public:
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error);
    ~PluginLibrary();

    vst2::PluginEntryProc Entry() const { return m_entry; }
    const std::string& Path() const { return m_path; }
    const std::string& EntryName() const { return m_entryName; }

private:
    PluginLibrary() = default;
    void* m_handle = nullptr;
    vst2::PluginEntryProc m_entry = nullptr;
    std::string m_path;
    std::string m_entryName;
};

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    std::string text;  // canDo text, or the vendor-specific payload size as text
};

// The host side of one instance.
class HostInstance
{
public:
    struct Options {
        intptr_t version = vst2::kVstVersion;
        float sampleRate = 44100.0f;
        int32_t blockSize = 512;
        std::string productString = "Halvorn Test Host";
        bool answerProductString = true;
        std::function<intptr_t(const char*)> canDo;  // answers audioMasterCanDo; 0 when unset
        bool recordCalls = true;  // off for long runs, where the record would grow without end
    };

    // Creates an instance through the library's entry; null effect when the plug-in refused.
    HostInstance(const PluginLibrary& library, Options options);
    HostInstance(vst2::PluginEntryProc entry, Options options);
    ~HostInstance();
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    vst2::AEffect* Effect() const { return m_effect; }
    bool Valid() const { return m_effect != nullptr; }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // Open, set rate and block size, resume: what a host does before the first block.
    void Start(float sampleRate, int32_t blockSize);
    void Stop();
    // Closes the instance (the plug-in deletes itself); safe to call twice.
    void Close();

    void Process(float** inputs, float** outputs, int32_t frames);
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);
    std::string ParameterName(int32_t index);
    // The name a host shows: the label of the parameter's properties where the plug-in gives
    // them, else its parameter name.
    std::string ShownParameterName(int32_t index);
    std::string ParameterDisplay(int32_t index);
    std::string ParameterLabel(int32_t index);
    std::string EffectText(int32_t opcode);  // vendor, product, effect name

    // Recorded host calls, in order.
    std::vector<HostCall> Calls() const;
    std::vector<HostCall> CallsWithOpcode(int32_t opcode) const;
    void ClearCalls();

    Options& HostOptions() { return m_options; }

    // The callback every instance of this host shares.
    static intptr_t Callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);

private:
    void Create(vst2::PluginEntryProc entry);
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    Options m_options;
    vst2::AEffect* m_effect = nullptr;
    mutable std::mutex m_callsMutex;
    std::vector<HostCall> m_calls;
    vst2::VstTimeInfo m_timeInfo {};
};

}  // namespace vsthost
