#include "CHalvornEffect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "HostIdentity.h"
#include "HostText.h"

namespace {

struct ChannelConfig {
    int32_t inputs;
    int32_t outputs;
};

// Supported channel configurations, ended by a (0, 0) marker.
constexpr ChannelConfig kChannelConfigs[] = {{1, 1}, {2, 2}, {0, 0}};

constexpr int32_t kProgramCount = 1;
constexpr int32_t kExtraOutputCount = 0;
constexpr const char* kVendor = "Halvorn";
constexpr const char* kFrameworkVersion = "2.6.10";

int32_t g_iInstanceCount = 0;
int g_iSideChainSupport = -1;  // -1: not decided yet, take the product's default

bool SideChainOn()
{
    if (g_iSideChainSupport < 0)
        g_iSideChainSupport = GetHalvornProduct().sideChainSupport ? 1 : 0;
    return g_iSideChainSupport == 1;
}

void FillPin(vst2::VstPinProperties* p, const char* label, const char* shortLabel, int32_t channelConfig)
{
    CopyHostText(p->label, label, vst2::kVstMaxLabelLen - 1);
    CopyHostText(p->shortLabel, shortLabel, vst2::kVstMaxShortLabelLen - 1);
    p->flags = vst2::kVstPinIsActive;
    if (channelConfig == 1) {
        p->arrangementType = vst2::kSpeakerArrMono;
    } else if (channelConfig == 2) {
        p->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
        p->arrangementType = vst2::kSpeakerArrStereo;
    } else {
        p->arrangementType = vst2::kSpeakerArrEmpty;
    }
}

// Reads a run of decimal digits at text; advances text past it. False when there is none or when
// it does not fit a 32-bit integer.
bool ReadChannelCount(std::string_view& text, int64_t& out)
{
    size_t n = 0;
    int64_t value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        value = value * 10 + (text[n] - '0');
        if (value > INT32_MAX)
            return false;
        ++n;
    }
    if (n == 0)
        return false;
    out = value;
    text.remove_prefix(n);
    return true;
}

// A channel-configuration text "<I>in<O>out". Texts that match the form but whose numbers do not
// fit a 32-bit integer are answered like configurations the effect does not support.
enum class ChannelText { NotChannelText, Valid, TooLarge };

ChannelText ParseChannelText(std::string_view text, int64_t& inputs, int64_t& outputs)
{
    auto digitsThen = [](std::string_view t, std::string_view suffix) {
        size_t n = 0;
        while (n < t.size() && t[n] >= '0' && t[n] <= '9')
            ++n;
        return n > 0 && t.substr(n, suffix.size()) == suffix ? n + suffix.size() : 0;
    };
    const size_t first = digitsThen(text, "in");
    if (first == 0)
        return ChannelText::NotChannelText;
    const size_t second = digitsThen(text.substr(first), "out");
    if (second == 0 || first + second != text.size())
        return ChannelText::NotChannelText;
    std::string_view rest = text;
    if (!ReadChannelCount(rest, inputs))
        return ChannelText::TooLarge;
    rest.remove_prefix(2);  // "in"
    if (!ReadChannelCount(rest, outputs))
        return ChannelText::TooLarge;
    return ChannelText::Valid;
}

}  // namespace

int32_t CHalvornEffect::InstanceCount()
{
    return g_iInstanceCount;
}

bool CHalvornEffect::SideChainSupport()
{
    return SideChainOn();
}

void CHalvornEffect::ResetProcessStateForTests()
{
    g_iSideChainSupport = -1;
}

CHalvornEffect::CHalvornEffect(vst2::HostCallback host, bool withServices, int extraParameters)
    : vst2::AudioEffectX(host, kProgramCount, extraParameters)
{
    m_pEditor = nullptr;

    // Channel configuration: running maxima over the table; a configuration wider than stereo
    // counts as symmetric.
    int32_t maxIn = 0;
    int32_t maxOut = 0;
    for (const ChannelConfig& c : kChannelConfigs) {
        if (c.inputs < 1 && c.outputs < 1)
            break;
        if (c.inputs <= 2 && c.outputs <= 2) {
            maxIn = std::max(maxIn, c.inputs);
            maxOut = std::max(maxOut, c.outputs);
        } else {
            const int32_t widest = std::max({maxIn, maxOut, c.inputs, c.outputs});
            maxIn = maxOut = widest;
        }
    }
    setNumInputs(maxIn);
    setNumOutputs(maxOut + kExtraOutputCount);
    m_iMainInputCount = maxIn;
    m_iOutputCount = maxOut + kExtraOutputCount;

    if (withServices) {
        // Host identification: a host that does not answer may still have left text behind.
        char product[256] = {};
        if (getHostProductString(product)) {
            product[sizeof(product) - 1] = 0;
            m_iHostIdentifier = IdentifyHostFromProductText(product);
        } else {
            m_iHostIdentifier = IdentifyHostFromUnansweredBuffer(product, sizeof(product));
        }

        canProcessReplacing(true);
        setInitialDelay(0);

        if (SideChainOn()) {
            setNumInputs(2 * m_iMainInputCount);
            m_iSideChainInputCount = m_iMainInputCount;
        }
    }

    m_fHostTempo = -1.0f;
    programsAreChunks(true);
    m_bHostHasCockosExtensions = false;
    m_bHostHasHalvornExtensions = false;
    ++g_iInstanceCount;
}

CHalvornEffect::~CHalvornEffect()
{
    --g_iInstanceCount;
}

void CHalvornEffect::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    float* sideChain[16] = {};
    float** sideChainChannels = nullptr;
    int32_t sideChainCount = 0;
    if (SideChainOn() && m_iSideChainInputCount > 0 && m_iSideChainInputCount <= 16 && inputs) {
        bool complete = true;
        for (int32_t i = 0; i < m_iSideChainInputCount; ++i) {
            sideChain[i] = inputs[m_iMainInputCount + i];
            complete = complete && sideChain[i] != nullptr;
        }
        if (complete) {
            sideChainChannels = sideChain;
            sideChainCount = m_iSideChainInputCount;
        }
    }
    Process(inputs, outputs, frames, sideChainChannels, sideChainCount, m_pKeptHostPointer);
    m_pKeptHostPointer = nullptr;  // each event list applies to exactly one block
}

int32_t CHalvornEffect::processEvents(vst2::VstEvents* events)
{
    m_pKeptHostPointer = events;
    m_iKeptHostValue = 0;
    return 1;
}

bool CHalvornEffect::getProgramNameIndexed(int32_t category, int32_t index, char* text)
{
    if (index >= kProgramCount)
        return false;
    CopyHostText(text, index < 0 ? "" : "Default", vst2::kVstMaxProgNameLen);
    return true;
}

bool CHalvornEffect::getInputProperties(int32_t index, vst2::VstPinProperties* properties)
{
    // The main inputs come first; the side-chain pins follow them.
    char label[64];
    char shortLabel[16];
    if (index >= 0 && index < m_iMainInputCount) {
        std::snprintf(label, sizeof(label), "Main Input %d", index + 1);
        std::snprintf(shortLabel, sizeof(shortLabel), index < 9 ? "Main %d" : "Main%d", index + 1);
    } else if (SideChainOn() && index >= m_iMainInputCount && index < 2 * m_iMainInputCount) {
        const int32_t s = index - m_iMainInputCount;
        std::snprintf(label, sizeof(label), "Side Chain Input %d", s + 1);
        std::snprintf(shortLabel, sizeof(shortLabel), s < 8 ? "Side %d" : "Side%d", s + 1);
    } else {
        return false;
    }
    FillPin(properties, label, shortLabel, m_iMainInputCount);
    return true;
}

bool CHalvornEffect::getOutputProperties(int32_t index, vst2::VstPinProperties* properties)
{
    if (index < 0 || index >= m_effect.numOutputs)
        return false;
    char label[64];
    char shortLabel[16];
    std::snprintf(label, sizeof(label), "Main Output %d", index + 1);
    std::snprintf(shortLabel, sizeof(shortLabel), index < 9 ? "Main %d" : "Main%d", index + 1);
    FillPin(properties, label, shortLabel, m_iOutputCount);
    return true;
}

bool CHalvornEffect::MatchesChannelRule(int64_t inputs, int64_t outputs) const
{
    for (const ChannelConfig& c : kChannelConfigs) {
        if (c.inputs < 0 || c.outputs < 1)
            break;
        if (c.inputs <= 2 && c.outputs <= 2) {
            if (inputs == c.inputs && outputs == c.outputs)
                return true;
        } else {
            const int32_t widest = std::max(c.inputs, c.outputs);
            if (inputs == widest && outputs == widest)
                return true;
        }
    }
    if (SideChainOn() && inputs == 2 * int64_t(m_iMainInputCount) && outputs == m_iOutputCount)
        return true;
    if (kExtraOutputCount > 0 && inputs == m_iMainInputCount && outputs == m_iOutputCount)
        return true;
    return false;
}

bool CHalvornEffect::setSpeakerArrangement(vst2::VstSpeakerArrangement* input, vst2::VstSpeakerArrangement* output)
{
    if (!input || !output)
        return false;
    int64_t inputs = input->numChannels;
    int64_t outputs = output->numChannels;
    bool accepted = inputs != 0 && outputs != 0 && inputs <= m_iMainInputCount && outputs <= m_iOutputCount;
    if (!accepted)
        accepted = SideChainOn() && inputs == 2 * int64_t(m_iMainInputCount) && outputs == m_iOutputCount;
    if (!accepted) {
        inputs = m_iMainInputCount;
        outputs = m_iOutputCount;
    }
    return MatchesChannelRule(inputs, outputs) ? accepted : false;
}

bool CHalvornEffect::getVendorString(char* text)
{
    CopyHostText(text, kVendor, vst2::kVstMaxVendorStrLen);
    return true;
}

bool CHalvornEffect::getProductString(char* text)
{
    CopyHostText(text, GetHalvornProduct().productString, vst2::kVstMaxProductStrLen);
    return true;
}

int32_t CHalvornEffect::getVendorVersion()
{
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(kFrameworkVersion, "%d.%d.%d", &major, &minor, &patch) != 3)
        return 0;
    return major * 1000 + minor * 100 + patch;
}

int32_t CHalvornEffect::canDo(char* text)
{
    const std::string_view what(text);
    if (what == "receiveVstEvents" || what == "receiveVstMidiEvent" || what == "receiveVstTimeInfo" || what == "MPE")
        return -1;
    if (what == "bypass" || what == "POWERCORE")
        return 1;
    if (what == "hasCockosExtensions") {
        m_bHostHasCockosExtensions = true;
        return static_cast<int32_t>(0xBEEF0000u);
    }
    if (what == "hasHalvornExtensions") {
        m_bHostHasHalvornExtensions = true;
        return 1;
    }
    if (what == "hasCockosViewAsConfig") {
        m_bHostHasCockosViewAsConfig = true;
        return static_cast<int32_t>(0xBEEF0000u);
    }
    int64_t inputs = 0;
    int64_t outputs = 0;
    switch (ParseChannelText(what, inputs, outputs)) {
    case ChannelText::Valid:
        return MatchesChannelRule(inputs, outputs) ? 1 : -1;
    case ChannelText::TooLarge:
        return -1;
    case ChannelText::NotChannelText:
        break;
    }
    return 0;
}
