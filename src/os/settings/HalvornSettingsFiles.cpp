/*
 * Implements the settings file operations on POSIX calls and keeps two process-wide hooks, the
 * file implementation in use and the problem report sink. A save takes the folder lock, reads the
 * old file and replaces it through a temporary file, so readers see either the old or the new
 * content. The folder must exist before it can be locked or written to. The file pointer is
 * atomic, and a mutex guards the sink.
 */
#include "HalvornSettingsFiles.h"

#include "HalvornFolders.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halvorn::Settings {

namespace {

// Reads errno, so it has to be called straight after the failing call, before a close or unlink
// can change the value.
std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool MakeFolder(const std::string& path)
{
    // EEXIST is also reported when a plain file has the name, so stat() confirms that it is a
    // folder. A symbolic link to a folder is accepted.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so each round goes on from done. A signal
        // before any byte was written just repeats the round.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

class PosixFolderLock : public ISettingsFiles::FolderLock
{
public:
    // Takes over the descriptor, which must already hold the lock; the destructor releases the
    // lock and closes it.
    explicit PosixFolderLock(int fd) : m_fd(fd) {}
    ~PosixFolderLock() override
    {
        flock(m_fd, LOCK_UN);
        close(m_fd);
    }

private:
    int m_fd;
};

class PosixSettingsFiles : public ISettingsFiles
{
public:
    std::string GetUserSupportFolder() override { return Halvorn::Platform::GetUserPreferencesFolder(); }

    bool EnsureUserSupportFolder() override
    {
        std::string folder = GetUserSupportFolder();
        if (folder.empty())
            return false;
        // Makes each prefix that ends before a slash, skipping the root.
        // "/home/u/.config/Halvorn/" gives /home, /home/u, /home/u/.config and
        // /home/u/.config/Halvorn, so the last folder is made only because the path ends in a
        // slash.
        for (size_t pos = folder.find('/', 1); pos != std::string::npos; pos = folder.find('/', pos + 1)) {
            if (!MakeFolder(folder.substr(0, pos)))
                return false;
        }
        return true;
    }

    FileReadResult ReadFile(const std::string& path, size_t maxBytes, std::string& bytes) override
    {
        bytes.clear();
        // Non-blocking open, so that a FIFO put in place of a preferences file cannot hang us.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist and
        // counts as missing.
        if (fd < 0)
            return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing : FileReadResult::Unreadable;
        struct stat st {};
        // Checks the open descriptor and not the path, so the file tested is the one that is read
        // even if the name is replaced meanwhile.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return FileReadResult::Unreadable;
        }
        // Turns away an oversized file before reading any of it; one of exactly maxBytes is
        // accepted.
        if (st.st_size > 0 && size_t(st.st_size) > maxBytes) {
            close(fd);
            return FileReadResult::TooLarge;
        }
        char chunk[8192];
        for (;;) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                close(fd);
                bytes.clear();
                return FileReadResult::Unreadable;
            }
            if (n == 0)
                break;
            if (bytes.size() + size_t(n) > maxBytes) {  // grew while we read
                close(fd);
                bytes.clear();
                return FileReadResult::TooLarge;
            }
            bytes.append(chunk, size_t(n));
        }
        close(fd);
        return FileReadResult::Ok;
    }

    bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) override
    {
        size_t slash = path.rfind('/');
        // Both a folder and a file name are needed: "x.txt" and "/a/b/" are refused.
        if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
            error = "no file path";
            return false;
        }
        std::string folder = path.substr(0, slash);
        std::string pattern = folder + "/temp.txt.XXXXXX";
        // mkostemp() writes the final name over the X characters, so it needs a writable,
        // terminated buffer. The file lies in the target's folder because rename() cannot cross
        // file systems.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = ErrnoText("cannot create a temporary file");
            return false;
        }
        std::string temp(name.data());
        // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
        mode_t mode = 0644;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
        bool ok = true;
        // The content, the permissions and the flush all come before the rename, so the real name
        // never points to a half-written file. The first step that fails skips the others.
        if (!WriteAll(fd, bytes)) {
            error = ErrnoText("cannot write the temporary file");
            ok = false;
        } else if (fchmod(fd, mode) != 0) {
            error = ErrnoText("cannot set the temporary file's permissions");
            ok = false;
        } else if (fsync(fd) != 0) {
            error = ErrnoText("cannot flush the temporary file");
            ok = false;
        }
        // The descriptor is closed even after a failure, but the first error text is kept.
        if (close(fd) != 0 && ok) {
            error = ErrnoText("cannot close the temporary file");
            ok = false;
        }
        if (ok && rename(temp.c_str(), path.c_str()) != 0) {
            error = ErrnoText("cannot rename the temporary file");
            ok = false;
        }
        if (!ok) {
            unlink(temp.c_str());
            return false;
        }
        // The new file is already in place, so a failure from here on does not turn the save into
        // an error.
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);  // best effort: make the rename itself durable
            close(dir);
        }
        return true;
    }

    // Locks the folder itself, so no lock file is left behind. The lock belongs to this open
    // descriptor, so a second call in the same process waits too, and a nested one gets null after
    // the two seconds.
    std::unique_ptr<FolderLock> LockFolder() override
    {
        std::string folder = GetUserSupportFolder();
        if (folder.empty())
            return nullptr;
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        // Saves take milliseconds; a holder that keeps the lock longer than this is stuck, and we
        // go on without it rather than hang the caller.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            // A blocking flock() could not keep to the deadline, so the lock is polled every two
            // milliseconds.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                return std::make_unique<PosixFolderLock>(fd);
            // Errors other than a held lock or a signal will not pass with time, so they end the
            // wait at once.
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                close(fd);
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

PosixSettingsFiles g_xPosixFiles;
std::atomic<ISettingsFiles*> g_pFiles{nullptr};

std::mutex g_mtxReportSink;
SettingsReportSink g_fnReportSink;

}  // namespace

ISettingsFiles& SettingsFiles()
{
    ISettingsFiles* files = g_pFiles.load();
    return files ? *files : g_xPosixFiles;
}

void SetSettingsFiles(ISettingsFiles* files)
{
    g_pFiles.store(files);
}

std::string GetSettingsFilePath(const std::string& name, const std::string& extension)
{
    std::string folder = SettingsFiles().GetUserSupportFolder();
    if (folder.empty())
        return {};
    // No separator is added, since the folder already ends in a slash.
    return folder + name + "." + extension;
}

void SetSettingsReportSink(SettingsReportSink sink)
{
    std::lock_guard<std::mutex> lock(g_mtxReportSink);
    g_fnReportSink = std::move(sink);
}

void ReportSettingsProblem(const std::string& product, const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_mtxReportSink);
    if (g_fnReportSink) {
        // The sink runs with the mutex held, so it must not report a problem or install a sink
        // itself. In return, a replaced sink is no longer running once SetSettingsReportSink
        // returns.
        g_fnReportSink(product, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", product.c_str(), text.c_str());
}

}  // namespace Halvorn::Settings
