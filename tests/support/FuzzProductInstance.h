// For fuzz targets that drive an instance of the test product through its VST 2 entry: the main
// thread runs on the manual clock (it runs only when the target pumps it), the settings go to a
// folder of this run, and the instance is started at 48 kHz with the given block size.
#pragma once

#include <cstdlib>
#include <memory>

#include "FuzzRunHome.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "runtime/CHalvornMainThread.h"

namespace halvorn::test {

struct FuzzProductInstance {
    explicit FuzzProductInstance(int iBlockSize)
    {
        using Halvorn::OS::CHalvornMainThread;
        if (!CHalvornMainThread::Get().SetManualMode(true))
            std::abort();
        CHalvornMainThread::Get().SetManualTime(1000);
        host = std::make_unique<vsthost::HostInstance>(&HalvornPluginMain, vsthost::HostInstance::Options {});
        if (!host->Valid())
            std::abort();
        host->Start(48000.0f, iBlockSize);
    }
    FuzzRunHome home;
    std::unique_ptr<vsthost::HostInstance> host;
};

}  // namespace halvorn::test
