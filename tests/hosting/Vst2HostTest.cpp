// The VST 2 host against the recording test plug-in: load results, the opening sequence, every
// host-callback answer, configuration, parameters, state and processing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AllocationCounter.h"
#include "HalvornProductSettings.h"
#include "HalvornSharedGlobals.h"
#include "HostingTestSupport.h"

using namespace hostingtest;
using namespace vst2;

namespace {

// Keeps the recorded order and drops the capability questions, so a test can compare the whole
// command sequence with a fixed list without depending on how many questions the host puts in
// between.
std::vector<int32_t> WithoutCanDo(const std::vector<recorder::Call>& calls)
{
    std::vector<int32_t> opcodes;
    for (const recorder::Call& c : calls)
        if (c.opcode != effCanDo)
            opcodes.push_back(c.opcode);
    return opcodes;
}

}  // namespace

TEST(Vst2Load, FailuresGiveTheirResultCodesAndTheirReasons)
{
    // This test builds its own mux and page table instead of using the fixture, because it needs
    // loads that fail and one request that carries no page table at all.
    CHalvornPluginMux mux(48000, 4, 2);
    CHalvornPluginPagetable pagetable;
    // A file that is there but is no library.
    const std::string notALibrary = std::string(std::getenv("HOME")) + "/notes.so";
    {
        std::FILE* file = std::fopen(notALibrary.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Twenty lines of 25 bytes make 500 bytes, well over the 64 bytes of a 64-bit ELF header,
        // so the loader reaches its check of the header's contents instead of stopping at a short
        // read.
        for (int line = 0; line < 20; ++line)   // long enough for the loader to read a header
            std::fputs("not a library, only text\n", file);
        std::fclose(file);
    }
    using R = HalvornLoadFailure;
    // One row per way a load can fail. Result codes are shared: 4 stands for both a missing file
    // and a file that is no library, and 2 for both an entry that returned nothing and one that
    // threw. That is why the reason and a part of the text are compared as well as the code.
    struct Case {
        std::string path;
        const CHalvornPluginPagetable* table;
        int32_t result;
        HalvornLoadFailure reason;
        const char* says;   // a part of the failure's text
    } cases[] = {
        {"/nonexistent/plugin.so", &pagetable, 4, R::kMissing, "no plug-in file"},
        {notALibrary, &pagetable, 4, R::kNotALibrary, "invalid ELF header"},   // the loader's own words
        {RecorderPath("recorder_noentry"), &pagetable, 5, R::kNoEntry, "neither VSTPluginMain nor main"},
        {RecorderPath("recorder_null"), &pagetable, 2, R::kEntryReturnedNothing, "returned no effect"},
        {RecorderPath("recorder_badmagic"), &pagetable, 3, R::kWrongMagic, "(magic 0x"},
        // An entry that throws is refused like one that returns nothing, for its own reason.
        {RecorderPath("recorder_throws"), &pagetable, 2, R::kEntryThrew, "entry threw"},
        {RecorderPath("recorder"), nullptr, 7, R::kNoPagetable, "no page table"},
    };
    for (const Case& c : cases) {
        // The slot exists before the load is tried, and the load then works on that slot. A failed
        // load therefore leaves a slot behind that must still answer and still has to be unloaded.
        const int32_t slot = mux.LoadHostedPlugin(c.path);
        CHalvornPluginLoadRequest request;
        request.iSlot = slot;
        request.sPath = c.path;
        request.pxPagetable = c.table;
        CHalvornPluginMux::LoadFailure failure;
        // Capture covers the load alone, so the text compared below can only come from it. The
        // capture has to be ended before the next row starts another one.
        testing::internal::CaptureStderr();
        EXPECT_EQ(mux.LoadPluginIntoSlot(request, &failure), c.result) << c.path;
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure.eReason, c.reason) << c.path;
        // The failure text must name the path that was asked for and the specific cause. The same
        // text must then appear in the log together with the name of the reason, so a log alone is
        // enough to tell the rows apart.
        EXPECT_NE(failure.sText.find(c.path), std::string::npos) << failure.sText;
        EXPECT_NE(failure.sText.find(c.says), std::string::npos) << failure.sText;
        EXPECT_NE(logged.find(failure.sText), std::string::npos) << "the log names it too: " << logged;
        EXPECT_NE(logged.find(HalvornLoadFailureName(c.reason)), std::string::npos) << logged;
        // The slot keeps its unloaded plug-in and answers neutrally.
        EXPECT_EQ(mux.GetInputCount(slot), -1) << c.path;
        EXPECT_EQ(mux.GetVersionString(slot), "N/A") << c.path;
        // Gives the slot back before the next row asks for one, so no row depends on what an
        // earlier failure left behind.
        mux.UnloadPlugin(slot, false);
    }
}

// Adds nothing to the fixture and only names the suite. GoogleTest constructs a new fixture object
// for each test, so page table settings made in one test do not carry over to the next.
class Vst2HostTest : public RecorderFixture
{
};

TEST_F(Vst2HostTest, StandardPathOpensConfiguresAndStarts)
{
    // Has to be set before the load, because the map type is sent during the opening sequence; the
    // vendor-specific call checked below must carry this 4.
    pagetable.m_iMapType = 4;
    LoadRecorder();
    // An assertion that ends the test rather than an expectation: the lines below reach into the
    // loaded effect and its recorded state, which a failed load would not provide.
    ASSERT_EQ(loadResult, 1);
    const std::vector<recorder::Call> calls = State().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().opcode, effCanDo);
    EXPECT_EQ(calls.front().text, "hasHalvornExtensions");
    EXPECT_EQ(calls.back().opcode, effCanDo);
    EXPECT_EQ(calls.back().text, "hasCockosExtensions");
    // The order is the point of this check. The effect is opened first, then told its rate, block
    // size, channels, program and map type while it is still off, and only then switched on and
    // started.
    EXPECT_EQ(WithoutCanDo(calls), (std::vector<int32_t>{effOpen, effSetSampleRate, effSetBlockSize,
                                                         effSetSpeakerArrangement, effSetProgram, effVendorSpecific,
                                                         effMainsChanged, effStartProcess}));
    for (const recorder::Call& c : calls) {
        switch (c.opcode) {
        case effSetSampleRate:
            // The dispatcher's arguments differ by opcode: the sample rate travels in the float
            // argument, while the block size below travels in the integer value.
            EXPECT_EQ(c.opt, 48000.0f);
            break;
        case effSetBlockSize:
            EXPECT_EQ(c.value, 256);
            break;
        case effSetSpeakerArrangement:
            // The second word is the number of input channels and the fourth the number of
            // outputs. The inputs count the side chain, so two main and two side-chain channels
            // give 4, against 2 outputs.
            EXPECT_EQ(c.record, (std::vector<intptr_t>{1, 4, 1, 2})) << "two main and two side-chain inputs";
            break;
        case effVendorSpecific:
            EXPECT_EQ(c.index, -5973);
            EXPECT_EQ(c.value, 4) << "the page table's map type";
            break;
        case effMainsChanged:
            EXPECT_EQ(c.value, 1);
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(Plugin()->IsProcessingStarted());
    // Both extension questions were asked, as the first and last calls above show, but the
    // recorder's answers stay 0 unless the environment sets them, so neither flag may be raised.
    EXPECT_FALSE(Plugin()->HasPrivateExtensions());
    EXPECT_FALSE(Plugin()->HasCockosExtensions());
    // The host callback finds its slot through this field, so it must hold the slot number once
    // the effect is loaded. CallbacksWithoutAKnownPluginGetNeutralAnswers shows what happens when
    // it holds something else.
    EXPECT_EQ(Effect()->resvd1, slot) << "the host's slot replaces whatever the plug-in left there";
}

TEST_F(Vst2HostTest, OpenOnlySendsOpenAndNothingElse)
{
    LoadRecorder(true);
    ASSERT_EQ(loadResult, 1);
    // Capability questions are filtered out before the comparison, so this only states that no
    // configuring or starting call follows effOpen.
    EXPECT_EQ(WithoutCanDo(State().Calls()), (std::vector<int32_t>{effOpen}));
    EXPECT_FALSE(Plugin()->IsProcessingStarted());
}

TEST_F(Vst2HostTest, CallsMadeDuringTheEntryAndOpeningReachTheLoadingSlot)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // The entry asked with a null effect.
    EXPECT_EQ(State().entry.version, 2400);
    // These fields start at -1, so a match proves that the entry really asked and got the loading
    // slot's values, although no effect record existed yet through which the slot could be found.
    EXPECT_EQ(State().entry.sampleRate, 48000);
    EXPECT_EQ(State().entry.canDoHost, 1);
    // The automation it sent from effOpen reached the owner for its slot.
    const std::vector<OwnerReport> reports = owner.Reports();
    // Exactly one report is expected: the recorder automates parameter 1 with 0.75 while it
    // handles effOpen. The slot number in the report shows that the effect was already tied to its
    // slot at that moment.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].slot, slot);
    EXPECT_EQ(reports[0].index, 1);
    EXPECT_EQ(reports[0].value, 0.75f);
}

TEST_F(Vst2HostTest, ALatencyTheEffectAnnouncesIsFollowedByTheDryPath)
{
    // Must be chosen before the load. With the dry path running, the copy of the input has to be
    // delayed by the effect's latency, or it would be out of step with the processed signal.
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;   // a module that runs a dry path
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    constexpr int kFrames = 256;
    std::vector<float> in0(kFrames), in1(kFrames), out0(kFrames), out1(kFrames), dry0(kFrames), dry1(kFrames);
    float* in[] = {in0.data(), in1.data()};
    float* out[] = {out0.data(), out1.data()};
    float* dry[] = {dry0.data(), dry1.data()};
    // Where an impulse at the start of a block comes out of the dry path.
    const auto DryDelay = [&] {
        // Clears what the previous measurement left in the inputs, then puts a single 1 at frame
        // 0. The result is the frame at which that 1 leaves the dry path, counted from the start
        // of the first block.
        in0.assign(kFrames, 0.0f);
        in1.assign(kFrames, 0.0f);
        in0[0] = 1.0f;
        // Four blocks of 256 frames allow delays up to 1023 to be found. A delay of 300 shows up
        // in the second block at index 44, since 1 * 256 + 44 = 300; if the impulse does not
        // appear, the result is -1.
        for (int iBlock = 0; iBlock < 4; ++iBlock) {
            mux->Process(slot, in, out, kFrames, dry);
            // The impulse may be fed only once. Left in place, it would enter again at the start
            // of the next block and a delay longer than one block could be mistaken for a shorter
            // one.
            in0[0] = 0.0f;
            for (int i = 0; i < kFrames; ++i)
                if (dry0[static_cast<size_t>(i)] == 1.0f)
                    return iBlock * kFrames + i;
        }
        return -1;
    };
    EXPECT_EQ(DryDelay(), 0);

    // The effect changes its delay and says so, as LSP plug-ins do from their first block.
    Effect()->initialDelay = 300;
    // Following a latency change takes two steps. The callback only accepts the announcement; the
    // dry path is lined up by the separate FollowLatencyChange call. The new initialDelay is
    // written before the announcement, as an effect must do.
    EXPECT_EQ(Host(audioMasterIOChanged), 1);
    EXPECT_EQ(mux->GetLatency(slot), 300);
    ASSERT_TRUE(mux->FollowLatencyChange(slot));
    EXPECT_EQ(DryDelay(), 300) << "the dry copy lines up with the effect's output again";
    // The return value tells whether anything changed. The announcement was used up by the call
    // above, and a new one for an unchanged 300 gives false too, so repeated announcements cause
    // no rebuild.
    EXPECT_FALSE(mux->FollowLatencyChange(slot)) << "followed once";
    EXPECT_EQ(Host(audioMasterIOChanged), 1);
    EXPECT_FALSE(mux->FollowLatencyChange(slot)) << "announced again, but the same latency";
}

TEST_F(Vst2HostTest, HostCallbackAnswers)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // The product string checked further down is built from this configuration, so it has to be in
    // place before the host is asked for it.
    Halvorn::Settings::ProductSettingsConfig config;
    config.strDisplayName = Halvorn::Settings::kDisplayNameEQ;
    Halvorn::Settings::SetProductSettingsConfig(config);

    EXPECT_EQ(Host(audioMasterVersion), 2400);
    EXPECT_EQ(Host(audioMasterIOChanged), 1) << "the change is taken, and followed on the main thread";
    EXPECT_FALSE(mux->FollowLatencyChange(slot)) << "a latency that stayed as it was changes nothing";
    EXPECT_EQ(Host(audioMasterGetSampleRate), 48000);
    // The answer follows the rate stored in the mux and is not a copy frozen when the effect was
    // loaded.
    mux->StoreSampleRate(96000);
    EXPECT_EQ(Host(audioMasterGetSampleRate), 96000);
    EXPECT_EQ(Host(audioMasterGetBlockSize), 256);
    EXPECT_EQ(Host(audioMasterGetVendorVersion), 2610);
    EXPECT_EQ(Host(audioMasterCurrentId), 0) << "an opcode the host does not answer";
    EXPECT_EQ(Host(12345), 0);

    char vendor[64];
    // Filling the buffer with a known character makes the extent of the write visible. The vendor
    // name has seven letters and a terminator, so index 8 is the first byte that must keep its
    // 'x'.
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(Host(audioMasterGetVendorString, 0, 0, vendor), 1);
    EXPECT_STREQ(vendor, "Halvorn");
    EXPECT_EQ(vendor[8], 'x') << "eight bytes written";

    // Larger than the 64 bytes the host writes, so both sides of the limit can be seen: index 63
    // must be a zero from the padding and index 64 must still hold the filler.
    char product[80];
    std::memset(product, 'x', sizeof product);
    EXPECT_EQ(Host(audioMasterGetProductString, 0, 0, product), 1);
    EXPECT_STREQ(product, "Mixdeck 1 Brackwen Limited EQ");
    EXPECT_EQ(product[63], '\0') << "the rest of 64 bytes is filled with zeros";
    EXPECT_EQ(product[64], 'x');

    char canDo[] = "isCHalvornPluginHost";
    char other[] = "sendVstEvents";
    // One character longer than the accepted question. It must get 0, which shows that the whole
    // text is compared and not just its beginning.
    char longer[] = "isCHalvornPluginHostX";
    EXPECT_EQ(Host(audioMasterCanDo, 0, 0, canDo), 1);
    EXPECT_EQ(Host(audioMasterCanDo, 0, 0, other), 0);
    EXPECT_EQ(Host(audioMasterCanDo, 0, 0, longer), 0);
    EXPECT_EQ(Host(audioMasterCanDo, 0, 0, nullptr), 0);
}

TEST_F(Vst2HostTest, TimeInfoCarriesTheSlotsTransport)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // The callback returns the address of a time record as an integer. Before any transport value
    // has been set, the tempo is the placeholder -1, yet the flag word already marks it valid.
    auto* info = reinterpret_cast<VstTimeInfo*>(Host(audioMasterGetTime, 0, 0xffff));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tempo, -1.0);
    EXPECT_EQ(info->flags, 0x402) << "tempo valid and playing; no song position yet";
    EXPECT_EQ(info->samplePos, 0.0);
    EXPECT_EQ(info->sampleRate, 0.0);
    EXPECT_EQ(info->timeSigNumerator, 0);

    mux->SetTempo(slot, 120.0f);
    mux->SetHostValue(slot, 8.5);
    mux->SetHostSwitch(slot, false);
    info = reinterpret_cast<VstTimeInfo*>(Host(audioMasterGetTime));
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->ppqPos, 8.5);
    // 0x600 is 0x400 for the tempo plus 0x200 for the song position. The 0x2 seen before is gone
    // because the switch was set to false, so the playing flag follows SetHostSwitch.
    EXPECT_EQ(info->flags, 0x600);

    // Just beyond the limit of -0.5, so the position flag has to disappear again even though a
    // valid position was reported a moment earlier.
    mux->SetHostValue(slot, -0.6);
    info = reinterpret_cast<VstTimeInfo*>(Host(audioMasterGetTime));
    EXPECT_EQ(info->flags & 0x200, 0) << "a position below -0.5 is not reported";
}

TEST_F(Vst2HostTest, AutomationAndMessagesReachTheOwner)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // The load itself leaves one report, from the automation the recorder sends while it opens.
    // Without clearing it, the count of one below would not hold.
    owner.reports.clear();
    EXPECT_EQ(Host(audioMasterAutomate, 2, 0, nullptr, 0.3f), 0);
    ASSERT_EQ(owner.Reports().size(), 1u);
    EXPECT_EQ(owner.Reports()[0].slot, slot);
    EXPECT_EQ(owner.Reports()[0].index, 2);
    EXPECT_EQ(owner.Reports()[0].value, 0.3f);

    char bytes[] = "hub bytes";
    owner.messageAnswer = 0;
    // The value argument is the length in bytes, 9 for "hub bytes" without its terminator. The
    // owner's answer is turned into the effect's: 0 from the owner becomes 1, and -1 becomes 0.
    EXPECT_EQ(Host(audioMasterVendorSpecific, 0, 9, bytes), 1) << "accepted";
    owner.messageAnswer = -1;
    EXPECT_EQ(Host(audioMasterVendorSpecific, 0, 9, bytes), 0) << "refused";
    EXPECT_EQ(Host(audioMasterVendorSpecific, 0, 0, bytes), 0) << "nothing to forward";
    EXPECT_EQ(Host(audioMasterVendorSpecific, 0, -5, bytes), 0);
    EXPECT_EQ(Host(audioMasterVendorSpecific, 0, 9, nullptr), 0);
    // Of the five calls above, only the two with a positive length and a real address reached the
    // owner. The refused one counts as well, because it is the owner that refuses it.
    ASSERT_EQ(owner.messages.size(), 2u);
    EXPECT_EQ(owner.messages[0], "hub bytes");
    g_iPluginFormatType.store(0);
    EXPECT_EQ(Host(audioMasterVendorSpecific, 1), 0);
    EXPECT_EQ(Host(audioMasterVendorSpecific, 2), 0);
}

TEST_F(Vst2HostTest, CallbacksWithoutAKnownPluginGetNeutralAnswers)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // A null effect outside a load belongs to no slot.
    EXPECT_EQ(CHalvornPluginVST2::HostCallback(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0), 0);
    // The version needs no slot and is answered as usual, while the block size, which belongs to a
    // slot, becomes 0.
    EXPECT_EQ(CHalvornPluginVST2::HostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2400);
    EXPECT_EQ(CHalvornPluginVST2::HostCallback(nullptr, audioMasterIdle, 0, 0, nullptr, 0), 0);
    // For an effect with a known slot this question was answered 0 in the test before; without a
    // slot it gives -1, so the two cases can be told apart.
    EXPECT_EQ(CHalvornPluginVST2::HostCallback(nullptr, audioMasterVendorSpecific, 1, 0, nullptr, 0), -1);
    auto* info = reinterpret_cast<VstTimeInfo*>(CHalvornPluginVST2::HostCallback(nullptr, audioMasterGetTime, 0, 0,
                                                                                 nullptr, 0));
    // An effect without a slot still receives a record it can read, with the placeholder tempo,
    // rather than a null address that it might follow.
    EXPECT_EQ(info->tempo, -1.0);
    // A record whose slot field was changed to something no slot has.
    Effect()->resvd1 = intptr_t(1) << 40;
    EXPECT_EQ(Host(audioMasterGetBlockSize), 0);
    // Putting the slot number back restores the normal answers at once, which shows that the field
    // is read on each of these callbacks.
    Effect()->resvd1 = slot;
    EXPECT_EQ(Host(audioMasterGetBlockSize), 256);
}

TEST_F(Vst2HostTest, IdleRunsTheEditorIdleOnceEvenWhenItAsksAgain)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_EQ(Host(audioMasterIdle), 0);
    // The recorder asks for idle time again while it is being idled. The count rises by one, so
    // the inner request is not passed on, which would otherwise recurse; the second round shows
    // that later requests still get through.
    EXPECT_EQ(State().idleCount.load(), 1);
    EXPECT_EQ(Host(audioMasterIdle), 0);
    EXPECT_EQ(State().idleCount.load(), 2);
}

TEST_F(Vst2HostTest, CloseStopsUnlessSkipped)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // Taken before Close, because the state is reached through the effect and the plug-in has none
    // afterwards. The second load below gets a reference of its own for the same reason.
    recorder::RecorderState& state = State();
    state.ClearCalls();
    Plugin()->Close(false);
    EXPECT_EQ(state.Opcodes(), (std::vector<int32_t>{effStopProcess, effMainsChanged, effClose}));

    LoadRecorder();
    recorder::RecorderState& second = State();
    second.ClearCalls();
    Plugin()->Close(true);
    // With true, the stop and switch-off calls are left out and only effClose is sent.
    EXPECT_EQ(second.Opcodes(), (std::vector<int32_t>{effClose}));
    // The slot's plug-in has no effect any more: neutral answers.
    EXPECT_EQ(mux->GetInputCount(slot), -1);
    EXPECT_EQ(mux->GetParameterName(slot, 0, 64), "");
}

TEST_F(Vst2HostTest, ReconfigurationStopsAndRestarts)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    recorder::RecorderState& state = State();
    // The two halves mirror each other: processing stops before the effect is switched off, and it
    // is switched on before processing starts. Changes to the rate, the channels or a longer block
    // go between them, so the effect is not running while it is reconfigured.
    const std::vector<int32_t> stop = {effStopProcess, effMainsChanged};
    const std::vector<int32_t> start = {effMainsChanged, effStartProcess};

    state.ClearCalls();
    mux->SetSampleRate(slot, 96000);
    std::vector<int32_t> expected = stop;
    expected.push_back(effSetSampleRate);
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(state.Opcodes(), expected);

    state.ClearCalls();
    mux->SetSpeakerArrangement(slot, 2, 2);
    expected = stop;
    expected.push_back(effSetSpeakerArrangement);
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(state.Opcodes(), expected);
    // Entries 0 and 1 are the two stopping calls, so entry 2 is the change itself. With two inputs
    // the second word is now 2, where the load had sent 4.
    EXPECT_EQ(state.Calls()[2].record, (std::vector<intptr_t>{1, 2, 1, 2}));

    state.ClearCalls();
    mux->SetBlockSize(slot, 256);
    EXPECT_TRUE(state.Calls().empty()) << "the same block size does nothing";
    // A longer block than the plug-in was told: it hears of it (stopped and restarted) first.
    mux->SetBlockSize(slot, 1024);
    expected = stop;
    expected.push_back(effSetBlockSize);
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(state.Opcodes(), expected);
    EXPECT_EQ(state.Calls()[2].value, 1024);
    EXPECT_EQ(mux->GetBlockSize(slot), 1024);
    // A shorter one, and one back up to what it was told, are only stored.
    state.ClearCalls();
    // The host remembers the longest block it announced, here 1024. Blocks up to that length need
    // no restart, so going to 64 and back to 1024 sends nothing although the stored size changes.
    mux->SetBlockSize(slot, 64);
    mux->SetBlockSize(slot, 1024);
    EXPECT_TRUE(state.Calls().empty());
    EXPECT_EQ(mux->GetBlockSize(slot), 1024);

    state.ClearCalls();
    mux->ResetProcessing(slot);
    expected = stop;
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(state.Opcodes(), expected);

    state.ClearCalls();
    // Bypass is a single call and does not go through the stop and restart used for the changes
    // above.
    mux->SetBypass(slot, true);
    ASSERT_EQ(state.Calls().size(), 1u);
    EXPECT_EQ(state.Calls()[0].opcode, effSetBypass);
    EXPECT_EQ(state.Calls()[0].value, 1);

    state.ClearCalls();
    // Called twice on purpose: the second call finds processing already stopped and sends nothing.
    // Starting twice below behaves the same way, so callers need not track the state themselves.
    Plugin()->StopProcessing();
    Plugin()->StopProcessing();
    EXPECT_EQ(state.Opcodes(), (std::vector<int32_t>{effStopProcess, effMainsChanged}));
    state.ClearCalls();
    Plugin()->StartProcessing();
    Plugin()->StartProcessing();
    EXPECT_EQ(state.Opcodes(), (std::vector<int32_t>{effMainsChanged, effStartProcess}));
}

TEST_F(Vst2HostTest, ParameterValuesAreBasePlusOffsetClamped)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_EQ(mux->GetParameterCountRaw(slot), 3);
    EXPECT_EQ(mux->GetParameterName(slot, 0, 64), "Gain");
    EXPECT_EQ(mux->GetParameterName(slot, 1, 2), "Mi");
    EXPECT_EQ(mux->GetParameterName(slot, 3, 64), "") << "out of range";
    EXPECT_EQ(mux->GetParameterLabel(slot, 0, 64), "x2");

    // SetExtendedValue sets the base and SetParameter the offset. From a base of 0.4, an offset of
    // 0.3 gives 0.7, 0.9 gives 1.3 and is held at 1, and -0.9 gives -0.5 and is held at 0.
    mux->SetExtendedValue(slot, 0, false, 0.4f);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 0.4f);
    Plugin()->SetParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 0.7f);
    Plugin()->SetParameter(0, 0.9f);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 1.0f);
    Plugin()->SetParameter(0, -0.9f);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 0.0f);
    // A value the plug-in reports becomes the base its offset is added to.
    Host(audioMasterAutomate, 0, 0, nullptr, 0.2f);
    // The new offset replaces the old one instead of adding to it: 0.2 reported by the effect plus
    // 0.1 gives 0.3, with nothing left of the earlier -0.9.
    Plugin()->SetParameter(0, 0.1f);
    EXPECT_FLOAT_EQ(mux->GetParameter(slot, 0), 0.3f);
    EXPECT_EQ(mux->GetParameterDisplay(slot, 0, 64), "0.30");

    recorder::RecorderState& state = State();
    state.ClearCalls();
    // With the flag set, the value takes another route: one vendor-specific call whose index is
    // -5971, whose value is the parameter number and whose float argument is the new value.
    mux->SetExtendedValue(slot, 1, true, 0.6f);
    ASSERT_EQ(state.Calls().size(), 1u);
    EXPECT_EQ(state.Calls()[0].index, -5971);
    EXPECT_EQ(state.Calls()[0].value, 1);
    EXPECT_EQ(state.Calls()[0].opt, 0.6f);

    state.ClearCalls();
    // The effect has three parameters, so valid indices run from 0 to 2. Indices on both sides are
    // tried, and 3 is the first one past the end.
    mux->SetExtendedValue(slot, 7, false, 0.6f);
    mux->SetExtendedValue(slot, -1, true, 0.6f);
    Plugin()->SetParameter(3, 0.1f);
    EXPECT_EQ(mux->QueryParameterValue(slot, 5), 0);
    EXPECT_FALSE(mux->QueryParameterFlag(slot, 5));
    EXPECT_TRUE(state.Calls().empty()) << "invalid indices leave the effect alone";
    // A report for an unknown parameter hands the value back unchanged.
    EXPECT_EQ(Plugin()->OnParameterAutomated(99, 0.5f), 0.5f);
}

TEST_F(Vst2HostTest, TextsWithoutExtensionsFallBack)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_EQ(mux->GetParameterDisplayForValue(slot, 0, 64, 0.25f), "NOT IMPLEMENTED");
    // A value that no parser would give for "0.3", so the check after the refusal shows that the
    // output was left alone.
    float value = -1.0f;
    EXPECT_FALSE(mux->ParseParameterText(slot, 0, "0.3", &value));
    EXPECT_EQ(value, -1.0f);
}

TEST_F(Vst2HostTest, CockosExtensionsGiveTextsForValues)
{
    // The entry reads the environment while the plug-in is being loaded, so the variable has to be
    // set before LoadRecorder.
    ScopedEnv cockos("HALVORN_RECORDER_COCKOS", "0xbeef0000");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_TRUE(Plugin()->HasCockosExtensions());
    EXPECT_EQ(mux->GetParameterDisplayForValue(slot, 0, 64, 0.25f), "cockos 0.250");
    // The length limit applies to extension texts too: six characters keep "cockos" and drop the
    // number.
    EXPECT_EQ(mux->GetParameterDisplayForValue(slot, 0, 6, 0.25f), "cockos");
    EXPECT_EQ(mux->GetParameterDisplay(slot, 0, 64), "cockos 0.500");
    float value = -1.0f;
    const std::string longText(400, '7');
    EXPECT_TRUE(mux->ParseParameterText(slot, 0, longText, &value));
    EXPECT_FLOAT_EQ(value, 0.375f);
    // 400 characters go in and 263 arrive, because the last of the 264 bytes is kept for the
    // terminator.
    EXPECT_EQ(State().lastParseText.size(), 263u) << "texts are cut to fit the 264-byte buffer";
}

TEST_F(Vst2HostTest, ExtensionFlagsNeedTheirExactAnswers)
{
    // Both answers are nonzero but wrong for their question. 0xbeef0000, which raises the Cockos
    // flag in the test above, must not raise the private one, so a check for any nonzero answer
    // would fail here.
    ScopedEnv cockos("HALVORN_RECORDER_COCKOS", "1");
    ScopedEnv own("HALVORN_RECORDER_PRIVATE", "0xbeef0000");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_FALSE(Plugin()->HasCockosExtensions());
    EXPECT_FALSE(Plugin()->HasPrivateExtensions());
}

TEST(Vst2ParameterState, ParameterValuesRoundTripAndBadStatesAreRefusedWhole)
{
    const std::vector<float> values{0.0f, 0.25f, 1.0f};
    const std::vector<uint8_t> good = CHalvornPluginVST2::EncodeParameterValues(values);
    // Starts with one unrelated value, so the comparison also shows that decoding replaces the old
    // contents and their length instead of appending.
    std::vector<float> read{9.0f};
    ASSERT_TRUE(CHalvornPluginVST2::DecodeParameterValues(good.data(), good.size(), 3, read));
    EXPECT_EQ(read, values);

    // Returns a copy of the good bytes with one byte changed. The layout is a 4-byte tag, a 4-byte
    // little-endian count and then 4 bytes per value, so three values take 8 + 3 * 4 = 20 bytes,
    // with the values at offsets 8, 12 and 16.
    const auto With = [&](size_t at, uint8_t byte) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    std::vector<uint8_t> nan = good;
    const float fNan = std::nanf("");
    std::memcpy(&nan[8], &fNan, 4);
    // Where two checks could refuse a row, the expected count steers it: "count beyond the bytes"
    // also expects 4, so only the length can refuse it. Byte 19 is the top byte of 1.0, and 0x40
    // there makes it 4.0; byte 15 is the top byte of 0.25, and 0xbe there makes it -0.25.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t count;
    } bad[] = {
        {"empty", {}, 3},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), 3},
        {"another tag", With(0, 'X'), 3},
        {"count of another plug-in", good, 4},
        {"count beyond the bytes", With(4, 4), 4},
        {"a value cut", std::vector<uint8_t>(good.begin(), good.end() - 1), 3},
        {"bytes beyond the count", [&] { auto b = good; b.push_back(0); return b; }(), 3},
        {"huge count", With(7, 0x80), 3},
        {"a value above 1", With(19, 0x40), 3},
        {"a negative value", With(15, 0xbe), 3},
        {"not a number", nan, 3},
    };
    for (const auto& c : bad) {
        // A refused state must not change the caller's values, even when the fault sits in the
        // last value and the earlier ones were good.
        std::vector<float> untouched{7.0f};
        EXPECT_FALSE(CHalvornPluginVST2::DecodeParameterValues(c.bytes.data(), c.bytes.size(), c.count, untouched))
            << c.what;
        EXPECT_EQ(untouched, std::vector<float>{7.0f}) << c.what;
    }
}

TEST_F(Vst2HostTest, StateRoundTripsThroughChunks)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_TRUE(mux->HasChunks(slot));
    const std::vector<uint8_t> initial = mux->GetState(slot);
    EXPECT_EQ(std::string(initial.begin(), initial.end()), "rec1");
    // The zero in the middle shows that the state is handled as counted bytes; treated as text, it
    // would end after "state".
    const std::vector<uint8_t> saved{'s', 't', 'a', 't', 'e', 0, 1, 2};
    mux->SetState(slot, saved);
    EXPECT_EQ(mux->GetState(slot), saved);
    recorder::RecorderState& state = State();
    state.ClearCalls();
    mux->SetState(slot, {});
    EXPECT_TRUE(state.Calls().empty()) << "an empty state is not sent";
    EXPECT_EQ(state.Calls().size(), 0u);
    for (const recorder::Call& c : state.Calls())
        EXPECT_NE(c.opcode, effSetChunk);
}

TEST_F(Vst2HostTest, DescriptionOfTheEffect)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    EXPECT_EQ(mux->GetInputCount(slot), 2);
    EXPECT_EQ(mux->GetOutputCount(slot), 2);
    EXPECT_FALSE(mux->IsInstrument(slot));
    EXPECT_EQ(mux->GetLatency(slot), 0);
    EXPECT_EQ(mux->GetVersionString(slot), "1203") << "another maker's number is shown as it is";
    int32_t capacity = 0;
    EXPECT_NE(Plugin()->GetEventStorage(&capacity), nullptr);
    EXPECT_EQ(capacity, 1000);
    EXPECT_EQ(Plugin()->GetEventCount(), 0);
    // Writes the count straight into the event block, which shows that GetEventCount reads that
    // block and keeps no separate counter.
    reinterpret_cast<VstEvents*>(Plugin()->GetEventBlock())->numEvents = 3;
    EXPECT_EQ(Plugin()->GetEventCount(), 3);
    Plugin()->ClearEvents();
    EXPECT_EQ(Plugin()->GetEventCount(), 0);
    // 1234 stands in for a rate without a coefficient of its own and gets the one for 44100.
    EXPECT_EQ(CHalvornPluginVST2::SmoothingCoefficientFor(44100), CHalvornPluginVST2::SmoothingCoefficientFor(1234));
    EXPECT_NEAR(CHalvornPluginVST2::SmoothingCoefficientFor(48000), 0.99934572f, 1e-8f);
    // The coefficient is applied per frame, so it moves closer to 1 as the rate rises. Four steps
    // at 192000 match one at 48000: 0.99983639 to the fourth power is 0.99934572, which keeps the
    // smoothing time the same.
    EXPECT_NEAR(CHalvornPluginVST2::SmoothingCoefficientFor(192000), 0.99983639f, 1e-8f);

    auto display = Plugin()->CreateDisplayInstance();
    ASSERT_NE(display, nullptr);
    // A display instance belongs to no slot, so its slot and its format type are both -1.
    EXPECT_EQ(display->GetSlot(), -1);
    EXPECT_TRUE(display->IsDisplayInstance());
    EXPECT_EQ(display->GetHostFormatType(), -1);
}

// The effect record stays the plug-in's, and what it says there, or answers, is bounded before the
// host counts, loops or sizes anything by it.
TEST_F(Vst2HostTest, NumbersTheEffectReportsAreBounded)
{
    pagetable.m_iMapType = CHalvornPlugin::kMapTypeCompressor;  // a dry path sized by the latency
    ScopedEnv own("HALVORN_RECORDER_PRIVATE", "1");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    const int32_t kMaxLatency = CHalvornPlugin::kMaxReportedLatency;
    // The rows sit on both sides of each limit: the largest latency passes unchanged, one more is
    // held at it, and negative numbers become 0.
    const struct {
        int32_t reported;
        int32_t latency;
    } kLatencies[] = {{300, 300}, {kMaxLatency, kMaxLatency}, {kMaxLatency + 1, kMaxLatency},
                      {INT32_MAX, kMaxLatency}, {-5, 0}, {INT32_MIN, 0}};
    for (const auto& row : kLatencies) {
        SCOPED_TRACE(row.reported);
        Effect()->initialDelay = row.reported;
        EXPECT_EQ(mux->GetLatency(slot), row.latency);
        Host(audioMasterIOChanged);
        // Without the limit, the row with INT32_MAX would have the dry path built for about two
        // thousand million frames.
        mux->FollowLatencyChange(slot);  // rebuilds the dry path for the bounded latency
    }
    const struct {
        int32_t reported;
        int32_t count;
    } kChannels[] = {{2, 2}, {-3, 0}, {INT32_MIN, 0}, {256, 256}, {100000, 256}, {INT32_MAX, 256}};
    for (const auto& row : kChannels) {
        SCOPED_TRACE(row.reported);
        Effect()->numInputs = row.reported;
        Effect()->numOutputs = row.reported;
        EXPECT_EQ(mux->GetInputCount(slot), row.count);
        EXPECT_EQ(mux->GetOutputCount(slot), row.count);
    }
    // The fields belong to the effect and the host reads them directly, so the true channel count
    // is put back before anything else relies on it.
    Effect()->numInputs = Effect()->numOutputs = 2;
    // Step counts are refused rather than limited: 2^24 passes, and one more gives 0 instead of
    // 2^24. The answer 2^32 + 5 would read as 5 if it were cut to 32 bits first, so the check has
    // to use the full width.
    const struct {
        intptr_t answer;
        int32_t count;
    } kSteps[] = {{7, 7}, {0, 0}, {intptr_t(1) << 24, 1 << 24}, {(intptr_t(1) << 24) + 1, 0},
                  {INT32_MAX, 0}, {intptr_t(1) << 40, 0}, {(intptr_t(1) << 32) + 5, 0}, {-1, 0}, {INT32_MIN, 0}};
    // Switches the recorder from its usual answer, 100 plus the index, to whatever stepCountAnswer
    // holds.
    State().answerStepCount = true;
    for (const auto& row : kSteps) {
        SCOPED_TRACE(row.answer);
        State().stepCountAnswer = row.answer;
        EXPECT_EQ(Plugin()->GetParameterStepCount(1), row.count);
    }
    State().answerStepCount = false;
}

class Vst2ProcessTest : public RecorderFixture
{
protected:
    // Owns the sample data and the pointer tables that Process takes. The tables point into the
    // vectors, so the channels must not be resized after construction. Outputs start at 9, a value
    // the plug-in does not produce here, so a channel nobody wrote to can be recognised.
    struct Block {
        std::vector<std::vector<float>> in, out;
        std::vector<float*> inPtr, outPtr;
        Block(int channels, int frames, float value)
            : in(size_t(channels), std::vector<float>(size_t(frames), value)),
              out(size_t(channels), std::vector<float>(size_t(frames), 9.0f))
        {
            for (auto& c : in)
                inPtr.push_back(c.data());
            for (auto& c : out)
                outPtr.push_back(c.data());
        }
    };
};

TEST_F(Vst2ProcessTest, ProcessesThroughTheSlotWithoutAllocating)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    Block block(2, 256, 0.5f);
    mux->SetExtendedValue(slot, 0, false, 1.0f);  // gain x2
    {
        // The block is built and the gain is set before counting starts, since vectors allocate.
        // Only the calls made from the audio thread's point of view lie inside the scope, and the
        // count is read before it ends.
        halvorn::test::allocations::Scope counting;
        mux->Process(slot, block.inPtr.data(), block.outPtr.data(), 256, nullptr);
        mux->SetTempo(slot, 90.0f);
        mux->GetMeterValue(slot, 0, false);
        EXPECT_EQ(halvorn::test::allocations::Count(), 0);
    }
    // The gain is twice the parameter, so 1.0 doubles the input: 0.5 becomes 1.0. The first frame
    // of one channel and the last frame of the other cover both ends of the block.
    EXPECT_EQ(block.out[0][0], 1.0f);
    EXPECT_EQ(block.out[1][255], 1.0f);
    EXPECT_EQ(State().processedFrames.load(), 256);
    // An empty slot leaves the outputs untouched.
    Block untouched(2, 16, 0.5f);
    mux->Process(9999, untouched.inPtr.data(), untouched.outPtr.data(), 16, nullptr);
    EXPECT_EQ(untouched.out[0][0], 9.0f);
}

TEST_F(Vst2ProcessTest, MissingChannelsAreNeverGivenToThePlugin)
{
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    // A measuring run: one input and one output channel, then a null entry; longer than the
    // substitute buffers, so it runs in pieces.
    const int frames = 3000;
    std::vector<float> in(frames, 0.25f), out(frames, 9.0f);
    // The effect has two inputs and two outputs, but only the first of each is supplied. The host
    // has to put buffers of its own in place of the null entries before it calls the plug-in.
    float* inputs[] = {in.data(), nullptr};
    float* outputs[] = {out.data(), nullptr};
    Plugin()->Process(inputs, outputs, frames, nullptr);
    EXPECT_FALSE(State().sawNullChannel.load());
    EXPECT_EQ(State().processedFrames.load(), frames);
    // At its default setting the plug-in passes the signal unchanged, so each frame must be 0.25.
    // Checking the whole length shows that no frame is skipped at the joins between pieces.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(out[size_t(i)], 0.25f) << i;
    // Here the channel tables themselves are null, not just an entry in them.
    Plugin()->Process(nullptr, nullptr, 64, nullptr);
    EXPECT_FALSE(State().sawNullChannel.load());
}

// The input trim before the plug-in and the output trim after it: each applies its gain while the
// plug-in is active and fades to unity while it is bypassed.
TEST_F(Vst2ProcessTest, InputTrimAppliesWhileActiveAndFadesWhenBypassed)
{
    struct Case {
        const char* name;
        float input;
        float output;
    };
    // Each row puts a gain of 2 on one side and 1 on the other, so both expect 0.5 * 2 = 1.0 while
    // active and 0.5 once the fade has finished. The trims are set before the load in each pass.
    for (const Case& c : {Case{"input trim", 2.0f, 1.0f}, Case{"output trim", 1.0f, 2.0f}}) {
        SCOPED_TRACE(c.name);
        pagetable.m_fLinearGainInput = c.input;
        pagetable.m_fLinearGainOutput = c.output;
        LoadRecorder();
        ASSERT_EQ(loadResult, 1);
        Block block(2, 128, 0.5f);
        mux->Process(slot, block.inPtr.data(), block.outPtr.data(), 128, nullptr);
        EXPECT_FLOAT_EQ(block.out[0][0], 1.0f);
        EXPECT_FLOAT_EQ(block.out[1][127], 1.0f);

        mux->SetBypass(slot, true);
        float last = 0.0f;
        // 200 blocks of 128 frames are 25600 frames, a little over half a second at 48000, which
        // gives the fade time to settle. Each pass uses a new block because Process can change its
        // inputs in place, as the threshold test below shows.
        for (int i = 0; i < 200; ++i) {
            Block next(2, 128, 0.5f);
            mux->Process(slot, next.inPtr.data(), next.outPtr.data(), 128, nullptr);
            last = next.out[0][127];
        }
        EXPECT_NEAR(last, 0.5f, 1e-3f) << "bypassed, the trim fades to unity";
        mux->UnloadPlugin(slot, false);
        slot = -1;
    }
}

TEST_F(Vst2ProcessTest, ThresholdRampsTheGainsAroundThePlugin)
{
    pagetable.m_fExternalThreshold = 1.0f;
    // The effect has three parameters of its own, 0 to 2. Resizing to four makes room for a
    // virtual one at index 3, which the page table describes and the effect does not know.
    pagetable.m_vxParameters.resize(4);
    pagetable.m_vxParameters[3].m_bIsVirtual = true;
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    mux->SetExtendedValue(slot, 3, false, 0.75f);  // +20 dB in, -20 dB out
    Block block(2, 64, 0.5f);
    mux->Process(slot, block.inPtr.data(), block.outPtr.data(), 64, nullptr);
    // In and out ramps move by at most 0.1 % per frame, and cancel out around the unity plug-in.
    EXPECT_NEAR(block.in[0][0], 0.5f * 1.001f, 1e-6f);
    // The input is read back after the call because the gain was applied to it in place. After 64
    // frames it is 0.5 * 1.001^64, about 0.533; the full +20 dB, a factor of 10, would take
    // roughly 2300 frames, so the block ends well inside the ramp.
    EXPECT_NEAR(block.in[0][63], 0.5f * std::pow(1.001f, 64.0f), 1e-4f);
    // The output ramp undoes the input ramp frame by frame, so the level stays at 0.5 even while
    // both gains are still moving.
    EXPECT_NEAR(block.out[0][63], 0.5f, 1e-4f);
}

TEST_F(Vst2ProcessTest, APluginThatThrowsOutOfItsBlockGivesSilence)
{
    ScopedEnv throws("HALVORN_RECORDER_THROW_PROCESS", "1");
    LoadRecorder();
    ASSERT_EQ(loadResult, 1);
    Block block(2, 64, 0.5f);
    mux->Process(slot, block.inPtr.data(), block.outPtr.data(), 64, nullptr);
    // The outputs held 9 before the call, so zeros throughout show that the host wrote the silence
    // itself and that the exception did not leave Process.
    EXPECT_EQ(block.out[0], std::vector<float>(64, 0.0f));
    EXPECT_EQ(block.out[1], std::vector<float>(64, 0.0f));
    // The slot is still usable afterwards.
    EXPECT_EQ(mux->GetParameterName(slot, 0, 64), "Gain");
}
