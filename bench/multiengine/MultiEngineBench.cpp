// The multi-module engine's own cost per host block (48 kHz, stereo, 512 frames of noise), with two
// hosted pass-through plug-ins (the recorder at unity gain) as its input and output processing
// blocks. In each round, one after the other on the same core:
//   single   the single-model engine with the same gain model,
//   multi    the multi-module engine with that model and the two hosted blocks,
//   modules  the two hosted plug-ins alone, as the multiplexer runs them (hosting layer included),
//   direct   the two plug-ins' own process calls on their effect records.
// The engine's own overhead is multi - single - modules (target: under 2 us per block); multi -
// single - direct adds the hosting layer's cost around each plug-in. Figures are medians over the
// rounds, so a round in which the scheduler took the core away does not count.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "CHalvornEngineMulti.h"
#include "CHalvornHWMapping.h"
#include "CHalvornPluginMux.h"
#include "CHalvornPluginVST2.h"
#include "CycleClock.h"
#include "HalvornMapLookup.h"
#include "MultiEngineTestSupport.h"
#include "TestGainModel.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 512;
constexpr int kBlocksPerRound = 16;
constexpr int kRounds = 300;
constexpr int kWarmUpBlocks = 200;
constexpr double kTargetNs = 2000.0;

CHalvornPluginPagetable BlockPagetable(const std::string& sLayer)
{
    CHalvornPluginPagetable x;
    x.m_sPluginId = kProcessingBlockKey;
    x.m_sPluginName = "Recorder";
    x.m_sDisplayName = "Recorder";
    x.m_sMapName = sLayer;
    x.m_sPluginPath = HALVORN_RECORDER;
    return x;
}

using Buffers = std::vector<std::vector<float>>;

void Fill(Buffers& vv, size_t nChannels, unsigned uSeed)
{
    std::mt19937 xRandom(uSeed);
    std::uniform_real_distribution<float> xNoise(-0.5f, 0.5f);
    vv.assign(nChannels, std::vector<float>(kFrames));
    for (auto& v : vv)
        for (float& f : v)
            f = xNoise(xRandom);
}

void BM_MultiEngineOverhead(benchmark::State& state)
{
    multitest::NullMapLookup xLookup;
    PluginFormatSettings xHosting;
    xHosting.bExtendedFeaturesSupport = 1;
    HalvornMultiEngineSetup xSetup;
    xSetup.sProductName = "Bench";
    xSetup.pxMapping = std::make_unique<CHalvornHWMapping>(
        nullptr, xLookup, std::vector<CHalvornPluginPagetable>{BlockPagetable("Default"), BlockPagetable("Output")});
    xSetup.pfnRigBayFactory = &enginetest::MakeTestRigBay;
    CHalvornEngineMulti xMulti(0, &xHosting, 0, std::move(xSetup));
    PluginFormatSettings xPlain;
    CHalvornEngine xSingle(0, &xPlain, 0, &enginetest::MakeTestRigBay);
    for (CHalvornEngine* pxEngine : {static_cast<CHalvornEngine*>(&xMulti), &xSingle})
    {
        pxEngine->SetSampleRate(kRate);
        pxEngine->SetHostChannels(2, 2);
        pxEngine->SetBlockSize(kFrames);
    }

    CHalvornPluginMux* pxMux = CHalvornPluginMux::GetProcessMux();
    const std::vector<CHalvornHWSubSystem> vxModules = xMulti.GetModules();
    const int iIn = xMulti.GetInputModuleIndex();
    const int iOut = xMulti.GetOutputModuleIndex();
    if (!pxMux || iIn < 0 || iOut < 0 || vxModules.at(static_cast<size_t>(iIn)).m_iPluginHandle < 0 ||
        vxModules.at(static_cast<size_t>(iOut)).m_iPluginHandle < 0)
    {
        state.SkipWithError("the processing blocks did not load");
        return;
    }
    const int32_t iInSlot = vxModules[static_cast<size_t>(iIn)].m_iPluginHandle;
    const int32_t iOutSlot = vxModules[static_cast<size_t>(iOut)].m_iPluginHandle;
    auto EffectOf = [pxMux](int32_t iSlot) {
        return pxMux->Forward(iSlot, static_cast<vst2::AEffect*>(nullptr), [](CHalvornPlugin& xPlugin) {
            auto* pxVst2 = dynamic_cast<CHalvornPluginVST2*>(&xPlugin);
            return pxVst2 ? pxVst2->GetEffect() : nullptr;
        });
    };
    vst2::AEffect* pxInEffect = EffectOf(iInSlot);
    vst2::AEffect* pxOutEffect = EffectOf(iOutSlot);
    if (!pxInEffect || !pxOutEffect)
    {
        state.SkipWithError("the processing blocks are not VST 2 plug-ins");
        return;
    }

    Buffers vvIn, vvOut;
    Fill(vvIn, 2, 1);
    Fill(vvOut, 2, 2);
    float* apIn[2] = {vvIn[0].data(), vvIn[1].data()};
    float* apOut[2] = {vvOut[0].data(), vvOut[1].data()};

    auto RunSingle = [&] { xSingle.Process(apIn, apOut, kFrames, nullptr, 0, 0, nullptr, nullptr); };
    auto RunMulti = [&] { xMulti.Process(apIn, apOut, kFrames, nullptr, 0, 0, nullptr, nullptr); };
    auto RunModules = [&] {
        pxMux->Process(iInSlot, apIn, apOut, kFrames, nullptr);
        pxMux->Process(iOutSlot, apOut, apOut, kFrames, nullptr);
    };
    auto RunDirect = [&] {
        pxInEffect->processReplacing(pxInEffect, apIn, apOut, kFrames);
        pxOutEffect->processReplacing(pxOutEffect, apOut, apOut, kFrames);
    };
    for (int b = 0; b < kWarmUpBlocks; ++b)
    {
        RunSingle();
        RunMulti();
        RunModules();
        RunDirect();
    }

    halvorn::bench::ChunkTimer xSingleTimer, xMultiTimer, xModulesTimer, xDirectTimer;
    auto TimeRound = [&](auto&& fnBlock, halvorn::bench::ChunkTimer& xTimer, double dClockHz) {
        const double t0 = halvorn::bench::Now();
        for (int b = 0; b < kBlocksPerRound; ++b)
        {
            fnBlock();
            benchmark::DoNotOptimize(vvOut[0][0]);
            benchmark::ClobberMemory();
        }
        const double dSeconds = halvorn::bench::Now() - t0;
        xTimer.Add(dSeconds / kBlocksPerRound, dClockHz);
        return dSeconds;
    };
    for (auto _ : state)
    {
        const double dClockHz = halvorn::bench::MeasureCoreClock();
        TimeRound(RunSingle, xSingleTimer, dClockHz);
        state.SetIterationTime(TimeRound(RunMulti, xMultiTimer, dClockHz));
        TimeRound(RunModules, xModulesTimer, dClockHz);
        TimeRound(RunDirect, xDirectTimer, dClockHz);
    }

    const double dSingleNs = xSingleTimer.MedianSeconds() * 1e9;
    const double dMultiNs = xMultiTimer.MedianSeconds() * 1e9;
    const double dModulesNs = xModulesTimer.MedianSeconds() * 1e9;
    const double dDirectNs = xDirectTimer.MedianSeconds() * 1e9;
    const double dOverheadNs = dMultiNs - dSingleNs - dModulesNs;
    const double dClockHz = xMultiTimer.MedianClockHz();
    state.counters["single_ns"] = dSingleNs;
    state.counters["multi_ns"] = dMultiNs;
    state.counters["modules_ns"] = dModulesNs;
    state.counters["direct_ns"] = dDirectNs;
    state.counters["overhead_ns"] = dOverheadNs;
    state.counters["overhead_cycles"] = dOverheadNs * 1e-9 * dClockHz;
    state.counters["with_hosting_ns"] = dMultiNs - dSingleNs - dDirectNs;
    state.counters["GHz"] = dClockHz * 1e-9;
    state.SetLabel(dOverheadNs <= kTargetNs ? "within target" : "OVER target");
}

}  // namespace

BENCHMARK(BM_MultiEngineOverhead)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
