// The plug-in format settings record that the instance factory fills and hands to the engine, the
// model and the settings store: what kind of instance this is and whether it runs the multi-module
// engine with the Extended Features.
#pragma once

#include <cstdint>

struct PluginFormatSettings {
    int32_t m_iFormatCode = 0;         // 2 for every effect the VST 2 factory creates
    bool m_bExtendedFeatures = false;  // the multi-engine flag
    bool m_bUndoEnabled = true;
    uint8_t m_uReserved1 = 0;
    uint8_t m_uReserved2 = 0;
    int32_t m_iMultistateCount = 1;
};
