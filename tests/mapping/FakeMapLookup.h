// The OS lookups of the mapping against the real file system, with installed plug-ins and
// install folders chosen by the test.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "HalvornMapLookup.h"

namespace halvorn::test {

class FakeMapLookup : public IHalvornMapLookup
{
public:
    std::vector<std::string> ListFolderNames(const std::string& folder) override
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        if (!names.empty())
            names.insert(names.begin(), {".", ".."});
        return names;
    }
    bool PathExists(const std::string& path) override
    {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }
    bool IsFolder(const std::string& path) override
    {
        std::error_code ec;
        return std::filesystem::is_directory(path, ec);
    }
    std::string FindPluginBinary(const std::string& name, int32_t format) override
    {
        auto found = installed.find({name, format});
        return found == installed.end() ? std::string() : found->second;
    }
    std::string GetPluginInstallFolder(int32_t format) override
    {
        auto found = installFolders.find(format);
        return found == installFolders.end() ? std::string("/nonexistent/format") : found->second;
    }
    std::string GetApolloMapsFolder() override { return apolloMaps; }

    // Marks a plug-in of that name and format as installed at a made-up executable path.
    void Install(const std::string& name, int32_t format = 1)
    {
        installed[{name, format}] = "/plugins/" + std::to_string(format) + "/" + name;
    }

    std::map<std::pair<std::string, int32_t>, std::string> installed;
    std::map<int32_t, std::string> installFolders;
    std::string apolloMaps = "/nonexistent/ApolloMaps";
};

}  // namespace halvorn::test
