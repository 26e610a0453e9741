// The effect for hosts with the NKS extension of VST 2 (controller keyboards that show parameters
// on small displays). The instance factory creates it when the product allows it and the host can
// do "NIMKPIVendorSpecificCallbacks"; no deliverable allows it. It differs from the plain effect
// in six points: it announces "NKSCallbacks", shows each value with its unit in at most eight
// characters, reports empty unit labels, always exchanges program chunks, and answers the NKS
// queries of the vendor-specific call before the effect's own channel sees the call.
#pragma once

#include "CHalvornEffectVST.h"

class CHalvornEffectNKS : public CHalvornEffectVST
{
public:
    // The NKS effect shows the host one parameter beyond the engine's, whatever the caller's
    // extraParameters says.
    CHalvornEffectNKS(vst2::HostCallback host, bool withServices, CHalvornEngine* engine, PluginFormatSettings* settings,
                      int extraParameters);

    int32_t canDo(char* text) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* data, float opt) override;

    // The text getParameterDisplay shows for a value text and a unit label: the label is left out
    // after a word value (such as "Off"), "dBv" shows as "dB", and the result is cut to eight
    // characters.
    static std::string DisplayText(const std::string& value, const std::string& label);
};
