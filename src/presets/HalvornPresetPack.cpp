/*
 * Writes lists of presets as pack bytes, reads them back, and holds the pictures both sides share.
 * Saving gathers the presets into one serialised message, compresses it and attaches the pictures
 * their keys refer to. Loading runs in fixed stages: size and identifier, version, decompression,
 * parsing, the owner of each preset, and only then the pictures, so a refused pack adds none to
 * the store. The file functions wrap these byte functions with a bounded read and an atomic write.
 * The store is one per process, and its mutex guards the map of pictures.
 */
#include "HalvornPresetPack.h"

#include <sys/stat.h>
#include <zstd.h>

#include <cstdio>
#include <fstream>

#include "CHalvornOS.h"
#include "Halvorn.File.QRB.pb.h"
#include "HalvornStateCapture.h"
#include "MessageRules.h"
#include "MessageText.h"
#include "VersionRule.h"
#include "platform/HalvornDesktop.h"
#include "platform/HalvornFileOps.h"

namespace Halvorn {

// Written by SavePresetPack and compared as text by LoadPresetPack, so changing one character
// turns existing packs into NotAPack.
const char* const kPresetPackIdentifier = "505342522048616C766F726E2051524220363136";
const char* const kPresetPackExtension = "qrb";

namespace {

// Affects only writing: a zstd frame decompresses without knowing its level, so existing packs
// stay readable when this changes.
constexpr int kPresetPackCompressionLevel = 16;
constexpr const char* kSupportContact = "support@halvorn.example";

void ShowCorruptPreset(int error)
{
    ShowStateMessage(std::string("WARNING: This preset contains corrupt data and cannot be read by the plug-in. "
                                 "Please contact ") +
                     kSupportContact + ". ERROR " + std::to_string(error));
}

void ShowForeignPreset(const std::string& pluginName, int presetCount)
{
    // The count is that of the whole pack, not of its foreign presets: one foreign preset among
    // five still gives the plural.
    const char* phrase =
        presetCount >= 2 ? "these presets since they belong" : "this preset since it belongs";
    ShowStateMessage(std::string("Cannot load ") + phrase + " to " + pluginName + ".");
}

// The pack's data as serialised PresetData: decompressed when marked so, bounded by the size the
// frame states (which must be stated and at most kMaxPresetPackDataSize).
bool DecompressPresetPackData(const Halvorn::File::QRB::QRB& pack, std::string* data)
{
    const std::string& stored = pack.preset_data();
    if (pack.preset_data_compression() != Halvorn::File::QRB::QRB::QRB_INTERNAL_COMPRESSION_ZSTANDARD) {
        *data = stored;
        return true;
    }
    const unsigned long long size = ZSTD_getFrameContentSize(stored.data(), stored.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > kMaxPresetPackDataSize)
        return false;
    std::string buffer(static_cast<size_t>(size), '\0');
    const size_t written = ZSTD_decompress(buffer.data(), buffer.size(), stored.data(), stored.size());
    // A result shorter than the stated size is refused too, since the rest of the buffer would be
    // passed on as zero bytes.
    if (ZSTD_isError(written) || written != buffer.size())
        return false;
    *data = std::move(buffer);
    return true;
}

// Puts the pack's pictures into the store. A picture is taken only when it decodes, is not too
// large and its key is the digest of its bytes, so a pack cannot place a picture under the key
// of another.
void StorePackImages(const Halvorn::File::QRB::QRB& pack, const std::string& onlyKey)
{
    Halvorn::Data::Preset::ImageData images;
    if (!pack.has_image_data() || !pack.image_data().UnpackTo(&images))
        return;
    CHalvornOS os;
    for (const auto& entry : images.images()) {
        if (!onlyKey.empty() && entry.first != onlyKey)
            continue;
        // Bounds the text before it is decoded. For the limit of 8388608 bytes this allows
        // (2796202 + 1) * 4 = 11184812 characters, which can decode to 8388609 bytes, so the exact
        // test after decoding is still needed.
        if (entry.second.size() > (kMaxPresetImageSize / 3 + 1) * 4)
            continue;
        const std::vector<uint8_t> bytes = os->Base64Decode(entry.second);
        if (bytes.empty() || bytes.size() > kMaxPresetImageSize || os->MD5Hex(bytes) != entry.first)
            continue;
        CHalvornPresetImageStore::Get().AddPresetImage(bytes);
    }
}

}  // namespace

std::string SavePresetPack(const PresetList& presets)
{
    Halvorn::File::QRB::QRB pack;
    pack.set_identifier(kPresetPackIdentifier);
    Halvorn::Data::General::SetCurrentContainerVersion(pack.mutable_preset_version_number());

    Halvorn::Data::Preset::PresetData data;
    for (const Preset& preset : presets)
        *data.add_presets() = PresetToMessage(preset);
    // Both clean-ups must run before serialising, as later changes to data would not reach the
    // pack.
    Halvorn::Protocol::CleanUtf8Strings(&data);
    Halvorn::Protocol::ClearNegativeZeros(&data);
    const std::string serialised = data.SerializeAsString();

    // The worst-case size, so compression does not fail for want of room; the resize below cuts
    // the buffer to the bytes written.
    std::string buffer(ZSTD_compressBound(serialised.size()), '\0');
    const size_t written = ZSTD_compress(buffer.data(), buffer.size(), serialised.data(), serialised.size(),
                                         kPresetPackCompressionLevel);
    if (!ZSTD_isError(written)) {
        buffer.resize(written);
        pack.set_preset_data(std::move(buffer));
        pack.set_preset_data_compression(Halvorn::File::QRB::QRB::QRB_INTERNAL_COMPRESSION_ZSTANDARD);
    } else {
        // This fallback depends on its mark: DecompressPresetPackData copies data marked this way
        // instead of decompressing it.
        pack.set_preset_data(serialised);
        pack.set_preset_data_compression(Halvorn::File::QRB::QRB::QRB_INTERNAL_COMPRESSION_NONE);
    }
    pack.set_preset_data_format(Halvorn::File::QRB::QRB::QRB_INTERNAL_FORMAT_PROTOBUF);

    // The first preset with a given key decides its picture.
    Halvorn::Data::Preset::ImageData images;
    CHalvornOS os;
    for (const Preset& preset : presets) {
        const std::string& key = preset.metadata.image_key;
        if (key.empty() || images.images().count(key) != 0)
            continue;
        (*images.mutable_images())[Halvorn::Protocol::CleanUtf8(key)] =
            os->Base64Encode(CHalvornPresetImageStore::Get().GetPresetImage(key));
    }
    pack.mutable_image_data()->PackFrom(images);
    return pack.SerializeAsString();
}

bool SavePresetPackFile(PresetList& presets, const std::string& path)
{
    for (Preset& preset : presets)
        if (preset.process_state && preset.process_state->details) {
            // Cleared before the write, so the callers' records stay changed even when writing
            // fails.
            preset.process_state->details->bypass = false;
            preset.process_state->details->smooth_bypass = false;
        }
    return Halvorn::Platform::WriteFileAtomically(path, SavePresetPack(presets));
}

PresetPackResult LoadPresetPack(const CHalvornModelWithEngine* model, const std::string& bytes, PresetList& out,
                                const PresetPackReadOptions& options)
{
    Halvorn::File::QRB::QRB pack;
    // The size test comes first so that oversized input is not parsed at all. A failed parse can
    // leave some fields filled, which is why a matching identifier alone is not enough below.
    const bool parsed = bytes.size() <= kMaxPresetPackFileSize && pack.ParseFromString(bytes);
    if (pack.identifier().size() != 40 || !parsed || pack.identifier() != kPresetPackIdentifier)
        return PresetPackResult::NotAPack;

    switch (Halvorn::Data::General::JudgeContainerVersion(pack.preset_version_number())) {
    case Halvorn::Data::General::VersionVerdict::WarnAndRefuse:
        ShowIncompatibleVersionWarning("preset");
        return PresetPackResult::TooNew;
    case Halvorn::Data::General::VersionVerdict::WarnAndRead:
        ShowIncompatibleVersionWarning("preset");
        break;
    case Halvorn::Data::General::VersionVerdict::Read:
        break;
    }

    std::string serialised;
    if (!DecompressPresetPackData(pack, &serialised)) {
        ShowCorruptPreset(3);
        return PresetPackResult::NotDecompressible;
    }
    Halvorn::Data::Preset::PresetData data;
    if (!data.ParseFromString(serialised)) {
        ShowCorruptPreset(4);
        return PresetPackResult::Unreadable;
    }

    const std::string pluginCode = ThisPluginMetadata().id;
    size_t appended = 0;
    std::string imageKey;
    for (const Halvorn::Data::Preset::Preset& message : data.presets()) {
        // Runs before the UUID filter and in pack order: when the wanted preset is third and the
        // second is foreign, the pack is refused, while a foreign preset behind the wanted one is
        // not reached.
        if (message.plugin_metadata().id() != pluginCode && !options.foreign_presets) {
            ShowForeignPreset(message.plugin_metadata().name(), data.presets_size());
            return PresetPackResult::ForeignPreset;
        }
        if (!options.uuid.empty() && message.preset_metadata().uuid() != options.uuid)
            continue;
        out.emplace_back(message, model);
        ++appended;
        // Stops at the first match, so with a UUID appended ends as 0 or 1, and the test below
        // catches a UUID that was not found.
        if (!options.uuid.empty()) {
            imageKey = message.preset_metadata().image_key();
            break;
        }
    }
    if (!options.uuid.empty() && appended != 1)
        return PresetPackResult::PresetMissing;
    // To StorePackImages an empty key means every picture. A single requested preset without a
    // picture key must therefore skip the call, or it would bring in all the pictures of the pack.
    if (options.images && (options.uuid.empty() || !imageKey.empty()))
        StorePackImages(pack, imageKey);
    return PresetPackResult::Ok;
}

bool ReadWholeFile(const std::string& path, size_t maxSize, std::string* bytes)
{
    // Only regular files: a pipe or a device under a preset's name would block the reader or
    // never end.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > maxSize)
        return false;
    file.seekg(0, std::ios::beg);
    std::string buffer(static_cast<size_t>(size), '\0');
    // An empty file is a success with no bytes, for which LoadPresetPack answers NotAPack. A file
    // that shrinks after its size was taken makes the read fail instead of leaving zero bytes at
    // the end.
    if (size > 0 && !file.read(buffer.data(), size))
        return false;
    *bytes = std::move(buffer);
    return true;
}

PresetPackResult LoadPresetPackFile(const CHalvornModelWithEngine* model, const std::string& path, PresetList& out,
                                    const PresetPackReadOptions& options)
{
    std::string bytes;
    if (!ReadWholeFile(path, kMaxPresetPackFileSize, &bytes))
        return PresetPackResult::FileUnreadable;
    return LoadPresetPack(model, bytes, out, options);
}

CHalvornPresetImageStore& CHalvornPresetImageStore::Get()
{
    static CHalvornPresetImageStore store;
    return store;
}

std::string CHalvornPresetImageStore::AddPresetImage(const std::vector<uint8_t>& bytes)
{
    // Hashed before locking, since this touches only the caller's bytes and other instances need
    // not wait for it.
    const std::string key = Halvorn::Platform::MD5Hex(bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xImages.emplace(key, bytes);
    return key;
}

std::vector<uint8_t> CHalvornPresetImageStore::GetPresetImage(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    const auto it = m_xImages.find(key);
    // Answers a copy made under the lock, so later changes to the store do not reach the caller.
    // SavePresetPack encodes the empty answer for an unknown key, and StorePackImages drops a
    // picture that decodes to no bytes.
    return it != m_xImages.end() ? it->second : std::vector<uint8_t>();
}

size_t CHalvornPresetImageStore::GetImageCount() const
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    return m_xImages.size();
}

void CHalvornPresetImageStore::ClearForTests()
{
    std::lock_guard<std::mutex> lock(m_xMutex);
    m_xImages.clear();
}

}  // namespace Halvorn
