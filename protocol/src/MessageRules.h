#pragma once

// Small rules that stored files and messages give meaning to, kept next to the generated code.

#include "Halvorn.Data.ParameterMapping.pb.h"
#include "Halvorn.Data.Qlx.pb.h"

#include <string_view>

namespace google::protobuf {
class Message;
}

namespace Halvorn::Data::Qlx {

// The module-type text of plug-in information and control-map files as a Type number:
// "Other" and "Dummy" and "Distortion" 0, "UADDeskapp" 1, "IN" 2, "Mixdeck1PreAmp" 3, "Gate" 4,
// "EQ" 5, "Comp" 6, "OUT" 7, "Module" 8, "RigBayModule" 9, "RigBayCabSubModule" 10,
// "TimbreworkVintageEq" 13. Texts compare exactly; any other text gives -1 (unknown kind).
int TypeFromModuleTypeText(std::string_view text);

} // namespace Halvorn::Data::Qlx

namespace Halvorn::Data::ParameterMapping {

// Reads a follower mapping at macro value v. Answers false when the mapping drives nothing:
// a negative follower parameter, fewer than two breakpoints, MODE_UNKNOWN, or a detached
// mapping when detached ones are not asked for. Otherwise *value receives the follower's
// value: linear between (or beyond) the segment's breakpoints for MODE_CONTINOUS, the nearer
// breakpoint for MODE_DISCRETE (a tie takes the lower one), both clamped to 0..1 (NaN stays
// NaN); any other mode number passes v through unclamped. A segment whose two breakpoints
// share one macro value gives the lower breakpoint's value instead of dividing by zero.
bool ReadFollowerMapping(const MacroFollowerMapping& mapping, float v, bool includeDetached,
                         float* value);

} // namespace Halvorn::Data::ParameterMapping

namespace Halvorn::Protocol {

// The stored formats leave a float or double field out when it compares equal to zero, so a
// -0.0 is not written; the protobuf runtime we build with writes it. Writers call this before
// serialising: every singular float and double field without explicit presence that holds
// -0.0, at any depth (sub-messages, repeated messages, map values), is cleared to +0.0 and so
// not written. Fields declared optional, and the elements of repeated fields, are written
// whatever their value and are left as they are.
void ClearNegativeZeros(google::protobuf::Message* message);

} // namespace Halvorn::Protocol
