/*
 * Forwards each lookup unchanged to the OS provider and returns its answer as is, keeping no
 * results between calls.
 */
#include "HalvornMapLookup.h"

#include "IHalvornOSAPIProvider.h"

// The provider is held by reference, so it must outlive this object.
std::vector<std::string> HalvornProviderMapLookup::ListFolderNames(const std::string& s)
{
    return m_xProvider.ListFolderNames(s);
}
bool HalvornProviderMapLookup::PathExists(const std::string& s) { return m_xProvider.PathExists(s); }
bool HalvornProviderMapLookup::IsFolder(const std::string& s) { return m_xProvider.IsFolder(s); }
// The text-map reader stores this answer unchecked as the page table's plug-in path.
std::string HalvornProviderMapLookup::FindPluginBinary(const std::string& s, int32_t f)
{
    return m_xProvider.FindPluginBinary(s, f);
}
std::string HalvornProviderMapLookup::GetPluginInstallFolder(int32_t f) { return m_xProvider.GetPluginInstallFolder(f); }
std::string HalvornProviderMapLookup::GetApolloMapsFolder() { return m_xProvider.GetApolloMapsFolder(); }
