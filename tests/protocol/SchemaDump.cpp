/*
 * Walks the protobuf descriptors compiled into the running binary and turns them into plain text
 * lines that start with the same P, M, F, R and E tags as kSchemaTable. DumpGeneratedFiles looks
 * up each requested file, writes its P line, then passes top-level enums to DumpEnum and top-level
 * messages to DumpMessage, which calls itself for nested messages. The helpers append to a single
 * vector passed down by reference, so the output order is the order of the walk. Nothing is parsed
 * or serialized; the descriptors belong to the protobuf pool and are only read.
 */
#include "SchemaTable.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace HalvornTest {
namespace {

// Gives the type column of an F line. Messages, groups and enums yield their package-qualified
// name without a leading dot, such as Halvorn.Data.General.VersionNumber; the default branch
// yields the .proto keyword, such as int32 or bytes. The keyword keeps wire encodings apart: int32
// and sint32 share one C++ type but print differently here.
std::string TypeOf(const FieldDescriptor* f)
{
    switch (f->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
    case FieldDescriptor::TYPE_GROUP:
        return f->message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
        return f->enum_type()->full_name();
    default:
        return f->type_name();
    }
}

// Appends one E line per value in declaration order, so aliases that share a number each get their
// own line. The enum has no header line of its own; its full name is repeated on each value line.
void DumpEnum(const EnumDescriptor* e, std::vector<std::string>& out)
{
    for (int i = 0; i < e->value_count(); ++i)
        out.push_back("E " + e->full_name() + " " + e->value(i)->name() + " " +
                      std::to_string(e->value(i)->number()));
}

// Appends the M line, then fields, reserved numbers, nested enums and nested messages, in that
// order. Fields come in declaration order, which need not be number order. A message without
// fields still leaves its M line, so its existence is recorded.
void DumpMessage(const Descriptor* d, std::vector<std::string>& out)
{
    // For each map field protobuf creates a hidden nested entry message. It is skipped here
    // because the field line already shows the map as "map string,string"; without this check the
    // recursion below would report messages that nobody declared.
    if (d->options().map_entry())
        return;
    out.push_back("M " + d->full_name());
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        std::string label = "single";
        std::string type = TypeOf(f);
        // The order of these tests matters: a map field is also a repeated field, so testing
        // is_repeated first would label it "repeated" with the entry message as its type. In the
        // entry message field 0 is the key and field 1 the value.
        if (f->is_map()) {
            label = "map";
            type = TypeOf(f->message_type()->field(0)) + "," + TypeOf(f->message_type()->field(1));
        } else if (f->is_repeated()) {
            // Repeated scalars and repeated messages share this label; whether a scalar field is
            // packed is not recorded.
            label = "repeated";
        } else if (f->has_optional_keyword()) {
            // True only where the .proto spells out the optional keyword. A plain proto3 field
            // stays "single", which keeps explicit presence visible in the dump.
            label = "optional";
        }
        std::string line = "F " + d->full_name() + " " + f->name() + " " + std::to_string(f->number()) +
                           " " + label + " " + type;
        // The oneof name is an extra last column, present only for oneof members. A proto3
        // optional field sits in a synthetic oneof that the compiler creates;
        // real_containing_oneof returns null for it, so build_id in Halvorn.Test.TestSuite ends
        // with "optional int32" and no oneof name.
        if (f->real_containing_oneof())
            line += " " + f->real_containing_oneof()->name();
        out.push_back(line);
    }
    // Message reserved ranges have an exclusive end, hence the strict comparison. "reserved 24 to
    // 25" is stored as start 24, end 26 and gives two lines, 24 and 25; a single "reserved 3" is
    // start 3, end 4 and gives one. Reserved names are not dumped.
    for (int i = 0; i < d->reserved_range_count(); ++i)
        for (int n = d->reserved_range(i)->start; n < d->reserved_range(i)->end; ++n)
            out.push_back("R " + d->full_name() + " " + std::to_string(n));
    for (int i = 0; i < d->enum_type_count(); ++i)
        DumpEnum(d->enum_type(i), out);
    for (int i = 0; i < d->nested_type_count(); ++i)
        DumpMessage(d->nested_type(i), out);
}

} // namespace

// Returns the lines for the named files, in the order given. Imports are listed by name but not
// followed, so an imported file is described only if it is in the list too. An empty list gives an
// empty result.
std::vector<std::string> DumpGeneratedFiles(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    for (const std::string& name : files) {
        // The generated pool knows only files whose generated code is linked into this binary, and
        // the name must match the path given to protoc exactly. The returned descriptor is owned
        // by the pool and must not be deleted.
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
        if (!file) {
            // An unknown file becomes a visible line instead of ending the run, so the remaining
            // files are still dumped and one missing schema cannot hide the state of the others.
            out.push_back("P " + name + " <not registered>");
            continue;
        }
        std::vector<std::string> deps;
        for (int i = 0; i < file->dependency_count(); ++i)
            deps.push_back(file->dependency(i)->name());
        // Sorting makes the import column independent of the order of import statements. The
        // comparison is by byte, so uppercase names come first: Halvorn.Data.Qlx.proto sorts
        // before google/protobuf/any.proto.
        std::sort(deps.begin(), deps.end());
        std::string joined;
        // The comma goes in front of every name except the first, so there is no trailing
        // separator to strip.
        for (const std::string& d : deps)
            joined += (joined.empty() ? "" : ",") + d;
        // The dash stands in for an empty import list, so the column is present even for a file
        // that imports nothing.
        out.push_back("P " + name + " " + file->package() + " " + (joined.empty() ? "-" : joined));
        for (int i = 0; i < file->enum_type_count(); ++i)
            DumpEnum(file->enum_type(i), out);
        for (int i = 0; i < file->message_type_count(); ++i)
            DumpMessage(file->message_type(i), out);
    }
    return out;
}

} // namespace HalvornTest
