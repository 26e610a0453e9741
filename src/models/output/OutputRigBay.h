// The output stage's rig bay and product hooks: the rig bay creates the model of one rate (none
// for an unsupported rate) and gives the two visible parameters their value texts. The product
// registers MakeOutputRigBay with HalvornRegisterRigBayFactory before its first engine exists.
#pragma once

#include <cstdint>
#include <memory>

#include "CHalvornRigBay.h"

namespace halvorn::output {

class CHalvornRigBayNative : public CHalvornRigBay
{
public:
    // Creates the model for 44100, 48000, 88200, 96000, 176400 or 192000 Hz. For any other rate,
    // or when the model cannot be built (a table that does not inflate, no memory), the rig bay
    // holds no model and its rate-supported flag is cleared; nothing is thrown.
    explicit CHalvornRigBayNative(int64_t llSampleRate, int iArgument = 0);
};

// The factory for HalvornRegisterRigBayFactory; never throws.
std::unique_ptr<CHalvornRigBay> MakeOutputRigBay(int64_t llSampleRate, int iArgument) noexcept;

// The product's number of host-visible parameters ("Drive", "Drive Character").
int GetNumVisibleParameters();

// Decimal places, value names and display points of "Drive" and "Drive Character" in the rig
// bay's current model. Does nothing for a null rig bay or one without a model.
void SetParameterValueNames(CHalvornRigBay* pRigBay);

}   // namespace halvorn::output
