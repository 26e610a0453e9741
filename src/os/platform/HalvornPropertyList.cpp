#include "HalvornPropertyList.h"
#include "HalvornUtf8.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Halvorn::Platform {

namespace {

// The library's parsers recurse once per level of nesting, and its binary parser copies an object
// for every reference to it, so a small file can describe a tree of any size. A list is handed to
// it only when its nesting and its expanded size stay within these bounds.
constexpr size_t kMaxXmlContainers = 1024;      // every "<array" and "<dict" counts, even unopened
constexpr uint32_t kMaxBinaryNesting = 256;
constexpr uint64_t kMaxExpandedCost = 16u << 20;  // about the bytes the expanded tree takes
constexpr uint64_t kNodeCost = 64;                // per node, plus three bytes per character

// ---- Binary lists ---------------------------------------------------------------------------------

uint64_t ReadBigEndian(const unsigned char* p, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// One object of a binary list: its kind (the high half of its marker) and, for a container, where
// its references start and how many there are.
struct BinaryObject {
    unsigned kind = 0;
    uint64_t cost = 0;
    size_t refsAt = 0;
    uint64_t refs = 0;
};

class BinaryListCheck
{
public:
    explicit BinaryListCheck(const std::string& text)
        : m_data(reinterpret_cast<const unsigned char*>(text.data())), m_size(text.size())
    {
    }

    // True when the trailer and every object reachable from the top are sound, no reference leads
    // back to an object it came from, the nesting stays within bounds and the tree the library
    // would build, each shared object copied wherever it is referenced, stays within the cost.
    bool Passes()
    {
        if (m_size < 8 + 32)
            return false;
        const unsigned char* trailer = m_data + m_size - 32;
        m_offsetBytes = trailer[6];
        m_refBytes = trailer[7];
        m_objects = ReadBigEndian(trailer + 8, 8);
        const uint64_t top = ReadBigEndian(trailer + 16, 8);
        m_tableAt = ReadBigEndian(trailer + 24, 8);
        const uint64_t tableEnd = m_size - 32;
        if (m_offsetBytes < 1 || m_offsetBytes > 8 || m_refBytes < 1 || m_refBytes > 8 || m_tableAt < 8 ||
            m_tableAt > tableEnd || m_objects == 0 || m_objects > (tableEnd - m_tableAt) / m_offsetBytes ||
            top >= m_objects)
            return false;
        return Walk(top);
    }

private:
    // Height: the levels of containers from an object down, 0 for any other object.
    struct Done {
        bool finished = false;
        uint64_t cost = 0;
        uint64_t height = 0;
    };
    struct Frame {
        uint64_t index;
        BinaryObject object;
        uint64_t next = 0;
        uint64_t height = 1;
    };

    bool Read(uint64_t index, BinaryObject& object) const
    {
        const uint64_t at = ReadBigEndian(m_data + m_tableAt + index * m_offsetBytes, m_offsetBytes);
        if (at < 8 || at >= m_tableAt)
            return false;
        size_t pos = static_cast<size_t>(at);
        const unsigned marker = m_data[pos++];
        object.kind = marker >> 4;
        uint64_t count = marker & 0xF;
        switch (object.kind) {
        case 0x0: case 0x1: case 0x2: case 0x3:
            object.cost = kNodeCost;  // null, booleans, numbers, dates
            return true;
        case 0x8:  // UID: one to sixteen bytes
            object.cost = kNodeCost + 3 * (count + 1);
            return true;
        case 0x4: case 0x5: case 0x6: case 0xA: case 0xC: case 0xD:
            break;
        default:
            return false;
        }
        if (count == 0xF) {  // the count follows as an integer object
            if (pos >= m_tableAt || (m_data[pos] >> 4) != 0x1 || (m_data[pos] & 0xF) > 3)
                return false;
            const size_t bytes = size_t(1) << (m_data[pos] & 0xF);
            if (m_tableAt - pos - 1 < bytes)
                return false;
            count = ReadBigEndian(m_data + pos + 1, bytes);
            pos += 1 + bytes;
        }
        const uint64_t room = m_tableAt - pos;
        if (object.kind == 0x4 || object.kind == 0x5 || object.kind == 0x6) {
            const uint64_t unit = object.kind == 0x6 ? 2 : 1;
            if (count > room / unit)
                return false;
            object.cost = kNodeCost + 3 * count;
            return true;
        }
        object.refs = object.kind == 0xD ? 2 * count : count;
        if (count > room / m_refBytes || object.refs > room / m_refBytes)
            return false;
        object.refsAt = pos;
        object.cost = kNodeCost;
        return true;
    }

    bool Add(uint64_t& cost, uint64_t more) const
    {
        cost += more;  // both at most kMaxExpandedCost: no overflow
        return cost <= kMaxExpandedCost;
    }

    bool Walk(uint64_t top)
    {
        std::unordered_map<uint64_t, Done> seen;
        std::vector<Frame> stack;
        Frame first{top, {}};
        if (!Read(top, first.object))
            return false;
        if (first.object.refsAt == 0)
            return first.object.cost <= kMaxExpandedCost;
        seen[top];
        stack.push_back(first);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.object.refs) {
                const Frame done = frame;
                stack.pop_back();
                seen[done.index] = Done{true, done.object.cost, done.height};
                if (stack.empty())
                    return true;
                Frame& parent = stack.back();
                if (!Add(parent.object.cost, done.object.cost))
                    return false;
                parent.height = std::max(parent.height, done.height + 1);
                continue;
            }
            const uint64_t child =
                ReadBigEndian(m_data + frame.object.refsAt + frame.next * m_refBytes, m_refBytes);
            ++frame.next;
            if (child >= m_objects)
                return false;
            const auto found = seen.find(child);
            if (found != seen.end()) {
                if (!found->second.finished)
                    return false;  // a reference back to an object being read
                // Read again below this object: its levels count from here.
                if (!Add(frame.object.cost, found->second.cost) ||
                    stack.size() + found->second.height > kMaxBinaryNesting)
                    return false;
                frame.height = std::max(frame.height, found->second.height + 1);
                continue;
            }
            Frame next{child, {}};
            if (!Read(child, next.object))
                return false;
            if (next.object.refsAt == 0) {
                seen[child] = Done{true, next.object.cost, 0};
                if (!Add(frame.object.cost, next.object.cost))
                    return false;
                continue;
            }
            // Every object read is part of the expanded tree at least once.
            if (stack.size() >= kMaxBinaryNesting || seen.size() >= kMaxExpandedCost / kNodeCost)
                return false;
            seen[child];
            stack.push_back(next);
        }
        return true;
    }

    const unsigned char* m_data;
    size_t m_size;
    unsigned m_offsetBytes = 0, m_refBytes = 0;
    uint64_t m_objects = 0, m_tableAt = 0;
};

// ---- XML lists ------------------------------------------------------------------------------------

// Counts every place a container could open, wherever it stands (comments and text included), so
// the count is never below the depth the parser reaches.
bool XmlListIsBounded(const std::string& text)
{
    size_t containers = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at + 1, 5, "array") == 0 || text.compare(at + 1, 4, "dict") == 0) {
            if (++containers > kMaxXmlContainers)
                return false;
        }
    }
    return true;
}

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

bool ReadWithLibrary(const std::string& text, bool binary, const std::string& key, std::string& value)
{
    if (binary ? !BinaryListCheck(text).Passes() : !XmlListIsBounded(text))
        return false;
    plist_t parsed = nullptr;
    if (binary)
        plist_from_bin(text.data(), static_cast<uint32_t>(text.size()), &parsed);
    else
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(parsed) != PLIST_DICT)
        return false;
    const plist_t node = plist_dict_get_item(parsed, key.c_str());
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* chars = plist_get_string_ptr(node, &length);
    if (!chars || std::memchr(chars, '\0', static_cast<size_t>(length)))
        return false;
    value.assign(chars, static_cast<size_t>(length));
    return true;
}

// ---- Old-style text lists -------------------------------------------------------------------------

// A root dictionary of the old-style form: entries "key" = value; between braces, keys and string
// values quoted (with the form's backslash escapes) or bare words, blanks and comments between
// them. Values of other keys may be nested dictionaries, arrays or data; they are passed over.
class OldStyleReader
{
public:
    explicit OldStyleReader(const std::string& text) : m_text(text) {}

    bool Find(const std::string& key, std::string& value)
    {
        SkipBlanks();
        if (!Take('{'))
            return false;
        bool found = false;
        for (;;) {
            SkipBlanks();
            if (Take('}'))
                break;
            std::string entryKey;
            if (!ReadString(entryKey))
                return false;
            SkipBlanks();
            if (!Take('='))
                return false;
            SkipBlanks();
            if (entryKey == key) {
                // A later entry under the same key replaces an earlier one.
                found = IsStringStart(Peek());
                if (found ? !ReadString(value) : !SkipValue())
                    return false;
            } else if (!SkipValue()) {
                return false;
            }
            SkipBlanks();
            if (!Take(';'))
                return false;
        }
        SkipBlanks();
        return found && m_pos == m_text.size() && value.find('\0') == std::string::npos;
    }

private:
    static bool IsBare(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }
    static bool IsStringStart(char c) { return c == '"' || c == '\'' || IsBare(c); }

    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool Take(char c)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // Blanks, line breaks and comments of both kinds.
    void SkipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.compare(m_pos, 2, "//") == 0) {
                const size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string::npos ? m_text.size() : end + 1;
            } else if (m_text.compare(m_pos, 2, "/*") == 0) {
                const size_t end = m_text.find("*/", m_pos + 2);
                m_pos = end == std::string::npos ? m_text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // \U and up to four hexadecimal digits: one UTF-16 unit.
    bool ReadUnit(uint32_t& unit)
    {
        unit = 0;
        int digits = 0;
        for (; digits < 4 && m_pos < m_text.size(); ++digits, ++m_pos) {
            const char c = m_text[m_pos];
            const int v = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (v < 0)
                break;
            unit = unit * 16 + static_cast<uint32_t>(v);
        }
        return digits > 0;
    }

    bool ReadEscape(std::string& out)
    {
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos++];
        switch (c) {
        case 'a': out += '\a'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'v': out += '\v'; return true;
        case 'U': {
            uint32_t unit = 0;
            if (!ReadUnit(unit))
                return false;
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return false;  // a second half without its first
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                uint32_t low = 0;
                if (m_text.compare(m_pos, 2, "\\U") != 0)
                    return false;
                m_pos += 2;
                if (!ReadUnit(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            HalvornAppendUtf8(out, unit);
            return true;
        }
        default:
            break;
        }
        if (c >= '0' && c <= '7') {
            // Up to three octal digits. Codes from 128 on name characters of an older encoding of
            // the form's own, which this reader does not translate.
            uint32_t code = static_cast<uint32_t>(c - '0');
            for (int i = 1; i < 3 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                code = code * 8 + static_cast<uint32_t>(m_text[m_pos++] - '0');
            if (code >= 0x80)
                return false;
            out += static_cast<char>(code);
            return true;
        }
        out += c;  // any other character stands for itself (quotes and backslash among them)
        return true;
    }

    bool ReadString(std::string& out)
    {
        out.clear();
        const char quote = Peek();
        if (quote != '"' && quote != '\'') {
            const size_t start = m_pos;
            while (m_pos < m_text.size() && IsBare(m_text[m_pos]))
                ++m_pos;
            out.assign(m_text, start, m_pos - start);
            return m_pos > start;
        }
        ++m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == quote)
                return true;
            if (c != '\\')
                out += c;
            else if (!ReadEscape(out))
                return false;
        }
        return false;  // no closing quote
    }

    // A string, or a dictionary, array or data value with everything inside it, nested values
    // included (their closers kept on a list, never by recursion).
    bool SkipValue()
    {
        std::string closers;
        std::string scratch;
        do {
            SkipBlanks();
            const char c = Peek();
            if (c == '{') {
                closers += '}';
                ++m_pos;
            } else if (c == '(') {
                closers += ')';
                ++m_pos;
            } else if (c == '<') {
                const size_t end = m_text.find('>', m_pos);
                if (end == std::string::npos)
                    return false;
                m_pos = end + 1;
            } else if (!closers.empty() && c == closers.back()) {
                closers.pop_back();
                ++m_pos;
            } else if (!closers.empty() && (c == '=' || c == ';' || c == ',')) {
                ++m_pos;
            } else if (!ReadString(scratch)) {
                return false;
            }
        } while (!closers.empty());
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

bool ReadPropertyListString(const std::string& text, const std::string& key, std::string& value)
{
    if (text.size() > kMaxPropertyListBytes)
        return false;
    if (text.compare(0, 8, "bplist00") == 0)
        return ReadWithLibrary(text, true, key, value);
    // XML opens with a tag (after blanks); anything else is read as the old-style form, which
    // opens with its dictionary's brace (after blanks and comments).
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] != '<') {
        std::string found;
        if (!OldStyleReader(text).Find(key, found))
            return false;
        value = found;
        return true;
    }
    return ReadWithLibrary(text, false, key, value);
}

}  // namespace Halvorn::Platform
