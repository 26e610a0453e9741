// The multi-module test product as a host sees it through its VST 2 entry: the modules' controls in
// the engine's order, the hosted plug-ins running at once, and a bank chunk that brings the same
// modules, values and output back in a fresh instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MultiProductTestSupport.h"
#include "MultiTestProduct.h"
#include "VstHost.h"

namespace {

using namespace multiproduct;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;

class MultiProductHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HALVORN_REQUIRE_MODULE_PLUGINS();
        std::string error;
        library = vsthost::PluginLibrary::Load(HALVORN_MULTI_PRODUCT, &error);
        ASSERT_TRUE(library) << error;
    }

    std::unique_ptr<vsthost::HostInstance> NewInstance()
    {
        auto host = std::make_unique<vsthost::HostInstance>(*library, vsthost::HostInstance::Options{});
        EXPECT_TRUE(host->Valid());
        if (host->Valid())
            host->Start(kRate, kBlock);
        return host;
    }

    static std::string BankChunk(vsthost::HostInstance& host)
    {
        void* data = nullptr;
        const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
    }

    // The left output of a sine through the instance, after a settling second.
    static double SineLevel(vsthost::HostInstance& host, double frequency)
    {
        std::vector<float> in(kBlock), out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        double squares = 0.0;
        long count = 0;
        const long total = static_cast<long>(kRate) * 2;
        for (long done = 0; done < total; done += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                in[size_t(i)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * frequency * double(done + i) / kRate));
            host.Process(inputs, outputs, kBlock);
            if (done >= total / 2) {
                for (float v : out[0])
                    squares += double(v) * v;
                count += kBlock;
            }
        }
        return std::sqrt(squares / double(count));
    }

    // The same noise through an instance; its outputs, both channels one after the other.
    static std::vector<float> Render(vsthost::HostInstance& host, int blocks)
    {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock), all;
        float* inputs[2] = {left.data(), right.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                left[size_t(i)] = noise(random);
                right[size_t(i)] = noise(random);
            }
            host.Process(inputs, outputs, kBlock);
            all.insert(all.end(), outLeft.begin(), outLeft.end());
            all.insert(all.end(), outRight.begin(), outRight.end());
        }
        return all;
    }

    ThirdPartyLeaksIgnored leaksIgnored;
    std::unique_ptr<vsthost::PluginLibrary> library;
};

// Host index of a model parameter.
int HostIndex(int parameter)
{
    for (int h = 0; h < kHostParameterCount; ++h)
        if (kHostOrder[h] == parameter)
            return h;
    return -1;
}

}  // namespace

TEST_F(MultiProductHost, HostSeesTheModulesControlsInTheEnginesOrder)
{
    auto host = NewInstance();
    ASSERT_TRUE(host->Valid());
    ASSERT_EQ(host->Effect()->numParams, kHostParameterCount);
    // The delay's module sits first (position 0.1), then the equaliser (0.2), the drive (0.3), and
    // the product's own control last. Each is named as its mapping shows it, which for "EQ High"
    // is another name than its record's.
    const char* expected[] = {"Delay Gain", "EQ Low", kEqHighShownName, "Drive", "Trim"};
    for (int h = 0; h < kHostParameterCount; ++h)
        EXPECT_EQ(host->ParameterName(h), expected[h]) << h;
    // The default program in the same order.
    const float defaults[] = {0.5f, 0.5f, 0.5f, 0.0f, 0.5f};
    for (int h = 0; h < kHostParameterCount; ++h)
        EXPECT_NEAR(host->GetParameter(h), defaults[h], 1e-6) << h;
}

TEST_F(MultiProductHost, ModulesAreLoadedAtSetUpAndFollowTheirControls)
{
    auto host = NewInstance();
    ASSERT_TRUE(host->Valid());
    const double flatLow = SineLevel(*host, 60.0);
    const double flatHigh = SineLevel(*host, 5000.0);
    ASSERT_GT(flatLow, 0.01);
    // "EQ Low" drives the DPF equaliser's low band: at its lowest a 60 Hz tone drops, 5 kHz stays.
    host->SetParameter(HostIndex(kEqLow), 0.0f);
    EXPECT_LT(20.0 * std::log10(SineLevel(*host, 60.0) / flatLow), -8.0);
    EXPECT_NEAR(20.0 * std::log10(SineLevel(*host, 5000.0) / flatHigh), 0.0, 1.5);
    host->SetParameter(HostIndex(kEqLow), 0.5f);
    // "Delay Gain" drives the LSP plug-in's output gain: at its lowest the output falls away.
    host->SetParameter(HostIndex(kDelayGain), 0.0f);
    EXPECT_LT(20.0 * std::log10(SineLevel(*host, 1000.0) / flatHigh), -20.0);
    host->Stop();
}

TEST_F(MultiProductHost, BankChunkRestoresModulesValuesAndOutputBitForBit)
{
    auto original = NewInstance();
    ASSERT_TRUE(original->Valid());
    const float values[] = {0.3f, 0.2f, 0.7f, 0.6f, 0.4f};
    for (int h = 0; h < kHostParameterCount; ++h)
        original->SetParameter(h, values[h]);
    const std::string chunk = BankChunk(*original);
    ASSERT_FALSE(chunk.empty());

    auto restored = NewInstance();
    ASSERT_TRUE(restored->Valid());
    std::string copy = chunk;
    ASSERT_EQ(restored->Dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    for (int h = 0; h < kHostParameterCount; ++h)
        EXPECT_FLOAT_EQ(restored->GetParameter(h), values[h]) << h;

    // The same noise through both: every module holds the same plug-in with the same settings.
    const std::vector<float> a = Render(*original, 40);
    const std::vector<float> b = Render(*restored, 40);
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
    EXPECT_EQ(differing, 0u);
    // And the output is not the input: the modules ran.
    double energy = 0.0;
    for (float v : a)
        energy += double(v) * v;
    EXPECT_GT(energy, 0.0);
}
