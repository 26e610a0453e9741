// Reads arbitrary bytes as a preset pack, every preset and by one UUID, with pictures.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HalvornPresetPack.h"
#include "platform/HalvornDesktop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Halvorn::PresetList presets;
    Halvorn::LoadPresetPack(nullptr, bytes, presets, {});
    Halvorn::PresetPackReadOptions options;
    options.uuid = "a";
    options.foreign_presets = true;
    Halvorn::LoadPresetPack(nullptr, bytes, presets, options);
    // Written back, what was read reads again.
    const std::string again = Halvorn::SavePresetPack(presets);
    Halvorn::PresetList reread;
    options.uuid.clear();
    Halvorn::LoadPresetPack(nullptr, again, reread, options);
    if (reread.size() != presets.size())
        __builtin_trap();
    Halvorn::CHalvornPresetImageStore::Get().ClearForTests();
    Halvorn::Platform::TakeRecordedAlerts();
    return 0;
}
