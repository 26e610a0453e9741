// The control-surface platform's part of an instance's saved state: the user's track number and
// name, the favourite marks and the main-out volume selection. It travels in the host chunk as
// the hybrid-platform extensions message; only the user-source track values are saved (the host's
// and the companion program's are found again when the project is open).
#pragma once

#include "Halvorn.Data.HybridPlatformExtensions.pb.h"

class CHalvornModel;

namespace Halvorn {

using HybridPlatformExtensionsMessage = Halvorn::Data::HybridPlatformExtensions::HybridPlatformExtensions;

// The model's surface state as a message (chunk type 0).
HybridPlatformExtensionsMessage CaptureHybridPlatformState(const CHalvornModel& model);
// Writes the saved state into the model; each setter notifies the observers only on a change.
// A negative track number and an empty name leave the model's values alone; an empty list or UUID clears.
void RestoreHybridPlatformState(const HybridPlatformExtensionsMessage& state, CHalvornModel& model);

} // namespace Halvorn
