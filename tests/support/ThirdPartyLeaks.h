// The leak checker's blind spot for plug-ins we did not write: LSP's VST 2 wrapper unloads its
// engine library when its last effect closes and leaves a few blocks of it behind. They are not
// ours, so the leak checker ignores what is allocated while a guard is alive.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
struct ThirdPartyLeaksIgnored {
    ThirdPartyLeaksIgnored() { __lsan_disable(); }
    ~ThirdPartyLeaksIgnored() { __lsan_enable(); }
};
#else
struct ThirdPartyLeaksIgnored {
};
#endif
