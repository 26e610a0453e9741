// The effect class the instance factory creates: supplies block processing on float buffers and
// the host's sample rate at construction.
#pragma once

#include "CHalvornEffect.h"

class CHalvornEffectVST : public CHalvornEffect
{
public:
    CHalvornEffectVST(vst2::HostCallback host, bool withServices, CHalvornEngine* engine, PluginFormatSettings* settings,
                      int extraParameters);

    void Process(float** inputs, float** outputs, int32_t frames, float** sideChain, int32_t sideChainCount,
                 void* events) override;
    virtual void ProcessDouble(double** inputs, double** outputs, int32_t frames, double** sideChain,
                               int32_t sideChainCount, void* events);

    bool sizeWindow(int32_t width, int32_t height) override;

private:
    // With the product's host-time switches: the host's tempo, song position and transport state
    // to the engine before a block; the model hears of a new tempo or transport state.
    void PassHostTime();
};
