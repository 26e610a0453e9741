// CHalvornMacroSet: the table of a plug-in's macros by id (ascending), owned by the engine when the
// product enables macros. It stores, reads and removes macros, answers which modules and follower
// parameters they touch, evaluates a macro value for each follower, and shows and parses macro
// values as percentages.
//
// Threads: the table is edited on the control side, and read from any thread: a macro control set
// by the host's audio or automation thread drives its followers while the control side may be
// changing the macros. Every read sees one whole version of the table; an edit publishes a changed
// copy and the version it replaced is freed once no reader holds it. ForEachFollowerValue, the
// setter's path, takes no lock and allocates nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "HalvornMacro.h"
#include "HalvornVersioned.h"

class CHalvornMacroSet
{
public:
    void SetMacros(const std::vector<Halvorn::Macro>& vxMacros);
    void SetMacro(const Halvorn::Macro& xMacro);
    void SetMacroMetadata(int iId, const Halvorn::MacroMetadata& xMetadata);
    void RemoveMacro(int iId);

    Halvorn::Macro GetMacro(int iId) const;
    std::vector<Halvorn::Macro> GetMacros() const;
    std::vector<int> GetFollowedParameters(int iModuleId) const;
    std::vector<int> GetMacrosOfModule(int iModuleId) const;
    std::vector<int> GetModulesOfMacro(int iMacroId) const;
    std::vector<int> GetMappedModules() const;
    std::vector<Halvorn::MacroFollowerValue> EvaluateMacro(int iMacroId, bool bIncludeUnlinked, float fValue) const;
    // Calls fnVisit (const Halvorn::MacroFollowerValue&) with what each follower of the macro
    // becomes at fValue, in the order EvaluateMacro gives them, all from one version of the table.
    template <typename F>
    void ForEachFollowerValue(int iMacroId, bool bIncludeUnlinked, float fValue, F&& fnVisit) const
    {
        const Reader xTable(m_xTable);
        auto it = xTable->find(iMacroId);
        if (it == xTable->end())
            return;
        for (const Halvorn::MacroFollowerMapping& m : it->second.vxMappings)
        {
            Halvorn::MacroFollowerValue x;
            if (EvaluateFollower(m, bIncludeUnlinked, fValue, x))
                fnVisit(static_cast<const Halvorn::MacroFollowerValue&>(x));
        }
    }
    std::string FormatMacroValue(int iMacroId, float fValue) const;
    std::string MacroUnit(int iMacroId) const { return "%"; }
    bool ParseMacroValue(int iMacroId, const std::string& sText, float& fOut) const;

    size_t Size() const;

private:
    using Table = std::map<int, Halvorn::Macro>;
    using Reader = HalvornVersioned<Table>::Reader;
    // What mapping m gives at v; false for a mapping that drives nothing.
    static bool EvaluateFollower(const Halvorn::MacroFollowerMapping& m, bool bIncludeUnlinked, float v,
                                 Halvorn::MacroFollowerValue& xOut);

    HalvornVersioned<Table> m_xTable;
};
