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
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::string(buffer.data());
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

TempHome::TempHome() : m_sPath(MakeTempFolder("halvorn-home"))
{
    if (const char* previous = std::getenv("HOME")) {
        m_bHadHome = true;
        m_sPreviousHome = previous;
    }
    setenv("HOME", m_sPath.c_str(), 1);
}

TempHome::~TempHome()
{
    if (m_bHadHome)
        setenv("HOME", m_sPreviousHome.c_str(), 1);
    else
        unsetenv("HOME");
    RemoveTree(m_sPath);
}

}  // namespace halvorn::test
