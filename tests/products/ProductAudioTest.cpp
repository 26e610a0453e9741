// The four products' circuit models as a host meets them through the VST 2 entry: the latency each
// reports as its initial delay at every rate (and at a rate without a model of its own, where the
// 44.1 kHz model runs), the io-changed notice that goes with it, and bypass, which after its ramp
// hands the input through unchanged, delayed by exactly that latency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ProductFixture.h"

using namespace halvorn::test;

namespace {

struct RateLatency {
    float rate;
    int32_t latency;
};

struct ProductLatencies {
    const char* name;
    std::vector<RateLatency> rates;
};

void PrintTo(const ProductLatencies& product, std::ostream* os)
{
    *os << product.name;
}

// 32 kHz has no model of its own: the 44.1 kHz model runs and its latency is reported.
const std::vector<ProductLatencies>& Latencies()
{
    static const std::vector<ProductLatencies> table = {
        {"BrackwenEQ", {{44100, 12}, {48000, 12}, {88200, 8}, {96000, 8}, {176400, 0}, {192000, 0}, {32000, 12}}},
        {"BrackwenCompressor", {{44100, 4}, {48000, 4}, {88200, 0}, {96000, 0}, {176400, 0}, {192000, 0}, {32000, 4}}},
        {"BrackwenOutput", {{44100, 4}, {48000, 4}, {88200, 0}, {96000, 0}, {176400, 0}, {192000, 0}, {32000, 4}}},
        {"BrackwenInput", {{44100, 12}, {48000, 12}, {88200, 8}, {96000, 8}, {176400, 0}, {192000, 0}, {32000, 12}}},
    };
    return table;
}

std::string RateText(float rate)
{
    return std::to_string(static_cast<int>(rate)) + " Hz";
}

// A deterministic test signal, different on every channel and never silent for long.
float Signal(int channel, int64_t i)
{
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(channel) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const float noise = static_cast<float>(x & 0xffffu) / 65536.0f - 0.5f;
    return 0.3f * std::sin(0.013f * static_cast<float>(i) * static_cast<float>(channel + 1)) + 0.2f * noise;
}

class ProductAudio : public ::testing::TestWithParam<ProductLatencies>
{
};

}  // namespace

// The host hears the latency from the rate switch and again from the block size, each time with
// an io-changed notice; a rate that does not change leaves the host alone.
TEST_P(ProductAudio, ReportsTheLatencyOfEveryRateAsInitialDelay)
{
    const ProductLatencies& product = GetParam();
    auto library = LoadProduct(product.name);
    for (const RateLatency& c : product.rates) {
        SCOPED_TRACE(RateText(c.rate));
        vsthost::HostInstance host(*library, {});  // the host runs at 44.1 kHz when it is created
        ASSERT_TRUE(host.Valid());
        EXPECT_EQ(host.Effect()->initialDelay, 0);  // nothing is announced before the first block size
        host.Dispatch(vst2::effOpen);

        host.ClearCalls();
        host.HostOptions().sampleRate = c.rate;
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, c.rate);
        if (c.rate != 44100.0f) {
            EXPECT_EQ(host.Effect()->initialDelay, c.latency);
            EXPECT_EQ(host.CallsWithOpcode(vst2::audioMasterIOChanged).size(), 1u);
        } else {
            EXPECT_TRUE(host.CallsWithOpcode(vst2::audioMasterIOChanged).empty());
        }

        host.ClearCalls();
        host.Dispatch(vst2::effSetBlockSize, 0, 512);
        EXPECT_EQ(host.Effect()->initialDelay, c.latency);
        EXPECT_EQ(host.CallsWithOpcode(vst2::audioMasterIOChanged).size(), 1u);
    }

    // Switching rates on a running instance reports each new latency.
    vsthost::HostInstance host(*library, {});
    ASSERT_TRUE(host.Valid());
    host.Start(44100.0f, 512);
    for (auto it = product.rates.rbegin(); it != product.rates.rend(); ++it) {
        SCOPED_TRACE("switched to " + RateText(it->rate));
        host.Stop();
        host.ClearCalls();
        host.HostOptions().sampleRate = it->rate;
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, it->rate);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        EXPECT_EQ(host.Effect()->initialDelay, it->latency);
        EXPECT_EQ(host.CallsWithOpcode(vst2::audioMasterIOChanged).size(), 1u);
    }
}

// Bypassed through the host's call, once the bypass ramp has run out, every output channel is
// its input channel delayed by the reported latency, bit for bit, at every rate.
TEST_P(ProductAudio, BypassPassesTheInputDelayedByTheInitialDelay)
{
    const ProductLatencies& product = GetParam();
    auto library = LoadProduct(product.name);
    constexpr int kBlock = 512;
    for (const RateLatency& c : product.rates) {
        SCOPED_TRACE(RateText(c.rate));
        vsthost::HostInstance host(*library, {});
        ASSERT_TRUE(host.Valid());
        host.HostOptions().sampleRate = c.rate;
        host.Start(c.rate, kBlock);
        const int32_t delay = host.Effect()->initialDelay;
        ASSERT_EQ(delay, c.latency);

        // Some processing first, so the circuit's own state is anything but fresh.
        const int inputs = host.Effect()->numInputs;
        const int outputs = host.Effect()->numOutputs;
        Buffers buffers(inputs, outputs, kBlock);
        int64_t position = 0;
        auto processBlock = [&] {
            for (int ch = 0; ch < inputs; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffers.in[static_cast<size_t>(ch)][static_cast<size_t>(i)] = Signal(ch, position + i);
            host.Process(buffers.inPtr.data(), buffers.outPtr.data(), kBlock);
            position += kBlock;
        };
        for (int k = 0; k < 8; ++k)
            processBlock();

        EXPECT_EQ(host.Dispatch(vst2::effSetBypass, 0, 1), 1);
        // The ramp takes 50 ms and starts at the next control tick (at most 1024 samples away).
        const int64_t settled = position + static_cast<int64_t>(c.rate * 0.05) + 1024 + delay;
        while (position < settled)
            processBlock();
        int mismatches = 0;
        for (int k = 0; k < 6; ++k) {
            processBlock();
            const int64_t first = position - kBlock;
            for (int ch = 0; ch < outputs; ++ch)
                for (int i = 0; i < kBlock; ++i) {
                    const float expected = Signal(ch, first + i - delay);
                    const float got = buffers.out[static_cast<size_t>(ch)][static_cast<size_t>(i)];
                    if (got != expected && mismatches++ < 5)
                        ADD_FAILURE() << "channel " << ch << " sample " << first + i << ": " << got << " instead of "
                                      << expected;
                }
        }
        EXPECT_EQ(mismatches, 0);
        host.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Products, ProductAudio, ::testing::ValuesIn(Latencies()),
                         [](const auto& info) { return std::string(info.param.name); });
