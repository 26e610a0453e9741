// Reads a string of a property list's root dictionary in each of the platform's three encodings:
// XML and binary ("bplist00") through the system's property-list library, and the old-style text
// form ({ "key" = "value"; }) with a small reader of its own.
#pragma once

#include <cstddef>
#include <string>

namespace Halvorn::Platform {

// The largest property list these readers take (larger texts are refused unread).
constexpr size_t kMaxPropertyListBytes = 4u << 20;

// True, with value set, when text is a property list whose root is a dictionary that holds key with
// a string value free of NUL characters. False for anything else: not a property list, a root that
// is no dictionary, no such key, a value of another kind, or a list larger, more deeply nested or
// (binary lists, whose objects may be shared) expanding to more than the readers allow.
bool ReadPropertyListString(const std::string& text, const std::string& key, std::string& value);

}  // namespace Halvorn::Platform
