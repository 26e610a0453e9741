/*
 * Looks up module-type texts in a fixed table and, separately, strips negative zeros from a
 * protobuf message in place. The two parts share no state. The message part works by reflection,
 * so it is not tied to one message type, and it calls itself to reach nested messages.
 */
#include "MessageRules.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cmath>
#include <string>
#include <vector>

namespace Halvorn::Data::Qlx {

int TypeFromModuleTypeText(std::string_view text)
{
    struct Entry {
        const char* text;
        Type type;
    };
    static const Entry kTable[] = {
        {"Other", QLX_TYPE_OTHER},
        {"Dummy", QLX_TYPE_OTHER},
        {"Distortion", QLX_TYPE_OTHER},
        {"VelmorixModule", QLX_TYPE_OTHER},
        {"UADDeskapp", QLX_TYPE_UAD_DESKAPP},
        {"UADConsole", QLX_TYPE_UAD_DESKAPP},  // the name the controller map files use
        {"IN", QLX_TYPE_MIXDECK1_FILTER},
        {"Mixdeck1PreAmp", QLX_TYPE_MIXDECK1_PRE_AMP},
        {"Gate", QLX_TYPE_MIXDECK1_SHAPE},
        {"EQ", QLX_TYPE_MIXDECK1_EQUALIZER},
        {"Comp", QLX_TYPE_MIXDECK1_COMPRESSOR},
        {"OUT", QLX_TYPE_MIXDECK1_DRIVE},
        {"Module", QLX_TYPE_VOLTRIX_MODULE},
        {"RigBayModule", QLX_TYPE_RIG_BAY_MODULE},
        {"RigBayCabSubModule", QLX_TYPE_RIG_BAY_CAB_SUB_MODULE},
        {"TimbreworkVintageEq", QLX_TYPE_TIMBREWORK_VINTAGE_EQ},
    };
    for (const Entry& e : kTable)
        if (text == e.text)
            return e.type;
    // Zero is a real answer in the table, so callers must test for -1 and not for zero.
    return -1;
}

} // namespace Halvorn::Data::Qlx

namespace Halvorn::Protocol {

void ClearNegativeZeros(google::protobuf::Message* message)
{
    using google::protobuf::FieldDescriptor;
    if (message == nullptr)
        return;
    const google::protobuf::Reflection* reflection = message->GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // ListFields gives only populated fields, so the walk never creates an absent sub-message. The
    // list is taken before the loop, so clearing a field does not disturb the iteration.
    reflection->ListFields(*message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            // Reflection shows a map as repeated entry messages, so maps take this branch too.
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(*message, field); ++i)
                    ClearNegativeZeros(reflection->MutableRepeatedMessage(message, field, i));
            } else {
                ClearNegativeZeros(reflection->MutableMessage(message, field));
            }
            continue;
        }
        // Fields with explicit presence are written whenever present, whatever their value.
        if (field->is_repeated() || field->has_presence())
            continue;
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
            const float v = reflection->GetFloat(*message, field);
            // Both zeros compare equal to 0.0f and the sign bit tells them apart: -0.0 passes both
            // tests, 0.0 fails the second and -1.5 the first.
            if (v == 0.0f && std::signbit(v))
                reflection->ClearField(message, field);
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
            const double v = reflection->GetDouble(*message, field);
            if (v == 0.0 && std::signbit(v))
                reflection->ClearField(message, field);
        }
    }
}

} // namespace Halvorn::Protocol
