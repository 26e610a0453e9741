// Text fields of stored messages must be valid UTF-8: the protobuf runtime refuses to parse a
// message whose string field is not, so one bad name written into a chunk would make the whole
// chunk unreadable later. Writers clean every text field before serialising.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace Halvorn::Protocol {

// text with every byte sequence that is not valid UTF-8 replaced by U+FFFD (one replacement per
// offending byte); valid text comes back unchanged.
std::string CleanUtf8(const std::string& text);

// Applies CleanUtf8 to every string field (not bytes) of the message at any depth.
void CleanUtf8Strings(google::protobuf::Message* message);

} // namespace Halvorn::Protocol
