// The VST 3 host against the test effect of Vst3TestPlugin.cpp, built as real bundles: loading and
// refusing, parameters, processing (long blocks included), automation from the effect, state round
// trips in the single-object and the split form, the side-chain bus, the host-side interfaces, the
// reference counts of every object handed over, and the service that brings the processor's own
// changes to the controller.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TempHome.h"

#include "AllocationCounter.h"
#include "CHalvornPluginVST3.h"
#include "CHalvornVST3HostService.h"
#include "DisplayTableWriter.h"
#include "Halvorn.Data.VST3Persistence.pb.h"
#include "HostingTestSupport.h"
#include "ManualMainThread.h"
#include "Vst3TestPlugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using hostingtest::RecordingOwner;

namespace {

std::string BundlePath(const std::string& sName)
{
    return std::string(HALVORN_VST3_TEST_DIR) + "/" + sName + ".vst3";
}

std::string ExecutablePath(const std::string& sName)
{
    return BundlePath(sName) + "/Contents/x86_64-linux/" + sName + ".so";
}

// The counters of a test bundle's module (the host's copy: the same library, opened again).
vst3test::Counters& CountersOf(const std::string& sName)
{
    void* hLibrary = dlopen(ExecutablePath(sName).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(hLibrary, nullptr) << dlerror();
    auto pfn = reinterpret_cast<vst3test::CountersProc>(dlsym(hLibrary, "HalvornVst3TestCounters"));
    EXPECT_NE(pfn, nullptr);
    return *pfn();
}

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

std::unique_ptr<CHalvornPluginVST3> LoadBundle(const std::string& sName, RecordingOwner* pxOwner = nullptr,
                                               int32_t* piResult = nullptr)
{
    auto pxPlugin = std::make_unique<CHalvornPluginVST3>(3, nullptr, pxOwner);
    const int32_t iResult = pxPlugin->Load(BundlePath(sName), kRate, false, kBlock, nullptr);
    if (piResult)
        *piResult = iResult;
    return pxPlugin;
}

// Stereo buffers of a given length: inputs filled with a ramp, outputs with a marker.
struct Buffers {
    explicit Buffers(int32_t iFrames, int32_t iInputs = 2, int32_t iOutputs = 2)
        : vvfIn(static_cast<size_t>(iInputs), std::vector<float>(static_cast<size_t>(iFrames))),
          vvfOut(static_cast<size_t>(iOutputs), std::vector<float>(static_cast<size_t>(iFrames), -99.0f))
    {
        for (auto& v : vvfIn)
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = 0.001f * static_cast<float>(i % 500) + 0.1f;
        for (auto& v : vvfIn)
            vpfIn.push_back(v.data());
        for (auto& v : vvfOut)
            vpfOut.push_back(v.data());
    }
    std::vector<std::vector<float>> vvfIn, vvfOut;
    std::vector<float*> vpfIn, vpfOut;
};

void ExpectGain(const Buffers& xBuffers, float fGain, const char* pWhat)
{
    SCOPED_TRACE(pWhat);
    for (size_t c = 0; c < xBuffers.vvfOut.size(); ++c)
        for (size_t i = 0; i < xBuffers.vvfOut[c].size(); ++i)
            ASSERT_NEAR(xBuffers.vvfOut[c][i], xBuffers.vvfIn[c][i] * fGain, 1e-6f) << "channel " << c << " frame " << i;
}

}  // namespace

TEST(Vst3Host, ModulePathsAndClassIdentifierTexts)
{
    struct Case {
        const char* path;
        const char* module;
    };
    const Case kCases[] = {
        {"/p/Gain.vst3", "/p/Gain.vst3"},
        {"/p/Gain.vst3/Contents/x86_64-linux/Gain.so", "/p/Gain.vst3"},
        {"/p/a.vst3/b.vst3/Contents/MacOS/b", "/p/a.vst3/b.vst3"},
        {"/p/Gain.so", "/p/Gain.so"},
        {".vst", ".vst"},
        {"", ""},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CHalvornPluginVST3::ModulePathOf(c.path), c.module) << c.path;

    const TUID xId = HALVORN_VST3_IID(0x0123ABCD, 0x4567EF89, 0x00FF10A0, 0x7B8C9DFE);
    EXPECT_EQ(CHalvornPluginVST3::ClassIdText(xId), "{0123ABCD-4567-EF89-00FF-10A07B8C9DFE}");
}

TEST(Vst3Host, CreateHostedPluginPicksTheFormatFromThePath)
{
    auto pxVst3 = CreateHostedPlugin("/x/Some.vst3", 1, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<CHalvornPluginVST3*>(pxVst3.get()), nullptr);
    auto pxVst2 = CreateHostedPlugin("/x/Some.so", 1, nullptr, nullptr);
    EXPECT_EQ(dynamic_cast<CHalvornPluginVST3*>(pxVst2.get()), nullptr);
}

TEST(Vst3Host, LoadsTheGainAndDescribesIt)
{
    int32_t iResult = -1;
    auto pxPlugin = LoadBundle("TestGain", nullptr, &iResult);
    ASSERT_EQ(iResult, CHalvornPlugin::kLoadOk);
    EXPECT_FALSE(pxPlugin->HasSeparateController());
    EXPECT_EQ(pxPlugin->GetModulePath(), BundlePath("TestGain"));
    EXPECT_EQ(pxPlugin->GetClassIdText(), "{48616C76-6F72-6E54-6573-744761696E31}");
    EXPECT_EQ(pxPlugin->GetParameterCount(), 3);
    EXPECT_EQ(pxPlugin->GetInputCount(), 2);
    EXPECT_EQ(pxPlugin->GetOutputCount(), 2);
    EXPECT_FALSE(pxPlugin->HasSideChainInput());
    EXPECT_EQ(pxPlugin->GetVersionString(), "1.2.3");
    EXPECT_EQ(pxPlugin->GetBypassIndex(), 1);
    EXPECT_EQ(pxPlugin->GetLatency(), 0);
    EXPECT_FALSE(pxPlugin->IsProcessingStopped());

    // Descriptive data derived without a page table.
    const CHalvornPluginPagetable& xTable = pxPlugin->GetPagetable();
    EXPECT_EQ(xTable.m_sPluginId, pxPlugin->GetClassIdText());
    EXPECT_EQ(xTable.m_sDisplayName, "Halvorn Tests Test Gain");
    EXPECT_EQ(xTable.m_sPluginName, "TestGain");
    EXPECT_EQ(xTable.m_sMapName, "Default");
    EXPECT_EQ(xTable.m_iMapType, 6);  // "Fx|Dynamics"
    EXPECT_TRUE(xTable.m_bEstimateDisplayCurves);
    EXPECT_TRUE(xTable.m_bEstimateGRMeter);
    ASSERT_EQ(xTable.m_vxParameters.size(), 3u);
    EXPECT_EQ(xTable.m_vxParameters[0].m_sName, "Gain");
    EXPECT_FLOAT_EQ(xTable.m_vxParameters[0].m_fValue, 0.5f);

    // Parameter texts and steps.
    EXPECT_EQ(pxPlugin->GetParameterName(0, 8), "Gain");
    EXPECT_EQ(pxPlugin->GetParameterName(1, 8), "Bypass");
    EXPECT_EQ(pxPlugin->GetParameterName(3, 8), "");
    EXPECT_EQ(pxPlugin->GetParameterLabel(0, 8), "x");
    EXPECT_EQ(pxPlugin->GetParameterDisplay(0, 8), "1.00");
    EXPECT_EQ(pxPlugin->GetParameterDisplayForValue(0, 8, 0.25f), "0.50");
    EXPECT_EQ(pxPlugin->GetParameterDisplayForValue(0, 8, 7.0f), "2.00");  // clamped
    EXPECT_EQ(pxPlugin->GetParameterDisplay(-1, 8), "");
    float fValue = -1.0f;
    EXPECT_TRUE(pxPlugin->ParseParameterText(0, "1.5", &fValue));
    EXPECT_FLOAT_EQ(fValue, 0.75f);
    EXPECT_FALSE(pxPlugin->ParseParameterText(0, "loud", &fValue));
    EXPECT_FALSE(pxPlugin->ParseParameterText(9, "1", &fValue));
    EXPECT_EQ(pxPlugin->GetParameterStepCount(0), 1);
    EXPECT_EQ(pxPlugin->GetParameterStepCount(1), 2);
    EXPECT_EQ(pxPlugin->GetParameterStepCount(5), 0);
    EXPECT_FALSE(pxPlugin->IsParameterStepped(0));
    EXPECT_TRUE(pxPlugin->IsParameterStepped(1));
    EXPECT_FLOAT_EQ(pxPlugin->GetParameter(0), 0.5f);
    EXPECT_EQ(pxPlugin->GetParameter(3), 0.0f);
    EXPECT_EQ(pxPlugin->GetMeterValue(0, false), 0.0f);  // no private extension
}

TEST(Vst3Host, ProcessesWithTheParametersTheEngineSets)
{
    auto pxPlugin = LoadBundle("TestGain");
    vst3test::Counters& rxCounters = CountersOf("TestGain");

    Buffers xUnity(kBlock);
    pxPlugin->Process(xUnity.vpfIn.data(), xUnity.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xUnity, 1.0f, "default gain");

    // Two values before a block: the processor sees one change, the later value.
    rxCounters.inputChangesTotal = 0;
    pxPlugin->SetExtendedValue(0, false, 0.25f);
    pxPlugin->SetExtendedValue(0, false, 1.7f);  // clamped to 1
    EXPECT_FLOAT_EQ(pxPlugin->GetParameter(0), 1.0f);
    Buffers xDouble(kBlock);
    pxPlugin->Process(xDouble.vpfIn.data(), xDouble.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xDouble, 2.0f, "gain 1.0");
    EXPECT_EQ(rxCounters.inputChangesTotal, 1);
    EXPECT_EQ(rxCounters.lastGainChange, 1.0);

    // The next block carries no change; index -1 and a too large index reach nothing.
    pxPlugin->SetExtendedValue(-1, false, 0.0f);
    pxPlugin->SetExtendedValue(3, false, 0.0f);
    pxPlugin->Process(xDouble.vpfIn.data(), xDouble.vpfOut.data(), kBlock, nullptr);
    EXPECT_EQ(rxCounters.lastInputChangeCount, 0);

    // Bypass goes through the parameter with the bypass flag.
    pxPlugin->SetBypass(true);
    Buffers xBypassed(kBlock);
    pxPlugin->Process(xBypassed.vpfIn.data(), xBypassed.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xBypassed, 1.0f, "bypassed");
    EXPECT_FLOAT_EQ(pxPlugin->GetParameter(1), 1.0f);
    pxPlugin->SetBypass(false);

    // A block of 0 frames passes no audio bus, but the waiting value reaches the processor.
    pxPlugin->SetExtendedValue(0, false, 0.125f);
    pxPlugin->Process(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(rxCounters.lastNumInputs, 0);
    EXPECT_EQ(rxCounters.lastNumOutputs, 0);
    EXPECT_EQ(rxCounters.lastGainChange, 0.125);
    Buffers xQuarter(kBlock);
    pxPlugin->Process(xQuarter.vpfIn.data(), xQuarter.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xQuarter, 0.25f, "gain 0.125");
}

TEST(Vst3Host, BlocksLongerThanTheBlockSizeAreProcessedInPieces)
{
    auto pxPlugin = LoadBundle("TestGain");
    vst3test::Counters& rxCounters = CountersOf("TestGain");
    pxPlugin->SetExtendedValue(0, false, 0.75f);
    for (int32_t iFrames : {kBlock + 1, 3 * kBlock, 200, 1}) {
        rxCounters.maxNumSamples = 0;
        Buffers xBuffers(iFrames);
        pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), iFrames, nullptr);
        ExpectGain(xBuffers, 1.5f, ("frames " + std::to_string(iFrames)).c_str());
        EXPECT_LE(rxCounters.maxNumSamples, kBlock);
    }
}

TEST(Vst3Host, SampleRateAndBlockSizeReconfigureOnlyWhenTheyChange)
{
    auto pxPlugin = LoadBundle("TestGain");
    vst3test::Counters& rxCounters = CountersOf("TestGain");
    EXPECT_EQ(rxCounters.setupSampleRate, 48000.0);
    EXPECT_EQ(rxCounters.setupMaxSamples, kBlock);
    const int32_t iSetups = rxCounters.setupProcessingCalls;
    pxPlugin->SetSampleRate(kRate);
    pxPlugin->SetBlockSize(kBlock);
    EXPECT_EQ(rxCounters.setupProcessingCalls, iSetups);
    pxPlugin->SetSampleRate(96000);
    EXPECT_EQ(rxCounters.setupProcessingCalls, iSetups + 1);
    EXPECT_EQ(rxCounters.setupSampleRate, 96000.0);
    pxPlugin->SetBlockSize(256);
    EXPECT_EQ(rxCounters.setupMaxSamples, 256);
    EXPECT_EQ(pxPlugin->GetBlockSize(), 256);
    EXPECT_FALSE(pxPlugin->IsProcessingStopped());
    pxPlugin->Close(false);
    EXPECT_TRUE(pxPlugin->IsProcessingStopped());
}

// Both forms round-trip their state; the single-object form is given its state once.
class Vst3StateTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Vst3StateTest, StateRoundTripsThroughTheHost)
{
    const std::string sName = GetParam();
    const bool bSplit = sName != "TestGain";
    vst3test::Counters& rxCounters = CountersOf(sName);
    RecordingOwner xOwner;
    auto pxSource = LoadBundle(sName);
    ASSERT_EQ(pxSource->HasSeparateController(), bSplit);
    pxSource->SetExtendedValue(0, false, 0.8f);
    pxSource->SetExtendedValue(1, false, 0.0f);
    // The waiting values reach the processor before its state is read.
    const std::vector<uint8_t> vuState = pxSource->GetState();
    ASSERT_FALSE(vuState.empty());
    EXPECT_TRUE(pxSource->StateEquals(std::string(vuState.begin(), vuState.end()), false));
    EXPECT_FALSE(pxSource->StateEquals(std::string(vuState.begin(), vuState.end() - 1), false));

    Halvorn::Data::VST3Persistence::State xParsed;
    ASSERT_TRUE(xParsed.ParseFromArray(vuState.data(), static_cast<int>(vuState.size())));
    EXPECT_EQ(xParsed.component().size(), 8u);
    EXPECT_EQ(xParsed.controller(), bSplit ? "CTRL" : "");

    auto pxTarget = LoadBundle(sName, &xOwner);
    const int32_t iSetStates = rxCounters.componentSetState;
    const int32_t iEmptyStates = rxCounters.componentSetStateEmpty;
    const int32_t iControllerStates = rxCounters.controllerSetState;
    pxTarget->SetState(vuState);
    EXPECT_EQ(rxCounters.componentSetState - iSetStates, 1);
    EXPECT_EQ(rxCounters.componentSetStateEmpty - iEmptyStates, 0);
    EXPECT_EQ(rxCounters.controllerSetState - iControllerStates, bSplit ? 1 : 0);
    EXPECT_FLOAT_EQ(pxTarget->GetParameter(0), 0.8f);
    const auto vxReports = xOwner.Reports();
    ASSERT_EQ(vxReports.size(), 3u);
    EXPECT_EQ(vxReports[0].index, 0);
    EXPECT_FLOAT_EQ(vxReports[0].value, 0.8f);

    Buffers xBuffers(kBlock);
    pxTarget->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xBuffers, 1.6f, "restored gain");
    EXPECT_EQ(pxTarget->GetState(), vuState);

    // A blob that does not parse changes nothing.
    const int32_t iBefore = rxCounters.componentSetState;
    pxTarget->SetState({0xFF, 0xFF, 0xFF});
    EXPECT_EQ(rxCounters.componentSetState, iBefore);
    EXPECT_EQ(pxTarget->GetState(), vuState);
}

INSTANTIATE_TEST_SUITE_P(BothForms, Vst3StateTest, ::testing::Values("TestGain", "TestGainSplit"));

TEST(Vst3Host, SplitFormIsConnectedAndSynchronised)
{
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    const vst3test::Counters xBefore = rxCounters;
    {
        auto pxPlugin = LoadBundle("TestGainSplit");
        ASSERT_TRUE(pxPlugin->HasSeparateController());
        EXPECT_EQ(rxCounters.controllerInitialize - xBefore.controllerInitialize, 1);
        EXPECT_EQ(rxCounters.setComponentHandler - xBefore.setComponentHandler, 1);
        EXPECT_EQ(rxCounters.connects - xBefore.connects, 2);
        EXPECT_EQ(rxCounters.messagesReceived - xBefore.messagesReceived, 1);
        EXPECT_EQ(rxCounters.controllerSetComponentState - xBefore.controllerSetComponentState, 1);
        EXPECT_EQ(pxPlugin->GetParameterCount(), 3);
        EXPECT_NEAR(pxPlugin->GetMeterValue(0, false), 0.5f, 1e-6f);  // the private extension
        Buffers xBuffers(kBlock);
        pxPlugin->SetExtendedValue(0, false, 0.25f);
        pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
        ExpectGain(xBuffers, 0.5f, "split gain");
    }
    EXPECT_EQ(rxCounters.disconnects - xBefore.disconnects, 2);
    // The single-object form gets no controller set-up of its own and no connection.
    vst3test::Counters& rxSingle = CountersOf("TestGain");
    const vst3test::Counters xSingleBefore = rxSingle;
    auto pxSingle = LoadBundle("TestGain");
    EXPECT_EQ(rxSingle.controllerInitialize, xSingleBefore.controllerInitialize);
    EXPECT_EQ(rxSingle.connects, xSingleBefore.connects);
    EXPECT_EQ(rxSingle.controllerSetComponentState, xSingleBefore.controllerSetComponentState);
    EXPECT_EQ(rxSingle.setComponentHandler, xSingleBefore.setComponentHandler);
}

TEST(Vst3Host, EditsFromTheEffectReachTheOwnerAndTheProcessor)
{
    RecordingOwner xOwner;
    auto pxPlugin = LoadBundle("TestGainSplit", &xOwner);
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    EXPECT_EQ(pxPlugin->beginEdit(vst3test::kGainId), kResultOk);
    EXPECT_EQ(pxPlugin->performEdit(vst3test::kGainId, 0.25), kResultOk);
    EXPECT_EQ(pxPlugin->endEdit(vst3test::kGainId), kResultOk);
    EXPECT_EQ(pxPlugin->performEdit(999, 0.5), kResultOk);  // unknown: reported with index -1
    auto vxReports = xOwner.Reports();
    ASSERT_EQ(vxReports.size(), 2u);
    EXPECT_EQ(vxReports[0].slot, 3);
    EXPECT_EQ(vxReports[0].index, 0);
    EXPECT_FLOAT_EQ(vxReports[0].value, 0.25f);
    EXPECT_EQ(vxReports[1].index, -1);
    Buffers xBuffers(kBlock);
    pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    EXPECT_EQ(rxCounters.lastGainChange, 0.25);
    ExpectGain(xBuffers, 0.5f, "edited gain");

    // Restart requests: parameter values are reported; unhandled flags answer "not implemented".
    xOwner.reports.clear();
    EXPECT_EQ(pxPlugin->restartComponent(kParamValuesChanged | kIoChanged), kNotImplemented);
    vxReports = xOwner.Reports();
    ASSERT_EQ(vxReports.size(), 3u);
    EXPECT_EQ(vxReports[2].index, 2);
    // A latency change the effect announces is followed on the main thread as a VST 2 effect's
    // is (the engine's latency and the outer host's delay): once for a new latency, not again.
    EXPECT_FALSE(pxPlugin->FollowLatencyChange()) << "nothing announced yet";
    rxCounters.latencySamples = 240;
    EXPECT_EQ(pxPlugin->restartComponent(kLatencyChanged), kResultOk);
    EXPECT_TRUE(pxPlugin->FollowLatencyChange()) << "the announced latency is taken";
    EXPECT_FALSE(pxPlugin->FollowLatencyChange()) << "followed once";
    EXPECT_EQ(pxPlugin->restartComponent(kLatencyChanged), kResultOk);
    EXPECT_FALSE(pxPlugin->FollowLatencyChange()) << "announced again, but the same latency";
    // The dry path (a compressor's) is rebuilt once per new latency: the restart request rebuilds
    // it, the follow-up keeps it, so what the line took in before the follow-up comes out after it.
    rxCounters.latencySamples = 100;
    EXPECT_EQ(pxPlugin->restartComponent(kLatencyChanged), kResultOk);
    int64_t llFrame = 0;
    auto ExpectDryDelayedBy = [&](int32_t iLatency, const char* pWhat) {
        Buffers xBlock(kBlock);
        std::vector<std::vector<float>> vvfDry(2, std::vector<float>(kBlock, -99.0f));
        std::vector<float*> vpfDry = {vvfDry[0].data(), vvfDry[1].data()};
        pxPlugin->Process(xBlock.vpfIn.data(), xBlock.vpfOut.data(), kBlock, vpfDry.data());
        for (int32_t f = 0; f < kBlock; ++f, ++llFrame) {
            const int64_t llSource = llFrame - iLatency;  // the frame of the input that comes out now
            const float fExpected = llSource < 0 ? 0.0f : xBlock.vvfIn[0][static_cast<size_t>(llSource % kBlock)];
            ASSERT_EQ(vvfDry[0][static_cast<size_t>(f)], fExpected) << pWhat << ", frame " << llFrame;
        }
    };
    for (int i = 0; i < 2; ++i)
        ExpectDryDelayedBy(100, "after the restart request");
    EXPECT_TRUE(pxPlugin->FollowLatencyChange());
    for (int i = 0; i < 2; ++i)
        ExpectDryDelayedBy(100, "after the follow-up");
    rxCounters.latencySamples = 0;
    EXPECT_EQ(pxPlugin->restartComponent(kParamTitlesChanged), kNotImplemented);
    EXPECT_EQ(pxPlugin->setDirty(1), kNotImplemented);
    EXPECT_EQ(pxPlugin->startGroupEdit(), kNotImplemented);
}

TEST(Vst3Host, HostApplicationAndItsInterfaces)
{
    CHalvornPluginVST3 xHost(0, nullptr, nullptr);
    String128 acName{};
    ASSERT_EQ(xHost.getName(acName), kResultOk);
    EXPECT_EQ(Halvorn::Hosting::Utf16ToUtf8(acName, 128).rfind("Halvorn ", 0), 0u);

    TUID xMessage, xList, xOther;
    std::memcpy(xMessage, IMessage::iid, 16);
    std::memcpy(xList, IAttributeList::iid, 16);
    std::memcpy(xOther, IBStream::iid, 16);
    void* pObject = reinterpret_cast<void*>(1);
    ASSERT_EQ(xHost.createInstance(xMessage, xMessage, &pObject), kResultOk);
    ASSERT_NE(pObject, nullptr);
    auto* pxMessage = static_cast<IMessage*>(pObject);
    pxMessage->setMessageID("m");
    EXPECT_EQ(pxMessage->release(), 0u);
    EXPECT_EQ(xHost.createInstance(xMessage, xList, &pObject), kInvalidArgument);
    EXPECT_EQ(pObject, nullptr);
    ASSERT_EQ(xHost.createInstance(xList, xList, &pObject), kResultOk);
    EXPECT_EQ(static_cast<IAttributeList*>(pObject)->release(), 0u);
    EXPECT_EQ(xHost.createInstance(xOther, xOther, &pObject), kNotImplemented);

    struct Case {
        const char* name;
        const char* iid;
        tresult expected;
    };
    const Case kCases[] = {
        {"IComponentHandler", IComponentHandler::iid, kResultOk},
        {"IComponentHandler2", IComponentHandler2::iid, kResultOk},
        {"IHostApplication", IHostApplication::iid, kResultOk},
        {"FUnknown", FUnknown::iid, kNoInterface},
        {"IMessage", IMessage::iid, kNoInterface},
    };
    for (const Case& c : kCases) {
        pObject = reinterpret_cast<void*>(1);
        EXPECT_EQ(xHost.queryInterface(c.iid, &pObject), c.expected) << c.name;
        EXPECT_EQ(pObject == nullptr, c.expected != kResultOk) << c.name;
    }
    EXPECT_EQ(xHost.addRef(), 1u);
    EXPECT_EQ(xHost.release(), 1u);
}

TEST(Vst3Host, SideChainBusFeedsTheEffect)
{
    auto pxPlugin = LoadBundle("TestGainSideChain");
    ASSERT_TRUE(pxPlugin->HasSideChainInput());
    EXPECT_EQ(pxPlugin->GetInputCount(), 3);
    EXPECT_EQ(pxPlugin->GetOutputCount(), 2);
    Buffers xBuffers(kBlock, 3, 2);
    for (float& f : xBuffers.vvfIn[2])
        f = 0.5f;
    pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < static_cast<size_t>(kBlock); ++i)
            ASSERT_NEAR(xBuffers.vvfOut[c][i], xBuffers.vvfIn[c][i] + 0.5f, 1e-6f);
    EXPECT_EQ(CountersOf("TestGainSideChain").lastNumInputs, 2);
}

TEST(Vst3Host, DisplayInstancesProcessOneChannelOffline)
{
    auto pxMain = LoadBundle("TestGain");
    std::unique_ptr<CHalvornPlugin> pxDisplay = pxMain->CreateDisplayInstance();
    auto* pxVst3 = dynamic_cast<CHalvornPluginVST3*>(pxDisplay.get());
    ASSERT_NE(pxVst3, nullptr);
    EXPECT_TRUE(pxVst3->IsDisplayInstance());
    EXPECT_EQ(pxVst3->GetSlot(), -1);
    ASSERT_EQ(pxVst3->Load(BundlePath("TestGain"), kRate, false, kBlock, nullptr), CHalvornPlugin::kLoadOk);
    EXPECT_TRUE(pxVst3->IsProcessingStopped());
    Buffers xBuffers(kBlock, 1, 1);
    pxVst3->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xBuffers, 1.0f, "offline");
    EXPECT_EQ(CountersOf("TestGain").lastProcessMode, kOffline);
    pxVst3->SetMonoArrangement();
}

TEST(Vst3Host, MalformedBundlesAndRefusedSetUpsAreRefused)
{
    struct Case {
        const char* bundle;
        int32_t expected;
    };
    const Case kCases[] = {
        {"Missing", CHalvornPlugin::kLoadLibraryFailed},
        {"TestEntryFails", CHalvornPlugin::kLoadLibraryFailed},
        {"TestNoEntry", CHalvornPluginVST3::kLoadRefused},
        {"TestNullFactory", CHalvornPluginVST3::kLoadRefused},
        {"TestNoClass", CHalvornPluginVST3::kLoadRefused},
        {"TestControllerFirst", CHalvornPluginVST3::kLoadRefused},
        {"TestNoParameters", CHalvornPluginVST3::kLoadRefused},
        {"TestRefuseSetUp", CHalvornPluginVST3::kLoadRefused},
    };
    const size_t uModules = CHalvornPluginVST3::GetLoadedModuleCount();
    size_t uKept = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bundle);
        int32_t iResult = -1;
        auto pxPlugin = LoadBundle(c.bundle, nullptr, &iResult);
        EXPECT_EQ(iResult, c.expected);
        pxPlugin.reset();
        if (std::string(c.bundle) == "TestControllerFirst" || std::string(c.bundle) == "TestNoParameters" ||
            std::string(c.bundle) == "TestRefuseSetUp")
            ++uKept;  // the module itself was sound
        if (std::string(c.bundle) != "Missing") {
            vst3test::Counters& rxCounters = CountersOf(c.bundle);
            EXPECT_EQ(rxCounters.liveObjects, 0);
            EXPECT_EQ(rxCounters.negativeReleases, 0);
        }
    }
    EXPECT_LE(CHalvornPluginVST3::GetLoadedModuleCount(), uModules + uKept);

    // Counts no effect could mean: 2^30 parameters are refused; 2^30 buses of -5 channels each
    // leave an effect without audio buses, which processes nothing and fails nothing.
    vst3test::Counters& rxHostile = CountersOf("TestHostileCounts");
    rxHostile.hugeParameterCount = 1;
    int32_t iResult = -1;
    LoadBundle("TestHostileCounts", nullptr, &iResult);
    EXPECT_EQ(iResult, CHalvornPluginVST3::kLoadRefused);
    rxHostile.hugeParameterCount = 0;
    {
        auto pxHostile = LoadBundle("TestHostileCounts", nullptr, &iResult);
        ASSERT_EQ(iResult, CHalvornPlugin::kLoadOk);
        EXPECT_EQ(pxHostile->GetInputCount(), -1);
        EXPECT_EQ(pxHostile->GetOutputCount(), -1);
        Buffers xBuffers(kBlock);
        pxHostile->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
        EXPECT_EQ(rxHostile.lastNumInputs, 64);  // buses past the limit are not used
        // An effect that claims more parameters after its load than it listed is asked about the
        // listed ones only (it would answer index 5 from a table of three).
        rxHostile.hugeParameterCount = 1;
        EXPECT_EQ(pxHostile->GetParameterName(5, 64), "");
        EXPECT_EQ(pxHostile->GetParameterLabel(5, 64), "");
        EXPECT_EQ(pxHostile->GetParameterStepCount(5), 0);
        EXPECT_FALSE(pxHostile->IsParameterStepped(5));
        EXPECT_EQ(pxHostile->GetParameterName(0, 64), "Gain");
        rxHostile.hugeParameterCount = 0;

        // Step counts and latencies the effect reports are bounded before any arithmetic: a
        // count no float could step through is no answer, a latency beyond the limit is the limit.
        constexpr int32_t kMaxSteps = 1 << 24;
        const struct {
            int32_t reported;
            int32_t count;
            bool stepped;
        } kSteps[] = {
            {0, 1, false}, {1, 2, true}, {4, 5, true}, {kMaxSteps, kMaxSteps + 1, true},
            {kMaxSteps + 1, 0, false}, {INT32_MAX, 0, false}, {-1, 0, false}, {INT32_MIN, 0, false},
        };
        for (const auto& row : kSteps) {
            SCOPED_TRACE(row.reported);
            rxHostile.gainStepCount = row.reported;
            EXPECT_EQ(pxHostile->GetParameterStepCount(0), row.count);
            EXPECT_EQ(pxHostile->IsParameterStepped(0), row.stepped);
        }
        rxHostile.gainStepCount = 0;
        const struct {
            uint32_t reported;
            int32_t latency;
        } kLatencies[] = {
            {0, 0}, {480, 480}, {CHalvornPlugin::kMaxReportedLatency, CHalvornPlugin::kMaxReportedLatency},
            {CHalvornPlugin::kMaxReportedLatency + 1u, CHalvornPlugin::kMaxReportedLatency},
            {UINT32_MAX, CHalvornPlugin::kMaxReportedLatency},
        };
        for (const auto& row : kLatencies) {
            SCOPED_TRACE(row.reported);
            rxHostile.latencySamples = row.reported;
            EXPECT_EQ(pxHostile->GetLatency(), row.latency);
        }
        rxHostile.latencySamples = 0;
    }
    // Channel counts per bus beyond the limit count as the limit, on the limited number of buses.
    for (int32_t iReported : {100000, INT32_MAX}) {
        SCOPED_TRACE(iReported);
        rxHostile.busChannelCount = iReported;
        auto pxHostile = LoadBundle("TestHostileCounts", nullptr, &iResult);
        ASSERT_EQ(iResult, CHalvornPlugin::kLoadOk);
        EXPECT_EQ(pxHostile->GetInputCount(), 64 * 64);
        EXPECT_EQ(pxHostile->GetOutputCount(), 64 * 64);
    }
    rxHostile.busChannelCount = 0;
    EXPECT_EQ(rxHostile.liveObjects, 0);

    // A page table for another class.
    CHalvornPluginPagetable xTable;
    CHalvornPluginVST3 xPlugin(0, nullptr, nullptr);
    xTable.m_sPluginId = "{48616c76-6f72-6e54-6573-744761696e31}";  // lower case
    EXPECT_EQ(xPlugin.Load(BundlePath("TestGain"), kRate, false, kBlock, &xTable), CHalvornPlugin::kLoadNoPagetable);
}

TEST(Vst3Host, ModulesLoadOnceAndEveryObjectGoesBack)
{
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    {
        auto pxFirst = LoadBundle("TestGainSplit");
        auto pxSecond = LoadBundle("TestGainSplit");
        EXPECT_EQ(rxCounters.moduleEntryCalls, 1);
        EXPECT_EQ(rxCounters.factoryCalls, 1);
        EXPECT_GE(rxCounters.liveObjects, 4);  // two components, two controllers
        pxFirst->GetState();
        pxSecond->SetState(pxFirst->GetState());
    }
    EXPECT_EQ(rxCounters.liveObjects, 0);
    EXPECT_EQ(rxCounters.negativeReleases, 0);
    EXPECT_EQ(rxCounters.moduleExitCalls, 0);  // modules stay loaded
}

// The processor's own changes reach the controller through the host service's timer.
using Vst3HostService = ManualMainThread;

TEST_F(Vst3HostService, ProcessorChangesReachTheControllerOnTheTimer)
{
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    {
        auto pxQuiet = LoadBundle("TestGainSplit");
        Buffers xBuffers(kBlock);
        pxQuiet->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
        Main().Pump();
        EXPECT_FALSE(pxQuiet->IsRegistered());  // reported nothing
    }
    rxCounters.reportLevel = 1;
    auto pxPlugin = LoadBundle("TestGainSplit");
    Buffers xBuffers(kBlock);
    pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    EXPECT_FALSE(pxPlugin->IsRegistered());  // the registration runs on the main thread
    const float fFirstPeak = xBuffers.vvfOut[0][kBlock - 1];
    // A newer value for the same parameter before the timer: only that one is delivered.
    pxPlugin->SetExtendedValue(0, false, 0.25f);
    Buffers xSecond(kBlock);
    pxPlugin->Process(xSecond.vpfIn.data(), xSecond.vpfOut.data(), kBlock, nullptr);
    const float fSecondPeak = xSecond.vvfOut[0][kBlock - 1];
    ASSERT_NE(fFirstPeak, fSecondPeak);
    Main().Pump();
    {
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        ASSERT_TRUE(pxPlugin->IsRegistered());
        ASSERT_NE(CHalvornVST3HostService::Get(), nullptr);
        EXPECT_TRUE(CHalvornVST3HostService::Get()->IsTimerRunning());
    }
    Main().AdvanceAndPump(CHalvornVST3HostService::kIntervalMs);
    EXPECT_FLOAT_EQ(static_cast<float>(pxPlugin->GetController()->getParamNormalized(vst3test::kLevelId)),
                    fSecondPeak);

    // Stopping the only registered instance stops the timer; starting it again restarts it.
    pxPlugin->StopProcessing();
    Main().Pump();
    EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
    pxPlugin->StartProcessing();
    Main().Pump();
    EXPECT_TRUE(CHalvornVST3HostService::Get()->IsTimerRunning());

    // A stop posted from another thread that comes up after the instance was added again on the
    // main thread (its start ran at once and found the timer still running) leaves the timer
    // running; a start that comes up after the last instance went leaves it stopped.
    pxPlugin->StopProcessing();  // not the main thread: the stop waits in the queue
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin->StartProcessing();
    }
    Main().Pump();
    EXPECT_TRUE(CHalvornVST3HostService::Get()->IsTimerRunning());
    EXPECT_EQ(CHalvornVST3HostService::Get()->GetInstanceCount(), 1u);
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin->StopProcessing();
    }
    EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
    pxPlugin->StartProcessing();  // the start waits in the queue
    {
        Halvorn::OS::CHalvornMainLock xMain;
        pxPlugin->StopProcessing();
    }
    Main().Pump();
    EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
    pxPlugin->StartProcessing();
    Main().Pump();
    EXPECT_TRUE(CHalvornVST3HostService::Get()->IsTimerRunning());

    pxPlugin.reset();
    Main().Pump();
    EXPECT_EQ(CHalvornVST3HostService::Get()->GetInstanceCount(), 0u);
    EXPECT_FALSE(CHalvornVST3HostService::Get()->IsTimerRunning());
    rxCounters.reportLevel = 0;
}

// A page table with the host-side threshold: the extra parameter never reaches the effect; it sets
// the gains ramped into the effect's input and out of its output.
TEST(Vst3Host, ThresholdParameterRampsTheGainsAroundTheEffect)
{
    CHalvornPluginVST3 xProbe(0, nullptr, nullptr);
    ASSERT_EQ(xProbe.Load(BundlePath("TestGain"), kRate, false, kBlock, nullptr), CHalvornPlugin::kLoadOk);
    CHalvornPluginPagetable xTable = xProbe.GetPagetable();
    xTable.m_fExternalThreshold = 1.0f;
    xTable.m_vxParameters.resize(4);
    xTable.m_vxParameters[3].m_bIsVirtual = true;

    vst3test::Counters& rxCounters = CountersOf("TestGain");
    CHalvornPluginVST3 xPlugin(0, nullptr, nullptr);
    ASSERT_EQ(xPlugin.LoadPlugin(BundlePath("TestGain"), kRate, false, kBlock, &xTable), CHalvornPlugin::kLoadOk);
    EXPECT_EQ(xPlugin.GetParameterName(3, 16), "Threshold");
    EXPECT_EQ(xPlugin.GetParameterLabel(3, 16), "dB");
    EXPECT_EQ(xPlugin.GetParameterStepCount(3), 0);
    EXPECT_FALSE(xPlugin.IsParameterStepped(3));
    EXPECT_EQ(xPlugin.GetParameterDisplayForValue(3, 16, 0.25f), "20");
    EXPECT_EQ(xPlugin.GetParameterDisplayForValue(3, 16, 0.65625f), "-12.5");
    float fValue = -1.0f;
    struct Case {
        const char* text;
        float value;
    };
    for (const Case& c : {Case{"-12.5", 0.65625f}, Case{"41", 0.0f}, Case{"-41", 1.0f}, Case{"junk", 0.5f}}) {
        EXPECT_TRUE(xPlugin.ParseParameterText(3, c.text, &fValue));
        EXPECT_FLOAT_EQ(fValue, c.value) << c.text;
    }
    EXPECT_TRUE(xPlugin.ParseParameterText(3, std::string(1000, '1'), &fValue));  // long texts are safe

    // A level of +6.02 dB doubles the input gain; the ramp reaches it after about 694 samples.
    const int32_t iInputsBefore = rxCounters.inputChangesTotal;
    xPlugin.SetExtendedValue(3, false, (20.0f * std::log10(2.0f) + 40.0f) / 80.0f);
    EXPECT_EQ(xPlugin.GetParameterDisplay(3, 16), "-6.0206");
    const int32_t iFrames = 800;
    Buffers xBuffers(iFrames);
    for (auto& v : xBuffers.vvfIn)
        std::fill(v.begin(), v.end(), 1.0f);
    xPlugin.Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), iFrames, nullptr);
    EXPECT_EQ(rxCounters.inputChangesTotal, iInputsBefore);  // nothing reached the effect
    const std::vector<float>& vfRamped = xBuffers.vvfIn[0];  // the input is scaled in place
    EXPECT_NEAR(vfRamped[0], 1.001f, 1e-6f);
    EXPECT_LT(vfRamped[680], 2.0f);
    EXPECT_NEAR(vfRamped[700], 2.0f, 1e-5f);
    EXPECT_NEAR(vfRamped[799], 2.0f, 1e-5f);
    // The output gain falls to the reciprocal at the same pace: the effect's unity gain comes out
    // at unity.
    for (int32_t i = 0; i < iFrames; i += 37)
        EXPECT_NEAR(xBuffers.vvfOut[1][static_cast<size_t>(i)], 1.0f, 1e-3f) << i;

    // The target gains are 10 to the power of (80 x - 40) / 20 and of its negation, formed with the
    // division: at x = 0.57 that gives 1.90546036, where 10^(0.05 g) would give 1.90546048. Once
    // the ramp has arrived every sample carries the target exactly.
    const float fLevel = 80.0f * 0.57f - 40.0f;
    xPlugin.SetExtendedValue(3, false, 0.57f);
    Buffers xSecond(iFrames);
    for (auto& v : xSecond.vvfIn)
        std::fill(v.begin(), v.end(), 1.0f);
    xPlugin.Process(xSecond.vpfIn.data(), xSecond.vpfOut.data(), iFrames, nullptr);
    EXPECT_EQ(xSecond.vvfIn[0][iFrames - 1], std::pow(10.0f, fLevel / 20.0f));
    EXPECT_EQ(xSecond.vvfIn[1][iFrames - 1], std::pow(10.0f, fLevel / 20.0f));
    EXPECT_EQ(xPlugin.GetThresholdOutputGain(), std::pow(10.0f, -fLevel / 20.0f));
}

// Through the multiplexer, as the engines reach hosted plug-ins.
TEST(Vst3Host, TheMultiplexerLoadsProcessesAndRestoresAVst3Effect)
{
    CHalvornPluginMux xMux(48000, 4, 2);
    RecordingOwner xOwner;
    CHalvornPluginPagetable xTable;
    xTable.m_sPluginId = "{48616C76-6F72-6E54-6573-744761696E31}";
    const int32_t iSlot = xMux.LoadHostedPlugin(BundlePath("TestGainSplit"));
    CHalvornPluginLoadRequest xRequest;
    xRequest.iSlot = iSlot;
    xRequest.sPath = BundlePath("TestGainSplit");
    xRequest.iSampleRate = 48000;
    xRequest.iBlockSize = kBlock;
    xRequest.pxPagetable = &xTable;
    xRequest.pxOwner = &xOwner;
    ASSERT_EQ(xMux.LoadPluginIntoSlot(xRequest), CHalvornPlugin::kLoadOk);
    EXPECT_EQ(xMux.GetParameterName(iSlot, 0, 64), "Gain");
    EXPECT_EQ(xMux.GetInputCount(iSlot), 2);
    EXPECT_TRUE(xMux.HasChunks(iSlot));

    xMux.SetExtendedValue(iSlot, 0, false, 0.75f);
    const std::vector<uint8_t> vuState = xMux.GetState(iSlot);
    Buffers xBuffers(kBlock);
    xMux.Process(iSlot, xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xBuffers, 1.5f, "through the multiplexer");

    xMux.SetExtendedValue(iSlot, 0, false, 0.25f);
    xMux.SetState(iSlot, vuState);
    EXPECT_FLOAT_EQ(xMux.GetParameter(iSlot, 0), 0.75f);
    Buffers xRestored(kBlock);
    xMux.Process(iSlot, xRestored.vpfIn.data(), xRestored.vpfOut.data(), kBlock, nullptr);
    ExpectGain(xRestored, 1.5f, "restored through the multiplexer");
    xMux.UnloadPlugin(iSlot, false);
    EXPECT_EQ(CountersOf("TestGainSplit").liveObjects, 0);
}

// The audio path allocates nothing: blocks of every length, waiting values, the processor's own
// changes and the registration the first of those posts.
using Vst3HostAudioPath = ManualMainThread;

TEST_F(Vst3HostAudioPath, ProcessAllocatesNothing)
{
    vst3test::Counters& rxCounters = CountersOf("TestGainSplit");
    rxCounters.reportLevel = 1;
    auto pxPlugin = LoadBundle("TestGainSplit");
    Buffers xBuffers(3 * kBlock + 5);
    {
        halvorn::test::allocations::Scope xScope;
        for (int32_t iFrames : {kBlock, 3 * kBlock + 5, 0, 1, kBlock - 1}) {
            pxPlugin->SetExtendedValue(0, false, 0.3f);
            pxPlugin->SetExtendedValue(1, false, 0.0f);
            pxPlugin->Process(xBuffers.vpfIn.data(), xBuffers.vpfOut.data(), iFrames, nullptr);
        }
        EXPECT_EQ(halvorn::test::allocations::Count(), 0);
    }
    Main().Pump();
    EXPECT_TRUE(pxPlugin->IsRegistered());
    pxPlugin.reset();
    Main().Pump();
    rxCounters.reportLevel = 0;
}

// Shapes and compressors read their display data at load, under the class id without its braces;
// other kinds read none.
TEST(Vst3DisplayData, ShapesAndCompressorsReadTheirTableAtLoad)
{
    std::string classId;
    {
        CHalvornPluginVST3 xProbe(3, nullptr, nullptr);
        ASSERT_EQ(xProbe.Load(BundlePath("TestGain"), kRate, false, kBlock, nullptr), 1);
        classId = xProbe.GetPagetable().m_sPluginId;
    }
    ASSERT_GE(classId.size(), 2u);
    const std::string package = halvorn::test::MakeTempFolder("halvorn-vst3-display");
    hostingtest::ScopedEnv env("HALVORN_QLX_PATH", package.c_str());
    ::mkdir((package + "/DisplayData").c_str(), 0755);
    displaytest::WriteFile(package + "/DisplayData/DisplayComp_" + classId.substr(1, classId.size() - 2) + ".dat",
                           displaytest::TableFile(displaytest::TwoNodeTable()));
    for (const int32_t iMapType : {6, 5}) {
        CHalvornPluginPagetable xPagetable;
        xPagetable.m_sPluginId = classId;
        xPagetable.m_iMapType = iMapType;
        CHalvornPluginVST3 xPlugin(3, nullptr, nullptr);
        ASSERT_EQ(xPlugin.LoadPlugin(BundlePath("TestGain"), kRate, false, kBlock, &xPagetable), 1);
        EXPECT_EQ(xPlugin.HasDisplayTable(), iMapType == 6) << "map type " << iMapType;
    }
    halvorn::test::RemoveTree(package);
}
