/*
 * Answers whether a text names a known legacy module, by exact lookup in two fixed sets behind a
 * process-wide switch that starts off. The sets are built on first use and shared afterwards.
 */
#include "HalvornLegacyIdentities.h"

#include <atomic>
#include <cstdio>

namespace Halvorn {

namespace {

constexpr int kFourCharacterCodes = 52;
constexpr int kClassIdentifiers = 40;
constexpr int kProductNames = 48;

std::set<std::string> MakeIdentifiers()
{
    std::set<std::string> identifiers;
    char text[64];
    // Runs from Q000 to Q051.
    for (int i = 0; i < kFourCharacterCodes; ++i) {
        std::snprintf(text, sizeof(text), "Q%03d", i);  // placeholder plug-in codes
        identifiers.insert(text);
    }
    // The number is written in hexadecimal, so the last entry, 40, ends in 28.
    for (int i = 0; i < kClassIdentifiers; ++i) {
        std::snprintf(text, sizeof(text), "{00000000-0000-0000-0000-%012X}", i + 1);  // placeholder class ids
        identifiers.insert(text);
    }
    return identifiers;
}

std::set<std::string> MakeNames()
{
    std::set<std::string> names;
    char text[64];
    for (int i = 0; i < kProductNames; ++i) {
        std::snprintf(text, sizeof(text), "Placeholder Legacy Product %02d", i + 1);
        names.insert(text);
    }
    return names;
}

}  // namespace

const std::set<std::string>& LegacyPluginIdentifiers()
{
    // A local static is initialised once, even with several threads calling, and the returned
    // reference stays valid until the process ends.
    static const std::set<std::string> s_identifiers = MakeIdentifiers();
    return s_identifiers;
}

const std::set<std::string>& LegacyPluginNames()
{
    static const std::set<std::string> s_names = MakeNames();
    return s_names;
}

namespace {
std::atomic<bool> g_bLegacySubModules{false};
}  // namespace

bool LegacySubModulesEnabled()
{
    // Relaxed order is enough because the flag publishes no other data; the sets have their own
    // initialisation guard.
    return g_bLegacySubModules.load(std::memory_order_relaxed);
}

void SetLegacySubModulesEnabled(bool enabled)
{
    g_bLegacySubModules.store(enabled, std::memory_order_relaxed);
}

bool IsKnownLegacySubModuleIdentity(const std::string& identity)
{
    if (!LegacySubModulesEnabled())
        return false;
    // Codes, class identifiers and names are all accepted, with case and spacing compared exactly.
    return LegacyPluginIdentifiers().count(identity) != 0 || LegacyPluginNames().count(identity) != 0;
}

const char* const kVoltrixPluginId = "Vxsy";
const char* const kVoltrixEffectPluginId = "Vxfx";
const char* const kRigBayPluginId = "Rgby";
const char* const kImpulseLoaderPluginId = "Irld";
const char* const kRenamedModulePluginId = "Modo";
const char* const kRenamedModuleNewPluginId = "Modn";

}  // namespace Halvorn
