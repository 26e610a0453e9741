// Model parameter records: quantisation and the store rule, value texts, text parsing, ids,
// meter records and the model buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CHalvornAmpBuffer.h"
#include "CHalvornAmpParameter.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Kind 0 is continuous and kind 1 stepped in the tables below. The record comes back by value, so
// a test can add points or names to its own without touching another's.
CHalvornAmpParameter MakeRecord(int iKind, int iSteps, float fDefault = 0.0f)
{
    CHalvornAmpParameter x;
    x.Setup(HalvornFourCC('t', 'e', 's', 't'), "Test", "Tst", iKind, fDefault, iSteps, true, -1);
    return x;
}

// The names sit at 0, 0.5 and 1, which are also the values of a three-step record, so one set of
// names serves the continuous and the stepped case.
CHalvornAmpParameter MakeTypeSwitch(int iKind, int iSteps)
{
    CHalvornAmpParameter x = MakeRecord(iKind, iSteps);
    x.AddValueName("Shelf", 0.0f);
    x.AddValueName("Bell", 0.5f);
    x.AddValueName("Cut", 1.0f);
    return x;
}

// Both segments rise by 30 per unit of value: 0.75 lies halfway between 0.5 and 1 and so shows
// 7.5.
CHalvornAmpParameter MakeGain()
{
    CHalvornAmpParameter x = MakeRecord(0, 101);
    x.SetDecimals(1);
    x.AddDisplayPoint(0.0f, -15.0f);
    x.AddDisplayPoint(0.5f, 0.0f);
    x.AddDisplayPoint(1.0f, 15.0f);
    return x;
}

// A threshold knob: "OFF" at 0, then +40 dB down to -24 dB, shown with a plus sign.
CHalvornAmpParameter MakeThreshold()
{
    CHalvornAmpParameter x = MakeRecord(0, 100);
    // A value between this name and the first number point still shows the name: 0.005 gives OFF,
    // 0.01 gives +40.0. From there the numbers fall as the value rises, so text and parsing must
    // both cope with a descending segment; 0.255 is the middle of 0.01 and 0.5 and shows +20.0.
    x.AddValueName("OFF", 0.0f);
    x.AddDisplayPoint(0.01f, 40.0f);
    x.AddDisplayPoint(0.5f, 0.0f);
    x.AddDisplayPoint(1.0f, -24.0f);
    x.SetDecimals(1);
    x.SetShowPlus(true);
    return x;
}
} // namespace

// A stepped value goes to bucket trunc(value x steps), which is multiplied by the step size 1 /
// (steps - 1) and limited to 1. From 1001 steps on the nearest interval is taken instead: 0.25 x
// 1999 = 499.75, plus 0.5, truncates to 500.
TEST(ParameterQuantisation, StepRuleTable)
{
    struct Case
    {
        int iKind;
        int iSteps;
        float fIn;
        float fExpected;
    } const kCases[] = {
        {1, 31, 0.5f, 0.5f},                    // trunc(15.5) = 15 -> 15/30
        {1, 31, 0.52f, 16.0f / 30.0f},          // trunc(16.12) = 16
        {1, 3, 1.0f, 1.0f},                     // 3 x 0.5 = 1.5, clamped
        {1, 3, 0.66f, 0.5f},                    // trunc(1.98) = 1
        {1, 3, 0.0f, 0.0f},
        {1, 2, 0.49f, 0.0f},
        {1, 2, 0.5f, 1.0f},
        {1, 1000, 0.9995f, 999.0f / 999.0f},    // still bucketed below 1001 steps
        {1, 2000, 0.25f, 500.0f / 1999.0f},     // nearest of 1999 intervals
        {1, 1001, 0.5004f, 500.0f / 1000.0f},   // 500.4 + 0.5 -> 500
        {0, 101, 1.7f, 1.0f},                   // continuous: clamp only
        {0, 101, -0.2f, 0.0f},
        {0, 101, 0.123f, 0.123f},
        {1, 1, 0.7f, 0.7f},                     // one step: not stepped
        {1, 31, -0.5f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        // The one-step row divides by zero and hands over infinity; its expected 0.7 shows that
        // the step size plays no part there.
        const float fStep = 1.0f / static_cast<float>(c.iSteps - 1);
        EXPECT_NEAR(HalvornQuantise(c.fIn, c.iKind, c.iSteps, fStep), c.fExpected, 1e-6f)
            << "kind " << c.iKind << " steps " << c.iSteps << " value " << c.fIn;
    }
    // A NaN passes the quantiser unchanged; the store rule refuses it (below).
    EXPECT_TRUE(std::isnan(HalvornQuantise(kNaN, 1, 31, 1.0f / 30.0f)));
    EXPECT_TRUE(std::isnan(HalvornQuantise(kNaN, 0, 101, 0.01f)));
    // Infinities compare like ordinary numbers, so the clamp takes them to the ends of the range;
    // a NaN fails every ordering comparison and slips past it.
    EXPECT_EQ(HalvornQuantise(kInf, 1, 31, 1.0f / 30.0f), 1.0f);
    EXPECT_EQ(HalvornQuantise(-kInf, 0, 101, 0.01f), 0.0f);
}

TEST(ParameterStore, KeepsValueQuantisesNormalisedWritesLiveAndRefusesNonFinite)
{
    CHalvornAmpParameter xBlank;
    EXPECT_EQ(xBlank.m_sName, "No Parameter");
    EXPECT_EQ(xBlank.m_sShortName, "");
    EXPECT_EQ(xBlank.m_iSteps, 101);
    EXPECT_EQ(HalvornIdToString(xBlank.m_llId), "0000");

    CHalvornAmpParameter x = MakeRecord(0, 101);
    // Starts outside 0..1, so a write through m_pfLive cannot be missed.
    float fLive = -1.0f;
    x.m_pfLive = &fLive;
    // Three places take the value: m_fValue keeps the raw 1.7, while the normalised value and the
    // live float get the clamped 1.0.
    EXPECT_TRUE(x.Store(1.7f));
    EXPECT_EQ(x.m_fValue, 1.7f);
    EXPECT_EQ(x.m_fNormalised, 1.0f);
    EXPECT_EQ(fLive, 1.0f);

    // A refused store must leave all three places as the 1.7 store left them, not merely return
    // false.
    for (float fBad : {kNaN, kInf, -kInf})
    {
        EXPECT_FALSE(x.Store(fBad));
        EXPECT_EQ(x.m_fValue, 1.7f);
        EXPECT_EQ(x.m_fNormalised, 1.0f);
        EXPECT_EQ(fLive, 1.0f);
    }

    CHalvornAmpParameter xStepped = MakeRecord(1, 3, 1.0f);
    // The default passes the same step rule: 1.0 x 3 = 3, times the step size 1 / (3 - 1) = 0.5,
    // is 1.5, limited to 1.
    EXPECT_EQ(xStepped.m_fValue, 1.0f);
    EXPECT_EQ(xStepped.m_fNormalised, 1.0f);
    EXPECT_EQ(xStepped.m_fStepSize, 0.5f);
}

// A leading underscore hides a parameter, and the full prefix "_meter" also makes it a meter;
// "_mete", one letter short, is hidden only. The empty name sets neither flag.
TEST(ParameterStore, NameDecidesHiddenAndMeterFlags)
{
    struct Case
    {
        const char* pszName;
        bool bHidden;
        bool bMeter;
    } const kCases[] = {
        {"Gain", false, false}, {"_bypass", true, false}, {"_meterGR", true, true}, {"_mete", true, false}, {"", false, false},
    };
    for (const Case& c : kCases)
    {
        CHalvornAmpParameter x;
        x.SetName(c.pszName);
        EXPECT_EQ(x.m_bHidden, c.bHidden) << c.pszName;
        EXPECT_EQ(x.m_bMeter, c.bMeter) << c.pszName;
    }
}

TEST(ParameterValueText, NamedAndNumberPointsTable)
{
    const CHalvornAmpParameter xContinuous = MakeTypeSwitch(0, 101);
    // The stepped record quantises before it looks for a name, so it can differ from the nearest
    // name: 0.7 x 3 = 2.1 gives step 2, value 1.0, "Cut", although 0.7 is closer to "Bell" at 0.5.
    const CHalvornAmpParameter xStepped = MakeTypeSwitch(1, 3);
    const CHalvornAmpParameter xGain = MakeGain();
    const CHalvornAmpParameter xThreshold = MakeThreshold();
    // The rows point at the records above, which therefore have to live until the loop has ended.
    struct Case
    {
        const CHalvornAmpParameter* p;
        float fValue;
        const char* pszExpected;
    } const kCases[] = {
        {&xContinuous, 0.2f, "Shelf"},  {&xContinuous, 0.25f, "Shelf"}, // a tie keeps the left name
        {&xContinuous, 0.3f, "Bell"},   {&xContinuous, 1.0f, "Cut"},     {&xContinuous, 0.76f, "Cut"},
        {&xStepped, 0.2f, "Shelf"},     {&xStepped, 0.4f, "Bell"},       {&xStepped, 0.7f, "Cut"},
        {&xGain, 0.75f, "7.5"},         {&xGain, 0.0f, "-15.0"},         {&xGain, 1.0f, "15.0"},
        {&xGain, 0.5f, "0.0"},          {&xGain, 2.0f, "15.0"},          // clamped before lookup
        {&xThreshold, 0.0f, "OFF"},     {&xThreshold, 0.005f, "OFF"},    {&xThreshold, 0.01f, "+40.0"},
        {&xThreshold, 0.255f, "+20.0"}, {&xThreshold, 0.5f, "+0.0"},     {&xThreshold, 0.75f, "-12.0"},
        {&xThreshold, 1.0f, "-24.0"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.p->GetValueText(c.fValue), c.pszExpected) << "value " << c.fValue;
}

TEST(ParameterValueText, NoPointsOnePointAndWrapping)
{
    CHalvornAmpParameter x = MakeRecord(0, 101);
    EXPECT_EQ(x.GetValueText(0.123456f), "0.123");
    x.SetDecimals(1);
    x.SetShowPlus(true);
    // Zero counts as positive for the plus sign.
    EXPECT_EQ(x.GetValueText(0.0f), "+0.0");
    x.SetPrefix("<");
    x.SetSuffix(" %");
    // Without display points the value itself is the number; the sign goes between prefix and
    // digits.
    EXPECT_EQ(x.GetValueText(0.5f), "<+0.5 %");
    x.AddDisplayPoint(0.0f, 6.0f);
    EXPECT_EQ(x.GetValueText(0.5f), "< %");   // one point: prefix and suffix only

    // A number point followed by a name: the number only exactly at the point.
    CHalvornAmpParameter y = MakeRecord(0, 101);
    y.SetDecimals(0);
    y.AddDisplayPoint(0.0f, 1.0f);
    // The name covers the whole gap, even next to the number: 0.1 shows "Max" although 0 is the
    // closer point.
    y.AddValueName("Max", 1.0f);
    EXPECT_EQ(y.GetValueText(0.0f), "1");
    EXPECT_EQ(y.GetValueText(0.1f), "Max");
}

// Names match on a prefix without regard to case, so the empty text fits all three type names and
// "Cut" wins by length, while "Shelves" is longer than the name and fails. Numbers accept a comma
// as decimal point and ignore leading blanks and trailing text; those beyond the end points are
// clamped.
TEST(ParameterParse, TextToValueTable)
{
    const CHalvornAmpParameter xTypes = MakeTypeSwitch(0, 101);
    const CHalvornAmpParameter xGain = MakeGain();
    const CHalvornAmpParameter xPlain = MakeRecord(0, 101);
    const CHalvornAmpParameter xThreshold = MakeThreshold();
    // Two number segments separated by a named point: a number in the gap picks its middle.
    CHalvornAmpParameter xGap = MakeRecord(0, 101);
    // The lower segment ends at value 0.2 with 10 and the upper starts at 0.8 with 20. So 15 gives
    // (0.2 + 0.8) / 2 = 0.5, while 25 is halfway up the upper segment and gives 0.9.
    xGap.AddDisplayPoint(0.0f, 0.0f);
    xGap.AddDisplayPoint(0.2f, 10.0f);
    xGap.AddValueName("Mid", 0.5f);
    xGap.AddDisplayPoint(0.8f, 20.0f);
    xGap.AddDisplayPoint(1.0f, 30.0f);
    struct Case
    {
        const CHalvornAmpParameter* p;
        const char* pszText;
        bool bOk;
        float fExpected;
    } const kCases[] = {
        {&xGain, "7.5", true, 0.75f},      {&xGain, "7,5", true, 0.75f},   {&xGain, "20", true, 1.0f},
        {&xGain, "-20", true, 0.0f},       {&xGain, " 0 dB", true, 0.5f},  {&xGain, "abc", false, 0.0f},
        {&xGain, "", false, 0.0f},         {&xTypes, "bel", true, 0.5f},   {&xTypes, "B", true, 0.5f},
        {&xTypes, "CUT", true, 1.0f},      {&xTypes, "", true, 1.0f},      // the shortest name wins
        {&xTypes, "Shelves", false, 0.0f}, {&xPlain, "0.25", true, 0.25f}, {&xPlain, "x", false, 0.0f},
        {&xPlain, "7", true, 1.0f},        {&xThreshold, "off", true, 0.0f}, {&xThreshold, "0", true, 0.5f},
        {&xGap, "15", true, 0.5f},         {&xGap, "25", true, 0.9f},      {&xGap, "100", true, 1.0f},
    };
    for (const Case& c : kCases)
    {
        // No successful parse yields -7, as results lie in 0..1, so an untouched result can be
        // told from a written one.
        float fResult = -7.0f;
        EXPECT_EQ(c.p->ParseText(c.pszText, fResult), c.bOk) << "'" << c.pszText << "'";
        if (c.bOk)
            EXPECT_NEAR(fResult, c.fExpected, 1e-5f) << "'" << c.pszText << "'";
        else
            EXPECT_EQ(fResult, -7.0f) << "result untouched on failure for '" << c.pszText << "'";
    }
}

TEST(ParameterIds, PackingAndTexts)
{
    // The first character takes the highest of the four bytes: 'c' is 0x63, 'C' 0x43, '0' 0x30 and
    // '1' 0x31.
    EXPECT_EQ(HalvornFourCC('c', 'C', '0', '1'), 0x63433031);
    EXPECT_EQ(HalvornIdToString(0x63433031), "cC01");
    EXPECT_EQ(HalvornIdToString(0x63430000), "cC");        // ends at the first zero byte
    EXPECT_EQ(HalvornStringToId("cC01"), 0x63433031);
    EXPECT_EQ(HalvornStringToId("cC01-long"), 0x63433031);
    EXPECT_EQ(HalvornStringToId("cC"), 0x63430000);        // padded with zeros
    EXPECT_EQ(HalvornStringToId(""), 0);
    EXPECT_EQ(HalvornIdToString(static_cast<int64_t>(0xff63433031LL)), "cC01");   // high bits ignored
}

TEST(ModelMeterRecord, ReadTakesUpdatesOnceOrTheExternalValue)
{
    // The reset value is kept apart from the reading: 0.25 is returned by GetResetValue, yet the
    // first Read gives 0.
    ModelMeter xMeter("GR", 3, 0.25f);
    EXPECT_EQ(xMeter.GetResetValue(), 0.25f);
    EXPECT_EQ(xMeter.Read(), 0.0f);   // nothing updated yet: the last read value
    xMeter.Set(0.5f);
    EXPECT_EQ(xMeter.Read(), 0.5f);
    // The previous Read used up the flag raised by Set, so this bare write goes unseen and Read
    // repeats 0.5.
    xMeter.m_fValue = 0.75f;            // stored without the updated flag
    EXPECT_EQ(xMeter.Read(), 0.5f);
    float fExternal = 0.9f;
    // Once set, the external float serves both directions: Read takes its value and Set writes
    // through to it.
    xMeter.m_pfExternal = &fExternal;
    EXPECT_EQ(xMeter.Read(), 0.9f);
    xMeter.Set(0.1f);
    EXPECT_EQ(fExternal, 0.1f);
}

TEST(ModelBuffer, AppendCountsAndPointers)
{
    // The first real append moves m_iWide from -1 to 0. GetPointer is checked at both edges: it
    // gives null for an empty buffer, a negative index and the index one past the last element.
    CHalvornAmpBuffer xBuffer(7);
    EXPECT_EQ(xBuffer.m_iKind, 7);
    EXPECT_EQ(xBuffer.m_iWide, -1);
    EXPECT_EQ(xBuffer.GetPointer(0), nullptr);
    const float af[3] = {1.0f, 2.0f, 3.0f};
    xBuffer.Append(af, 3);
    xBuffer.Append(nullptr, 5);   // nothing appended
    EXPECT_EQ(xBuffer.m_iWide, 0);
    EXPECT_EQ(xBuffer.GetCount(), 3);
    EXPECT_EQ(xBuffer.GetByteSize(), 12);
    EXPECT_EQ(static_cast<float*>(xBuffer.GetPointer(0))[2], 3.0f);
    EXPECT_EQ(xBuffer.GetPointer(3), nullptr);
    EXPECT_EQ(xBuffer.GetPointer(-1), nullptr);
    // Elements are four bytes without a type of their own, so an integer can replace a float in
    // place and the reader must cast to the type that was stored.
    xBuffer.SetInt(1, 42);
    EXPECT_EQ(static_cast<int32_t*>(xBuffer.GetPointer(1))[0], 42);

    CHalvornAmpBuffer xFlags;
    xFlags.Append(af, 3, true, true);
    EXPECT_EQ(xFlags.GetCount(), 6);   // flag A appends the values a second time
    EXPECT_EQ(xFlags.m_iCountA, 3);
    EXPECT_EQ(xFlags.m_iCountB, 3);

    // Copying duplicates the storage: the addresses differ while the contents agree, so neither
    // buffer depends on the other's memory.
    CHalvornAmpBuffer xCopy = xBuffer;
    EXPECT_NE(xCopy.GetPointer(0), xBuffer.GetPointer(0));
    EXPECT_EQ(static_cast<float*>(xCopy.GetPointer(0))[2], 3.0f);
}
