// The preset manager with its file dialogs: choosing a picture for a preset, a file of presets
// to import, and the target file of an export (one preset or a bundle). Each dialog is a file
// dialog request made once, when the manager is made; the model asks for a dialog through its
// preset actions (10 picture, 12 import, 13 export, 32 Weft export), the dialog's completion
// posts a job result (6, 0, 2) to the manager's own hub address, and the steps that follow run
// on the host's main thread when that result is dispatched.
//
// What a dialog returns is outside input: a chosen path is used only when it exists, a picture
// is read only up to the picture size limit, and an import file is handed to the model, whose
// import reading checks it (a broken file changes nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornFileDialogRequest.h"
#include "CHalvornPresetJobManager.h"

namespace Halvorn {

class CHalvornPresetDialogManager : public CHalvornPresetJobManager {
public:
    CHalvornPresetDialogManager(CHalvornModelWithEngine& model, CHalvornPresetDatabase& database);
    ~CHalvornPresetDialogManager() override;

    // The job manager's actions, then the dialog requests among them.
    bool OnNotify(int32_t flags) override;

    void ShowSelectImageDialog();
    void ShowImportDialog();
    // The one-preset or the bundle request for the model's selected presets; none without any.
    void ShowExportDialog();
    void ShowWeftExportDialog();

    // Completions (any thread): post the chosen path as job result 6, 2 or 0 to the owner, to be
    // handled when the main thread next pumps the hub.
    static void OnPresetImageChosen(const std::string& path, void* owner);
    static void OnExportPathChosen(const std::string& path, void* owner);
    static void OnImportFileChosen(const std::string& path, void* owner);

    // The requests (null when the product has none of that kind).
    const CHalvornFileDialogRequest* GetSelectImageDialog() const { return m_pSelectImageDialog.get(); }
    const CHalvornFileDialogRequest* GetExportPresetDialog() const { return m_pExportPresetDialog.get(); }
    const CHalvornFileDialogRequest* GetExportBundleDialog() const { return m_pExportBundleDialog.get(); }
    const CHalvornFileDialogRequest* GetExportWeftDialog() const { return m_pExportWeftDialog.get(); }
    const CHalvornFileDialogRequest* GetImportDialog() const { return m_pImportDialog.get(); }
    const std::vector<uint8_t>& GetImageData() const { return m_vImageData; }
    const std::string& GetLastPresetPath() const { return m_sLastPresetPath; }

    // The products' hooks: this manager on the process-wide database, and the program file.
    static void RegisterProductHooks();

private:
    void PostDialogResult(int32_t code, const std::string& path);
    bool HandleDialogResult(HubMessage* message);
    void ImportFileChosen(const std::string& path);
    void ExportPathChosen(const std::string& path);
    void PresetImageChosen(const std::string& path);
    // The selected presets the database holds, in selection order.
    std::vector<Preset> CollectSelectedPresets() const;
    void ShowRequest(CHalvornFileDialogRequest* request);

    CHalvornModelWithEngine& m_rDialogModel;
    std::unique_ptr<CHalvornFileDialogRequest> m_pSelectImageDialog;
    std::unique_ptr<CHalvornFileDialogRequest> m_pExportPresetDialog;
    std::unique_ptr<CHalvornFileDialogRequest> m_pExportBundleDialog;
    std::unique_ptr<CHalvornFileDialogRequest> m_pExportWeftDialog;
    std::unique_ptr<CHalvornFileDialogRequest> m_pImportDialog;
    std::vector<uint8_t> m_vImageData;
    std::string m_sLastPresetPath;
    std::unique_ptr<HubSubscription> m_pDialogSubscription;
    // Held while the manager lives; the pump jobs of dialog results look at it first.
    std::shared_ptr<int> m_pAlive = std::make_shared<int>(0);
};

}  // namespace Halvorn
