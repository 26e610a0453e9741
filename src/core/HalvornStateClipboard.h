// The process-wide state clipboard: one snapshot, empty at load, through which one instance's
// whole state is copied into another instance of the same product. Main thread only.
#pragma once

#include "StateRecords.h"

Halvorn::Snapshot& HalvornStateClipboard();
