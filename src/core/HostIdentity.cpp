/*
 * Turns host text into an identifier, and an identifier into a parameter name limit. An answered
 * product text is searched for known names from a table, while an unanswered buffer gets its own
 * narrower checks. Both paths fall back to kHostUnknown, which takes the default limit of 100.
 */
#include "HostIdentity.h"

#include <cstring>
#include <string_view>

namespace {

struct HostText {
    const char* text;
    int32_t id;
};

// Tested with a substring search in this order; the first match wins.
constexpr HostText kHostTexts[] = {
    {"Live", kHostLive},
    {"Cubase", kHostCubase},
    {"PreSonus VST2 Host", kHostPreSonus},
    {"Bidule", kHostBidule},
    {"Maschine", kHostMaschine},
    {"Komplete Kontrol", kHostKompleteKontrol},
    {"SONAR", kHostSonar},
    {"Mixbus", kHostArdour},
    {"Mixbus32C", kHostArdour},
    {"Ardour", kHostArdour},
    {"reaper", kHostReaper},
    {"REAPER", kHostReaper},
    {"Nuendo", kHostNuendo},
    {"PluginDoctor", kHostPluginDoctor},
    {"Fruity Wrapper", kHostFruityWrapper},
};

}  // namespace

// The search is case-sensitive, hence separate entries for "reaper" and "REAPER"; "Live 11" gives
// kHostLive.
int32_t IdentifyHostFromProductText(const char* text)
{
    if (!text)
        return kHostUnknown;
    const std::string_view product(text);
    for (const HostText& entry : kHostTexts) {
        if (product.find(entry.text) != std::string_view::npos)
            return entry.id;
    }
    return kHostUnknown;
}

int32_t IdentifyHostFromUnansweredBuffer(const char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return kHostUnknown;
    // strnlen stops at bufferSize, so a buffer without a terminator is not read past its end.
    const std::string_view contents(buffer, strnlen(buffer, static_cast<size_t>(bufferSize)));
    // substr clamps to the available length, so contents shorter than six characters just fail to
    // match.
    if (contents.substr(0, 6) == "Mixbus" || contents.substr(0, 6) == "Ardour")
        return kHostArdour;
    if (contents.find("DigitalPerformer") != std::string_view::npos)
        return kHostDigitalPerformer;
    return kHostUnknown;
}

int ParameterNameLengthForHost(int32_t hostId, bool allowNksEffect)
{
    switch (hostId) {
    case kHostArdour:
        return 64;
    case kHostMaschine:
    case kHostKompleteKontrol:
        return allowNksEffect ? 31 : 8;
    default:
        return 100;
    }
}
