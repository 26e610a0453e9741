#include "HalvornTextMap.h"

#include "MessageRules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "HalvornMapLookup.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool Contains(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

// A number as std::stof converts it, without throwing: leading blanks skipped, an optional sign,
// then the longest decimal or hexadecimal ("0x") number; anything after it is ignored. Fails on
// text that does not start with a number and on values that do not fit.
bool ReadFloat(std::string_view text, float* out)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const size_t start = i;
    const bool negative = i < text.size() && text[i] == '-';
    const size_t digits = negative ? i + 1 : i;
    // Only digits, a point and an exponent belong to a number here ("inf" and "nan" do not).
    if (digits >= text.size() || !((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
        return false;
    const char* last = text.data() + text.size();
    float value = 0;
    std::from_chars_result result{nullptr, std::errc::invalid_argument};
    if (digits + 1 < text.size() && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) {
        result = std::from_chars(text.data() + digits + 2, last, value, std::chars_format::hex);
        if (result.ec == std::errc() && negative)
            value = -value;
    }
    // Without hexadecimal digits after it, "0x" reads as the 0 before it.
    if (result.ec == std::errc::invalid_argument)
        result = std::from_chars(text.data() + start, last, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// A tag's number as formatted stream extraction reads it (classic locale): 0 when the text does
// not start with one, the largest value of the type (with its sign) when it does not fit.
template <typename T>
T Extract(std::string_view text)
{
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    T value = 0;
    stream >> value;
    return value;
}

int32_t ReadInt(std::string_view text) { return Extract<int32_t>(text); }

float ReadNumberOrZero(std::string_view text) { return Extract<float>(text); }

// The next run of non-blank characters from pos (blanks and line breaks before it skipped); empty
// at the end of the text.
std::string_view NextToken(std::string_view text, size_t* pos)
{
    size_t start = *pos;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    *pos = end;
    return text.substr(start, end - start);
}

std::string_view FirstWord(std::string_view text)
{
    size_t pos = 0;
    return NextToken(text, &pos);
}

// A number as the stream's formatted float extraction reads it (classic locale): blanks and line
// breaks skipped, then the number; anything after it is left and pos moves past the number. A
// value too small for a float reads as the stream gives it (0 or a denormal). Fails, leaving pos,
// where the extraction fails: text that is no number, or a value too large for a float.
bool ExtractFloat(std::string_view text, size_t* pos, float* out)
{
    // The extraction stops at the first blank, so the next token holds the whole number.
    size_t end = *pos;
    const std::string_view token = NextToken(text, &end);
    if (token.empty())
        return false;
    std::istringstream stream{std::string(token)};
    stream.imbue(std::locale::classic());
    float value = 0;
    if (!(stream >> value) || !std::isfinite(value))
        return false;
    *out = value;
    *pos = stream.eof() ? end : end - token.size() + static_cast<size_t>(stream.tellg());
    return true;
}

// The text between the first double quote and the next one; false when either is missing.
bool QuotedText(std::string_view text, std::string* out)
{
    const size_t open = text.find('"');
    if (open == std::string_view::npos)
        return false;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return false;
    *out = std::string(text.substr(open + 1, close - open - 1));
    return true;
}

// The text after the first "<" (all of it without one) up to the first ">" after that; false
// when the ">" is missing.
bool BracketedText(std::string_view text, std::string* out)
{
    const size_t open = text.find('<');
    const size_t start = open == std::string_view::npos ? 0 : open + 1;
    const size_t close = text.find('>', start);
    if (close == std::string_view::npos)
        return false;
    *out = std::string(text.substr(start, close - start));
    return true;
}

// "PluginDisplayName" standing as a whole word.
bool ContainsWholeWord(std::string_view line, std::string_view word)
{
    for (size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        const bool before = at == 0 || !IsWordChar(line[at - 1]);
        const size_t after = at + word.size();
        if (before && (after == line.size() || !IsWordChar(line[after])))
            return true;
    }
    return false;
}

// The value of a tag: from the first "(" after the tag's start (the tag itself without one) up
// to the next ")" (the end of the line without one).
std::string_view TagValue(std::string_view line, size_t tagStart)
{
    const size_t open = line.find('(', tagStart);
    const size_t start = open == std::string_view::npos ? tagStart : open + 1;
    const size_t close = line.find(')', start);
    return line.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
}

int32_t KnobModeFromWord(std::string_view w)
{
    if (w == "SINGLE") return 2;
    if (w == "NORMAL") return 0;
    if (w == "BIPOLAR") return 5;
    if (w == "REVERSED") return 7;
    if (w == "SPREAD") return 8;
    if (w == "SPREAD_REVERSED") return 9;
    return 0;
}

int32_t LeadOutcomeFromWord(std::string_view w)
{
    if (w == "OFF") return 1;
    if (w == "ON") return 2;
    if (w == "ACTIVE") return 3;
    if (w == "INACTIVE") return 4;
    return 0;
}

// "Gain,0.5|Drive": one leader per "|" item; the last "," separates the name from its value.
void ReadLeaders(std::string_view word, std::vector<HalvornLeaderParam>& out)
{
    size_t start = 0;
    while (true) {
        const size_t bar = word.find('|', start);
        const std::string_view item = word.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        HalvornLeaderParam leader;
        const size_t comma = item.rfind(',');
        if (comma == std::string_view::npos) {
            leader.m_sName = std::string(item);
        } else {
            leader.m_sName = std::string(item.substr(0, comma));
            float v = -1.0f;
            if (ReadFloat(item.substr(comma + 1), &v))
                leader.m_fValue = v;
        }
        out.push_back(std::move(leader));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
}

// The name of a parameter or meter line: the leading run of non-blank characters up to the last
// blank or "=" after which the rest of the line still matches (nothing, when none does).
std::string LineName(std::string_view line)
{
    size_t k = 0;
    while (k < line.size() && !IsBlank(line[k]))
        ++k;
    size_t split = std::string_view::npos;
    if (k < line.size() && line[k] == ' ')
        split = k;
    else if (k > 0) {
        const size_t eq = line.substr(0, k).rfind('=');
        if (eq != std::string_view::npos)
            split = eq;
    }
    if (split == std::string_view::npos)
        return {};
    // The rest must hold no line terminator (a stray carriage return inside the line).
    if (line.find('\r', split + 1) != std::string_view::npos)
        return {};
    return std::string(line.substr(0, split));
}

struct FileState {
    std::string pluginId, pluginName, pluginType;
    float autoMakeup = 0, latencySeconds = 0;
    bool inputNormalling = false, outputNormalling = false, externalThreshold = false;
    float linearGainInput = 1, linearGainOutput = 1;
    bool fakeGRMeter = false, supportsDryWet = false;
};

struct BlockState {
    std::string mapName, displayName, displayNameShort, displayType;
    float gainInput = 1, gainOutput = 1;
    std::vector<CHalvornParamMapValue> parameters, meters;
};

void ReadBlockLine(std::string_view line, FileState& file, BlockState& block)
{
    CHalvornParamMapValue param, meter;
    param.m_iId = static_cast<int32_t>(block.parameters.size());
    meter.m_iId = static_cast<int32_t>(block.meters.size());

    std::string text;
    if (ContainsWholeWord(line, "PluginDisplayName") && QuotedText(line, &text))
        block.displayName = text;
    if (Contains(line, "PluginDisplayNameShort") && QuotedText(line, &text))
        block.displayNameShort = text;
    if (Contains(line, "RetainValuesOnLoad")) {
    } else if (Contains(line, "PluginDoFakeGRMeter")) {
        file.fakeGRMeter = Contains(line, "true");
    } else if (Contains(line, "PluginSupportsDryWet")) {
        file.supportsDryWet = Contains(line, "true");
    } else if (Contains(line, "PluginDisplayType")) {
        if (BracketedText(line, &text))
            block.displayType = text;
    } else if (Contains(line, "PluginLinearGainInput:") || Contains(line, "PluginLinearGainOutput:")) {
        const bool input = Contains(line, "PluginLinearGainInput:");
        const size_t at = line.find_first_of(": ");
        float v = 0;
        if (ReadFloat(line.substr(at + 1), &v))
            (input ? block.gainInput : block.gainOutput) = v;
    }

    auto tag = [&](std::string_view name, auto apply) {
        const size_t at = line.find(name);
        if (at != std::string_view::npos)
            apply(TagValue(line, at));
    };
    tag("<Control>", [&](std::string_view v) { param.m_sMapsTo = std::string(v); });
    tag("<MultiControl>", [&](std::string_view v) {
        const size_t comma = v.find(',');
        param.m_sMapsTo = std::string(v.substr(0, comma));
        param.m_bMultiControl = true;
        param.m_sMultiControlId = comma == std::string_view::npos ? std::string() : std::string(v.substr(comma + 1));
    });
    tag("<Value>", [&](std::string_view v) { param.m_fValue = ReadNumberOrZero(v); });
    tag("<CustomValue>", [&](std::string_view v) { param.m_iCustomGroup = ReadInt(v); param.m_bIsCustomValue = true; });
    tag("<CustomParam>", [&](std::string_view v) { param.m_iCustomGroup = ReadInt(v); param.m_bIsCustomParam = true; });
    tag("<CustomMin>", [&](std::string_view v) { param.m_iCustomGroup = ReadInt(v); param.m_bIsCustomMin = true; });
    tag("<CustomMax>", [&](std::string_view v) { param.m_iCustomGroup = ReadInt(v); param.m_bIsCustomMax = true; });
    tag("<HiddenFromHost>", [&](std::string_view) { param.m_bHiddenFromHost = true; });
    tag("<VirtualInput>", [&](std::string_view v) { param.m_iVirtualInput = ReadInt(v); });
    tag("<MidiChannel>", [&](std::string_view) { param.m_bIsMidiChannel = true; });
    tag("<MidiCVGate>", [&](std::string_view) { param.m_bIsMidiCVGate = true; });
    tag("<MidiCVNote>", [&](std::string_view) { param.m_bIsMidiCVNote = true; });
    tag("<MidiCC>", [&](std::string_view v) { param.m_iMidiCC = ReadInt(v); });
    tag("<KnobMode>", [&](std::string_view v) { param.m_iKnobMode = KnobModeFromWord(FirstWord(v)); });
    tag("<LeadOutcome>", [&](std::string_view v) { param.m_iLeadOutcome = LeadOutcomeFromWord(FirstWord(v)); });
    tag("<LeadValue>", [&](std::string_view v) {
        float f = 0;
        if (ReadFloat(FirstWord(v), &f))
            param.m_fLeadParamValue = f;
    });
    tag("<FollowParam>", [&](std::string_view v) { ReadLeaders(FirstWord(v), param.m_vxLeaderParams); });
    tag("<FollowSelf>", [&](std::string_view) { param.m_bFollowSelf = true; });
    tag("<Squared>", [&](std::string_view) { param.m_bSquared = true; });
    tag("<Min>", [&](std::string_view v) { param.m_fMin = ReadNumberOrZero(v); });
    tag("<Max>", [&](std::string_view v) { param.m_fMax = ReadNumberOrZero(v); });
    tag("<GuiQuantization>", [&](std::string_view v) { param.m_iGuiQuantization = ReadInt(v); });
    tag("<BypassValue>", [&](std::string_view v) { param.m_fBypassValue = ReadNumberOrZero(v); });
    tag("<DisplayName>", [&](std::string_view v) { param.m_sDisplayName = std::string(v); });
    tag("<DisplayUnit>", [&](std::string_view v) { param.m_sDisplayUnit = std::string(v); });
    tag("<SubsystemIndex>", [&](std::string_view) { param.m_bIsSubsystemIndex = true; });
    if (Contains(line, "<Meter>")) {
        // "<Meter>" takes its value from the whole line, wherever the tag stands: the line's first
        // parentheses, or without a "(" the line from its start (so "Level <Meter>" is a meter).
        const std::string_view v = TagValue(line, 0);
        meter.m_sMeterSource = std::string(v);
        meter.m_bIsMeter = !v.empty();
    }
    tag("<MeterNotMapped>", [&](std::string_view) {
        meter.m_sMeterSource.clear();
        meter.m_bIsMeter = true;
    });

    const bool isParameter = !param.m_sMapsTo.empty() || param.m_fValue != -1.0f;
    const bool isMeter = !meter.m_sMeterSource.empty() || meter.m_bIsMeter;
    if (!isParameter && !isMeter)
        return;
    std::string name = LineName(line);
    (isParameter ? param : meter).m_sName = std::move(name);
    if (isParameter)
        block.parameters.push_back(std::move(param));
    if (isMeter)
        block.meters.push_back(std::move(meter));
}

void CloseBlock(const FileState& file, BlockState& block, int32_t iFormat, int32_t iSearchMode,
                const std::string& sSourceName, IHalvornMapLookup& xProvider,
                std::vector<CHalvornPluginPagetable>& out)
{
    const std::string path = xProvider.FindPluginBinary(file.pluginName, iFormat);
    std::string displayName = block.displayName.empty() ? file.pluginName : block.displayName;
    std::string displayNameShort = block.displayNameShort.empty() ? displayName : block.displayNameShort;
    const std::string& displayType = block.displayType.empty() ? file.pluginType : block.displayType;
    const int32_t moduleType = ModuleTypeFromName(displayType);
    if (iSearchMode == 1 && moduleType != 1)
        return;
    out.emplace_back(file.pluginId, file.pluginName, displayName, displayNameShort, moduleType, file.autoMakeup,
                     file.latencySeconds, block.gainInput, block.gainOutput, block.mapName, path, block.parameters,
                     block.meters, iFormat, file.externalThreshold, file.inputNormalling, file.outputNormalling,
                     false, file.fakeGRMeter, file.supportsDryWet, sSourceName);
}

// Reads the next line of text from pos (without its line break, and without a carriage return
// before it, so files written with Windows line endings read the same).
std::string_view NextLine(std::string_view text, size_t* pos)
{
    const size_t start = *pos;
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    *pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

int32_t ModuleTypeFromName(std::string_view s)
{
    // One table of module-type texts serves the records and the map files.
    return Halvorn::Data::Qlx::TypeFromModuleTypeText(s);
}

void ReadTextMap(std::string_view text, int32_t iFormat, int32_t iSearchMode, const std::string& sSourceName,
                 IHalvornMapLookup& xProvider, std::vector<CHalvornPluginPagetable>& vxPagetables)
{
    FileState file;
    size_t pos = 0;
    while (pos < text.size()) {
        // Token level: every step consumes at least one character.
        const std::string_view token = NextToken(text, &pos);
        if (token.empty())
            break;

        auto numberAfter = [&](float* out) {
            float v = 0;
            if (ExtractFloat(text, &pos, &v))
                *out = v;
        };
        if (Contains(token, "PluginID:")) {
            file.pluginId = std::string(NextToken(text, &pos));
        } else if (Contains(token, "PluginName:")) {
            const std::string_view rest = NextLine(text, &pos);
            std::string name;
            if (QuotedText(rest, &name))
                file.pluginName = name;
        } else if (Contains(token, "PluginType:")) {
            file.pluginType = std::string(NextToken(text, &pos));
        } else if (Contains(token, "PluginAutoMakeup:")) {
            numberAfter(&file.autoMakeup);
        } else if (Contains(token, "PluginVoltrixLatencyInSeconds:")) {
            numberAfter(&file.latencySeconds);
        } else if (Contains(token, "PluginVoltrixInputNormalling:")) {
            float v = 0;
            if (ExtractFloat(text, &pos, &v))
                file.inputNormalling = v > 0.5f;
        } else if (Contains(token, "PluginVoltrixOutputNormalling:")) {
            float v = 0;
            if (ExtractFloat(text, &pos, &v))
                file.outputNormalling = v > 0.5f;
        } else if (Contains(token, "PluginExternalThreshold:")) {
            float v = 0;
            if (ExtractFloat(text, &pos, &v))
                file.externalThreshold = v > 0.5f;
        } else if (Contains(token, "PluginLinearGainInput:")) {
            numberAfter(&file.linearGainInput);
        } else if (Contains(token, "PluginLinearGainOutput:")) {
            numberAfter(&file.linearGainOutput);
        } else if (Contains(token, "MapStart")) {
            BlockState block;
            const size_t open = token.find('<');
            const std::string_view afterOpen = open == std::string_view::npos ? token : token.substr(open + 1);
            block.mapName = std::string(afterOpen.substr(0, afterOpen.find('>')));
            block.gainInput = file.linearGainInput;
            block.gainOutput = file.linearGainOutput;
            bool closed = false;
            bool first = true;
            while (!closed && (first || pos < text.size())) {
                const std::string_view line = NextLine(text, &pos);
                first = false;
                if (Contains(line, "MapEnd")) {
                    CloseBlock(file, block, iFormat, iSearchMode, sSourceName, xProvider, vxPagetables);
                    closed = true;
                } else {
                    ReadBlockLine(line, file, block);
                }
            }
            // A block that the end of the text cuts off yields nothing.
        }
    }
}
