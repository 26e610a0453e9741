/*
 * Cuts one path into its parts by searching for slashes and dots, after normalizing the text and
 * turning backslashes into slashes so that a single separator is enough. The constructor does all
 * the work, and the getters only return what it stored.
 */
#include "CHalvornFileInfo.h"

#include <algorithm>

#include "platform/HalvornPlatformServices.h"

namespace {
std::string Replaced(std::string s, char cFrom, char cTo) {
    std::replace(s.begin(), s.end(), cFrom, cTo);
    return s;
}
}  // namespace

CHalvornFileInfo::CHalvornFileInfo(const std::string& sPath, int32_t iKind) : m_iKind(iKind) {
    m_sPath = Replaced(Halvorn::Platform::NormalizeUTF8(sPath), '\\', '/');
    m_sBackslashPath = Replaced(m_sPath, '/', '\\');
    if (m_iKind == kKindFolder && !m_sPath.empty() && m_sPath.back() == '/')
        m_sPath.pop_back();

    const size_t nLastSlash = m_sPath.rfind('/');
    const size_t nNameStart = nLastSlash == std::string::npos ? 0 : nLastSlash + 1;
    const size_t nDot = m_sPath.rfind('.');
    // The dot must come after the last slash, so "/a.b/c" has no extension.
    if (nDot != std::string::npos && nDot >= nNameStart)
        m_sExtension = m_sPath.substr(nDot + 1);
    if (nLastSlash == std::string::npos)
        return;

    if (nLastSlash == 0) {
        m_sParentName = m_sPath;
    } else {
        // For "/a/b/c.wav" the last slash is at 4 and the previous one at 2, which gives "b".
        const size_t nPrevSlash = m_sPath.rfind('/', nLastSlash - 1);
        if (nPrevSlash != std::string::npos)
            m_sParentName = m_sPath.substr(nPrevSlash + 1, nLastSlash - nPrevSlash - 1);
    }
    m_sFolder = m_sPath.substr(0, nLastSlash);
    m_sBackslashFolder = Replaced(m_sFolder, '/', '\\');
    m_sName = m_sPath.substr(nLastSlash + 1);
    if (m_iKind == kKindFolder) {
        m_sBaseName = m_sName;
    } else {
        const size_t nNameDot = m_sName.rfind('.');
        m_sBaseName = nNameDot == std::string::npos ? m_sName : m_sName.substr(0, nNameDot);
    }
}
