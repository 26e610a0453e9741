// Comparing the project-specific payloads of two process states: the instance's project decides
// when it handles the comparison; otherwise both payloads are read as the message type their type
// URL names, from the generated descriptor pool, and compared field by field. Called by the
// process-state comparison whenever either state carries a payload.
#pragma once

#include <cstdint>

class CHalvornModel;

namespace Halvorn {

struct ProcessState;

// 0 when the payloads are equal, 5 when they differ, when the type is unknown to this build or
// when a payload does not read as that type.
int32_t CompareProjectSpecific(const ProcessState& xA, const ProcessState& xB, const CHalvornModel& xModel);

}  // namespace Halvorn
