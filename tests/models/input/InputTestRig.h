// The rig the input stage's audio tests run: the model driven by the framework's block loop.
#pragma once

#include "ModelInputRig.h"

namespace halvorn::input::test {
using InputTestRig = ModelInputRig;
}
