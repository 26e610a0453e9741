/*
 * Gives each facade a Linux provider of its own and passes calls through to it. Facades share one
 * thing, the set of messages already shown, which is consulted before a once-only message reaches
 * the provider.
 */
#include "CHalvornOS.h"

#include <mutex>

#include "CHalvornOSLinux.h"
#include "HalvornSharedGlobals.h"

CHalvornOS::CHalvornOS() : m_pProvider(new CHalvornOSLinux()) {}

CHalvornOS::~CHalvornOS() { delete m_pProvider; }

std::string CHalvornOS::GetPluginInstallFolder(int32_t iFormat) {
    HalvornStringList vFolders = m_pProvider->GetPluginInstallFolders(iFormat);
    return vFolders.empty() ? std::string() : vFolders.front();
}

HalvornStringList CHalvornOS::GetPluginInstallFolders(int32_t iFormat) {
    return m_pProvider->GetPluginInstallFolders(iFormat);
}

HalvornStringList CHalvornOS::GetPluginFolders(int32_t iFormat) { return m_pProvider->GetPluginFolders(iFormat); }

std::string CHalvornOS::GetPluginFileExtension(int32_t iFormat) {
    return m_pProvider->GetPluginFileExtension(iFormat);
}

bool CHalvornOS::IsPointOnScreen(float fX, float fY) { return m_pProvider->IsPointOnScreen(fX, fY); }

int CHalvornOS::ShowMessage(const std::string& sTitle, const std::string& sText, int iKind, bool bOnlyOnce,
                            void* /*pExtra*/) {
    if (bOnlyOnce) {
        const std::string sKey = sTitle + " " + sText;
        // The lock ends with this block, so an open message box does not hold up other threads.
        std::lock_guard<std::mutex> xLock(g_mtxShownMessages);
        // Testing and recording are one step, so two threads cannot both show the same message.
        if (!g_setShownMessages.insert(sKey).second)
            return 0;
    }
    return m_pProvider->ShowMessageBox(sTitle, sText, iKind);
}
