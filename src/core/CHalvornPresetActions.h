// The model's side of preset work. Whoever wants a preset action done (the effect, a controller,
// the vendor-specific channel, the preset manager itself after one of its dialogs) stores the
// action's data here through one of the setters below, which also stores the preset action code
// and raises the preset-action notification; the preset manager, an observer of the model, reads
// the code and the data back through the getters. Also kept here: the current preset's UUID and
// the queries that the model answers from the preset database and the process-wide pack registry.
// The model derives from this class and supplies Notify. Main thread only (the pack registry has
// its own mutex).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HalvornPresetMetadata.h"

class CHalvornPresetManager;

class CHalvornPresetActions
{
public:
    using StringList = std::vector<std::string>;
    // Preset metadata as key and texts: the value of a key is its first text; "Tags" holds one
    // text per tag.
    using StringMap = std::map<std::string, std::vector<std::string>>;
    using MetadataList = std::vector<Halvorn::PresetMetadata>;

    static constexpr int32_t kPresetActionFlag = 0x1000;
    static constexpr int32_t kLoadPresetCode = 5;
    static constexpr int32_t kDefaultPresetCode = 31;

    virtual ~CHalvornPresetActions() = default;

    // The model's notification, through which every action is announced.
    virtual bool Notify(int32_t flags) = 0;
    // After the current preset UUID was set through SetCurrentPresetUUID and announced.
    virtual void CurrentPresetUUIDSet() {}

    // ---- Actions: each stores its data, then the code, then notifies ----------------------------
    void SendPresetAction1(const StringList& list);                     // list A
    void SetLoadedPreset(const Halvorn::PresetMetadata& metadata);      // 2: UUID and record
    void SetPresetUUIDFromMetadata(const StringMap& metadata);          // 3: "UUID" entry and map
    void SendPresetAction4(const StringList& list);                     // list H
    void SetCurrentPresetUUID(const std::string& uuid);                 // 5
    void SendPresetAction6(const MetadataList& list);                   // list C
    void SendPresetAction9(const StringMap& map);                       // map E
    void SendPresetAction10() { SendAction(10); }
    void SendPresetAction11(const std::string& text);                   // text J
    void SendPresetAction12() { SendAction(12); }
    void SendPresetAction13() { SendAction(13); }
    void SendPresetAction16(const std::string& text);                   // text F
    void SendPresetAction17(const StringList& listK, const StringList& listL);
    void SendPresetAction18() { SendAction(18); }
    void SendPresetAction19() { SendAction(19); }
    void SendPresetAction20() { SendAction(20); }
    void SendPresetAction21(const MetadataList& list);                  // list M
    void SendPresetAction22(const std::vector<StringMap>& list);        // list N
    void SendPresetAction24() { SendAction(24); }
    void ClearCurrentPreset();                                          // 25
    void SendPresetAction26(const StringList& list);                    // list B
    void SendPresetAction27() { SendAction(27); }
    // Stores list I; the code and the notification follow only when notify is true.
    void SendPresetAction28(const StringList& list, bool notify);
    void SendPresetAction29() { SendAction(29); }
    void SendPresetAction30(const std::string& text);                   // text G
    void SendPresetAction32() { SendAction(32); }

    // ---- Quiet setters (no notification) -------------------------------------------------------
    void SetPresetActionCode(int32_t code) { m_iPresetActionCode = code; }
    void SetCurrentPresetUUIDQuietly(const std::string& uuid) { m_sCurrentPresetUUID = uuid; }
    void SetStringSet(const std::set<std::string>& set) { m_xStringSet = set; }
    void SetListO(const StringList& list) { m_vListO = list; }

    // ---- Getters ---------------------------------------------------------------------------------
    CHalvornPresetManager* GetPresetManager() const { return m_pPresetManager; }
    void SetPresetManager(CHalvornPresetManager* manager) { m_pPresetManager = manager; }
    int32_t GetPresetActionCode() const { return m_iPresetActionCode; }
    const std::string& GetCurrentPresetUUID() const { return m_sCurrentPresetUUID; }
    Halvorn::PresetMetadata GetPresetMetadata() const { return m_xPresetMetadata; }
    StringMap GetMetadataMap() const { return m_xMetadataMap; }
    StringList GetListA() const { return m_vListA; }
    StringList GetListB() const { return m_vListB; }
    const MetadataList& GetListC() const { return m_vListC; }
    StringMap GetMapE() const { return m_xMapE; }
    std::string GetTextF() const { return m_sTextF; }
    std::string GetTextG() const { return m_sTextG; }
    // List H is handed over: the model keeps an empty list afterwards.
    StringList TakeListH();
    std::set<std::string> GetStringSet() const { return m_xStringSet; }
    StringList GetListI() const { return m_vListI; }
    std::string GetTextJ() const { return m_sTextJ; }
    StringList GetListK() const { return m_vListK; }
    StringList GetListL() const { return m_vListL; }
    MetadataList GetListM() const { return m_vListM; }
    std::vector<StringMap> GetListN() const { return m_vListN; }
    StringList GetListO() const { return m_vListO; }

    // ---- Preset database queries ------------------------------------------------------------------
    // Empty answers without a preset manager or for an empty key; otherwise the manager's
    // database answers.
    Halvorn::PresetMetadata GetPresetMetadataFor(const std::string& uuid) const;
    std::map<std::string, Halvorn::PresetMetadata> CollectPresetsFor(const std::string& key) const;

    // ---- Process-wide pack registry queries (each under the registry's mutex) ----------------------
    bool IsPackAdded(const std::string& name) const;
    bool IsPackHidden(const std::string& name) const;
    bool HasUnassignedPacks() const;
    std::set<std::string> GetUnassignedPacks() const;
    std::set<std::string> CollectRegisteredStrings() const;  // the added packs
    std::set<std::string> GetHiddenPacks() const;

private:
    void SendAction(int32_t code);

    CHalvornPresetManager* m_pPresetManager = nullptr;
    int32_t m_iPresetActionCode = 0;
    StringList m_vListA;
    StringList m_vListB;
    MetadataList m_vListC;
    StringMap m_xMapE;
    Halvorn::PresetMetadata m_xPresetMetadata;
    StringMap m_xMetadataMap;
    std::string m_sTextF;
    std::string m_sTextG;
    std::string m_sCurrentPresetUUID;
    StringList m_vListH;
    std::set<std::string> m_xStringSet;
    StringList m_vListI;
    std::string m_sTextJ;
    StringList m_vListK;
    StringList m_vListL;
    MetadataList m_vListM;
    std::vector<StringMap> m_vListN;
    StringList m_vListO;
};
