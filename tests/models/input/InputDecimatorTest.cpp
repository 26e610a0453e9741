// The half-band decimator: equal to the stated 32-tap convolution, the same on every code path,
// independent of how the signal is split into blocks, and a 16-sample delay on zero-inserted input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "InputDecimator.h"
#include "InputEmbeddedTables.h"
#include "InputTables.h"
#include "InputWords.h"

using namespace halvorn::input;

namespace {

std::vector<uint32_t> Taps()
{
    std::vector<uint32_t> taps;
    EXPECT_TRUE(InflateInputTable(kInputEmbeddedTables[2][5], taps));  // 88.2 kHz: one stage
    return taps;
}

struct Stage {
    // Word 0 is the ring index and the other 64 are the ring. Both persist between calls to Run,
    // so one Stage stands for one continuous signal.
    std::vector<uint32_t> state = std::vector<uint32_t>(65, 0u);  // index, ring
    std::vector<float> Run(const std::vector<uint32_t>& taps, std::vector<float> x, DecimatorPath path)
    {
        // Each output uses up two inputs, so the input length has to be even.
        std::vector<float> y(x.size() / 2);
        HalfBandDecimate(taps.data(), state.data(), state.data() + 1, x.data(), y.data(), static_cast<int>(y.size()),
                         path);
        return y;
    }
};

std::vector<float> Noise(size_t n, unsigned seed)
{
    // A fixed seed repeats the same signal, so different paths and block splits can be compared
    // sample by sample.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

}  // namespace

TEST(InputDecimator, EqualsTheConvolutionOnEveryPath)
{
    const std::vector<uint32_t> taps = Taps();
    const std::vector<float> x = Noise(2 * 1000, 1);
    // y[k] = sum over j of h[j] x[2k - 31 + j], samples before the start being 0.
    std::vector<double> reference(1000);
    for (int k = 0; k < 1000; ++k) {
        double acc = 0.0;
        for (int j = 0; j < 32; ++j) {
            // The newest input of output k is x[2k], at tap 31. For k = 8 the index runs from -15
            // to 16, so taps 0 to 14 fall before the start and add nothing.
            const int i = 2 * k - 31 + j;
            if (i >= 0)
                acc += static_cast<double>(LoadF(taps.data(), j)) * x[i];
        }
        reference[k] = acc;
    }
    std::vector<std::vector<float>> results;
    for (DecimatorPath path : {DecimatorPath::Scalar, DecimatorPath::Sse2, DecimatorPath::Avx}) {
        // AVX code would crash on a processor without it, so that path runs when it is the default
        // one.
        if (path == DecimatorPath::Avx && DefaultDecimatorPath() != DecimatorPath::Avx)
            continue;
        Stage s;
        std::vector<float> y;
        for (int block = 0; block < 4; ++block) {  // four blocks of 500 inputs
            const std::vector<float> part = s.Run(taps, std::vector<float>(x.begin() + 500 * block, x.begin() + 500 * (block + 1)), path);
            y.insert(y.end(), part.begin(), part.end());
        }
        for (int k = 0; k < 1000; ++k)
            ASSERT_NEAR(y[k], reference[k], 1e-6) << k;
        results.push_back(y);
    }
    // The reference is summed in double and matched within 1e-6, but between the paths the floats
    // must be equal, which also fixes the order of their additions.
    for (size_t p = 1; p < results.size(); ++p)
        EXPECT_EQ(results[p], results[0]) << "path " << p << " differs from the plain path";
}

TEST(InputDecimator, BlockSplitDoesNotChangeTheOutput)
{
    const std::vector<uint32_t> taps = Taps();
    const std::vector<float> x = Noise(4096, 2);
    Stage whole;
    std::vector<float> expected;
    for (int b = 0; b < 4; ++b) {
        const std::vector<float> part = whole.Run(taps, std::vector<float>(x.begin() + 1024 * b, x.begin() + 1024 * (b + 1)), DefaultDecimatorPath());
        expected.insert(expected.end(), part.begin(), part.end());
    }
    std::mt19937 rng(3);
    Stage split;
    std::vector<float> got;
    size_t pos = 0;
    while (pos < x.size()) {
        // Lengths are even, from 2 to 80 inputs, so many blocks are shorter than the 32 taps and
        // depend on the ring for their history. The total is even too, which keeps the shortened
        // last block even.
        size_t len = 2 * (1 + rng() % 40);
        len = std::min(len, x.size() - pos);
        const std::vector<float> part = split.Run(taps, std::vector<float>(x.begin() + pos, x.begin() + pos + len), DefaultDecimatorPath());
        got.insert(got.end(), part.begin(), part.end());
        pos += len;
    }
    EXPECT_EQ(got, expected);
}

TEST(InputDecimator, ZeroInsertedImpulseComesOutDelayedBySixteenInputSamples)
{
    const std::vector<uint32_t> taps = Taps();
    std::vector<float> x(64, 0.0f);
    x[0] = 2.0f;  // one zero-inserted impulse
    Stage s;
    const std::vector<float> y = s.Run(taps, x, DefaultDecimatorPath());
    // Output k meets the impulse at tap 31 - 2k. Output 8 uses tap 15, which must be 0.5 to turn
    // 2.0 into 1.0, and the other odd taps must be exactly 0. Eight outputs are sixteen input
    // samples.
    for (size_t k = 0; k < y.size(); ++k)
        EXPECT_EQ(y[k], k == 8 ? 1.0f : 0.0f) << k;
}

TEST(InputDecimator, ADamagedRingIndexRestartsAtZeroInsteadOfReadingOutside)
{
    const std::vector<uint32_t> taps = Taps();
    // The index 7 would lie inside the ring but is odd, while the decimator takes its inputs in
    // pairs. It has to be rejected like the others: if it were kept, the index would not end at 0.
    for (int32_t bad : {-2, 33, 1 << 30, 7}) {
        Stage s;
        StoreI(s.state.data(), 0, bad);
        const std::vector<float> y = s.Run(taps, Noise(64, 4), DefaultDecimatorPath());
        EXPECT_EQ(y.size(), 32u);
        EXPECT_EQ(LoadI(s.state.data(), 0), 0);  // 64 inputs later the index is back where it started
    }
}
