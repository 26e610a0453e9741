// Helpers shared by the input stage's audio tests: signals, running a rig over whole signals in
// host blocks, and measuring the response of the audio path from its impulse response.
#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace halvorn::input::test {

inline std::vector<float> Noise(size_t n, unsigned seed, float level = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Runs the rig over the whole signal in host blocks of the given sizes (cycled).
template <class Rig>
Stereo RunRig(Rig& rig, const Stereo& in, const std::vector<int>& blocks = {512})
{
    Stereo out(in.size());
    size_t pos = 0, b = 0;
    while (pos < in.size()) {
        size_t n = static_cast<size_t>(blocks[b++ % blocks.size()]);
        if (n > in.size() - pos)
            n = in.size() - pos;
        const float* i[2] = {in.l.data() + pos, in.r.data() + pos};
        float* o[2] = {out.l.data() + pos, out.r.data() + pos};
        rig.Process(i, o, static_cast<int>(n));
        pos += n;
    }
    return out;
}

template <class Rig>
std::vector<float> ImpulseResponse(Rig& rig, size_t frames)
{
    Stereo in(frames);
    in.l[0] = in.r[0] = 1.0f;
    return RunRig(rig, in).l;
}

// |sum h[n] e^(-j 2 pi f n / rate)|
inline double Magnitude(const std::vector<float>& h, double f, double rate)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * f / rate);
    std::complex<double> z(1.0, 0.0), acc(0.0, 0.0);
    for (size_t n = 0; n < h.size(); ++n) {
        acc += static_cast<double>(h[n]) * z;
        z *= step;
        if ((n & 1023) == 1023)
            z /= std::abs(z);
    }
    return std::abs(acc);
}

inline double Db(double x) { return 20.0 * std::log10(x); }

}  // namespace halvorn::input::test
