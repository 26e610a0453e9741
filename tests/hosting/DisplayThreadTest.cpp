// Measured display curves under load: requests that pile up behind a busy worker collapse to the
// newest one per plug-in, and a plug-in released while its requests wait or run is never reached
// by one of its jobs afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Halvorn.Interface.Hub.pb.h"
#include "Halvorn.Interface.OSD.pb.h"
#include "HalvornSharedGlobals.h"
#include "HostingTestSupport.h"

using namespace hostingtest;

namespace {

// Holds the worker thread in a job of its own until released.
class WorkerGate
{
public:
    void Close()
    {
        Halvorn::OS::GetWorkerQueue().PostJob(
            [this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_entered = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
            },
            this, false);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    ~WorkerGate()
    {
        Open();
        Halvorn::OS::GetWorkerQueue().CancelOwner(this);
        // A non-replaceable job is not waited for by CancelOwner: drain with a marker job.
        std::atomic<bool> done{false};
        Halvorn::OS::GetWorkerQueue().PostJob([&done] { done = true; }, &done, false);
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// An owner that notes any message that arrives while its plug-in is gone.
class GuardedOwner : public RecordingOwner
{
public:
    bool PostHubMessage(std::unique_ptr<google::protobuf::Message> message, int flag) override
    {
        if (!pluginAlive.load())
            lateMessages.fetch_add(1);
        return RecordingOwner::PostHubMessage(std::move(message), flag);
    }
    std::atomic<bool> pluginAlive{true};
    std::atomic<int> lateMessages{0};
};

CHalvornPluginPagetable MeasuredPagetable(int32_t mapType)
{
    CHalvornPluginPagetable pagetable;
    pagetable.m_iMapType = mapType;
    pagetable.m_bEstimateDisplayCurves = true;
    pagetable.m_vxParameters.resize(3);
    return pagetable;
}

void WaitForMessages(RecordingOwner& owner, size_t count)
{
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            if (owner.posted.size() >= count)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Drains the worker: every job posted before has run when this returns.
void DrainWorker()
{
    std::atomic<bool> done{false};
    Halvorn::OS::GetWorkerQueue().PostJob([&done] { done = true; }, &done, false);
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(DisplayRequests, WaitingRequestsCollapseToTheNewest)
{
    GuardedOwner owner;
    CHalvornPluginPagetable pagetable = MeasuredPagetable(6);
    CHalvornPluginVST2 plugin(0, nullptr, &owner);
    ASSERT_EQ(plugin.LoadPlugin(RecorderPath(), 48000, false, 256, &pagetable), 1);
    std::vector<float> parameters = {0.5f, 0.5f, 0.5f};
    {
        WorkerGate gate;
        gate.Close();
        // Three requests while the worker is busy: point counts 16, 24 and 32.
        for (int32_t count : {16, 24, 32}) {
            std::vector<float> levels(static_cast<size_t>(count)), out(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                levels[static_cast<size_t>(i)] = -48.0f + 48.0f * static_cast<float>(i) / static_cast<float>(count - 1);
            bool pending = false;
            plugin.CalculateDisplayData(out.data(), levels.data(), count, 0, parameters.data(), nullptr, &pending);
            EXPECT_TRUE(pending);
        }
        EXPECT_EQ(Halvorn::OS::GetWorkerQueue().GetPendingCount(), 1u);
        gate.Open();
    }
    DrainWorker();
    WaitForMessages(owner, 1);
    std::lock_guard<std::mutex> lock(owner.mutex);
    ASSERT_EQ(owner.posted.size(), 1u);
    Halvorn::Interface::OSD::SendDisplayData data;
    ASSERT_TRUE(data.ParseFromString(owner.posted[0].bytes));
    ASSERT_EQ(data.values_size(), 32);
    EXPECT_TRUE(data.valid_display_data());
    // The newest request's levels: a rise from -48 dB to 0 dB through the gain stage.
    EXPECT_NEAR(data.values(31), 0.0f, 0.6f);
    EXPECT_LT(data.values(0), -44.0f);
    plugin.Close(false);
}

TEST(DisplayRequests, NoJobRunsAfterItsPluginIsReleased)
{
    GuardedOwner owner;
    CHalvornPluginPagetable pagetable = MeasuredPagetable(5);
    auto mux = std::make_unique<CHalvornPluginMux>(48000, 2, 2);
    std::vector<float> in(64, 0.0f), out(64, 0.0f);
    for (int round = 0; round < 12; ++round) {
        owner.pluginAlive = true;
        const int32_t slot = mux->LoadHostedPlugin(RecorderPath());
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = RecorderPath();
        request.iSampleRate = 48000;
        request.iBlockSize = 256;
        request.pxPagetable = &pagetable;
        request.pxOwner = &owner;
        ASSERT_EQ(mux->LoadPluginIntoSlot(request), 1);

        // Many requests from two threads with changing parameters, then the release at once: in
        // some rounds a job waits, in others one runs while the plug-in goes.
        std::atomic<bool> stop{false};
        std::thread second([&] {
            std::vector<float> secondIn(64, 0.0f), secondOut(64, 0.0f);
            std::vector<float> parameters = {0.25f, 0.5f, 0.5f};
            for (int i = 0; i < 50 && !stop; ++i) {
                parameters[0] = 0.25f + 0.01f * static_cast<float>(i);
                mux->CalculateDisplayData(slot, secondOut.data(), secondIn.data(), 64, 0, parameters.data(), nullptr,
                                          nullptr);
            }
        });
        std::vector<float> parameters = {0.5f, 0.5f, 0.5f};
        for (int i = 0; i < 50; ++i) {
            parameters[1] = 0.01f * static_cast<float>(i);
            mux->CalculateDisplayData(slot, out.data(), in.data(), 64, 0, parameters.data(), nullptr, nullptr);
        }
        if (round % 3 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
        second.join();
        mux->UnloadPlugin(slot, false);
        owner.pluginAlive = false;
        DrainWorker();
        EXPECT_EQ(owner.lateMessages.load(), 0) << "round " << round;
    }
    mux.reset();
}
