// The extended-features values of an instance (input and output blocks, gain matching, loudness
// target): the current values, their defaults (A) and factory defaults (B), a copy per program,
// two display texts per value, and the values read back from the engine's modules, kept in
// parallel vectors. The model changes them through its own operations, which notify, schedule the
// undo capture and hand values to the engine; this class only stores and answers, ignoring
// indexes outside the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CHalvornExtendedValues
{
public:
    // Indexes of the extended features that travel in a process state.
    static constexpr int32_t kFirstStoredIndex = 10;
    static constexpr int32_t kEndStoredIndex = 20;

    int32_t GetCount() const { return static_cast<int32_t>(m_vCurrent.size()); }
    // Resizes every per-value vector to count (new values 0.0, new texts empty) and keeps one
    // vector of values for each of programCount programs.
    void SetCount(int32_t count, int32_t programCount);

    // -1 outside the table.
    float GetValue(int32_t index) const { return Read(m_vCurrent, index); }
    float GetDefaultValue(int32_t index) const { return Read(m_vDefaultA, index); }
    float GetFactoryValue(int32_t index) const { return Read(m_vFactoryB, index); }
    float GetProgramValue(int32_t program, int32_t index) const;
    // Empty outside the table.
    std::string GetTextA(int32_t index) const { return ReadText(m_vTextA, index); }
    std::string GetTextB(int32_t index) const { return ReadText(m_vTextB, index); }

    // Store value (below -0.5: the default A) and answer the previous value; nothing changes and
    // false is answered when the program or index is outside the table.
    bool SetValue(int32_t index, float value, float* previous);
    bool SetProgramValue(int32_t program, int32_t index, float value, float* previous);
    // Store value as it is, without the default rule.
    void StoreValue(int32_t index, float value) { Write(m_vCurrent, index, value); }
    void SetDefaultValue(int32_t index, float value) { Write(m_vDefaultA, index, value); }
    void SetFactoryValue(int32_t index, float value) { Write(m_vFactoryB, index, value); }
    void SetTextA(int32_t index, const std::string& text) { WriteText(m_vTextA, index, text); }
    void SetTextB(int32_t index, const std::string& text) { WriteText(m_vTextB, index, text); }

    // Values read back from the engine's modules.
    const std::vector<float>& GetModuleValues() const { return m_vModuleValues; }
    void SetModuleValueCount(int32_t count);
    void SetModuleValue(int32_t index, float value) { Write(m_vModuleValues, index, value); }

private:
    static float Read(const std::vector<float>& values, int32_t index);
    static void Write(std::vector<float>& values, int32_t index, float value);
    static std::string ReadText(const std::vector<std::string>& texts, int32_t index);
    static void WriteText(std::vector<std::string>& texts, int32_t index, const std::string& text);

    std::vector<float> m_vCurrent;
    std::vector<float> m_vDefaultA;
    std::vector<float> m_vFactoryB;
    std::vector<std::vector<float>> m_vProgramValues;
    std::vector<std::string> m_vTextA;
    std::vector<std::string> m_vTextB;
    std::vector<float> m_vModuleValues;
};
