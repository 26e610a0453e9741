/*
 * Keeps a versioned table of macros keyed by id and turns a macro value into the parameter values
 * of its followers. Changes go through m_xTable.Edit, while queries open a Reader and copy their
 * results out of that one version. Evaluation runs from EvaluateMacro through ForEachFollowerValue
 * to EvaluateFollower, which handles one mapping without touching the table. FormatMacroValue and
 * ParseMacroValue convert between a 0 to 1 value and percent, with bipolar macros spanning -100 to
 * 100.
 */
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

// GetMacro's answer for an unknown id: the id asked for, order -1, and the type's own defaults
// elsewhere.
Halvorn::Macro DefaultMacro(int iId)
{
    Halvorn::Macro x;
    x.iId = iId;
    x.iOrder = -1;
    return x;
}
} // namespace

// Replaces the whole set in a single edit, so a reader sees the old set or the new one and no mix.
// Negative ids are skipped, a repeated id keeps its last entry, and an empty vector empties the
// table.
void CHalvornMacroSet::SetMacros(const std::vector<Halvorn::Macro>& vxMacros)
{
    m_xTable.Edit([&](Table& xTable) {
        xTable.clear();
        for (const Halvorn::Macro& x : vxMacros)
            if (x.iId >= 0)
                xTable[x.iId] = x;
    });
}

void CHalvornMacroSet::SetMacro(const Halvorn::Macro& xMacro)
{
    if (xMacro.iId < 0)
        return;
    m_xTable.Edit([&](Table& xTable) { xTable[xMacro.iId] = xMacro; });
}

void CHalvornMacroSet::SetMacroMetadata(int iId, const Halvorn::MacroMetadata& xMetadata)
{
    {
        // This check spares an edit, and with it a new table version, when the id is unknown. The
        // inner scope ends the Reader before Edit runs, so this call no longer holds the version
        // being replaced.
        const Reader xTable(m_xTable);
        if (xTable->find(iId) == xTable->end())
            return;
    }
    m_xTable.Edit([&](Table& xTable) {
        // Looked up again because another edit may have removed the macro since the check.
        auto it = xTable.find(iId);
        if (it != xTable.end())
            it->second.xMetadata = xMetadata;
    });
}

void CHalvornMacroSet::RemoveMacro(int iId)
{
    if (iId < 0)
        return;
    {
        const Reader xTable(m_xTable);
        if (xTable->find(iId) == xTable->end())
            return;
    }
    m_xTable.Edit([&](Table& xTable) { xTable.erase(iId); });
}

Halvorn::Macro CHalvornMacroSet::GetMacro(int iId) const
{
    const Reader xTable(m_xTable);
    auto it = xTable->find(iId);
    return it != xTable->end() ? it->second : DefaultMacro(iId);
}

std::vector<Halvorn::Macro> CHalvornMacroSet::GetMacros() const
{
    const Reader xTable(m_xTable);
    std::vector<Halvorn::Macro> v;
    v.reserve(xTable->size());
    for (const auto& x : *xTable)
        v.push_back(x.second);
    return v;
}

// Lists linked followers only, by macro id and then mapping order; a parameter driven by two
// macros appears twice.
std::vector<int> CHalvornMacroSet::GetFollowedParameters(int iModuleId) const
{
    const Reader xTable(m_xTable);
    std::vector<int> v;
    for (const auto& x : *xTable)
        for (const Halvorn::MacroFollowerMapping& m : x.second.vxMappings)
            if (m.iModuleId == iModuleId && !m.bUnlinked)
                v.push_back(m.iFollowerParameter);
    return v;
}

// Unlinked mappings count here, unlike in GetFollowedParameters; the break adds a macro once
// however many of its mappings name the module.
std::vector<int> CHalvornMacroSet::GetMacrosOfModule(int iModuleId) const
{
    const Reader xTable(m_xTable);
    std::vector<int> v;
    for (const auto& x : *xTable)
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
    const Reader xTable(m_xTable);
    std::set<int> xModules;
    auto it = xTable->find(iMacroId);
    if (it != xTable->end())
        for (const Halvorn::MacroFollowerMapping& m : it->second.vxMappings)
            xModules.insert(m.iModuleId);
    return std::vector<int>(xModules.begin(), xModules.end());
}

std::vector<int> CHalvornMacroSet::GetMappedModules() const
{
    const Reader xTable(m_xTable);
    std::set<int> xModules;
    for (const auto& x : *xTable)
        for (const Halvorn::MacroFollowerMapping& m : x.second.vxMappings)
            xModules.insert(m.iModuleId);
    return std::vector<int>(xModules.begin(), xModules.end());
}

size_t CHalvornMacroSet::Size() const
{
    const Reader xTable(m_xTable);
    return xTable->size();
}

std::vector<Halvorn::MacroFollowerValue> CHalvornMacroSet::EvaluateMacro(int iMacroId, bool bIncludeUnlinked,
                                                                        float v) const
{
    std::vector<Halvorn::MacroFollowerValue> vResult;
    ForEachFollowerValue(iMacroId, bIncludeUnlinked, v,
                         [&](const Halvorn::MacroFollowerValue& x) { vResult.push_back(x); });
    return vResult;
}

bool CHalvornMacroSet::EvaluateFollower(const Halvorn::MacroFollowerMapping& m, bool bIncludeUnlinked, float v,
                                        Halvorn::MacroFollowerValue& xOut)
{
    const size_t n = m.vxPoints.size();
    if (m.iFollowerParameter < 0 || n < 2 || m.iMappingMode == Halvorn::MODE_UNKNOWN ||
        (m.bUnlinked && !bIncludeUnlinked))
        return false;
    // Takes the first point strictly above v as the segment's upper end, or the last point when
    // there is none, which relies on points ascending by macro value. With points at 0, 0.5 and 1,
    // v = 0.5 selects the segment from 0.5 to 1.
    size_t uUpper = n - 1;
    for (size_t k = 0; k < n; ++k)
        if (m.vxPoints[k].fMacroValue > v)
        {
            uUpper = k;
            break;
        }
    // Below the first point the first segment is used too, so continuous mode extends its line:
    // from (0.2, 0.3) and (0.6, 0.5), v = 0 gives t = -0.5 and the value 0.2.
    if (uUpper == 0)
        uUpper = 1;
    const Halvorn::FollowerMappingPoint& a = m.vxPoints[uUpper - 1];
    const Halvorn::FollowerMappingPoint& b = m.vxPoints[uUpper];
    float fValue;
    // The nearer point wins and a tie goes to the lower one: between points at 0 and 1, v = 0.5
    // gives a's value.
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
    xOut = {m.iModuleId, m.iFollowerParameter, fValue};
    return true;
}

std::string CHalvornMacroSet::FormatMacroValue(int iMacroId, float v) const
{
    bool bBipolar = false;
    {
        const Reader xTable(m_xTable);
        auto it = xTable->find(iMacroId);
        bBipolar = it != xTable->end() && it->second.xMetadata.bBipolar;
    }
    // Moves the centre to zero: 0.75 becomes 0.5 and shows as 50, while 0.25 shows as -50.
    if (bBipolar)
        v = (v - 0.5f) * 2.0f;
    std::ostringstream xStream;
    xStream << v * 100.0f;
    return xStream.str();
}

bool CHalvornMacroSet::ParseMacroValue(int iMacroId, const std::string& sText, float& fOut) const
{
    bool bBipolar = false;
    {
        const Reader xTable(m_xTable);
        auto it = xTable->find(iMacroId);
        if (it == xTable->end())
            return false;
        bBipolar = it->second.xMetadata.bBipolar;
    }
    // Blank text leaves this start value: outside the unipolar range, so refused, but the low end
    // of a bipolar macro, giving 0.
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
    if (bBipolar)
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
