// The one symbol every product exports. Compiled into each product's shared object.
#include "PluginEntry.h"

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host)
{
    return HalvornPluginMain(host);
}
