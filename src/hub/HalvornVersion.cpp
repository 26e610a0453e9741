/*
 * Turns version texts into comparable numbers and decides whether a component or this product
 * falls below a required minimum. Both public checks run through BelowRequirement, which asks a
 * lookup for the minimum under a key and compares packed versions; they differ in the product
 * lookup they bring and in the wording of the message. A lookup set at run time, held in an
 * atomic, takes the place of both product lookups. The warning builds on the hosted-component
 * check and shows its text through CHalvornOS.
 */
#include <atomic>
#include <cstdio>

#include "CHalvornOS.h"
#include "HalvornStateCapture.h"
#include "Project.h"

// ---- Versions ----------------------------------------------------------------------------------

namespace Halvorn {

// Three numbers are needed: "1.2.3" gives 1*1000 + 2*100 + 3 = 1203, while "1.2" gives 0. Text
// after the third number is ignored.
int32_t PackVersionText(const std::string& sText) {
    int iMajor = 0;
    int iMinor = 0;
    int iPatch = 0;
    if (std::sscanf(sText.c_str(), "%d.%d.%d", &iMajor, &iMinor, &iPatch) != 3)
        return 0;
    // Parts far outside any real version would overflow the packing; such a text reads as none.
    constexpr int kLimit = 1000000;
    // With all parts at the limit the sum is 1,101,000,000, which still fits in 32 bits.
    if (iMajor < -kLimit || iMajor > kLimit || iMinor < -kLimit || iMinor > kLimit || iPatch < -kLimit ||
        iPatch > kLimit)
        return 0;
    return iMajor * 1000 + iMinor * 100 + iPatch;
}

int32_t GetVersionNumber() { return PackVersionText(kBuildVersionText); }

bool LookUpVersionRequirement(const std::string& sKey, VersionRequirement* pRequirement) {
    return pRequirement != nullptr && Product::CheckOtherComponentVersion(sKey, *pRequirement);
}

bool LookUpOwnVersionRequirement(const std::string& sKey, VersionRequirement* pRequirement) {
    return pRequirement != nullptr && Product::CheckOwnVersionAgainst(sKey, *pRequirement);
}

namespace {

// While this is null, each check uses its own product lookup; storing null again brings that back.
std::atomic<VersionRequirementLookup> g_pfnRequirementLookup{nullptr};

// Whether sVersion is below the minimum the lookup gives for sKey; pRequirement is filled.
bool BelowRequirement(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                      VersionRequirementLookup pfnProductLookup) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    const VersionRequirementLookup pfnLookup = g_pfnRequirementLookup.load();
    // No requirement for the key means not too old, whatever the version.
    if (!(pfnLookup != nullptr ? pfnLookup : pfnProductLookup)(sKey, pRecord))
        return false;
    // An unreadable sVersion packs to 0 and so is below any positive minimum.
    return PackVersionText(sVersion) < PackVersionText(pRecord->sMinimumVersion);
}

}  // namespace

void SetVersionRequirementLookup(VersionRequirementLookup pfnLookup) { g_pfnRequirementLookup.store(pfnLookup); }

bool CheckHostTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                     std::string* psMessage) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    if (!BelowRequirement(sKey, sVersion, pRecord, &LookUpVersionRequirement))
        return false;
    // Written only for a version that is too old; otherwise the caller's text stays as it was.
    if (psMessage != nullptr)
        *psMessage = "This version of " + pRecord->sDisplayName + " will not work correctly in " +
                     ThisPluginMetadata().name + ". Please make sure to update to the latest version.";
    return true;
}

void WarnWhenHostedComponentTooOld(const std::string& sKey, const std::string& sVersion) {
    VersionRequirement xRequirement;
    std::string sMessage;
    if (CheckHostTooOld(sKey, sVersion, &xRequirement, &sMessage)) {
        CHalvornOS xOS;
        xOS.ShowMessage(xRequirement.sDisplayName + " update needed", sMessage, 1, false);
    }
}

// As in CheckHostTooOld, either pointer may be null independently of the other.
bool CheckThisVersionTooOld(const std::string& sKey, const std::string& sVersion, VersionRequirement* pRequirement,
                            std::string* psMessage) {
    VersionRequirement xLocal;
    VersionRequirement* pRecord = pRequirement != nullptr ? pRequirement : &xLocal;
    if (!BelowRequirement(sKey, sVersion, pRecord, &LookUpOwnVersionRequirement))
        return false;
    if (psMessage != nullptr)
        *psMessage = ThisPluginMetadata().name + " will not work correctly in this version of " +
                     pRecord->sDisplayName + ". Please make sure to update to the latest version.";
    return true;
}

}  // namespace Halvorn
