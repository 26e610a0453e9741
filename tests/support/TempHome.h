// A fresh temporary folder that stands in for the user's home while it lives. Used by the shared
// test main for the whole run and by tests that want a home of their own.
#pragma once

#include <string>

namespace halvorn::test {

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
    std::string m_sPreviousHome;
    bool m_bHadHome = false;
};

// Removes a folder and everything under it; used for temporary folders only.
void RemoveTree(const std::string& path);

// A new empty temporary folder (mkdtemp under TMPDIR or /tmp).
std::string MakeTempFolder(const char* prefix = "halvorn-test");

}  // namespace halvorn::test
