// The extended-features values of an instance (input and output blocks, gain matching, loudness
// target): the current values, their defaults (A) and factory defaults (B), kept in parallel
// vectors. The model changes them through its own operations, which notify and schedule the undo
// capture; this class only stores and answers, ignoring indexes outside the table.
#pragma once

#include <cstdint>
#include <vector>

class CHalvornExtendedValues
{
public:
    // Indexes of the extended features that travel in a process state.
    static constexpr int32_t kFirstStoredIndex = 10;
    static constexpr int32_t kEndStoredIndex = 20;

    int32_t GetCount() const { return static_cast<int32_t>(m_vCurrent.size()); }
    void SetCount(int32_t count);

    // -1 outside the table.
    float GetValue(int32_t index) const { return Read(m_vCurrent, index); }
    float GetDefaultValue(int32_t index) const { return Read(m_vDefaultA, index); }
    float GetFactoryValue(int32_t index) const { return Read(m_vFactoryB, index); }

    // Stores value (below -0.5: the default A); answers the previous value, or nothing changes
    // and false is answered when index is outside the table.
    bool SetValue(int32_t index, float value, float* previous);
    void SetDefaultValue(int32_t index, float value) { Write(m_vDefaultA, index, value); }
    void SetFactoryValue(int32_t index, float value) { Write(m_vFactoryB, index, value); }

private:
    static float Read(const std::vector<float>& values, int32_t index);
    static void Write(std::vector<float>& values, int32_t index, float value);

    std::vector<float> m_vCurrent;
    std::vector<float> m_vDefaultA;
    std::vector<float> m_vFactoryB;
};
