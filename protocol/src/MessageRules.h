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

namespace Halvorn::Protocol {

// The stored formats leave a float or double field out when it compares equal to zero, so a
// -0.0 is not written; the protobuf runtime we build with writes it. Writers call this before
// serialising: every singular float and double field without explicit presence that holds
// -0.0, at any depth (sub-messages, repeated messages, map values), is cleared to +0.0 and so
// not written. Fields declared optional, and the elements of repeated fields, are written
// whatever their value and are left as they are.
void ClearNegativeZeros(google::protobuf::Message* message);

} // namespace Halvorn::Protocol
