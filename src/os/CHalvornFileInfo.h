// One file-system entry, split once into the parts its users ask for (folder, parent-folder
// name, name, base name, extension), in slash and backslash form. The directory listing returns
// these; the module-path operations and the preset code build them from single paths.
#pragma once

#include <cstdint>
#include <string>

class CHalvornFileInfo {
public:
    static constexpr int32_t kKindNone = 0;
    static constexpr int32_t kKindFolder = 1;
    static constexpr int32_t kKindFile = 2;

    CHalvornFileInfo() = default;
    // Builds the record from a full path and a kind (1 folder, 2 file). The size is set
    // afterwards by the directory listing.
    CHalvornFileInfo(const std::string& sPath, int32_t iKind);
    CHalvornFileInfo(const CHalvornFileInfo&) = default;
    CHalvornFileInfo(CHalvornFileInfo&&) noexcept = default;
    CHalvornFileInfo& operator=(const CHalvornFileInfo&) = default;
    CHalvornFileInfo& operator=(CHalvornFileInfo&&) noexcept = default;

    const std::string& GetPath() const { return m_sPath; }
    const std::string& GetFolder() const { return m_sFolder; }
    const std::string& GetParentName() const { return m_sParentName; }
    const std::string& GetName() const { return m_sName; }
    const std::string& GetBaseName() const { return m_sBaseName; }
    const std::string& GetExtension() const { return m_sExtension; }
    int32_t GetKind() const { return m_iKind; }
    bool IsFolder() const { return m_iKind == kKindFolder; }
    int32_t GetSize() const { return m_iSize; }
    void SetSize(int32_t iSize) { m_iSize = iSize; }
    const std::string& GetBackslashPath() const { return m_sBackslashPath; }
    const std::string& GetBackslashFolder() const { return m_sBackslashFolder; }

    // Fields, in their documented order.
    std::string m_sPath;             // composed form, slashes only; a folder has no trailing slash
    std::string m_sFolder;           // up to, not including, the last slash
    std::string m_sParentName;       // between the last two slashes
    std::string m_sName;             // after the last slash
    std::string m_sBaseName;         // file: name without extension; folder: whole name
    std::string m_sExtension;        // after the last dot of the name
    int32_t m_iKind = kKindNone;
    int32_t m_iSize = -1;            // bytes (low 32 bits) for files listed; -1 otherwise
    std::string m_sBackslashPath;
    std::string m_sBackslashFolder;
};
