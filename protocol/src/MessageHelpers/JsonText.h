// JSON text from outside (older preset files and multistates, controller map files) is parsed
// by protobuf's JSON parser, whose time grows faster than linearly with the nesting depth of
// lists and structs: a small file nested some thousand levels deep would hold its reader for
// minutes. Such text is refused before it reaches the parser.
#pragma once

#include <string>

#include <google/protobuf/util/json_util.h>

namespace Halvorn {

// No real file nests deeper than about ten levels.
constexpr int kMaxJsonNestingDepth = 64;

// Whether no object or array of the text opens more than maxDepth levels deep. Brackets inside
// strings do not count; nothing else of the text is checked. One pass, stopping at the first
// bracket beyond the bound.
bool JsonNestingWithin(const std::string& text, int maxDepth = kMaxJsonNestingDepth);

// protobuf's JsonStringToMessage behind the nesting bound: deeper text gives an invalid-argument
// status naming the bound and leaves the message as it was.
google::protobuf::util::Status ParseJsonFromOutside(const std::string& text, google::protobuf::Message* message,
                                                    const google::protobuf::util::JsonParseOptions& options);

} // namespace Halvorn
