#include "CHalvornMacroSet.h"

#include <locale>
#include <set>
#include <sstream>

namespace
{
float ClampUnit(float f)
{
    if (f < 0.0f)
        return 0.0f;
    if (f > 1.0f)
        return 1.0f;
    return f;   // NaN stays
}

Halvorn::Macro DefaultMacro(int iId)
{
    Halvorn::Macro x;
    x.iId = iId;
    x.iOrder = -1;
    return x;
}
} // namespace

void CHalvornMacroSet::SetMacros(const std::vector<Halvorn::Macro>& vxMacros)
{
    m_xMacros.clear();
    for (const Halvorn::Macro& x : vxMacros)
        SetMacro(x);
}

void CHalvornMacroSet::SetMacro(const Halvorn::Macro& xMacro)
{
    if (xMacro.iId < 0)
        return;
    FindOrInsert(xMacro) = xMacro;
}

void CHalvornMacroSet::SetMacroMetadata(int iId, const Halvorn::MacroMetadata& xMetadata)
{
    auto it = m_xMacros.find(iId);
    if (it != m_xMacros.end())
        it->second.xMetadata = xMetadata;
}

void CHalvornMacroSet::RemoveMacro(int iId)
{
    if (iId < 0)
        return;
    m_xMacros.erase(iId);
}

Halvorn::Macro& CHalvornMacroSet::FindOrInsert(const Halvorn::Macro& xMacro)
{
    auto it = m_xMacros.find(xMacro.iId);
    if (it != m_xMacros.end())
        return it->second;
    Halvorn::Macro xPlaceholder;
    xPlaceholder.iId = -1;
    xPlaceholder.iOrder = -1;
    return m_xMacros.emplace(xMacro.iId, xPlaceholder).first->second;
}

Halvorn::Macro CHalvornMacroSet::GetMacro(int iId) const
{
    auto it = m_xMacros.find(iId);
    return it != m_xMacros.end() ? it->second : DefaultMacro(iId);
}

std::vector<Halvorn::Macro> CHalvornMacroSet::GetMacros() const
{
    std::vector<Halvorn::Macro> v;
    v.reserve(m_xMacros.size());
    for (const auto& x : m_xMacros)
        v.push_back(x.second);
    return v;
}

std::vector<int> CHalvornMacroSet::GetFollowedParameters(int iModuleId) const
{
    std::vector<int> v;
    for (const auto& x : m_xMacros)
        for (const Halvorn::MacroFollowerMapping& m : x.second.vxMappings)
            if (m.iModuleId == iModuleId && !m.bUnlinked)
                v.push_back(m.iFollowerParameter);
    return v;
}

std::vector<int> CHalvornMacroSet::GetMacrosOfModule(int iModuleId) const
{
    std::vector<int> v;
    for (const auto& x : m_xMacros)
        for (const Halvorn::MacroFollowerMapping& m : x.second.vxMappings)
            if (m.iModuleId == iModuleId)
            {
                v.push_back(x.first);
                break;
            }
    return v;
}

std::vector<int> CHalvornMacroSet::GetModulesOfMacro(int iMacroId) const
{
    std::set<int> xModules;
    auto it = m_xMacros.find(iMacroId);
    if (it != m_xMacros.end())
        for (const Halvorn::MacroFollowerMapping& m : it->second.vxMappings)
            xModules.insert(m.iModuleId);
    return std::vector<int>(xModules.begin(), xModules.end());
}

std::vector<int> CHalvornMacroSet::GetMappedModules() const
{
    std::set<int> xModules;
    for (const auto& x : m_xMacros)
        for (const Halvorn::MacroFollowerMapping& m : x.second.vxMappings)
            xModules.insert(m.iModuleId);
    return std::vector<int>(xModules.begin(), xModules.end());
}

std::vector<Halvorn::MacroFollowerValue> CHalvornMacroSet::EvaluateMacro(int iMacroId, bool bIncludeUnlinked,
                                                                        float v) const
{
    std::vector<Halvorn::MacroFollowerValue> vResult;
    auto it = m_xMacros.find(iMacroId);
    if (it == m_xMacros.end())
        return vResult;
    for (const Halvorn::MacroFollowerMapping& m : it->second.vxMappings)
    {
        const size_t n = m.vxPoints.size();
        if (m.iFollowerParameter < 0 || n < 2 || m.iMappingMode == Halvorn::MODE_UNKNOWN ||
            (m.bUnlinked && !bIncludeUnlinked))
            continue;
        size_t uUpper = n - 1;
        for (size_t k = 0; k < n; ++k)
            if (m.vxPoints[k].fMacroValue > v)
            {
                uUpper = k;
                break;
            }
        if (uUpper == 0)
            uUpper = 1;
        const Halvorn::FollowerMappingPoint& a = m.vxPoints[uUpper - 1];
        const Halvorn::FollowerMappingPoint& b = m.vxPoints[uUpper];
        float fValue;
        if (m.iMappingMode == Halvorn::MODE_DISCRETE)
            fValue = ClampUnit((v - a.fMacroValue) > (b.fMacroValue - v) ? b.fMappedValue : a.fMappedValue);
        else if (m.iMappingMode == Halvorn::MODE_CONTINOUS)
        {
            if (b.fMacroValue == a.fMacroValue)
            {
                // Two breakpoints at one macro value are a step: its lower value before it, its
                // upper value from it on (no division by zero).
                fValue = ClampUnit(v < a.fMacroValue ? a.fMappedValue : b.fMappedValue);
            }
            else
            {
                const float t = (v - a.fMacroValue) / (b.fMacroValue - a.fMacroValue);
                fValue = ClampUnit((1.0f - t) * a.fMappedValue + t * b.fMappedValue);
            }
        }
        else
            fValue = v;
        vResult.push_back({m.iModuleId, m.iFollowerParameter, fValue});
    }
    return vResult;
}

std::string CHalvornMacroSet::FormatMacroValue(int iMacroId, float v) const
{
    auto it = m_xMacros.find(iMacroId);
    if (it != m_xMacros.end() && it->second.xMetadata.bBipolar)
        v = (v - 0.5f) * 2.0f;
    std::ostringstream xStream;
    xStream << v * 100.0f;
    return xStream.str();
}

bool CHalvornMacroSet::ParseMacroValue(int iMacroId, const std::string& sText, float& fOut) const
{
    auto it = m_xMacros.find(iMacroId);
    if (it == m_xMacros.end())
        return false;
    float x = -100.0f;
    {
        std::istringstream xStream(sText);
        xStream.imbue(std::locale::classic());
        xStream >> std::ws;
        // Formatted extraction: 0 when the text does not start with a number, the largest float
        // (with its sign) when the number does not fit, which the range checks below refuse.
        if (!xStream.eof())
            xStream >> x;
    }
    if (it->second.xMetadata.bBipolar)
    {
        if (x >= -100.0f && x <= 100.0f)
        {
            fOut = x / 100.0f * 0.5f + 0.5f;
            return true;
        }
        return false;
    }
    if (x >= 0.0f && x <= 100.0f)
    {
        fOut = x / 100.0f;
        return true;
    }
    return false;
}
