/*
 * Publishes one hook table pointer for the process and substitutes an all-null table when none is
 * set, so the inline hooks of the header can test an entry without first testing the table. The
 * other answers are fixed values, apart from the preset migration switch and its source names,
 * which can change at run time under one mutex.
 */
#include "HalvornProductHooks.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace Halvorn {
namespace Product {

namespace {
const ProductHookTable kBuiltIn{};
std::atomic<const ProductHookTable*> g_pxInstalled{nullptr};
}  // namespace

// Only the address is kept, so the table must outlive any later hook call; null brings the
// built-in answers back.
void InstallProductHooks(const ProductHookTable* pxTable) { g_pxInstalled.store(pxTable); }

const ProductHookTable& InstalledProductHooks() {
    const ProductHookTable* pxTable = g_pxInstalled.load();
    return pxTable ? *pxTable : kBuiltIn;
}

int32_t HostParameterCount(int32_t iFallback) {
    auto pfn = InstalledProductHooks().pfnGetNumHostParameters;
    return pfn ? pfn() : iFallback;
}

int32_t HostParameterCountOf(std::string_view sProduct) {
    // The comparison is exact, including case: "brackwenEQ" falls through to 0.
    if (sProduct == "BrackwenEQ")
        return 10;
    if (sProduct == "BrackwenCompressor")
        return 5;
    if (sProduct == "BrackwenOutput" || sProduct == "BrackwenInput")
        return 2;
    return 0;
}

bool HasExtraFeatureSwitch() { return false; }
std::vector<int32_t> DefaultLockedPluginParameters() { return {}; }
std::vector<int32_t> DefaultLockedExtendedFeaturesParameters() { return {}; }
int32_t DefaultInputLevelMeter() { return 1; }
bool DefaultInputLuShort() { return true; }
bool DefaultInputLuMomentary() { return true; }
bool DefaultShowSidechainControls() { return true; }
bool DefaultInputLuIntegrated() { return true; }
int32_t DefaultOutputLevelMeter() { return 1; }
bool DefaultOutputLuShort() { return true; }
bool DefaultOutputLuMomentary() { return true; }
bool DefaultOutputLuIntegrated() { return true; }
namespace {
std::mutex g_xMigrationMutex;
bool g_bScansOtherProductPresets = false;
std::vector<std::string> g_vOtherProductPresetSources;
}  // namespace

bool ScansOtherProductPresets()
{
    std::lock_guard<std::mutex> lock(g_xMigrationMutex);
    return g_bScansOtherProductPresets;
}

std::vector<std::string> OtherProductPresetSources()
{
    // The list is copied under the lock, so the caller can walk its copy while another thread sets
    // a new one.
    std::lock_guard<std::mutex> lock(g_xMigrationMutex);
    return g_vOtherProductPresetSources;
}

void SetOtherProductPresetMigration(bool scans, std::vector<std::string> sources)
{
    // One lock covers both values, but a reader that calls the two getters locks twice and may see
    // a change between them.
    std::lock_guard<std::mutex> lock(g_xMigrationMutex);
    g_bScansOtherProductPresets = scans;
    g_vOtherProductPresetSources = std::move(sources);
}

}  // namespace Product
}  // namespace Halvorn
