// One instance of the test product as the preset tests need it: a model whose hub wakes the main
// thread (as after the effect's set-up) with a preset manager attached as its observer and
// controller, detached again in reverse order.
#pragma once

#include "../state/StateModelFixture.h"
#include "CHalvornPresetDatabase.h"
#include "runtime/CHalvornOSMacAsyncService.h"

namespace presettest {

struct ServicedModel : statetest::StateModel {
    ServicedModel() { SetAsyncService(Halvorn::OS::CreateAsyncService()); }
};

template <typename Manager, typename Model = ServicedModel>
struct ManagedInstance {
    explicit ManagedInstance(Halvorn::CHalvornPresetDatabase& database) : manager(model, database)
    {
        model.SetPresetManager(&manager);
        model.AddObserver(&manager);
        model.AddController(&manager);
    }
    ~ManagedInstance()
    {
        model.RemoveController(&manager);
        model.RemoveObserver(&manager);
        model.SetPresetManager(nullptr);
    }
    Model model;
    Manager manager;
};

}  // namespace presettest
