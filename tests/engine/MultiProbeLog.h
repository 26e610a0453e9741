// What the multi-module engine tests' probe plug-in (MultiProbePlugin.cpp) logs, and how a test
// reads the log of one probe library through its exported functions.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

enum MultiProbeKind : int32_t {
    kMultiProbeSetParameter = 0,    // the plain parameter set
    kMultiProbeExtendedValue = 1,   // a value sent through the private extension code
    kMultiProbeBypass = 2,          // effSetBypass; value 1 on, 0 off
};

struct MultiProbeEvent {
    int32_t instance;
    int32_t kind;
    int32_t index;
    float value;
};

// The log of the probe library at sPath, which the test process has loaded (through a hosted
// plug-in). Empty when the library is not loaded.
class MultiProbeLog
{
public:
    explicit MultiProbeLog(const std::string& sPath) : m_sPath(sPath) {}

    std::vector<MultiProbeEvent> Events() const
    {
        void* handle = dlopen(m_sPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return {};
        using CopyFn = int32_t (*)(MultiProbeEvent*, int32_t);
        auto fn = reinterpret_cast<CopyFn>(dlsym(handle, "MultiProbeCopyEvents"));
        std::vector<MultiProbeEvent> events;
        if (fn) {
            events.resize(static_cast<size_t>(fn(nullptr, 0)));
            events.resize(static_cast<size_t>(fn(events.data(), static_cast<int32_t>(events.size()))));
        }
        dlclose(handle);
        return events;
    }

    void Clear() const
    {
        void* handle = dlopen(m_sPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return;
        if (auto fn = reinterpret_cast<void (*)()>(dlsym(handle, "MultiProbeClearEvents")))
            fn();
        dlclose(handle);
    }

    // The values sent to hosted parameter iIndex (by either way), in order.
    std::vector<float> ValuesOf(int32_t iIndex) const
    {
        std::vector<float> values;
        for (const MultiProbeEvent& e : Events())
            if (e.kind != kMultiProbeBypass && e.index == iIndex)
                values.push_back(e.value);
        return values;
    }

    // The bypass switches, in order (1 on, 0 off).
    std::vector<float> Bypasses() const
    {
        std::vector<float> values;
        for (const MultiProbeEvent& e : Events())
            if (e.kind == kMultiProbeBypass)
                values.push_back(e.value);
        return values;
    }

    // The pause gate: the next value sent to hosted parameter iIndex holds its sender until Resume.
    void PauseAt(int32_t iIndex) const { Call<void (*)(int32_t)>("MultiProbePauseAt", iIndex); }
    // True once a sender is held (false after two seconds without one).
    bool WaitPaused() const
    {
        void* handle = dlopen(m_sPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        auto fn = reinterpret_cast<bool (*)()>(dlsym(handle, "MultiProbeWaitPaused"));
        const bool bPaused = fn && fn();
        dlclose(handle);
        return bPaused;
    }
    void Resume() const { Call<void (*)()>("MultiProbeResume"); }

private:
    template <typename Fn, typename... Args>
    void Call(const char* pszName, Args... args) const
    {
        void* handle = dlopen(m_sPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return;
        if (auto fn = reinterpret_cast<Fn>(dlsym(handle, pszName)))
            fn(args...);
        dlclose(handle);
    }

    std::string m_sPath;
};
