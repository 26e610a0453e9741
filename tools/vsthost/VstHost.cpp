/*
 * Loads a plug-in from a shared library and plays the VST2 host for it, sending it opcodes and
 * answering the requests it makes. Control goes out through the effect's dispatcher and function
 * pointers, and comes back through one static callback, which finds the instance by effect pointer
 * in a mutex-guarded registry shared by the process. Start must come before processing and Stop
 * after it, while Close, also run by the destructor, ends the effect's life. Requests can be
 * recorded for the caller to inspect.
 */
#include "VstHost.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace vsthost {
namespace {

std::mutex g_registryMutex;
std::map<vst2::AEffect*, HostInstance*>& Registry()
{
    // Built on first use, so it exists even if an instance is created during static
    // initialisation.
    static std::map<vst2::AEffect*, HostInstance*> registry;
    return registry;
}
// The instance being created on this thread: the plug-in calls back before its record is known.
thread_local HostInstance* t_creating = nullptr;

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    // Stored before the entry lookup, so the failure return below closes the library through the
    // destructor.
    library->m_handle = handle;
    library->m_path = path;
    // The first name found wins; "main" is tried only when VSTPluginMain is absent.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = dlsym(handle, name)) {
            library->m_entry = reinterpret_cast<vst2::PluginEntryProc>(symbol);
            library->m_entryName = name;
            break;
        }
    }
    if (!library->m_entry) {
        if (error)
            *error = "no VSTPluginMain or main in " + path;
        return nullptr;
    }
    return library;
}

PluginLibrary::~PluginLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

// Only the entry pointer is taken from the library, so the caller must keep the library loaded
// until this instance is closed.
HostInstance::HostInstance(const PluginLibrary& library, Options options) : m_options(std::move(options))
{
    Create(library.Entry());
}

HostInstance::HostInstance(vst2::PluginEntryProc entry, Options options) : m_options(std::move(options))
{
    Create(entry);
}

void HostInstance::Create(vst2::PluginEntryProc entry)
{
    if (!entry)
        return;
    // Set only around the entry call, because the effect pointer that keys the registry is not
    // known until it returns.
    t_creating = this;
    vst2::AEffect* effect = entry(&HostInstance::Callback);
    t_creating = nullptr;
    if (!effect || effect->magic != vst2::kEffectMagic)
        return;
    m_effect = effect;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry()[effect] = this;
}

HostInstance::~HostInstance()
{
    Close();
}

void HostInstance::Close()
{
    if (!m_effect)
        return;
    vst2::AEffect* effect = m_effect;
    // Sent while the registry entry still exists and without the mutex held: callbacks made during
    // effClose look this instance up and take that same non-recursive mutex.
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    m_effect = nullptr;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry().erase(effect);
}

intptr_t HostInstance::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return m_effect ? m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt) : 0;
}

void HostInstance::Start(float sampleRate, int32_t blockSize)
{
    // Stored before effOpen, since Answer reports these values and the plug-in may ask for them
    // while opening.
    m_options.sampleRate = sampleRate;
    m_options.blockSize = blockSize;
    Dispatch(vst2::effOpen);
    Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    Dispatch(vst2::effSetBlockSize, 0, blockSize);
    Dispatch(vst2::effMainsChanged, 0, 1);
    Dispatch(vst2::effStartProcess);
}

void HostInstance::Stop()
{
    Dispatch(vst2::effStopProcess);
    Dispatch(vst2::effMainsChanged, 0, 0);
}

void HostInstance::Process(float** inputs, float** outputs, int32_t frames)
{
    // Without an effect the output buffers are left untouched, not silenced.
    if (m_effect)
        m_effect->processReplacing(m_effect, inputs, outputs, frames);
}

void HostInstance::SetParameter(int32_t index, float value)
{
    if (m_effect)
        m_effect->setParameter(m_effect, index, value);
}

float HostInstance::GetParameter(int32_t index)
{
    return m_effect ? m_effect->getParameter(m_effect, index) : 0.0f;
}

namespace {
std::string TextFromBuffer(const char* buffer, size_t size)
{
    // Bounded by size, so a plug-in that fills the buffer without a terminator causes no read past
    // its end.
    return std::string(buffer, strnlen(buffer, size));
}
}  // namespace

// Hosts hand out generous buffers; 256 bytes covers every text request a plug-in answers.
std::string HostInstance::ParameterName(int32_t index)
{
    // Zeroed first, so an unanswered request yields an empty string.
    char buffer[256] = {};
    Dispatch(vst2::effGetParamName, index, 0, buffer);
    return TextFromBuffer(buffer, sizeof(buffer));
}

std::string HostInstance::ShownParameterName(int32_t index)
{
    vst2::VstParameterProperties properties = {};
    // A zero result means no properties were supplied, so the plain name request is used instead.
    if (Dispatch(vst2::effGetParameterProperties, index, 0, &properties) != 0)
        return TextFromBuffer(properties.label, sizeof(properties.label));
    return ParameterName(index);
}

std::string HostInstance::ParameterDisplay(int32_t index)
{
    char buffer[256] = {};
    Dispatch(vst2::effGetParamDisplay, index, 0, buffer);
    return TextFromBuffer(buffer, sizeof(buffer));
}

std::string HostInstance::ParameterLabel(int32_t index)
{
    char buffer[256] = {};
    Dispatch(vst2::effGetParamLabel, index, 0, buffer);
    return TextFromBuffer(buffer, sizeof(buffer));
}

std::string HostInstance::EffectText(int32_t opcode)
{
    char buffer[256] = {};
    Dispatch(opcode, 0, 0, buffer);
    return TextFromBuffer(buffer, sizeof(buffer));
}

std::vector<HostCall> HostInstance::Calls() const
{
    // Returns a copy made under the lock, so callers can walk it while the plug-in adds calls from
    // another thread.
    std::lock_guard<std::mutex> lock(m_callsMutex);
    return m_calls;
}

std::vector<HostCall> HostInstance::CallsWithOpcode(int32_t opcode) const
{
    std::vector<HostCall> out;
    for (const HostCall& call : Calls())
        if (call.opcode == opcode)
            out.push_back(call);
    return out;
}

void HostInstance::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    m_calls.clear();
}

intptr_t HostInstance::Callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt)
{
    HostInstance* host = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = Registry().find(effect);
        if (it != Registry().end())
            host = it->second;
    }
    // Covers calls made inside the entry function, such as a version query, when the effect is
    // null or not yet registered.
    if (!host)
        host = t_creating;
    if (!host)
        return opcode == vst2::audioMasterVersion ? vst2::kVstVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t HostInstance::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (m_options.recordCalls) {
        // Recorded before the switch, so requests answered with 0 appear too. Only canDo's ptr is
        // read as text; for other opcodes it may be an output buffer.
        HostCall call {opcode, index, value, opt, {}};
        if (opcode == vst2::audioMasterCanDo && ptr)
            call.text = static_cast<const char*>(ptr);
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.push_back(call);
    }
    switch (opcode) {
    case vst2::audioMasterVersion:
        return m_options.version;
    case vst2::audioMasterGetSampleRate:
        // The fraction is dropped: 44100.5 is reported as 44100.
        return static_cast<intptr_t>(m_options.sampleRate);
    case vst2::audioMasterGetBlockSize:
        return m_options.blockSize;
    case vst2::audioMasterGetProductString:
        if (!m_options.answerProductString || !ptr)
            return 0;
        // The buffer holds kVstMaxProductStrLen bytes, terminator included.
        std::strncpy(static_cast<char*>(ptr), m_options.productString.c_str(), vst2::kVstMaxProductStrLen - 1);
        static_cast<char*>(ptr)[vst2::kVstMaxProductStrLen - 1] = 0;
        return 1;
    case vst2::audioMasterGetVendorString:
        if (!ptr)
            return 0;
        // strncpy pads with zeros, so all kVstMaxVendorStrLen bytes of the plug-in's buffer are
        // written.
        std::strncpy(static_cast<char*>(ptr), "Halvorn Test", vst2::kVstMaxVendorStrLen);
        return 1;
    case vst2::audioMasterCanDo:
        return (m_options.canDo && ptr) ? m_options.canDo(static_cast<const char*>(ptr)) : 0;
    case vst2::audioMasterGetTime:
        m_timeInfo.sampleRate = m_options.sampleRate;
        // Points into this instance, so it is valid only during the instance's lifetime, and the
        // next request updates the same record.
        return reinterpret_cast<intptr_t>(&m_timeInfo);
    // Acknowledged only; nothing is changed beyond the optional record above.
    case vst2::audioMasterAutomate:
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
    case vst2::audioMasterIOChanged:
        return 1;
    default:
        return 0;
    }
}

}  // namespace vsthost
