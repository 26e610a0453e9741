// The rig the input stage's audio tests run: the model driven by the framework's block loop when
// the engine is built, else the stand-alone driver of the two stages.
#pragma once

#include "PlainInputRig.h"

namespace halvorn::input::test {
using InputTestRig = PlainInputRig;
}
