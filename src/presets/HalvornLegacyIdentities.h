// The identities of hosted plug-ins whose stored chunks an older preset's sub-module hands over
// unchanged when it is converted: a set of plug-in identifiers (four-character codes and class
// identifiers) and a set of product names. They matter only where sub-modules are enabled, which
// no product of this family does, so the sets are never consulted here.
//
// The entries are placeholders: the real products they stood for are not named in this code base.
// Each placeholder has the form of the entry it stands for (a four-character code, a braced
// upper-case class identifier of 38 characters, a product name), so the kinds and counts hold.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace Halvorn {

// The product configuration that enables the sub-modules of older presets: the hosted
// plug-ins an older preset carries become sub-plug-in records, a record captured from the model
// carries the default program's sub-modules (HalvornProductInfo::defaultSubModules), and the
// parameter dump reaches them. Off in every product of this family; a product that has
// sub-modules switches it on before its first instance exists.
bool LegacySubModulesEnabled();
void SetLegacySubModulesEnabled(bool enabled);

// Built once, on first use, and only read afterwards (92 identifiers, 48 names).
const std::set<std::string>& LegacyPluginIdentifiers();
const std::set<std::string>& LegacyPluginNames();

// Whether a sub-module's plug-in identity is one whose chunk is handed over unchanged: in either
// set, and only where sub-modules are enabled.
bool IsKnownLegacySubModuleIdentity(const std::string& identity);

// Older presets of these products carry a state of the product's own, which their conversion
// keeps as the project-specific payload (placeholders, as above).
extern const char* const kVoltrixPluginId;
extern const char* const kVoltrixEffectPluginId;
extern const char* const kRigBayPluginId;
// Sub-modules whose older chunk converts its own way: the impulse-response loader, fitted to its
// six parameters and keeping its impulse responses, and a module whose code changed, written
// under its new code.
extern const char* const kImpulseLoaderPluginId;
constexpr size_t kImpulseLoaderParameterCount = 6;
extern const char* const kRenamedModulePluginId;
extern const char* const kRenamedModuleNewPluginId;

}  // namespace Halvorn
