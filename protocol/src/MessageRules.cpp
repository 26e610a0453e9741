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
    return -1;
}

} // namespace Halvorn::Data::Qlx

namespace Halvorn::Data::ParameterMapping {
namespace {

float Clamp01(float x)
{
    if (std::isnan(x))
        return x;
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

} // namespace

bool ReadFollowerMapping(const MacroFollowerMapping& mapping, float v, bool includeDetached,
                         float* value)
{
    const auto& points = mapping.mapping_points();
    if (mapping.follower_param() < 0 || points.size() < 2 || mapping.mapping_mode() == MODE_UNKNOWN ||
        (mapping.is_unlinked() && !includeDetached))
        return false;

    int upper = points.size() - 1;  // no breakpoint above v: the last two
    for (int i = 0; i < points.size(); ++i) {
        if (points[i].macro_parameter_value() > v) {
            upper = i == 0 ? 1 : i;
            break;
        }
    }
    const float x0 = points[upper - 1].macro_parameter_value();
    const float y0 = points[upper - 1].mapped_value();
    const float x1 = points[upper].macro_parameter_value();
    const float y1 = points[upper].mapped_value();

    switch (mapping.mapping_mode()) {
    case MODE_CONTINOUS: {
        if (x1 == x0) {
            *value = Clamp01(y0);
            return true;
        }
        const float t = (v - x0) / (x1 - x0);
        *value = Clamp01((1.0f - t) * y0 + t * y1);
        return true;
    }
    case MODE_DISCRETE:
        *value = Clamp01((v - x0) > (x1 - v) ? y1 : y0);
        return true;
    default:
        *value = v;
        return true;
    }
}

} // namespace Halvorn::Data::ParameterMapping

namespace Halvorn::Protocol {

void ClearNegativeZeros(google::protobuf::Message* message)
{
    using google::protobuf::FieldDescriptor;
    if (message == nullptr)
        return;
    const google::protobuf::Reflection* reflection = message->GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(*message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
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
