// Pins the audio of all four circuit models bit for bit, through the framework's block loop as the
// products drive it: at every rate, a programme of noise and tones in host blocks of changing
// size, with every visible parameter moved at the start of most segments so that their glides run
// inside the blocks, a silent stretch (idling and the restart after it), and for the output stage
// Drive off and Drive on. The hashes were recorded from the routines before they were reworked
// for speed; any change of arithmetic, order of operations or table data shows up here. Where a
// model has a wider SIMD copy of its audio routine, every copy the processor can run must give the
// recorded hash.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CHalvornRigBayNative.h"
#include "CompressorDsp.h"
#include "CompressorModels.h"
#include "EqProcessStage.h"
#include "OutputRigBay.h"
#include "model/BrackwenInputModels.h"

namespace {

struct Hash
{
    uint64_t h = 1469598103934665603ull;
    void Add(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

// Deterministic noise without the library's distributions.
struct Noise
{
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed) {}
    uint32_t Next()
    {
        s = s * 1664525u + 1013904223u;
        return s;
    }
    float Uniform() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f; }
};

enum class Product { Eq, Compressor, OutputDriveOff, OutputDriveOn, Input };

std::unique_ptr<CHalvornRigBay> MakeBay(Product p, int64_t rate)
{
    switch (p)
    {
    case Product::Eq: return HalvornEq::BrackwenEQCreateRigBay(rate, 0);
    case Product::Compressor: return halvorn::compressor::MakeCompressorRigBay(rate, 0);
    case Product::OutputDriveOff:
    case Product::OutputDriveOn: return halvorn::output::MakeOutputRigBay(rate, 0);
    case Product::Input: return halvorn::input::MakeBrackwenInputRigBay(rate, 0);
    }
    return nullptr;
}

// The value a segment gives to parameter i: a spread over the whole range, steps included.
float SegmentValue(Noise& noise) { return static_cast<float>(noise.Next() >> 8) * (1.0f / 16777216.0f); }

// The programme for one product at one rate; returns the hash of every output sample.
uint64_t RunProgramme(Product product, int64_t rate)
{
    std::unique_ptr<CHalvornRigBay> bay = MakeBay(product, rate);
    if (!bay || !bay->GetModel())
    {
        ADD_FAILURE() << "no model at " << rate;
        return 0;
    }
    CHalvornAmp* m = bay->GetModel();
    m->SetHostChannels(2, 2);
    const int count = m->GetNumParameters();

    struct Segment
    {
        float seconds;
        float noise;   // amplitude of the noise
        float tone;    // amplitude of a 220 Hz / 3.1 kHz pair of tones
        bool move;     // every visible parameter takes a new value at the start
    };
    const Segment prog[] = {
        {0.10f, 0.5f, 0.0f, false}, {0.08f, 0.3f, 0.4f, true},  {0.08f, 0.9f, 0.2f, true},
        {0.06f, 0.05f, 0.6f, true}, {0.30f, 0.0f, 0.0f, false}, {0.08f, 0.4f, 0.3f, true},
        {0.05f, 1.5f, 0.9f, true},  {0.06f, 0.2f, 0.0f, true},
    };
    const int blocks[] = {512, 1, 37, 256, 1000, 64, 511, 2, 480};

    Hash h;
    Noise noise(977u + static_cast<uint32_t>(rate));
    Noise values(31u);
    std::vector<float> l, r, ol, orr;
    double phase = 0.0;
    int call = 0;
    for (const Segment& s : prog)
    {
        if (s.move)
            for (int i = 0; i < count; ++i)
            {
                const CHalvornAmpParameter* p = bay->GetParameter(i);
                if (!p || p->m_bHidden)
                    continue;
                float v = SegmentValue(values);
                if (product == Product::OutputDriveOff && i == 0)
                    v = 0.0f;
                else if (product == Product::OutputDriveOn && i == 0)
                    v = 0.1f + 0.9f * v;
                bay->SetParameterValue(i, v);
            }
        else if (product == Product::OutputDriveOn && &s == &prog[0])
            bay->SetParameterValue(0, 0.7f);
        const int n = static_cast<int>(s.seconds * static_cast<float>(rate));
        for (int done = 0; done < n;)
        {
            const int len = std::min(blocks[call++ % (sizeof blocks / sizeof blocks[0])], n - done);
            l.resize(static_cast<size_t>(len));
            r.resize(static_cast<size_t>(len));
            ol.assign(static_cast<size_t>(len), 0.0f);
            orr.assign(static_cast<size_t>(len), 0.0f);
            for (int i = 0; i < len; ++i)
            {
                phase += 1.0 / static_cast<double>(rate);
                const float t0 = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 220.0 * phase));
                const float t1 = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 3100.0 * phase));
                l[static_cast<size_t>(i)] = s.noise * noise.Uniform() + s.tone * t0;
                r[static_cast<size_t>(i)] = 0.5f * s.noise * noise.Uniform() + s.tone * t1;
            }
            float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), orr.data()};
            m->ProcessFloat(in, out, len, nullptr, 0, 0, nullptr, nullptr);
            for (int i = 0; i < len; ++i)
            {
                h.Add(ol[static_cast<size_t>(i)]);
                h.Add(orr[static_cast<size_t>(i)]);
            }
            done += len;
        }
    }
    return h.h;
}

constexpr int64_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kRateCount = 6;

struct Case
{
    const char* name;
    Product product;
    uint64_t expected[kRateCount];
    // The SIMD copies of the product's audio routine: each entry selects one and says whether the
    // processor can run it; empty when the product has one copy only.
    std::vector<std::pair<std::function<void()>, std::function<bool()>>> paths;
};

void CheckCase(const Case& c)
{
    std::vector<std::pair<std::function<void()>, std::function<bool()>>> paths = c.paths;
    if (paths.empty())
        paths.push_back({[] {}, [] { return true; }});
    for (size_t path = 0; path < paths.size(); ++path)
    {
        if (!paths[path].second())
        {
            std::printf("    (%s: path %zu not available on this processor)\n", c.name, path);
            continue;
        }
        paths[path].first();
        uint64_t got[kRateCount];
        bool bAll = true;
        for (int r = 0; r < kRateCount; ++r)
        {
            got[r] = RunProgramme(c.product, kRates[r]);
            EXPECT_EQ(got[r], c.expected[r]) << c.name << ", path " << path << ", rate " << kRates[r];
            bAll = bAll && got[r] == c.expected[r];
        }
        if (!bAll)
        {
            std::printf("    %s, path %zu:", c.name, path);
            for (uint64_t g : got)
                std::printf(" 0x%016" PRIx64 "ull,", g);
            std::printf("\n");
        }
    }
}

}   // namespace

TEST(ModelPinnedOutput, EqualiserOnEveryNetworkPath)
{
    // Recorded again when the equaliser's gliding coefficients became running sums (one step
    // added per sample) in place of start plus a multiple of the step.
    CheckCase({"equaliser",
               Product::Eq,
               {0x97c2887916f6dd91ull, 0x991286ecca63fc7dull, 0x587d16da3b3bf302ull, 0x582d9902b1b00372ull, 0x6c99d6e6026de719ull,
                0x550fc612d5976f50ull},
               {{[] { HalvornEq::EqSetNetworkPath(0); }, [] { return true; }},
                {[] { HalvornEq::EqSetNetworkPath(1); }, [] { return HalvornEq::EqNetworkAvxAvailable(); }}}});
    HalvornEq::EqSetNetworkPath(-1);
}

TEST(ModelPinnedOutput, CompressorOnEveryAudioPath)
{
    using namespace halvorn::compressor;
    CheckCase({"compressor",
               Product::Compressor,
               {0xd6165d9e90e96b68ull, 0xb06fe46f0231339full, 0x23dc505fbee32a84ull, 0x61c644eec52c926bull, 0x7ce8e4984d88fbe1ull,
                0xa7e26e24127d1705ull},
               {{[] { SetCompressorAudioPath(0); }, [] { return true; }},
                {[] { SetCompressorAudioPath(1); }, [] { return CompressorAudioHasAvx2(); }}}});
    SetCompressorAudioPath(-1);
}

TEST(ModelPinnedOutput, OutputStageDriveOffAndOn)
{
    CheckCase({"output, Drive off", Product::OutputDriveOff,
               {0xe11a8276e636519cull, 0xb13473af8e70af5eull, 0x24a19d8c490aafbeull, 0x625081b45fdcf22eull, 0x9b028f0041249bdcull,
                0x617ec49e792c8253ull},
               {}});
    CheckCase({"output, Drive on", Product::OutputDriveOn,
               {0xd7821a23049194fdull, 0x64ab9fe7b9babf46ull, 0xebd94ef923a34a95ull, 0x6fcf81f67bd06ca2ull, 0x649151b2c23c1785ull,
                0x837121abac34b319ull},
               {}});
}

TEST(ModelPinnedOutput, InputStage)
{
    CheckCase({"input", Product::Input,
               {0x277b384774906fa8ull, 0xecdd53bf47ac34aeull, 0xf48ee1252d29666eull, 0x5829b7f1c5f91e58ull, 0x296be0d7512a8211ull,
                0xb3035a5656920526ull},
               {}});
}
