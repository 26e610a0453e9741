// The model-with-engine's side of the sub-plug-in slots and the module queries. The single-model
// engine hosts no modules, so most of these answer from an empty module table.
#include "CHalvornModelWithEngine.h"

void CHalvornModelWithEngine::SetSubPluginTextB(int32_t slot, const std::string& text)
{
    CHalvornModel::SetSubPluginTextB(slot, text);
    if (m_pEngine && slot >= 0 && slot < GetSubPluginSlotCount())
        SetSubPluginEngineInts(slot, m_pEngine->GetModuleIntA(slot), m_pEngine->GetModuleIntB(slot));
}

std::string CHalvornModelWithEngine::FindModuleText(const std::string& a, const std::string& b) const
{
    for (const ModuleEntry& entry : GetModuleList())
        if (entry.a == a && entry.b == b)
            return entry.text;
    return "Unknown";
}

std::string CHalvornModelWithEngine::GetModuleInfoText() const
{
    return m_pEngine ? m_pEngine->GetModuleInfoText() : std::string();
}

std::vector<std::string> CHalvornModelWithEngine::GetModuleStringList(int32_t key)
{
    return m_xModuleStringLists[key];
}
