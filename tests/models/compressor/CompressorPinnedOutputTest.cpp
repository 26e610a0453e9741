// Pins the compressor's control and audio routines bit for bit: a fixed programme of signals,
// settings and call patterns at every rate, hashed over every output sample, every feedback value
// and the final contents of the model's buffers. The programme walks every mode, both keys with
// one and two side-chain channels, mono input and output, bypass ramps, a snap, non-finite and
// huge input, clamped key levels, idling after silence and the restart, with sub-blocks from one
// sample to the control interval. Any change of arithmetic, order of operations or table data
// shows up here; the expected values were taken from the plain scalar routines, before the audio
// routine was reworked for speed.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "CompressorDsp.h"
#include "CompressorTables.h"

namespace {

using namespace halvorn::compressor;

struct Hash
{
    uint64_t h = 1469598103934665603ull;
    void Add(uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void Add(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Add(v);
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

// The control stage once per control interval and the audio stage sub-block by sub-block, as the
// framework's block loop drives them, with the flags the block loop can hand over.
class Driver
{
public:
    explicit Driver(Rate e) : m_e(e), m_iInterval(ControlInterval(e))
    {
        for (int t = 0; t < kTableCount; ++t)
            m_t[t] = LoadTable(e, t);
        for (int i = 0; i < prm::kCount; ++i)
            m_afValues[i] = m_t[3][static_cast<size_t>(i)];
        m_iSince = m_iInterval;
    }

    void Set(int i, float v) { m_afValues[i] = v; }
    void Snap()
    {
        m_bSnap = true;
        m_iSince = m_iInterval;
    }

    // One host block; the sub-blocks never cross a control interval.
    void Process(const float* in0, const float* in1, float* out0, float* out1, int n, const float* sc0,
                 const float* sc1, int iSide, bool bMonoIn, bool bMonoOut, Hash& h)
    {
        int p = 0;
        while (p < n)
        {
            if (m_iSince >= m_iInterval)
            {
                ControlCall c;
                c.pfValues = m_afValues;
                c.pfTable = m_t[2].data();
                c.pfState = m_t[3].data();
                c.pfBlock = m_t[4].data();
                c.pfFeedback = m_t[5].data();
                c.iSideChainCount = iSide;
                c.bSnap = m_bSnap;
                c.bSmoothing = true;
                c.fSlew = ConstantsFor(m_e).fSlew;
                RunCompressorControl(c);
                m_bSnap = false;
                m_iSince = 0;
                h.Add(m_afValues[prm::kMeter]);
                h.Add(m_afValues[prm::kEnable]);
            }
            int len = m_iInterval - m_iSince;
            if (len > n - p)
                len = n - p;
            const float* ins[2] = {in0 + p, bMonoIn ? nullptr : in1 + p};
            float* outs[2] = {out0 + p, bMonoOut ? nullptr : out1 + p};
            const float* scs[2] = {sc0 ? sc0 + p : nullptr, sc1 ? sc1 + p : nullptr};
            AudioCall a;
            a.ppfIn = const_cast<float**>(ins);
            a.ppfOut = outs;
            a.iFrames = len;
            a.bMonoIn = bMonoIn;
            a.bMonoOut = bMonoOut;
            a.ppfSide = iSide > 0 ? const_cast<float**>(scs) : nullptr;
            a.iSideCount = iSide;
            a.pfCoef = m_t[0].data();
            a.pfState = m_t[1].data();
            a.pfBlock = m_t[4].data();
            a.pfFeedback = m_t[5].data();
            a.pfFilters = m_t[7].data();
            RunCompressorAudio(m_e, a);
            h.Add(m_t[5][0]);
            h.Add(m_t[5][1]);
            m_iSince += len;
            p += len;
        }
    }

    void HashBuffers(Hash& h) const
    {
        for (int t : {1, 3, 4, 5, 7})
            for (float v : m_t[t])
                h.Add(v);
    }

private:
    Rate m_e;
    int m_iInterval;
    std::vector<float> m_t[kTableCount];
    float m_afValues[prm::kCount] = {};
    int m_iSince = 0;
    bool m_bSnap = true;
};

// The programme at one rate; returns the hash of everything it produced.
uint64_t RunProgramme(Rate e)
{
    Hash h;
    Driver d(e);
    const int fs = static_cast<int>(RateHz(e));
    const int interval = ControlInterval(e);
    Noise noise(12345u + static_cast<uint32_t>(fs));
    std::vector<float> in0, in1, sc0, sc1, out0(static_cast<size_t>(interval) * 4), out1(out0.size());

    struct Segment
    {
        float seconds;
        float level;       // noise amplitude of the input
        float sine;        // amplitude of a 700 Hz / 1.3 kHz tone added to it
        float scLevel;     // side-chain noise amplitude
        int side;          // side-chain channels
        float extInt, threshold, attack, mode, release, bypass;
        bool monoIn, monoOut;
        int special;       // 1: non-finite burst, 2: huge finite burst, 3: snap at the start
        bool moving = true;   // the threshold moves from call to call (a change on most control runs)
    };
    const Segment prog[] = {
        {0.12f, 0.5f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, false, false, 0},
        {0.10f, 0.05f, 0.3f, 0.0f, 0, 0.0f, 0.5f, 0.3f, 0.5f, 0.8f, 0.0f, false, false, 0},
        {0.10f, 2.0f, 1.5f, 0.0f, 0, 0.0f, 1.0f, 1.0f, 1.0f, 0.2f, 0.0f, false, false, 0},
        {0.10f, 0.3f, 0.0f, 0.8f, 2, 1.0f, 0.6f, 0.5f, 0.0f, 0.5f, 0.0f, false, false, 0},
        {0.08f, 0.3f, 0.1f, 0.02f, 1, 1.0f, 0.9f, 0.1f, 0.5f, 1.0f, 0.0f, false, false, 3},
        {0.08f, 0.2f, 0.2f, 0.4f, 2, 0.5f, 0.3f, 0.7f, 1.0f, 0.3f, 0.0f, true, false, 0},
        {0.08f, 0.2f, 0.2f, 0.4f, 1, 0.0f, 0.8f, 0.2f, 0.5f, 0.6f, 0.0f, false, true, 0},
        {0.09f, 0.4f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.4f, 0.0f, 0.4f, 1.0f, false, false, 0},
        {0.05f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.4f, 0.5f, 0.4f, 0.0f, false, false, 0},
        {3.00f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.4f, 0.5f, 0.4f, 0.0f, false, false, 0, false},
        {0.05f, 1e-6f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.4f, 0.5f, 0.4f, 0.0f, false, false, 0, false},
        {0.09f, 0.4f, 0.0f, 0.0f, 0, 0.0f, 0.7f, 0.4f, 1.0f, 0.4f, 0.0f, false, false, 1},
        {0.05f, 0.4f, 0.0f, 0.3f, 2, 1.0f, 0.7f, 0.4f, 0.5f, 0.4f, 0.0f, false, false, 2},
        {0.10f, 0.9f, 0.5f, 0.0f, 0, 0.0f, 0.95f, 0.0f, 0.0f, 1.0f, 0.0f, false, false, 0},
    };
    double phase = 0.0;
    for (const Segment& s : prog)
    {
        d.Set(prm::kExtInt, s.extInt);
        d.Set(prm::kAttack, s.attack);
        d.Set(prm::kMode, s.mode);
        d.Set(prm::kRelease, s.release);
        d.Set(prm::kBypass, s.bypass);
        if (s.special == 3)
            d.Snap();
        const int n = static_cast<int>(s.seconds * static_cast<float>(fs));
        int done = 0;
        int call = 0;
        while (done < n)
        {
            // Sub-blocks from 1 sample up to a little over the control interval (which the
            // driver cuts), and a threshold that moves from call to call.
            int len = static_cast<int>(noise.Next() % static_cast<uint32_t>(interval + interval / 4)) + 1;
            if (call % 17 == 3)
                len = 1;
            if (len > n - done)
                len = n - done;
            d.Set(prm::kThreshold, s.threshold + (s.moving ? 0.05f * static_cast<float>(call % 3) : 0.0f));
            in0.assign(static_cast<size_t>(len), 0.0f);
            in1.assign(static_cast<size_t>(len), 0.0f);
            sc0.assign(static_cast<size_t>(len), 0.0f);
            sc1.assign(static_cast<size_t>(len), 0.0f);
            for (int i = 0; i < len; ++i)
            {
                phase += 1.0 / fs;
                const float t0 = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 700.0 * phase));
                const float t1 = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1300.0 * phase));
                in0[static_cast<size_t>(i)] = s.level * noise.Uniform() + s.sine * t0;
                in1[static_cast<size_t>(i)] = 0.5f * s.level * noise.Uniform() + s.sine * t1;
                sc0[static_cast<size_t>(i)] = s.scLevel * noise.Uniform();
                sc1[static_cast<size_t>(i)] = s.scLevel * t1;
            }
            if (s.special == 1 && call == 2)
                for (int i = 0; i < len; i += 3)
                {
                    in0[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
                    in1[static_cast<size_t>(i)] = std::numeric_limits<float>::infinity();
                }
            if (s.special == 2 && call == 1)
                for (int i = 0; i < len; i += 5)
                {
                    in0[static_cast<size_t>(i)] = 3e38f;
                    sc0[static_cast<size_t>(i)] = -3e38f;
                    sc1[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
                }
            if (out0.size() < static_cast<size_t>(len))
            {
                out0.resize(static_cast<size_t>(len));
                out1.resize(static_cast<size_t>(len));
            }
            // Input and output are the same memory on every other call.
            const bool inPlace = (call & 1) != 0;
            float* o0 = inPlace ? in0.data() : out0.data();
            float* o1 = inPlace ? in1.data() : out1.data();
            d.Process(in0.data(), in1.data(), o0, o1, len, s.side > 0 ? sc0.data() : nullptr,
                      s.side > 1 ? sc1.data() : nullptr, s.side, s.monoIn, s.monoOut, h);
            for (int i = 0; i < len; ++i)
            {
                h.Add(o0[i]);
                if (!s.monoOut)
                    h.Add(o1[i]);
            }
            done += len;
            ++call;
        }
    }
    d.HashBuffers(h);
    return h.h;
}

uint64_t TableHash(Rate e)
{
    Hash h;
    for (int t = 0; t < kTableCount; ++t)
        for (float v : LoadTable(e, t))
            h.Add(v);
    return h.h;
}

class MxcsrScope
{
public:
    explicit MxcsrScope(bool bFlush) : m_uSaved(_mm_getcsr())
    {
        const unsigned bits = 0x8040u;   // flush-to-zero, denormals-are-zero
        _mm_setcsr(bFlush ? (m_uSaved | bits) : (m_uSaved & ~bits));
    }
    ~MxcsrScope() { _mm_setcsr(m_uSaved); }

private:
    unsigned m_uSaved;
};

constexpr Rate kAllRates[kRateCount] = {Rate::k44, Rate::k48, Rate::k88, Rate::k96, Rate::k176, Rate::k192};

// Per rate: the hash of the tables and the hash of the programme. The programme gives the same
// result with and without flush-to-zero and denormals-are-zero (the block loop sets both; the
// table generator runs without them).
struct Expected
{
    uint64_t uTables, uProgramme;
};
constexpr Expected kExpected[kRateCount] = {
    {0xb448458451eeee0cull, 0x24e709e8e1cb7fffull},
    {0x1923f2069c15dac4ull, 0x21a0542a42189291ull},
    {0x4f3057416ed3d5cbull, 0xba5342989eacb0f7ull},
    {0xa5d252392c84f1acull, 0x081af3e93b239571ull},
    {0x627d3672414c8aaeull, 0xd98cbd9c6639c61dull},
    {0x2ae97bc0a729f7adull, 0x7bc6f1815086ed0full},
};

}   // namespace

// Both copies of the audio routine (the baseline and, where the processor has it, the AVX2 copy)
// render the recorded result.
TEST(CompressorPinnedOutput, EveryRateRendersTheRecordedResult)
{
    std::vector<int> paths = {0};
    if (CompressorAudioHasAvx2())
        paths.push_back(1);
    else
        std::printf("    (no AVX2 on this processor: the baseline copy only)\n");
    for (int path : paths)
    {
        SetCompressorAudioPath(path);
        uint64_t got[kRateCount][3];
        bool bAllMatch = true;
        for (int r = 0; r < kRateCount; ++r)
        {
            const Rate e = kAllRates[r];
            got[r][0] = TableHash(e);
            {
                MxcsrScope m(true);
                got[r][1] = RunProgramme(e);
            }
            {
                MxcsrScope m(false);
                got[r][2] = RunProgramme(e);
            }
            EXPECT_EQ(got[r][0], kExpected[r].uTables) << "tables of rate " << RateHz(e);
            EXPECT_EQ(got[r][1], kExpected[r].uProgramme) << "path " << path << ", rate " << RateHz(e) << ", FTZ";
            EXPECT_EQ(got[r][2], kExpected[r].uProgramme) << "path " << path << ", rate " << RateHz(e) << ", no FTZ";
            bAllMatch = bAllMatch && got[r][0] == kExpected[r].uTables && got[r][1] == kExpected[r].uProgramme &&
                        got[r][2] == kExpected[r].uProgramme;
        }
        if (!bAllMatch)
            for (const auto& g : got)
                std::printf("    {0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},  // no FTZ: 0x%016" PRIx64 "\n", g[0],
                            g[1], g[2]);
    }
    SetCompressorAudioPath(-1);
}
