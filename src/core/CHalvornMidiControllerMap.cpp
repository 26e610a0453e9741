#include "CHalvornMidiControllerMap.h"

#include <algorithm>

CHalvornMidiControllerMap::CHalvornMidiControllerMap()
{
    for (auto& list : m_aLists)
        list.fill(-1);
}

void CHalvornMidiControllerMap::Resize(int parameterCount)
{
    m_vAssignments.assign(static_cast<size_t>(std::max(parameterCount, 0)), Assignment {});
}

void CHalvornMidiControllerMap::Assign(int controller, int index)
{
    if (!IsParameter(index) || !IsController(controller))
        return;
    m_vAssignments[size_t(index)] = Assignment {controller, false, 0.0f, 1.0f};
    auto& list = m_aLists[size_t(controller)];
    auto freeEntry = std::find(list.begin(), list.end(), -1);
    if (freeEntry != list.end())
        *freeEntry = index;
}

bool CHalvornMidiControllerMap::EnterOnce(int controller, int index)
{
    auto& list = m_aLists[size_t(controller)];
    for (int32_t& entry : list) {
        if (entry == index)
            return true;
        if (entry == -1) {
            entry = index;
            return true;
        }
    }
    return false;
}

void CHalvornMidiControllerMap::AssignRange(int controller, int index, bool invert, float low, float high)
{
    if (!IsParameter(index) || !IsController(controller))
        return;
    m_vAssignments[size_t(index)] = Assignment {controller, invert, low, high};
    EnterOnce(controller, index);
}

void CHalvornMidiControllerMap::Remove(int controller, int index)
{
    if (!IsParameter(index) || !IsController(controller))
        return;
    m_vAssignments[size_t(index)] = Assignment {};
    auto& list = m_aLists[size_t(controller)];
    const size_t considered = static_cast<size_t>(std::min(ParameterCount(), kListLength));
    auto end = list.begin() + static_cast<std::ptrdiff_t>(considered);
    auto found = std::find(list.begin(), end, index);
    if (found == end)
        return;
    std::move(found + 1, end, found);
    list[considered - 1] = -1;
}

bool CHalvornMidiControllerMap::RemoveParameter(int index)
{
    if (!IsParameter(index) || m_vAssignments[size_t(index)].controller < 0)
        return false;
    Remove(m_vAssignments[size_t(index)].controller, index);
    return true;
}

void CHalvornMidiControllerMap::Clear()
{
    std::fill(m_vAssignments.begin(), m_vAssignments.end(), Assignment {});
    for (auto& list : m_aLists)
        list.fill(-1);
}

bool CHalvornMidiControllerMap::CopyWithoutAllocation(const CHalvornMidiControllerMap& other)
{
    if (m_vAssignments.capacity() < other.m_vAssignments.size())
        return false;
    m_vAssignments.assign(other.m_vAssignments.begin(), other.m_vAssignments.end());
    m_aLists = other.m_aLists;
    return true;
}

// ---- Shared map ---------------------------------------------------------------------------------

CHalvornSharedMidiControllerMap::CHalvornSharedMidiControllerMap() : m_pLive(new Version)
{
    Collect();
}

CHalvornSharedMidiControllerMap::~CHalvornSharedMidiControllerMap()
{
    // No thread reads any longer.
    Retire(nullptr);
    for (const Retired& r : m_vRetired)
        delete r.version;
    delete m_pSpare.load();
    delete m_pKeptBack.load();
    delete m_pLive.load();
}

void CHalvornSharedMidiControllerMap::Retire(Version* replaced)
{
    const uint32_t sequence = m_uAudioSequence.load(std::memory_order_seq_cst);
    if (replaced)
        m_vRetired.push_back({replaced, sequence});
    for (Version* v = m_pHandedBack.exchange(nullptr, std::memory_order_seq_cst); v != nullptr;) {
        Version* next = v->next;
        m_vRetired.push_back({v, sequence});
        v = next;
    }
}

void CHalvornSharedMidiControllerMap::Collect()
{
    // A version retired while the audio thread was outside its reads (even sequence), or whose
    // read has ended since, is out of its reach; other readers must have finished too.
    if (m_iReaders.load(std::memory_order_seq_cst) == 0) {
        const uint32_t now = m_uAudioSequence.load(std::memory_order_seq_cst);
        auto kept = m_vRetired.begin();
        for (const Retired& r : m_vRetired) {
            if ((r.audioSequence & 1u) == 0 || r.audioSequence != now)
                delete r.version;
            else
                *kept++ = r;
        }
        m_vRetired.erase(kept, m_vRetired.end());
    }
    // The spare needs room for as many records as the live version has.
    const size_t records = static_cast<size_t>(Read([](const Map& map) { return map.ParameterCount(); }));
    // Taking the spare away is safe: the audio thread only uses a spare it has taken itself. It
    // may hand one back at any moment, though (a learn it declined), made for fewer records: look
    // again until the spare left in place is one that fits.
    Version* fitting = nullptr;
    for (;;) {
        if (Version* found = m_pSpare.exchange(nullptr, std::memory_order_seq_cst)) {
            if (found->map.ReservedRecords() < records) {
                // Too small to keep, but not to be freed yet: it may be a version the audio
                // thread replaced, which a reader found live just before and is about to pin or
                // to let go of. It is freed with the retired versions once no reader can hold it.
                m_vRetired.push_back({found, m_uAudioSequence.load(std::memory_order_seq_cst)});
            } else if (fitting == nullptr) {
                fitting = found;
            } else {
                HandBack(found);  // one that fits is enough
            }
        }
        if (fitting == nullptr) {
            fitting = new Version;
            fitting->map.Resize(static_cast<int>(records));
        }
        ReachStep(Step::SpareAboutToBeSet);
        Version* expected = nullptr;
        if (m_pSpare.compare_exchange_strong(expected, fitting, std::memory_order_seq_cst))
            break;
    }
    Retire(nullptr);  // spares the audio thread handed back meanwhile
}

void CHalvornSharedMidiControllerMap::HandBack(Version* version)
{
    Version* head = m_pHandedBack.load(std::memory_order_relaxed);
    do {
        version->next = head;
    } while (!m_pHandedBack.compare_exchange_weak(head, version, std::memory_order_seq_cst,
                                                  std::memory_order_relaxed));
}

void CHalvornSharedMidiControllerMap::ReturnSpare(Version* spare)
{
    Version* expected = nullptr;
    if (!m_pSpare.compare_exchange_strong(expected, spare, std::memory_order_seq_cst))
        HandBack(spare);
}

CHalvornSharedMidiControllerMap::Version* CHalvornSharedMidiControllerMap::TakeSpareForAudio()
{
    // The kept version was replaced before it was put here: a reader that pins it from now on
    // finds it no longer live and lets go without reading it.
    if (Version* kept = m_pKeptBack.exchange(nullptr, std::memory_order_seq_cst)) {
        if (kept->pins.load(std::memory_order_seq_cst) == 0)
            return kept;
        KeepBack(kept);
    }
    return m_pSpare.exchange(nullptr, std::memory_order_seq_cst);
}

void CHalvornSharedMidiControllerMap::KeepBack(Version* replaced)
{
    Version* expected = nullptr;
    if (!m_pKeptBack.compare_exchange_strong(expected, replaced, std::memory_order_seq_cst))
        HandBack(replaced);  // one is kept already: the main thread frees this one
}

void CHalvornSharedMidiControllerMap::ReleaseFromAudio(Version* replaced)
{
    // Readers that pin from now on find the new version; one that pinned the replaced one before
    // may still read it, which then waits until its pins are gone.
    if (replaced->pins.load(std::memory_order_seq_cst) == 0)
        ReturnSpare(replaced);
    else
        KeepBack(replaced);
}
