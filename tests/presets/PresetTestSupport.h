// Shared pieces of the preset tests: presets of the test product, pack files in temporary
// folders, and a database rooted in fresh temporary folders (never the system's).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "CHalvornPresetDatabase.h"
#include "HalvornPreset.h"
#include "HalvornPresetPack.h"
#include "HalvornStateCapture.h"
#include "TempHome.h"
#include "platform/HalvornDesktop.h"

namespace presettest {

constexpr const char* kProduct = "Halvorn State Test Product";  // the state test product's name

inline Halvorn::Preset MakePreset(const std::string& uuid, const std::string& name, std::vector<float> values = {0.5f},
                                  const std::string& pluginId = Halvorn::ThisPluginMetadata().id)
{
    Halvorn::Preset preset;
    preset.plugin_metadata = Halvorn::ThisPluginMetadata();
    preset.plugin_metadata.id = pluginId;
    preset.plugin_metadata.name = pluginId == Halvorn::ThisPluginMetadata().id ? kProduct : "Other Product";
    preset.metadata.uuid = uuid;
    preset.metadata.name = name;
    preset.process_state = std::make_unique<Halvorn::ProcessState>();
    Halvorn::ProcessDetails details;
    for (size_t i = 0; i < values.size(); ++i)
        details.parameters.push_back({static_cast<int32_t>(i), values[i], ""});
    details.num_params = static_cast<int32_t>(values.size());
    preset.process_state->details = details;
    return preset;
}

inline std::string PackOf(const Halvorn::Preset& preset)
{
    Halvorn::PresetList list;
    list.emplace_back(preset, nullptr);
    return Halvorn::SavePresetPack(list);
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::string bytes;
    Halvorn::ReadWholeFile(path, Halvorn::kMaxPresetPackFileSize, &bytes);
    return bytes;
}

inline void WritePack(const std::string& path, const Halvorn::Preset& preset)
{
    WriteFile(path, PackOf(preset));
}

inline std::vector<std::string> TakeAlertTexts()
{
    std::vector<std::string> texts;
    for (const auto& alert : Halvorn::Platform::TakeRecordedAlerts())
        texts.push_back(alert.text);
    return texts;
}

// While it lives, no file can grow beyond a few bytes (for root too): every larger write fails
// as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_xPrevious);
        rlimit limit = m_xPrevious;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_xPrevious); }

private:
    rlimit m_xPrevious {};
};

// User, factory and program folders under one temporary root, removed afterwards.
class TempFolders {
public:
    TempFolders() : m_sRoot(halvorn::test::MakeTempFolder("halvorn-presets"))
    {
        folders.user = m_sRoot + "/user/";
        folders.factory = m_sRoot + "/factory/";
        folders.program = m_sRoot + "/program/";
        folders.product = kProduct;
        for (const std::string& folder : {folders.user, folders.factory, folders.program})
            ::mkdir(folder.c_str(), 0755);
    }
    ~TempFolders() { halvorn::test::RemoveTree(m_sRoot); }
    const std::string& Root() const { return m_sRoot; }

    Halvorn::PresetFolders folders;

private:
    std::string m_sRoot;
};

}  // namespace presettest
