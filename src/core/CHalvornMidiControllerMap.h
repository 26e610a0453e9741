// The bindings of MIDI controllers to plug-in parameters: one assignment record per parameter
// and one list of up to 100 parameter indices per controller. Controllers 0..127 are the MIDI
// control changes, 128 pitch bend, 129 channel pressure, 130 polyphonic key pressure.
// The model owns one map and raises its notifications around these operations; the map itself
// notifies nobody. All operations are fixed-size and allocation-free except Resize.
// CHalvornSharedMidiControllerMap (below) hands the map between the main thread, which edits it,
// and the audio thread, which reads it and binds controllers while learning.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CHalvornMidiControllerMap
{
public:
    static constexpr int kControllerCount = 131;
    static constexpr int kListLength = 100;
    static constexpr int kPitchBend = 128;
    static constexpr int kChannelPressure = 129;
    static constexpr int kPolyPressure = 130;

    struct Assignment {
        int32_t controller = -1;  // -1: none
        bool invert = false;
        float low = 0.0f;
        float high = 1.0f;
    };

    CHalvornMidiControllerMap();

    // One record per parameter; every record, old ones included, becomes unassigned. The
    // controller lists keep their entries.
    void Resize(int parameterCount);
    int ParameterCount() const { return static_cast<int>(m_vAssignments.size()); }

    static bool IsController(int controller) { return controller >= 0 && controller < kControllerCount; }
    bool IsParameter(int index) const { return index >= 0 && index < ParameterCount(); }

    const Assignment* Record(int index) const { return IsParameter(index) ? &m_vAssignments[size_t(index)] : nullptr; }
    Assignment* Record(int index) { return IsParameter(index) ? &m_vAssignments[size_t(index)] : nullptr; }
    int ListEntry(int controller, int position) const { return m_aLists[size_t(controller)][size_t(position)]; }

    // Binds with the full range; lists the parameter again even when it is listed already.
    void Assign(int controller, int index);
    // Binds with a range; lists the parameter once.
    void AssignRange(int controller, int index, bool invert, float low, float high);
    // Unbinds index from controller and closes the gap among the first min(N, 100) entries.
    void Remove(int controller, int index);
    // Unbinds whatever controller the parameter's record names; false when it named none.
    bool RemoveParameter(int index);
    void Clear();

    // Enters index at the first entry that holds it or is free; false when the list is full.
    bool EnterOnce(int controller, int index);

    // Becomes a copy of other without allocating; false (and unchanged) when this map has too
    // few records reserved for other's.
    bool CopyWithoutAllocation(const CHalvornMidiControllerMap& other);
    size_t ReservedRecords() const { return m_vAssignments.capacity(); }

private:
    std::vector<Assignment> m_vAssignments;
    std::array<std::array<int32_t, kListLength>, kControllerCount> m_aLists;
};

// One map shared between the main thread and the audio thread without locks. Readers see an
// immutable version; an edit copies the live version, changes the copy and publishes it with an
// atomic pointer swap. The replaced version is freed on the main thread once no reader can still
// hold it: each side marks its reads (the audio thread with a sequence number that is odd while
// it reads, other threads with a reader count).
// The audio thread publishes too (MIDI learn): it fills a spare version that the main thread
// keeps ready, so it never allocates. Other threads also pin the version they read (a count in
// the version, taken and then confirmed against the live pointer). A version the audio thread
// replaces becomes its next spare when nobody has it pinned; else the audio thread keeps it back
// and takes it as its spare once its last pin is gone, whatever newer versions others read.
// Without a spare the audio thread's edit is refused; the main thread makes a new spare at its
// next map operation.
// All operations except the audio thread's are for the main thread.
class CHalvornSharedMidiControllerMap
{
public:
    using Map = CHalvornMidiControllerMap;

    CHalvornSharedMidiControllerMap();
    ~CHalvornSharedMidiControllerMap();
    CHalvornSharedMidiControllerMap(const CHalvornSharedMidiControllerMap&) = delete;
    CHalvornSharedMidiControllerMap& operator=(const CHalvornSharedMidiControllerMap&) = delete;

    // Runs read (const Map&) on the live version; any thread but the audio thread.
    template <class F>
    auto Read(F&& read) const
    {
        Pin pin(*this);
        return read(static_cast<const Map&>(pin.Held()->map));
    }

    // Publishes a copy of the live version changed by edit (Map&), then frees replaced versions
    // that no reader holds any longer and makes sure a spare is ready.
    template <class F>
    void Edit(F&& edit)
    {
        Version* next = new Version;
        Version* live = nullptr;
        for (;;) {
            // Pinned until the swap: while the pin is held the audio thread cannot take the
            // version read here as its spare and publish it again, which would let the swap below
            // succeed on a stale copy and drop what the audio thread learned.
            Pin pin(*this);
            live = pin.Held();
            next->map = live->map;
            edit(next->map);
            if (m_pLive.compare_exchange_strong(live, next, std::memory_order_seq_cst))
                break;
            // The audio thread published in between: apply the edit to its version instead.
        }
        Retire(live);
        Collect();
    }

    // Steps of the hand-over at which a test can stop the thread that reaches them.
    enum class Step {
        ReaderFoundLive,    // a read on another thread has found the live version, not yet pinned it
        SpareAboutToBeSet,  // the main thread is about to leave the spare it made in place
    };
    using StepHook = void (*)(void* context, Step step);
    // Tests only: hook(context, step) runs on the thread that reaches each step. Set before any
    // other thread uses the map; the products leave it unset.
    void SetStepHookForTests(StepHook hook, void* context)
    {
        m_pfnStepHook = hook;
        m_pStepHookContext = context;
    }

    // ---- Audio thread ----------------------------------------------------------------------
    // Marks the audio thread's read: versions seen inside the scope stay valid until it ends.
    class AudioScope
    {
    public:
        explicit AudioScope(CHalvornSharedMidiControllerMap& shared) : m_rShared(shared)
        {
            m_rShared.m_uAudioSequence.fetch_add(1, std::memory_order_seq_cst);
        }
        ~AudioScope() { m_rShared.m_uAudioSequence.fetch_add(1, std::memory_order_seq_cst); }
        AudioScope(const AudioScope&) = delete;
        AudioScope& operator=(const AudioScope&) = delete;
        const Map& Live() const { return m_rShared.m_pLive.load(std::memory_order_seq_cst)->map; }

        // Publishes the live version changed by edit (Map&, returns false to change nothing).
        // False when nothing was published: edit declined, or no spare version was ready.
        // Allocation-free and lock-free.
        template <class F>
        bool Edit(F&& edit)
        {
            Version* spare = m_rShared.TakeSpareForAudio();
            for (;;) {
                if (spare == nullptr)
                    return false;
                Version* live = m_rShared.m_pLive.load(std::memory_order_seq_cst);
                if (!spare->map.CopyWithoutAllocation(live->map)) {
                    // Made for fewer records than the map has now: the main thread frees it, and
                    // the spare it made since may fit.
                    m_rShared.HandBack(spare);
                    spare = m_rShared.m_pSpare.exchange(nullptr, std::memory_order_seq_cst);
                    continue;
                }
                if (!edit(spare->map)) {
                    m_rShared.ReturnSpare(spare);
                    return false;
                }
                if (m_rShared.m_pLive.compare_exchange_strong(live, spare, std::memory_order_seq_cst)) {
                    m_rShared.ReleaseFromAudio(live);
                    return true;
                }
            }
        }

    private:
        CHalvornSharedMidiControllerMap& m_rShared;
    };

private:
    struct Version {
        Map map;
        Version* next = nullptr;  // link in the list of versions the audio thread hands back
        std::atomic<int32_t> pins {0};  // readers on other threads that may hold this version
    };
    struct Retired {
        Version* version;
        uint32_t audioSequence;  // the audio thread's sequence when the version was retired
    };
    class ReaderMark
    {
    public:
        explicit ReaderMark(const CHalvornSharedMidiControllerMap& shared) : m_rShared(shared)
        {
            m_rShared.m_iReaders.fetch_add(1, std::memory_order_seq_cst);
        }
        ~ReaderMark() { m_rShared.m_iReaders.fetch_sub(1, std::memory_order_seq_cst); }
        ReaderMark(const ReaderMark&) = delete;
        ReaderMark& operator=(const ReaderMark&) = delete;

    private:
        const CHalvornSharedMidiControllerMap& m_rShared;
    };
    // A read on a thread other than the audio thread: the reader mark keeps every version from
    // being freed, the pin keeps the audio thread from filling the version read.
    class Pin
    {
    public:
        explicit Pin(const CHalvornSharedMidiControllerMap& shared) : m_xMark(shared)
        {
            for (;;) {
                m_pHeld = shared.m_pLive.load(std::memory_order_seq_cst);
                shared.ReachStep(Step::ReaderFoundLive);
                m_pHeld->pins.fetch_add(1, std::memory_order_seq_cst);
                // Still live after the pin was taken: the audio thread, which looks at the pins
                // only after it replaced a version, sees this one.
                if (shared.m_pLive.load(std::memory_order_seq_cst) == m_pHeld)
                    return;
                m_pHeld->pins.fetch_sub(1, std::memory_order_seq_cst);
            }
        }
        ~Pin() { m_pHeld->pins.fetch_sub(1, std::memory_order_seq_cst); }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        Version* Held() const { return m_pHeld; }

    private:
        ReaderMark m_xMark;
        Version* m_pHeld = nullptr;
    };

    // Main thread: queues replaced (none: only what the audio thread handed back).
    void Retire(Version* replaced);
    // Main thread: frees what no reader can hold; makes a spare for the audio thread.
    void Collect();
    // Audio thread: a version to publish into (the one kept back once nobody has it pinned,
    // else the main thread's spare), or none.
    Version* TakeSpareForAudio();
    // Audio thread: a spare it did not use goes back (or to the main thread when one is ready).
    void ReturnSpare(Version* spare);
    // Audio thread: the version it replaced becomes its spare when nobody has it pinned, else it
    // is kept back until nobody does.
    void ReleaseFromAudio(Version* replaced);
    void KeepBack(Version* replaced);
    void HandBack(Version* version);

    void ReachStep(Step step) const
    {
        if (m_pfnStepHook != nullptr)
            m_pfnStepHook(m_pStepHookContext, step);
    }

    std::atomic<Version*> m_pLive;
    std::atomic<Version*> m_pSpare {nullptr};
    std::atomic<Version*> m_pHandedBack {nullptr};  // versions the audio thread no longer needs
    // A version the audio thread replaced while another thread had it pinned; only the audio
    // thread takes it, once nobody has.
    std::atomic<Version*> m_pKeptBack {nullptr};
    std::atomic<uint32_t> m_uAudioSequence {0};
    mutable std::atomic<int32_t> m_iReaders {0};
    std::vector<Retired> m_vRetired;  // main thread only
    StepHook m_pfnStepHook = nullptr;
    void* m_pStepHookContext = nullptr;
};
