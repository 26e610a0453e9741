// The surface frame codec: frames built for the display program, and frames cut out of a
// connection's receive buffer, including every malformed form a peer can send.
#include <gtest/gtest.h>

#include <map>

#include "CHalvornMXProtoBufProtocolClient.h"
#include "CHalvornNetworkConnection.h"
#include "LinkTestSupport.h"

using Halvorn::Interface::OSD::ClientMsg;
using Halvorn::Interface::OSD::ServerMsg;
using Codec = CHalvornMXProtoBufProtocolClient;
using LinkTest::LengthField;
using LinkTest::ServerFrame;

namespace {

// Checks framing in both directions without a network. The FrameBuilders tests let the codec's
// static Build functions write into a local buffer, then compare the bytes or read them back
// through Unframe. The receiving tests queue bytes on a connection that has no socket and call
// ProcessReceived, which runs the codec and ends in OnMessage of a callback such as this one. They
// then look at the messages collected, the bytes still held and the error state. The connection is
// given the codec and the codec the receiver, so they are created in the reverse of that order and
// destroyed connection first.
struct Receiver : CHalvornMXProtoBufProtocolClientCallback {
    void OnMessage(HubMessage* pHolder, void* pContext) override {
        auto* pMessage = dynamic_cast<ServerMsg*>(GetOwnedMessage(pHolder));
        // A failed ASSERT leaves only OnMessage, not the test, so the tests also check how many
        // messages arrived.
        ASSERT_NE(pMessage, nullptr);
        // Kept as a copy, so a test can inspect the message after the callback has returned,
        // whatever becomes of pHolder.
        vMessages.push_back(*pMessage);
        pLastContext = pContext;
    }
    std::vector<ServerMsg> vMessages;
    void* pLastContext = nullptr;
};

// A codec on a connection without a socket: bytes are queued as the network thread would.
struct CodecFixture : ::testing::Test {
    // Member order matters here: the codec's initialiser takes the addresses of xReceiver and
    // iContext, and the connection's initialiser reads pCodec, so each must be declared before its
    // user.
    Receiver xReceiver;
    // Only the address is used: it should come back unchanged as the pContext of OnMessage.
    int iContext = 0;
    Codec* pCodec = new Codec(&xReceiver, &iContext);
    std::unique_ptr<CHalvornNetworkClientConnection> pConnection{
        new CHalvornNetworkClientConnection(nullptr, pCodec, 0)};
    // The connection goes first because it was given pCodec; deleting the codec before it would
    // leave it with a dangling pointer during its own destruction.
    ~CodecFixture() override {
        pConnection.reset();
        delete pCodec;
    }
    void SetUp() override { pConnection->MarkConnected(); }
    bool Queue(const std::string& sBytes) { return pConnection->QueueReceived(sBytes.data(), static_cast<int>(sBytes.size())); }
    // Bytes received but not yet consumed. A waiting partial frame shows up here in full, and a
    // delivered frame no longer counts.
    int Held() const { return pConnection->GetReceiveBuffer().GetReadAvailable(); }
    // What the client does on a data event: process while the codec asks for more.
    void ProcessAll() {
        while (pConnection->ProcessReceived()) {
        }
    }
};

// Undoes the client's framing and checks it on the way: for a 9-byte frame the length field must
// be 5, the last byte 0 and the message the 4 bytes between. The checks are EXPECTs, since ASSERT
// cannot be used in a function that returns a value, so they do not stop the reads that follow. A
// caller whose builder may have returned 0 has to test the length before calling.
ClientMsg Unframe(const uint8_t* pFrame, int iLength) {
    ClientMsg xMessage;
    EXPECT_GE(iLength, 5);
    // The top byte is cast before shifting because a uint8_t is promoted to int, where 0x80 << 24
    // would not fit.
    uint32_t uLength = pFrame[0] | (pFrame[1] << 8) | (pFrame[2] << 16) | (static_cast<uint32_t>(pFrame[3]) << 24);
    EXPECT_EQ(static_cast<int>(uLength), iLength - 4);
    EXPECT_EQ(pFrame[iLength - 1], 0);
    EXPECT_TRUE(xMessage.ParseFromArray(pFrame + 4, iLength - 5));
    return xMessage;
}

}  // namespace

TEST(FrameBuilders, FrameIsLengthPlusOneThenMessageThenZero) {
    // A Select(true) ClientMsg serialises to 4 bytes: tag 0x2a, length 2, tag 0x08, 1.
    uint8_t aBuffer[64];
    std::memset(aBuffer, 0xee, sizeof(aBuffer));
    const int n = Codec::BuildSelectFrame(aBuffer, sizeof(aBuffer), true);
    // 4 length bytes, 4 message bytes and the closing zero; the length field reads 5 because it
    // counts that zero too.
    ASSERT_EQ(n, 9);
    const uint8_t aExpected[] = {5, 0, 0, 0, 0x2a, 2, 0x08, 1, 0};
    EXPECT_EQ(0, std::memcmp(aBuffer, aExpected, sizeof(aExpected)));
    EXPECT_EQ(aBuffer[9], 0xee) << "nothing written past the frame";

    // A message of 7 bytes gives a 12-byte frame whose length field is 8.
    ClientMsg xMessage;
    // 20000 is above 16383, the largest value a two-byte varint holds, so it takes three bytes
    // after its one-byte tag.
    xMessage.mutable_multi_state()->set_state(20000);  // tag 2 bytes, length 1, field 4 bytes
    ASSERT_EQ(xMessage.ByteSizeLong(), 7u);
    ASSERT_EQ(Codec::BuildFrame(aBuffer, sizeof(aBuffer), xMessage), 12);
    EXPECT_EQ(aBuffer[0], 8);
    EXPECT_EQ(aBuffer[11], 0);
}

TEST(FrameBuilders, EveryBuilderSetsItsCaseAndFields) {
    uint8_t aBuffer[4096];
    const float afValues[] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::map<int, Halvorn::Data::LegacyPreset::PluginPresetList> mapLists;
    // operator[] inserts an empty list under each key, so the preset builder gets two entries
    // without any presets.
    mapLists[2];
    mapLists[1];
    struct Case {
        int iCase;
        std::function<int()> fnBuild;
    };
    // The lambdas run only when fnBuild is called, and they all write to the same aBuffer. Each
    // frame must therefore be read back before the next one is built, as the loop does.
    const std::vector<Case> vCases = {
        {ClientMsg::kMeter, [&] { return Codec::BuildMeterFrame(aBuffer, sizeof(aBuffer), 3, {0.5f, 0.25f}); }},
        {ClientMsg::kDawMeter, [&] { return Codec::BuildDawMeterFrame(aBuffer, sizeof(aBuffer), 4, {0.5f}); }},
        {ClientMsg::kDawParameter, [&] { return Codec::BuildDawParameterFrame(aBuffer, sizeof(aBuffer), 1, 0.5f, Halvorn::Interface::OSD::eChangeValueTypeAbsolute); }},
        {ClientMsg::kParamEx, [&] { return Codec::BuildParamExFrame(aBuffer, sizeof(aBuffer), 7, 0.5f, "Gain", "dB", "-3.0", 0); }},
        {ClientMsg::kSelect, [&] { return Codec::BuildSelectFrame(aBuffer, sizeof(aBuffer), true); }},
        {ClientMsg::kTrackNumber, [&] { return Codec::BuildTrackNumberFrame(aBuffer, sizeof(aBuffer), -1, Halvorn::Interface::OSD::eValueFromHost); }},
        {ClientMsg::kAskNextTrackNumber, [&] { return Codec::BuildAskNextTrackNumberFrame(aBuffer, sizeof(aBuffer)); }},
        {ClientMsg::kRequestTrackNumber, [&] { return Codec::BuildRequestTrackNumberFrame(aBuffer, sizeof(aBuffer)); }},
        {ClientMsg::kTrackName, [&] { return Codec::BuildTrackNameFrame(aBuffer, sizeof(aBuffer), "Vox", Halvorn::Interface::OSD::eValueFromApp); }},
        {ClientMsg::kTrackNameRequest, [&] { return Codec::BuildTrackNameRequestFrame(aBuffer, sizeof(aBuffer)); }},
        {ClientMsg::kTrackColor, [&] { return Codec::BuildTrackColorFrame(aBuffer, sizeof(aBuffer), 0xff00ff, Halvorn::Interface::OSD::eValueFromUser); }},
        {ClientMsg::kSendDisplayData, [&] { return Codec::BuildSendDisplayDataFrame(aBuffer, sizeof(aBuffer), 4, afValues, 2, true); }},
        {ClientMsg::kSendFftData, [&] { return Codec::BuildSendFFTDataFrame(aBuffer, sizeof(aBuffer), 2, 2, afValues, 3); }},
        {ClientMsg::kSetSubPlugin, [&] { return Codec::BuildSetSubPluginFrame(aBuffer, sizeof(aBuffer), "id", 1, "page", 2); }},
        {ClientMsg::kSubPluginIsLoaded, [&] { return Codec::BuildSubPluginIsLoadedFrame(aBuffer, sizeof(aBuffer), true, 1); }},
        {ClientMsg::kSupportsSidechain, [&] { return Codec::BuildSupportsSidechainFrame(aBuffer, sizeof(aBuffer), true, 1); }},
        {ClientMsg::kChannelConfig, [&] { return Codec::BuildChannelConfigFrame(aBuffer, sizeof(aBuffer), 2, 2); }},
        {ClientMsg::kHost, [&] { return Codec::BuildHostFrame(aBuffer, sizeof(aBuffer), 11, "1.0"); }},
        {ClientMsg::kDawFeatures, [&] { return Codec::BuildDAWFeaturesFrame(aBuffer, sizeof(aBuffer), 35); }},
        {ClientMsg::kFavourite, [&] { return Codec::BuildFavouriteFrame(aBuffer, sizeof(aBuffer), true); }},
        {ClientMsg::kLimitedFavourites, [&] { return Codec::BuildLimitedFavouritesFrame(aBuffer, sizeof(aBuffer), {"a", "b"}); }},
        {ClientMsg::kAskOscTrackNumber, [&] { return Codec::BuildAskOSCTrackNumberFrame(aBuffer, sizeof(aBuffer)); }},
        {ClientMsg::kTrackUuid, [&] { return Codec::BuildTrackUUIDFrame(aBuffer, sizeof(aBuffer), "u-1", Halvorn::Interface::OSD::eValueFromHost); }},
        {ClientMsg::kSubPluginInfo, [&] { return Codec::BuildSubPluginInfoFrame(aBuffer, sizeof(aBuffer), "info"); }},
        {ClientMsg::kMainOutVolume, [&] { return Codec::BuildMainOutVolumeFrame(aBuffer, sizeof(aBuffer), true, "m"); }},
        {ClientMsg::kSubSystemProcessOrder, [&] { return Codec::BuildSubSystemProcessOrderFrame(aBuffer, sizeof(aBuffer), {2, 0, 1}); }},
        {ClientMsg::kPresetList, [&] { return Codec::BuildPresetListFrame(aBuffer, sizeof(aBuffer), mapLists); }},
        {ClientMsg::kMultiState, [&] { return Codec::BuildMultiStateFrame(aBuffer, sizeof(aBuffer), 1); }},
        {ClientMsg::kUndoRedoInfo, [&] { return Codec::BuildUndoRedoInfoFrame(aBuffer, sizeof(aBuffer), 3, 9); }},
        {ClientMsg::kSetSubSystemCollection, [&] { return Codec::BuildSetSubSystemCollectionFrame(aBuffer, sizeof(aBuffer), 4); }},
        {ClientMsg::kAskSubPluginsVisible, [&] { return Codec::BuildAskSubPluginsVisibleFrame(aBuffer, sizeof(aBuffer)); }},
        {ClientMsg::kDefaultPresetInfo, [&] { return Codec::BuildDefaultPresetInfoFrame(aBuffer, sizeof(aBuffer), "p"); }},
        {ClientMsg::kPluginMetadata, [&] { return Codec::BuildPluginMetadataFrame(aBuffer, sizeof(aBuffer), "id", "EQ", "2.6", "r", 1); }},
        {ClientMsg::kCopySnapshotResponse, [&] { return Codec::BuildCopySnapshotResponseFrame(aBuffer, sizeof(aBuffer)); }},
    };
    for (const Case& xCase : vCases) {
        SCOPED_TRACE(xCase.iCase);
        const int n = xCase.fnBuild();
        // An empty message would make 5 bytes. A message with its case set is longer even if that
        // case has no fields, because the tag and a zero length are still written. This also keeps
        // a builder that returned 0 away from Unframe.
        ASSERT_GT(n, 5);
        const ClientMsg xMessage = Unframe(aBuffer, n);
        EXPECT_EQ(static_cast<int>(xMessage.msg_case()), xCase.iCase);
        // The parsed message needs exactly the frame's size less 4 length bytes and the closing
        // zero, so the builder wrote no stray bytes and counted none twice.
        EXPECT_EQ(static_cast<size_t>(n), xMessage.ByteSizeLong() + 5);
    }

    // Field values of the builders with more than one argument.
    ClientMsg xMessage = Unframe(aBuffer, Codec::BuildParamExFrame(aBuffer, sizeof(aBuffer), 7, 0.5f, "Gain", "dB", "-3.0", 12));
    EXPECT_EQ(xMessage.param_ex().id(), 7);
    EXPECT_EQ(xMessage.param_ex().name(), "Gain");
    EXPECT_EQ(xMessage.param_ex().unit(), "dB");
    EXPECT_EQ(xMessage.param_ex().value_text(), "-3.0");
    // The table above passed 0 steps, which reads the same as a field left out; 12 shows that the
    // argument really reaches the frame.
    EXPECT_EQ(xMessage.param_ex().num_steps(), 12);
    xMessage = Unframe(aBuffer, Codec::BuildSendFFTDataFrame(aBuffer, sizeof(aBuffer), 2, 2, afValues, 3));
    ASSERT_EQ(xMessage.send_fft_data().channels_size(), 2);
    // The values lie channel after channel: with 2 channels of 2 values, channel 1 starts at index
    // 2 of afValues, which is 0.75.
    EXPECT_EQ(xMessage.send_fft_data().channels(1).values(0), 0.75f);
    EXPECT_EQ(xMessage.send_fft_data().channel_config(), 3);
    xMessage = Unframe(aBuffer, Codec::BuildSetSubPluginFrame(aBuffer, sizeof(aBuffer), "id", 1, "page", 2));
    EXPECT_FALSE(xMessage.set_sub_plugin().retain_values());
    EXPECT_EQ(xMessage.set_sub_plugin().status(), 2);

    // A case numbered 16 or above is tagged with two bytes.
    const int n = Codec::BuildCopySnapshotResponseFrame(aBuffer, sizeof(aBuffer));
    // 4 length bytes, a two-byte tag, a zero length for the empty nested message and the closing
    // zero.
    ASSERT_EQ(n, 8);
    // As a varint, b2 02 is 0x32 + (2 << 7) = 306, which is field number 38 (306 >> 3) with wire
    // type 2, length-delimited.
    EXPECT_EQ(aBuffer[4], 0xb2);
    EXPECT_EQ(aBuffer[5], 0x02);
}

// A float field holding -0.0 is a zero like +0.0 and is left out of the frame; any other negative
// value is written. Built through the field's own builder, and through BuildFrame for display
// data the client forwards as it finds it.
TEST(FrameBuilders, NegativeZeroIsFramedAsZero) {
    struct Case {
        const char* pName;
        std::function<int(uint8_t*, float)> fnBuild;
    };
    // Each row takes its buffer as an argument, unlike the table of the previous test, so that the
    // frames for 0.0, -0.0 and -0.25 can be held side by side and compared.
    const std::vector<Case> vCases = {
        {"param_ex value", [](uint8_t* b, float f) { return Codec::BuildParamExFrame(b, 64, 5, f, "", "", "", 0); }},
        {"daw_parameter value", [](uint8_t* b, float f) {
             return Codec::BuildDawParameterFrame(b, 64, 2, f, Halvorn::Interface::OSD::eChangeValueTypeAbsolute);
         }},
        {"forwarded display data's makeup ratio", [](uint8_t* b, float f) {
             ClientMsg xMessage;
             xMessage.mutable_send_display_data()->add_values(0.5f);
             xMessage.mutable_send_display_data()->set_sub_plugin_index(1);
             xMessage.mutable_send_display_data()->set_makeup_ratio(f);
             return Codec::BuildFrame(b, 64, xMessage);
         }},
    };
    for (const Case& xCase : vCases) {
        SCOPED_TRACE(xCase.pName);
        uint8_t aPositive[64] = {};
        uint8_t aNegative[64] = {};
        uint8_t aQuarter[64] = {};
        // Each row is checked to its end, so a failing row hides none after it.
        const int nPositive = xCase.fnBuild(aPositive, 0.0f);
        const int nNegative = xCase.fnBuild(aNegative, -0.0f);
        EXPECT_GT(nPositive, 5);
        EXPECT_EQ(nNegative, nPositive);
        // The frames are compared only when both were built with equal length. Bytes are compared
        // instead of parsed values because -0.0f == 0.0f is true and would hide a written negative
        // zero.
        if (nPositive > 5 && nNegative == nPositive) {
            EXPECT_EQ(0, std::memcmp(aNegative, aPositive, static_cast<size_t>(nPositive)));
        }
        // -0.25 is written: five bytes more (tag and four value bytes).
        const int nQuarter = xCase.fnBuild(aQuarter, -0.25f);
        // The difference is exactly 5 because these messages are small: the length prefix of the
        // nested message stays one byte long with or without the value.
        EXPECT_EQ(nQuarter, nPositive + 5);
        if (nQuarter <= 5)
            continue;
        const ClientMsg xMessage = Unframe(aQuarter, nQuarter);
        // Picks the field that the row's builder has set; the display data row is the one left
        // when neither of the other two cases is present. The exact comparison below is sound
        // because -0.25 has an exact float representation.
        const float fRead = xMessage.has_param_ex() ? xMessage.param_ex().value()
                            : xMessage.has_daw_parameter() ? xMessage.daw_parameter().value()
                                                           : xMessage.send_display_data().makeup_ratio();
        EXPECT_EQ(fRead, -0.25f);
    }

    // The parameter frame of the protocol's example: 9 bytes, the value left out.
    uint8_t aFrame[120000];
    // The id is the only field left: 0x22 and 2 open the nested message, 0x08 and 5 are the id.
    // The empty strings and the zero step count are left out like the value.
    ASSERT_EQ(Codec::BuildParamExFrame(aFrame, sizeof(aFrame), 5, -0.0f, "", "", "", 0), 9);
    const uint8_t aExpected[] = {5, 0, 0, 0, 0x22, 2, 0x08, 5, 0};
    EXPECT_EQ(0, std::memcmp(aFrame, aExpected, sizeof(aExpected)));
}

TEST(FrameBuilders, FrameThatDoesNotFitIsNotWritten) {
    std::vector<uint8_t> vBuffer(64, 0xee);
    // 100 floats need at least 400 bytes, far more than the 64 offered.
    const std::vector<float> vMany(100, 1.0f);
    struct Case {
        const char* pName;
        int iResult;
    };
    // The builders run while this table is being filled, so when the loop starts all of them have
    // already had their chance to touch vBuffer. The table keeps only their results.
    const std::vector<Case> vCases = {
        {"meter larger than the buffer", Codec::BuildMeterFrame(vBuffer.data(), 64, 1, vMany)},
        {"frame one byte too long", Codec::BuildSelectFrame(vBuffer.data(), 8, true)},
        {"no buffer", Codec::BuildSelectFrame(nullptr, 64, true)},
        {"negative capacity", Codec::BuildSelectFrame(vBuffer.data(), -1, true)},
        {"negative display count", Codec::BuildSendDisplayDataFrame(vBuffer.data(), 64, -1, nullptr, 0, true)},
        {"display values missing", Codec::BuildSendDisplayDataFrame(vBuffer.data(), 64, 3, nullptr, 0, true)},
        {"absurd spectrum size", Codec::BuildSendFFTDataFrame(vBuffer.data(), 64, 0x7fffffff, 0x7fffffff, nullptr, 1)},
        {"negative channel count", Codec::BuildSendFFTDataFrame(vBuffer.data(), 64, -2, 4, nullptr, 1)},
    };
    for (const Case& xCase : vCases) {
        EXPECT_EQ(xCase.iResult, 0) << xCase.pName;
    }
    // Counting the fill byte over the whole buffer also catches a builder that returns 0 after
    // writing part of a frame, such as its length field.
    EXPECT_EQ(std::count(vBuffer.begin(), vBuffer.end(), 0xee), 64) << "nothing was written";
    // Has to come after the count, as this call does write to vBuffer.
    EXPECT_EQ(Codec::BuildSelectFrame(vBuffer.data(), 9, true), 9) << "exactly fitting frame";
}

TEST_F(CodecFixture, IncompleteFramesWaitWithEveryByteInPlace) {
    const std::string sFrame = ServerFrame(LinkTest::MultiStateMessage(5));
    ASSERT_TRUE(Queue(sFrame.substr(0, 3)));
    // Three bytes do not even complete the length field. The codec must leave them in the buffer,
    // since the fourth comes with a later piece.
    EXPECT_FALSE(pConnection->ProcessReceived());
    EXPECT_EQ(Held(), 3);
    ASSERT_TRUE(Queue(sFrame.substr(3, 2)));
    // Now the length is readable but only one message byte is there; the length must stay in the
    // buffer too, so that the next call can start again from the beginning of the frame.
    EXPECT_FALSE(pConnection->ProcessReceived());
    EXPECT_EQ(Held(), 5);
    ASSERT_TRUE(Queue(sFrame.substr(5)));
    // The result tells whether to call again, not whether a message was delivered, so delivery is
    // checked separately below.
    EXPECT_FALSE(pConnection->ProcessReceived()) << "nothing left after the frame";
    ASSERT_EQ(xReceiver.vMessages.size(), 1u);
    EXPECT_EQ(xReceiver.vMessages[0].multi_state().state(), 5);
    EXPECT_EQ(xReceiver.pLastContext, &iContext);
    EXPECT_EQ(Held(), 0);
}

TEST_F(CodecFixture, TwoFramesAreDeliveredOneCallEach) {
    ASSERT_TRUE(Queue(ServerFrame(LinkTest::MultiStateMessage(1)) + ServerFrame(LinkTest::MultiStateMessage(2))));
    // One call delivers one frame. True means that bytes remain behind it, which is what keeps the
    // loop in ProcessAll going.
    EXPECT_TRUE(pConnection->ProcessReceived());
    EXPECT_EQ(xReceiver.vMessages.size(), 1u);
    EXPECT_FALSE(pConnection->ProcessReceived());
    ASSERT_EQ(xReceiver.vMessages.size(), 2u);
    EXPECT_EQ(xReceiver.vMessages[1].multi_state().state(), 2);
}

TEST_F(CodecFixture, EmptyMessageAndUnknownFieldsAreDelivered) {
    // A frame of length 0 is an envelope without a case; reserved and unknown field numbers
    // set no case and are kept as unknown fields.
    const std::string sUnknown = {static_cast<char>(0x22), 0, static_cast<char>(0xc2), 0x03, 0};  // fields 4 and 56
    // Frames in this direction have no closing zero byte, so 0 is a valid length here, while a
    // frame built by the client has at least 1.
    ASSERT_TRUE(Queue(ServerFrame(std::string()) + ServerFrame(sUnknown)));
    ProcessAll();
    ASSERT_EQ(xReceiver.vMessages.size(), 2u);
    EXPECT_EQ(xReceiver.vMessages[0].msg_case(), ServerMsg::MSG_NOT_SET);
    EXPECT_EQ(xReceiver.vMessages[1].msg_case(), ServerMsg::MSG_NOT_SET);
    EXPECT_FALSE(pConnection->HasProtocolError());
}

TEST_F(CodecFixture, UnparsableFrameIsDroppedAndTheNextOneStillDelivered) {
    const std::vector<std::string> vGarbage = {
        std::string("\xff\xff\xff", 3),           // truncated varint tag
        std::string("\x3a\x05\x08", 3),           // length beyond the message
        std::string("\x0a\x02\x08", 3),           // truncated nested message
        std::string("\x62\x03\x0a\x01\xff", 5),   // track name that is not UTF-8
        std::string("\x07", 1),                   // wire type 7 does not exist
    };
    std::string sBytes;
    // A good frame behind each bad one shows that the codec finds the next frame start after every
    // kind of garbage, not just after the last.
    for (const std::string& sGarbage : vGarbage)
        sBytes += ServerFrame(sGarbage) + ServerFrame(LinkTest::MultiStateMessage(7));
    ASSERT_TRUE(Queue(sBytes));
    ProcessAll();  // one data event is enough: a bad frame does not hold back the ones behind it
    EXPECT_EQ(xReceiver.vMessages.size(), vGarbage.size());
    // A message that cannot be parsed still has a valid length, so its end is known and it can be
    // skipped. It is counted as dropped and leaves the connection up, unlike a length out of
    // range.
    EXPECT_EQ(pCodec->GetDroppedFrameCount(), static_cast<int64_t>(vGarbage.size()));
    EXPECT_TRUE(pConnection->IsConnected());
    EXPECT_EQ(Held(), 0);
}

TEST_F(CodecFixture, LengthOutOfRangeBreaksTheStream) {
    // Lengths that no valid frame has: the connection is reported broken at once, instead of
    // waiting for bytes that can never make a frame while its buffer grows.
    for (int32_t iLength : {119997, 0x7fffffff, -1, -4, static_cast<int32_t>(0x80000000)}) {
        SCOPED_TRACE(iLength);
        // The error state is permanent, so each length needs a codec and a connection of its own;
        // the fixture's pair would stay broken after the first. xConnection is declared last and
        // is therefore destroyed before the codec it uses.
        Receiver xLocalReceiver;
        Codec xCodec(&xLocalReceiver, nullptr);
        CHalvornNetworkClientConnection xConnection(nullptr, &xCodec, 0);
        xConnection.MarkConnected();
        // The valid frame at the end must not be delivered: once a length is wrong, nothing says
        // where the next frame starts.
        const std::string sBytes = LengthField(iLength) + "abcd" + ServerFrame(LinkTest::MultiStateMessage(1));
        ASSERT_TRUE(xConnection.QueueReceived(sBytes.data(), static_cast<int>(sBytes.size())));
        EXPECT_FALSE(xConnection.ProcessReceived());
        EXPECT_TRUE(xConnection.HasProtocolError());
        EXPECT_FALSE(xConnection.IsConnected());
        EXPECT_TRUE(xCodec.HasProtocolError());
        EXPECT_FALSE(xConnection.ProcessReceived()) << "a broken stream stays broken";
        EXPECT_TRUE(xLocalReceiver.vMessages.empty());
    }
}

TEST_F(CodecFixture, LargestFrameIsDeliveredAfterTheBufferGrows) {
    // The largest frame (4 + 119996 bytes) does not fit the 120000-byte ring (one slot stays
    // free): the network thread asks for growth and the next processing honours it.
    ServerMsg xMessage;
    // 119988 needs a three-byte varint, so the nested message has 1 + 3 + 119988 = 119992 bytes
    // and the outer one 1 + 3 + 119992 = 119996. With the length field that makes 120000.
    xMessage.mutable_track_name()->set_track_name(std::string(119988, 'a'));  // message: 1 + 3 + 1 + 3 + 119988 bytes
    const std::string sFrame = ServerFrame(xMessage);
    ASSERT_EQ(sFrame.size(), 120000u);
    ASSERT_TRUE(Queue(sFrame.substr(0, 110000)));
    // The ring can hold 119999 bytes, so 9999 are free while 10000 are still to come: the frame
    // misses by a single byte.
    EXPECT_LT(pConnection->GetReceiveFree(), 10000);
    // This only records the wish. The capacity changes in the ProcessReceived call that follows,
    // which returns false because the frame is still incomplete.
    pConnection->RequestReceiveGrowth();
    EXPECT_FALSE(pConnection->ProcessReceived());
    EXPECT_EQ(pConnection->GetReceiveBuffer().GetCapacity(), 240000);
    // Queued after the growth, for which the 110000 bytes already held had to be carried over in
    // order; the parsed name length below depends on that.
    ASSERT_TRUE(Queue(sFrame.substr(110000)));
    EXPECT_FALSE(pConnection->ProcessReceived());
    ASSERT_EQ(xReceiver.vMessages.size(), 1u);
    EXPECT_EQ(xReceiver.vMessages[0].track_name().track_name().size(), 119988u);
    EXPECT_FALSE(pConnection->HasProtocolError());

    // Growth stops at twice the first size, however often it is asked for.
    pConnection->RequestReceiveGrowth();
    // The second request needs a processing call as well, otherwise the unchanged capacity would
    // prove nothing.
    pConnection->ProcessReceived();
    EXPECT_EQ(pConnection->GetReceiveBuffer().GetCapacity(), 240000);
}

TEST(FrameCodec, ConnectionWithoutProtocolNeverProcesses) {
    CHalvornNetworkClientConnection xConnection(nullptr, nullptr, 0);
    const std::string sFrame = ServerFrame(LinkTest::MultiStateMessage(1));
    ASSERT_TRUE(xConnection.QueueReceived(sFrame.data(), static_cast<int>(sFrame.size())));
    // Without a codec nobody can tell where a frame ends, so the bytes are neither consumed nor
    // thrown away, and false keeps a processing loop from spinning on them.
    EXPECT_FALSE(xConnection.ProcessReceived());
    EXPECT_TRUE(xConnection.HasReceivedData());
}

TEST(FrameCodec, ReceiverMayDropTheConnectionWhileHandlingAMessage) {
    // The surface client may stop its network client from a message handler; the connection
    // and its codec are then deleted inside the call. Nothing of either is touched afterwards.
    struct Dropper : CHalvornMXProtoBufProtocolClientCallback {
        void OnMessage(HubMessage*, void*) override {
            // Same order as in the fixture's destructor: the connection goes before the codec it
            // was given. Both calls are still on the stack at this point.
            pConnection.reset();
            delete pCodec;
            pCodec = nullptr;
        }
        Codec* pCodec = nullptr;
        std::unique_ptr<CHalvornNetworkClientConnection> pConnection;
    } xDropper;
    // Filled in after construction because the codec needs the address of xDropper itself as its
    // callback.
    xDropper.pCodec = new Codec(&xDropper, nullptr);
    xDropper.pConnection.reset(new CHalvornNetworkClientConnection(nullptr, xDropper.pCodec, 0));
    // Two frames are queued so that bytes are left over when the first one is delivered; with a
    // single frame the result below would be false.
    const std::string sBytes = ServerFrame(LinkTest::MultiStateMessage(1)) + ServerFrame(LinkTest::MultiStateMessage(2));
    ASSERT_TRUE(xDropper.pConnection->QueueReceived(sBytes.data(), static_cast<int>(sBytes.size())));
    // A plain pointer, because the unique_ptr is emptied during the call. After ProcessReceived
    // returns it points to a deleted object and must not be used again.
    CHalvornNetworkClientConnection* pConnection = xDropper.pConnection.get();
    // True does not promise that the connection still exists. A caller that loops on the result
    // has to check its owning pointer before the next call, so ProcessAll's plain loop would not
    // do here.
    EXPECT_TRUE(pConnection->ProcessReceived());  // bytes remained when it was decided
    EXPECT_EQ(xDropper.pConnection, nullptr);
}
