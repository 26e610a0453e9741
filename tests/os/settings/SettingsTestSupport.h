// Shared fixtures of the settings tests: a fresh home per test, the records of the four
// deliverables, file helpers for the preferences folder, a capture of reported problems and a
// file layer whose writes can be made to fail.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHalvornSettingsStore.h"
#include "HalvornProductSettings.h"
#include "HalvornSettingsFiles.h"
#include "PluginFormatSettings.h"
#include "TempHome.h"

namespace settings_test {

// A deliverable's record; sideChain sets the process-wide side-chain flag the store reads.
Halvorn::Settings::ProductSettingsConfig Product(const std::string& displayName, bool sideChain = false);

std::string SupportFolder();
std::string PrefsPath(const std::string& fileName);  // support folder + name + ".txt"
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
std::vector<std::string> FolderEntries();  // names in the support folder, sorted

// Collects what the store reports while it lives.
class ReportCapture
{
public:
    ReportCapture();
    ~ReportCapture();
    const std::vector<std::string>& Texts() const { return *m_pTexts; }
    bool Contains(const std::string& part) const;

private:
    std::shared_ptr<std::vector<std::string>> m_pTexts;
};

// The POSIX file layer, except that replacing a file whose name is in the failing set fails the
// way a full disk would (nothing is written).
class FailingFiles : public Halvorn::Settings::ISettingsFiles
{
public:
    FailingFiles();
    ~FailingFiles() override;
    std::set<std::string> failNames;  // file names with extension
    std::vector<std::string> replaced;  // file names replaced, in order
    bool lockFails = false;             // the folder lock stays with another writer

    std::string GetUserSupportFolder() override;
    bool EnsureUserSupportFolder() override;
    Halvorn::Settings::FileReadResult ReadFile(const std::string& path, size_t maxBytes, std::string& bytes) override;
    bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) override;
    std::unique_ptr<FolderLock> LockFolder() override;

private:
    Halvorn::Settings::ISettingsFiles& m_xInner;
};

// Every settings test gets a home of its own.
class SettingsTest : public ::testing::Test
{
protected:
    halvorn::test::TempHome m_home;
};

}  // namespace settings_test
