// The directory-listing record splits a path once into its parts.
#include <gtest/gtest.h>

#include "CHalvornFileInfo.h"

namespace {
// Rows are filled by position: the input path and kind, then the expected answers from sStored on.
// A new field must go at the end or be added to each row in the same place.
struct Case {
    const char* sPath;
    int32_t iKind;
    const char* sStored;
    const char* sFolder;
    const char* sParent;
    const char* sName;
    const char* sBase;
    const char* sExtension;
    const char* sBackslashPath;
    const char* sBackslashFolder;
};
}  // namespace

TEST(FileInfo, PathsSplitIntoTheirParts) {
    // Edge cases worth keeping: a trailing slash is cut from the stored path but stays in the
    // backslash form, and that kind 1 row keeps ".vst3" in its base name. A path without a slash,
    // "archive.tar.gz", yields no name or base name but still the extension "gz". For "/x" the
    // folder is empty and the parent is "/x" itself. The dot in "/a.b/c" belongs to the folder and
    // gives no extension, while ".hidden" has an empty base name and the extension "hidden".
    const Case aCases[] = {
        {"/Users/a/Presets/Warm.qrb", 2, "/Users/a/Presets/Warm.qrb", "/Users/a/Presets", "Presets", "Warm.qrb",
         "Warm", "qrb", "\\Users\\a\\Presets\\Warm.qrb", "\\Users\\a\\Presets"},
        {"/Library/Audio/Plug-Ins/VST3/Foo.vst3/", 1, "/Library/Audio/Plug-Ins/VST3/Foo.vst3",
         "/Library/Audio/Plug-Ins/VST3", "VST3", "Foo.vst3", "Foo.vst3", "vst3",
         "\\Library\\Audio\\Plug-Ins\\VST3\\Foo.vst3\\", "\\Library\\Audio\\Plug-Ins\\VST3"},
        {"C:\\Data\\x.txt", 2, "C:/Data/x.txt", "C:/Data", "Data", "x.txt", "x", "txt", "C:\\Data\\x.txt", "C:\\Data"},
        {"/x", 2, "/x", "", "/x", "x", "x", "", "\\x", ""},
        {"archive.tar.gz", 2, "archive.tar.gz", "", "", "", "", "gz", "archive.tar.gz", ""},
        {"/a.b/c", 2, "/a.b/c", "/a.b", "a.b", "c", "c", "", "\\a.b\\c", "\\a.b"},
        {"a/b.txt", 2, "a/b.txt", "a", "", "b.txt", "b", "txt", "a\\b.txt", "a"},
        {"/f/.hidden", 2, "/f/.hidden", "/f", "f", ".hidden", "", "hidden", "\\f\\.hidden", "\\f"},
        {"/f/Caf\xc3\xa9.qrb", 2, "/f/Caf\xc3\xa9.qrb", "/f", "f", "Caf\xc3\xa9.qrb", "Caf\xc3\xa9", "qrb",
         "\\f\\Caf\xc3\xa9.qrb", "\\f"},
        {"", 2, "", "", "", "", "", "", "", ""},
    };
    for (const Case& c : aCases) {
        const CHalvornFileInfo x(c.sPath, c.iKind);
        // Adds the input path to each failure message, since all rows share the same checks.
        SCOPED_TRACE(c.sPath);
        EXPECT_EQ(x.GetPath(), c.sStored);
        EXPECT_EQ(x.GetFolder(), c.sFolder);
        EXPECT_EQ(x.GetParentName(), c.sParent);
        EXPECT_EQ(x.GetName(), c.sName);
        EXPECT_EQ(x.GetBaseName(), c.sBase);
        EXPECT_EQ(x.GetExtension(), c.sExtension);
        EXPECT_EQ(x.GetBackslashPath(), c.sBackslashPath);
        EXPECT_EQ(x.GetBackslashFolder(), c.sBackslashFolder);
        EXPECT_EQ(x.GetKind(), c.iKind);
        // The size is not looked up by the constructor; -1 stands until SetSize is called.
        EXPECT_EQ(x.GetSize(), -1);
    }
}

TEST(FileInfo, RecordsCopyEveryFieldAndDefaultToKindZero) {
    CHalvornFileInfo x("/a/b/c.txt", 2);
    x.SetSize(42);
    // The copy is taken after SetSize, so it must carry 42 and not the initial -1.
    const CHalvornFileInfo y(x);
    EXPECT_EQ(y.GetPath(), "/a/b/c.txt");
    EXPECT_EQ(y.GetSize(), 42);
    EXPECT_EQ(y.GetBaseName(), "c");
    EXPECT_EQ(CHalvornFileInfo().GetKind(), 0);
    EXPECT_EQ(CHalvornFileInfo().GetSize(), -1);
}
