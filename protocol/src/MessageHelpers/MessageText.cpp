/*
 * Rewrites text into well-formed UTF-8, for one string or a whole protobuf message. CleanUtf8
 * walks a string and lets ValidSequenceLength decide at each position whether to copy a sequence
 * or insert a replacement. CleanUtf8Strings finds text fields through reflection, so it works on
 * any message type, and recurses into submessages, changing them in place.
 */
#include "MessageText.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace Halvorn::Protocol {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t ValidSequenceLength(const std::string& text, size_t i)
{
    // Where char is signed, a byte such as 0xC3 would be negative without the cast and pass the
    // ASCII test below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    // Bounds for the second byte only. E0 80 80, an overlong form, fails because E0 raises low to
    // A0.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else
        return 0;
    // Rejects a sequence cut off by the end of the text before its trailing bytes are read.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
    }
    return length;
}

} // namespace

std::string CleanUtf8(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = ValidSequenceLength(text, i);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken lead survives:
            // E2 82 41 becomes two replacements and "A".
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

void CleanUtf8Strings(google::protobuf::Message* message)
{
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message->GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // ListFields reports only fields that are set, so MutableMessage below does not create absent
    // submessages.
    reflection->ListFields(*message, &fields);
    for (const FieldDescriptor* field : fields) {
        // Tests type() because cpp_type() is the same for string and bytes fields, and binary data
        // must stay untouched.
        if (field->type() == FieldDescriptor::TYPE_STRING) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(*message, field); ++i)
                    reflection->SetRepeatedString(message, field, i,
                                                  CleanUtf8(reflection->GetRepeatedString(*message, field, i)));
            } else {
                reflection->SetString(message, field, CleanUtf8(reflection->GetString(*message, field)));
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(*message, field); ++i)
                    CleanUtf8Strings(reflection->MutableRepeatedMessage(message, field, i));
            } else {
                CleanUtf8Strings(reflection->MutableMessage(message, field));
            }
        }
    }
}

} // namespace Halvorn::Protocol
