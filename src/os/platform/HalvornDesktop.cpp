/*
 * Answers the provider's desktop calls on a machine without a display. Alerts and the clipboard
 * are process-wide state, each behind its own mutex, while the other texts come from the
 * arguments, the kernel or the C library. ShowMessageBox feeds two stores under one lock: the
 * bounded queue that TakeRecordedAlerts empties, and the set of hashes that keeps standard error
 * from repeating a line. CreateUUIDString passes random bytes to FormatRandomUUID, and both MD5Hex
 * overloads end in the MD5 class, which takes its data through Update before one closing Final.
 */
#include "HalvornDesktop.h"

#include "HalvornModules.h"
#include "HalvornPlatformPaths.h"

#include <langinfo.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <unordered_set>
#include <utility>


namespace Halvorn::Platform {

namespace {

// The record keeps the latest alerts only, and standard error sees each distinct alert once: a
// host that hands over damaged data again and again raises the same alert each time, and neither
// may grow with it.
constexpr size_t kRecordedAlertLimit = 64;
constexpr size_t kDistinctAlertLimit = 1024;

// Guards g_alerts and g_printedAlerts together, and also the write to standard error, so that
// alerts from two threads do not mix their lines.
std::mutex g_alertMutex;
std::deque<AlertRecord> g_alerts;
// Hashes of the lines standard error has seen: a line may carry a long text from a damaged file.
std::unordered_set<size_t> g_printedAlerts;

std::mutex g_clipboardMutex;
std::string g_clipboard;

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// --- MD5 (RFC 1321) -----------------------------------------------------------------------------
class MD5
{
public:
    // Collects input in m_block and runs Transform whenever 64 bytes are present, so data may
    // arrive in pieces of any size. With 60 bytes pending and 10 new ones, the first pass takes 4
    // and transforms, and the second leaves 6 in the block.
    void Update(const uint8_t* data, size_t size)
    {
        m_length += static_cast<uint64_t>(size);
        while (size > 0) {
            size_t take = 64 - m_fill < size ? 64 - m_fill : size;
            std::memcpy(m_block + m_fill, data, take);
            m_fill += take;
            data += take;
            size -= take;
            if (m_fill == 64) {
                Transform(m_block);
                m_fill = 0;
            }
        }
    }

    // Pads the message, appends its length in bits and writes the state out low byte first. This
    // changes the running state, so one object serves for one digest.
    void Final(uint8_t digest[16])
    {
        // Taken before the padding, because Update adds the padding bytes to m_length as well.
        const uint64_t bits = m_length * 8;
        static const uint8_t kPad[64] = {0x80};
        // Brings m_fill to 56, so that the 8 length bytes complete a block exactly. With 3 bytes
        // pending, 53 are added; with 60 pending the length no longer fits, and 60 are added, 4 to
        // end this block and 56 in the next. The largest case is 56 pending, which needs all 64
        // bytes of kPad.
        size_t padLength = m_fill < 56 ? 56 - m_fill : 120 - m_fill;
        Update(kPad, padLength);
        uint8_t lengthBytes[8];
        for (int i = 0; i < 8; ++i)
            lengthBytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        Update(lengthBytes, 8);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] = static_cast<uint8_t>(m_state[i] >> (8 * j));
    }

private:
    // c must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the entries
    // of kShift run from 4 to 23.
    static uint32_t Rotate(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

    // Mixes one 64-byte block into m_state in 64 steps. Each group of 16 steps has its own
    // function f and its own order of reading the message words.
    void Transform(const uint8_t block[64])
    {
        static const uint32_t kK[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        // The words are put together low byte first by shifts, so the digest does not depend on
        // the byte order of the machine.
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(block[4 * i + 2]) << 16 |
                   static_cast<uint32_t>(block[4 * i + 3]) << 24;
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                // Each group reads all 16 words once, in a different order. Here steps 16, 17, 18
                // and 19 read words 1, 6, 11 and 0.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The four variables move on by one place per step. The old d is saved first because
            // it becomes the new a, and a itself is replaced last because the sum for b still
            // needs it.
            uint32_t next = d;
            d = c;
            c = b;
            b = b + Rotate(a + f + kK[i] + m[g], kShift[i]);
            a = next;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t m_block[64] = {};
    size_t m_fill = 0;
    uint64_t m_length = 0;
};

// The inverse of kBase64Alphabet: 0 to 63, or -1 for a character outside it. That includes '=', so
// Base64Decode has to deal with padding before it calls this.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Fills the whole buffer even when the kernel delivers it in parts or a signal interrupts the
// call. Bytes already received are kept if the loop gives up; only the rest comes from the
// fallback.
void FillRandom(uint8_t* bytes, size_t size)
{
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        filled += static_cast<size_t>(got);
    }
    if (filled < size) {
        std::random_device device;  // the kernel's source failed: fall back to the library's
        for (; filled < size; ++filled)
            bytes[filled] = static_cast<uint8_t>(device());
    }
}

}  // namespace

int ShowMessageBox(const std::string& title, const std::string& text, int kind)
{
    AlertRecord record;
    // This function's own address selects the module that contains this code, so the alert names
    // the plug-in and not the host.
    record.product = Halvorn::OS::GetModuleBundlePath(reinterpret_cast<const void*>(&ShowMessageBox), true);
    record.title = title;
    record.text = text;
    record.kind = kind;
    const std::string line = record.product + ": " + title + ": " + text + "\n";
    std::lock_guard<std::mutex> lock(g_alertMutex);
    // Once the set of distinct lines is full, new ones are still printed but no longer kept.
    const size_t hash = std::hash<std::string>()(line);
    if (g_printedAlerts.count(hash) == 0) {
        if (g_printedAlerts.size() < kDistinctAlertLimit)
            g_printedAlerts.insert(hash);
        // The length is given explicitly, so a text with a NUL inside is still written whole.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    // Checked before the push, so the queue stays within its limit: the 65th message drops the
    // oldest.
    if (g_alerts.size() == kRecordedAlertLimit)
        g_alerts.pop_front();
    g_alerts.push_back(std::move(record));
    return 0;
}

// Moves the records out; the clear is needed because moved-from elements would stay in the queue.
// g_printedAlerts is left alone, so a line already printed is not printed again after its record
// was taken.
std::vector<AlertRecord> TakeRecordedAlerts()
{
    std::lock_guard<std::mutex> lock(g_alertMutex);
    std::vector<AlertRecord> taken(std::make_move_iterator(g_alerts.begin()), std::make_move_iterator(g_alerts.end()));
    g_alerts.clear();
    return taken;
}

bool SetClipboardText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    g_clipboard = text;
    return true;
}

std::string GetClipboardText()
{
    // The copy for the caller is made under the lock, so a concurrent SetClipboardText cannot
    // change the text while it is read.
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    return g_clipboard;
}

std::string GetLocaleName() { return "en_US"; }

std::string GetOSVersionString()
{
    utsname name{};
    if (::uname(&name) != 0)
        return std::string();
    return std::string(name.sysname) + " " + name.release;
}

std::string GetSystemVolumeName() { return "/"; }

std::string GetHostVersionString() { return std::string(); }

std::string GetHostApplicationName()
{
    std::string path = Halvorn::OS::GetModulePathOfAddress(nullptr);
    return LastComponent(path);
}

std::string GetHostName()
{
    char name[256] = {};
    // gethostname may leave a shortened name unterminated. It gets 255 of the 256 bytes, so the
    // last one remains as the terminator.
    if (::gethostname(name, 255) != 0)
        return std::string();
    name[255] = '\0';
    std::string text(name);
    if (text.size() > 254)
        text.resize(254);
    return text;
}

bool Uses24HourClock()
{
    const char* format = ::nl_langinfo(T_FMT);
    if (!format)
        return true;
    const std::string text(format);
    return text.find("%p") == std::string::npos && text.find("%P") == std::string::npos &&
           text.find("%r") == std::string::npos && text.find("%I") == std::string::npos;
}

// Without overwrite an existing variable keeps its value and the result is still 0. An empty name
// or one that contains '=' gives -1.
int SetEnvironmentVariable(const std::string& name, const std::string& value, bool overwrite)
{
    return ::setenv(name.c_str(), value.c_str(), overwrite ? 1 : 0) == 0 ? 0 : -1;
}

std::string GetEnvironmentVariable(const std::string& name)
{
    return GetEnv(name);
}

// True also for a variable that is set to an empty text.
bool HasEnvironmentVariable(const std::string& name)
{
    return std::getenv(name.c_str()) != nullptr;
}

std::string ToNativeString(std::string&& text) { return std::move(text); }

std::string CFStringToUTF8(const void* platformString, int flag1, int flag2)
{
    if (flag1 != 0 || flag2 != 0 || !platformString)
        return std::string();
    return std::string(static_cast<const char*>(platformString));
}

// Takes one character at a time: the lead byte gives the number of continuation bytes and the top
// bits of the code point, and the finished code point is then checked for its range. An empty text
// is valid.
bool IsValidUTF8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t point;
        // The accepted lead bytes leave out 0x80 to 0xbf, which can only continue a character,
        // 0xc0 and 0xc1, which could only spell ASCII in two bytes, and 0xf5 upwards, which lie
        // beyond U+10FFFF.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            point = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            point = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence, at i + extra, must lie inside the text: a three-byte lead
        // at index 4 needs n to be at least 7.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Rejects overlong forms, surrogates and values that are too large. The bytes e0 80 80
        // pass the tests above, but give code point 0, which is below 0x800.
        if ((extra == 2 && (point < 0x800 || (point >= 0xd800 && point <= 0xdfff))) ||
            (extra == 3 && (point < 0x10000 || point > 0x10ffff)))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string NormalizeUTF8(const std::string& text)
{
    return text;
}

std::string FormatRandomUUID(const uint8_t bytes[16])
{
    uint8_t b[16];
    std::memcpy(b, bytes, 16);
    // Six of the input's bits are replaced: ff becomes 4f in byte 6 and bf in byte 8, so 122 bits
    // remain free.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10
    static const char* hex = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[b[i] >> 4];
        text += hex[b[i] & 15];
    }
    return text;
}

std::string CreateUUIDString()
{
    uint8_t bytes[16];
    FillRandom(bytes, sizeof bytes);
    return FormatRandomUUID(bytes);
}

std::string Base64Encode(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        text += kBase64Alphabet[(v >> 18) & 63];
        text += kBase64Alphabet[(v >> 12) & 63];
        text += kBase64Alphabet[(v >> 6) & 63];
        text += kBase64Alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One remaining byte gives two characters and "==", two give three and "=". The byte 0x41
    // makes v = 0x410000, whose top two values are 16 and 16, so the text is "QQ==".
    if (rest > 0) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        text += kBase64Alphabet[(v >> 18) & 63];
        text += kBase64Alphabet[(v >> 12) & 63];
        text += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// An empty text and a rejected one both give an empty vector, so the result alone does not tell
// them apart.
std::vector<uint8_t> Base64Decode(const std::string& text)
{
    std::vector<uint8_t> bytes;
    if (text.size() % 4 != 0)
        return bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the last two places of the final group. Anywhere else
            // it reaches Base64Value or the check for data after padding, and the text is
            // rejected.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return {};  // data after padding
            v[k] = Base64Value(c);
            if (v[k] < 0)
                return {};
        }
        // Four 6-bit values make three bytes, and each padding sign drops one from the end. "QQ=="
        // gives 16, 16, 0 and 0, the word 0x410000 and the single byte 0x41.
        const uint32_t word = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                              static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
        bytes.push_back(static_cast<uint8_t>(word >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<uint8_t>(word >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<uint8_t>(word));
    }
    return bytes;
}

std::string MD5Hex(const void* data, size_t size)
{
    MD5 md5;
    md5.Update(static_cast<const uint8_t*>(data), size);
    uint8_t digest[16];
    md5.Final(digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

std::string MD5Hex(const std::vector<uint8_t>& bytes)
{
    // An empty vector may have a null data pointer; Update does not read through it when the size
    // is 0.
    return MD5Hex(bytes.data(), bytes.size());
}

// --- What a display would offer: nothing here. ------------------------------------------------

void SendKeystrokesToFrontProcess(const std::string&, uint32_t) {}
void AddLoginItem(const std::string&) {}
void RemoveLoginItem(const std::string&) {}
void LaunchApplication(const std::string&, const HalvornStringList&) {}
void QuitApplication(const std::string&) {}
bool IsApplicationRunning(const std::string&) { return false; }
void OpenPath(const std::string&) {}
void RevealFolderInFinder(const std::string&) {}
bool IsPointOnScreen(float, float) { return false; }
std::vector<ScreenSize> GetScreenFrames() { return {}; }
std::vector<ScreenSize> GetScreenVisibleFrames() { return {}; }
WindowFrame GetWindowFrame(HalvornViewHandle) { return WindowFrame{}; }
bool IsWindowVisible(HalvornViewHandle) { return false; }
void ShowWindow(HalvornViewHandle) {}
void HideWindow(HalvornViewHandle) {}
void ShowWindowAbove(HalvornViewHandle, HalvornViewHandle) {}
HalvornImageHandle LoadImage(const std::string&) { return nullptr; }
void ReleaseImage(HalvornImageHandle) {}

HalvornNamedHandle CreateNamedHandle(const std::string& name)
{
    // The caller owns this string and gives it back through FreeNamedHandle, whose cast relies on
    // the handle being a std::string.
    return new std::string(name);
}

void FreeNamedHandle(HalvornNamedHandle handle)
{
    // A null handle is allowed, since delete ignores it.
    delete static_cast<std::string*>(handle);
}

}  // namespace Halvorn::Platform
