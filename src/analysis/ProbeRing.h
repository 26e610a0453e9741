// The history ring and the decimator every probe keeps per tapped (position, channel).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A single-writer ring of float samples. iStart is the oldest sample once the ring is full;
// iUnread counts samples appended since they were last taken into a frame (it may exceed the
// capacity); iFill counts valid samples; one move into a frame takes at most iCapacity -
// iReserve samples. Rings that start with a lag are filled with that many zeros.
struct ProbeRing
{
    int32_t iCapacity = 0;
    std::vector<float> vfData;
    int32_t iWrite = 0;
    int32_t iStart = 0;
    int32_t iUnread = 0;
    int32_t iFill = 0;
    int32_t iReserve = 0;
    float fEmptyValue = 0.0f;

    ProbeRing() = default;
    // A ring of iCapacity zeros; with iLag above 0 the first iLag samples already count as held.
    explicit ProbeRing(int32_t iCapacityIn, int32_t iLag = 0, float fInitial = 0.0f);

    // Appends n samples. More than the capacity keeps only the newest iCapacity of them.
    void Append(const float* pfSamples, int32_t n);
    void Push(float fSample) { Append(&fSample, 1); }
    // The k-th oldest held sample (fEmptyValue at or beyond iFill).
    float At(int32_t k) const;
    // How many samples one move into a frame takes.
    int32_t Transferable() const;
    // Copies up to iMax of the oldest transferable samples to pfOut; returns the count.
    int32_t CopyOldest(float* pfOut, int32_t iMax) const;
    // Moves the transferable samples into another ring and drops them here.
    void MoveInto(ProbeRing& xTarget);
    // Empties the ring: data back to the empty value, every index 0.
    void Clear();
};

// Reduces a stream by a whole factor, one output sample per group of iFactor inputs. Groups
// continue across calls. Rules: 0 first, 1 pseudo-random member, 2 largest, 3 largest
// magnitude (as a magnitude), 4 the sample of largest magnitude (signed), 5 smallest; any other
// rule drops the group.
struct ProbeDecimator
{
    int32_t iFactor = 1;
    std::vector<float> vfGroup;
    int32_t iPhase = 0;
    int32_t iRule = 0;
    std::array<uint32_t, 4> auRandom = {0, 1, 4, 2};

    ProbeDecimator() : vfGroup(1, 0.0f) {}
    ProbeDecimator(int32_t iFactorIn, int32_t iRuleIn);

    // Runs n samples through; writes the produced samples to pfOut (room for n / iFactor + 1)
    // and returns their number.
    int32_t Run(const float* pfIn, int32_t n, float* pfOut);
    // Adds one sample; true with *pfOut set when a group was completed and produced a sample.
    bool Add(float fSample, float* pfOut);

private:
    bool Reduce(const float* pfGroup, float* pfOut);
    uint32_t NextRandom();
};
