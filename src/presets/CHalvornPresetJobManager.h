// The preset manager of one effect instance. It observes the model and performs the model's
// preset actions (save, load, delete, search, import, metadata edits, the default preset) on the
// host's main thread, and runs the long work (a database load, a search) on a job thread of its
// own, at most one at a time. Every job reports back by posting a job result, a hub message
// addressed to the manager itself, which the model's hub delivers on the main thread.
//
// Files are written with an atomic replace, so a failed save never destroys the previous file,
// and only preset UUIDs that are plain file names become file names.
//
// The file dialogs (choose a picture, import, export) and the hub commands that drive presets
// from outside are built beside this class; here a dialog action does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornModelHub.h"
#include "CHalvornPresetDatabase.h"
#include "CHalvornPresetManager.h"
#include "HalvornPreset.h"

class CHalvornModelWithEngine;

namespace Halvorn {

class CHalvornPresetJobManager : public CHalvornPresetManager, public CHalvornPresetDatabaseClient {
public:
    // Job-result codes (the first four bytes of the result's payload).
    enum ResultCode : int32_t {
        kImportFileChosen = 0,
        kSearchFinished = 3,
        kDatabaseReady = 4,
        kLoadFinished = 5,
        kImageChosen = 6,
    };
    static constexpr size_t kResultPayloadSize = 516;

    CHalvornPresetJobManager(CHalvornModelWithEngine& model, CHalvornPresetDatabase& database);
    ~CHalvornPresetJobManager() override;

    // Observer and controller faces.
    bool OnNotify(int32_t flags) override;
    void OnAttached(CHalvornObservable* observable) override;
    void OnAttached(CHalvornControllable* controllable) override;
    void OnDetached() override;

    // Database queries of the model.
    PresetMetadata GetPresetMetadata(const std::string& uuid) const override;
    std::unique_ptr<ProcessState> FindPresetProcessState(const std::string& uuid) const override;
    void DeleteGroupFiles(const std::string& pack) override;

    // Jobs: each first joins the previous job thread on the calling thread.
    void StartJobThread() override;  // database load
    void StartSearchJob();
    void StartReadyJob() override;

    // The manager's hub filter: true for its own job results, which it handles.
    bool HandleJobResult(HubMessage* message);
    void PostJobResult(int32_t code, const std::string& text);
    static std::string MakeJobResultPayload(int32_t code, const std::string& text);

    void MarkCurrentEntries(std::vector<PresetMetadata>& entries) const;
    void TrashLegacyUserPresetFile(const std::string& uuid) const;
    void BumpPresetChangeCounter();
    bool CheckPresetChangeCounter();

    CHalvornPresetDatabase& GetDatabase() const { return m_rDatabase; }
    bool IsResultPending() const { return m_bResultPending.load(); }
    bool HasJobThread() const { return m_xJobThread.joinable(); }
    int32_t GetSubscriptionId() const;
    const std::vector<std::string>& GetPendingPresetUUIDs() const { return m_vPendingPresetUUIDs; }

    // Tests: no job thread can be started while set.
    static void SetThreadStartRefusedForTests(bool refused);

private:
    template <class TJob>
    bool StartJob(TJob job);
    void JoinJobThread();
    // Closing: a load still running stops before its next file (and takes nothing), then the
    // thread is joined.
    void StopJobThread();

    // Preset actions of the model.
    void OnSearchInput();
    void SaveFromMetadata();
    void SaveFromTextMap();
    void DeletePresets();
    void LoadCurrentPreset();
    void ReadImportFile();
    void ImportWithNewUUIDs();
    void ImportPending();
    void EditMetadata();
    void EditTextMaps();
    void ApplyDefaultPreset();

    // Writes one preset as the user preset file of a UUID; false when the UUID is no plain file
    // name or the write failed (the previous file is then unchanged).
    bool WriteUserPreset(const Preset& preset, const std::string& uuid);
    void SaveUserPreset(Preset preset, const std::string& uuid);
    void Reload();
    void RefreshList();
    Preset NewUserPreset() const;

    CHalvornModelWithEngine& m_rModel;
    CHalvornPresetDatabase& m_rDatabase;
    std::unique_ptr<HubSubscription> m_pSubscription;
    std::thread m_xJobThread;
    std::atomic<bool> m_bStopJob {false};
    bool m_bObserving = false;
    bool m_bControlling = false;
    std::atomic<bool> m_bResultPending {false};
    int32_t m_iSeenChangeCount = -1;

    std::vector<std::string> m_vSearchTerms;
    std::vector<std::string> m_vTagFilters;
    std::vector<std::string> m_vPendingPresetUUIDs;
    // Written by the search job, read on the main thread after the join.
    std::vector<std::string> m_vSearchRemainder;
    PresetList m_vPendingImports;
};

// The products' hooks: the preset manager on the process-wide database and the program file.
void RegisterProductPresetHooks();

}  // namespace Halvorn
