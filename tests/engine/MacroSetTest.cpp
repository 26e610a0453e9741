// The macro set: storing by id, metadata, module queries, evaluation and percentage texts.
#include <gtest/gtest.h>

#include <cmath>

#include "CHalvornMacroSet.h"

namespace
{
// Builds macros by hand, stores them in a new CHalvornMacroSet and compares what its queries
// return. Mapping turns number pairs into the breakpoints of one follower mapping, and MakeMacro
// wraps such mappings into a macro under a chosen id. Evaluation and percentage parsing run
// through case tables, where each row also says whether a result is expected at all. The sets are
// local to their tests, so no state passes from one test to another.
Halvorn::MacroFollowerMapping Mapping(int iModule, int iParameter, int iMode, std::vector<std::pair<float, float>> vPoints,
                                      bool bUnlinked = false)
{
    Halvorn::MacroFollowerMapping m;
    m.iModuleId = iModule;
    m.iFollowerParameter = iParameter;
    m.iMappingMode = iMode;
    m.bUnlinked = bUnlinked;
    for (auto& p : vPoints)
        m.vxPoints.push_back({p.first, p.second});
    return m;
}

// Every macro made here has iOrder 0, so tests that expect ascending lists depend on the ids, and
// an iOrder of -1 can only come from the set's answer for an unknown id.
Halvorn::Macro MakeMacro(int iId, std::vector<Halvorn::MacroFollowerMapping> vMappings, bool bBipolar = false)
{
    Halvorn::Macro x;
    x.iId = iId;
    x.iOrder = 0;
    x.vxMappings = std::move(vMappings);
    x.xMetadata.bBipolar = bBipolar;
    return x;
}
} // namespace

TEST(MacroSet, StoresByIdAndIgnoresNegativeIds)
{
    CHalvornMacroSet xSet;
    Halvorn::Macro a = MakeMacro(3, {});
    a.xMetadata.sName = "a";
    Halvorn::Macro b = MakeMacro(3, {});
    b.xMetadata.sName = "b";
    // Two entries share id 3 and one has a negative id, so one record remains, and the later
    // entry's name "b" wins.
    xSet.SetMacros({a, MakeMacro(-1, {}), b});
    ASSERT_EQ(xSet.Size(), 1u);
    EXPECT_EQ(xSet.GetMacro(3).xMetadata.sName, "b");
    xSet.SetMacroMetadata(9, a.xMetadata);   // unknown id: no record made
    EXPECT_EQ(xSet.Size(), 1u);
    EXPECT_EQ(xSet.GetMacro(9).iOrder, -1);
    EXPECT_EQ(xSet.GetMacro(9).iId, 9);
    xSet.SetMacro(MakeMacro(1, {}));
    EXPECT_EQ(xSet.GetMacros().front().iId, 1);   // ascending ids
    // Removing a negative or unknown id must change nothing. The closing size of 1 also shows that
    // the lookups of id 9 above left no record behind.
    xSet.RemoveMacro(-1);
    xSet.RemoveMacro(42);
    xSet.RemoveMacro(1);
    EXPECT_EQ(xSet.Size(), 1u);
}

TEST(MacroSet, EvaluationTable)
{
    using Halvorn::MODE_CONTINOUS;
    using Halvorn::MODE_DISCRETE;
    using Halvorn::MODE_UNKNOWN;
    // With points (0, 0.2) and (1, 0.8), value 0.5 gives 0.2 + 0.5 * 0.6 = 0.5, and value 2
    // follows the same line to 1.4 before clamping. Discrete mode takes the nearest breakpoint:
    // with points at 0, 0.5 and 1, value 0.25 is a tie and takes the lower one's 0.2, while 0.3 is
    // nearer to 0.5 and gives 0.6.
    struct Case
    {
        Halvorn::MacroFollowerMapping xMapping;
        bool bIncludeUnlinked;
        float fValue;
        // False means the mapping yields no entry at all, not an entry of 0; fExpected is then not
        // read.
        bool bProduces;
        float fExpected;
    } const kCases[] = {
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0.2f}, {1, 0.8f}}), false, 0.5f, true, 0.5f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0.2f}, {1, 0.8f}}), false, 0.0f, true, 0.2f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0.2f}, {1, 0.8f}}), false, 2.0f, true, 1.0f},   // 1.4 clamped
        {Mapping(1, 0, MODE_DISCRETE, {{0, 0}, {1, 1}}), false, 0.5f, true, 0.0f},          // tie: lower
        {Mapping(1, 0, MODE_DISCRETE, {{0, 0}, {1, 1}}), false, 0.51f, true, 1.0f},
        {Mapping(1, 0, 7, {{0, 0}, {1, 1}}), false, 1.7f, true, 1.7f},                        // other mode: v, unclamped
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}}), false, 0.5f, false, 0.0f},                 // one point
        {Mapping(1, 0, MODE_UNKNOWN, {{0, 0}, {1, 1}}), false, 0.5f, false, 0.0f},
        {Mapping(1, -1, MODE_CONTINOUS, {{0, 0}, {1, 1}}), false, 0.5f, false, 0.0f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}, {1, 1}}, true), false, 0.5f, false, 0.0f},    // unlinked
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}, {1, 1}}, true), true, 0.5f, true, 0.5f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}, {1, 1}}), false, -0.5f, true, 0.0f},          // extended, clamped
        {Mapping(1, 0, MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), false, 0.25f, true, 0.2f},
        {Mapping(1, 0, MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), false, 0.3f, true, 0.6f},
        {Mapping(1, 0, MODE_DISCRETE, {{0, 0.2f}, {0.5f, 0.6f}, {1, 1}}), false, 2.0f, true, 1.0f},
        // Two breakpoints at one macro value: a step, its lower value before it, its upper from it on.
        {Mapping(1, 0, MODE_CONTINOUS, {{0.5f, 0.3f}, {0.5f, 0.9f}}), false, 0.7f, true, 0.9f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0.5f, 0.3f}, {0.5f, 0.9f}}), false, 0.5f, true, 0.9f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0.5f, 0.3f}, {0.5f, 0.9f}}), false, 0.2f, true, 0.3f},
        {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}, {0.5f, 0.4f}, {0.5f, 0.8f}}), false, 0.9f, true, 0.8f},
    };
    for (const Case& c : kCases)
    {
        CHalvornMacroSet xSet;
        xSet.SetMacro(MakeMacro(5, {c.xMapping}));
        const auto v = xSet.EvaluateMacro(5, c.bIncludeUnlinked, c.fValue);
        // This has to be an ASSERT, because v[0] is read below and an empty result would be
        // indexed out of range.
        ASSERT_EQ(v.size(), c.bProduces ? 1u : 0u) << "value " << c.fValue;
        if (c.bProduces)
        {
            EXPECT_NEAR(v[0].fValue, c.fExpected, 1e-6f);
        }
    }
    CHalvornMacroSet xNan;
    // Interpolating towards a NaN breakpoint gives NaN, and the clamp to 0..1 must not turn it
    // into one of its bounds. It is checked with isnan because NaN compares unequal to everything.
    xNan.SetMacro(MakeMacro(5, {Mapping(1, 0, MODE_CONTINOUS, {{0, 0}, {1, std::nanf("")}})}));
    ASSERT_EQ(xNan.EvaluateMacro(5, false, 0.5f).size(), 1u);
    EXPECT_TRUE(std::isnan(xNan.EvaluateMacro(5, false, 0.5f)[0].fValue));   // NaN is kept
    CHalvornMacroSet xEmpty;
    EXPECT_TRUE(xEmpty.EvaluateMacro(5, true, 0.5f).empty());
}

TEST(MacroSet, ModuleQueries)
{
    CHalvornMacroSet xSet;
    // Macro 2 maps module 7 twice to the same parameter and module 3 through an unlinked mapping.
    // It is stored before macro 1, so the sorted answers below cannot come from insertion order.
    xSet.SetMacro(MakeMacro(2, {Mapping(7, 1, 1, {{0, 0}, {1, 1}}), Mapping(3, 4, 1, {{0, 0}, {1, 1}}, true),
                                 Mapping(7, 1, 1, {{0, 0}, {1, 1}})}));
    xSet.SetMacro(MakeMacro(1, {Mapping(3, 9, 1, {{0, 0}, {1, 1}})}));
    // One entry per linked mapping: the parameter mapped twice is listed twice, whereas the module
    // lists below name module 7 once.
    EXPECT_EQ(xSet.GetFollowedParameters(7), (std::vector<int>{1, 1}));
    EXPECT_EQ(xSet.GetFollowedParameters(3), (std::vector<int>{9}));   // the unlinked one is left out
    // Unlinked mappings do count here: macro 2 reaches module 3 only through one, yet it is
    // listed.
    EXPECT_EQ(xSet.GetMacrosOfModule(3), (std::vector<int>{1, 2}));
    EXPECT_EQ(xSet.GetModulesOfMacro(2), (std::vector<int>{3, 7}));
    EXPECT_TRUE(xSet.GetModulesOfMacro(99).empty());
    EXPECT_EQ(xSet.GetMappedModules(), (std::vector<int>{3, 7}));
}

TEST(MacroSet, PercentTextsTable)
{
    CHalvornMacroSet xSet;
    xSet.SetMacro(MakeMacro(1, {}, false));
    xSet.SetMacro(MakeMacro(2, {}, true));
    EXPECT_EQ(xSet.FormatMacroValue(1, 0.5f), "50");
    // A bipolar macro spreads 0..1 over -100..100, so 0.75 becomes 0.75 * 200 - 100 = 50.
    EXPECT_EQ(xSet.FormatMacroValue(2, 0.75f), "50");
    EXPECT_EQ(xSet.FormatMacroValue(9, 0.25f), "25");   // unknown: unipolar
    EXPECT_EQ(xSet.MacroUnit(1), "%");
    // Parsing reverses the formatting: a bipolar "0" gives (0 + 100) / 200 = 0.5. Text without a
    // number still succeeds with 0.0, even for the bipolar macro, but an empty text is refused.
    // "5e1x" is read as 50 and its tail ignored. Id 9 is refused here, although formatting accepts
    // it.
    struct Case
    {
        int iId;
        const char* pszText;
        bool bOk;
        float fExpected;
    } const kCases[] = {
        {1, "50", true, 0.5f},  {1, " 100 %", true, 1.0f}, {1, "101", false, 0},  {1, "-1", false, 0},
        {1, "", false, 0},      {1, "abc", true, 0.0f},     {2, "-100", true, 0.0f}, {2, "0", true, 0.5f},
        {2, "  ", true, 0.0f},  {2, "150", false, 0},       {9, "50", false, 0},
        // A number too large for a float saturates, and the range checks refuse it.
        {1, "1e40", false, 0},  {2, "-1e40", false, 0},     {2, "1e40", false, 0},  {1, "5e1x", true, 0.5f},
    };
    for (const Case& c : kCases)
    {
        // No accepted text can give -5, so finding it unchanged after a refusal proves that the
        // output was left alone.
        float f = -5.0f;
        EXPECT_EQ(xSet.ParseMacroValue(c.iId, c.pszText, f), c.bOk) << c.iId << " '" << c.pszText << "'";
        if (c.bOk)
        {
            EXPECT_NEAR(f, c.fExpected, 1e-6f);
        }
        else
        {
            EXPECT_EQ(f, -5.0f);
        }
    }
}
