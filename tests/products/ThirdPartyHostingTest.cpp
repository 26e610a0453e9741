// The host side of our VST 2 layer against plug-ins we did not write: Debian's DPF plug-ins,
// which export only the older entry name "main".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ProductFixture.h"

using namespace halvorn::test;

namespace {

const char* kThirdPartyEq = "/usr/lib/vst/3BandEQ-vst.so";

double RmsOfSine(vsthost::HostInstance& host, double frequency, float rate, int seconds)
{
    const int frames = 512;
    Buffers buffers(host.Effect()->numInputs, host.Effect()->numOutputs, frames);
    double squares = 0;
    long count = 0;
    const long total = static_cast<long>(rate) * seconds;
    for (long done = 0; done < total; done += frames) {
        for (int i = 0; i < frames; ++i) {
            const float s = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * double(done + i) / rate));
            for (auto& c : buffers.in)
                c[static_cast<size_t>(i)] = s;
        }
        host.Process(buffers.inPtr.data(), buffers.outPtr.data(), frames);
        if (done >= total / 2) {  // skip the settling half
            for (float v : buffers.out[0])
                squares += double(v) * v;
            count += frames;
        }
    }
    return std::sqrt(squares / static_cast<double>(count));
}

}  // namespace

TEST(ThirdPartyPlugin, LoadsThroughTheOlderEntryAndProcesses)
{
    if (!std::filesystem::exists(kThirdPartyEq))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    std::string error;
    auto library = vsthost::PluginLibrary::Load(kThirdPartyEq, &error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->EntryName(), "main");

    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    EXPECT_EQ(host.Effect()->numInputs, 2);
    EXPECT_EQ(host.Effect()->numOutputs, 2);
    ASSERT_GE(host.Effect()->numParams, 4);
    EXPECT_EQ(host.ParameterName(0), "Low");
    host.Start(48000.0f, 512);

    // At its default the equaliser is flat; with the low band at its lowest a 60 Hz tone drops by
    // more than 8 dB while a 5 kHz tone keeps its level.
    const double flatLow = RmsOfSine(host, 60.0, 48000.0f, 1);
    EXPECT_NEAR(flatLow, 0.5 / std::sqrt(2.0), 0.05);
    host.SetParameter(0, 0.0f);
    EXPECT_NEAR(host.GetParameter(0), 0.0f, 1e-6);
    const double cutLow = RmsOfSine(host, 60.0, 48000.0f, 1);
    const double cutHigh = RmsOfSine(host, 5000.0, 48000.0f, 1);
    EXPECT_LT(20.0 * std::log10(cutLow / flatLow), -8.0);
    EXPECT_NEAR(20.0 * std::log10(cutHigh / flatLow), 0.0, 1.5);
    host.Stop();
}
