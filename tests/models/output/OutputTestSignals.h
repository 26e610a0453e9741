// Two-channel test signals for the output-stage tests.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace halvorn::output {

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Uniform noise of the given peak, different on each channel, the same for the same seed.
inline Stereo Noise(size_t n, float amp, unsigned seed = 1)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(-amp, amp);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = u(g);
        s.r[i] = u(g);
    }
    return s;
}

}  // namespace halvorn::output
