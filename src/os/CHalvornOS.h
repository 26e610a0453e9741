// The OS facade every subsystem constructs (on the stack, as a member, or as its file's g_xOS):
// it owns one provider and forwards to it. Callers reach most operations through the provider
// pointer (xOS->GetHomeFolder(), or xOS.m_pProvider->...); the few facade operations exist for
// callers that hold only a facade reference.
#pragma once

#include <memory>
#include <string>

#include "HalvornOSTypes.h"
#include "IHalvornOSAPIProvider.h"

class CHalvornOS {
public:
    CHalvornOS();
    virtual ~CHalvornOS();
    CHalvornOS(const CHalvornOS&) = delete;
    CHalvornOS& operator=(const CHalvornOS&) = delete;

    virtual std::string GetPluginInstallFolder(int32_t iFormat);
    virtual HalvornStringList GetPluginInstallFolders(int32_t iFormat);
    virtual HalvornStringList GetPluginFolders(int32_t iFormat);
    virtual std::string GetPluginFileExtension(int32_t iFormat);
    virtual bool IsPointOnScreen(float fX, float fY);

    // Shows a message through the provider's message box. With bOnlyOnce, a message whose title
    // and text were already shown in this process (until the last engine goes) is not shown
    // again. Returns the message box's answer, or 0 when nothing was shown.
    int ShowMessage(const std::string& sTitle, const std::string& sText, int iKind, bool bOnlyOnce,
                    void* pExtra = nullptr);

    IHalvornOSAPIProvider* GetProvider() const { return m_pProvider; }
    IHalvornOSAPIProvider* operator->() const { return m_pProvider; }

    // The provider, owned (created by the constructor, deleted by the destructor).
    IHalvornOSAPIProvider* m_pProvider = nullptr;
};
