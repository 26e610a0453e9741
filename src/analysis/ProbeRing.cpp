/*
 * Keeps the latest samples of a stream in a circular buffer, and thins a stream by a whole factor.
 * In the ring, Append is what writes samples, MoveInto passes its oldest ones to another ring
 * through that ring's Append, and iWrite together with iFill locates the oldest sample. The
 * decimator's Add and Run share vfGroup and iPhase, so a group begun by one can be finished by the
 * other, and both leave the choice of output to Reduce.
 */
#include "ProbeRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

ProbeRing::ProbeRing(int32_t iCapacityIn, int32_t iLag, float fInitial)
    : iCapacity(iCapacityIn < 1 ? 1 : iCapacityIn), vfData(static_cast<size_t>(iCapacity), fInitial)
{
    // A lag equal to the capacity is a full ring: with capacity 4 and lag 4, iWrite wraps to 0 and
    // iFill is 4.
    iLag = std::min(std::max(iLag, 0), iCapacity);
    iWrite = iLag % iCapacity;
    iStart = 0;
    iUnread = iLag;
    iFill = iLag;
    iReserve = 0;
}

void ProbeRing::Append(const float* pfSamples, int32_t n)
{
    if (n <= 0 || iCapacity <= 0)
        return;
    // A ring whose partner rings never fill (a channel or position nobody feeds) is never read,
    // so its count keeps growing: it stops at the largest count instead of overflowing.
    iUnread = n > std::numeric_limits<int32_t>::max() - iUnread ? std::numeric_limits<int32_t>::max() : iUnread + n;
    // iUnread has already counted the whole block, including the samples skipped here.
    if (n > iCapacity)
    {
        // Only the newest iCapacity samples can be held.
        pfSamples += n - iCapacity;
        n = iCapacity;
    }
    // Room before the end of the buffer. With capacity 8, iWrite 6 and n 5, two samples go to the
    // end, three to the front, and iWrite becomes 3.
    const int32_t s = iCapacity - iWrite;
    if (s < n)
    {
        std::memcpy(&vfData[static_cast<size_t>(iWrite)], pfSamples, sizeof(float) * static_cast<size_t>(s));
        std::memcpy(vfData.data(), pfSamples + s, sizeof(float) * static_cast<size_t>(n - s));
        iWrite = n - s;
    }
    else
    {
        std::memcpy(&vfData[static_cast<size_t>(iWrite)], pfSamples, sizeof(float) * static_cast<size_t>(n));
        iWrite += n;
        if (iWrite == iCapacity)
            iWrite = 0;
    }
    iFill += n;
    if (iFill > iCapacity)
    {
        iFill = iCapacity;
    }
    // The oldest held sample sits right after the newest iFill ones.
    iStart = (iWrite - iFill + iCapacity) % iCapacity;
}

float ProbeRing::At(int32_t k) const
{
    if (k < 0 || k >= iFill)
        return fEmptyValue;
    return vfData[static_cast<size_t>((iStart + k) % iCapacity)];
}

int32_t ProbeRing::Transferable() const
{
    // With capacity 8, iReserve 2 and iFill 7, six samples may move. A reserve above the capacity
    // gives 0 rather than a negative count.
    return std::max(0, std::min(iFill, iCapacity - iReserve));
}

int32_t ProbeRing::CopyOldest(float* pfOut, int32_t iMax) const
{
    const int32_t n = std::min(Transferable(), iMax);
    // Capacity 8, iWrite 3 and iFill 5 give index 6; adding the capacity keeps the left side of
    // the modulo from going negative.
    int32_t i = (iWrite - iFill + iCapacity) % iCapacity;
    for (int32_t k = 0; k < n; ++k)
    {
        pfOut[k] = vfData[static_cast<size_t>(i)];
        if (++i == iCapacity)
            i = 0;
    }
    return n;
}

void ProbeRing::MoveInto(ProbeRing& xTarget)
{
    const int32_t n = Transferable();
    int32_t i = (iWrite - iFill + iCapacity) % iCapacity;
    int32_t iDone = 0;
    // Append needs contiguous input, so a wrapped range goes in two runs: from index 6 of 8, five
    // samples move as 2 and then 3.
    while (iDone < n)
    {
        const int32_t iRun = std::min(n - iDone, iCapacity - i);
        xTarget.Append(&vfData[static_cast<size_t>(i)], iRun);
        iDone += iRun;
        i = (i + iRun) % iCapacity;
    }
    iFill = std::max(0, iFill - n);
    iUnread = std::max(0, iUnread - n);
}

void ProbeRing::Clear()
{
    // The refill uses fEmptyValue, not the constructor's fInitial, and a starting lag is not
    // restored; iReserve stays as it was.
    std::fill(vfData.begin(), vfData.end(), fEmptyValue);
    iWrite = iStart = iUnread = iFill = 0;
}

namespace
{
// Fractions in [0, 1) for the random rule: a fixed, evenly spread sequence (golden-ratio steps
// after the first eight), so the choice costs a table look-up.
struct RandomTable
{
    std::array<float, 1024> af;
    RandomTable()
    {
        static const float kHead[8] = {0.211324f, 0.756043f, 0.000221f, 0.330327f,
                                       0.665381f, 0.628391f, 0.849745f, 0.685731f};
        double d = 0.0;
        for (size_t i = 0; i < af.size(); ++i)
        {
            if (i < 8)
                af[i] = kHead[i];
            else
            {
                // Keeping only the fraction holds d below 1: entry 8 is about 0.618, entry 9 about
                // 0.236.
                d += 0.6180339887498949;
                d -= std::floor(d);
                af[i] = static_cast<float>(d);
            }
        }
    }
};
const RandomTable g_xRandomTable;
} // namespace

ProbeDecimator::ProbeDecimator(int32_t iFactorIn, int32_t iRuleIn)
    : iFactor(iFactorIn < 2 ? 1 : iFactorIn), vfGroup(static_cast<size_t>(iFactor), 0.0f), iRule(iRuleIn)
{
}

// An xorshift generator with 128 bits of state. The state must not be all zero, or it would return
// 0 forever; the fixed seed makes every decimator draw the same sequence.
uint32_t ProbeDecimator::NextRandom()
{
    uint32_t& x = auRandom[0];
    uint32_t& y = auRandom[1];
    uint32_t& z = auRandom[2];
    uint32_t& w = auRandom[3];
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

bool ProbeDecimator::Reduce(const float* g, float* pfOut)
{
    const int32_t n = iFactor;
    switch (iRule)
    {
    case 0:
        *pfOut = g[0];
        return true;
    case 1:
    {
        const uint32_t w = NextRandom();
        const float fProduct = static_cast<float>(n - 1) * g_xRandomTable.af[w % 1024u];
        // Rounds to the nearest index: for n = 4 and fraction 0.756, 2.268 becomes 2. The first
        // and last members are drawn about half as often as the inner ones.
        int32_t k = static_cast<int32_t>(fProduct + std::copysign(0.49999997f, fProduct));
        k = std::min(std::max(k, 0), n - 1);
        *pfOut = g[k];
        return true;
    }
    case 2:
    {
        float v = g[0];
        for (int32_t k = 1; k < n; ++k)
            if (g[k] > v)
                v = g[k];
        *pfOut = v;
        return true;
    }
    case 3:
    {
        float v = std::fabs(g[0]);
        for (int32_t k = 1; k < n; ++k)
            v = std::max(v, std::fabs(g[k]));
        *pfOut = v;
        return true;
    }
    case 4:
    {
        float v = g[0];
        // The strict comparison keeps the earlier sample on a tie: 0.5 followed by -0.5 gives 0.5.
        for (int32_t k = 1; k < n; ++k)
            if (std::fabs(g[k]) > std::fabs(v))
                v = g[k];
        *pfOut = v;
        return true;
    }
    case 5:
    {
        float v = g[0];
        for (int32_t k = 1; k < n; ++k)
            if (g[k] < v)
                v = g[k];
        *pfOut = v;
        return true;
    }
    default:
        return false;
    }
}

bool ProbeDecimator::Add(float fSample, float* pfOut)
{
    vfGroup[static_cast<size_t>(iPhase)] = fSample;
    if (++iPhase < iFactor)
        return false;
    // Reset before Reduce, so a group that yields no output still ends.
    iPhase = 0;
    return Reduce(vfGroup.data(), pfOut);
}

int32_t ProbeDecimator::Run(const float* pfIn, int32_t n, float* pfOut)
{
    int32_t iOut = 0;
    int32_t i = 0;
    // Finishes the group left by an earlier call. With factor 4, iPhase 3 and n 6, one sample
    // completes it, four are reduced straight from pfIn, and one waits in vfGroup: two outputs.
    if (iPhase > 0)
    {
        while (i < n && iPhase < iFactor)
            vfGroup[static_cast<size_t>(iPhase++)] = pfIn[i++];
        if (iPhase < iFactor)
            return 0;
        iPhase = 0;
        if (Reduce(vfGroup.data(), pfOut + iOut))
            ++iOut;
    }
    while (n - i >= iFactor)
    {
        if (Reduce(pfIn + i, pfOut + iOut))
            ++iOut;
        i += iFactor;
    }
    // iPhase is 0 here and fewer than iFactor samples remain, so the group cannot overflow.
    while (i < n)
        vfGroup[static_cast<size_t>(iPhase++)] = pfIn[i++];
    return iOut;
}
