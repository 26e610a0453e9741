// The description of one open or save dialog: the preset manager fills a request, the request
// asks the OS provider for a dialog handle when it is made, shows the dialog through the provider
// and releases the handle when it is destroyed. The completion gets the chosen path, or an empty
// path when the dialog was cancelled, and the request's owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HalvornOSTypes.h"

// One allowed file type: the extension without dot and a description (the dialog uses only the
// extension).
class CHalvornOSFileDialogFileType {
public:
    CHalvornOSFileDialogFileType(std::string sExtension, std::string sDescription)
        : m_sExtension(std::move(sExtension)), m_sDescription(std::move(sDescription)) {}

    std::string GetExtension() const { return m_sExtension; }
    std::string GetDescription() const { return m_sDescription; }

    std::string m_sExtension;
    std::string m_sDescription;
};

class CHalvornFileDialogRequest {
public:
    using Completion = std::function<void(const std::string& sPath, void* pOwner)>;
    using FileTypeList = std::vector<std::shared_ptr<CHalvornOSFileDialogFileType>>;

    static constexpr int32_t kModeOpen = 0;
    static constexpr int32_t kModeSave = 1;

    // Mode 0 takes the provider's open-dialog handle, mode 1 its save-dialog handle, any other
    // mode none; the provider's threaded-dialogs answer is noted.
    CHalvornFileDialogRequest(Completion fnCompletion, void* pOwner, int32_t iMode);
    ~CHalvornFileDialogRequest();
    CHalvornFileDialogRequest(const CHalvornFileDialogRequest&) = delete;
    CHalvornFileDialogRequest& operator=(const CHalvornFileDialogRequest&) = delete;

    // Shows the dialog through the provider (mode 0 open, mode 1 save, other modes nothing).
    void Show();

    void SetTitle(const std::string& sTitle) { m_sTitle = sTitle; }
    void SetFileName(const std::string& sFileName) { m_sFileName = sFileName; }
    void SetFolder(const std::string& sFolder) { m_sFolder = sFolder; }
    void SetExtensionHidden(bool bHidden) { m_bExtensionHidden = bHidden; }
    void SetFileTypes(const FileTypeList& vTypes) { m_vFileTypes = vTypes; }

    Completion GetCompletion() const { return m_fnCompletion; }
    void* GetOwner() const { return m_pOwner; }
    std::string GetTitle() const { return m_sTitle; }
    std::string GetFileName() const { return m_sFileName; }
    std::string GetFolder() const { return m_sFolder; }
    bool GetExtensionHidden() const { return m_bExtensionHidden; }
    FileTypeList GetFileTypes() const { return m_vFileTypes; }
    int32_t GetMode() const { return m_iMode; }
    HalvornDialogHandle GetDialogHandle() const { return m_hDialog; }
    bool UsesThreadedDialogs() const { return m_bThreadedDialogs; }

    // Fields, in their documented order.
    Completion m_fnCompletion;
    void* m_pOwner = nullptr;
    std::string m_sTitle;
    std::string m_sFileName;
    std::string m_sFolder;
    bool m_bExtensionHidden = false;
    FileTypeList m_vFileTypes;
    HalvornDialogHandle m_hDialog = nullptr;
    int32_t m_iMode = kModeOpen;
    int32_t m_iPositionX = -1;
    int32_t m_iPositionY = -1;
    bool m_bThreadedDialogs = false;
    bool m_bAttachAsSheet = false;
    HalvornViewHandle m_hAnchorView = nullptr;
};
