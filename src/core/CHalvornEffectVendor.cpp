// The effect's private request channel: the VST 2 vendor-specific call from hosts and tools, and
// the way back to the host for hub messages.
//
// Requests come in three groups: the parameter-text extension of REAPER-type hosts (7 and 27,
// only after the host announced "hasCockosExtensions"), the framework's own codes that need the
// host's "hasHalvornExtensions", and the codes any caller may use. Every record a host passes is
// checked before it is used: a null pointer, a negative or oversized count or index, or a record
// the engine cannot serve is refused with the answer of a refused request, and changes nothing.
// Pointers that the audio thread reads later are handed over through the block gate: once the
// call returns, the previous pointer is never read again.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CHalvornEffect.h"
#include "Halvorn.Command.Plugin.LinkParameterToHostPlugin.pb.h"
#include "Halvorn.Command.Plugin.SetDefaultValuesFromChunk.pb.h"
#include "Halvorn.Command.Plugin.SetupStreamingGUI.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Data.Test.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornHostChunk.h"
#include "HalvornStateCapture.h"
#include "Project.h"

namespace {

constexpr intptr_t kAcknowledge = 0xBEEF;

// Request codes of the private channel.
enum VendorCode : int32_t {
    kGetMeterValue = -5999,
    kSetMeterValue = -5998,
    kDisplayCurve = -5997,
    kIsEnabled = -5995,
    kReadSpectrum = -5994,
    kEventPointer = -5993,
    kSyncPointer = -5992,
    kAuxTableA = -5991,
    kAuxTableB = -5990,
    kStepCount = -5989,
    kStepKind = -5988,
    kPostModelEvent = -5987,
    kDisplayNumberToValue = -5985,
    kValueToDisplayNumber = -5984,
    kSideChainSupport = -5983,
    kPresetActionText = -5982,
    kBuildTextRequest = -5981,
    kCommandMessage = -5978,
    kImpulseResponses = -5977,
    kSetStringList = -5976,
    kGetStringListEntry = -5975,
    kModelWord = -5973,
    kVisibleMeterCount = -5972,
    kSetParameterRow0 = -5971,
    kSmoothBypass = -5970,
    kFirstMeterOfKind1 = -5963,
    kEngineCapability = -5961,
    kLatency = -5960,
    kCompareState = -5959,
    kProcessingHook = -5958,
};

// The parameter-text requests of REAPER-type hosts.
constexpr int32_t kCockosParameterDisplay = 7;
constexpr int32_t kCockosParseParameter = 27;
constexpr size_t kCockosTextLength = 255;  // characters; the host's buffer holds 256 bytes

// The build text: the framework version, a blank, the build identifier in parentheses.
constexpr const char kBuildText[] = "2.6.10 (halvorn-linux-x86_64)";

// Largest requests served; larger ones are refused rather than trusted.
constexpr int32_t kMaxDisplayPoints = 1 << 16;
constexpr int32_t kMaxSpectrumValues = 1 << 16;
constexpr int32_t kMaxImpulseChannels = 64;
constexpr int32_t kMaxNamedStrings = 4096;

// Records the host passes through the pointer argument (native byte order, 64-bit pointers).
struct DisplayCurveRequest {
    const float* frequencies;
    float* curve;
    int32_t count;
    int32_t curveIndex;
    const float* knobValues;
};
static_assert(sizeof(DisplayCurveRequest) == 32 && offsetof(DisplayCurveRequest, count) == 16 &&
                  offsetof(DisplayCurveRequest, knobValues) == 24,
              "display-curve request layout");

struct SpectrumRequest {
    void* engineData;
    float* destination;
    int32_t unused16;
    int32_t engineValue;
    int64_t unused24;
    const void* settings;  // the analyser settings record (SpectrumRequestRecord, 36 bytes)
};
static_assert(sizeof(SpectrumRequest) == 40 && offsetof(SpectrumRequest, engineValue) == 20 &&
                  offsetof(SpectrumRequest, settings) == 32,
              "spectrum request layout");

// These two records end with their count at byte 16: the host's record is 20 bytes, shorter than
// the padded struct, and only those bytes are read.
struct ImpulseResponseRecord {
    float** channels;
    const int32_t* lengths;
    int32_t count;
};
constexpr size_t kImpulseResponseRecordBytes = 20;
static_assert(offsetof(ImpulseResponseRecord, count) + sizeof(int32_t) == kImpulseResponseRecordBytes,
              "impulse-response record layout");

struct StringListRecord {
    const char* const* texts;
    int64_t unused8;
    int32_t count;
};
constexpr size_t kStringListRecordBytes = 20;
static_assert(offsetof(StringListRecord, count) + sizeof(int32_t) == kStringListRecordBytes,
              "string list record layout");

// A host's pointer-sized value as an index; false when it does not fit an int32.
bool AsIndex(intptr_t value, int32_t& index)
{
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    index = static_cast<int32_t>(value);
    return true;
}

void WriteFloat(void* data, float value)
{
    std::memcpy(data, &value, sizeof(value));
}

// Copies text with its terminator into the host's buffer of capacity bytes.
void CopyTerminated(void* data, const std::string& text, size_t capacity)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(data, text.data(), n);
    static_cast<char*>(data)[n] = 0;
}

// The first bytes of a host's record (its documented size, which may be less than the padded
// struct's), the rest of the struct zero.
template <class T>
T ReadRecord(const void* data, size_t bytes = sizeof(T))
{
    static_assert(std::is_trivially_copyable<T>::value, "a record read from a host is plain bytes");
    T record {};
    std::memcpy(&record, data, std::min(bytes, sizeof(T)));
    return record;
}

const std::string& EmptyText()
{
    static const std::string empty;
    return empty;
}

}  // namespace

// ---- Dispatch -----------------------------------------------------------------------------------

intptr_t CHalvornEffect::vendorSpecific(int32_t index, intptr_t value, void* data, float opt)
{
    if (index == kCockosParameterDisplay || index == kCockosParseParameter) {
        if (!m_bHostHasCockosExtensions || !data)
            return 0;
        int32_t parameter = -1;
        const bool validIndex = AsIndex(value, parameter);
        char* text = static_cast<char*>(data);
        if (index == kCockosParameterDisplay) {
            const std::string display = m_pEngine && validIndex
                ? m_pEngine->GetParameterDisplayForValue(parameter, int(kCockosTextLength), opt)
                : std::string();
            CopyTerminated(text, display, kCockosTextLength + 1);
            return kAcknowledge;
        }
        if (text[0] == 0)
            return kAcknowledge;  // the host's probe for the extension
        float parsed = 0.0f;
        if (!m_pEngine || !validIndex || !m_pEngine->ParseParameterText(parameter, text, parsed))
            return 0;
        char printed[64];
        std::snprintf(printed, sizeof(printed), "%f", static_cast<double>(parsed));
        // The answer replaces the host's text, in the same 256-byte buffer as request 7's.
        CopyTerminated(text, printed, kCockosTextLength + 1);
        return kAcknowledge;
    }
    if ((index >= kGetMeterValue && index <= kBuildTextRequest) || index == kModelWord)
        return m_bHostHasHalvornExtensions ? HandleHalvornRequest(index, value, data, opt) : 0;

    CHalvornEngine* const engine = m_pEngine;
    switch (index) {
    case kCommandMessage:
        return data && value > 0 ? HandleCommandMessage(data, value) : 0;
    case kImpulseResponses: {
        if (!data || !engine)
            return 0;
        const auto record = ReadRecord<ImpulseResponseRecord>(data, kImpulseResponseRecordBytes);
        if (!record.channels || !record.lengths || record.count <= 0 || record.count > kMaxImpulseChannels)
            return 0;
        engine->ReloadImpulseResponses(record.channels, record.lengths, record.count);
        return 0;
    }
    case kSetStringList: {
        if (!data)
            return 0;
        const auto record = ReadRecord<StringListRecord>(data, kStringListRecordBytes);
        if (record.count > kMaxNamedStrings || (record.count > 0 && !record.texts))
            return 0;
        std::vector<std::string> list;
        for (int32_t i = 0; i < record.count; ++i) {
            if (!record.texts[i])
                return 0;  // a list with a missing text is refused whole
            list.emplace_back(record.texts[i]);
        }
        SetNamedStringList(list);
        return 0;
    }
    case kGetStringListEntry: {
        const std::vector<std::string>& list = NamedStrings();
        if (list.empty())
            return reinterpret_cast<intptr_t>(EmptyText().c_str());
        const size_t entry = value >= 0 && static_cast<size_t>(value) < list.size() ? size_t(value) : 0;
        return reinterpret_cast<intptr_t>(list[entry].c_str());
    }
    case kVisibleMeterCount:
        return engine ? engine->GetMeterCount(true) : 0;
    case kSetParameterRow0: {
        int32_t parameter = -1;
        if (AsIndex(value, parameter) && parameter >= 0 && parameter < GetParameterCount() && std::isfinite(opt))
            SetParameterValue(parameter, 0, opt);
        return 0;
    }
    case kSmoothBypass:
        if (engine)
            engine->SetSmoothBypass(value == 1);
        return 0;
    case kFirstMeterOfKind1:
        return engine ? engine->FindFirstMeterOfKind1() : -1;
    case kEngineCapability:
        if (data) {
            const int32_t one = 1;
            std::memcpy(data, &one, sizeof(one));
        }
        return 1;
    case kLatency:
        return engine ? engine->GetLatency() : 0;
    case kCompareState:
        return data && value > 0 ? CompareWithState(data, value, opt > 0.5f) : 0;
    case kProcessingHook:
        return engine ? reinterpret_cast<intptr_t>(engine->GetProcessingHook().get()) : 0;
    default:
        return 0;
    }
}

intptr_t CHalvornEffect::HandleHalvornRequest(int32_t index, intptr_t value, void* data, float opt)
{
    CHalvornEngine* const engine = m_pEngine;
    int32_t number = -1;
    const bool validNumber = AsIndex(value, number);
    switch (index) {
    case kGetMeterValue:
        if (!data || !engine || !validNumber)
            return 0;
        WriteFloat(data, engine->GetMeterValue(number, opt > 0.5f));
        return kAcknowledge;
    case kSetMeterValue:
        if (engine && validNumber)
            engine->SetMeterValue(number, opt);
        return kAcknowledge;
    case kDisplayCurve: {
        if (!data || !engine)
            return 0;
        const auto request = ReadRecord<DisplayCurveRequest>(data);
        if (!request.frequencies || !request.curve || request.count <= 0 || request.count > kMaxDisplayPoints)
            return 0;
        return engine->CalculateDisplayCurve(request.curve, request.frequencies, request.count, request.curveIndex,
                                             request.knobValues)
            ? 1
            : 0;
    }
    case kIsEnabled:
        return engine && engine->IsEnabled() ? 1 : 0;
    case kReadSpectrum: {
        if (!data || !engine)
            return 0;
        const auto request = ReadRecord<SpectrumRequest>(data);
        if (!request.destination || !request.settings)
            return 0;
        const SpectrumTapSetting setting =
            SpectrumTapSettingFromRecord(ReadRecord<SpectrumRequestRecord>(request.settings));
        if (setting.iNumValues <= 0 || setting.iNumValues > kMaxSpectrumValues)
            return 0;
        return engine->ReadSpectrum(request.destination, setting) ? 1 : 0;
    }
    case kEventPointer:
        // A block reads the mode and the pointer once each; until this returns, the previous
        // values stay valid for a block that still holds them.
        m_iKeptHostValue.store(static_cast<int32_t>(value));
        m_pKeptHostPointer.Replace(static_cast<vst2::VstEvents*>(data), m_xBlockGate);
        return kAcknowledge;
    case kSyncPointer:
        m_pKeptHostPointerB.Replace(data, m_xBlockGate);
        return kAcknowledge;
    case kAuxTableA:
    case kAuxTableB:
        if (engine) {
            if (index == kAuxTableA)
                engine->SetAuxTableA(static_cast<uint8_t*>(data));
            else
                engine->SetAuxTableB(static_cast<uint8_t*>(data));
            m_xBlockGate.WaitForRunningBlock();
        }
        return kAcknowledge;
    case kStepCount:
        return engine && validNumber ? engine->GetParameterStepCount(number) : -1;
    case kStepKind:
        return engine && validNumber && engine->GetParameterStepKind(number) == 1 ? 1 : 0;
    case kPostModelEvent:
        return engine && validNumber
            ? engine->PostModelEvent(number, static_cast<int64_t>(reinterpret_cast<intptr_t>(data)), opt)
            : -1;
    case kDisplayNumberToValue:
    case kValueToDisplayNumber:
        if (!data)
            return 0;
        if (!engine || !validNumber)
            WriteFloat(data, 0.0f);
        else if (index == kDisplayNumberToValue)
            WriteFloat(data, engine->DisplayNumberToValue(number, opt));
        else
            WriteFloat(data, engine->ValueToDisplayNumber(number, opt));
        return kAcknowledge;
    case kSideChainSupport:
        return SideChainSupport() ? 1 : 0;
    case kPresetActionText:
        if (!data)
            return 0;
        SendPresetAction30(static_cast<const char*>(data));  // notifies the preset action
        return GetFourthPanelByte() ? 1 : 0;
    case kBuildTextRequest: {
        if (!data)
            return 0;
        // Never more than the host's length (nothing for a length of 0 or below); without room
        // for it the text has no terminator.
        const size_t capacity = value > 0 ? static_cast<size_t>(value) : 0;
        const size_t length = std::strlen(kBuildText);
        char* out = static_cast<char*>(data);
        std::memcpy(out, kBuildText, std::min(length, capacity));
        if (capacity > length)
            std::memset(out + length, 0, capacity - length);
        return kAcknowledge;
    }
    case kModelWord:
        if (engine && validNumber)
            engine->SetModelWord(number);
        return kAcknowledge;
    default:
        return 0;
    }
}

// ---- Command message ----------------------------------------------------------------------------

intptr_t CHalvornEffect::HandleCommandMessage(const void* data, intptr_t size)
{
    namespace Plugin = Halvorn::Command::Plugin;
    if (size > INT_MAX)
        return 0;
    auto message = std::make_unique<Halvorn::Interface::Hub::Message>();
    if (!message->ParseFromArray(data, static_cast<int>(size)))
        return 0;
    const google::protobuf::Any& payload = message->payload();
    const bool hasPayload = message->has_payload();
    if (hasPayload && payload.Is<Plugin::HubNotify>()) {
        GetHub().PumpMessages();
    } else if (hasPayload && payload.Is<Plugin::EnablePresetManager>()) {
        CreatePresetManager();
    } else if (hasPayload && payload.Is<Halvorn::Data::Test::ConverToQRB>()) {
        // Nothing: a test tool's request that an effect does not serve.
    } else if (hasPayload && payload.Is<Plugin::AvailableParameterList>()) {
        // Like every command receiver, the channel takes what the payload's value parsed into,
        // whether or not it parsed to its end: the fields it did not reach keep their defaults.
        Plugin::AvailableParameterList list;
        (void)payload.UnpackTo(&list);
        if (Project* project = GetProject()) {
            std::map<int32_t, std::string> names;
            for (const auto& parameter : list.parameter())
                names[parameter.index()] = parameter.name();
            std::map<int32_t, Project::LinkedMacro> linked;
            for (const auto& entry : list.subplugin_linked_parameters())
                linked[entry.subplugin_parameter()] = Project::LinkedMacro {entry.linked_macro(),
                                                                            entry.linked_macro_name()};
            project->SetAvailableParameterNames(std::move(names));
            project->SetAddNewParameterOption(!list.disable_add_new_option());
            project->SetLinkedParameters(std::move(linked));
        }
    } else if (hasPayload && payload.Is<Plugin::SetDefaultValuesFromChunk>()) {
        Plugin::SetDefaultValuesFromChunk command;
        (void)payload.UnpackTo(&command);
        if (!command.plugin_chunk().empty()) {
            const std::optional<Halvorn::InternalChunk> chunk = Halvorn::ParseHostChunk(command.plugin_chunk(), *this);
            // The first state becomes the defaults, as a preset applied to the model does; the
            // current values stay.
            if (chunk && !chunk->snapshots.empty() && chunk->snapshots.front().process_state)
                Halvorn::ApplyProcessStateAsDefaults(*chunk->snapshots.front().process_state, std::string(), *this);
        }
    } else if (hasPayload && payload.Is<Plugin::SetupStreaminGUI>()) {
        // Joining a streaming group needs an editor, which this effect does not have.
        if (!GetStreamingGuiOpen()) {
            Plugin::SetupStreaminGUI setup;
            (void)payload.UnpackTo(&setup);
            SetStreamingGuiOpen(true);
        }
    } else if (hasPayload && payload.Is<Plugin::CloseStreamingGUI>()) {
        SetStreamingGuiOpen(false);
    } else if (hasPayload) {
        // Every other payload is the hub's: its subscribers (the project's command dispatcher
        // among them) see it now on the hub's owner thread, otherwise once the owner pumps. A
        // message without a payload names no command and is dropped.
        HubMessage hubMessage {std::unique_ptr<google::protobuf::Message>(std::move(message))};
        GetHub().PostMessage(&hubMessage, true);
    }
    return 0;
}

// ---- State comparison ---------------------------------------------------------------------------

intptr_t CHalvornEffect::CompareWithState(const void* data, intptr_t size, bool translated)
{
    if (size > INT_MAX)
        return 0;
    const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
    const std::optional<Halvorn::InternalChunk> record = Halvorn::ParseHostChunk(bytes, *this);
    if (!record || record->active_state < 0 ||
        static_cast<size_t>(record->active_state) >= record->snapshots.size())
        return 0;
    const Halvorn::Snapshot& state = record->snapshots[static_cast<size_t>(record->active_state)];
    if (!state.process_state)
        return 0;
    const Halvorn::ProcessState current = Halvorn::CaptureProcessState(*this);
    return Halvorn::CompareProcessStates(*state.process_state, current, *this, translated) == 0 ? 1 : 0;
}

// ---- Messages to the host -----------------------------------------------------------------------

int32_t CHalvornEffect::SendMessageToHost(const google::protobuf::Message& message)
{
    std::string bytes;
    if (!message.SerializeToString(&bytes) || bytes.empty())
        return -1;
    // The bytes live for the duration of the call only.
    return static_cast<int32_t>(callHost(vst2::audioMasterVendorSpecific, 0, static_cast<intptr_t>(bytes.size()),
                                         bytes.data(), 0.0f));
}
