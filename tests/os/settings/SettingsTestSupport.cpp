/*
 * Builds product records, reads and writes files in the support folder, and replaces the
 * process-wide report sink and file layer for as long as an object lives. Paths come from the file
 * layer installed at the time of the call. ReportCapture and FailingFiles install themselves on
 * construction and pass nullptr on destruction instead of the previous value, so two of the same
 * kind must not overlap.
 */
#include "SettingsTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace settings_test {

namespace {

// The record takes an address of a function, so each answer needs a function of its own.
bool SideChainOn() { return true; }
bool SideChainOff() { return false; }

}  // namespace

Halvorn::Settings::ProductSettingsConfig Product(const std::string& displayName, bool sideChain)
{
    auto config = Halvorn::Settings::MakeBrackwenSettingsConfig(displayName);
    config.pfnSideChainSupport = sideChain ? &SideChainOn : &SideChainOff;
    return config;
}

std::string SupportFolder()
{
    return Halvorn::Settings::SettingsFiles().GetUserSupportFolder();
}

std::string PrefsPath(const std::string& fileName)
{
    // Joined without a separator, so the support folder's path has to end with one.
    return SupportFolder() + fileName + ".txt";
}

void WriteText(const std::string& path, const std::string& text)
{
    // A fresh home may not have the folder yet, and opening the stream would not create it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::vector<std::string> FolderEntries()
{
    std::vector<std::string> names;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(SupportFolder(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ReportCapture::ReportCapture() : m_pTexts(std::make_shared<std::vector<std::string>>())
{
    // The sink shares ownership of the list, so it never depends on the capture object itself.
    auto texts = m_pTexts;
    Halvorn::Settings::SetSettingsReportSink(
        [texts](const std::string& product, const std::string& text) { texts->push_back(product + ": " + text); });
}

ReportCapture::~ReportCapture()
{
    Halvorn::Settings::SetSettingsReportSink(nullptr);
}

bool ReportCapture::Contains(const std::string& part) const
{
    return std::any_of(m_pTexts->begin(), m_pTexts->end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// The current layer must be fetched before this object is installed; otherwise it would forward to
// itself without end.
FailingFiles::FailingFiles() : m_xInner(Halvorn::Settings::SettingsFiles())
{
    Halvorn::Settings::SetSettingsFiles(this);
}

FailingFiles::~FailingFiles()
{
    Halvorn::Settings::SetSettingsFiles(nullptr);
}

std::string FailingFiles::GetUserSupportFolder() { return m_xInner.GetUserSupportFolder(); }
bool FailingFiles::EnsureUserSupportFolder() { return m_xInner.EnsureUserSupportFolder(); }

Halvorn::Settings::FileReadResult FailingFiles::ReadFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    return m_xInner.ReadFile(path, maxBytes, bytes);
}

bool FailingFiles::ReplaceFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string name = std::filesystem::path(path).filename().string();
    if (failNames.count(name)) {
        error = "No space left on device";
        return false;
    }
    // Noted before the inner call, so the list shows replacements passed on, whatever their
    // result.
    replaced.push_back(name);
    return m_xInner.ReplaceFile(path, bytes, error);
}

std::unique_ptr<Halvorn::Settings::ISettingsFiles::FolderLock> FailingFiles::LockFolder()
{
    if (lockFails)
        return nullptr;
    return m_xInner.LockFolder();
}

}  // namespace settings_test
