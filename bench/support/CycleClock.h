// Timing that holds on a shared, noisy machine: the work is timed in short chunks, each chunk is
// followed by a measurement of the core's clock (a chain of dependent 64-bit integer multiplies,
// three cycles each on current x86-64 cores), and the figures are the medians over the chunks.
// A chunk that the scheduler interrupted, or that ran while the clock was ramping, lands in the
// tail and does not move the median.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace halvorn::bench {

// Latency of one 64-bit integer multiply in core cycles.
constexpr double kMultiplyCycles = 3.0;

// Seconds on the steady clock since an arbitrary start.
inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The core's clock in cycles per second, from a chain of dependent multiplies (about 0.1 ms).
inline double MeasureCoreClock(int64_t multiplies = 100000)
{
    uint64_t x = 0x9e3779b97f4a7c15ull;
    uint64_t k = 0xbf58476d1ce4e5b9ull;
    asm volatile("" : "+r"(k));   // an opaque factor: the multiply cannot become shifts and adds
    const double t0 = Now();
    for (int64_t i = 0; i < multiplies; ++i)
    {
        x *= k;
        asm volatile("" : "+r"(x));   // one multiply per step, each waiting on the last
    }
    const double t1 = Now();
    asm volatile("" : : "r"(x));
    return kMultiplyCycles * static_cast<double>(multiplies) / (t1 - t0);
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0)
        m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)));
    return m;
}

// Collects one figure per chunk: its wall time and the core clock measured right after it.
class ChunkTimer
{
public:
    void Add(double seconds, double clockHz)
    {
        m_vSeconds.push_back(seconds);
        m_vClock.push_back(clockHz);
        m_vCycles.push_back(seconds * clockHz);
    }
    double MedianSeconds() const { return Median(m_vSeconds); }
    double MedianClockHz() const { return Median(m_vClock); }
    // Median over the chunks of (chunk time x clock beside it): the cycles one chunk costs.
    double MedianCycles() const { return Median(m_vCycles); }

private:
    std::vector<double> m_vSeconds, m_vClock, m_vCycles;
};

}   // namespace halvorn::bench
