/*
 * Gives tests a scratch folder that lasts as long as its ScopedTempFolder, plus helpers to fill
 * it. Writing and copying create no parent folders, so MakeFolders must come first.
 */
#include "PlatformTestSupport.h"

#include "TempHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace halvorn::test {

ScopedTempFolder::ScopedTempFolder() : m_path(MakeTempFolder("halvorn-files")) {}
ScopedTempFolder::~ScopedTempFolder() { RemoveTree(m_path); }

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A failed open makes this write do nothing and leaves the stream failed, so the check below
    // catches both.
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as "", just like an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void MakeFolders(const std::string& path)
{
    std::filesystem::create_directories(path);
}

void CopyFile(const std::string& from, const std::string& to, unsigned mode)
{
    // The copy brings the source's permissions along, so the mode is set afterwards, unaffected by
    // the umask.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), mode);
}

}  // namespace halvorn::test
