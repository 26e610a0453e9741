#pragma once

#include <string>
#include <vector>

// The schema table of every protocol file, written from the message format definitions, and a
// canonical dump of the generated descriptor pool in the same line format.
//
// Line format (whitespace separated):
//   P <file> <package> <import,import,...|->
//   M <message full name>
//   F <message full name> <field> <number> <single|repeated|optional|map> <type> [oneof]
//   R <message full name> <reserved number>
//   E <enum full name> <value name> <number>
// A type is a scalar name, a message or enum name (full, or a dotted suffix of the full name),
// or for a map "<key type>,<value type>".

namespace HalvornTest {

extern const char* const kSchemaTable;

// Lines describing the generated pool for the given files (same format, full type names).
std::vector<std::string> DumpGeneratedFiles(const std::vector<std::string>& files);

} // namespace HalvornTest
