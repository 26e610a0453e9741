// CHalvornMacroSet: the table of a plug-in's macros by id (ascending), owned by the engine when the
// product enables macros. It stores, reads and removes macros, answers which modules and follower
// parameters they touch, evaluates a macro value for each follower, and shows and parses macro
// values as percentages. No lock: callers keep to one thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "HalvornMacro.h"

class CHalvornMacroSet
{
public:
    void SetMacros(const std::vector<Halvorn::Macro>& vxMacros);
    void SetMacro(const Halvorn::Macro& xMacro);
    void SetMacroMetadata(int iId, const Halvorn::MacroMetadata& xMetadata);
    void RemoveMacro(int iId);
    Halvorn::Macro& FindOrInsert(const Halvorn::Macro& xMacro);

    Halvorn::Macro GetMacro(int iId) const;
    std::vector<Halvorn::Macro> GetMacros() const;
    std::vector<int> GetFollowedParameters(int iModuleId) const;
    std::vector<int> GetMacrosOfModule(int iModuleId) const;
    std::vector<int> GetModulesOfMacro(int iMacroId) const;
    std::vector<int> GetMappedModules() const;
    std::vector<Halvorn::MacroFollowerValue> EvaluateMacro(int iMacroId, bool bIncludeUnlinked, float fValue) const;
    std::string FormatMacroValue(int iMacroId, float fValue) const;
    std::string MacroUnit(int iMacroId) const { return "%"; }
    bool ParseMacroValue(int iMacroId, const std::string& sText, float& fOut) const;

    size_t Size() const { return m_xMacros.size(); }

private:
    std::map<int, Halvorn::Macro> m_xMacros;
};
