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
    m_vAssignments[size_t(index)] = Assignment {controller, 0.0f, false, 0.0f, 1.0f};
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
    m_vAssignments[size_t(index)] = Assignment {controller, 0.0f, invert, low, high};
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
