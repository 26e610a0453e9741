// The surface frame codec. Frames on the link to the display program are little-endian:
//   to the program:   length L = n + 1 (4 bytes), n bytes of a serialised ClientMsg, one 0 byte;
//   from the program: length n (4 bytes), n bytes of a serialised ServerMsg.
// As a connection's protocol object it cuts whole frames out of the receive buffer, decodes each
// as a ServerMsg and hands it to its receiver; its Build...Frame functions turn one ClientMsg each
// into a ready frame for the network client's SendData.
// A length field outside 0..119996 can never be a valid frame: the stream is reported broken and
// the client drops the connection. A frame that does not parse is dropped and the frames behind
// it are still delivered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Halvorn.Interface.OSD.pb.h"
#include "HubMessage.h"
#include "IHalvornNetworkProtocol.h"

class CHalvornMXProtoBufProtocolClientCallback {
public:
    virtual ~CHalvornMXProtoBufProtocolClientCallback() = default;
    // The holder's active alternative is the owned ServerMsg; the receiver may take it out.
    virtual void OnMessage(HubMessage* pHolder, void* pContext) = 0;
};

class CHalvornMXProtoBufProtocolClient final : public IHalvornNetworkProtocol {
public:
    // Largest whole frame from the display program, and so its largest message.
    static constexpr int32_t kFrameBufferSize = 120000;
    static constexpr int32_t kMaximumServerMessageSize = kFrameBufferSize - 4;
    static constexpr int32_t kHeaderSize = 4;

    CHalvornMXProtoBufProtocolClient(CHalvornMXProtoBufProtocolClientCallback* pReceiver, void* pContext);

    bool Process(CHalvornByteRing& xReceiveBuffer) override;
    void SetConnection(CHalvornNetworkConnection* pConnection) override { m_pConnection = pConnection; }
    CHalvornNetworkConnection* GetConnection() const { return m_pConnection; }

    // Frames whose message did not parse (dropped); whether a length out of range was seen.
    int64_t GetDroppedFrameCount() const { return m_iDroppedFrames; }
    bool HasProtocolError() const { return m_bProtocolError; }

    // ---- Frame builders -------------------------------------------------------------------
    // Each writes one frame into pBuffer and returns its byte count (n + 5), or 0 when the frame
    // would not fit in iCapacity bytes (nothing is written then).
    using Source = Halvorn::Interface::OSD::Source;
    using ValueType = Halvorn::Interface::OSD::ValueType;

    // A float field holding -0.0 is framed as +0.0 (and so, as a zero, not written), whichever
    // builder filled the message.
    static int BuildFrame(uint8_t* pBuffer, int iCapacity, const Halvorn::Interface::OSD::ClientMsg& xMessage);

    static int BuildMeterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, const std::vector<float>& vValues);
    static int BuildDawMeterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, const std::vector<float>& vValues);
    static int BuildDawParameterFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, float fValue, ValueType eType);
    static int BuildParamExFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, float fValue, const std::string& sName,
                                 const std::string& sUnit, const std::string& sValueText, int32_t iNumSteps);
    static int BuildSelectFrame(uint8_t* pBuffer, int iCapacity, bool bSelect);
    static int BuildTrackNumberFrame(uint8_t* pBuffer, int iCapacity, int32_t iId, Source eSource);
    static int BuildAskNextTrackNumberFrame(uint8_t* pBuffer, int iCapacity);
    static int BuildRequestTrackNumberFrame(uint8_t* pBuffer, int iCapacity);
    static int BuildTrackNameFrame(uint8_t* pBuffer, int iCapacity, const std::string& sName, Source eSource);
    static int BuildTrackNameRequestFrame(uint8_t* pBuffer, int iCapacity);
    static int BuildTrackColorFrame(uint8_t* pBuffer, int iCapacity, int32_t iColor, Source eSource);
    static int BuildSendDisplayDataFrame(uint8_t* pBuffer, int iCapacity, int iCount, const float* pValues,
                                         int32_t iSubPluginIndex, bool bValid);
    // iChannels channels of iValuesPerChannel values each, one after the other in pValues.
    static int BuildSendFFTDataFrame(uint8_t* pBuffer, int iCapacity, int iChannels, int iValuesPerChannel,
                                     const float* pValues, int32_t iChannelConfig);
    static int BuildSetSubPluginFrame(uint8_t* pBuffer, int iCapacity, const std::string& sPluginId,
                                      int32_t iSubPluginIndex, const std::string& sPageTableName, int32_t iStatus);
    static int BuildSubPluginIsLoadedFrame(uint8_t* pBuffer, int iCapacity, bool bLoaded, int32_t iSubPluginIndex);
    static int BuildSupportsSidechainFrame(uint8_t* pBuffer, int iCapacity, bool bSupports, int32_t iSubPluginIndex);
    static int BuildChannelConfigFrame(uint8_t* pBuffer, int iCapacity, int32_t iInputs, int32_t iOutputs);
    static int BuildHostFrame(uint8_t* pBuffer, int iCapacity, int32_t iHost, const std::string& sVersion);
    static int BuildDAWFeaturesFrame(uint8_t* pBuffer, int iCapacity, int32_t iFeatures);
    static int BuildFavouriteFrame(uint8_t* pBuffer, int iCapacity, bool bFavourite);
    static int BuildLimitedFavouritesFrame(uint8_t* pBuffer, int iCapacity, const std::vector<std::string>& vUuids);
    static int BuildAskOSCTrackNumberFrame(uint8_t* pBuffer, int iCapacity);
    static int BuildTrackUUIDFrame(uint8_t* pBuffer, int iCapacity, const std::string& sUuid, Source eSource);
    static int BuildSubPluginInfoFrame(uint8_t* pBuffer, int iCapacity, const std::string& sInfo);
    static int BuildMainOutVolumeFrame(uint8_t* pBuffer, int iCapacity, bool bSelected, const std::string& sUuid);
    static int BuildSubSystemProcessOrderFrame(uint8_t* pBuffer, int iCapacity, const std::vector<int32_t>& vOrder);
    // One element per value of the map, in key order.
    template <typename Key>
    static int BuildPresetListFrame(uint8_t* pBuffer, int iCapacity,
                                    const std::map<Key, Halvorn::Data::LegacyPreset::PluginPresetList>& mapLists) {
        Halvorn::Interface::OSD::ClientMsg xMessage;
        auto* pList = xMessage.mutable_preset_list();
        for (const auto& xEntry : mapLists)
            *pList->add_presets() = xEntry.second;
        return FrameMessage(pBuffer, iCapacity, xMessage);
    }
    static int BuildMultiStateFrame(uint8_t* pBuffer, int iCapacity, int32_t iState);
    static int BuildUndoRedoInfoFrame(uint8_t* pBuffer, int iCapacity, int32_t iIndex, int32_t iSize);
    static int BuildSetSubSystemCollectionFrame(uint8_t* pBuffer, int iCapacity, int32_t iCollection);
    static int BuildAskSubPluginsVisibleFrame(uint8_t* pBuffer, int iCapacity);
    static int BuildDefaultPresetInfoFrame(uint8_t* pBuffer, int iCapacity, const std::string& sUuid);
    static int BuildPluginMetadataFrame(uint8_t* pBuffer, int iCapacity, const std::string& sId,
                                        const std::string& sName, const std::string& sVersion,
                                        const std::string& sRevision, int32_t iFormat);
    static int BuildCopySnapshotResponseFrame(uint8_t* pBuffer, int iCapacity);

private:
    // BuildFrame on a message the builder owns: its -0.0 fields are cleared in place.
    static int FrameMessage(uint8_t* pBuffer, int iCapacity, Halvorn::Interface::OSD::ClientMsg& xMessage);

    std::unique_ptr<uint8_t[]> m_pFrame;  // working copy of one message, kFrameBufferSize bytes
    CHalvornMXProtoBufProtocolClientCallback* m_pReceiver;  // not owned
    CHalvornNetworkConnection* m_pConnection = nullptr;     // not owned
    void* m_pContext;                                       // not owned
    int64_t m_iDroppedFrames = 0;
    bool m_bProtocolError = false;
};
