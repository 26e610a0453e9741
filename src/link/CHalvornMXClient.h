// The per-instance client of the control surface's on-screen-display program. It sits between one
// instance's model and one TCP connection to this machine: it watches the model and sends what
// changed as ClientMsg frames, and it turns every ServerMsg that arrives (from the program, or
// posted on the model's hub) into calls on the model.
//
// Life: the effect creates the client, adds it to the model as observer and as controller; the
// second of the two attach calls starts it (reads the sizes and the TCP_PORT_NR setting, opens a
// network client). After each connection the first timer tick sends the full state; from then on
// parameter values go out on the tick after the model announced a change, meters and everything
// else from the timer's poll, each only when it differs from what was sent last. A lost connection is started
// again at once (the network client retries every second until the program answers).
//
// Everything runs on the main thread: the network layer hands its events there, the model's
// notifications (which may come from the audio thread) are gathered in an atomic word that the
// main thread's timer tick takes, and the hub filters run on the hub's owner (the main thread). Teardown: the effect removes the controller and observer
// faces, then deletes the client, which closes its network client before anything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CHalvornMXProtoBufProtocolClient.h"
#include "CHalvornModelHub.h"
#include "CHalvornNetworkCallbackContext.h"
#include "CHalvornObservable.h"
#include "HalvornPresetMetadata.h"
#include "settings/CHalvornSettingDefinition.h"

class CHalvornModelWithEngine;
class CHalvornNetworkClient;
class CHalvornSettingsStore;
struct SpectrumTapSetting;

// The observer and controller faces both have an OnDetached(); these two adapters tell them apart.
class CHalvornMXObserverFace : public CHalvornObserver {
public:
    void OnAttached(CHalvornObservable* observable) override { OnObservableAttached(observable); }
    void OnDetached() override { OnObservableDetached(); }
    virtual void OnObservableAttached(CHalvornObservable* observable) = 0;
    virtual void OnObservableDetached() = 0;
};
class CHalvornMXControllerFace : public CHalvornController {
public:
    void OnAttached(CHalvornControllable* controllable) override { OnControllableAttached(controllable); }
    void OnDetached() override { OnControllableDetached(); }
    virtual void OnControllableAttached(CHalvornControllable* controllable) = 0;
    virtual void OnControllableDetached() = 0;
};

class CHalvornMXClient final : public CHalvornNetworkCallbackContext,
                               public CHalvornMXObserverFace,
                               public CHalvornMXControllerFace,
                               public CHalvornMXProtoBufProtocolClientCallback {
public:
    static constexpr int32_t kDefaultPort = 3500;
    static constexpr int32_t kFrameBufferSize = CHalvornMXProtoBufProtocolClient::kFrameBufferSize;
    // A display request holds 1 to this many positions.
    static constexpr int32_t kMaximumDisplayValues = 1999;
    // Largest spectrum a request may ask for per channel: two channels of it fit one frame.
    static constexpr int32_t kMaximumSpectrumValues = 8192;
    // Fixed parameter ids of the processing order: the switch and the nine order entries.
    static constexpr int32_t kOrderSwitchParameter = 30;
    static constexpr int32_t kFirstOrderParameter = 120;
    static constexpr int32_t kOrderLength = 9;
    // Fixed parameter ids of the side-chain routings: the first source and its selector, the
    // second source and its selector.
    static constexpr int32_t kSidechainSource = 3;
    static constexpr int32_t kSidechainSelector = 118;
    static constexpr int32_t kSecondSidechainSource = 31;
    static constexpr int32_t kSecondSidechainSelector = 119;
    // Model notifications that the client acts on.
    static constexpr int32_t kNotifyParameters = 0x1;
    static constexpr int32_t kNotifyPresetList = 0x1000;
    static constexpr int32_t kNotifyDawParameters = 0x200000;

    // Where the preset list comes from: the model's preset entries unless a product or a test
    // installs another source (process-wide; null restores the default).
    using PresetSource = std::vector<Halvorn::PresetMetadata> (*)(CHalvornModelWithEngine& model);
    static void SetPresetSource(PresetSource source);
    // The port setting as the client registers it (hidden from the settings pages).
    static CHalvornSettingDefinition TcpPortSetting(int32_t port = kDefaultPort);

    CHalvornMXClient();
    ~CHalvornMXClient() override;
    CHalvornMXClient(const CHalvornMXClient&) = delete;
    CHalvornMXClient& operator=(const CHalvornMXClient&) = delete;

    // ---- Network listener ------------------------------------------------------------------------
    void OnReady(CHalvornNetworkConnection* connection) override {}
    void OnConnected(CHalvornNetworkConnection* connection) override;
    void OnDisconnected(CHalvornNetworkConnection* connection) override;
    void OnTimer() override;
    IHalvornNetworkProtocol* CreateProtocol() override;
    void ReleaseProtocol(IHalvornNetworkProtocol* protocol) override;

    // ---- Model faces -----------------------------------------------------------------------------
    bool OnNotify(int32_t flags) override;
    void OnObservableAttached(CHalvornObservable* observable) override;
    void OnObservableDetached() override;
    void OnControllableAttached(CHalvornControllable* controllable) override;
    void OnControllableDetached() override;

    // ---- Incoming messages -----------------------------------------------------------------------
    // The frame codec's entry; hands on to HandleMessage.
    void OnMessage(HubMessage* holder, void* context) override { HandleMessage(holder); }
    // False for anything that is not an owned ServerMsg and for every message before start;
    // true once a ServerMsg was dispatched (also for the kinds that are ignored).
    bool HandleMessage(HubMessage* holder);
    bool HandleServerMessage(const Halvorn::Interface::OSD::ServerMsg& message);

    // ---- State, for the effect and the tests ------------------------------------------------------
    bool IsStarted() const { return m_bStarted; }
    bool IsConnected() const { return m_bConnected; }
    bool IsInfoSent() const { return m_bInfoSent; }
    bool IsVisible() const { return m_bVisible; }
    int32_t GetPort() const { return m_iPort; }
    int32_t GetDawFeatures() const { return m_iDawFeatures; }
    CHalvornNetworkClient* GetNetworkClient() const { return m_pxNetworkClient; }

    // The processing order of the nine sub-systems (codes 0-8) as the model holds it.
    std::vector<int32_t> ComputeProcessOrder() const;
    std::vector<int32_t> ReadDefaultProcessOrder() const;
    static std::vector<int32_t> ApplyOrderSwitch(std::vector<int32_t> order, float switchValue);
    static bool IsValidProcessOrder(const std::vector<int32_t>& order);
    static float OrderCodeToValue(int32_t code);
    static int32_t OrderValueToCode(float value);
    // The protocol's source for one of the model's four track sources.
    static int32_t ToWireSource(int32_t modelSource);

private:
    void Start();
    void StopFaces();
    int32_t ReadTcpPort();
    bool CanSend() const;
    bool Send(const uint8_t* frame, int length);
    template <class Build>
    void SendFrame(Build build);

    // The notification job, run by the timer on the main thread with what was gathered since (the
    // low 24 bits of the flags and the mark).
    void HandleNotification(int32_t pending);

    // Outgoing.
    void SendParameter(int32_t index);
    void SendDawParameter(int32_t index);
    void SendAllParameters();
    void SendChangedParameters();
    void SendChangedDawParameters();
    void SendPluginInformation();
    void SendMeters();
    void SendTrackNumber();
    void SendSelect();
    // Whether a track value of this model source counts as the host's on the wire.
    static bool TrackValueFromHost(int32_t modelSource);
    void SendSubSystemCollection();
    void SendSubPlugin(int32_t slot);
    void SendPresetList();
    void SendEnablePresetManager(int32_t slot);
    void SendDisplayData();
    void SendSpectrum();
    void Poll();
    void StopSpectrum(int32_t activeConfig);
    // The stored spectrum request as the analysers take it, with the given channel configuration:
    // its seven fields and the fixed range 20 Hz to 20 kHz.
    SpectrumTapSetting StoredSpectrumRequest(int32_t channelConfig) const;
    bool SubPluginSupportsSidechain(int32_t slot) const;
    // The current value (row 1) of a routing parameter, on its steps when the engine steps it.
    float ReadRoutingValue(int32_t id) const;
    // The step count the surface is told for host parameter index: 0 unless the engine says the
    // parameter behind it is stepped.
    int32_t HostStepCount(int32_t index) const;
    // The side-chain routings that point at a slot whose sub-plug-in lost its side-chain input
    // are switched off.
    void ReleaseSidechainRouting(int32_t slot);

    // Incoming.
    void ApplyParameterFromSurface(int32_t id, float value);
    void BeginSetEnd(int32_t id, float value);
    void WriteProcessOrder(const std::vector<int32_t>& order);
    void ApplyOrderSwitchRule(float switchValue);
    void ChangeOrder(int32_t code, int32_t position);
    void RequestDisplayData(const Halvorn::Interface::OSD::RequestDisplayData& request);
    void RequestSpectrum(const Halvorn::Interface::OSD::RequestFFTData& request);
    void SetDawParameter(int32_t id, float value);
    void ResizeSlots(int32_t count);

    // Hub filters.
    bool MessageFilter(HubMessage* message);
    bool DisplayFilter(HubMessage* message);

    float ReadParameter(int32_t id) const;
    float ReadParameterDefault(int32_t id) const;

    // Model links.
    CHalvornModelWithEngine* m_pxModel = nullptr;         // observable face
    CHalvornModelWithEngine* m_pxControllable = nullptr;  // controllable face
    CHalvornSettingsStore* m_pxSettings = nullptr;

    // Network.
    CHalvornNetworkClient* m_pxNetworkClient = nullptr;
    CHalvornNetworkConnection* m_pxConnection = nullptr;
    IHalvornNetworkProtocol* m_pxProtocol = nullptr;
    int32_t m_iPort = kDefaultPort;

    int32_t m_iParameterCount = 0;
    int32_t m_iDawParameterCount = 0;
    int32_t m_iMeterCount = 0;
    std::vector<float> m_vfLastParameter;
    std::vector<float> m_vfLastDawParameter;
    std::vector<float> m_vfLastMeter;
    std::vector<float> m_vfLastDawMeter;

    // Per sub-plug-in slot.
    std::vector<int32_t> m_viDisplayRequestCount;
    std::vector<std::vector<float>> m_vvfDisplayRequest;
    std::vector<std::vector<float>> m_vvfDisplayResponse;
    std::vector<std::string> m_vsSubPluginId;
    std::vector<std::string> m_vsPageTableName;
    std::vector<bool> m_vbSubPluginLoaded;
    std::vector<bool> m_vbSupportsSidechain;

    // Spectrum request.
    bool m_bFftPending = false;
    int32_t m_iFftActiveConfig = 0;
    int32_t m_iFftNumValues = 0;
    int32_t m_iFftChannelConfig = 0;
    int32_t m_iFftBlockSize = 0;
    int32_t m_iFftWindow = 0;
    int32_t m_iFftSmooth = 0;
    float m_fFftAttack = 0.0f;
    float m_fFftRelease = 0.0f;
    std::vector<float> m_vfFftBuffer;

    // Last values sent of the polled state.
    int32_t m_iLastHostId = 0;
    int32_t m_iLastInputs = 0;
    int32_t m_iLastOutputs = 0;
    bool m_bLastFavourite = false;
    bool m_bLastMainOutSelected = false;
    std::string m_sLastMainOutUuid;
    std::string m_sLastSubPluginInfo;
    std::string m_sLastTrackName;
    std::string m_sLastTrackUuid;
    std::vector<std::string> m_vsLastLimitedFavourites;
    int32_t m_iLastTrackNumber = -1;
    int32_t m_iLastTrackNumberSource = 2;
    int32_t m_iLastTrackColour = 0;
    int32_t m_iLastWantsTrackNumber = 0;
    int32_t m_iLastWantsTrackName = 0;
    int32_t m_iLastWantsTrackColour = 0;
    int32_t m_iLastSelect = -1;
    int32_t m_iLastSubSystemCollection = -1;
    int32_t m_iLastMultistate = 0;
    int32_t m_iLastUndoIndex = 0;
    int32_t m_iLastUndoSize = 0;
    std::string m_sLastDefaultPreset;
    std::vector<int32_t> m_viLastProcessOrder;

    int32_t m_iDawFeatures = 0;

    bool m_bStarted = false;
    bool m_bConnected = false;
    bool m_bInfoSent = false;
    bool m_bSendingGreeting = false;  // SendPluginInformation is running
    bool m_bPollDue = false;
    bool m_bDisplayDue = false;
    bool m_bPresetListDue = true;
    bool m_bVisible = false;
    bool m_bCopySnapshotDue = false;
    bool m_bUpdateTrackNumber = false;
    bool m_bUpdateTrackName = false;
    bool m_bUpdateTrackColour = false;
    bool m_bHoldOff = false;
    int64_t m_iHoldOffDeadline = 0;
    bool m_bClosing = false;
    // Flags of the notifications gathered since the last tick, with kNotificationMark set once any
    // notification arrived.
    static constexpr int32_t kNotificationFlagMask = 0xFFFFFF;
    static constexpr int32_t kNotificationMark = 0x1000000;
    std::atomic<int32_t> m_iPendingNotifications{0};

    std::unique_ptr<HubSubscription> m_pxMessageFilter;
    std::unique_ptr<HubSubscription> m_pxDisplayFilter;
    std::unique_ptr<uint8_t[]> m_pFrame;
};
