// An independent check of our VST 3 declarations: Ardour's own VST 3 scanner (another program,
// written against the published interfaces) scans the test bundles, and what it records of each
// (class identifier, name, vendor, version, audio inputs, side-chain inputs, outputs) must be what
// our host reads from the same bundle.
//
// The scanner runs with HOME and its cache folder in a fresh temporary folder, bounded in time; it
// loads the bundles built without sanitizers (it has no sanitizer runtime of its own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CHalvornPluginVST3.h"
#include "TempHome.h"

namespace {

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
constexpr const char* kArdourLibraries = "/usr/lib/ardour7";

std::string PlainBundle(const std::string& sName)
{
    return std::string(HALVORN_VST3_PLAIN_DIR) + "/" + sName + ".vst3";
}

// Runs the scanner on one bundle; its output goes to a file. The exit status, or -1 when it could
// not start or ran over the time limit (it is then killed).
int RunScanner(const std::string& sBundle, const std::string& sHome, const std::string& sLog)
{
    const std::string sEnvHome = "HOME=" + sHome;
    const std::string sEnvCache = "XDG_CACHE_HOME=" + sHome + "/cache";
    const std::string sEnvConfig = "XDG_CONFIG_HOME=" + sHome + "/config";
    const std::string sEnvLibraries = std::string("LD_LIBRARY_PATH=") + kArdourLibraries;
    const std::string sEnvPath = "PATH=/usr/bin:/bin";
    std::vector<char*> vpEnv = {const_cast<char*>(sEnvHome.c_str()), const_cast<char*>(sEnvCache.c_str()),
                                const_cast<char*>(sEnvConfig.c_str()), const_cast<char*>(sEnvLibraries.c_str()),
                                const_cast<char*>(sEnvPath.c_str()), nullptr};
    std::vector<char*> vpArgs = {const_cast<char*>(kScanner), const_cast<char*>("-v"), const_cast<char*>("-f"),
                                 const_cast<char*>(sBundle.c_str()), nullptr};
    posix_spawn_file_actions_t xActions;
    posix_spawn_file_actions_init(&xActions);
    posix_spawn_file_actions_addopen(&xActions, 1, sLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&xActions, 1, 2);
    posix_spawn_file_actions_addopen(&xActions, 0, "/dev/null", O_RDONLY, 0);
    pid_t iPid = 0;
    const int iSpawn = posix_spawn(&iPid, kScanner, &xActions, nullptr, vpArgs.data(), vpEnv.data());
    posix_spawn_file_actions_destroy(&xActions);
    if (iSpawn != 0)
        return -1;
    const auto xDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int iStatus = 0;
    while (true) {
        const pid_t iDone = waitpid(iPid, &iStatus, WNOHANG);
        if (iDone == iPid)
            return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
        if (iDone < 0)
            return -1;
        if (std::chrono::steady_clock::now() > xDeadline) {
            kill(iPid, SIGKILL);
            waitpid(iPid, &iStatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The attributes of the first element with this name in an XML text (plain name="value" pairs).
std::map<std::string, std::string> AttributesOf(const std::string& sXml, const std::string& sElement)
{
    std::map<std::string, std::string> mapResult;
    const size_t uStart = sXml.find("<" + sElement + " ");
    if (uStart == std::string::npos)
        return mapResult;
    const size_t uEnd = sXml.find('>', uStart);
    std::string sTag = sXml.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart);
    size_t uAt = 0;
    while ((uAt = sTag.find("=\"", uAt)) != std::string::npos) {
        const size_t uNameStart = sTag.rfind(' ', uAt) + 1;
        const size_t uValueEnd = sTag.find('"', uAt + 2);
        if (uValueEnd == std::string::npos)
            break;
        mapResult[sTag.substr(uNameStart, uAt - uNameStart)] = sTag.substr(uAt + 2, uValueEnd - uAt - 2);
        uAt = uValueEnd + 1;
    }
    return mapResult;
}

std::string Without(std::string s, const std::string& sCharacters)
{
    for (char c : sCharacters)
        s.erase(std::remove(s.begin(), s.end(), c), s.end());
    return s;
}

}  // namespace

TEST(Vst3ArdourScanner, AcceptsTheTestBundlesAndReportsWhatOurHostReads)
{
    if (!std::filesystem::exists(kScanner)) {
        if (std::getenv("CI"))
            FAIL() << kScanner << " is missing; scripts/setup.sh installs it (package ardour)";
        GTEST_SKIP() << kScanner << " is not installed (package ardour)";
    }
    halvorn::test::TempHome xHome;
    for (const char* pName : {"TestGain", "TestGainSplit", "TestGainSideChain"}) {
        SCOPED_TRACE(pName);
        const std::string sBundle = PlainBundle(pName);
        const std::string sLog = xHome.Path() + "/" + pName + ".log";
        std::filesystem::remove_all(xHome.Path() + "/cache");
        ASSERT_EQ(RunScanner(sBundle, xHome.Path(), sLog), 0) << std::ifstream(sLog).rdbuf();

        // The scanner's record is its cache file.
        std::string sRecord;
        for (const auto& xEntry : std::filesystem::recursive_directory_iterator(xHome.Path() + "/cache"))
            if (xEntry.path().extension() == ".v3i") {
                std::ostringstream xText;
                xText << std::ifstream(xEntry.path()).rdbuf();
                sRecord = xText.str();
            }
        auto mapInfo = AttributesOf(sRecord, "VST3Info");
        ASSERT_FALSE(mapInfo.empty()) << "no VST3Info in the scanner's record:\n" << std::ifstream(sLog).rdbuf();

        CHalvornPluginVST3 xPlugin(0, nullptr, nullptr);
        ASSERT_EQ(xPlugin.Load(sBundle, 48000, false, 256, nullptr), CHalvornPlugin::kLoadOk);
        EXPECT_EQ(mapInfo["uid"], Without(xPlugin.GetClassIdText(), "{}-"));
        EXPECT_EQ(mapInfo["vendor"] + " " + mapInfo["name"], xPlugin.GetPagetable().m_sDisplayName);
        EXPECT_EQ(mapInfo["version"], xPlugin.GetVersionString());
        const int iInputs = std::stoi(mapInfo["n_inputs"]);
        const int iAuxInputs = std::stoi(mapInfo["n_aux_inputs"]);
        EXPECT_EQ(iInputs + iAuxInputs, xPlugin.GetInputCount());
        EXPECT_EQ(std::stoi(mapInfo["n_outputs"]) + std::stoi(mapInfo["n_aux_outputs"]), xPlugin.GetOutputCount());
        EXPECT_EQ(iAuxInputs > 0, xPlugin.HasSideChainInput());
    }
}
