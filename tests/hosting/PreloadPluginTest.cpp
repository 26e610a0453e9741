// The plug-in preloader: its task waits for the deadline (re-read while it waits), preloads each
// record once through the process's multiplexer, honours cancel while it waits and between
// records, and takes each path's named mutex around the load. Then the process-wide preloader:
// made once per process, postponed by later engines, stopped by the last engine before the
// multiplexer goes.
//
// The recorder counts its entries (each preload runs it once), so the tests see loads from outside.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "CHalvornEngine.h"
#include "CHalvornPreloadPlugin.h"
#include "HalvornNamedMutex.h"
#include "HostingTestSupport.h"

using namespace hostingtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Preload = CHalvornPreloadPlugin::HalvornPreloadPluginInfo;

namespace {

// Deadlines are plain nanosecond counts on the steady clock. As integers they fit into a
// std::atomic that the task reads while a test changes it, and changes to the system time do not
// move them.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The cast cuts off fractions, so 299.9 ms reads as 299. A lower bound such as 300 is therefore
// met only when the full time has passed.
int64_t Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The condition is tested before the clock, so one that already holds returns true without
// sleeping. On timeout the result is false, which callers have to check. The condition runs on the
// calling thread about every 2 ms and should be cheap.
bool WaitUntil(const std::function<bool()>& condition, Clock::duration timeout = 6s)
{
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The recorder's own counters, read through a handle of our own (the same loaded object as the
// host's, and it keeps the object loaded between preloads).
class RecorderCounters
{
public:
    // If the library cannot be opened, the handle and both function pointers stay null and Ready
    // returns false.
    RecorderCounters() : m_handle(dlopen(RecorderPath().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle) {
            m_entries = reinterpret_cast<int (*)()>(dlsym(m_handle, "RecorderEntryCount"));
            m_most = reinterpret_cast<int (*)()>(dlsym(m_handle, "RecorderMostConcurrentEntries"));
        }
    }
    ~RecorderCounters()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // Entries and MostConcurrent call through their pointers unchecked, so Ready has to be true
    // before either is used.
    bool Ready() const { return m_entries && m_most; }
    int Entries() const { return m_entries(); }
    int MostConcurrent() const { return m_most(); }

private:
    void* m_handle;
    int (*m_entries)() = nullptr;
    int (*m_most)() = nullptr;
};

// The list keeps its order and its duplicates: naming one path twice gives two records, which
// tests use to ask for two loads of the same file.
std::vector<Preload> Records(std::initializer_list<std::string> paths, int32_t rate = 48000)
{
    std::vector<Preload> records;
    for (const std::string& path : paths)
        records.push_back({path, CHalvornPluginPagetable(), rate});
    return records;
}

// One preload task as Start runs it, with cancel and deadline of its own.
struct Task {
    // The task is started in the constructor's body, when cancel and deadline already have their
    // values. It keeps the addresses of both, so a Task has to stay where it was built.
    Task(std::vector<Preload> records, int64_t deadlineNs) : deadline(deadlineNs)
    {
        future = std::async(std::launch::async, &CHalvornPreloadPlugin::Run, std::move(records), &cancel, &deadline);
    }
    // The thread must end before the members it points to are destroyed. Setting cancel first
    // means that a test leaving early does not sit out the remaining deadline or the remaining
    // records.
    ~Task()
    {
        cancel = true;
        future.wait();
    }
    // With the default wait of zero this only asks whether the task is done and does not block.
    bool Finished(Clock::duration wait = 0s) { return future.wait_for(wait) == std::future_status::ready; }

    std::atomic<bool> cancel{false};
    std::atomic<int64_t> deadline;
    std::future<void> future;
};

// The task's body on its own, with the process's multiplexer in place.
class PreloadRun : public ::testing::Test
{
protected:
    // Ready is asserted first because Entries would otherwise call a null pointer.
    void SetUp() override
    {
        ASSERT_TRUE(counters.Ready()) << dlerror();
        mux = CHalvornPluginMux::CreateProcessMux(48000, 4, 2);
        entriesBefore = counters.Entries();
    }
    // One test deletes the multiplexer itself, so this call also has to be harmless when there is
    // none left.
    void TearDown() override { CHalvornPluginMux::DeleteProcessMux(); }
    // The recorder's counter belongs to the loaded library and keeps growing from test to test, so
    // each test looks only at the difference from its own start.
    int NewEntries() const { return counters.Entries() - entriesBefore; }
    // This reads through the mux pointer, so it must not be called once a test has deleted the
    // multiplexer.
    bool AllSlotsFree() const { return mux->GetFreeSlotCount() == size_t(CHalvornPluginMux::kSlotCount); }

    RecorderCounters counters;
    CHalvornPluginMux* mux = nullptr;
    int entriesBefore = 0;
};

}  // namespace

TEST_F(PreloadRun, AnEmptyListWaitsForTheDeadlineAndReturns)
{
    const auto start = Clock::now();
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> deadline{NowNs() + 300'000'000};
    CHalvornPreloadPlugin::Run({}, &cancel, &deadline);
    const int64_t elapsed = Ms(Clock::now() - start);
    EXPECT_GE(elapsed, 300);
    // The limit is the 300 ms deadline, plus one 100 ms step by which the task may notice it late,
    // plus 400 ms of slack for a busy machine: 800 ms in all.
    EXPECT_LT(elapsed, 300 + 100 + 400) << "it looks every 100 ms";
    EXPECT_EQ(NewEntries(), 0);
}

TEST_F(PreloadRun, CancelBeforeTheDeadlineEndsTheTaskWithinAStepAndPreloadsNothing)
{
    // The deadline is two seconds away and cancel comes after 250 ms. A task that ignored cancel
    // would run for about 1750 ms more, well over the 500 ms allowed below.
    Task task(Records({RecorderPath()}), NowNs() + 2'000'000'000);
    std::this_thread::sleep_for(250ms);
    const auto cancelled = Clock::now();
    task.cancel = true;
    task.future.wait();
    const int64_t elapsed = Ms(Clock::now() - cancelled);
    std::cout << "cancelled task ended after " << elapsed << " ms\n";
    EXPECT_LT(elapsed, 100 + 400) << "the task looks at cancel every 100 ms";
    EXPECT_EQ(NewEntries(), 0);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(PreloadRun, ADeadlinePushedBackWhileWaitingIsHonoured)
{
    const auto start = Clock::now();
    Task task(Records({RecorderPath()}), NowNs() + 400'000'000);
    std::this_thread::sleep_for(250ms);
    // The time is taken before the new deadline is computed, so a correct task cannot come in
    // under 400 ms. The old deadline falls about 150 ms after this point; a task that had read it
    // only once would load then and fail.
    const auto postponed = Clock::now();
    task.deadline = NowNs() + 400'000'000;  // what a later engine does, on a shorter scale
    ASSERT_TRUE(WaitUntil([&] { return NewEntries() > 0; }));
    const auto loaded = Clock::now();
    std::cout << "first preload " << Ms(loaded - start) << " ms after the start, " << Ms(loaded - postponed)
              << " ms after the postponement\n";
    EXPECT_GE(Ms(loaded - postponed), 400) << "no preload before the new deadline";
    ASSERT_TRUE(task.Finished(5s));
    EXPECT_EQ(NewEntries(), 1);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(PreloadRun, EveryRecordIsPreloadedOnceInItsOwnSlotAndFailuresAreSkipped)
{
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> deadline{NowNs()};
    // Run is called directly on the test's thread with a deadline that is already due. The working
    // path stands first and last: a count of 2 shows that the failures between do not end the
    // list, and that a repeated path is loaded again.
    CHalvornPreloadPlugin::Run(Records({RecorderPath(), "/nonexistent/missing.so", RecorderPath("recorder_null"),
                                        RecorderPath("recorder_throws"), RecorderPath()}),
                               &cancel, &deadline);
    EXPECT_EQ(NewEntries(), 2) << "each working record loads once; the failing ones are skipped";
    EXPECT_TRUE(AllSlotsFree()) << "every preload gives its slot back";
}

TEST_F(PreloadRun, WithoutAMultiplexerNothingIsPreloaded)
{
    // The task looks up the process's multiplexer itself, so it has to cope with finding none and
    // return normally.
    CHalvornPluginMux::DeleteProcessMux();
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> deadline{NowNs()};
    CHalvornPreloadPlugin::Run(Records({RecorderPath()}), &cancel, &deadline);
    EXPECT_EQ(NewEntries(), 0);
}

TEST_F(PreloadRun, APreloadWaitsForALoadOfTheSamePathElsewhere)
{
    // Another instance's module load of the path holds its mutex.
    auto moduleLoad = Halvorn::Hosting::LockNamedMutex(RecorderPath());
    Task task(Records({RecorderPath()}), NowNs());
    // A taken slot is the outside sign that the task has reached its first record. Checking the
    // entry count before that would prove nothing, because the task might not have started.
    ASSERT_TRUE(WaitUntil([&] { return !AllSlotsFree(); })) << "the preload takes a slot, then waits to load";
    // The wait leaves time for a preload that did not respect the mutex to enter the recorder and
    // be counted.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(NewEntries(), 0);
    EXPECT_FALSE(task.Finished());
    moduleLoad.unlock();
    ASSERT_TRUE(task.Finished(5s));
    EXPECT_EQ(NewEntries(), 1);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(PreloadRun, CancelDuringALoadFinishesThatLoadAndSkipsTheRest)
{
    auto moduleLoad = Halvorn::Hosting::LockNamedMutex(RecorderPath());
    Task task(Records({RecorderPath(), RecorderPath(), RecorderPath()}), NowNs());
    // Cancel has to come after the first record has taken its slot. Set any earlier, it could end
    // the task before a load begins, and the count would be 0 instead of 1.
    ASSERT_TRUE(WaitUntil([&] { return !AllSlotsFree(); }));
    task.cancel = true;
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(task.Finished()) << "a load in progress is not abandoned";
    moduleLoad.unlock();
    ASSERT_TRUE(task.Finished(5s));
    EXPECT_EQ(NewEntries(), 1);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(PreloadRun, TwoPreloadsOfOnePathRunOneAfterTheOther)
{
    // The highest number of concurrent entries covers the library's whole life and is not reset
    // here, so an overlap in an earlier test would spoil the result. This check rules that out
    // first.
    ASSERT_LE(counters.MostConcurrent(), 1);
    // Each entry is stretched to make an overlap likely if the mutex were missing; two quick loads
    // could miss each other by luck. The variable is restored only after both tasks in the inner
    // block have ended.
    ScopedEnv slowEntry("HALVORN_RECORDER_ENTRY_DELAY_MS", "60");
    {
        Task first(Records({RecorderPath(), RecorderPath()}), NowNs());
        Task second(Records({RecorderPath(), RecorderPath()}), NowNs());
        ASSERT_TRUE(first.Finished(10s));
        ASSERT_TRUE(second.Finished(10s));
    }
    // Two tasks with two records each give four entries: waiting for the mutex delays a load but
    // does not drop it.
    EXPECT_EQ(NewEntries(), 4);
    EXPECT_EQ(counters.MostConcurrent(), 1) << "the path's mutex keeps the loads apart";
    EXPECT_TRUE(AllSlotsFree());
}

// ---- The process's preloader ---------------------------------------------------------------------
// A process makes its preloader once in its life, so each of these runs in a fresh process of this
// program (GoogleTest's death-test machinery, expecting a clean exit).

namespace {

// The threadsafe style runs the test program anew for the child instead of continuing in a forked
// copy of this process. Failed expectations in the child are not seen by the parent, so the body's
// outcome travels as the exit code: 0 for success, 1 for a failure. An ASSERT that leaves the body
// early also ends in 1. The empty pattern accepts whatever the child prints.
void InFreshProcess(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void MadeOncePostponedAndStopped()
{
    RecorderCounters counters;
    ASSERT_TRUE(counters.Ready());
    CHalvornPluginMux::CreateProcessMux(48000, 4, 2);
    const auto created = Clock::now();
    CHalvornPreloadPlugin* preloader = CHalvornPreloadPlugin::CreateOnce();
    ASSERT_NE(preloader, nullptr);
    EXPECT_EQ(CHalvornPreloadPlugin::CreateOnce(), nullptr) << "one preloader in a process's life";
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), preloader);

    // The name and the rate of 96000 differ from the defaults used elsewhere, so the checks below
    // show that the record holds what was passed in.
    CHalvornPluginPagetable pagetable;
    pagetable.m_sPluginName = "Recorder";
    preloader->AddPlugin(RecorderPath(), pagetable, 96000);
    ASSERT_EQ(preloader->GetPlugins().size(), 1u);
    EXPECT_EQ(preloader->GetPlugins()[0].sPath, RecorderPath());
    EXPECT_EQ(preloader->GetPlugins()[0].xPagetable.m_sPluginName, "Recorder");
    EXPECT_EQ(preloader->GetPlugins()[0].iSampleRate, 96000);
    preloader->Start();
    preloader->Start();  // a second start does nothing

    // A second engine 1.5 s after the first.
    std::this_thread::sleep_until(created + 1500ms);
    const auto postponed = Clock::now();
    CHalvornPreloadPlugin::Postpone();
    ASSERT_TRUE(WaitUntil([&] { return counters.Entries() > 0; }));
    const auto loaded = Clock::now();
    std::cout << "preload began " << Ms(loaded - postponed) << " ms after the postponement\n";
    EXPECT_GE(Ms(loaded - postponed), 2000);
    EXPECT_LT(Ms(loaded - postponed), 2000 + 100 + 1000);
    // The entry is counted while the load is still running and holds its slot, so the slot's
    // return has to be waited for separately.
    EXPECT_TRUE(WaitUntil([] {
        return CHalvornPluginMux::GetProcessMux()->GetFreeSlotCount() == size_t(CHalvornPluginMux::kSlotCount);
    }));

    CHalvornPreloadPlugin::Stop();
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    EXPECT_EQ(CHalvornPreloadPlugin::CreateOnce(), nullptr) << "not even after the first one is gone";
    CHalvornPreloadPlugin::Postpone();  // without a preloader: nothing
    CHalvornPreloadPlugin::Stop();
    // A count of 1 also covers the second Start above: a second task would have preloaded the
    // record again.
    EXPECT_EQ(counters.Entries(), 1);
    CHalvornPluginMux::DeleteProcessMux();
}

void StoppedBeforeItsDeadline()
{
    RecorderCounters counters;
    ASSERT_TRUE(counters.Ready());
    CHalvornPluginMux::CreateProcessMux(48000, 4, 2);
    const auto created = Clock::now();
    CHalvornPreloadPlugin* preloader = CHalvornPreloadPlugin::CreateOnce();
    ASSERT_NE(preloader, nullptr);
    preloader->AddPlugin(RecorderPath(), CHalvornPluginPagetable(), 48000);
    preloader->Start();
    std::this_thread::sleep_for(250ms);  // half-way through a wait step
    const auto stopping = Clock::now();
    CHalvornPreloadPlugin::Stop();
    const int64_t elapsed = Ms(Clock::now() - stopping);
    std::cout << "stop returned after " << elapsed << " ms\n";
    EXPECT_LT(elapsed, 100 + 400);
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    // The test stays alive past the time at which the preload was due, because a task that
    // survived Stop would show itself only then.
    std::this_thread::sleep_until(created + 2300ms);
    EXPECT_EQ(counters.Entries(), 0) << "nothing is preloaded, not even after the deadline";
    CHalvornPluginMux::DeleteProcessMux();
}

void TheLastEngineStopsThePreloaderBeforeTheMultiplexerGoes()
{
    RecorderCounters counters;
    ASSERT_TRUE(counters.Ready());
    PluginFormatSettings hosting;
    hosting.bExtendedFeaturesSupport = 1;
    // A raw pointer lets another thread delete the engine while this one watches.
    auto* engine = new CHalvornEngine(1, &hosting, 0);
    CHalvornPluginMux* mux = CHalvornPluginMux::GetProcessMux();
    ASSERT_NE(mux, nullptr);
    // A non-null result also shows that creating the engine does not use up the process's single
    // preloader.
    CHalvornPreloadPlugin* preloader = CHalvornPreloadPlugin::CreateOnce();
    ASSERT_NE(preloader, nullptr);
    preloader->AddPlugin(RecorderPath(), CHalvornPluginPagetable(), 48000);
    preloader->AddPlugin(RecorderPath(), CHalvornPluginPagetable(), 48000);
    preloader->Start();

    // Catch the task inside its first load: another load of the path holds the path's mutex.
    auto moduleLoad = Halvorn::Hosting::LockNamedMutex(RecorderPath());
    ASSERT_TRUE(WaitUntil([&] { return mux->GetFreeSlotCount() < size_t(CHalvornPluginMux::kSlotCount); }));

    // The deletion needs its own thread: it waits for a load that waits for the mutex held here,
    // so deleting on this thread would never return.
    auto destruction = std::async(std::launch::async, [engine] { delete engine; });
    EXPECT_EQ(destruction.wait_for(300ms), std::future_status::timeout)
        << "the last engine waits for the preload in progress";
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), mux) << "the multiplexer outlives the preload";
    moduleLoad.unlock();
    ASSERT_EQ(destruction.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr);
    EXPECT_EQ(counters.Entries(), 1) << "the load in progress ends; the next record is not started";
}

void OnlyTheLastEngineStopsThePreloaderWhateverItsKind()
{
    PluginFormatSettings plain;
    PluginFormatSettings hosting;
    hosting.bExtendedFeaturesSupport = 1;
    // The hosting engine comes first and brings the multiplexer with it. The plain engine is kept
    // to the end, so that the final clean-up falls to an engine that hosts nothing.
    auto modules = std::make_unique<CHalvornEngine>(1, &hosting, 0);
    auto single = std::make_unique<CHalvornEngine>(1, &plain, 0);
    CHalvornPreloadPlugin* preloader = CHalvornPreloadPlugin::CreateOnce();
    ASSERT_NE(preloader, nullptr);
    preloader->AddPlugin(RecorderPath(), CHalvornPluginPagetable(), 48000);
    preloader->Start();
    modules.reset();
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), preloader) << "an engine that is not the last leaves it";
    // The multiplexer goes with the last engine, a single-model one here; the preloader, which
    // would use it, goes first.
    const auto stopping = Clock::now();
    single.reset();
    // The preloader is still waiting for its deadline here, so stopping it costs at most one 100
    // ms step plus slack.
    EXPECT_LT(Ms(Clock::now() - stopping), 100 + 400);
    EXPECT_EQ(CHalvornPreloadPlugin::Get(), nullptr);
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr);
}

}  // namespace

TEST(PreloaderProcessDeathTest, MadeOncePerProcessPostponedByALaterEngineAndStopped)
{
    InFreshProcess(MadeOncePostponedAndStopped);
}

TEST(PreloaderProcessDeathTest, StoppedBeforeItsDeadlineItEndsWithinAStepAndPreloadsNothing)
{
    InFreshProcess(StoppedBeforeItsDeadline);
}

TEST(PreloaderProcessDeathTest, TheLastEngineStopsItAfterThePreloadInProgressAndBeforeTheMultiplexer)
{
    InFreshProcess(TheLastEngineStopsThePreloaderBeforeTheMultiplexerGoes);
}

TEST(PreloaderProcessDeathTest, OnlyTheLastEngineStopsItWhateverItsKind)
{
    InFreshProcess(OnlyTheLastEngineStopsThePreloaderWhateverItsKind);
}
