// The preset manager's place in the plug-in core. The manager watches the model (observer) and
// writes back to it (controller); the effect creates it through the product's preset-manager
// hooks after construction and destroys it through them at teardown. The preset subsystem
// derives its manager from this class; a product without that subsystem registers no hooks and
// its effects run without a manager, and every query below then answers empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "CHalvornObservable.h"
#include "HalvornPresetMetadata.h"
#include "StateRecords.h"

class CHalvornModel;
class CHalvornModelWithEngine;

class CHalvornPresetManager : public CHalvornObserver, public CHalvornController
{
public:
    ~CHalvornPresetManager() override = default;

    // Lookups in the process-wide preset database (main thread; each takes the database's lock).
    virtual Halvorn::PresetMetadata GetPresetMetadata(const std::string& /*uuid*/) const { return {}; }
    virtual std::map<std::string, Halvorn::PresetMetadata> CollectPresets(const std::string& /*key*/) const
    {
        return {};
    }
    // A copy of the stored process state of the preset with that UUID, or null when the
    // database holds no such preset or the preset holds no state.
    virtual std::unique_ptr<Halvorn::ProcessState> FindPresetProcessState(const std::string& /*uuid*/) const
    {
        return nullptr;
    }

    // Has the database read the preset folders again (after the added or hidden packs changed).
    virtual void StartJobThread() {}
    // Moves the user-folder copies of a removed pack's presets to the Trash.
    virtual void DeleteGroupFiles(const std::string& /*pack*/) {}
};

// Creates the manager for a model (or none); destroys one the create hook made (null-safe).
using HalvornCreatePresetManager = CHalvornPresetManager* (*)(CHalvornModel& model);
using HalvornDestroyPresetManager = void (*)(CHalvornPresetManager* manager);

// The product's program file, read without a manager: the start-up preset at set-up and the
// preset UUID of a program number. Null members: no program file.
struct HalvornPresetProgramHooks {
    // Applies the default preset (or the program file's first available program); true when a
    // preset was applied.
    bool (*loadProgramFile)(CHalvornModelWithEngine& model, const std::string& defaultPresetUuid) = nullptr;
    // The preset UUID of a program number, or the empty text.
    std::string (*programPresetUuid)(int32_t program) = nullptr;
};
