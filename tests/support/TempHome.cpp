/*
 * Builds temporary folders and points the environment at them for as long as a TempHome lives.
 * Each variable is held by a ScopedEnv that remembers the earlier value and puts it back on
 * destruction. The folder functions read the environment on each call, so their answers follow
 * whichever home is in force.
 */
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace halvorn::test {

std::string MakeTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::string(buffer.data());
}

void RemoveTree(const std::string& path)
{
    // The error_code overload reports a failed removal without throwing a filesystem error, which
    // matters because a destructor calls this.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

namespace {

std::string EnvOrEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
{
    // Copied at once, since setenv may invalidate the pointer. A variable set to empty text stays
    // distinct from an unset one.
    if (const char* old = std::getenv(name))
        m_previous = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string UserPreferencesFolder() { return EnvOrEmpty("XDG_CONFIG_HOME") + "/Halvorn"; }
std::string UserDataFolder() { return EnvOrEmpty("XDG_DATA_HOME") + "/Halvorn"; }

TempHome::TempHome() : m_sPath(MakeTempFolder("halvorn-home")), m_sMachine(MakeTempFolder("halvorn-machine"))
{
    for (const char* folder : {"share", "xdg", "vst", "lxvst", "vst3"})
        std::filesystem::create_directory(m_sMachine + "/" + folder);
    const std::pair<const char*, std::optional<std::string>> values[] = {
        {"HOME", m_sPath},
        {"XDG_CONFIG_HOME", m_sPath + "/.config"},
        {"XDG_DATA_HOME", m_sPath + "/.local/share"},
        {"XDG_DATA_DIRS", m_sMachine + "/share"},
        {"XDG_CONFIG_DIRS", m_sMachine + "/xdg"},
        {"VST_PATH", m_sMachine + "/vst"},
        {"LXVST_PATH", m_sMachine + "/lxvst"},
        {"VST3_PATH", m_sMachine + "/vst3"},
        {"HALVORN_QLX_PATH", std::nullopt},  // the package folder follows XDG_DATA_DIRS
    };
    // ScopedEnv can be neither copied nor moved, so the vector holds pointers.
    for (const auto& [name, value] : values)
        m_vEnvironment.push_back(std::make_unique<ScopedEnv>(name, value));
}

TempHome::~TempHome()
{
    // Restored first, so the variables no longer name these folders once they are removed.
    m_vEnvironment.clear();
    RemoveTree(m_sPath);
    RemoveTree(m_sMachine);
}

}  // namespace halvorn::test
