/*
 * Ties a dialog handle to the lifetime of its request: the constructor obtains it, Show hands the
 * request to the provider, and the destructor gives the handle back through the release call of
 * the same mode.
 */
#include "CHalvornFileDialogRequest.h"

#include "CHalvornOS.h"

CHalvornFileDialogRequest::CHalvornFileDialogRequest(Completion fnCompletion, void* pOwner, int32_t iMode)
    : m_fnCompletion(std::move(fnCompletion)), m_pOwner(pOwner), m_iMode(iMode)
{
    CHalvornOS xOS;
    if (iMode == kModeOpen)
        m_hDialog = xOS->CreateOpenFileDialog();
    else if (iMode == kModeSave)
        m_hDialog = xOS->CreateSaveFileDialog();
    m_bThreadedDialogs = xOS->UsesThreadedFileDialogs();
}

CHalvornFileDialogRequest::~CHalvornFileDialogRequest()
{
    // Null for a mode that is neither open nor save, so nothing is released.
    if (!m_hDialog)
        return;
    CHalvornOS xOS;
    if (m_iMode == kModeSave)
        xOS->ReleaseSaveFileDialog(m_hDialog);
    else if (m_iMode == kModeOpen)
        xOS->ReleaseOpenFileDialog(m_hDialog);
}

void CHalvornFileDialogRequest::Show()
{
    CHalvornOS xOS;
    if (m_iMode == kModeSave)
        xOS->ShowSaveFileDialog(this);
    else if (m_iMode == kModeOpen)
        xOS->ShowOpenFileDialog(this);
}
