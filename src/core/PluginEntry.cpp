#include "PluginEntry.h"

#include "CHalvornEffectVST.h"

namespace {
int g_iPluginFormatType = 0;
}

void SetPluginFormatType(int type)
{
    g_iPluginFormatType = type;
}

int GetPluginFormatType()
{
    return g_iPluginFormatType;
}

vst2::AudioEffectX* CreateEffectInstance(vst2::HostCallback host)
{
    SetPluginFormatType(0);
    try {
        return new CHalvornEffectVST(host, true, 0);
    } catch (...) {
        return nullptr;  // nothing escapes into the host
    }
}

vst2::AEffect* HalvornPluginMain(vst2::HostCallback host)
{
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    vst2::AudioEffectX* effect = CreateEffectInstance(host);
    return effect ? effect->getAeffect() : nullptr;
}
