// The compressor's audio stage. At 44.1 and 48 kHz the circuit runs at twice the host rate behind
// a zero-stuffing up-sampler and a decimating down-sampler (the dry path is delayed by the same
// 4 samples); from 88.2 kHz up it runs at the host rate with no delay. The routine itself is in
// CompressorAudioKernel.h; this file holds its baseline copy and picks the AVX2 copy when the
// processor has AVX2.
#include <atomic>

#include "CompressorAudioKernel.h"
#include "CompressorAudioPaths.h"

namespace halvorn::compressor {
namespace {

bool ProbeAvx2()
{
    __builtin_cpu_init();   // safe however early the first call comes (e.g. inside a plug-in)
    return __builtin_cpu_supports("avx2") != 0;
}

// Probed when the library loads, so the audio thread never runs a guarded initialiser.
const bool g_bHasAvx2 = ProbeAvx2();

// -1: choose by the processor; 0: baseline only; 1: AVX2 when the processor has it.
std::atomic<int> g_iPath{-1};

}   // namespace

const RateConstants& ConstantsFor(Rate e)
{
    static const RateConstants kConstants[kRateCount] = {
        {2560.0f / 44100.0f, 1.0307153e-5f, 0.00045351475f, 0.99964386f},
        {2560.0f / 48000.0f, 9.469697e-6f, 0.00041666668f, 0.99967283f},
        {2560.0f / 44100.0f, 5.1535767e-06f, 0.00022675737f, 0.99964386f},
        {2560.0f / 48000.0f, 4.7348485e-06f, 0.00020833334f, 0.99967283f},
        {2560.0f / 44100.0f, 2.5767883e-06f, 0.00011337869f, 0.9998219f},
        {2560.0f / 48000.0f, 2.3674243e-06f, 0.00010416667f, 0.99983639f}};
    return kConstants[static_cast<int>(e)];
}

bool CompressorAudioHasAvx2() { return g_bHasAvx2; }

void SetCompressorAudioPath(int iPath) { g_iPath.store(iPath, std::memory_order_relaxed); }

void RunCompressorAudio(Rate e, AudioCall& c)
{
    if (!c.ppfIn || !c.ppfOut || !c.ppfIn[0] || !c.ppfOut[0] || (!c.bMonoIn && !c.ppfIn[1]) ||
        (!c.bMonoOut && !c.ppfOut[1]) || !c.pfCoef || !c.pfState || !c.pfBlock || !c.pfFeedback || !c.pfFilters)
        return;
    const RateConstants& rc = ConstantsFor(e);
    if (g_bHasAvx2 && g_iPath.load(std::memory_order_relaxed) != 0)
        RunCompressorAudioAvx2(e, c, rc);
    else
        kernel::Run(e, c, rc);
}

}   // namespace halvorn::compressor
