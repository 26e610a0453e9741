// File and folder operations in temporary folders: results, failures, the freedesktop Trash,
// tree copies, atomic writes, and privileged operations refused.
#include "HalvornFileOps.h"

#include "CHalvornFileInfo.h"

#include "PlatformTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

using namespace Halvorn::Platform;
using halvorn::test::MakeFolders;
using halvorn::test::ReadText;
using halvorn::test::ScopedEnv;
using halvorn::test::ScopedTempFolder;
using halvorn::test::WriteText;

namespace {

std::string WorkingFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names = ListFolderNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// A stand-in authorisation: none is ever handed out, but a caller could pass a stale pointer.
int g_fakeAuthorization;
void* const kSomeAuthorization = &g_fakeAuthorization;

}  // namespace

TEST(FileTests, ExistsFolderTestAndListing)
{
    ScopedTempFolder temp;
    WriteText(temp / "a.txt", "hello");
    MakeFolders(temp / "sub");
    symlink("missing-target", (temp / "dangling").c_str());

    EXPECT_TRUE(PathExists(temp / "a.txt"));
    EXPECT_FALSE(IsFolder(temp / "a.txt"));
    EXPECT_TRUE(IsFolder(temp / "sub"));
    EXPECT_FALSE(PathExists(temp / "nothing"));
    EXPECT_FALSE(PathExists(temp / "dangling"));  // links are followed

    std::vector<CHalvornFileInfo> entries = ListFolderEntries(temp.Path());
    ASSERT_EQ(entries.size(), 4u);  // ".", "..", a.txt, sub; the dangling link is left out
    for (const CHalvornFileInfo& entry : entries) {
        if (entry.GetPath() == temp / "a.txt") {
            EXPECT_EQ(entry.GetKind(), 2);
            EXPECT_EQ(entry.GetSize(), 5);
            EXPECT_EQ(entry.GetBaseName(), "a");
            EXPECT_EQ(entry.GetFolder(), temp.Path());
        } else {
            EXPECT_EQ(entry.GetKind(), 1) << entry.GetPath();
            EXPECT_EQ(entry.GetSize(), -1);
        }
    }
    EXPECT_EQ(SortedNames(temp.Path()), (std::vector<std::string>{".", "..", "a.txt", "dangling", "sub"}));

    std::vector<CHalvornFileInfo> empty = ListFolderEntries(temp / "sub");
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].GetKind(), 1);
    EXPECT_EQ(empty[1].GetKind(), 1);
    EXPECT_TRUE(ListFolderNames(temp / "missing").empty());
    EXPECT_TRUE(ListFolderEntries(temp / "a.txt").empty());
}

// Readers take a folder's entries in name order, compared bytewise (a byte above 0x7f sorts after
// every ASCII one), whatever order the file system keeps them in.
TEST(FileTests, ListingsComeInNameOrder)
{
    ScopedTempFolder temp;
    std::vector<std::string> expected = {".", ".."};
    const std::string names[] = {"b", "a", "zeta", "Zeta", "a b", "a-b", "\xc3\xa9t\xc3\xa9", "_x", "10", "9", "~"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (i % 2)
            MakeFolders(temp / names[i]);
        else
            WriteText(temp / names[i], "x");
        expected.push_back(names[i]);
    }
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string((i * 17) % 40);
        WriteText(temp / name, "");
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& l, const std::string& r) {
        return std::lexicographical_compare(l.begin(), l.end(), r.begin(), r.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
    });
    EXPECT_EQ(ListFolderNames(temp.Path()), expected);
    std::vector<std::string> entryNames;
    for (const CHalvornFileInfo& entry : ListFolderEntries(temp.Path()))
        entryNames.push_back(entry.GetPath().substr(temp.Path().size() + 1));
    EXPECT_EQ(entryNames, expected);
}

TEST(FileTests, OpenRenameAndReadBack)
{
    ScopedTempFolder temp;
    {
        std::ofstream out = OpenOutputFile(temp / "f.txt", std::ios::trunc);
        ASSERT_TRUE(out.good());
        out << "content";
    }
    std::ifstream in = OpenInputFile(temp / "f.txt", std::ios::binary);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "content");
    EXPECT_TRUE(OpenInputFile(temp / "missing", std::ios::binary).fail());
    WriteText(temp / "file", "x");
    EXPECT_TRUE(OpenOutputFile(temp / "file/below", std::ios::trunc).fail());

    WriteText(temp / "old.txt", "old");
    EXPECT_TRUE(RenameFile(temp / "f.txt", temp / "old.txt"));  // replaces the destination
    EXPECT_EQ(ReadText(temp / "old.txt"), "content");
    EXPECT_FALSE(RenameFile(temp / "f.txt", temp / "again.txt"));
}

TEST(FileTests, CreateFolderAndCreateFolderPath)
{
    ScopedTempFolder temp;
    const std::string cwd = WorkingFolder();

    EXPECT_TRUE(CreateFolder(temp / "x/y/z"));
    EXPECT_TRUE(IsFolder(temp / "x/y/z"));
    WriteText(temp / "file", "x");
    EXPECT_TRUE(CreateFolder(temp / "file"));  // something exists: true, nothing created
    EXPECT_FALSE(IsFolder(temp / "file"));
    EXPECT_FALSE(CreateFolder(temp / "file/below"));  // parent is a regular file
    EXPECT_FALSE(CreateFolder(""));

    // Two missing levels, then the folder; again with the same arguments: false.
    EXPECT_TRUE(CreateFolderPath(temp / "p/q", "r", nullptr));
    EXPECT_TRUE(IsFolder(temp / "p/q/r"));
    EXPECT_FALSE(CreateFolderPath(temp / "p/q", "r", nullptr));
    EXPECT_FALSE(CreateFolderPath("relative-missing-parent", "r", nullptr));
    EXPECT_FALSE(CreateFolderPath(temp / "file", "r", nullptr));
    // Privileged creation is refused and changes nothing.
    EXPECT_FALSE(CreateFolderPath(temp.Path(), "admin", kSomeAuthorization));
    EXPECT_FALSE(PathExists(temp / "admin"));
    EXPECT_EQ(WorkingFolder(), cwd);
}

TEST(FileTests, MoveToTrashFollowsTheFreedesktopLayout)
{
    ScopedTempFolder temp;
    ScopedEnv dataHome("XDG_DATA_HOME", temp / "data");
    const std::string trash = temp / "data/Trash";
    EXPECT_EQ(TrashFolder(), trash);

    EXPECT_EQ(MoveToTrash(temp / "missing", nullptr, false), HalvornFileResult::kSourceMissing);

    WriteText(temp / "my file.txt", "first");
    EXPECT_EQ(MoveToTrash(temp / "my file.txt", nullptr, false), HalvornFileResult::kDone);
    EXPECT_FALSE(PathExists(temp / "my file.txt"));
    EXPECT_EQ(ReadText(trash + "/files/my file.txt"), "first");
    const std::string info = ReadText(trash + "/info/my file.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("Path=" + temp.Path() + "/my%20file.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);

    // A second file of the same name gets a name of its own; neither is overwritten.
    WriteText(temp / "my file.txt", "second");
    EXPECT_EQ(MoveToTrash(temp / "my file.txt", nullptr, false), HalvornFileResult::kDone);
    EXPECT_EQ(ReadText(trash + "/files/my file.txt"), "first");
    EXPECT_EQ(ReadText(trash + "/files/my file.txt.2"), "second");
    EXPECT_TRUE(PathExists(trash + "/info/my file.txt.2.trashinfo"));

    // Folders move whole.
    MakeFolders(temp / "folder/inner");
    EXPECT_EQ(MoveToTrash(temp / "folder", nullptr, false), HalvornFileResult::kDone);
    EXPECT_TRUE(IsFolder(trash + "/files/folder/inner"));
}

TEST(FileTests, MoveToTrashDefaultsToTheHomeTrashAndReportsFailures)
{
    ScopedTempFolder temp;
    ScopedEnv home("HOME", temp / "home");
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    MakeFolders(temp / "home");
    EXPECT_EQ(TrashFolder(), temp / "home/.local/share/Trash");
    WriteText(temp / "f", "x");
    EXPECT_EQ(MoveToTrash(temp / "f", nullptr, false), HalvornFileResult::kDone);
    EXPECT_TRUE(PathExists(temp / "home/.local/share/Trash/files/f"));

    // A Trash that cannot be made (its place is a regular file): failed, the file stays.
    ScopedEnv brokenData("XDG_DATA_HOME", temp / "blocked");
    WriteText(temp / "blocked", "not a folder");
    WriteText(temp / "g", "keep");
    EXPECT_EQ(MoveToTrash(temp / "g", nullptr, false), HalvornFileResult::kFailed);
    EXPECT_EQ(ReadText(temp / "g"), "keep");

    // Privileged moves are refused whatever the path.
    EXPECT_EQ(MoveToTrash(temp / "g", kSomeAuthorization, false), HalvornFileResult::kFailed);
    EXPECT_EQ(MoveToTrash(temp / "g", kSomeAuthorization, true), HalvornFileResult::kFailed);
    EXPECT_TRUE(PathExists(temp / "g"));
}

TEST(FileTests, DeleteInsteadRemovesFilesAndEmptyFoldersOnly)
{
    ScopedTempFolder temp;
    WriteText(temp / "f", "x");
    MakeFolders(temp / "empty");
    MakeFolders(temp / "full/inner");
    EXPECT_EQ(MoveToTrash(temp / "f", nullptr, true), HalvornFileResult::kDone);
    EXPECT_FALSE(PathExists(temp / "f"));
    EXPECT_EQ(MoveToTrash(temp / "empty", nullptr, true), HalvornFileResult::kDone);
    EXPECT_EQ(MoveToTrash(temp / "full", nullptr, true), HalvornFileResult::kFailed);
    EXPECT_TRUE(IsFolder(temp / "full/inner"));
    EXPECT_EQ(MoveToTrash(temp / "f", nullptr, true), HalvornFileResult::kSourceMissing);
}

TEST(FileTests, CopyFolderTreeResults)
{
    ScopedTempFolder temp;
    const std::string cwd = WorkingFolder();
    WriteText(temp / "a.txt", "alpha");
    WriteText(temp / "b.txt", "beta");
    MakeFolders(temp / "existing");

    EXPECT_EQ(CopyFolderTree(temp / "a.txt", temp / "b.txt", nullptr), HalvornFileResult::kDestinationExists);
    EXPECT_EQ(ReadText(temp / "b.txt"), "beta");
    EXPECT_EQ(CopyFolderTree(temp / "missing", temp / "c.txt", nullptr), HalvornFileResult::kSourceMissing);
    EXPECT_EQ(CopyFolderTree(temp / "a.txt", temp / "c.txt", nullptr), HalvornFileResult::kDone);
    EXPECT_EQ(ReadText(temp / "c.txt"), "alpha");
    EXPECT_EQ(CopyFolderTree(temp / "a.txt", temp / "no/such/folder/c.txt", nullptr), HalvornFileResult::kSourceMissing);

    // A tree with a file, a sub-folder and a link to a file.
    MakeFolders(temp / "tree/sub");
    WriteText(temp / "tree/sub/deep.txt", "deep");
    WriteText(temp / "tree/top.txt", "top");
    symlink("top.txt", (temp / "tree/link").c_str());
    EXPECT_EQ(CopyFolderTree(temp / "tree", temp / "copy", nullptr), HalvornFileResult::kDone);
    EXPECT_EQ(ReadText(temp / "copy/sub/deep.txt"), "deep");
    EXPECT_EQ(ReadText(temp / "copy/top.txt"), "top");
    char target[64] = {};
    ASSERT_GT(readlink((temp / "copy/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "top.txt");

    EXPECT_EQ(CopyFolderTree(temp / "tree", temp / "existing", nullptr), HalvornFileResult::kFailed);

    // A link to a folder (relative to the link's own folder) is not copied.
    symlink("sub", (temp / "tree/folderlink").c_str());
    EXPECT_EQ(CopyFolderTree(temp / "tree/folderlink", temp / "fl", nullptr), HalvornFileResult::kFailed);
    EXPECT_FALSE(PathExists(temp / "fl"));
    // A link to a link is not copied either.
    symlink("link", (temp / "tree/linklink").c_str());
    EXPECT_EQ(CopyFolderTree(temp / "tree/linklink", temp / "ll", nullptr), HalvornFileResult::kFailed);

    // Privileged copies are refused and run nothing.
    EXPECT_EQ(CopyFolderTree(temp / "tree", temp / "tree2", kSomeAuthorization), HalvornFileResult::kFailed);
    EXPECT_EQ(CopyFolderTree(temp / "x/tree", temp / "y/other", kSomeAuthorization), HalvornFileResult::kFailed);
    EXPECT_FALSE(PathExists(temp / "tree2"));
    EXPECT_EQ(WorkingFolder(), cwd);
}

TEST(FileTests, PrivilegedOperationsAreRefused)
{
    EXPECT_EQ(CreateAdminAuthorization(), nullptr);
    FreeAuthorization(nullptr);
    ScopedTempFolder temp;
    // Nothing is started: no tool, no child process to wait for.
    ExecuteWithPrivileges("/bin/mkdir", true, kSomeAuthorization);
    ExecuteWithPrivileges("/bin/mkdir", true, nullptr);
    EXPECT_EQ(ListFolderNames(temp.Path()).size(), 2u);
}

TEST(FileTests, AtomicWritesReplaceWholeOrLeaveTheOldFile)
{
    ScopedTempFolder temp;
    const std::string path = temp / "settings.txt";
    EXPECT_TRUE(WriteFileAtomically(path, std::string("version 1")));
    EXPECT_EQ(ReadText(path), "version 1");
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(WriteFileAtomically(path, std::string("version 2")));
    EXPECT_EQ(ReadText(path), "version 2");
    struct stat status{};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);  // a replaced file keeps its permissions

    // Failures: the parent is a regular file; the target is a folder. Nothing is lost or left.
    EXPECT_FALSE(WriteFileAtomically(path + "/inner.txt", std::string("x")));
    MakeFolders(temp / "folder/keep");
    EXPECT_FALSE(WriteFileAtomically(temp / "folder", std::string("x")));
    EXPECT_TRUE(IsFolder(temp / "folder/keep"));
    EXPECT_FALSE(WriteFileAtomically(temp / "missing/x.txt", std::string("x")));
    EXPECT_EQ(ReadText(path), "version 2");
    EXPECT_EQ(SortedNames(temp.Path()), (std::vector<std::string>{".", "..", "folder", "settings.txt"}));

    // Streaming writers get a fresh temporary file beside the target each time.
    const std::string first = CreateUniqueTempFileBeside(path);
    const std::string second = CreateUniqueTempFileBeside(path);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(temp.Path() + "/", 0), 0u);
    WriteText(first, "version 3");
    EXPECT_TRUE(RenameFile(first, path));
    EXPECT_EQ(ReadText(path), "version 3");
    EXPECT_EQ(CreateUniqueTempFileBeside(path + "/inner"), "");
}

TEST(FileTests, CopiesAndTrashMovesAcrossVolumesCopyCompletelyFirst)
{
    // Needs a second file system; /dev/shm is one on most Linux machines.
    ScopedTempFolder temp;
    struct stat here{}, there{};
    if (stat(temp.Path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second volume";
    char pattern[] = "/dev/shm/halvorn-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string other = pattern;

    // A hard link cannot cross volumes: the bytes are copied.
    const std::string big(100000, 'b');
    WriteText(temp / "big.bin", big);
    EXPECT_EQ(CopyFolderTree(temp / "big.bin", other + "/big.bin", nullptr), HalvornFileResult::kDone);
    EXPECT_EQ(ReadText(other + "/big.bin"), big);
    EXPECT_EQ(CopyFolderTree(temp / "big.bin", other + "/big.bin", nullptr),
              HalvornFileResult::kDestinationExists);

    // The Trash on another volume: the tree is copied whole, then the original removed.
    ScopedEnv dataHome("XDG_DATA_HOME", other + "/data");
    MakeFolders(temp / "tree/sub");
    WriteText(temp / "tree/sub/f.txt", "inside");
    EXPECT_EQ(MoveToTrash(temp / "tree", nullptr, false), HalvornFileResult::kDone);
    EXPECT_FALSE(PathExists(temp / "tree"));
    EXPECT_EQ(ReadText(other + "/data/Trash/files/tree/sub/f.txt"), "inside");
    EXPECT_TRUE(PathExists(other + "/data/Trash/info/tree.trashinfo"));
    halvorn::test::RemoveTree(other);
}
