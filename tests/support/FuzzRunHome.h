// For fuzz targets that create instances: the settings and files an instance reads and writes go
// to a folder of this run, made at start and removed at exit, never to the real home; the
// machine's data, configuration and plug-in folders are pointed into it too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace halvorn::test {

class FuzzRunHome
{
public:
    FuzzRunHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvorn-fuzz-home-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            std::abort();
        m_sPath = buffer.data();
        setenv("HOME", m_sPath.c_str(), 1);
        const char* const below[][2] = {
            {"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"}, {"XDG_DATA_DIRS", "/machine/share"},
            {"XDG_CONFIG_DIRS", "/machine/xdg"}, {"VST_PATH", "/machine/vst"},  {"LXVST_PATH", "/machine/lxvst"},
            {"VST3_PATH", "/machine/vst3"}};
        for (const auto& [name, folder] : below)
            setenv(name, (m_sPath + folder).c_str(), 1);
        unsetenv("HALVORN_QLX_PATH");
    }
    ~FuzzRunHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_sPath, ignored);
    }
    FuzzRunHome(const FuzzRunHome&) = delete;
    FuzzRunHome& operator=(const FuzzRunHome&) = delete;

private:
    std::string m_sPath;
};

}  // namespace halvorn::test
