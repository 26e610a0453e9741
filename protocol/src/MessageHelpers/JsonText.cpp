/*
 * Guards protobuf's JSON parser with a cheap scan for nesting depth. ParseJsonFromOutside runs the
 * scan first and hands the text on only if it passes; syntax errors are left to the parser.
 */
#include "JsonText.h"

namespace Halvorn {

bool JsonNestingWithin(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a bound of 64, the 65th bracket open at once ends the scan.
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The kinds of bracket are not matched, and a stray closing one at depth 0 is ignored,
            // so the depth never turns negative.
            --depth;
        }
    }
    return true;
}

google::protobuf::util::Status ParseJsonFromOutside(const std::string& text, google::protobuf::Message* message,
                                                    const google::protobuf::util::JsonParseOptions& options)
{
    if (!JsonNestingWithin(text))
        return google::protobuf::util::InvalidArgumentError("JSON nested deeper than " +
                                                            std::to_string(kMaxJsonNestingDepth) + " levels");
    return google::protobuf::util::JsonStringToMessage(text, message, options);
}

} // namespace Halvorn
