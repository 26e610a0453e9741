// The input stage as the engine sees it: the per-rate classes and their properties, the parameter
// records and value texts, the rig bay's display curve, the default program, the engine's rate
// fallback, and no allocation on the audio path.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "BrackwenInputModels.h"
#include "CHalvornEngine.h"
#include "InputRates.h"
#include "InputResponseCurve.h"
#include "InputRigHelpers.h"
#include "ModelInputRig.h"
#include "AllocationCounter.h"

using namespace halvorn::input;
using namespace halvorn::input::test;
namespace allocations = halvorn::test::allocations;


TEST(BrackwenInputModel, EveryRateHasItsClassAndProperties)
{
    struct Row {
        int64_t rate;
        const char* name;
        int latency, interval;
    };
    // Within a rate family the interval spans the same time at each rate: 256 samples at 44.1 kHz,
    // 512 at 88.2 kHz and 1024 at 176.4 kHz are each about 5.8 ms. Latency goes the other way,
    // from 12 samples down to 0 at the two highest rates.
    const Row rows[] = {
        {44100, "BrackwenInputn44a", 12, 256},   {48000, "BrackwenInputn48a", 12, 256},
        {88200, "BrackwenInputn88a", 8, 512},    {96000, "BrackwenInputn96a", 8, 512},
        {176400, "BrackwenInputn176a", 0, 1024}, {192000, "BrackwenInputn192a", 0, 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        std::unique_ptr<CHalvornRigBay> bay = MakeBrackwenInputRigBay(row.rate, 0);
        ASSERT_EQ(bay->GetModelCount(), 1);
        auto* model = dynamic_cast<CHalvornAmp_BrackwenInput*>(bay->GetModel());
        // The cast gives null for a model of another class, so the test has to stop here: the
        // lines below read through the pointer.
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model->GetModelName(), row.name);
        EXPECT_EQ(model->m_llSampleRate, row.rate);
        EXPECT_EQ(model->GetLatency(), row.latency);
        EXPECT_EQ(model->GetMaxBlockSize(), row.interval);
        EXPECT_EQ(model->GetNumInputs(), 2);
        EXPECT_EQ(model->GetNumOutputs(), 2);
        EXPECT_EQ(model->QueryDefault(), 1);
        EXPECT_TRUE(model->m_bSkipMeterCopy);
        EXPECT_EQ(bay->GetVisibleParameterCount(), 2);
        EXPECT_EQ(bay->GetWarningText(), "");
        // The other nine buffers stay empty.
        for (int k : {0, 1, 2, 3, 5, 6, 11, 14, 15})
            EXPECT_EQ(model->m_axBuffers[k].GetCount(), 0) << k;
    }
    // The temporary rig bay lives until the end of the whole expression, so the cast runs while
    // the bay still exists. The pointer is compared with null and not kept.
    EXPECT_NE(dynamic_cast<CHalvornAmp_BrackwenInputn44a*>(MakeBrackwenInputRigBay(44100, 0)->GetModel()), nullptr);
    EXPECT_NE(dynamic_cast<CHalvornAmp_BrackwenInputn192a*>(MakeBrackwenInputRigBay(192000, 0)->GetModel()), nullptr);
}

TEST(BrackwenInputModel, OtherRatesGetNoModel)
{
    // For an unsupported rate the factory returns a rig bay without a model, not a null pointer,
    // so a caller has to look at the model count or the rate flag.
    for (int64_t rate : {0, 32000, 22050, 384000, -44100}) {
        std::unique_ptr<CHalvornRigBay> bay = MakeBrackwenInputRigBay(rate, 0);
        EXPECT_EQ(bay->GetModelCount(), 0) << rate;
        EXPECT_FALSE(bay->m_bRateSupported);
        EXPECT_EQ(bay->GetWarningText(), "WARNING: Sample rate not supported");
        // The marker -1 shows whether a refused call writes to the caller's curve.
        float curve = -1.0f, x = 0.01f;
        EXPECT_FALSE(bay->CalculateDisplayCurve(&curve, &x, 1, 0, nullptr));
        EXPECT_EQ(curve, -1.0f);
    }
}

TEST(BrackwenInputModel, ParameterRecordsAndValueTexts)
{
    struct Row {
        const char* id;
        const char* name;
        const char* shortName;
        int steps;
        float defaultValue;
        const char* defaultText;
        bool hidden;
    };
    const Row rows[4] = {
        {"cC01", "Low Cut", "LC", 11, 0.0f, "Out", false},
        {"cC02", "High Cut", "HC", 11, 1.0f, "Out", false},
        {"cC03", "_bypass", "_bypass", 2, 0.0f, nullptr, true},
        {"cC04", "_enable", "_enable", 2, 1.0f, nullptr, true},
    };
    std::unique_ptr<CHalvornRigBay> bay = MakeBrackwenInputRigBay(48000, 0);
    ASSERT_EQ(bay->GetModel()->GetNumParameters(), 4);
    for (int i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        const CHalvornAmpParameter* p = bay->GetParameter(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(HalvornIdToString(p->m_llId), row.id);
        EXPECT_EQ(p->m_sName, row.name);
        EXPECT_EQ(p->m_sShortName, row.shortName);
        EXPECT_EQ(p->m_iKind, 1);
        EXPECT_EQ(p->m_iSteps, row.steps);
        EXPECT_EQ(p->m_fValue, row.defaultValue);
        EXPECT_EQ(p->m_fNormalised, row.defaultValue);
        // Both end points count as steps: 11 steps leave 10 gaps of 0.1, and the two-step switches
        // have a single gap of 1.
        EXPECT_FLOAT_EQ(p->m_fStepSize, 1.0f / (row.steps - 1));
        EXPECT_TRUE(p->m_bAutomatable);
        EXPECT_EQ(p->m_iMeterKind, -1);
        EXPECT_EQ(p->m_bHidden, row.hidden);
        EXPECT_FALSE(p->m_bMeter);
        // A null text marks a hidden parameter, whose record has to carry no point names.
        if (row.defaultText)
            EXPECT_EQ(bay->GetParameterDisplay(i, 64), row.defaultText);
        else
            EXPECT_TRUE(p->m_vsPointNames.empty());
    }
    // The first character lands in the highest byte: 'c' is 0x63, 'C' 0x43, '0' 0x30 and '1' 0x31.
    EXPECT_EQ(HalvornFourCC('c', 'C', '0', '1'), 0x63433031);
    // At a limit of 8 even "Low Cut", seven characters long, gives way to its short name, while at
    // 9 the eight characters of "High Cut" are returned in full. The choice therefore does not
    // rest on the name's length alone.
    EXPECT_EQ(bay->GetParameterShortName(0, 8), "LC");
    EXPECT_EQ(bay->GetParameterShortName(1, 8), "HC");
    EXPECT_EQ(bay->GetParameterShortName(1, 9), "High Cut");

    const char* const lowCut[11] = {"Out", "20 Hz", "30 Hz", "40 Hz", "50 Hz", "60 Hz", "80 Hz", "100 Hz", "160 Hz", "200 Hz", "320 Hz"};
    const char* const highCut[11] = {"2 kHz", "3 kHz", "5 kHz", "8.1 kHz", "10 kHz", "12 kHz", "14 kHz", "18 kHz", "20 kHz", "30 kHz", "Out"};
    // Step s is the value s / 10, which falls inside its quantiser interval: 0.3 * 11 = 3.3 is cut
    // to step 3.
    for (int s = 0; s <= 10; ++s) {
        EXPECT_EQ(bay->GetParameterDisplayForValue(0, 64, s / 10.0f), lowCut[s]);
        EXPECT_EQ(bay->GetParameterDisplayForValue(1, 64, s / 10.0f), highCut[s]);
    }
    // Host values are quantised first: the step boundaries lie at multiples of 1/11.
    struct Quantised {
        int index;
        float value;
        const char* text;
    };
    // The step is the whole part of value * 11, held to 10. So 0.95 gives 10.45 and step 10,
    // 0.0909 gives 0.9999 and step 0, 0.0910 gives 1.001 and step 1, and 1.0 gives 11, which is
    // held to step 10.
    const Quantised quantised[] = {{0, 0.95f, "320 Hz"}, {0, 0.0909f, "Out"}, {0, 0.0910f, "20 Hz"}, {0, 1.0f, "320 Hz"},
                                   {1, 1.0f, "Out"},     {0, 0.0f, "Out"},     {1, 0.0f, "2 kHz"}};
    for (const Quantised& q : quantised)
        EXPECT_EQ(bay->GetParameterDisplayForValue(q.index, 64, q.value), q.text) << q.index << " " << q.value;

    SetParameterValueNames(nullptr);  // no holder: nothing happens
}

TEST(BrackwenInputModel, DisplayCurveThroughTheRigBay)
{
    std::unique_ptr<CHalvornRigBay> bay = MakeBrackwenInputRigBay(44100, 0);
    // The points are frequencies as fractions of 192 kHz, here 20 Hz, 2 kHz and 20 kHz, although
    // this rig bay runs at 44.1 kHz.
    const std::vector<float> x = {20.0f / 192000, 2000.0f / 192000, 20000.0f / 192000};
    std::vector<float> curve(x.size());

    // Current values: the defaults, flat at cell (0, 10) of the 192 kHz family.
    ASSERT_TRUE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 0, nullptr));
    // The tolerance is tight enough to tell the two families apart: the 44.1 kHz family's flat
    // gain is about 0.99633, some 4e-5 higher.
    for (float c : curve)
        EXPECT_NEAR(c, 0.99629f, 1e-5);

    // The caller's values: one per visible parameter, in an array of exactly that size (a read
    // past it would be caught by the address sanitizer). Hidden parameters keep their values.
    std::unique_ptr<float[]> knobs(new float[2]{0.0f, 0.0f});
    ASSERT_TRUE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 0, knobs.get()));
    // With High Cut at its lowest step the gain falls with a first-order slope, so going from 2
    // kHz to 20 kHz leaves about an eighth of it.
    EXPECT_NEAR(curve[1], 0.63f, 0.005f);
    EXPECT_NEAR(curve[2], 0.079f, 0.001f);
    // Caller values are quantised like host values; a non-finite one keeps the current value.
    const float quantised[2] = {0.95f, 1.0f};
    ASSERT_TRUE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 0, quantised));
    // 0.95 quantises to the top Low Cut step, whose corner is near 569 Hz. Far below a first-order
    // corner the gain is about f / fc, here 20 / 569 = 0.035.
    EXPECT_NEAR(curve[0], 0.035f, 0.001f);
    // The flat curve coming back also shows that the 0.95 of the previous call was used for that
    // call alone and did not change the parameter.
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    ASSERT_TRUE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 0, nan));
    for (float c : curve)
        EXPECT_NEAR(c, 0.99629f, 1e-5);
    // The current values follow the parameters.
    bay->SetParameterValue(0, 1.0f);
    // Value 1.0 lands on the same step as the caller's 0.95 did, hence the same 0.035 at 20 Hz.
    ASSERT_TRUE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 0, nullptr));
    EXPECT_NEAR(curve[0], 0.035f, 0.001f);

    // A non-zero curve index is refused and writes nothing.
    curve.assign(3, -1.0f);
    EXPECT_FALSE(bay->CalculateDisplayCurve(curve.data(), x.data(), 3, 1, nullptr));
    EXPECT_EQ(curve, std::vector<float>(3, -1.0f));

    // More points than the routine's point list: all are served.
    std::vector<float> many(4321), manyX(4321);
    // The points run from 0 to just under 0.4, which is 76.8 kHz on this scale.
    for (size_t i = 0; i < manyX.size(); ++i)
        manyX[i] = static_cast<float>(0.4 * i / manyX.size());
    ASSERT_TRUE(bay->CalculateDisplayCurve(many.data(), manyX.data(), 4321, 0, nullptr));
    float last = 0.0f;
    // These are the rig bay's current values after Low Cut was set to 1. A direct call for the
    // last point alone has to match the long call exactly, so points beyond the first list full
    // must be computed from the same coefficients and stored at the right place.
    const float values[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    ComputeResponseCurve(&last, &manyX[4320], 1, values, 1);
    EXPECT_EQ(many[4320], last);
}

TEST(BrackwenInputModel, BothFiltersOutIsFlat)
{
    EXPECT_EQ(kBrackwenInputVisibleParameters, 2);
    // Low Cut and High Cut "Out" (the default program's values): flat at about -0.03 dB.
    const float values[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float x = 1000.0f / 192000;
    float c = 0.0f;
    ComputeResponseCurve(&c, &x, 1, values, 1);
    // A gain of 0.99629 is 20 * log10(0.99629) = -0.032 dB.
    EXPECT_NEAR(Db(c), -0.03, 0.005);
}

TEST(BrackwenInputModel, TheEngineRunsTheNearestClassAtOtherRatesAndReportsLatency)
{
    PluginFormatSettings settings;
    // The engine receives the factory function, not a finished rig bay, so it can build one for
    // the rate it is set to.
    CHalvornEngine engine(0, &settings, 0, &MakeBrackwenInputRigBay);
    struct Row {
        int rate;
        int latency;
        bool native;
    };
    // Keep 32 kHz last, because the warning read after the loop belongs to the last rate set. The
    // rig bay factory has no model for that rate, yet the engine reports the 12 samples of the
    // 44.1 kHz class and two visible parameters.
    const Row rows[] = {{44100, 12, true}, {96000, 8, true}, {192000, 0, true}, {32000, 12, false}};
    for (const Row& row : rows) {
        engine.SetSampleRate(row.rate);
        EXPECT_EQ(engine.UpdateLatency(), row.latency) << row.rate;
        EXPECT_EQ(engine.IsRateNative(), row.native) << row.rate;
        EXPECT_EQ(engine.GetVisibleParameterCount(), 2);
    }
    EXPECT_EQ(engine.GetWarningText(), "WARNING: Sample rate not supported");
}

TEST(BrackwenInputModel, NoAllocationOnTheAudioPath)
{
    // Building a rig allocates, so this first pass proves that the counter works. With a dead
    // counter the zero expected below would pass without meaning anything.
    allocations::Reset();
    allocations::Arm();
    { ModelInputRig counted(0); }
    allocations::Disarm();
    ASSERT_GT(allocations::Count(), 0) << "the counter sees allocations";

    for (int rate = 0; rate < kInputRateCount; ++rate) {
        ModelInputRig rig(rate);
        // The buffers are created before the counter is armed, so that the test's own vectors are
        // not counted.
        const std::vector<float> noise = Noise(4096, 20);
        std::vector<float> l(4096), r(4096);
        const float* in[2] = {noise.data(), noise.data()};
        float* out[2] = {l.data(), r.data()};
        rig.Process(in, out, 512);  // warm-up
        allocations::Reset();
        allocations::Arm();
        for (int block = 0; block < 8; ++block) {
            // Switching the bypass in the middle of the run brings the crossfade under the counter
            // as well as the normal path.
            if (block == 3)
                rig.Model().SetBypass(true);
            rig.Process(in, out, 512);
            float curve = 0.0f, x = 0.01f;
            rig.Bay().CalculateDisplayCurve(&curve, &x, 1, 0, nullptr);
        }
        // Disarm before the expectation, since a failure message allocates too.
        allocations::Disarm();
        EXPECT_EQ(allocations::Count(), 0) << kInputRates[rate].sampleRate;
    }
}
