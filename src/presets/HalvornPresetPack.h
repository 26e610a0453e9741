// Preset packs (".qrb" files): one serialised Halvorn.File.QRB.QRB carrying zstd-compressed
// presets and their pictures, and the process-wide store of preset pictures the writer takes
// them from and the reader puts them into.
//
// Everything in a pack is outside data: sizes announced by the zstd frame, picture sizes and the
// file itself are bounded before anything is allocated, and a pack is either read whole or
// refused with a result that says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HalvornPreset.h"

namespace Halvorn {

extern const char* const kPresetPackIdentifier;  // 40 characters
extern const char* const kPresetPackExtension;   // "qrb"

// Bounds of what a pack may make us allocate.
constexpr size_t kMaxPresetPackFileSize = size_t(64) * 1024 * 1024;
constexpr size_t kMaxPresetPackDataSize = size_t(64) * 1024 * 1024;
constexpr size_t kMaxPresetImageSize = size_t(8) * 1024 * 1024;

enum class PresetPackResult : int32_t {
    Ok = 0,
    NotAPack,         // wrong identifier or not a QRB message; no message shown
    TooNew,           // a newer major version; the version warning was shown
    NotDecompressible,// corrupt data, error 3 shown
    Unreadable,       // corrupt data, error 4 shown
    ForeignPreset,    // a preset of another plug-in; "Cannot load" shown
    PresetMissing,    // the UUID asked for is not (exactly once) in the pack
    FileUnreadable,   // the file could not be opened or read, or is too large
};

struct PresetPackReadOptions {
    bool images = true;            // put the pack's pictures into the picture store
    std::string uuid;              // empty: every preset; else only this one
    bool foreign_presets = false;  // accept presets of other plug-ins
};

// The pack bytes of a list of presets, with the pictures of their image keys.
std::string SavePresetPack(const PresetList& presets);
// Clears bypass and smooth bypass in the callers' records, then writes the pack with an atomic
// replace: on failure the previous file stays as it was and the answer is false.
bool SavePresetPackFile(PresetList& presets, const std::string& path);

// Reads pack bytes and appends the presets it accepts to out (presets of a pack that refuses
// part-way stay appended, as the caller may want to know what was read before).
PresetPackResult LoadPresetPack(const CHalvornModelWithEngine* model, const std::string& bytes, PresetList& out,
                                const PresetPackReadOptions& options);
PresetPackResult LoadPresetPackFile(const CHalvornModelWithEngine* model, const std::string& path, PresetList& out,
                                    const PresetPackReadOptions& options = {});

// The whole of a regular file, when it can be read and is at most maxSize bytes.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::string* bytes);

// Preset pictures by key (the MD5 of the bytes, 32 lower-case hexadecimal digits). Shared by
// every instance; each call takes the store's mutex.
class CHalvornPresetImageStore {
public:
    static CHalvornPresetImageStore& Get();

    // Stores the bytes under their key unless that key is held already; answers the key.
    std::string AddPresetImage(const std::vector<uint8_t>& bytes);
    // The stored bytes, or none for a key the store does not hold.
    std::vector<uint8_t> GetPresetImage(const std::string& key) const;
    size_t GetImageCount() const;
    void ClearForTests();

private:
    mutable std::mutex m_xMutex;
    std::map<std::string, std::vector<uint8_t>> m_xImages;
};

}  // namespace Halvorn
