// The equaliser keeps its own file loaded for the life of the process: when the bundle is loaded
// it opens itself once more and never closes that handle, so a host that closes the library
// after its last instance does not unload code that other threads of the process may still run.
#include <atomic>
#include <string>

#include "HalvornPlatformServices.h"

namespace {

std::atomic<bool> g_bOwnModuleOpened {false};

void OpenOwnModule()
{
    if (g_bOwnModuleOpened.load())
        return;
    const std::string path = Halvorn::OS::GetModulePath();
    if (!path.empty())
        (void)Halvorn::OS::LoadLibrary(path);  // the handle is kept by no one on purpose
    g_bOwnModuleOpened.store(true);  // whatever the outcome: one attempt per process
}

const bool kOwnModuleOpened = (OpenOwnModule(), true);

}  // namespace
