// The host chunk of an instance: what getChunk hands the host and setChunk takes back. Saving
// captures the internal chunk from the model and frames it (HostChunkFormat.h); loading checks
// identifier, version, payload, content and product before anything reaches the model.
#pragma once

#include <optional>
#include <string>

#include "StateRecords.h"

class CHalvornModelWithEngine;

namespace Halvorn {

// A new host chunk header with a fresh UUID.
Halvorn::Data::Chunk::HostChunk MakeHostChunkHeader();

std::string SaveHostChunk(const CHalvornModelWithEngine& model);

// true when bytes are a host chunk (whatever happened afterwards; problems were shown to the
// user and nothing was applied), false when they are not. The undo histories are emptied first.
bool LoadHostChunk(const std::string& bytes, CHalvornModelWithEngine& model);

// The record the bytes hold, without applying it or checking version and product; nothing when
// the bytes are not a host chunk or its payload cannot be decompressed.
std::optional<InternalChunk> ParseHostChunk(const std::string& bytes, const CHalvornModelWithEngine& model);

} // namespace Halvorn
