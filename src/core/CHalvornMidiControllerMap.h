// The bindings of MIDI controllers to plug-in parameters: one assignment record per parameter
// and one list of up to 100 parameter indices per controller. Controllers 0..127 are the MIDI
// control changes, 128 pitch bend, 129 channel pressure, 130 polyphonic key pressure.
// The model owns one map and raises its notifications around these operations; the map itself
// notifies nobody. All operations are fixed-size and allocation-free except Resize, so the MIDI
// input can run on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
        float lastValue = 0.0f;   // last value this binding moved the parameter to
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

private:
    std::vector<Assignment> m_vAssignments;
    std::array<std::array<int32_t, kListLength>, kControllerCount> m_aLists;
};
