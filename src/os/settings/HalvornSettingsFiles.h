// The few file operations the settings store needs: the maker's preferences folder
// ($XDG_CONFIG_HOME/Halvorn/, default ~/.config/Halvorn/), bounded reads, replacing a file through
// a unique temporary file, and a lock that serialises read-modify-write updates of the folder
// across processes. They sit behind a small
// interface so that the OS layer's shared file helpers (or a test double) can be put in their place.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Halvorn::Settings {

enum class FileReadResult { Ok, Missing, Unreadable, TooLarge };

class ISettingsFiles
{
public:
    // Held while a group file is read, merged and replaced; released when destroyed.
    class FolderLock
    {
    public:
        virtual ~FolderLock() = default;
    };

    virtual ~ISettingsFiles() = default;

    // The preferences folder, $XDG_CONFIG_HOME/Halvorn/ (default ~/.config/Halvorn/); empty when no
    // root is known.
    virtual std::string GetUserSupportFolder() = 0;
    // Creates the preferences folder and its missing parents; true when it exists afterwards.
    virtual bool EnsureUserSupportFolder() = 0;
    // Reads a whole regular file of at most maxBytes bytes.
    virtual FileReadResult ReadFile(const std::string& path, size_t maxBytes, std::string& bytes) = 0;
    // Writes the bytes to a unique temporary file in the same folder, flushes it and renames it
    // over path. On failure the previous file is untouched, no temporary file is left, and
    // error says what failed.
    virtual bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) = 0;
    // An exclusive lock on the preferences folder shared by all processes, waited for a bounded
    // time; null when it could not be had (the caller goes on without it).
    virtual std::unique_ptr<FolderLock> LockFolder() = 0;
};

// The implementation in use; the POSIX one unless another was installed. SetSettingsFiles(nullptr)
// restores the POSIX one. The caller keeps ownership and installs before any store is used.
ISettingsFiles& SettingsFiles();
void SetSettingsFiles(ISettingsFiles* files);

// Path of a preferences file: the user support folder + name + "." + extension; empty without a
// folder.
std::string GetSettingsFilePath(const std::string& name, const std::string& extension);

// Problems with preferences files (damaged content, failed writes) are reported here: to standard
// error with the product name, or to the sink installed (tests read it). Never blocks on the user.
using SettingsReportSink = std::function<void(const std::string& product, const std::string& text)>;
void SetSettingsReportSink(SettingsReportSink sink);
void ReportSettingsProblem(const std::string& product, const std::string& text);

}  // namespace Halvorn::Settings
