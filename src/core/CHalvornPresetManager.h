// The preset manager's place in the plug-in core. The manager watches the model (observer) and
// writes back to it (controller); the effect creates it through the product's preset-manager
// hooks after construction and destroys it through them at teardown. The preset subsystem
// derives its manager from this class; a product without that subsystem registers no hooks and
// its effects run without a manager.
#pragma once

#include "CHalvornObservable.h"

class CHalvornModel;

class CHalvornPresetManager : public CHalvornObserver, public CHalvornController
{
public:
    ~CHalvornPresetManager() override = default;
};

// Creates the manager for a model (or none); destroys one the create hook made (null-safe).
using HalvornCreatePresetManager = CHalvornPresetManager* (*)(CHalvornModel& model);
using HalvornDestroyPresetManager = void (*)(CHalvornPresetManager* manager);
