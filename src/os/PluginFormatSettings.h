// The plug-in format settings record: what kind of instance this is. The instance factory fills
// it, the model keeps a copy and the engine points at that copy (it never frees it).
#pragma once

#include <cstddef>
#include <cstdint>

// Format codes: every effect the factory creates is kEffectFormatCode; an instance hosted inside
// another plug-in of the maker carries kSubPluginFormatCode.
constexpr int32_t kEffectFormatCode = 2;
constexpr int32_t kSubPluginFormatCode = 5;

struct PluginFormatSettings
{
    int32_t iFormatCode = kEffectFormatCode;
    uint8_t bExtendedFeaturesSupport = 0;     // selects the multi-module engine (fifth byte)
    uint8_t bUndoEnabled = 1;                 // enables the undo capture
    uint8_t bBlocksFailed = 0;                // set when the processing blocks failed to load (seventh byte)
    uint8_t bReserved = 0;
    int32_t iMultistateCount = 1;             // number of stored states of the instance
};

static_assert(sizeof(PluginFormatSettings) == 12, "format settings layout");
static_assert(offsetof(PluginFormatSettings, bExtendedFeaturesSupport) == 4, "multi-module flag at byte 4");
static_assert(offsetof(PluginFormatSettings, bBlocksFailed) == 6, "blocks-failed flag at byte 6");
