// The multiplexer's slots: identifiers handed out and returned in order, neutral answers for empty
// slots and identifiers outside the table, loads that fail leaving the slot as it was.
#include "CHalvornEngine.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HostingTestSupport.h"

using namespace hostingtest;

TEST(PluginMux, EveryForwarderIsNeutralForAnEmptyOrInvalidSlot)
{
    CHalvornPluginMux mux(44100, 4, 2);
    // 10000 is the first identifier past the table, -1 lies below it and 12345678 far beyond it,
    // while 0 is a valid identifier with nothing in its slot. The same answers are expected for
    // each.
    for (int32_t slot : {10000, -1, 0, 12345678}) {  // slot 0 is free
        SCOPED_TRACE(slot);
        EXPECT_EQ(mux.GetParameterName(slot, 0, 64), "NA");
        EXPECT_EQ(mux.GetParameterLabel(slot, 0, 64), "NA");
        EXPECT_EQ(mux.GetParameterDisplay(slot, 0, 64), "NA");
        EXPECT_EQ(mux.GetParameterDisplayForValue(slot, 0, 64, 0.5f), "NA");
        EXPECT_EQ(mux.GetVersionString(slot), "N/A");
        EXPECT_EQ(mux.GetInfoString(slot), "");
        EXPECT_EQ(mux.GetInputCount(slot), -1);
        EXPECT_EQ(mux.GetOutputCount(slot), -1);
        EXPECT_EQ(mux.QueryParameterValue(slot, 0), -1);
        EXPECT_EQ(mux.GetParameterCountRaw(slot), -1);
        EXPECT_EQ(mux.GetVisibleParameterCount(slot), -1);
        EXPECT_EQ(mux.GetFirstTypedParameter(slot), -1);
        EXPECT_EQ(mux.GetEngineLatency(slot), -1);
        EXPECT_EQ(mux.GetLatency(slot), 0);
        EXPECT_EQ(mux.GetParameter(slot, 0), 0.0f);
        EXPECT_EQ(mux.GetMeterValue(slot, 0, false), 0.0f);
        EXPECT_EQ(mux.GetAutoMakeup(slot), 0.0f);
        EXPECT_EQ(mux.ValueToDisplayNumber(slot, 0, 0.5f), 0.0f);
        EXPECT_EQ(mux.DisplayNumberToValue(slot, 0, 0.5f), 0.0f);
        EXPECT_FALSE(mux.GetEstimateDisplayCurves(slot));
        EXPECT_FALSE(mux.QueryParameterFlag(slot, 0));
        EXPECT_FALSE(mux.QueryEngineFlag(slot, 1));
        EXPECT_FALSE(mux.QueryModelFlagWithArgs(slot, nullptr, nullptr, 0, nullptr));
        EXPECT_FALSE(mux.StateEquals(slot, "x", false));
        EXPECT_FALSE(mux.IsInstrument(slot));
        EXPECT_FALSE(mux.HasSideChainInput(slot));
        EXPECT_FALSE(mux.HasChunks(slot));
        // The 7 is a marker: a failed parse has to leave the caller's variable untouched, not just
        // return false.
        float value = 7.0f;
        EXPECT_FALSE(mux.ParseParameterText(slot, 0, "1", &value));
        EXPECT_EQ(value, 7.0f);
        EXPECT_TRUE(mux.GetState(slot).empty());
        EXPECT_TRUE(mux.GetStringList(slot).empty());
        EXPECT_EQ(mux.CreateProbe(slot), nullptr);
        // Host-callback answers.
        EXPECT_EQ(mux.GetTempo(slot), -1.0f);
        EXPECT_EQ(mux.GetSongPosition(slot), -1.0);
        // This is the one flag here whose neutral answer is true; the others give false.
        EXPECT_TRUE(mux.IsPlaying(slot));
        EXPECT_EQ(mux.GetBlockSize(slot), 0);
        EXPECT_EQ(mux.ForwardToOwner(slot, "x", 1), -1);
        EXPECT_EQ(mux.GetHostFormatType(slot), -1);
        // Setters change nothing and do not fail.
        mux.AutomateParameter(slot, 0, 0.5f);
        mux.SetSampleRate(slot, 48000);
        mux.SetBlockSize(slot, 64);
        mux.SetExtendedValue(slot, 0, true, 0.5f);
        mux.SetTempo(slot, 100.0f);
        mux.SetHostSwitch(slot, false);
        mux.SetHostValue(slot, 3.0);
        mux.ResetProcessing(slot);
        mux.SetBypass(slot, true);
        mux.NotifyEditor(slot);
        mux.SendModuleVersions(slot, nullptr, nullptr, 0);
        mux.SendHubMessage(slot, Halvorn::Interface::Hub::Message());
        mux.SetStringList(slot, {"a"});
        mux.SetState(slot, {1});
        mux.SetOwnerListener(slot, nullptr);
        // Input and output share one buffer filled with ones, so clearing the output for an empty
        // slot would show up as a changed sample.
        float buffer[4] = {1, 1, 1, 1};
        float* channels[] = {buffer, buffer};
        mux.Process(slot, channels, channels, 4, nullptr);
        EXPECT_EQ(buffer[0], 1.0f);
    }
    // SetSampleRate with these slots has not touched the multiplexer's own rate. That one changes
    // through StoreSampleRate, which takes no slot.
    EXPECT_EQ(mux.GetSampleRate(), 44100);
    mux.StoreSampleRate(96000);
    EXPECT_EQ(mux.GetSampleRate(), 96000);
}

TEST(PluginMux, SpeakerArrangementIsStoredWhateverTheSlot)
{
    CHalvornPluginMux mux(44100, 4, 2);
    EXPECT_EQ(mux.GetInputChannelCount(), 4);
    EXPECT_EQ(mux.GetOutputChannelCount(), 2);
    // -1 names no slot, yet the counts change: they belong to the multiplexer as a whole, and a
    // caller may set them before it has a plug-in.
    mux.SetSpeakerArrangement(-1, 6, 8);
    EXPECT_EQ(mux.GetInputChannelCount(), 6);
    EXPECT_EQ(mux.GetOutputChannelCount(), 8);
}

TEST(PluginMux, IdentifiersAreHandedOutInOrderAndReturnedAtTheBack)
{
    // Free identifiers behave as a queue, taken from the front and returned to the back. After 0
    // and 1 are handed out and 0 is returned, the queue reads 2, 3 and so on to 9999, then 0.
    CHalvornPluginMux mux(44100, 4, 2);
    const int32_t first = mux.LoadHostedPlugin(RecorderPath());
    const int32_t second = mux.LoadHostedPlugin(RecorderPath());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An unloaded plug-in sits in the slot; without a loaded effect it answers like an empty one.
    EXPECT_EQ(mux.GetInputCount(first), -1);
    mux.UnloadPlugin(first, false);
    // Only the second identifier is still out, hence one less than the full table.
    EXPECT_EQ(mux.GetFreeSlotCount(), size_t(CHalvornPluginMux::kSlotCount - 1));
    // 0 comes back only after 2 .. 9999 (VST 3 plug-ins that are never loaded keep this quick).
    for (int32_t expected = 2; expected < CHalvornPluginMux::kSlotCount; ++expected)
        ASSERT_EQ(mux.LoadHostedPlugin("/x/Other.vst3"), expected);
    EXPECT_EQ(mux.LoadHostedPlugin(RecorderPath()), first);
    // Every identifier is in use: the load is refused with an identifier every forwarder ignores.
    EXPECT_EQ(mux.LoadHostedPlugin(RecorderPath()), CHalvornPluginMux::kNoSlot);
    EXPECT_EQ(mux.GetParameterName(CHalvornPluginMux::kNoSlot, 0, 8), "NA");
    // Unloading kNoSlot must not add it to the free identifiers. If it did, the count below would
    // be 1, and a later load could be given an identifier that belongs to no slot.
    mux.UnloadPlugin(CHalvornPluginMux::kNoSlot, false);
    EXPECT_EQ(mux.GetFreeSlotCount(), 0u);
}

class PluginMuxLoadTest : public RecorderFixture
{
};

TEST_F(PluginMuxLoadTest, AFailedLoadLeavesTheSlotsPlugin)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    vst2::AEffect* before = Effect();
    CHalvornPluginLoadRequest request;
    request.iSlot = slot;
    request.sPath = RecorderPath();
    // The path is good here, so the missing pagetable alone causes the refusal. The next two
    // attempts supply the pagetable and fail on the file instead, each with its own result code.
    request.pxPagetable = nullptr;
    EXPECT_EQ(mux->LoadPluginIntoSlot(request), 7);
    // The same effect address after each failure shows that the old plug-in was neither closed nor
    // loaded again. The input count at the end shows that it still answers.
    EXPECT_EQ(Effect(), before);
    request.sPath = RecorderPath("recorder_badmagic");
    request.pxPagetable = &pagetable;
    EXPECT_EQ(mux->LoadPluginIntoSlot(request), 3);
    EXPECT_EQ(Effect(), before);
    request.sPath = "/x/Missing.vst3";
    EXPECT_EQ(mux->LoadPluginIntoSlot(request), CHalvornPlugin::kLoadLibraryFailed);
    EXPECT_EQ(Effect(), before);
    EXPECT_EQ(mux->GetInputCount(slot), 2);
}

TEST_F(PluginMuxLoadTest, ALoadReplacesAndClosesThePreviousPlugin)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // This reference is read again after the effect has been replaced, so the recorder's state has
    // to outlive its effect. Clearing the calls first drops those made by the initial load.
    recorder::RecorderState& old = State();
    old.ClearCalls();
    CHalvornPluginLoadRequest request;
    request.iSlot = slot;
    request.sPath = RecorderPath();
    request.pxPagetable = &pagetable;
    request.pxOwner = &owner;
    EXPECT_EQ(mux->LoadPluginIntoSlot(request), 1);
    EXPECT_NE(&State(), &old);
    // The old effect gets exactly these three calls in this order: processing stops, the mains
    // call follows, and closing comes last, since an effect must not be used after effClose.
    EXPECT_EQ(old.Opcodes(), (std::vector<int32_t>{vst2::effStopProcess, vst2::effMainsChanged, vst2::effClose}));

    // A load into an identifier outside the table loads and drops the plug-in.
    request.iSlot = 10000;
    // The result describes the load itself, so it is 1 even though no slot can keep the plug-in.
    EXPECT_EQ(mux->LoadPluginIntoSlot(request), 1);
}

TEST_F(PluginMuxLoadTest, OwnerListenerAndPreload)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    RecordingOwner other;
    mux->SetOwnerListener(slot, &other);
    // The listener was exchanged after the load, so a callback has to reach the present owner and
    // not the one given in the load request. The value 0.9 is reported to it while the parameter
    // stays at 0.5.
    Host(vst2::audioMasterAutomate, 0, 0, nullptr, 0.9f);
    EXPECT_EQ(other.Reports().size(), 1u);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 0.5f) << "automation reports, it does not set";

    const size_t freeBefore = mux->GetFreeSlotCount();
    // The preload returns its slot by the time the call ends, so the free count is the same before
    // and after.
    mux->PreloadPlugin(RecorderPath(), &pagetable, 48000);
    EXPECT_EQ(mux->GetFreeSlotCount(), freeBefore);
}

TEST(PluginMuxProcess, FirstHostingEngineCreatesAndLastEngineDeletesTheMultiplexer)
{
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr);
    PluginFormatSettings plain;
    PluginFormatSettings hosting;
    hosting.bExtendedFeaturesSupport = 1;
    // The engine without modules is made first on purpose. It creates no multiplexer, but it
    // counts later, when it is the last one alive.
    auto first = std::make_unique<CHalvornEngine>(1, &plain, 0);
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr) << "an engine without modules makes none";
    auto second = std::make_unique<CHalvornEngine>(1, &hosting, 0);
    CHalvornPluginMux* mux = CHalvornPluginMux::GetProcessMux();
    ASSERT_NE(mux, nullptr);
    EXPECT_EQ(mux->GetSampleRate(), second->GetSampleRate());
    EXPECT_EQ(mux->GetInputChannelCount(), 4);
    EXPECT_EQ(mux->GetOutputChannelCount(), 2);
    auto third = std::make_unique<CHalvornEngine>(1, &hosting, 0);
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), mux) << "one per process";

    // A hosted plug-in still loaded when the last engine goes is destroyed with the multiplexer.
    const int32_t slot = mux->LoadHostedPlugin(RecorderPath());
    // The pagetable is declared in the test's scope and is therefore still alive when
    // first.reset() destroys the plug-in that was given its address.
    CHalvornPluginPagetable pagetable;
    CHalvornPluginLoadRequest request;
    request.iSlot = slot;
    request.sPath = RecorderPath();
    request.pxPagetable = &pagetable;
    ASSERT_EQ(mux->LoadPluginIntoSlot(request), 1);

    // Both hosting engines go first. The multiplexer stays because its life depends on the number
    // of engines of either kind, not on the number of hosting ones.
    second.reset();
    third.reset();
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), mux) << "an engine is still alive";
    first.reset();
    EXPECT_EQ(CHalvornPluginMux::GetProcessMux(), nullptr);
    // A plug-in calling back afterwards gets neutral answers, not a deleted multiplexer.
    EXPECT_EQ(CHalvornPluginVST2::GetProcessHostCallbacks(), nullptr);
    EXPECT_EQ(CHalvornPluginVST2::HostCallback(nullptr, vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0), 0);
}
