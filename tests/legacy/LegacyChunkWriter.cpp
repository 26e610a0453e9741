/*
 * Builds the stored-state fixtures for the older chunk tests. MultistateJson makes the text,
 * TaggedBlob compresses it behind a tag and two little-endian words, and ChunkWriter::States can
 * then write the result into a chunk.
 */
#include "LegacyChunkWriter.h"

#include <zlib.h>

#include <sstream>

namespace legacytest {

std::string TaggedBlob(const std::string& text, int32_t declared)
{
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::string packed(length, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(text.data()),
             static_cast<uLong>(text.size()));
    // compress has set length to the size it really wrote; without this cut the blob would end in
    // the unused zero bytes of the compressBound buffer.
    packed.resize(length);
    ChunkWriter header;
    header.Raw("zlib").Int(declared).Int(0);
    return header.bytes + packed;
}

std::string TaggedBlob(const std::string& text)
{
    return TaggedBlob(text, static_cast<int32_t>(text.size()));
}

std::string MultistateJson(const std::string& pluginCode, const std::vector<float>& values, const std::string& uuid,
                           bool isDefault)
{
    std::ostringstream json;
    json << R"({"AssetType":"Multistate","PresetList":[{"PluginID":")" << pluginCode << R"(","UUID":")" << uuid
         << R"(","parameters":[)";
    for (size_t i = 0; i < values.size(); ++i)
        json << (i ? "," : "") << R"({"Index":)" << i << R"(,"Value":)" << values[i] << R"(,"Name":"P)" << i << R"("})";
    json << "]}],\"MultistateDefault\":" << (isDefault ? "true" : "false") << "}";
    return json.str();
}

}  // namespace legacytest
