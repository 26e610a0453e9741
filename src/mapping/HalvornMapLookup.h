// What the mapping asks of the OS layer: folder listings, path tests and where installed plug-ins
// and their install folders are. HalvornProviderMapLookup answers through the OS provider; tests
// replace single answers (an install folder outside their temporary folders, say).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IHalvornOSAPIProvider;

class IHalvornMapLookup
{
public:
    virtual ~IHalvornMapLookup() = default;
    virtual std::vector<std::string> ListFolderNames(const std::string& sFolder) = 0;
    virtual bool PathExists(const std::string& sPath) = 0;
    virtual bool IsFolder(const std::string& sPath) = 0;
    virtual std::string FindPluginBinary(const std::string& sName, int32_t iFormat) = 0;
    virtual std::string GetPluginInstallFolder(int32_t iFormat) = 0;
    virtual std::string GetApolloMapsFolder() = 0;
};

class HalvornProviderMapLookup : public IHalvornMapLookup
{
public:
    explicit HalvornProviderMapLookup(IHalvornOSAPIProvider& xProvider) : m_xProvider(xProvider) {}
    std::vector<std::string> ListFolderNames(const std::string& sFolder) override;
    bool PathExists(const std::string& sPath) override;
    bool IsFolder(const std::string& sPath) override;
    std::string FindPluginBinary(const std::string& sName, int32_t iFormat) override;
    std::string GetPluginInstallFolder(int32_t iFormat) override;
    std::string GetApolloMapsFolder() override;

private:
    IHalvornOSAPIProvider& m_xProvider;
};
