/*
 * Keeps the per-value vectors at one common length, so a single index addresses the same feature
 * in each of them. Accessors funnel through shared bounds-checked helpers, which turn a bad index
 * into a fallback result or a no-op. SetCount has to run before values can be stored, since the
 * vectors start empty.
 */
#include "CHalvornExtendedValues.h"

#include <algorithm>

namespace {

bool Inside(int32_t index, size_t size)
{
    return index >= 0 && static_cast<size_t>(index) < size;
}

}  // namespace

void CHalvornExtendedValues::SetCount(int32_t count, int32_t programCount)
{
    const size_t n = static_cast<size_t>(std::max(count, 0));
    m_vCurrent.resize(n, 0.0f);
    m_vDefaultA.resize(n, 0.0f);
    m_vFactoryB.resize(n, 0.0f);
    m_vTextA.resize(n);
    m_vTextB.resize(n);
    // Programs added here start as empty vectors, so the loop below must size old and new ones
    // alike; surviving values are kept.
    m_vProgramValues.resize(static_cast<size_t>(std::max(programCount, 0)));
    for (auto& program : m_vProgramValues)
        program.resize(n, 0.0f);
}

float CHalvornExtendedValues::GetProgramValue(int32_t program, int32_t index) const
{
    // The program is checked first because the outer subscript is unchecked; Read then checks the
    // index.
    return Inside(program, m_vProgramValues.size()) ? Read(m_vProgramValues[size_t(program)], index) : -1.0f;
}

bool CHalvornExtendedValues::SetValue(int32_t index, float value, float* previous)
{
    if (!Inside(index, m_vCurrent.size()))
        return false;
    // With a default of 0.7, passing -1.0 stores 0.7, while -0.5 itself is stored unchanged.
    if (value < -0.5f)
        value = GetDefaultValue(index);
    if (previous)
        *previous = m_vCurrent[size_t(index)];
    m_vCurrent[size_t(index)] = value;
    return true;
}

bool CHalvornExtendedValues::SetProgramValue(int32_t program, int32_t index, float value, float* previous)
{
    if (!Inside(program, m_vProgramValues.size()) || !Inside(index, m_vProgramValues[size_t(program)].size()))
        return false;
    // The default is shared by all programs, not held per program.
    if (value < -0.5f)
        value = GetDefaultValue(index);
    float& stored = m_vProgramValues[size_t(program)][size_t(index)];
    if (previous)
        *previous = stored;
    stored = value;
    return true;
}

void CHalvornExtendedValues::SetModuleValueCount(int32_t count)
{
    // Sized independently of SetCount, which leaves this vector alone.
    m_vModuleValues.resize(static_cast<size_t>(std::max(count, 0)), 0.0f);
}

float CHalvornExtendedValues::Read(const std::vector<float>& values, int32_t index)
{
    return Inside(index, values.size()) ? values[size_t(index)] : -1.0f;
}

void CHalvornExtendedValues::Write(std::vector<float>& values, int32_t index, float value)
{
    if (Inside(index, values.size()))
        values[size_t(index)] = value;
}

std::string CHalvornExtendedValues::ReadText(const std::vector<std::string>& texts, int32_t index)
{
    return Inside(index, texts.size()) ? texts[size_t(index)] : std::string();
}

void CHalvornExtendedValues::WriteText(std::vector<std::string>& texts, int32_t index, const std::string& text)
{
    if (Inside(index, texts.size()))
        texts[size_t(index)] = text;
}
