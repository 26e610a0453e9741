/*
 * Converts between protobuf messages and the length-prefixed frames of a TCP byte stream. On the
 * way in, Process takes one frame per call from the receive ring, parses it as a ServerMsg and
 * passes it to the receiver in a HubMessage; a broken length stops the stream for good, while an
 * unparsable payload costs just that frame. On the way out, each builder fills a ClientMsg and
 * ends in FrameMessage, which writes the frame into the caller's buffer and returns its size in
 * bytes, or 0 if it can't be written. The builders use none of the receive state, so the two
 * directions don't affect each other.
 */
#include "CHalvornMXProtoBufProtocolClient.h"

#include <cstring>
#include <limits>

#include "CHalvornByteRing.h"
#include "CHalvornNetworkConnection.h"
#include "MessageRules.h"

using Halvorn::Interface::OSD::ClientMsg;
using Halvorn::Interface::OSD::ServerMsg;

namespace {

// Assembles the value byte by byte, so the result doesn't depend on the machine's byte order: 05
// 01 00 00 gives 261. The casts come before the shifts because a high byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int. FF FF FF FF comes out as -1, which Process
// refuses as a length.
int32_t ReadLittleEndian32(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    int32_t i;
    std::memcpy(&i, &u, sizeof(i));
    return i;
}

// The counterpart of ReadLittleEndian32, lowest byte first: 261 is written as 05 01 00 00. The
// caller must provide four writable bytes.
void WriteLittleEndian32(uint8_t* p, uint32_t u) {
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// Whether a payload of iCount values of iBytesEach bytes could fit a frame of iCapacity bytes at
// all; checked before a message is filled, so an absurd count costs nothing.
bool CouldFit(int64_t iCount, int64_t iBytesEach, int iCapacity) {
    // The count is held against the capacity before the multiplication, so the product can't
    // overflow 64 bits. A negative capacity refuses every count. This is a lower bound without
    // tags and other fields: at 4 bytes each and a capacity of 100, 26 values are refused here,
    // while 25 pass and are then refused by FrameMessage's exact check.
    return iCount >= 0 && iCount <= static_cast<int64_t>(iCapacity) && iCount * iBytesEach <= static_cast<int64_t>(iCapacity);
}

}  // namespace

// The payload buffer is allocated once and reused for each incoming frame. Process reads up to
// kMaximumServerMessageSize bytes into it, so that limit must not exceed kFrameBufferSize. The
// receiver is kept as a plain pointer and must stay valid for as long as Process may run; null is
// allowed and drops parsed messages.
CHalvornMXProtoBufProtocolClient::CHalvornMXProtoBufProtocolClient(CHalvornMXProtoBufProtocolClientCallback* pReceiver,
                                                                   void* pContext)
    : m_pFrame(new uint8_t[kFrameBufferSize]), m_pReceiver(pReceiver), m_pContext(pContext) {}

// Consumes at most one frame. True means that bytes were left behind it and the caller can call
// again at once; they may be an incomplete frame, in which case the next call returns false
// without consuming them. False means wait for more data, or that the stream is broken.
bool CHalvornMXProtoBufProtocolClient::Process(CHalvornByteRing& xReceiveBuffer) {
    // After a bad length the start of the next frame is unknown, so later calls leave the ring
    // alone instead of reading payload bytes as a header.
    if (m_bProtocolError)
        return false;
    const int32_t iAvailable = xReceiveBuffer.GetReadAvailable();
    if (iAvailable < kHeaderSize)
        return false;
    uint8_t aHeader[kHeaderSize];
    // Reads the header without removing it (the false argument). If the payload is still
    // incomplete, the next call must find the same four bytes at the front.
    if (!xReceiveBuffer.Read(aHeader, kHeaderSize, false))
        return false;
    const int32_t iLength = ReadLittleEndian32(aHeader);
    // The upper limit also protects the read into m_pFrame below. Zero passes: it stands for a
    // message with no fields set, which is parsed and delivered like any other.
    if (iLength < 0 || iLength > kMaximumServerMessageSize) {
        // No valid frame has this length, and nothing behind it can be found: the stream is
        // broken. The connection is dropped rather than left to fill its buffer.
        m_bProtocolError = true;
        // The error flag is already set here, and no member is used after the report, so the
        // function can still return if handling the error releases this object.
        if (m_pConnection != nullptr)
            m_pConnection->ReportProtocolError();
        return false;
    }
    // The sum is formed in 64 bits so that a large length can't wrap. A length of 10 needs 14
    // bytes in the ring; with 13 the call ends here.
    if (static_cast<int64_t>(kHeaderSize) + iLength > iAvailable)
        return false;  // not complete yet: every byte stays
    // The whole frame leaves the ring before it is parsed. Even if parsing fails, the next header
    // is then at the front.
    xReceiveBuffer.Discard(kHeaderSize);
    xReceiveBuffer.Read(m_pFrame.get(), iLength, true);
    // Decided before the receiver runs: it may drop the connection, and this object with it.
    const bool bMore = xReceiveBuffer.GetReadAvailable() > 0;

    // A new message for each frame, because the receiver's side takes over its ownership. Parsing
    // copies out of m_pFrame, so the buffer is free for the next frame.
    std::unique_ptr<ServerMsg> pMessage(new ServerMsg);
    // Hands over all iLength bytes; no closing byte is split off, unlike the one FrameMessage adds
    // to outgoing frames.
    if (!pMessage->ParseFromArray(m_pFrame.get(), iLength)) {
        // The length was plausible, so the frame boundary still holds. The frame is counted and
        // skipped without raising the protocol error.
        ++m_iDroppedFrames;
        return bMore;  // the frames behind it are still delivered
    }
    // The holder takes ownership of the message and lives on the stack, so its address is valid
    // only during OnMessage. A receiver must not keep the pointer.
    HubMessage xHolder(std::unique_ptr<google::protobuf::Message>(pMessage.release()));
    CHalvornMXProtoBufProtocolClientCallback* pReceiver = m_pReceiver;
    if (pReceiver != nullptr)
        pReceiver->OnMessage(&xHolder, m_pContext);
    return bMore;
}

// ---- Frame builders -------------------------------------------------------------------------

int CHalvornMXProtoBufProtocolClient::BuildFrame(uint8_t* pBuffer, int iCapacity, const ClientMsg& xMessage) {
    // FrameMessage changes the message it is given by clearing negative zeros. The copy keeps the
    // caller's const message as it was; the other builders pass their own local message and need
    // none.
    ClientMsg xCopy(xMessage);
    return FrameMessage(pBuffer, iCapacity, xCopy);
}

// Writes a four-byte length, the message and one zero byte. The length counts the message and the
// zero but not itself: a 10-byte message gets the length 11 and the function returns 15. Even an
// empty message makes 5 bytes, so 0 is unambiguous as the failure result, and on failure the
// buffer is left untouched.
int CHalvornMXProtoBufProtocolClient::FrameMessage(uint8_t* pBuffer, int iCapacity, ClientMsg& xMessage) {
    // A float field holding -0.0 goes out as +0.0, so it is left out like any other zero.
    Halvorn::Protocol::ClearNegativeZeros(&xMessage);
    // Must follow the clearing of negative zeros, which can shrink the message. The call also
    // caches the nested sizes that SerializeWithCachedSizesToArray relies on, so the message must
    // not change between the two.
    const size_t uSize = xMessage.ByteSizeLong();
    // The 5 is the four length bytes plus the closing zero and has to change together with
    // kHeaderSize. The first limit makes sure that uSize + 5 fits the int result; the second
    // compares with the real capacity, where an exact fit is accepted.
    if (pBuffer == nullptr || iCapacity < 0 ||
        uSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 5 ||
        static_cast<int64_t>(uSize) + 5 > static_cast<int64_t>(iCapacity))
        return 0;
    WriteLittleEndian32(pBuffer, static_cast<uint32_t>(uSize + 1));
    xMessage.SerializeWithCachedSizesToArray(pBuffer + kHeaderSize);
    // This byte is already included in the length written above; leaving it out would shift the
    // start of the next frame for the reader.
    pBuffer[kHeaderSize + uSize] = 0;
    return static_cast<int>(uSize + 5);
}

int CHalvornMXProtoBufProtocolClient::BuildMeterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId,
                                                      const std::vector<float>& vValues) {
    // A float takes four bytes on the wire, so too many values are refused before they are copied.
    // An empty vector passes and gives a frame without values.
    if (!CouldFit(static_cast<int64_t>(vValues.size()), 4, iCapacity))
        return 0;
    ClientMsg xMessage;
    auto* pMeter = xMessage.mutable_meter();
    pMeter->set_id(iId);
    pMeter->mutable_values()->Add(vValues.begin(), vValues.end());
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

// Same steps as BuildMeterFrame, but filling daw_meter, so the reader can tell the two id ranges
// apart by the field that is present.
int CHalvornMXProtoBufProtocolClient::BuildDawMeterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId,
                                                         const std::vector<float>& vValues) {
    if (!CouldFit(static_cast<int64_t>(vValues.size()), 4, iCapacity))
        return 0;
    ClientMsg xMessage;
    auto* pMeter = xMessage.mutable_daw_meter();
    pMeter->set_id(iId);
    pMeter->mutable_values()->Add(vValues.begin(), vValues.end());
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildDawParameterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId,
                                                             float fValue, ValueType eType) {
    ClientMsg xMessage;
    auto* pParameter = xMessage.mutable_daw_parameter();
    pParameter->set_id(iId);
    pParameter->set_value(fValue);
    pParameter->set_type(eType);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

// The three texts have no length check of their own. They are copied into the message first, and
// if they make it too large FrameMessage returns 0; nothing is shortened.
int CHalvornMXProtoBufProtocolClient::BuildParamExFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, float fValue,
                                                        const std::string& sName, const std::string& sUnit,
                                                        const std::string& sValueText, int32_t iNumSteps) {
    ClientMsg xMessage;
    auto* pParameter = xMessage.mutable_param_ex();
    pParameter->set_id(iId);
    pParameter->set_value(fValue);
    pParameter->set_name(sName);
    pParameter->set_unit(sUnit);
    pParameter->set_value_text(sValueText);
    pParameter->set_num_steps(iNumSteps);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSelectFrame(uint8_t* pBuffer, int iCapacity, bool bSelect) {
    ClientMsg xMessage;
    // mutable_select marks the sub-message as present even when the flag is false, so a
    // deselection still reaches the reader as a select message.
    xMessage.mutable_select()->set_select(bSelect);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildTrackNumberFrame(uint8_t* pBuffer, int iCapacity, int32_t iId,
                                                            Source eSource) {
    ClientMsg xMessage;
    auto* pTrack = xMessage.mutable_track_number();
    pTrack->set_id(iId);
    pTrack->set_track_number_source(eSource);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildAskNextTrackNumberFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    // The call has an effect although its result is unused: it marks the empty sub-message as
    // present. Without it the frame would carry no message kind at all. The other builders without
    // payload work the same way.
    xMessage.mutable_ask_next_track_number();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildRequestTrackNumberFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    xMessage.mutable_request_track_number();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildTrackNameFrame(uint8_t* pBuffer, int iCapacity, const std::string& sName,
                                                          Source eSource) {
    ClientMsg xMessage;
    auto* pTrack = xMessage.mutable_track_name();
    pTrack->set_track_name(sName);
    pTrack->set_track_name_source(eSource);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildTrackNameRequestFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    xMessage.mutable_track_name_request();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildTrackColorFrame(uint8_t* pBuffer, int iCapacity, int32_t iColor,
                                                           Source eSource) {
    ClientMsg xMessage;
    auto* pTrack = xMessage.mutable_track_color();
    pTrack->set_track_color(iColor);
    pTrack->set_track_color_source(eSource);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSendDisplayDataFrame(uint8_t* pBuffer, int iCapacity, int iCount,
                                                                const float* pValues, int32_t iSubPluginIndex,
                                                                bool bValid) {
    // iCount is signed, and CouldFit refuses a negative one. A null pointer is accepted only with
    // a count of zero, which gives a frame that carries just the slot index and the validity flag.
    if (!CouldFit(iCount, 4, iCapacity) || (iCount > 0 && pValues == nullptr))
        return 0;
    ClientMsg xMessage;
    auto* pData = xMessage.mutable_send_display_data();
    if (iCount > 0)
        pData->mutable_values()->Add(pValues, pValues + iCount);
    pData->set_sub_plugin_index(iSubPluginIndex);
    pData->set_valid_display_data(bValid);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

// pValues holds the channels one after another, not interleaved, and must contain iChannels *
// iValuesPerChannel floats. With two channels of 8192 values, the second starts at index 8192 and
// the values take 65536 bytes.
int CHalvornMXProtoBufProtocolClient::BuildSendFFTDataFrame(uint8_t* pBuffer, int iCapacity, int iChannels,
                                                            int iValuesPerChannel, const float* pValues,
                                                            int32_t iChannelConfig) {
    // The signs are checked first because two negative numbers would give a plausible positive
    // product. The product is formed in 64 bits. The separate check of two bytes per channel, a
    // tag and a length, catches a huge channel count with zero values each, for which the product
    // is 0.
    if (iChannels < 0 || iValuesPerChannel < 0 ||
        !CouldFit(static_cast<int64_t>(iChannels) * iValuesPerChannel, 4, iCapacity) ||
        !CouldFit(iChannels, 2, iCapacity) || (iChannels > 0 && iValuesPerChannel > 0 && pValues == nullptr))
        return 0;
    ClientMsg xMessage;
    auto* pData = xMessage.mutable_send_fft_data();
    for (int iChannel = 0; iChannel < iChannels; ++iChannel) {
        // Added even when there are no values, so the reader still sees the right number of
        // channels.
        auto* pChannel = pData->add_channels();
        if (iValuesPerChannel > 0) {
            // Widened before multiplying, so the offset is not computed in int.
            const float* pFirst = pValues + static_cast<int64_t>(iChannel) * iValuesPerChannel;
            pChannel->mutable_values()->Add(pFirst, pFirst + iValuesPerChannel);
        }
    }
    pData->set_channel_config(iChannelConfig);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSetSubPluginFrame(uint8_t* pBuffer, int iCapacity,
                                                             const std::string& sPluginId, int32_t iSubPluginIndex,
                                                             const std::string& sPageTableName, int32_t iStatus) {
    ClientMsg xMessage;
    auto* pSet = xMessage.mutable_set_sub_plugin();
    pSet->set_plugin_id(sPluginId);
    pSet->set_sub_plugin_index(iSubPluginIndex);
    pSet->set_page_table_name(sPageTableName);
    pSet->set_status(iStatus);
    // Fixed rather than a parameter: no caller of this builder can ask for values to be retained.
    pSet->set_retain_values(false);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSubPluginIsLoadedFrame(uint8_t* pBuffer, int iCapacity, bool bLoaded,
                                                                  int32_t iSubPluginIndex) {
    ClientMsg xMessage;
    auto* pLoaded = xMessage.mutable_sub_plugin_is_loaded();
    pLoaded->set_is_loaded(bLoaded);
    pLoaded->set_sub_plugin_index(iSubPluginIndex);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSupportsSidechainFrame(uint8_t* pBuffer, int iCapacity, bool bSupports,
                                                                  int32_t iSubPluginIndex) {
    ClientMsg xMessage;
    auto* pSupports = xMessage.mutable_supports_sidechain();
    pSupports->set_supports_sidechain(bSupports);
    pSupports->set_sub_plugin_index(iSubPluginIndex);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildChannelConfigFrame(uint8_t* pBuffer, int iCapacity, int32_t iInputs,
                                                              int32_t iOutputs) {
    ClientMsg xMessage;
    auto* pConfig = xMessage.mutable_channel_config();
    pConfig->set_inputs(iInputs);
    pConfig->set_outputs(iOutputs);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildHostFrame(uint8_t* pBuffer, int iCapacity, int32_t iHost,
                                                     const std::string& sVersion) {
    ClientMsg xMessage;
    auto* pHost = xMessage.mutable_host();
    pHost->set_host(iHost);
    pHost->set_version(sVersion);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildDAWFeaturesFrame(uint8_t* pBuffer, int iCapacity, int32_t iFeatures) {
    ClientMsg xMessage;
    xMessage.mutable_daw_features()->set_features(iFeatures);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildFavouriteFrame(uint8_t* pBuffer, int iCapacity, bool bFavourite) {
    ClientMsg xMessage;
    xMessage.mutable_favourite()->set_favourite(bFavourite);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildLimitedFavouritesFrame(uint8_t* pBuffer, int iCapacity,
                                                                  const std::vector<std::string>& vUuids) {
    // Each entry costs at least a tag and a length byte, even if its text is empty, so a capacity
    // of 100 refuses 51 entries here. The length of the texts themselves is covered by
    // FrameMessage's check.
    if (!CouldFit(static_cast<int64_t>(vUuids.size()), 2, iCapacity))
        return 0;
    ClientMsg xMessage;
    auto* pFavourites = xMessage.mutable_limited_favourites();
    // Order and duplicates are kept as given. An empty list still gives a frame, because the
    // sub-message was marked present above, so the reader can learn that the list is now empty.
    for (const std::string& sUuid : vUuids)
        pFavourites->add_uuids(sUuid);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildAskOSCTrackNumberFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    xMessage.mutable_ask_osc_track_number();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildTrackUUIDFrame(uint8_t* pBuffer, int iCapacity, const std::string& sUuid,
                                                          Source eSource) {
    ClientMsg xMessage;
    auto* pTrack = xMessage.mutable_track_uuid();
    pTrack->set_uuid(sUuid);
    pTrack->set_source(eSource);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSubPluginInfoFrame(uint8_t* pBuffer, int iCapacity,
                                                              const std::string& sInfo) {
    ClientMsg xMessage;
    xMessage.mutable_sub_plugin_info()->set_info(sInfo);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

// The uuid is written whatever bSelected says; a caller that wants none sent with a deselection
// has to pass an empty string.
int CHalvornMXProtoBufProtocolClient::BuildMainOutVolumeFrame(uint8_t* pBuffer, int iCapacity, bool bSelected,
                                                              const std::string& sUuid) {
    ClientMsg xMessage;
    auto* pVolume = xMessage.mutable_main_out_volume();
    pVolume->set_selected(bSelected);
    pVolume->set_uuid(sUuid);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSubSystemProcessOrderFrame(uint8_t* pBuffer, int iCapacity,
                                                                      const std::vector<int32_t>& vOrder) {
    // One byte is the least an entry can take, and the codes 0 to 8 take exactly that. Larger or
    // negative numbers need more, which FrameMessage's exact check covers. The entries are not
    // checked as an order here; that rule belongs to the client's IsValidProcessOrder.
    if (!CouldFit(static_cast<int64_t>(vOrder.size()), 1, iCapacity))
        return 0;
    ClientMsg xMessage;
    xMessage.mutable_sub_system_process_order()->mutable_sub_plugin_index()->Add(vOrder.begin(), vOrder.end());
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildMultiStateFrame(uint8_t* pBuffer, int iCapacity, int32_t iState) {
    ClientMsg xMessage;
    xMessage.mutable_multi_state()->set_state(iState);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

// Index and size are sent as given, without checking that the index lies within the size.
int CHalvornMXProtoBufProtocolClient::BuildUndoRedoInfoFrame(uint8_t* pBuffer, int iCapacity, int32_t iIndex,
                                                             int32_t iSize) {
    ClientMsg xMessage;
    auto* pInfo = xMessage.mutable_undo_redo_info();
    pInfo->set_index(iIndex);
    pInfo->set_size(iSize);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildSetSubSystemCollectionFrame(uint8_t* pBuffer, int iCapacity,
                                                                       int32_t iCollection) {
    ClientMsg xMessage;
    xMessage.mutable_set_sub_system_collection()->set_sub_system_collection(iCollection);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildAskSubPluginsVisibleFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    xMessage.mutable_ask_sub_plugins_visible();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildDefaultPresetInfoFrame(uint8_t* pBuffer, int iCapacity,
                                                                  const std::string& sUuid) {
    ClientMsg xMessage;
    // An empty uuid still produces a frame with default_preset_info present, so a cleared default
    // can be announced too.
    xMessage.mutable_default_preset_info()->set_uuid(sUuid);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildPluginMetadataFrame(uint8_t* pBuffer, int iCapacity,
                                                               const std::string& sId, const std::string& sName,
                                                               const std::string& sVersion,
                                                               const std::string& sRevision, int32_t iFormat) {
    ClientMsg xMessage;
    auto* pMetadata = xMessage.mutable_plugin_metadata();
    pMetadata->set_id(sId);
    pMetadata->set_name(sName);
    pMetadata->set_version(sVersion);
    pMetadata->set_revision(sRevision);
    pMetadata->set_format(iFormat);
    return FrameMessage(pBuffer, iCapacity, xMessage);
}

int CHalvornMXProtoBufProtocolClient::BuildCopySnapshotResponseFrame(uint8_t* pBuffer, int iCapacity) {
    ClientMsg xMessage;
    // Another message without payload: its presence alone is the answer.
    xMessage.mutable_copy_snapshot_response();
    return FrameMessage(pBuffer, iCapacity, xMessage);
}
