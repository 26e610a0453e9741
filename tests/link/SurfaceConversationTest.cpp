// A whole connection as the display program sees it: the program records every frame of two
// connections of one instance and checks them against the protocol's order. The host changes
// parameters before the first connection and again while the program is away; each connection
// must open with plugin_metadata and carry those changes inside its greeting, every param_ex text
// must be the host's text of the value in the same frame, and changes both ways in between are
// answered with one param_ex each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SurfaceClientFixture.h"

namespace {

class SurfaceConversationTest : public SurfaceClientTest {
protected:
    // The greeting of the test product's instance in the protocol's order: identity and host,
    // channels and favourites, track data, the sub-system collection, one param_ex per parameter,
    // the track colour, the process order, multistate, undo position, default preset and presets.
    // (No slots, no DAW parameters, no select state, no standing track request; the meter frame,
    // sent only when a meter moved, is left out of the comparison.)
    std::vector<int> ExpectedGreeting() const {
        std::vector<int> cases = {Msg::kPluginMetadata,  Msg::kDawFeatures,      Msg::kHost,
                                  Msg::kChannelConfig,   Msg::kFavourite,        Msg::kMainOutVolume,
                                  Msg::kSubPluginInfo,   Msg::kTrackName,        Msg::kTrackUuid,
                                  Msg::kLimitedFavourites, Msg::kAskSubPluginsVisible, Msg::kTrackNumber,
                                  Msg::kAskNextTrackNumber, Msg::kSetSubSystemCollection};
        cases.insert(cases.end(), static_cast<size_t>(effect->GetParameterCount()), Msg::kParamEx);
        for (int c : {Msg::kTrackColor, Msg::kSubSystemProcessOrder, Msg::kMultiState, Msg::kUndoRedoInfo,
                      Msg::kDefaultPresetInfo, Msg::kPresetList})
            cases.push_back(c);
        return cases;
    }
    std::vector<int> RecordedWithoutMeters() const {
        std::vector<int> cases;
        for (int c : companion.Cases())
            if (c != Msg::kMeter)
                cases.push_back(c);
        return cases;
    }
    // Every param_ex so far carries the host's value of its parameter and the host's text of it.
    void ExpectTextsMatchValues(const char* stage) const {
        for (const Msg& m : companion.Of(Msg::kParamEx)) {
            const int32_t id = m.param_ex().id();
            EXPECT_FLOAT_EQ(m.param_ex().value(), effect->GetParameterValue(id, 1)) << stage << " " << id;
            EXPECT_EQ(m.param_ex().value_text(), HostDisplay(id)) << stage << " " << id;
        }
    }
    const Msg* LastParamEx(int32_t id) const {
        const Msg* last = nullptr;
        for (const Msg& m : companion.vMessages)
            if (m.msg_case() == Msg::kParamEx && m.param_ex().id() == id)
                last = &m;
        return last;
    }
};

TEST_F(SurfaceConversationTest, TwoConnectionsSeenFromTheProgram) {
    using namespace enginetest;
    MakeEffect(companion.Port());
    // The host sets parameters before the program has answered.
    effect->setParameter(kMode, 1.0f);
    effect->setParameter(kLevel, 0.3f);

    // First connection: the greeting, whole and in order, with the host's values and texts.
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }));
    Ticks(60);  // anything the client would add after the greeting
    EXPECT_EQ(RecordedWithoutMeters(), ExpectedGreeting());
    ASSERT_NE(LastParamEx(kMode), nullptr);
    EXPECT_EQ(LastParamEx(kMode)->param_ex().value_text(), "Cut");
    EXPECT_EQ(LastParamEx(kLevel)->param_ex().value_text(), HostDisplay(kLevel));
    ExpectTextsMatchValues("greeting");

    // Changes both ways: one param_ex each, with the text of its own value.
    companion.vMessages.clear();
    effect->setParameter(kMode, 0.5f);
    OSD::ServerMsg fromProgram;
    fromProgram.mutable_parameter()->set_id(kLevel);
    fromProgram.mutable_parameter()->set_value(0.8f);
    ASSERT_TRUE(companion.Send(fromProgram));
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kParamEx) >= 2; }));
    Ticks(60);
    EXPECT_EQ(companion.Count(Msg::kParamEx), 2);
    EXPECT_EQ(LastParamEx(kMode)->param_ex().value_text(), "Bell");
    EXPECT_FLOAT_EQ(LastParamEx(kLevel)->param_ex().value(), effect->GetParameterValue(kLevel, 1));
    ExpectTextsMatchValues("changes");

    // The program goes away; the host changes parameters meanwhile; the program comes back.
    const int port = companion.Port();
    companion.Stop();
    ASSERT_TRUE(Until([&] { return !Client()->IsConnected(); }));
    effect->setParameter(kMode, 0.0f);
    effect->setParameter(kGain, 0.9f);
    Ticks(60);
    companion.vMessages.clear();
    ASSERT_TRUE(companion.Listen(port));
    ASSERT_TRUE(Until([&] { return companion.Count(Msg::kPresetList) >= 1; }, 8000));
    Ticks(60);
    EXPECT_EQ(companion.iAccepted, 2);
    EXPECT_EQ(RecordedWithoutMeters(), ExpectedGreeting());
    EXPECT_EQ(LastParamEx(kMode)->param_ex().value_text(), "Shelf");
    EXPECT_FLOAT_EQ(LastParamEx(kGain)->param_ex().value(), 0.9f);
    ExpectTextsMatchValues("second greeting");
    EXPECT_EQ(companion.iBadFrames, 0);
}

}  // namespace
