// The instance's MIDI assignments and surface state in the host chunk: a round trip through
// getChunk and setChunk, and the table of malformed records that the restore refuses or clamps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "CHalvornEffect.h"
#include "CHalvornEffectVST.h"
#include "HalvornHybridPlatformState.h"
#include "HalvornStateCapture.h"
#include "LinkFixture.h"
#include "TestGainModel.h"

namespace {

// Answers the version query with 2400, which is how a host reports VST 2.4, and every other opcode
// with 0, so the effect gets no further data from its host and the tests alone decide its state.
intptr_t QuietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Counts the model's notifications that carry the flag.
class FlagCounter : public CHalvornObserver
{
public:
    // The default flag suits the track and surface state tests; the test of the controller map
    // passes kMidiMap instead.
    explicit FlagCounter(int32_t flag = ModelFlags::kTrackInfo) : m_iFlag(flag) {}
    bool OnNotify(int32_t flags) override
    {
        // A value of -1 has every bit set and would match whichever flag is watched, so it is
        // excluded. A call that carries several flags counts once.
        if (flags != -1 && (flags & m_iFlag))
            ++count;
        return true;
    }
    int count = 0;

private:
    int32_t m_iFlag;
};

// The main thread in manual mode: the surface client of each effect never runs a network job here.
class SurfaceStateChunkTest : public LinkFixture
{
protected:
    // Registers the rig bay factory before the engine is created. Each call builds a separate
    // effect, so a test can save from one instance and load into another that shares none of its
    // model state.
    std::unique_ptr<CHalvornEffect> Make()
    {
        HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
        PluginFormatSettings settings;
        CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
        // No settings store: the surface client keeps its default port and nothing listens there.
        return std::unique_ptr<CHalvornEffect>(new CHalvornEffectVST(&QuietHost, false, engine, &settings, 0));
    }
    // Copies the chunk by its returned size, so zero bytes inside it survive and the result no
    // longer depends on the effect's buffer. The false here matches the one in Load, so saving and
    // loading use the same kind of chunk.
    std::string Chunk(CHalvornEffect& effect)
    {
        void* data = nullptr;
        const int32_t size = effect.getChunk(&data, false);
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    // Takes the string by value because setChunk gets a writable pointer; the caller's bytes stay
    // as they were.
    void Load(CHalvornEffect& effect, std::string bytes)
    {
        effect.setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    }
};

TEST_F(SurfaceStateChunkTest, MidiAssignmentsAndSurfaceStateRoundTrip)
{
    auto source = Make();
    // Controller 0 is a real assignment, unlike -1, which GetMidiController returns for a
    // parameter without one.
    source->AssignMidiControllerRange(0, 0, false, 0.1f, 0.9f);    // controller 0
    source->AssignMidiControllerRange(129, 1, true, 0.25f, 0.75f);  // channel pressure
    source->AssignMidiControllerRange(130, 2, false, 0.0f, 0.5f);   // polyphonic pressure
    source->SetTrackNumber(9, TrackSource::kUser);
    source->SetTrackName("Bass", TrackSource::kUser);
    source->SetFavouriteTrack(true);
    source->SetFavouriteLimitedTracks({"t-1", "t-2"});
    source->SetMainOutVolumeSelected(true);
    source->SetMainOutVolumeUUID("main-7");
    const std::string bytes = Chunk(*source);

    auto target = Make();
    target->SetTrackNumber(4, TrackSource::kApp);  // the companion program's number is in force
    Load(*target, bytes);
    EXPECT_EQ(target->GetMidiController(0), 0);
    EXPECT_EQ(target->GetMidiController(1), 129);
    EXPECT_EQ(target->GetMidiController(2), 130);
    EXPECT_TRUE(target->GetMidiAssignmentFlag(1));
    EXPECT_FLOAT_EQ(target->GetMidiRangeLow(1), 0.25f);
    EXPECT_FLOAT_EQ(target->GetMidiRangeHigh(1), 0.75f);
    EXPECT_EQ(target->GetTrackNumber(TrackSource::kUser), 9);
    // Before the load, kApp supplied the number 4; the saved user number 9 must both arrive and
    // take over as the source in force.
    EXPECT_EQ(target->GetNumberSource(), TrackSource::kUser);
    EXPECT_EQ(target->GetTrackName(TrackSource::kUser), "Bass");
    EXPECT_TRUE(target->GetFavouriteTrack());
    EXPECT_EQ(target->GetFavouriteLimitedTracks(), (std::vector<std::string>{"t-1", "t-2"}));
    EXPECT_TRUE(target->GetMainOutVolumeSelected());
    EXPECT_EQ(target->GetMainOutVolumeUUID(), "main-7");
}

TEST_F(SurfaceStateChunkTest, ControllersZeroAndPressuresAreSaved)
{
    auto effect = Make();
    // The ends of the accepted range and the values around its special part: 0 to 127 are plain
    // controllers, 128 is pitch bend, 129 and 130 are the two pressures. The malformed record test
    // shows 131 refused.
    for (int32_t cc : {0, 1, 127, 128, 129, 130})
    {
        // Empties the map so that the single record expected below can come only from this pass.
        effect->ClearMidiControllerMap();
        effect->AssignMidiController(cc, 0);
        Halvorn::MidiCCSettings midi;
        Halvorn::CollectMidiCCSettings(&midi, *effect);
        ASSERT_EQ(midi.size(), 1u) << cc;
        EXPECT_EQ(midi[0].cc, cc);
    }
    // Parameters without a controller yield no record at all, rather than one with controller -1.
    effect->ClearMidiControllerMap();
    Halvorn::MidiCCSettings none;
    Halvorn::CollectMidiCCSettings(&none, *effect);
    EXPECT_TRUE(none.empty());
}

TEST_F(SurfaceStateChunkTest, AssignmentsComeBackInParameterOrderWithTheirRanges)
{
    auto effect = Make();
    // Parameter 2 is assigned first and has the highest controller number, yet must be saved last.
    // That separates parameter order from the order of assignment. Controller 7 drives two
    // parameters, so it needs two records.
    effect->AssignMidiControllerRange(128, 2, true, 0.25f, 0.75f);  // pitch bend
    effect->AssignMidiControllerRange(7, 0, false, 0.1f, 0.9f);
    effect->AssignMidiControllerRange(7, 1, false, 0.0f, 1.0f);
    Halvorn::MidiCCSettings saved;
    Halvorn::CollectMidiCCSettings(&saved, *effect);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].parameter, 0);
    EXPECT_EQ(saved[2].parameter, 2);
    EXPECT_EQ(saved[2].range_start, 0.25f);
    EXPECT_EQ(saved[2].range_end, 0.75f);

    auto target = Make();
    // This assignment is absent from the saved records, so it survives only if the restore merges
    // instead of replacing.
    target->AssignMidiController(9, 3);
    Halvorn::ApplyMidiCCMap(saved, *target);
    EXPECT_EQ(target->GetMidiController(3), -1);  // the restore replaces the whole map
    EXPECT_EQ(target->GetMidiController(2), 128);
    EXPECT_TRUE(target->GetMidiAssignmentFlag(2));
    EXPECT_FLOAT_EQ(target->GetMidiRangeLow(2), 0.25f);
    EXPECT_FLOAT_EQ(target->GetMidiRangeHigh(2), 0.75f);
    const CHalvornMidiControllerMap map = target->GetMidiControllerMap();
    // ListEntry takes a controller and a position in its list of parameters. Controller 7 lists
    // parameters 0 and 1, and the position after the last gives -1.
    EXPECT_EQ(map.ListEntry(7, 0), 0);
    EXPECT_EQ(map.ListEntry(7, 1), 1);
    EXPECT_EQ(map.ListEntry(7, 2), -1);
}

TEST_F(SurfaceStateChunkTest, ARestoreNotifiesOnceForTheClearedMapAndOncePerRecord)
{
    auto effect = Make();
    FlagCounter counter(ModelFlags::kMidiMap);
    effect->AddObserver(&counter);
    const int32_t count = effect->GetParameterCount();
    struct Case
    {
        const char* name;
        // The two floats of a record are the range end and then the range start, so 1.0 and 0.0
        // mean the full range from 0 to 1.
        Halvorn::MidiCCSettings settings;
    } cases[] = {
        {"empty list", {}},
        {"one record", {{7, false, 0, 1.0f, 0.0f}}},
        {"records that are left out notify too",
         {{7, false, -1, 1.0f, 0.0f}, {7, false, count, 1.0f, 0.0f}, {131, false, 0, 1.0f, 0.0f}, {7, false, 1, 1.0f, 0.0f}}},
        {"the same record twice is one list entry", {{9, false, 2, 1.0f, 0.0f}, {9, false, 2, 1.0f, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        counter.count = 0;
        Halvorn::ApplyMidiCCMap(c.settings, *effect);
        // The expected count follows the records given, not those applied: the empty list gives 1,
        // and the four records give 5 although three of them are out of range.
        EXPECT_EQ(counter.count, static_cast<int>(c.settings.size()) + 1) << c.name;
    }
    // The last case leaves its map in place: controller 9 holds parameter 2 once, with nothing in
    // the second position.
    EXPECT_EQ(effect->GetMidiControllerMap().ListEntry(9, 0), 2);
    EXPECT_EQ(effect->GetMidiControllerMap().ListEntry(9, 1), -1);
    // The counter is declared after the effect and is destroyed before it, so it must leave the
    // observer list first.
    effect->RemoveObserver(&counter);
}

TEST_F(SurfaceStateChunkTest, MalformedMidiRecordsAreRefusedOrClamped)
{
    auto effect = Make();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int32_t count = effect->GetParameterCount();
    struct Case
    {
        const char* name;
        int32_t cc;
        int32_t parameter;
        float start;
        float end;
        // When this is false, low and high are not read; the test then expects the whole map to be
        // empty.
        bool applied;
        float low;
        float high;
    } cases[] = {
        {"plain", 7, 0, 0.2f, 0.8f, true, 0.2f, 0.8f},
        {"controller 131", 131, 0, 0.0f, 1.0f, false, 0, 0},
        {"controller -1", -1, 0, 0.0f, 1.0f, false, 0, 0},
        {"controller INT_MIN", INT_MIN, 0, 0.0f, 1.0f, false, 0, 0},
        {"parameter -1", 7, -1, 0.0f, 1.0f, false, 0, 0},
        {"parameter = count", 7, count, 0.0f, 1.0f, false, 0, 0},
        {"parameter INT_MAX", 7, INT_MAX, 0.0f, 1.0f, false, 0, 0},
        {"start not a number", 7, 0, nan, 1.0f, false, 0, 0},
        {"end infinite", 7, 0, 0.0f, inf, false, 0, 0},
        {"range beyond 0..1 as stored", 7, 0, -3.0f, 7.5f, true, -3.0f, 7.5f},
        {"inverted range", 7, 0, 0.9f, 0.1f, true, 0.9f, 0.1f},
    };
    for (const Case& c : cases)
    {
        // The end comes before the start in the record, the reverse of the table's columns.
        // Swapping them would turn the plain row into an inverted range.
        const Halvorn::MidiCCSettings midi = {{c.cc, false, c.parameter, c.end, c.start}};
        // Even a refused record must clear this assignment, since the map is emptied whether or
        // not anything is applied afterwards.
        effect->AssignMidiController(5, 1);  // the restore replaces the whole map
        Halvorn::ApplyMidiCCMap(midi, *effect);
        EXPECT_EQ(effect->GetMidiController(1), -1) << c.name;
        if (c.applied)
        {
            EXPECT_EQ(effect->GetMidiController(0), c.cc) << c.name;
            EXPECT_FLOAT_EQ(effect->GetMidiRangeLow(0), c.low) << c.name;
            EXPECT_FLOAT_EQ(effect->GetMidiRangeHigh(0), c.high) << c.name;
        }
        else
        {
            // Looks at every parameter, so a bad index that was clamped to some valid parameter
            // would show up too.
            for (int32_t i = 0; i < count; ++i)
                EXPECT_EQ(effect->GetMidiController(i), -1) << c.name;
        }
    }

    // A range beyond 0..1 is saved as it came, and a controller still moves the parameter only
    // inside 0..1.
    Halvorn::ApplyMidiCCMap({{7, false, 0, 7.5f, -3.0f}}, *effect);
    Halvorn::MidiCCSettings saved;
    Halvorn::CollectMidiCCSettings(&saved, *effect);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].range_start, -3.0f);
    EXPECT_EQ(saved[0].range_end, 7.5f);
    // The ends of the controller's travel aim at 7.5 and -3, and the parameter must read exactly 1
    // and 0. Going from 1 to 0 makes the second step a visible change.
    for (float controller : {1.0f, 0.0f}) {
        effect->MidiControllerInput(7, controller);
        EXPECT_EQ(effect->GetParameterValue(0, 0), controller) << controller;
    }
}

TEST_F(SurfaceStateChunkTest, SurfaceStateRestoreRules)
{
    auto effect = Make();
    effect->SetTrackName("Keep", TrackSource::kUser);
    // Gives the first case a list and, below, a UUID to clear; the later cases check that they
    // stay empty.
    effect->SetFavouriteLimitedTracks({"x"});
    effect->SetMainOutVolumeUUID("u");
    FlagCounter counter;
    effect->AddObserver(&counter);

    // The rows run in order on one effect and build on each other: "New" in the last row is the
    // name stored by the row before it. The first row expects -1 because no user number has been
    // set yet.
    struct Case
    {
        const char* name;
        int32_t number;
        const char* trackName;
        int32_t expectedNumber;
        const char* expectedName;
    } cases[] = {
        {"number -1 keeps the number", -1, "", -1, "Keep"},
        {"number -2 is stored", -2, "", -2, "Keep"},
        {"any number other than -1 is stored", INT_MIN, "", INT_MIN, "Keep"},
        {"number 5 with a name", 5, "New", 5, "New"},
        {"empty name keeps the name", 6, "", 6, "New"},
    };
    for (const Case& c : cases)
    {
        Halvorn::HybridPlatformState state;
        state.track_number = c.number;
        state.track_name = c.trackName;
        state.chunk_type = 42;  // carried, never applied
        Halvorn::RestoreHybridPlatformState(state, *effect);
        EXPECT_EQ(effect->GetTrackNumber(TrackSource::kUser), c.expectedNumber) << c.name;
        EXPECT_EQ(effect->GetTrackName(TrackSource::kUser), c.expectedName) << c.name;
        // An empty list and UUID clear the model's.
        EXPECT_TRUE(effect->GetFavouriteLimitedTracks().empty()) << c.name;
        EXPECT_TRUE(effect->GetMainOutVolumeUUID().empty()) << c.name;
    }

    // Restoring what the model already holds notifies nobody.
    Halvorn::HybridPlatformState same;
    // A value other than 0 shows that the capture overwrites this field instead of leaving it
    // alone.
    same.chunk_type = 9;
    Halvorn::CaptureHybridPlatformState(&same, *effect);
    EXPECT_EQ(same.chunk_type, 0);
    // The cases above changed the track number and name, so their notifications must not count
    // here.
    counter.count = 0;
    Halvorn::RestoreHybridPlatformState(same, *effect);
    EXPECT_EQ(counter.count, 0);
    effect->RemoveObserver(&counter);
}

TEST_F(SurfaceStateChunkTest, ARestoredTrackNumberTakesOverFromTheCompanionsButNotFromTheHosts)
{
    struct Case
    {
        const char* name;
        int32_t before;        // the model's user number before
        int32_t source;        // the number source in force before
        // The number and its source notify separately. Going from 2 to 5 while kApp gives way to
        // kUser makes 2; 5 over 5 leaves only the change of source, 1; under kHost the source
        // stays, so only the number counts, 1.
        int32_t notifications;
        int32_t sourceAfter;
    } cases[] = {
        {"new number over the companion's", 2, TrackSource::kApp, 2, TrackSource::kUser},
        {"same number over the companion's", 5, TrackSource::kApp, 1, TrackSource::kUser},
        {"new number while the host's counts", 2, TrackSource::kHost, 1, TrackSource::kHost},
    };
    for (const Case& c : cases)
    {
        auto effect = Make();
        effect->SetDawFeatureFlags(0xff);  // the host may supply the number
        effect->SetTrackNumber(c.before, TrackSource::kUser);
        effect->SetTrackNumber(7, c.source);
        // Selected last, so the row's source is in force whatever the two SetTrackNumber calls
        // left behind. The assertion below stops the test if the effect did not accept it.
        effect->SetNumberSource(c.source);
        ASSERT_EQ(effect->GetNumberSource(), c.source) << c.name;
        FlagCounter counter;
        effect->AddObserver(&counter);
        counter.count = 0;
        Halvorn::HybridPlatformState state;
        // Starts from the model's own state, so the number set next is the only difference the
        // restore finds and the name, list and UUID add no notifications.
        Halvorn::CaptureHybridPlatformState(&state, *effect);
        state.track_number = 5;
        Halvorn::RestoreHybridPlatformState(state, *effect);
        // The user number is stored even while the host's number stays in force.
        EXPECT_EQ(effect->GetTrackNumber(TrackSource::kUser), 5) << c.name;
        EXPECT_EQ(effect->GetNumberSource(), c.sourceAfter) << c.name;
        EXPECT_EQ(counter.count, c.notifications) << c.name;
        effect->RemoveObserver(&counter);
    }
}

}  // namespace
