// A fresh temporary folder that stands in for the user's home while it lives, with every folder
// root the system reads from the environment pointed at temporary folders too: the XDG base
// folders of the user ($XDG_CONFIG_HOME, $XDG_DATA_HOME below the home) and of the machine
// ($XDG_DATA_DIRS, $XDG_CONFIG_DIRS), and the plug-in folders ($VST_PATH, $LXVST_PATH,
// $VST3_PATH; $HALVORN_QLX_PATH is unset). So no test reads or writes the real machine's folders
// unless it unsets a variable on purpose. Used by the shared test main for the whole run and by
// tests that want a home of their own; the previous values come back when it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::test {

// An environment variable set (nullopt: unset) while it lives; the earlier value comes back after.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_sPath; }
    // The stand-in for the machine's folders: share/ (data), xdg/ (configuration), vst/, lxvst/
    // and vst3/ (plug-ins); all empty at the start.
    const std::string& MachinePath() const { return m_sMachine; }

private:
    std::string m_sPath;
    std::string m_sMachine;
    std::vector<std::unique_ptr<ScopedEnv>> m_vEnvironment;  // restored before the folders go
};

// The maker's preferences folder and the folder of the user's other files for the current
// environment: $XDG_CONFIG_HOME/Halvorn and $XDG_DATA_HOME/Halvorn (no trailing "/").
std::string UserPreferencesFolder();
std::string UserDataFolder();

// Removes a folder and everything under it; used for temporary folders only.
void RemoveTree(const std::string& path);

// A new empty temporary folder (mkdtemp under TMPDIR or /tmp).
std::string MakeTempFolder(const char* prefix = "halvorn-test");

}  // namespace halvorn::test
