// A product finds the protocol library beside itself, wherever its folder is moved to, and
// never in the folder it was built in; a new user's first run keeps its files in the XDG folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProductFixture.h"
#include "TempHome.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs the command-line host on one plug-in in a child process, so the library is resolved
// afresh, without the libraries this test process has already loaded.
RunResult RunCommandLineHost(const fs::path& plugin, const fs::path& outputFile)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const std::string out = outputFile.string();
        FILE* f = freopen(out.c_str(), "w", stdout);
        if (f == nullptr || dup2(fileno(stdout), STDERR_FILENO) < 0)
            _exit(126);
        unsetenv("LD_LIBRARY_PATH");
        execl(HALVORN_VSTHOST, HALVORN_VSTHOST, "--seconds", "0.1", plugin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    std::ifstream in(outputFile);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

class ProductRelocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("halvorn-relocated-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

}  // namespace

TEST_F(ProductRelocation, LoadsFromAnyFolderThatHoldsTheProtocolLibrary)
{
    const fs::path plugin = m_folder / "BrackwenEQ.so";
    fs::copy_file(halvorn::test::ProductPath("BrackwenEQ"), plugin);
    fs::copy_file(fs::path(HALVORN_PLUGIN_DIR) / "libhalvorn_protocol.so.1", m_folder / "libhalvorn_protocol.so.1");

    const RunResult run = RunCommandLineHost(plugin, m_folder / "host.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("parameters:"), std::string::npos) << run.output;
}

TEST_F(ProductRelocation, WithoutTheProtocolLibraryBesideItTheLoadFailsAndSaysWhy)
{
    const fs::path plugin = m_folder / "BrackwenEQ.so";
    fs::copy_file(halvorn::test::ProductPath("BrackwenEQ"), plugin);

    const RunResult run = RunCommandLineHost(plugin, m_folder / "host.txt");
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("libhalvorn_protocol.so.1"), std::string::npos) << run.output;
}

// A new user, with nothing in the home and no XDG variable set, runs each product in the
// command-line host: the user's files go to ~/.local/share/Halvorn, and no ~/Library appears.
// (The preferences folder ~/.config/Halvorn comes with the first setting saved.)
TEST_F(ProductRelocation, ANewUsersFirstRunKeepsItsFilesInTheXdgDataFolder)
{
    halvorn::test::TempHome home;
    halvorn::test::ScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
    halvorn::test::ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    for (const halvorn::test::ProductCase& product : halvorn::test::AllProducts()) {
        const RunResult run = RunCommandLineHost(halvorn::test::ProductPath(product.name), m_folder / "host.txt");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(fs::is_directory(fs::path(home.Path()) / ".local/share/Halvorn/Presets" / product.productString))
            << product.name;
    }
    EXPECT_FALSE(fs::exists(fs::path(home.Path()) / "Library"));
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(home.Path()))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{".local"});
}
