// The control-surface platform's part of an instance's saved state, taken from the model and put
// back: the user's track number and name, the favourite marks and the main-out volume selection
// (the record is in HybridPlatformState.h). Only the user-source track values are saved; the
// host's and the companion program's are found again when the project is open.
#pragma once

#include "HybridPlatformState.h"

class CHalvornModel;

namespace Halvorn {

// Overwrites the record from the model (chunk type 0).
void CaptureHybridPlatformState(HybridPlatformState* state, const CHalvornModel& model);
// Writes the record into the model; each setter notifies the observers only on a change.
// A track number of -1 and an empty name leave the model's values alone (any other number,
// negative ones included, is the user's); an empty list or UUID clears.
void RestoreHybridPlatformState(const HybridPlatformState& state, CHalvornModel& model);

} // namespace Halvorn
