// Loading modules and finding their symbols, the module path of an address, the bundle resolver
// in each layout, and the module entry.
#include "HalvornModules.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

using namespace Halvorn::OS;
using halvorn::test::CopyFile;
using halvorn::test::MakeFolders;
using halvorn::test::ScopedTempFolder;
using halvorn::test::WriteText;

namespace {

using AnswerFunction = int (*)();

int CallAnswer(HalvornLibraryHandle library)
{
    auto answer = reinterpret_cast<AnswerFunction>(GetSymbol(library, "HalvornTestModuleAnswer"));
    return answer ? answer() : -1;
}

}  // namespace

TEST(Modules, LoadsALibraryFindsItsSymbolAndItsPath)
{
    HalvornLibraryHandle library = LoadLibrary(HALVORN_TEST_MODULE);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(CallAnswer(library), 42);
    EXPECT_EQ(GetSymbol(library, "NoSuchSymbol"), nullptr);
    EXPECT_EQ(GetSymbol(nullptr, "HalvornTestModuleAnswer"), nullptr);

    void* symbol = GetSymbol(library, "HalvornTestModuleAnswer");
    EXPECT_EQ(GetModulePathOfAddress(symbol), std::string(HALVORN_TEST_MODULE));
    EXPECT_EQ(GetModuleBundlePath(symbol, false), "libhalvorn_test_module");
    EXPECT_EQ(GetModuleBundlePath(symbol, true), "libhalvorn_test_module");  // no "/Contents"
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(LoadLibrary("/no/such/library.so"), nullptr);
}

// A module inside a bundle is named by its file without the cut, and by the bundle folder (the
// path before the last "/Contents") with it; both without their extensions.
TEST(Modules, TheBundleNameIsTheFolderBeforeTheLastContents)
{
    ScopedTempFolder temp;
    struct Case {
        const char* executable;
        const char* uncut;
        const char* cut;
    };
    const Case cases[] = {
        {"Outer.vst3/Contents/x86_64-linux/Inner.so", "Inner", "Outer"},
        {"Mac.vst/Contents/MacOS/Mac", "Mac", "Mac"},
        {"Contents/Nested.bundle/Contents/MacOS/Nested.bin", "Nested", "Nested"},
    };
    for (const Case& c : cases) {
        const std::string path = temp / c.executable;
        MakeFolders(path.substr(0, path.rfind('/')));
        CopyFile(HALVORN_TEST_MODULE, path, 0755);
        HalvornLibraryHandle library = LoadLibrary(path);
        ASSERT_NE(library, nullptr) << c.executable;
        void* symbol = GetSymbol(library, "HalvornTestModuleAnswer");
        EXPECT_EQ(GetModuleBundlePath(symbol, false), c.uncut) << c.executable;
        EXPECT_EQ(GetModuleBundlePath(symbol, true), c.cut) << c.executable;
        EXPECT_TRUE(FreeLibrary(library));
    }
}

TEST(Modules, OwnModulePathIsThisExecutable)
{
    char buffer[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(GetModulePath(), buffer);
    EXPECT_EQ(GetModuleBundlePath(reinterpret_cast<const void*>(&GetModulePath), true), "os_files_test");
    // An address of no image gives the process's executable.
    int onTheStack = 0;
    EXPECT_EQ(GetModulePathOfAddress(&onTheStack), buffer);
}

TEST(Bundles, TheResolverAcceptsEachLayout)
{
    ScopedTempFolder temp;
    // macOS layout: the first entry of Contents/MacOS with an execute bit.
    MakeFolders(temp / "Mac.vst/Contents/MacOS");
    CopyFile(HALVORN_TEST_MODULE, temp / "Mac.vst/Contents/MacOS/Mac", 0755);
    // Linux VST 3 layout.
    MakeFolders(temp / "Lin.vst3/Contents/x86_64-linux");
    CopyFile(HALVORN_TEST_MODULE, temp / "Lin.vst3/Contents/x86_64-linux/Lin.so", 0644);
    // A plain shared object.
    CopyFile(HALVORN_TEST_MODULE, temp / "Plain.so", 0644);
    // Folders that hold nothing loadable.
    MakeFolders(temp / "NoExec.vst/Contents/MacOS");
    WriteText(temp / "NoExec.vst/Contents/MacOS/NoExec", "");
    MakeFolders(temp / "NoContents.vst");
    MakeFolders(temp / "Other.vst3/Contents/x86_64-linux");
    WriteText(temp / "Other.vst3/Contents/x86_64-linux/readme.txt", "");
    symlink((temp / "Mac.vst").c_str(), (temp / "Link.vst").c_str());
    // A link named apart from the bundle it points to, which holds a helper library beside its own.
    MakeFolders(temp / "Real.vst3/Contents/x86_64-linux");
    CopyFile(HALVORN_TEST_MODULE, temp / "Real.vst3/Contents/x86_64-linux/Real.so", 0644);
    WriteText(temp / "Real.vst3/Contents/x86_64-linux/Helper.so", "");
    symlink((temp / "Real.vst3").c_str(), (temp / "Alias.vst3").c_str());
    // A sub-folder (execute bits set) is passed over for the executable after it.
    MakeFolders(temp / "Nested.vst/Contents/MacOS/aaa-folder");
    CopyFile(HALVORN_TEST_MODULE, temp / "Nested.vst/Contents/MacOS/zzz", 0755);
    MakeFolders(temp / "OnlyFolder.vst/Contents/MacOS/sub");
    // Several executables: the first by name, whatever order the folder keeps.
    MakeFolders(temp / "Two.vst/Contents/MacOS");
    for (const char* name : {"b", "q", "m", "z", "x", "a", "k", "c"})
        CopyFile(HALVORN_TEST_MODULE, temp / ("Two.vst/Contents/MacOS/" + std::string(name)), 0755);
    MakeFolders(temp / "TwoLin.vst3/Contents/x86_64-linux");
    for (const char* name : {"b.so", "q.so", "m.so", "z.so", "x.so", "a.so", "k.so", "c.so"})
        CopyFile(HALVORN_TEST_MODULE, temp / ("TwoLin.vst3/Contents/x86_64-linux/" + std::string(name)), 0644);

    const std::pair<std::string, std::string> rows[] = {
        {temp / "Mac.vst", temp / "Mac.vst/Contents/MacOS/Mac"},
        {temp / "Mac.vst/", temp / "Mac.vst/Contents/MacOS/Mac"},
        {temp / "Lin.vst3", temp / "Lin.vst3/Contents/x86_64-linux/Lin.so"},
        {temp / "Plain.so", temp / "Plain.so"},
        {temp / "NoExec.vst", ""},
        {temp / "NoContents.vst", ""},
        {temp / "Other.vst3", ""},
        {temp / "Missing.vst", ""},
        {temp / "Link.vst", temp / "Link.vst/Contents/MacOS/Mac"},
        {temp / "Alias.vst3", temp / "Alias.vst3/Contents/x86_64-linux/Real.so"},
        {temp / "Nested.vst", temp / "Nested.vst/Contents/MacOS/zzz"},
        {temp / "OnlyFolder.vst", ""},
        {temp / "Two.vst", temp / "Two.vst/Contents/MacOS/a"},
        {temp / "TwoLin.vst3", temp / "TwoLin.vst3/Contents/x86_64-linux/a.so"},
        {"", ""},
    };
    for (const auto& [path, expected] : rows)
        EXPECT_EQ(ResolveBundleExecutable(path), expected) << path;

    for (const char* bundle : {"Mac.vst", "Lin.vst3", "Plain.so", "Link.vst", "Alias.vst3"}) {
        HalvornLibraryHandle library = LoadLibrary(temp / bundle);
        ASSERT_NE(library, nullptr) << bundle;
        EXPECT_EQ(CallAnswer(library), 42) << bundle;
        FreeLibrary(library);
    }
    EXPECT_EQ(LoadLibrary(temp / "NoExec.vst"), nullptr);
    EXPECT_EQ(LoadLibrary(temp / "NoContents.vst"), nullptr);
}

TEST(Bundles, ModuleEntryDecidesWhetherTheModuleMayBeUsed)
{
    ScopedTempFolder temp;
    HalvornLibraryHandle accepting = LoadLibrary(HALVORN_TEST_MODULE_ENTRY_OK);
    HalvornLibraryHandle refusing = LoadLibrary(HALVORN_TEST_MODULE_ENTRY_REFUSES);
    HalvornLibraryHandle plain = LoadLibrary(HALVORN_TEST_MODULE);
    ASSERT_TRUE(accepting && refusing && plain);

    EXPECT_EQ(CallBundleEntry(accepting, temp.Path()), 1);
    using HandleFunction = void* (*)();
    auto entryHandle = reinterpret_cast<HandleFunction>(GetSymbol(accepting, "HalvornTestEntryHandle"));
    ASSERT_NE(entryHandle, nullptr);
    EXPECT_EQ(entryHandle(), accepting);  // the entry gets the library handle

    EXPECT_EQ(CallBundleEntry(refusing, temp.Path()), 0);
    EXPECT_EQ(CallBundleEntry(plain, temp.Path()), 1);  // no entry: nothing to initialise
    EXPECT_EQ(CallBundleEntry(accepting, temp / "missing.vst3"), 0);
    EXPECT_EQ(CallBundleEntry(nullptr, temp.Path()), 0);

    FreeLibrary(accepting);
    FreeLibrary(refusing);
    FreeLibrary(plain);
}
