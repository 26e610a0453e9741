// The output stage's per-rate models inside the framework: parameters and their texts, per-rate
// constants, the rig bay, and audio through the base's block loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "OutputRigBay.h"
#include "OutputStageModels.h"
#include "OutputTestSignals.h"

using namespace halvorn::output;

namespace {

const int64_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// Sends the signal through the model in host blocks of the given size, the last one shorter if
// needed. The model keeps its state between calls, so successive Feed calls on one model form one
// continuous stream. The const_cast is there because ProcessFloat takes non-const input pointers.
Stereo Feed(CHalvornAmp& m, const Stereo& in, int block)
{
    Stereo out(in.size());
    for (size_t off = 0; off < in.size(); off += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - off));
        float* ip[2] = {const_cast<float*>(in.l.data()) + off, const_cast<float*>(in.r.data()) + off};
        float* op[2] = {out.l.data() + off, out.r.data() + off};
        m.ProcessFloat(ip, op, n, nullptr, 0, 0, nullptr, nullptr);
    }
    return out;
}

// Builds a rig bay and sets its model to stereo. The checks are EXPECT and not ASSERT because a
// fatal assertion cannot be used in a function that returns a value. Callers keep the returned bay
// for as long as they use the model pointer taken from it.
std::unique_ptr<CHalvornRigBay> Bay(int64_t rate)
{
    std::unique_ptr<CHalvornRigBay> b = MakeOutputRigBay(rate, 0);
    EXPECT_TRUE(b && b->GetModel()) << rate;
    if (b && b->GetModel())
        b->GetModel()->SetHostChannels(2, 2);
    return b;
}

}   // namespace

TEST(OutputModel, ParametersAsTheHostSeesThem)
{
    auto bay = Bay(44100);
    CHalvornAmp* m = bay->GetModel();
    struct Row
    {
        const char* id;
        const char* name;
        const char* shortName;
        float value;
        bool hidden;
    };
    const Row rows[] = {
        {"cC01", "Drive", "Drive", 0.0f, false},       {"cC02", "Drive Character", "DrveChar", 0.5f, false},
        {"cC03", "_Drive", "_Drive", 0.0f, true},      {"cC04", "_DriveOn", "_DriveOn", 0.0f, true},
        {"cC05", "_bypass", "_bypass", 0.0f, true},    {"cC06", "_enable", "_enable", 1.0f, true},
    };
    ASSERT_EQ(m->GetNumParameters(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const CHalvornAmpParameter* p = bay->GetParameter(i);
        EXPECT_EQ(HalvornIdToString(p->m_llId), rows[i].id);
        EXPECT_EQ(p->m_sName, rows[i].name);
        EXPECT_EQ(p->m_sShortName, rows[i].shortName);
        EXPECT_EQ(p->m_fNormalised, rows[i].value);
        EXPECT_EQ(p->m_bHidden, rows[i].hidden);
        EXPECT_FALSE(p->m_bMeter);
        EXPECT_TRUE(p->m_bAutomatable);
    }
    EXPECT_EQ(bay->GetVisibleParameterCount(), 2);
    EXPECT_EQ(GetNumVisibleParameters(), 2);
    EXPECT_EQ(bay->GetMeterCount(), 0);
    // These are indices into the rows above: 4 is "_bypass" and 5 is "_enable". The -1 stands for
    // no such parameter.
    EXPECT_EQ(m->m_iBypassParameter, 4);
    EXPECT_EQ(m->m_iEnableParameter, 5);
    EXPECT_EQ(m->m_iSmoothBypassParameter, -1);
    EXPECT_TRUE(m->m_bSkipMeterCopy);
}

TEST(OutputModel, ValueTexts)
{
    auto bay = Bay(48000);
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Drive reads OFF below 0.01, the same value at which the control stage's drive-on switch
    // reaches 0.5. From there 0.01 reads 0.0 and 0.5 reads 5.0, so 0.255, halfway between them,
    // reads 2.5. Character is 20 * value - 10, so 0.25 gives -5.0.
    const Case cases[] = {
        {0, 0.0f, "OFF"},  {0, 0.005f, "OFF"},  {0, 0.01f, "0.0"},   {0, 0.255f, "2.5"},  {0, 0.5f, "5.0"},
        {0, 0.75f, "7.5"}, {0, 1.0f, "10.0"},   {1, 0.0f, "-10.0"},  {1, 0.25f, "-5.0"},  {1, 0.5f, "0.0"},
        {1, 1.0f, "10.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bay->GetParameterDisplayForValue(c.index, 24, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(bay->GetParameterLabel(0, 24), "");
    EXPECT_EQ(bay->GetParameterLabel(1, 24), "");
}

TEST(OutputModel, PerRateConstants)
{
    struct Case
    {
        int64_t rate;
        const char* name;
        int latency;
        int interval;
    };
    // The interval doubles with the rate so that control runs keep their spacing in time: 256 /
    // 48000, 512 / 96000 and 1024 / 192000 are all 5.33 ms. Only the two rates that oversample
    // have latency.
    const Case cases[] = {
        {44100, "BrackwenOutputn44a", 4, 256},    {48000, "BrackwenOutputn48a", 4, 256},
        {88200, "BrackwenOutputn88a", 0, 512},    {96000, "BrackwenOutputn96a", 0, 512},
        {176400, "BrackwenOutputn176a", 0, 1024}, {192000, "BrackwenOutputn192a", 0, 1024},
    };
    for (const Case& c : cases)
    {
        auto bay = Bay(c.rate);
        auto* m = dynamic_cast<COutputStageModel*>(bay->GetModel());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(bay->m_bRateSupported);
        EXPECT_STREQ(m->GetModelName(), c.name);
        EXPECT_EQ(m->m_llSampleRate, c.rate);
        EXPECT_EQ(m->GetLatency(), c.latency);
        EXPECT_EQ(m->GetMaxBlockSize(), c.interval);
        EXPECT_EQ(m->GetNumInputs(), 2);
        EXPECT_EQ(m->GetNumOutputs(), 2);
        // kTableBuffer maps each table to its buffer slot, and the slot must hold exactly the
        // number of elements stated for this rate.
        for (int t = 0; t < kTableCount; ++t)
            EXPECT_EQ(m->m_axBuffers[kTableBuffer[t]].GetCount(), TableElements(m->GetRate(), t));
        // Slots that no table is mapped to stay empty.
        for (int k : {0, 1, 2, 5, 6, 11, 14, 15})
            EXPECT_EQ(m->m_axBuffers[k].GetCount(), 0) << k;
    }
}

TEST(OutputModel, UnsupportedRateGivesARigBayWithoutModel)
{
    for (int64_t rate : {0LL, 22050LL, 32000LL, 384000LL, -44100LL})
    {
        // Built directly and not through Bay(), which expects a model to exist.
        CHalvornRigBayNative bay(rate);
        EXPECT_EQ(bay.GetModel(), nullptr) << rate;
        EXPECT_FALSE(bay.m_bRateSupported);
        EXPECT_EQ(bay.GetVisibleParameterCount(), 0);
        SetParameterValueNames(&bay);   // no model: nothing to do
    }
    SetParameterValueNames(nullptr);
}

TEST(OutputModel, DriveOffAndBypassThroughTheBlockLoop)
{
    for (int64_t rate : kRates)
    {
        SCOPED_TRACE(rate);
        const Stereo in = Noise(static_cast<size_t>(rate / 5), 0.7f);
        {
            auto bay = Bay(rate);
            // Drive is still at its default of 0 here, so this is the path with the drive switched
            // off.
            const Stereo out = Feed(*bay->GetModel(), in, 480);
            // At the lower rates the signal passes the resampling filters, so no sample-exact
            // expectation exists for them.
            if (rate >= 88200)
            {
                // The +22 dB lift, then the -22 dB trim: the input to within its last bit.
                for (size_t i = 0; i < in.size(); ++i)
                {
                    // The volatile store forces the first product to be rounded to float before
                    // the second multiplication. Without it a compiler could keep extra precision
                    // and the exact comparison could miss by one bit.
                    volatile float l = in.l[i] * 12.589254f, r = in.r[i] * 12.589254f;
                    ASSERT_EQ(out.l[i], l * 0.07943282f) << i;
                    ASSERT_EQ(out.r[i], r * 0.07943282f) << i;
                }
            }
        }
        auto bay = Bay(rate);
        CHalvornAmp* m = bay->GetModel();
        // Full drive makes sure that output equal to the input can only come from the bypass.
        bay->SetParameterValue(0, 1.0f);
        m->SetBypass(true);
        m->ResetState();   // a state switch: the next control run snaps the ramp to "_bypass"
        const Stereo out = Feed(*m, in, 480);
        const size_t lat = static_cast<size_t>(m->GetLatency());
        // Output sample lat + i must be input sample i, bit for bit. The first lat output samples
        // precede the signal and are not compared.
        ASSERT_EQ(0, std::memcmp(out.l.data() + lat, in.l.data(), sizeof(float) * (in.size() - lat)));
        ASSERT_EQ(0, std::memcmp(out.r.data() + lat, in.r.data(), sizeof(float) * (in.size() - lat)));
    }
}

TEST(OutputModel, HostBlockSizeDoesNotChangeTheOutput)
{
    for (int64_t rate : {44100LL, 48000LL, 88200LL, 96000LL, 176400LL, 192000LL})
    {
        const Stereo in = Noise(9000, 0.8f, 9);
        // Each run gets a fresh bay, so no state leaks from one block size to the next, and the
        // parameters are set before the first block.
        auto run = [&](int block) {
            auto bay = Bay(rate);
            bay->SetParameterValue(0, 0.9f);
            bay->SetParameterValue(1, 0.2f);
            return Feed(*bay->GetModel(), in, block);
        };
        const Stereo ref = run(512);
        // The sizes cover single samples, 13 and 100, which do not divide a control interval, and
        // 2048, which spans several. Equal output requires control runs to follow the count of
        // samples and not the host's calls.
        for (int block : {1, 13, 100, 256, 2048})
        {
            const Stereo out = run(block);
            EXPECT_EQ(out.l, ref.l) << rate << " " << block;
            EXPECT_EQ(out.r, ref.r) << rate << " " << block;
        }
    }
}

TEST(OutputModel, EnableFollowsSilence)
{
    auto bay = Bay(48000);
    CHalvornAmp* m = bay->GetModel();
    bay->SetParameterValue(0, 0.4f);
    Feed(*m, Noise(9600, 0.5f), 512);
    EXPECT_EQ(bay->GetParameter(5)->m_fNormalised, 1.0f);
    // Two seconds of silence give the tail time to die away; with no parameter moving either, the
    // enable value drops to 0.
    Feed(*m, Stereo(48000 * 2), 512);
    EXPECT_EQ(bay->GetParameter(5)->m_fNormalised, 0.0f);
    // Mono host: one input and one output channel.
    m->SetHostChannels(1, 1);
    // The moved Drive and the non-zero input both give the stage a reason to wake from the silent
    // state above.
    bay->SetParameterValue(0, 0.8f);
    std::vector<float> mono(4800, 0.1f), out(4800, 0.0f);
    // One-element arrays: with a mono host the model must not reach for a second channel pointer.
    float* ip[1] = {mono.data()};
    float* op[1] = {out.data()};
    m->ProcessFloat(ip, op, 4800, nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(bay->GetParameter(5)->m_fNormalised, 1.0f);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(OutputModel, BypassAfterItsRampIsAnExactDelayedCopy)
{
    for (int64_t rate : kRates)
    {
        SCOPED_TRACE(rate);
        auto bay = Bay(rate);
        CHalvornAmp* m = bay->GetModel();
        bay->SetParameterValue(0, 0.9f);
        bay->SetParameterValue(1, 0.8f);
        Feed(*m, Noise(static_cast<size_t>(rate / 10), 0.6f, 2), 512);
        // Unlike the test above there is no ResetState, so the ramp really runs and has to end
        // exactly at full bypass.
        m->SetBypass(true);
        // rate / 15 samples last 66.7 ms, which leaves a margin over the ramp.
        Feed(*m, Noise(static_cast<size_t>(rate / 15), 0.6f, 3), 512);   // past the 50 ms ramp
        // A different noise seed from the two earlier signals, so leftover audio could not pass
        // for the copy.
        const Stereo in = Noise(static_cast<size_t>(rate / 10), 0.6f, 4);
        const Stereo out = Feed(*m, in, 512);
        const size_t lat = static_cast<size_t>(m->GetLatency());
        ASSERT_EQ(0, std::memcmp(out.l.data() + lat, in.l.data(), sizeof(float) * (in.size() - lat)));
        ASSERT_EQ(0, std::memcmp(out.r.data() + lat, in.r.data(), sizeof(float) * (in.size() - lat)));
    }
}
