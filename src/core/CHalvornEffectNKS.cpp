/*
 * Adapts the VST effect to NKS hosts by answering a few host calls itself and passing the rest to
 * the base class. A displayed value goes from the engine through DisplayText into the host's
 * buffer, with the unit joined to it because the separate label call returns an empty text. Vendor
 * requests are sorted by the tag in the upper half of the index, and a request that no tag branch
 * answers ends in the base class's channel. The class keeps no state of its own.
 */
#include "CHalvornEffectNKS.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t kNksTextLength = 8;  // characters; the host's buffer holds at least nine bytes

// Value texts that are words rather than numbers: they are shown without a unit.
constexpr std::string_view kWordValues[] = {
    "OFF",    "DRY",  "WET",    "AUTO",       "SNARE",    "LEFT",  "RIGHT",   "CLEAN",
    "CRUSH",  "OFFSET", "SYNTH", "WAVE",      "STABLE",   "WOBBLY", "ELECTRONIC", "ACOUSTIC",
    "CLIP",   "RIMSHOT", "TONE",  "NOISE",     "CLAP",     "METAL", "MAYHEM"};

// NKS queries: the upper 16 bits of the index are a two-character tag, the lower 16 a number.
constexpr uint32_t kTagNI = 0x4E49;  // "NI"
constexpr uint32_t kTagni = 0x6E69;  // "ni"
constexpr uint32_t kTagNi = 0x4E69;  // "Ni"

// The whole text must match, ignoring case: "Off" is a word value, "Tone 2" is not.
bool IsWordValue(const std::string& text)
{
    std::string upper(text);
    // The lambda takes unsigned char because std::toupper is undefined for negative char values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(std::begin(kWordValues), std::end(kWordValues), upper) != std::end(kWordValues);
}

// Copies bytes, so the host's pointer needs no particular alignment; offset counts bytes.
template <class T>
void Write(void* data, size_t offset, T value)
{
    std::memcpy(static_cast<char*>(data) + offset, &value, sizeof(T));
}

constexpr int kNksExtraParameters = 1;

}  // namespace

CHalvornEffectNKS::CHalvornEffectNKS(vst2::HostCallback host, bool withServices, CHalvornEngine* engine,
                                     PluginFormatSettings* settings, int)
    : CHalvornEffectVST(host, withServices, engine, settings, kNksExtraParameters)
{
}

int32_t CHalvornEffectNKS::canDo(char* text)
{
    if (std::string_view(text) == "NKSCallbacks")
        return 1;
    return CHalvornEffectVST::canDo(text);
}

void CHalvornEffectNKS::getParameterLabel(int32_t, char* label)
{
    label[0] = 0;
}

std::string CHalvornEffectNKS::DisplayText(const std::string& value, const std::string& label)
{
    std::string text = value;
    // "-12.5" with "dBv" becomes "-12.5 dB", exactly eight characters; "1000.0" with "Hz" is cut
    // to "1000.0 H".
    if (!IsWordValue(value) && !label.empty())
        text += " " + (label == "dBv" ? std::string("dB") : label);
    return text.substr(0, kNksTextLength);
}

void CHalvornEffectNKS::getParameterDisplay(int32_t index, char* text)
{
    if (index >= GetParameterCount())
        return;
    std::string value;
    std::string label;
    // Without an engine both texts stay empty and the host receives just the terminator.
    if (m_pEngine) {
        // The host's index names the engine parameter the engine shows there, as in the effect's
        // own value texts.
        const float current = index < 0 ? -1.0f : GetParameterValue(index, 1);
        const int32_t parameter = EngineParameterIndex(index);
        value = m_pEngine->GetParameterDisplayForValue(parameter, int(kNksTextLength), current);
        label = m_pEngine->GetParameterLabel(parameter, int(kNksTextLength));
    }
    const std::string shown = DisplayText(value, label);
    // DisplayText caps the length at eight, so at most nine bytes are written, terminator
    // included.
    std::memcpy(text, shown.data(), shown.size());
    text[shown.size()] = 0;
}

int32_t CHalvornEffectNKS::getChunk(void** data, bool)
{
    // The host's flag is ignored here and in setChunk; both pass true, so saving and restoring use
    // the same chunk kind.
    return data ? CHalvornEffectVST::getChunk(data, true) : 0;
}

int32_t CHalvornEffectNKS::setChunk(void* data, int32_t byteSize, bool)
{
    return data ? CHalvornEffectVST::setChunk(data, byteSize, true) : 0;
}

intptr_t CHalvornEffectNKS::vendorSpecific(int32_t index, intptr_t value, void* data, float opt)
{
    // The cast to unsigned keeps a negative index from extending its sign into the tag. Index
    // 0x4E49000C gives tag 0x4E49 and query 12.
    const uint32_t tag = static_cast<uint32_t>(index) >> 16;
    const uint32_t query = static_cast<uint32_t>(index) & 0xFFFF;
    if (tag == kTagNI) {
        switch (query) {
        case 12:
        case 13:
            if (!data)
                break;
            Write<int32_t>(data, 0, query == 12 ? 1 : 0);
            return 1;
        case 28:
            return 1;
        case 32:
            if (!data)
                break;
            Write<int64_t>(data, 0, 1);
            return 1;
        default:
            break;
        }
    } else if (tag == kTagni) {
        // Accepts a write only when value equals the size listed for that query below; the data
        // itself is not read.
        if ((query == 13 && data && value == 4) || (query == 32 && data && value == 8))
            return 1;
    } else if (tag == kTagNi) {
        // Describes a query: its size in bytes, and a flag that is 1 for just the two queries the
        // "ni" branch accepts, 13 and 32.
        int64_t size = 0;
        uint8_t flag = 0;
        switch (query) {
        case 12: size = 4; flag = 0; break;
        case 13: size = 4; flag = 1; break;
        case 28: size = 1; flag = 0; break;
        case 32: size = 8; flag = 1; break;
        default: return CHalvornEffectVST::vendorSpecific(index, value, data, opt);
        }
        // The reply takes nine bytes, the flag directly after the 64-bit size. A null pointer
        // still gets the answer 1.
        if (data) {
            Write<int64_t>(data, 0, size);
            Write<uint8_t>(data, 8, flag);
        }
        return 1;
    }
    return CHalvornEffectVST::vendorSpecific(index, value, data, opt);
}
