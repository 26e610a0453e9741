// The output stage under the engine: the product's rig-bay factory builds each rate's model, the
// latency follows the rate, parameter values carry over a rate switch, an unsupported rate runs
// the 44.1 kHz model, and audio flows through the engine's process call.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CHalvornEngine.h"
#include "OutputRigBay.h"

TEST(OutputEngine, RatesLatencyAndCarryOver)
{
    PluginFormatSettings settings;
    CHalvornEngine engine(0, &settings, 0, &halvorn::output::MakeOutputRigBay);
    engine.SetHostChannels(2, 2);
    EXPECT_EQ(engine.GetLatency(), 4);
    engine.SetParameterValue(0, 0.5f);
    EXPECT_EQ(engine.GetParameterDisplay(0, 24), "5.0");

    struct Case
    {
        int rate;
        int latency;
        bool native;
    };
    const Case cases[] = {{48000, 4, true}, {88200, 0, true}, {96000, 0, true}, {176400, 0, true},
                          {192000, 0, true}, {22050, 4, false}, {44100, 4, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        engine.SetSampleRate(c.rate);
        EXPECT_EQ(engine.GetLatency(), c.latency);
        EXPECT_EQ(engine.IsRateNative(), c.native);
        EXPECT_EQ(engine.GetParameterDisplay(0, 24), "5.0");   // carried over
        EXPECT_EQ(engine.GetParameterDisplay(1, 24), "0.0");

        std::vector<float> l(1000, 0.2f), r(1000, -0.2f);
        float* io[2] = {l.data(), r.data()};
        engine.Process(io, io, 1000, nullptr, 0, 0, nullptr, nullptr);
        for (float v : l)
            ASSERT_TRUE(std::isfinite(v));
    }
}
