// Helpers of the platform-service tests: an environment variable set (or unset) for one scope,
// a temporary folder removed afterwards, and small file helpers.
#pragma once

#include <optional>
#include <string>

#include "TempHome.h"  // ScopedEnv

namespace halvorn::test {

class ScopedTempFolder
{
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
void MakeFolders(const std::string& path);
void CopyFile(const std::string& from, const std::string& to, unsigned mode);

}  // namespace halvorn::test
