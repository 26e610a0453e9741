// The multistates of an instance: alternative complete states between which the user switches,
// one of them current. Each has a stored snapshot and a visited flag (one flag per multistate,
// always exactly the model's multistate count). The model's operations fill and switch them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "StateRecords.h"

struct CHalvornMultistates {
    // Change kinds observers read after notification 0x40000.
    enum ChangeKind : int32_t { kStored = 1, kLoaded = 2, kSwitched = 3, kProgramPresetLoaded = 4, kAboutToChange = 5 };

    std::map<int32_t, std::unique_ptr<Halvorn::Snapshot>> xSnapshots;
    std::vector<bool> vVisited;
    int32_t iCurrent = 0;
    int32_t iBeingStored = 0;
    int32_t iChangeKind = 0;
};
