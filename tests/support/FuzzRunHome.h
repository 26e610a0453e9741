// For fuzz targets that create instances: the settings an instance reads and writes go to a
// folder of this run, made at start and removed at exit, never to the real home.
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
