#include "CHalvornExtendedValues.h"

#include <algorithm>

void CHalvornExtendedValues::SetCount(int32_t count)
{
    const size_t n = static_cast<size_t>(std::max(count, 0));
    m_vCurrent.resize(n, 0.0f);
    m_vDefaultA.resize(n, 0.0f);
    m_vFactoryB.resize(n, 0.0f);
}

bool CHalvornExtendedValues::SetValue(int32_t index, float value, float* previous)
{
    if (index < 0 || static_cast<size_t>(index) >= m_vCurrent.size())
        return false;
    if (value < -0.5f)
        value = GetDefaultValue(index);
    if (previous)
        *previous = m_vCurrent[size_t(index)];
    m_vCurrent[size_t(index)] = value;
    return true;
}

float CHalvornExtendedValues::Read(const std::vector<float>& values, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < values.size() ? values[size_t(index)] : -1.0f;
}

void CHalvornExtendedValues::Write(std::vector<float>& values, int32_t index, float value)
{
    if (index >= 0 && static_cast<size_t>(index) < values.size())
        values[size_t(index)] = value;
}
