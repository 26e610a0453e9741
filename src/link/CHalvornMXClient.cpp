/*
 * Keeps a control surface program in step with one plug-in instance over a local TCP connection.
 * Work starts once the model is attached both as observable and as controllable. Model changes
 * merely raise flags; OnTimer picks them up and sends the greeting, then meters, polled changes,
 * display curves and spectra. Poll compares the model with the m_...Last... members, which hold
 * what was last told, so a sender has to update them along with its frame. Messages from the
 * surface come in through the hub filters, and HandleServerMessage writes them to the model or
 * raises a due flag for a later tick.
 */
#include "CHalvornMXClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "CHalvornModelWithEngine.h"
#include "CHalvornNetworkClient.h"
#include "Halvorn.Command.Plugin.CopiedSnapshot.pb.h"
#include "Halvorn.Command.Plugin.pb.h"
#include "Halvorn.Interface.Hub.pb.h"
#include "HalvornNetworkRegistry.h"
#include "HalvornAtomicValue.h"
#include "HalvornHostPresetList.h"
#include "HalvornPlatformServices.h"
#include "HalvornProduct.h"
#include "HalvornStateCapture.h"
#include "HalvornTcpPortSetting.h"
#include "HubMux.h"
#include "PluginEntry.h"
#include "Project.h"
#include "runtime/CHalvornMainThread.h"
#include "settings/CHalvornSettingsStore.h"

namespace OSD = Halvorn::Interface::OSD;
using Codec = CHalvornMXProtoBufProtocolClient;

namespace {

// Measured against the value last sent, not the last one seen. A reading that moves from 0.5 to
// 0.5000004 sends nothing and leaves 0.5 as the reference, so a slow drift still goes out once it
// adds up to the threshold.
constexpr float kChangeThreshold = 1e-6f;
// How long OnTimer pauses after the surface releases a track number that the host owns.
constexpr int64_t kHoldOffMs = 500;
// The fixed frequency range of every spectrum request.
constexpr float kSpectrumMinimumHz = 20.0f;
constexpr float kSpectrumMaximumHz = 20000.0f;
constexpr const char* kHybridPlatformFeaturesKey = "DAW_FEATURES_SETTINGS";

// The process-wide preset lists (one per plug-in id; the empty id is this plug-in's own) that
// every client sends as its preset_list.
std::mutex& PresetListMutex() {
    // Guards PresetLists(). A function-local static is constructed on first use, and the language
    // makes that construction thread-safe, so no start-up order between source files matters.
    static std::mutex xMutex;
    return xMutex;
}
// Callers hold PresetListMutex() for as long as they use the returned reference, since the map is
// shared by all clients of the process.
std::map<std::string, Halvorn::Data::LegacyPreset::PluginPresetList>& PresetLists() {
    static std::map<std::string, Halvorn::Data::LegacyPreset::PluginPresetList> xLists;
    return xLists;
}

// The instance's preset list, as the preset subsystem keeps it for the instance.
std::vector<Halvorn::PresetMetadata> DefaultPresetSource(CHalvornModelWithEngine& model) {
    return model.GetListC();
}
// Not null at any time: SetPresetSource puts the default back when it is given null, so
// SendPresetList calls it without a check.
CHalvornMXClient::PresetSource g_pfnPresetSource = &DefaultPresetSource;

// Callers pass finite values only: a wire value that is not finite changes nothing.
float Clamp01(float value) {
    // A NaN fails both comparisons and would come out unchanged, which is why the callers test for
    // finite values first.
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A reading that is not a number always counts as changed (so a NaN that stays is sent again).
bool Differs(float current, float last) {
    return std::isnan(current) || std::isnan(last) || std::fabs(current - last) >= kChangeThreshold;
}

OSD::Source WireSource(int32_t modelSource) {
    return static_cast<OSD::Source>(CHalvornMXClient::ToWireSource(modelSource));
}

// Gives the number of value rows a channel configuration needs: none for 0, two for 3 and 6, one
// otherwise. RequestSpectrum sizes the buffer with it and SendSpectrum checks the buffer against
// it, so both have to use the same mapping. Configurations outside 0 to 6 count as one row here,
// and SendSpectrum reads nothing for them.
int32_t SpectrumChannels(int32_t config) {
    switch (config) {
        case 0: return 0;
        case 3:
        case 6: return 2;
        default: return 1;
    }
}

}  // namespace

// ---- Construction and teardown -------------------------------------------------------------------

void CHalvornMXClient::SetPresetSource(PresetSource source) {
    g_pfnPresetSource = source != nullptr ? source : &DefaultPresetSource;
}

// Outgoing frames are all built in this one buffer, so a frame has to be built and handed to the
// network client before the next one is begun.
CHalvornMXClient::CHalvornMXClient()
    : m_pFrame(new uint8_t[kFrameBufferSize]) {}

CHalvornMXClient::~CHalvornMXClient() {
    // Closing the network client calls OnDisconnected and ReleaseProtocol at once; with the
    // closing mark set they touch nothing of the model and start nothing again.
    m_bClosing = true;
    // The member is cleared before the client is destroyed, so callbacks that arrive during the
    // destruction find no client to send through or to start again.
    if (m_pxNetworkClient != nullptr) {
        CHalvornNetworkClient* pClient = m_pxNetworkClient;
        m_pxNetworkClient = nullptr;
        DestroyNetworkClient(pClient);
    }
    m_pxConnection = nullptr;
    // The callbacks behind both filters capture this object, so the filters are dropped while its
    // members still exist.
    m_pxMessageFilter.reset();
    m_pxDisplayFilter.reset();
}

// ---- Model faces ----------------------------------------------------------------------------------

void CHalvornMXClient::OnObservableAttached(CHalvornObservable* observable) {
    // An observable of another class casts to null and leaves the client idle. Whichever of the
    // two attach calls comes second finds both pointers set and starts the client; m_bStarted
    // keeps a repeated attach from starting it twice.
    m_pxModel = dynamic_cast<CHalvornModelWithEngine*>(observable);
    if (m_pxModel != nullptr && m_pxControllable != nullptr && !m_bStarted && !m_bClosing)
        Start();
}

void CHalvornMXClient::OnControllableAttached(CHalvornControllable* controllable) {
    m_pxControllable = dynamic_cast<CHalvornModelWithEngine*>(controllable);
    if (m_pxModel != nullptr && m_pxControllable != nullptr && !m_bStarted && !m_bClosing)
        Start();
}

// Undoes the part of Start that depends on the model. The network client and its connection stay.
// Clearing m_bInfoSent shuts the gate in Send, so nothing more goes out until a later Start and
// the next tick greet the surface again on the same connection.
void CHalvornMXClient::StopFaces() {
    m_pxMessageFilter.reset();
    m_pxDisplayFilter.reset();
    m_bStarted = false;
    m_bInfoSent = false;
}

// The faces are stopped by whichever detach comes first, while the other pointer is still set; the
// second detach then has nothing left to stop and just clears its own pointer.
void CHalvornMXClient::OnObservableDetached() {
    if (m_pxControllable != nullptr)
        StopFaces();
    m_pxModel = nullptr;
}

void CHalvornMXClient::OnControllableDetached() {
    if (m_pxModel != nullptr)
        StopFaces();
    m_pxControllable = nullptr;
}

CHalvornSettingDefinition CHalvornMXClient::TcpPortSetting(int32_t port) {
    return HalvornTcpPortSetting(port);
}

// Offers the store a port setting built from the current port, then reads back what the store
// holds under that key. A definition with the key "UNKNOWN" means the setting was not found, and
// the current port stands, as it does without a store.
int32_t CHalvornMXClient::ReadTcpPort() {
    if (m_pxSettings == nullptr)
        return m_iPort;
    m_pxSettings->AddProductSetting(TcpPortSetting(m_iPort));
    const CHalvornSettingDefinition& xPort = m_pxSettings->FindProductSetting("TCP_PORT_NR");
    if (xPort.GetKey() != "UNKNOWN")
        m_iPort = xPort.GetInt();
    return m_iPort;
}

// Brings the client from idle to running; both model pointers must be set, as they are used here
// unchecked. It may run again after StopFaces, so it resets the last-sent state of the earlier run
// instead of relying on the initial member values.
void CHalvornMXClient::Start() {
    CHalvornModelWithEngine& model = *m_pxModel;
    m_bHoldOff = false;
    m_iHoldOffDeadline = 0;
    m_bLastFavourite = false;
    m_bLastMainOutSelected = false;
    m_sLastMainOutUuid.clear();
    m_iLastTrackNumber = -1;
    m_iLastTrackNumberSource = 2;
    m_iLastTrackColour = 0;
    m_iLastInputs = 0;
    m_iLastOutputs = 0;

    // These counts are fixed until the next Start and give the last-sent vectors their length. The
    // model's own count may differ later, so code that uses an index checks it against both: one
    // protects the vectors here, the other the model's tables.
    m_iParameterCount = std::max(model.GetParameterCount(), 0);
    m_iMeterCount = std::max(model.GetMeterCount(), 0);
    m_iDawParameterCount = std::max(model.GetSecondTableCount(), 0);

    m_sLastTrackName.clear();
    m_sLastTrackUuid.clear();
    m_iLastWantsTrackName = 0;
    // -1 matches a model without a selection state: the greeting then leaves the select frame out,
    // and Poll sees no difference until the model reports another state.
    m_iLastSelect = -1;
    m_pxSettings = model.GetSettingsStore();
    // The store has to be fetched before this call, and the port read before the network client is
    // created further down.
    m_iPort = ReadTcpPort();
    m_bPollDue = false;

    // ResizeSlots keeps the contents of slots that already exist, so on a second start the fills
    // below are needed to clear old display requests and flags.
    ResizeSlots(model.GetSubPluginSlotCount());
    m_vfLastParameter.assign(static_cast<size_t>(m_iParameterCount), 0.0f);
    m_vfLastDawParameter.assign(static_cast<size_t>(m_iDawParameterCount), 0.0f);
    m_vfLastMeter.assign(static_cast<size_t>(m_iMeterCount), 0.0f);
    m_vfLastDawMeter.clear();
    std::fill(m_viDisplayRequestCount.begin(), m_viDisplayRequestCount.end(), 0);
    std::fill(m_vbSubPluginLoaded.begin(), m_vbSubPluginLoaded.end(), false);
    std::fill(m_vbSupportsSidechain.begin(), m_vbSupportsSidechain.end(), false);

    // The greeting sends this stored order. Should the order change between here and the greeting,
    // the next ordinary tick computes it afresh, finds the difference and sends the new one.
    m_viLastProcessOrder = ComputeProcessOrder();
    m_bFftPending = false;
    m_iFftActiveConfig = 0;

    // A product that does not register the setting finds the unknown definition, whose value -1
    // keeps every bit; a registered one holds 255 unless the user stored another mask.
    const int32_t iSetting =
        m_pxSettings != nullptr ? m_pxSettings->FindHybridPlatformSetting(kHybridPlatformFeaturesKey).GetInt() : -1;
    // The features the model supports, less those the setting switches off; the model's in-use
    // word follows.
    m_iDawFeatures = model.GetFeatureBits() & iSetting;
    model.SetDawFeatureFlags(m_iDawFeatures);

    // Both subscriptions are made and dropped together, so testing the first covers the second.
    // The message filter takes what the surface sends; the display filter takes curves and preset
    // lists meant for the surface.
    if (!m_pxMessageFilter) {
        m_pxMessageFilter = model.GetHub().Subscribe([this](HubMessage* message, CHalvornModel*) {
            return MessageFilter(message);
        });
        m_pxDisplayFilter = model.GetHub().Subscribe([this](HubMessage* message, CHalvornModel*) {
            return DisplayFilter(message);
        });
    }

    // After StopFaces a second start finds the earlier client still here and goes on with its
    // connection. If none can be created the client still counts as started, but CanSend stays
    // false and OnTimer does nothing.
    if (m_pxNetworkClient == nullptr) {
        m_pxNetworkClient = CreateNetworkClient(m_iPort, "localhost", HalvornNetworkKind::kTCP);
        if (m_pxNetworkClient != nullptr)
            m_pxNetworkClient->Start(this);
    }
    m_bStarted = true;
}

// Gives all per-slot vectors the same length, so checking a slot against the size of one of them
// is enough for the others. Existing slots keep their contents; new ones begin with no display
// request, empty names and cleared flags. A negative count gives no slots.
void CHalvornMXClient::ResizeSlots(int32_t count) {
    const size_t n = static_cast<size_t>(std::max(count, 0));
    m_viDisplayRequestCount.resize(n, 0);
    m_vvfDisplayRequest.resize(n);
    m_vvfDisplayResponse.resize(n);
    m_vsSubPluginId.resize(n);
    m_vsPageTableName.resize(n);
    m_vbSubPluginLoaded.resize(n, false);
    m_vbSupportsSidechain.resize(n, false);
}

// ---- Network listener -----------------------------------------------------------------------------

void CHalvornMXClient::OnConnected(CHalvornNetworkConnection* connection) {
    // Nothing is sent from here. Once m_bConnected is set, the next tick of OnTimer sends the
    // greeting.
    m_pxConnection = connection;
    if (!m_bClosing && m_pxControllable != nullptr)
        m_pxControllable->SetSurfaceConnected(true);
    m_bConnected = true;
}

void CHalvornMXClient::OnDisconnected(CHalvornNetworkConnection*) {
    m_pxConnection = nullptr;
    // Poll asks for a track name or number when the model's wish differs from these values. Back
    // at 0, a wish of 1 that is still open on the next connection counts as new; the name request
    // depends on this, as the greeting does not send it.
    m_iLastWantsTrackNumber = 0;
    m_iLastWantsTrackName = 0;
    m_bConnected = false;
    m_bInfoSent = false;
    // This test stands before the uses of the model and the restart: during destruction the model
    // must not be touched and the network client must not be started again.
    if (m_bClosing)
        return;
    if (m_pxControllable != nullptr)
        m_pxControllable->SetSurfaceConnected(false);
    if (m_pxNetworkClient != nullptr)
        m_pxNetworkClient->Start(this);
}

IHalvornNetworkProtocol* CHalvornMXClient::CreateProtocol() {
    m_pxProtocol = new CHalvornMXProtoBufProtocolClient(this, nullptr);
    return m_pxProtocol;
}

// The protocol made by CreateProtocol is owned through this pair of calls and deleted here.
// m_pxProtocol is cleared just when it names the one released, so releasing an earlier protocol
// leaves the pointer to a newer one in place. Deleting null does nothing.
void CHalvornMXClient::ReleaseProtocol(IHalvornNetworkProtocol* protocol) {
    if (protocol == m_pxProtocol)
        m_pxProtocol = nullptr;
    delete protocol;
}

// OnTimer tests this once and returns, which also covers m_pxModel for Poll and the senders it
// calls: they dereference the model without a test of their own.
bool CHalvornMXClient::CanSend() const {
    return !m_bClosing && m_pxConnection != nullptr && m_pxNetworkClient != nullptr && m_pxModel != nullptr;
}

bool CHalvornMXClient::Send(const uint8_t* frame, int length) {
    // A frame the builder could not fit (length 0) is not sent. plugin_metadata opens every
    // connection: before the greeting nothing else goes out (what is due then, display data for
    // instance, follows it).
    if (!m_bInfoSent && !m_bSendingGreeting)
        return false;
    return length > 0 && CanSend() && m_pxNetworkClient->SendData(m_pxConnection, frame, length);
}

// Runs the builder at once on the shared buffer, with its capacity, and sends as many bytes as it
// returns. Because it runs before this call returns, callers may capture locals by reference.
// Without a usable connection the builder is not run at all.
template <class Build>
void CHalvornMXClient::SendFrame(Build build) {
    if (!CanSend())
        return;
    Send(m_pFrame.get(), build(m_pFrame.get(), kFrameBufferSize));
}

// ---- Notifications --------------------------------------------------------------------------------

bool CHalvornMXClient::OnNotify(int32_t flags) {
    // The model notifies from whatever thread changed it, the audio thread included (the host's
    // automation): the flags are only gathered here, without a lock, an allocation or a system
    // call, and the next timer tick on the main thread runs the notification job with them. Every
    // notification runs the job (it schedules a change check), whatever its flags: the mark bit
    // records that one arrived even when it carries only high flags (0x40000000, a copied
    // snapshot) or none. The flag tests of the job look at the low 24 bits only; -1 (the observer
    // list changed) carries every one of them.
    m_iPendingNotifications.fetch_or((flags & kNotificationFlagMask) | kNotificationMark, std::memory_order_relaxed);
    return true;
}

// Runs on the timer tick with all flags gathered since the last one. The poll is marked due before
// the connection tests, so a notification that arrives ahead of the greeting still leads to a poll
// on a later tick.
void CHalvornMXClient::HandleNotification(int32_t pending) {
    if (m_pxModel == nullptr || m_pxControllable == nullptr || m_bClosing)
        return;
    const int32_t flags = pending & kNotificationFlagMask;
    m_bPollDue = true;
    // Until the greeting has gone out on this connection, what changed is part of it: nothing is
    // sent ahead of plugin_metadata.
    if (!m_bStarted || !m_bConnected || !m_bInfoSent)
        return;
    // Parameter changes are sent straight away; most other state is left to Poll, which compares
    // it with what was last told.
    if (flags & kNotifyParameters)
        SendChangedParameters();
    if (flags & kNotifyDawParameters)
        SendChangedDawParameters();
    // The list is just marked here. Poll sends it, normally later in the same tick, because
    // m_bPollDue was raised above.
    if (flags & kNotifyPresetList)
        m_bPresetListDue = true;
}

// ---- Outgoing -------------------------------------------------------------------------------------

void CHalvornMXClient::SendParameter(int32_t index) {
    CHalvornModelWithEngine& model = *m_pxModel;
    if (index < 0 || index >= m_iParameterCount || index >= model.GetParameterCount())
        return;
    // The change counter is no parameter the surface should show; SendChangedParameters leaves it
    // out as well.
    if (model.GetParameterName(index) == CHalvornModel::kChangeCounterName)
        return;
    const float value = model.GetParameterValue(index, 1);
    // The surface's own view of the parameter as the host numbers it: the name the project gives
    // it, else the engine's (the single-model engine names every parameter "Not Implemented"),
    // its step count, and the text of the value this frame carries as the host shows it (the
    // host reads row 1).
    const int32_t steps = HostStepCount(index);
    const std::string name = model.GetModuleText(model.EngineParameterIndex(index), 32);
    const std::string unit = model.GetParameterLabel(index, 16);
    const std::string text = model.GetParameterDisplayForValue(index, 32, value);
    SendFrame([&](uint8_t* buffer, int capacity) {
        return Codec::BuildParamExFrame(buffer, capacity, index, value, name, unit, text, steps);
    });
    // Stores the value read at the top, not a fresh reading, so a change that comes in while the
    // texts are fetched still shows as a difference next time.
    m_vfLastParameter[static_cast<size_t>(index)] = value;
}

void CHalvornMXClient::SendDawParameter(int32_t index) {
    if (index < 0 || index >= m_iDawParameterCount || index >= m_pxModel->GetSecondTableCount())
        return;
    const float value = m_pxModel->GetSecondValue(index, 1);
    SendFrame([&](uint8_t* buffer, int capacity) {
        return Codec::BuildDawParameterFrame(buffer, capacity, index, value, OSD::eChangeValueTypeNormalRelative);
    });
    m_vfLastDawParameter[static_cast<size_t>(index)] = value;
}

// Sends regardless of the last-sent values. Poll needs this after a sub-plug-in change, when a
// parameter's name, unit or text may be new although its value is the same.
void CHalvornMXClient::SendAllParameters() {
    for (int32_t i = 0; i < m_iParameterCount; ++i)
        SendParameter(i);
    for (int32_t j = 0; j < m_iDawParameterCount; ++j)
        SendDawParameter(j);
}

void CHalvornMXClient::SendChangedParameters() {
    const int32_t n = std::min(m_iParameterCount, m_pxModel->GetParameterCount());
    bool bSent = false;
    for (int32_t i = 0; i < n; ++i) {
        if (!Differs(m_pxModel->GetParameterValue(i, 1), m_vfLastParameter[static_cast<size_t>(i)]))
            continue;
        // The counter's last-sent value is not updated, so it may look changed on each pass.
        // Testing the name before bSent is set keeps it from marking the display curves as due
        // every time.
        if (m_pxModel->GetParameterName(i) == CHalvornModel::kChangeCounterName)
            continue;
        SendParameter(i);
        bSent = true;
    }
    // Changed parameters can bend the display curves, so they are calculated again, but just while
    // the surface shows the plug-in.
    if (bSent && m_bVisible)
        m_bDisplayDue = true;
}

void CHalvornMXClient::SendChangedDawParameters() {
    const int32_t n = std::min(m_iDawParameterCount, m_pxModel->GetSecondTableCount());
    bool bSent = false;
    for (int32_t j = 0; j < n; ++j) {
        const float value = m_pxModel->GetSecondValue(j, 1);
        // An exact comparison, unlike the tolerance used for ordinary parameters: the smallest
        // change is sent. A NaN is unequal to itself and therefore sent on every pass.
        if (value == m_vfLastDawParameter[static_cast<size_t>(j)])
            continue;
        SendDawParameter(j);
        bSent = true;
    }
    if (bSent && m_bVisible)
        m_bDisplayDue = true;
}

void CHalvornMXClient::SendMeters() {
    // The audio thread stores these readings as it runs: each one is loaded once, whole, and the
    // value compared is the value kept and sent.
    const std::vector<float>& vMeters = m_pxModel->GetMeterValues();
    // The model's list and the stored one may differ in length; just the part they share is
    // compared, and the frame carries the stored list with the length it got in Start.
    const size_t n = std::min(vMeters.size(), m_vfLastMeter.size());
    bool bChanged = false;
    for (size_t i = 0; i < n; ++i) {
        const float fReading = HalvornLoadValue(vMeters[i]);
        if (Differs(fReading, m_vfLastMeter[i])) {
            m_vfLastMeter[i] = fReading;
            bChanged = true;
        }
    }
    // One changed reading sends the whole list, so the surface can take each meter frame as
    // complete.
    if (bChanged && !m_vfLastMeter.empty()) {
        SendFrame([&](uint8_t* buffer, int capacity) {
            return Codec::BuildMeterFrame(buffer, capacity, m_iLastTrackNumber, m_vfLastMeter);
        });
    }
    // The DAW meters: the stored list follows the model's length, new entries 0.0.
    const std::vector<float>& vDawMeters = m_pxModel->GetDawMeterValues();
    m_vfLastDawMeter.resize(vDawMeters.size(), 0.0f);
    bool bDawChanged = false;
    for (size_t i = 0; i < vDawMeters.size(); ++i) {
        if (Differs(vDawMeters[i], m_vfLastDawMeter[i])) {
            m_vfLastDawMeter[i] = vDawMeters[i];
            bDawChanged = true;
        }
    }
    if (bDawChanged) {
        SendFrame([&](uint8_t* buffer, int capacity) {
            return Codec::BuildDawMeterFrame(buffer, capacity, m_iLastTrackNumber, m_vfLastDawMeter);
        });
    }
}

void CHalvornMXClient::SendSelect() {
    // The raw state is remembered, not the yes or no that is sent, so that Poll compares like with
    // like.
    m_iLastSelect = m_pxModel->GetSelected(1);
    // Any state but 0 is told as selected.
    const bool selected = m_iLastSelect != 0;
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildSelectFrame(b, c, selected); });
}

void CHalvornMXClient::SendSubSystemCollection() {
    m_iLastSubSystemCollection = m_pxModel->GetSubSystemCollection();
    SendFrame([&](uint8_t* b, int c) {
        return Codec::BuildSetSubSystemCollectionFrame(b, c, m_iLastSubSystemCollection);
    });
}

bool CHalvornMXClient::TrackValueFromHost(int32_t modelSource) {
    return ToWireSource(modelSource) == OSD::eValueFromHost;
}

// Sends the number with its source. Number -1 from the application means that none has been
// assigned, so the surface is also asked for the next one; its answer comes back as
// kAskNextTrackNumberResponse. The source is remembered in its wire form, because Poll converts
// the model's source the same way before comparing.
void CHalvornMXClient::SendTrackNumber() {
    CHalvornModelWithEngine& model = *m_pxModel;
    const int32_t number = model.GetCurrentTrackNumber();
    const int32_t source = ToWireSource(model.GetNumberSource());
    SendFrame([&](uint8_t* buffer, int capacity) {
        return Codec::BuildTrackNumberFrame(buffer, capacity, number, static_cast<OSD::Source>(source));
    });
    m_iLastTrackNumber = number;
    if (number == -1 && source == OSD::eValueFromApp)
        SendFrame([](uint8_t* buffer, int capacity) { return Codec::BuildAskNextTrackNumberFrame(buffer, capacity); });
    m_iLastTrackNumberSource = source;
}

// The slot is used as an index without a check: the caller must have brought the slot vectors to
// the model's size first, as the greeting and Poll do.
void CHalvornMXClient::SendSubPlugin(int32_t slot) {
    CHalvornModelWithEngine& model = *m_pxModel;
    const std::string id = model.GetSubPluginIdentifier(slot);
    const std::string page = model.GetSubPluginTextB(slot);
    const int32_t status = model.GetSubPluginIntA(slot);
    SendFrame([&](uint8_t* buffer, int capacity) {
        return Codec::BuildSetSubPluginFrame(buffer, capacity, id, slot, page, status);
    });
    m_vsSubPluginId[static_cast<size_t>(slot)] = id;
    m_vsPageTableName[static_cast<size_t>(slot)] = page;
}

// Sends the greeting, the complete state of the instance with the plug-in metadata in front.
// OnTimer calls it with m_bSendingGreeting set, since Send would refuse the frames otherwise. What
// is sent is also stored in the last-sent members, so the polls that follow send just the
// differences.
void CHalvornMXClient::SendPluginInformation() {
    CHalvornModelWithEngine& model = *m_pxModel;
    // The plug-in's own metadata, as its saved states carry it.
    const Halvorn::PluginMetadata metadata = Halvorn::ThisPluginMetadata();
    SendFrame([&](uint8_t* buffer, int capacity) {
        return Codec::BuildPluginMetadataFrame(buffer, capacity, metadata.id, metadata.name, metadata.version,
                                               metadata.revision, metadata.format);
    });
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildDAWFeaturesFrame(b, c, m_iDawFeatures); });
    m_iLastHostId = model.GetHostIdentifier();
    const std::string hostVersion = Halvorn::Platform::GetHostVersionString();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildHostFrame(b, c, m_iLastHostId, hostVersion); });
    m_iLastInputs = model.GetChannelInputs();
    m_iLastOutputs = model.GetChannelOutputs();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildChannelConfigFrame(b, c, m_iLastInputs, m_iLastOutputs); });
    m_bLastFavourite = model.GetFavouriteTrack();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildFavouriteFrame(b, c, m_bLastFavourite); });
    m_bLastMainOutSelected = model.GetMainOutVolumeSelected();
    m_sLastMainOutUuid = model.GetMainOutVolumeUUID();
    SendFrame([&](uint8_t* b, int c) {
        return Codec::BuildMainOutVolumeFrame(b, c, m_bLastMainOutSelected, m_sLastMainOutUuid);
    });
    m_sLastSubPluginInfo = model.GetModuleInfoText();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubPluginInfoFrame(b, c, m_sLastSubPluginInfo); });
    m_sLastTrackName = model.GetCurrentTrackName();
    SendFrame([&](uint8_t* b, int c) {
        return Codec::BuildTrackNameFrame(b, c, m_sLastTrackName, WireSource(model.GetNameSource()));
    });
    m_sLastTrackUuid = model.GetCurrentTrackUUID();
    SendFrame([&](uint8_t* b, int c) {
        return Codec::BuildTrackUUIDFrame(b, c, m_sLastTrackUuid, WireSource(model.GetUUIDSource()));
    });
    m_vsLastLimitedFavourites = model.GetFavouriteLimitedTracks();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildLimitedFavouritesFrame(b, c, m_vsLastLimitedFavourites); });
    SendFrame([](uint8_t* b, int c) { return Codec::BuildAskSubPluginsVisibleFrame(b, c); });
    SendTrackNumber();
    if (model.GetHostIdentifier() == 11)
        SendFrame([](uint8_t* b, int c) { return Codec::BuildAskOSCTrackNumberFrame(b, c); });
    SendSubSystemCollection();
    // The slots as the model has them now, as the poll keeps them.
    if (model.GetSubPluginSlotCount() != static_cast<int32_t>(m_vsSubPluginId.size()))
        ResizeSlots(model.GetSubPluginSlotCount());
    // Takes the smaller of both counts, so the index is valid for the model and for the slot
    // vectors.
    const int32_t slots = std::min<int32_t>(model.GetSubPluginSlotCount(), static_cast<int32_t>(m_vsSubPluginId.size()));
    for (int32_t i = 0; i < slots; ++i) {
        SendSubPlugin(i);
        const bool loaded = model.GetSubPluginFlag(i);
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubPluginIsLoadedFrame(b, c, loaded, i); });
        m_vbSubPluginLoaded[static_cast<size_t>(i)] = loaded;
        const bool sidechain = SubPluginSupportsSidechain(i);
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildSupportsSidechainFrame(b, c, sidechain, i); });
        m_vbSupportsSidechain[static_cast<size_t>(i)] = sidechain;
    }
    for (int32_t i = 0; i < m_iParameterCount; ++i)
        SendParameter(i);
    // A DAW parameter whose index names the host's change counter is left out here (the full
    // resend of the poll tells them all).
    for (int32_t j = 0; j < m_iDawParameterCount; ++j)
        if (j >= model.GetParameterCount() || model.GetParameterName(j) != CHalvornModel::kChangeCounterName)
            SendDawParameter(j);
    SendMeters();
    m_iLastWantsTrackNumber = model.GetWantsTrackNumber();
    // A wish for a number is passed on unless the host supplies it, because the surface has no say
    // in a number the host owns.
    if (m_iLastWantsTrackNumber == 1 && !TrackValueFromHost(model.GetNumberSource()))
        SendFrame([](uint8_t* b, int c) { return Codec::BuildRequestTrackNumberFrame(b, c); });
    if (model.GetSelected(1) != -1)
        SendSelect();
    m_iLastTrackColour = model.GetCurrentTrackColour();
    SendFrame([&](uint8_t* b, int c) {
        return Codec::BuildTrackColorFrame(b, c, m_iLastTrackColour, WireSource(model.GetColourSource()));
    });
    const std::vector<int32_t> order = m_viLastProcessOrder;
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubSystemProcessOrderFrame(b, c, order); });
    // The curves follow in the same tick: OnTimer sets m_bInfoSent right after the greeting and
    // then looks at this flag.
    m_bDisplayDue = true;
    m_iLastMultistate = model.GetCurrentMultistate();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildMultiStateFrame(b, c, m_iLastMultistate); });
    m_iLastUndoIndex = model.GetUndoRedoIndex();
    m_iLastUndoSize = model.GetUndoRedoSize();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildUndoRedoInfoFrame(b, c, m_iLastUndoIndex, m_iLastUndoSize); });
    m_sLastDefaultPreset = CHalvornModelWithEngine::GetDefaultPresetText();
    SendFrame([&](uint8_t* b, int c) { return Codec::BuildDefaultPresetInfoFrame(b, c, m_sLastDefaultPreset); });
    for (int32_t i = 0; i < slots; ++i)
        SendEnablePresetManager(i);
    SendPresetList();
}

void CHalvornMXClient::SendEnablePresetManager(int32_t slot) {
    // Goes to the sub-plug-in of the slot, not to the surface.
    Halvorn::Interface::Hub::Message xEnvelope;
    xEnvelope.mutable_payload()->PackFrom(Halvorn::Command::Plugin::EnablePresetManager());
    m_pxModel->SendModuleCommand(slot, xEnvelope);
}

// Stores this instance's list in the process-wide map under the empty id and sends the whole map,
// so lists that other plug-in ids delivered through DisplayFilter go along. If the frame is too
// large, the own list is shortened; if the send fails, the list is marked due again.
void CHalvornMXClient::SendPresetList() {
    Halvorn::Data::LegacyPreset::PluginPresetList xList;
    xList.set_selected_in_plugin_uuid(m_pxModel->GetCurrentPresetUUID());
    for (const Halvorn::PresetMetadata& entry : g_pfnPresetSource(*m_pxModel)) {
        auto* pEntry = xList.add_presets();
        Halvorn::LegacyPresetMetadataToMessage(pEntry, Halvorn::LegacyPresetMetadataFromEntry(entry));
    }
    // The largest frame the connection's send buffer can ever hold.
    const int capacity = std::min<int>(kFrameBufferSize, CHalvornNetworkConnection::kSendCapacity - 1);
    // Held to the end of the function, because the search below shortens the entry in the shared
    // map itself and no other client may read a trial list.
    std::lock_guard<std::mutex> xLock(PresetListMutex());
    auto& lists = PresetLists();
    lists[std::string()] = xList;
    int length = Codec::BuildPresetListFrame(m_pFrame.get(), capacity, lists);
    if (length == 0) {
        // The lists outgrow one frame: the own list keeps as many entries as fit (the others are
        // sent as they are), so the program still sees a consistent, shorter list.
        auto& own = lists[std::string()];
        int keep = own.presets_size();
        int low = 0;
        int high = keep;
        // A full copy is needed because own refers to the entry inside the map, and each trial
        // rewrites it.
        Halvorn::Data::LegacyPreset::PluginPresetList full = own;
        // A binary search for the largest count that still fits. With 10 entries of which 6 fit,
        // it tries 5 (fits), 8 (too large), 6 (fits) and 7 (too large), and ends at 6. The + 1
        // rounds mid up; without it, low 6 and high 7 would give 6 again and the loop would not
        // end.
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            own.mutable_presets()->DeleteSubrange(0, own.presets_size());
            for (int i = 0; i < mid; ++i)
                *own.add_presets() = full.presets(i);
            if (Codec::BuildPresetListFrame(m_pFrame.get(), capacity, lists) > 0)
                low = mid;
            else
                high = mid - 1;
        }
        // The last trial may have been one that did not fit, so both the list and the frame are
        // built once more with the count found.
        own.mutable_presets()->DeleteSubrange(0, own.presets_size());
        for (int i = 0; i < low; ++i)
            *own.add_presets() = full.presets(i);
        length = Codec::BuildPresetListFrame(m_pFrame.get(), capacity, lists);
        std::fprintf(stderr, "Surface client: preset list cut to %d of %d entries to fit one frame\n", low, keep);
    }
    // A list as large as a frame may find the send buffer still holding the greeting: it is then
    // sent again from the next tick's poll instead of being lost.
    const bool bSent = Send(m_pFrame.get(), length);
    // Tried again just when there was a frame to send. Length 0 here means that even the shortened
    // list did not fit beside the others, and building it again on each poll would give the same
    // result.
    m_bPresetListDue = !bSent && length > 0;
    if (m_bPresetListDue)
        m_bPollDue = true;
}

// Answers the stored request of each slot in one of three ways: an empty frame marked valid when
// nothing was requested, the calculated curve when the slot is loaded, or the last response marked
// invalid when it is not. The requests stay stored, so the same points are calculated again
// whenever the curves become due.
void CHalvornMXClient::SendDisplayData() {
    CHalvornModelWithEngine& model = *m_pxModel;
    const int32_t slots = std::min<int32_t>(model.GetSubPluginSlotCount(), static_cast<int32_t>(m_viDisplayRequestCount.size()));
    for (int32_t i = 0; i < slots; ++i) {
        const size_t s = static_cast<size_t>(i);
        const int32_t n = m_viDisplayRequestCount[s];
        std::vector<float>& response = m_vvfDisplayResponse[s];
        if (n <= 0) {
            SendFrame([&](uint8_t* b, int c) { return Codec::BuildSendDisplayDataFrame(b, c, 0, nullptr, i, true); });
            continue;
        }
        bool valid = false;
        if (model.GetSubPluginFlag(i)) {
            bool skip = false;
            // The calculation is given n as its length, so the response must have room for n
            // values before the call.
            response.resize(static_cast<size_t>(n), 0.0f);
            valid = model.CalculateDisplayCurveFor(response.data(), m_vvfDisplayRequest[s].data(), n, i, 0, &skip);
            // A skipped slot sends no frame from here. Curves posted to the hub as SendDisplayData
            // messages go out through DisplayFilter instead.
            if (skip)
                continue;
        }
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildSendDisplayDataFrame(b, c, static_cast<int>(response.size()), response.data(), i, valid);
        });
    }
    m_bDisplayDue = false;
}

void CHalvornMXClient::StopSpectrum(int32_t activeConfig) {
    CHalvornEngine* engine = m_pxModel->GetEngine();
    // Configurations outside 1 to 6 are not read by SendSpectrum, so there is no stream to stop.
    if (engine == nullptr || activeConfig < 1 || activeConfig > 6)
        return;
    // The stored request with configuration 0: the analysers keep its setup and are fed no more.
    engine->ConfigureSpectrumTap(StoredSpectrumRequest(0));
}

// Builds the engine's request from the values stored by RequestSpectrum. Reading and stopping both
// use it and differ just in the configuration passed, so the engine sees the same setup in both
// cases.
SpectrumTapSetting CHalvornMXClient::StoredSpectrumRequest(int32_t channelConfig) const {
    SpectrumTapSetting xSetting;
    xSetting.iNumValues = m_iFftNumValues;
    xSetting.iMode = channelConfig;
    xSetting.aiSetup[0] = m_iFftBlockSize;
    xSetting.aiSetup[1] = m_iFftWindow;
    xSetting.aiSetup[2] = m_iFftSmooth;
    xSetting.afSetup[0] = m_fFftAttack;
    xSetting.afSetup[1] = m_fFftRelease;
    xSetting.afSetup[3] = kSpectrumMinimumHz;
    xSetting.afSetup[4] = kSpectrumMaximumHz;
    return xSetting;
}

// Moves from the active configuration to the requested one over successive ticks. After a request
// for 3 while 0 is active, the first tick just makes 3 active, and the following ticks read and
// send spectra. A request for 0, or a hidden plug-in, stops the stream and clears m_bFftPending;
// from then on nothing is read until RequestSpectrum raises the flag again.
void CHalvornMXClient::SendSpectrum() {
    const int32_t active = m_iFftActiveConfig;
    const int32_t requested = m_iFftChannelConfig;
    if (requested == active && m_bVisible) {
        if (requested < 1 || requested > 6)
            return;
        CHalvornEngine* engine = m_pxModel->GetEngine();
        const int32_t channels = SpectrumChannels(requested);
        // The engine writes one row of m_iFftNumValues floats for each channel, so the buffer must
        // hold their product: 512 values in configuration 3 need 1024 floats.
        if (engine == nullptr || m_iFftNumValues <= 0 ||
            m_vfFftBuffer.size() < static_cast<size_t>(m_iFftNumValues) * static_cast<size_t>(channels))
            return;
        m_iFftActiveConfig = requested;
        // When the engine has nothing to give, no frame is sent; the flag stays raised and the
        // next tick asks again.
        if (engine->ReadSpectrum(m_vfFftBuffer.data(), StoredSpectrumRequest(requested))) {
            SendFrame([&](uint8_t* b, int c) {
                return Codec::BuildSendFFTDataFrame(b, c, channels, m_iFftNumValues, m_vfFftBuffer.data(), requested);
            });
        }
        return;
    }
    if (requested != 0 && m_bVisible) {
        m_iFftActiveConfig = requested;
        return;
    }
    StopSpectrum(active);
    m_bFftPending = false;
    m_iFftActiveConfig = requested;
}

// Compares the model with what was last told and sends a frame for each difference. It runs on a
// timer tick after the greeting. Slots and the preset list are handled ahead of the parameters, so
// one full resend at the end covers all that called for it.
void CHalvornMXClient::Poll() {
    CHalvornModelWithEngine& model = *m_pxModel;
    if (model.GetHostIdentifier() != m_iLastHostId) {
        m_iLastHostId = model.GetHostIdentifier();
        const std::string hostVersion = Halvorn::Platform::GetHostVersionString();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildHostFrame(b, c, m_iLastHostId, hostVersion); });
    }
    if (model.GetWantsTrackNumber() != m_iLastWantsTrackNumber) {
        // The wish is stored before it is tested, so one wish leads to one request. The surface's
        // answer sets it back to 0 in the model, and a later wish then counts as a new change.
        m_iLastWantsTrackNumber = model.GetWantsTrackNumber();
        if (m_iLastWantsTrackNumber == 1 && !TrackValueFromHost(model.GetNumberSource()))
            SendFrame([](uint8_t* b, int c) { return Codec::BuildRequestTrackNumberFrame(b, c); });
    }
    if (model.GetFavouriteTrack() != m_bLastFavourite) {
        m_bLastFavourite = model.GetFavouriteTrack();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildFavouriteFrame(b, c, m_bLastFavourite); });
    }
    if (model.GetMainOutVolumeSelected() != m_bLastMainOutSelected || model.GetMainOutVolumeUUID() != m_sLastMainOutUuid) {
        m_bLastMainOutSelected = model.GetMainOutVolumeSelected();
        m_sLastMainOutUuid = model.GetMainOutVolumeUUID();
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildMainOutVolumeFrame(b, c, m_bLastMainOutSelected, m_sLastMainOutUuid);
        });
    }
    if (model.GetModuleInfoText() != m_sLastSubPluginInfo) {
        m_sLastSubPluginInfo = model.GetModuleInfoText();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubPluginInfoFrame(b, c, m_sLastSubPluginInfo); });
    }
    if (model.GetWantsTrackName() != m_iLastWantsTrackName) {
        m_iLastWantsTrackName = model.GetWantsTrackName();
        if (m_iLastWantsTrackName == 1 && !TrackValueFromHost(model.GetNameSource()))
            SendFrame([](uint8_t* b, int c) { return Codec::BuildTrackNameRequestFrame(b, c); });
    }
    // The colour request has no message of its own.
    m_iLastWantsTrackColour = model.GetWantsTrackColour();
    bool bResendAll = false;
    // Must come before the loop, which indexes the slot vectors up to the model's count. A newly
    // added slot starts with empty names, so a sub-plug-in in it shows up as a change.
    if (model.GetSubPluginSlotCount() != static_cast<int32_t>(m_vsSubPluginId.size()))
        ResizeSlots(model.GetSubPluginSlotCount());
    for (int32_t i = 0; i < model.GetSubPluginSlotCount(); ++i) {
        const size_t s = static_cast<size_t>(i);
        if (model.GetSubPluginIdentifier(i) != m_vsSubPluginId[s] || model.GetSubPluginTextB(i) != m_vsPageTableName[s]) {
            SendSubPlugin(i);
            m_bDisplayDue = true;
            // Another sub-plug-in may change names, units and texts while the values stay equal.
            // Comparing values would miss that, hence the full resend.
            bResendAll = true;
            SendEnablePresetManager(i);
        }
        if (model.GetSubPluginFlag(i) != m_vbSubPluginLoaded[s]) {
            const bool loaded = model.GetSubPluginFlag(i);
            SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubPluginIsLoadedFrame(b, c, loaded, i); });
            m_vbSubPluginLoaded[s] = loaded;
        }
        const bool sidechain = SubPluginSupportsSidechain(i);
        if (sidechain != m_vbSupportsSidechain[s]) {
            SendFrame([&](uint8_t* b, int c) { return Codec::BuildSupportsSidechainFrame(b, c, sidechain, i); });
            m_vbSupportsSidechain[s] = sidechain;
            // Reached just when support changes from yes to no; routings that still point at this
            // slot would otherwise feed an input that no longer exists.
            if (!sidechain)
                ReleaseSidechainRouting(i);
        }
    }
    if (model.GetSubSystemCollection() != m_iLastSubSystemCollection)
        SendSubSystemCollection();
    // SendPresetList clears this flag, or keeps it raised and asks for another poll when the list
    // could not be sent.
    if (m_bPresetListDue) {
        SendPresetList();
        bResendAll = true;
    }
    if (model.GetCurrentMultistate() != m_iLastMultistate) {
        m_iLastMultistate = model.GetCurrentMultistate();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildMultiStateFrame(b, c, m_iLastMultistate); });
    }
    if (model.GetUndoRedoIndex() != m_iLastUndoIndex || model.GetUndoRedoSize() != m_iLastUndoSize) {
        m_iLastUndoIndex = model.GetUndoRedoIndex();
        m_iLastUndoSize = model.GetUndoRedoSize();
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildUndoRedoInfoFrame(b, c, m_iLastUndoIndex, m_iLastUndoSize);
        });
    }
    if (CHalvornModelWithEngine::GetDefaultPresetText() != m_sLastDefaultPreset) {
        m_sLastDefaultPreset = CHalvornModelWithEngine::GetDefaultPresetText();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildDefaultPresetInfoFrame(b, c, m_sLastDefaultPreset); });
    }
    if (bResendAll) {
        SendAllParameters();
        m_bDisplayDue = true;
    }
    if (model.GetChannelInputs() != m_iLastInputs || model.GetChannelOutputs() != m_iLastOutputs) {
        m_iLastInputs = model.GetChannelInputs();
        m_iLastOutputs = model.GetChannelOutputs();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildChannelConfigFrame(b, c, m_iLastInputs, m_iLastOutputs); });
    }
    if (model.GetCurrentTrackUUID() != m_sLastTrackUuid) {
        m_sLastTrackUuid = model.GetCurrentTrackUUID();
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildTrackUUIDFrame(b, c, m_sLastTrackUuid, WireSource(model.GetUUIDSource()));
        });
    }
    // The update flag, raised by kUpdateTrackInfo, sends the name again even when it is unchanged;
    // the number and the colour below work the same way.
    if (model.GetCurrentTrackName() != m_sLastTrackName || m_bUpdateTrackName) {
        m_bUpdateTrackName = false;
        m_sLastTrackName = model.GetCurrentTrackName();
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildTrackNameFrame(b, c, m_sLastTrackName, WireSource(model.GetNameSource()));
        });
    }
    if (model.GetFavouriteLimitedTracks() != m_vsLastLimitedFavourites) {
        m_vsLastLimitedFavourites = model.GetFavouriteLimitedTracks();
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildLimitedFavouritesFrame(b, c, m_vsLastLimitedFavourites); });
    }
    // The source counts as well: the same number coming from another source is told again.
    // HandleServerMessage also sets the last number to -1 or -2 to make this comparison fail on
    // purpose.
    if (model.GetCurrentTrackNumber() != m_iLastTrackNumber ||
        ToWireSource(model.GetNumberSource()) != m_iLastTrackNumberSource || m_bUpdateTrackNumber) {
        m_bUpdateTrackNumber = false;
        SendTrackNumber();
    }
    if (model.GetCurrentTrackColour() != m_iLastTrackColour || m_bUpdateTrackColour) {
        m_bUpdateTrackColour = false;
        m_iLastTrackColour = model.GetCurrentTrackColour();
        SendFrame([&](uint8_t* b, int c) {
            return Codec::BuildTrackColorFrame(b, c, m_iLastTrackColour, WireSource(model.GetColourSource()));
        });
    }
    if (model.GetSelected(1) != m_iLastSelect)
        SendSelect();
}

// One tick: gathered notifications first, then either the greeting or the ordinary updates, then
// curves and spectrum. Without a usable connection it returns before taking the flags, so they
// stay gathered for later.
void CHalvornMXClient::OnTimer() {
    if (!CanSend())
        return;
    // Reads and clears in one atomic step, so a notification that arrives just afterwards is kept
    // for the next tick. The mark bit set by OnNotify makes the value non-zero even for a
    // notification without low flags.
    if (const int32_t flags = m_iPendingNotifications.exchange(0, std::memory_order_relaxed))
        HandleNotification(flags);
    // During the pause the rest of the tick is left out, while changed parameters have already
    // been sent by HandleNotification above. The due flags stay raised and are served after the
    // deadline.
    if (m_bHoldOff) {
        if (Halvorn::OS::CHalvornMainThread::Get().NowMilliseconds() <= m_iHoldOffDeadline)
            return;
        m_bHoldOff = false;
    }
    bool bOrdinary = true;
    if (!m_bInfoSent) {
        if (m_bStarted && m_bConnected) {
            // Opens the gate in Send for the greeting alone. m_bInfoSent is set afterwards, and
            // from then on other frames pass as well.
            m_bSendingGreeting = true;
            SendPluginInformation();
            m_bSendingGreeting = false;
            m_bInfoSent = true;
            bOrdinary = false;
        }
    }
    if (bOrdinary) {
        SendMeters();
        if (m_bPollDue && m_bStarted) {
            m_bPollDue = false;  // before the poll, which may raise it again
            Poll();
        }
        // The answer to kCopySnapshot, given from the timer instead of from within the message
        // handler.
        if (m_bCopySnapshotDue) {
            SendFrame([](uint8_t* b, int c) { return Codec::BuildCopySnapshotResponseFrame(b, c); });
            m_bCopySnapshotDue = false;
        }
        // Computed on each ordinary tick without waiting for a notification; the comparison keeps
        // an unchanged order from being sent again.
        const std::vector<int32_t> order = ComputeProcessOrder();
        if (order != m_viLastProcessOrder) {
            m_viLastProcessOrder = order;
            SendFrame([&](uint8_t* b, int c) { return Codec::BuildSubSystemProcessOrderFrame(b, c, order); });
        }
    }
    if (m_bDisplayDue)
        SendDisplayData();
    if (m_bFftPending)
        SendSpectrum();
}

// ---- Incoming -------------------------------------------------------------------------------------

bool CHalvornMXClient::HandleMessage(HubMessage* holder) {
    // Any other kind of hub message casts to null and is reported as not handled.
    auto* message = dynamic_cast<OSD::ServerMsg*>(GetOwnedMessage(holder));
    if (message == nullptr)
        return false;
    return HandleServerMessage(*message);
}

bool CHalvornMXClient::MessageFilter(HubMessage* message) {
    return HandleMessage(message);
}

// Takes two kinds of hub message for the surface: calculated display curves, which go out at once,
// and preset lists, which are stored and left to the next poll. Other messages are reported as not
// handled.
bool CHalvornMXClient::DisplayFilter(HubMessage* message) {
    google::protobuf::Message* owned = GetOwnedMessage(message);
    if (owned == nullptr)
        return false;
    if (auto* display = dynamic_cast<OSD::SendDisplayData*>(owned)) {
        const int32_t slot = display->sub_plugin_index();
        // A slot the client does not have has no request to match: the message is dropped.
        if (slot < 0 || static_cast<size_t>(slot) >= m_viDisplayRequestCount.size() ||
            display->values_size() != m_viDisplayRequestCount[static_cast<size_t>(slot)])
            return true;
        // The instance's project sees the curve before it goes out.
        if (m_pxModel != nullptr && m_pxModel->GetProject() != nullptr)
            m_pxModel->GetProject()->PrepareDisplayData(m_pxModel, display);
        OSD::ClientMsg xMessage;
        *xMessage.mutable_send_display_data() = *display;
        SendFrame([&](uint8_t* b, int c) { return Codec::BuildFrame(b, c, xMessage); });
        return true;
    }
    if (auto* envelope = dynamic_cast<Halvorn::Interface::Hub::Message*>(owned)) {
        if (!envelope->has_payload() || !envelope->payload().Is<Halvorn::Data::LegacyPreset::PluginPresetList>())
            return false;
        // A list whose bytes do not parse to their end is taken as far as they parsed, the
        // fields not reached at their defaults, as every command receiver takes its command.
        Halvorn::Data::LegacyPreset::PluginPresetList xList;
        (void)envelope->payload().UnpackTo(&xList);
        {
            // The lock covers just the map access and is released before the flags are raised. The
            // list replaces an earlier one of the same plug-in id.
            std::lock_guard<std::mutex> xLock(PresetListMutex());
            PresetLists()[xList.plugin_id()] = xList;
        }
        // Both flags are needed: the first says what to send, the second makes OnTimer run the
        // poll that looks at it.
        m_bPresetListDue = true;
        m_bPollDue = true;
        return true;
    }
    return false;
}

// Gives -1 for a parameter the model does not have. Real values lie in 0..1, so callers can tell
// the two apart: ReadRoutingValue passes it on unchanged, and Quantise turns it into 0.
float CHalvornMXClient::ReadParameter(int32_t id) const {
    if (id < 0 || id >= m_pxModel->GetParameterCount())
        return -1.0f;
    return m_pxModel->GetParameterValue(id, 1);
}

float CHalvornMXClient::ReadParameterDefault(int32_t id) const {
    // A parameter the product does not have has no default: it reads as "none" (-1).
    if (id < 0 || id >= m_pxModel->GetParameterCount())
        return -1.0f;
    return m_pxModel->GetParameterDefault(id);
}

void CHalvornMXClient::ApplyParameterFromSurface(int32_t id, float value) {
    // The surface's value is written to row 0, while the senders read row 1. No edit gesture is
    // opened here; the surface brackets its own moves with kFaderTouched.
    m_pxControllable->SetParameterValue(id, 0, Clamp01(value));
}

// Writes one value as a complete edit gesture of begin, set and end. The value is passed on
// unclamped, because a negative value such as -1 asks for the parameter's default and clamping
// would turn it into 0.
void CHalvornMXClient::BeginSetEnd(int32_t id, float value) {
    if (id < 0 || id >= m_pxControllable->GetParameterCount())
        return;
    m_pxControllable->BeginParameterEdit(id);
    m_pxControllable->SetParameterValue(id, 0, value);
    m_pxControllable->EndParameterEdit(id);
}

void CHalvornMXClient::SetDawParameter(int32_t id, float value) {
    if (id < 0 || id >= m_pxControllable->GetSecondTableCount() || !std::isfinite(value))
        return;
    const float clamped = Clamp01(value);
    // An unchanged value ends here, so the model's observers are notified just for real changes.
    if (m_pxControllable->GetSecondValue(id, 0) == clamped)
        return;
    m_pxControllable->SetSecondValue(id, 0, clamped);
    m_pxControllable->Notify(kNotifyDawParameters);
}

// Applies one message of the surface to the model. While the client is started it returns true for
// every server message, including kinds it has no case for; before that it returns false. Most
// answers are left to the timer through flags or altered last-sent values.
bool CHalvornMXClient::HandleServerMessage(const OSD::ServerMsg& message) {
    if (!m_bStarted || m_bClosing || m_pxModel == nullptr || m_pxControllable == nullptr)
        return false;
    CHalvornModelWithEngine& model = *m_pxControllable;
    switch (message.msg_case()) {
        case OSD::ServerMsg::kParameter: {
            const auto& p = message.parameter();
            if (p.id() >= 0 && p.id() < m_iParameterCount && p.id() < model.GetParameterCount() &&
                std::isfinite(p.value())) {
                ApplyParameterFromSurface(p.id(), p.value());
                // The order switch also lays out the nine order parameters, so setting it from the
                // surface rewrites them as well.
                if (p.id() == kOrderSwitchParameter)
                    ApplyOrderSwitchRule(Clamp01(p.value()));
            }
            break;
        }
        case OSD::ServerMsg::kDawParameter:
            SetDawParameter(message.daw_parameter().id(), message.daw_parameter().value());
            break;
        case OSD::ServerMsg::kParameters:
            for (const auto& entry : message.parameters().values()) {
                if (entry.id() < 0)
                    continue;
                // A value below -0.5 asks for the parameter's default; any other value is kept to
                // 0..1, and one that is not finite is dropped.
                float value = entry.value();
                if (!std::isfinite(value))
                    continue;
                // For example, -0.3 becomes 0 and 1.4 becomes 1, while -1 stays as it is and
                // reaches the model as a request for the default.
                if (value >= -0.5f)
                    value = Clamp01(value);
                if (entry.id() < m_iParameterCount)
                    BeginSetEnd(entry.id(), value);
                if (entry.id() == kOrderSwitchParameter)
                    ApplyOrderSwitchRule(Clamp01(value));
            }
            break;
        case OSD::ServerMsg::kFaderTouched: {
            const auto& f = message.fader_touched();
            if (f.id() < 0 || f.id() >= m_iParameterCount || f.id() >= model.GetParameterCount())
                break;
            // A touch opens the edit gesture and the release closes it; kParameter messages in
            // between write their values without brackets of their own.
            if (f.touched()) {
                // The gesture opens whatever the value; a value that is not finite is not applied.
                model.BeginParameterEdit(f.id());
                if (std::isfinite(f.value()))
                    ApplyParameterFromSurface(f.id(), f.value());
            } else {
                model.EndParameterEdit(f.id());
            }
            break;
        }
        case OSD::ServerMsg::kDawFaderTouched: {
            const auto& f = message.daw_fader_touched();
            if (f.id() >= 0 && f.id() < m_iParameterCount)
                SetDawParameter(f.id(), f.value());
            break;
        }
        case OSD::ServerMsg::kSelect:
            model.SetSelected(message.select().select() ? 1 : 0, 0);
            break;
        case OSD::ServerMsg::kTrackNumber:
            break;
        case OSD::ServerMsg::kAskNextTrackNumberResponse:
            model.SetTrackNumber(message.ask_next_track_number_response().id(), TrackSource::kApp);
            // With -1 as the last number, a poll sees the number just assigned as changed and
            // tells it to the surface with its source.
            m_iLastTrackNumber = -1;
            break;
        case OSD::ServerMsg::kRequestTrackNumberResponse:
            model.SetTrackNumber(message.request_track_number_response().id(), TrackSource::kUser);
            model.SetWantsTrackNumber(0);
            m_iLastTrackNumber = -1;
            break;
        case OSD::ServerMsg::kTrackNumberReleased:
            // A number owned by the host cannot be given up here. The client pauses, and then, the
            // last number being -1, the poll tells the host's number, say 5, again. The poll is
            // asked for explicitly because the model itself has not changed.
            if (model.GetNumberSource() == TrackSource::kHost) {
                m_iLastTrackNumber = -1;
                m_iHoldOffDeadline = Halvorn::OS::CHalvornMainThread::Get().NowMilliseconds() + kHoldOffMs;
                m_bHoldOff = true;
                m_bPollDue = true;
            } else {
                // The model goes back to no number. With -2 as the last number, the model's -1
                // counts as a change, and SendTrackNumber, seeing -1 from the application, asks
                // the surface for the next one.
                model.SetTrackNumber(-1, TrackSource::kApp);
                model.SetNumberSource(TrackSource::kApp);
                m_iLastTrackNumber = -2;
            }
            model.SetWantsTrackNumber(0);
            break;
        case OSD::ServerMsg::kTrackName:
            model.SetTrackName(message.track_name().track_name(), TrackSource::kUser);
            model.SetNameSource(TrackSource::kUser);
            model.SetWantsTrackName(0);
            break;
        case OSD::ServerMsg::kTrackColor: {
            // The model refuses a source it does not know; the request is answered either way.
            const int32_t source = message.track_color().track_color_source();
            model.SetTrackColour(message.track_color().track_color(), source);
            model.SetColourSource(source);
            model.SetWantsTrackColour(0);
            break;
        }
        case OSD::ServerMsg::kRequestDisplayData:
            RequestDisplayData(message.request_display_data());
            break;
        case OSD::ServerMsg::kRequestFftData:
            RequestSpectrum(message.request_fft_data());
            break;
        case OSD::ServerMsg::kSetSubPlugin: {
            const auto& s = message.set_sub_plugin();
            // Loads the sub-plug-in (the model empties "<standard>" for an empty id), resetting the
            // slot's values unless the surface asks to keep them.
            if (s.sub_plugin_index() >= 0 && s.sub_plugin_index() < model.GetSubPluginSlotCount())
                model.SetSubPluginIdentity(s.plugin_id(), s.page_table_name(), s.sub_plugin_index(),
                                           !s.retain_values(), false, 0);
            break;
        }
        case OSD::ServerMsg::kFavourite:
            model.SetFavouriteTrack(message.favourite().favourite());
            break;
        case OSD::ServerMsg::kLimitedFavourites: {
            const auto& uuids = message.limited_favourites().uuids();
            model.SetFavouriteLimitedTracks(std::vector<std::string>(uuids.begin(), uuids.end()));
            break;
        }
        case OSD::ServerMsg::kMainOutVolume:
            model.SetMainOutVolumeSelected(message.main_out_volume().selected());
            model.SetMainOutVolumeUUID(message.main_out_volume().uuid());
            break;
        case OSD::ServerMsg::kChangeOrder:
            ChangeOrder(message.change_order().sub_plugin_index(), message.change_order().position());
            break;
        case OSD::ServerMsg::kPresetOp: {
            // The envelope belongs to the holder through the unique_ptr from the next lines on, so
            // it must not be deleted here.
            auto* envelope = new Halvorn::Interface::Hub::Message;
            envelope->mutable_payload()->PackFrom(message.preset_op());
            HubMessage xHolder{std::unique_ptr<google::protobuf::Message>(envelope)};
            model.PostHubMessage(&xHolder, true);
            break;
        }
        case OSD::ServerMsg::kMultiState: {
            // The state comes from the wire, so it is checked against the model's count before
            // use, and it is ignored while multistates are switched off.
            const int32_t state = message.multi_state().state();
            if (state >= 0 && state < model.GetMultistateCount() && CHalvornModelWithEngine::GetMultistatesEnabled())
                model.SwitchMultistate(state);
            break;
        }
        case OSD::ServerMsg::kSetting:
            if (m_pxSettings != nullptr)
                m_pxSettings->SaveAllGroups();
            break;
        case OSD::ServerMsg::kUndoRedo: {
            // Negated in 64 bits: the most negative count undoes as far as the history goes
            // instead of overflowing.
            const int64_t steps = message.undo_redo().steps();
            if (steps < 0)
                model.Undo(static_cast<int32_t>(std::min<int64_t>(-steps, std::numeric_limits<int32_t>::max())));
            else if (steps > 0)
                model.Redo(static_cast<int32_t>(steps));
            break;
        }
        case OSD::ServerMsg::kPluginVisible:
            // Hiding the plug-in keeps parameter changes from making curves due, and lets
            // SendSpectrum stop a running stream on the next tick.
            m_bVisible = message.plugin_visible().visible();
            break;
        case OSD::ServerMsg::kSaveToMultiState: {
            const int32_t state = message.save_to_multi_state().state_to();
            if (state >= 0 && state < model.GetMultistateCount() && CHalvornModelWithEngine::GetMultistatesEnabled())
                model.StoreMultistate(state);
            break;
        }
        case OSD::ServerMsg::kSetSubSystemCollection:
            model.SelectSubSystemCollection(message.set_sub_system_collection().sub_system_collection());
            break;
        case OSD::ServerMsg::kSubPluginVisible:
            model.ShowSubPlugin(message.sub_plugin_visible().sub_plugin_index());
            break;
        case OSD::ServerMsg::kSetDefaultPreset:
            model.SetDefaultPresetUUID(message.set_default_preset().uuid());
            break;
        case OSD::ServerMsg::kCopySnapshot: {
            // Copies the state first and broadcasts afterwards, so that receivers of the message
            // find the new copy already in place. The reply to the surface follows on a later
            // tick.
            model.CopyStateToClipboard();
            Halvorn::Interface::Hub::Message xEnvelope;
            xEnvelope.mutable_payload()->PackFrom(Halvorn::Command::Plugin::CopiedSnapshot());
            HubMux::Broadcast(xEnvelope);
            m_bCopySnapshotDue = true;
            break;
        }
        case OSD::ServerMsg::kPasteSnapshot:
            model.PasteStateFromClipboard();
            break;
        case OSD::ServerMsg::kUpdateTrackInfo:
            // The three flags make the poll send number, name and colour even when they equal what
            // was last told.
            m_bUpdateTrackNumber = true;
            m_bUpdateTrackName = true;
            m_bUpdateTrackColour = true;
            m_bPollDue = true;
            break;
        default:
            break;
    }
    return true;
}

// Stores the points at which the surface wants a slot's curve and leaves the calculation to the
// timer. The request stays in force until another replaces it; one with no values, too many values
// or an unknown slot is ignored and leaves the earlier one in place.
void CHalvornMXClient::RequestDisplayData(const OSD::RequestDisplayData& request) {
    const int32_t n = request.values_size();
    const int32_t slot = request.sub_plugin_index();
    if (n < 1 || n > kMaximumDisplayValues || slot < 0 || slot >= m_pxModel->GetSubPluginSlotCount())
        return;
    // The model may have gained slots since the vectors were last sized; they are brought up to
    // its count before being indexed.
    if (static_cast<size_t>(slot) >= m_viDisplayRequestCount.size())
        ResizeSlots(m_pxModel->GetSubPluginSlotCount());
    const size_t s = static_cast<size_t>(slot);
    m_viDisplayRequestCount[s] = n;
    m_vvfDisplayRequest[s].assign(request.values().begin(), request.values().end());
    m_vvfDisplayResponse[s].resize(static_cast<size_t>(n), 0.0f);
    m_bDisplayDue = true;
}

// Checks and stores a spectrum request; SendSpectrum carries it out on the ticks that follow. Both
// refusals come before the first assignment, so a refused request leaves the running one
// untouched.
void CHalvornMXClient::RequestSpectrum(const OSD::RequestFFTData& request) {
    const int32_t config = request.channel_config();
    // A request that asks for a stream with no values, or with more than a frame can carry, is
    // refused; channel configuration 0 (stop) needs no values.
    if (config != 0 && (request.num_values() < 1 || request.num_values() > kMaximumSpectrumValues))
        return;
    // The smoothing times go to the analyser's filters: values that are not finite are refused.
    if (!std::isfinite(request.time_avg_attack_fract()) || !std::isfinite(request.time_avg_release()))
        return;
    m_iFftNumValues = config != 0 ? request.num_values() : 0;
    m_iFftChannelConfig = config;
    m_iFftBlockSize = request.fft_block_size();
    m_iFftWindow = request.window_function();
    m_iFftSmooth = request.smooth_size();
    m_fFftAttack = request.time_avg_attack_fract();
    m_fFftRelease = request.time_avg_release();
    // Sized here so that reading on the timer needs no allocation. A stop request has no values
    // and empties the buffer.
    m_vfFftBuffer.assign(static_cast<size_t>(m_iFftNumValues) * static_cast<size_t>(std::max(SpectrumChannels(config), 1)),
                         0.0f);
    // A stop request raises the flag just when a stream is active, because there is nothing to
    // wind down otherwise.
    if (m_iFftActiveConfig != 0 || config != 0)
        m_bFftPending = true;
}

// ---- Side-chain routing ---------------------------------------------------------------------------

bool CHalvornMXClient::SubPluginSupportsSidechain(int32_t slot) const {
    const CHalvornEngine* engine = m_pxModel->GetEngine();
    return engine != nullptr && slot >= 0 && slot < m_pxModel->GetSubPluginSlotCount() &&
           engine->ModuleHasSideChainInput(slot);
}

// Gives 0 for a continuous or unknown parameter, so callers can treat any count below 2 as having
// no steps.
int32_t CHalvornMXClient::HostStepCount(int32_t index) const {
    // The engine answers for its own parameter behind the host's index.
    const CHalvornEngine* engine = m_pxModel->GetEngine();
    const int32_t parameter = m_pxModel->EngineParameterIndex(index);
    if (engine == nullptr || parameter < 0 || !engine->IsHostParameterStepped(parameter))
        return 0;
    return std::max(engine->GetHostParameterStepCount(parameter), 0);
}

// Reads a parameter and snaps it to its step grid, so that it can be compared with the routing
// table. With 4 steps, 0.5 gives trunc(4 * 0.5) / 3 = 2/3, and 1.0 gives 4/3, which is cut to 1.
// Above 1000 steps it rounds to the nearest step instead. Missing or unstepped parameters come
// back as read.
float CHalvornMXClient::ReadRoutingValue(int32_t id) const {
    float v = ReadParameter(id);
    const int32_t n = HostStepCount(id);
    if (v < 0.0f || n < 2)
        return v;
    const float scaled = n > 1000 ? static_cast<float>(n - 1) * v + 0.5f : static_cast<float>(n) * v;
    v = std::trunc(scaled) / static_cast<float>(n - 1);
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void CHalvornMXClient::ReleaseSidechainRouting(int32_t slot) {
    // Two routings feed a slot's side-chain input, each set by a pair of parameters: the source
    // switch and its selector (3 and 118), and the second source and its selector (31 and 119).
    // A slot whose sub-plug-in takes no side-chain any longer releases the routings that point
    // at it. Odd slots 1 to 7 only.
    // Per slot, the values that point a routing at it: parameter 118 (with 3 on) for the first,
    // parameters 31 and 119 for the second.
    struct Routing {
        int32_t slot;
        float selector;
        float secondSource;
        float secondSelector;
    };
    static const Routing kRoutings[] = {
        {1, 2.0f / 3.0f, 1.0f, 0.0f},
        {3, 0.0f, 0.5f, 0.0f},
        {5, 1.0f, 1.0f, 1.0f},
        {7, 1.0f / 3.0f, 0.5f, 1.0f},
    };
    const Routing* routing = nullptr;
    for (const Routing& r : kRoutings)
        if (r.slot == slot)
            routing = &r;
    // Slots without a table row have no routing to release.
    if (routing == nullptr || m_pxControllable == nullptr)
        return;
    // The values are fractions such as 2/3 computed in floating point, so they are compared with a
    // tolerance far smaller than the distance between table entries.
    auto same = [](float a, float b) { return std::fabs(a - b) < 0.0001f; };
    // All four values are read before anything is written, so releasing the first routing cannot
    // change the test of the second.
    const float source = ReadRoutingValue(kSidechainSource);
    const float selector = ReadRoutingValue(kSidechainSelector);
    const float secondSource = ReadRoutingValue(kSecondSidechainSource);
    const float secondSelector = ReadRoutingValue(kSecondSidechainSelector);
    // For slot 1 the first routing matches when the switch is at 1 and the selector at 2/3; both
    // are then set to 0. The second pair is tested separately, so one call may release both.
    if (same(source, 1.0f) && same(selector, routing->selector)) {
        BeginSetEnd(kSidechainSelector, 0.0f);
        BeginSetEnd(kSidechainSource, 0.0f);
    }
    if (same(secondSource, routing->secondSource) && same(secondSelector, routing->secondSelector)) {
        BeginSetEnd(kSecondSidechainSource, 0.0f);
        BeginSetEnd(kSecondSidechainSelector, 0.0f);
    }
}

// ---- Processing order -----------------------------------------------------------------------------

int32_t CHalvornMXClient::ToWireSource(int32_t modelSource) {
    // The fourth source is the host's other route to the track (it takes over the number the way
    // the host does), so the program sees it as coming from the host.
    if (modelSource == TrackSource::kFourth)
        return OSD::eValueFromHost;
    // Sources 0 to 2 have the same numbers on the wire; anything else unknown is told as set by
    // the user.
    if (modelSource < 0 || modelSource > 2)
        return OSD::eValueFromUser;
    return modelSource;
}

// Maps the nine order codes to multiples of 1/8: code 8 is 0, code 0 is 0.125 and code 4 is 1. An
// unknown code gives -1, which asks for the parameter's default when written. OrderValueToCode is
// the inverse, and the two must be changed together.
float CHalvornMXClient::OrderCodeToValue(int32_t code) {
    static const float kValues[kOrderLength] = {0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 0.375f, 0.625f, 0.875f, 0.0f};
    if (code < 0 || code >= kOrderLength)
        return -1.0f;
    return kValues[code];
}

// The limits lie halfway between neighbouring values of OrderCodeToValue, so inexact values still
// find their code: 0.4 lies below 0.4375 and gives 5, whose exact value is 0.375. A missing
// parameter, read as -1, gives 8.
int32_t CHalvornMXClient::OrderValueToCode(float v) {
    if (v < 0.0625f) return 8;
    if (v < 0.1875f) return 0;
    if (v < 0.3125f) return 1;
    if (v < 0.4375f) return 5;
    if (v < 0.5625f) return 2;
    if (v < 0.6875f) return 6;
    if (v < 0.8125f) return 3;
    if (v < 0.9375f) return 7;
    return 4;
}

// Builds the default order from the default values of nine consecutive parameters, one for each
// place.
std::vector<int32_t> CHalvornMXClient::ReadDefaultProcessOrder() const {
    std::vector<int32_t> order(kOrderLength);
    for (int32_t j = 0; j < kOrderLength; ++j)
        order[static_cast<size_t>(j)] = OrderValueToCode(ReadParameterDefault(kFirstOrderParameter + j));
    return order;
}

// Rearranges codes 1, 2 and 3 among places 3, 5 and 6 and leaves the other places alone. A switch
// value of 0.5, for instance, puts 1 at place 3, 3 at place 5 and 2 at place 6. The order is taken
// by value, so the caller's copy stays as it was; one that is too short is filled up with code 8
// first.
std::vector<int32_t> CHalvornMXClient::ApplyOrderSwitch(std::vector<int32_t> order, float s) {
    if (order.size() < static_cast<size_t>(kOrderLength))
        order.resize(kOrderLength, 8);
    if (s < 0.25f) {
        order[3] = 1; order[5] = 2; order[6] = 3;
    } else if (s < 0.75f) {
        order[3] = 1; order[5] = 3; order[6] = 2;
    } else {
        order[3] = 2; order[5] = 1; order[6] = 3;
    }
    return order;
}

// Looks for each of the nine codes. In an order of nine places, finding them all also means that
// none appears twice.
bool CHalvornMXClient::IsValidProcessOrder(const std::vector<int32_t>& order) {
    for (int32_t code = 0; code < kOrderLength; ++code)
        if (std::find(order.begin(), order.end(), code) == order.end())
            return false;
    return true;
}

namespace {
// Snaps a value to a grid and cuts it to 0..1. With 3 steps and scale 0.5, 0.4 gives trunc(1.2) *
// 0.5 = 0.5, and 1.0 gives 1.5, cut to 1. With 9 steps and scale 0.125, 0.5 gives 4 * 0.125 = 0.5.
// A missing parameter (-1) ends at 0.
float Quantise(float v, float steps, float scale) {
    const float q = std::trunc(steps * v) * scale;
    return q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
}
}  // namespace

// Works out the order in force from two competing controls. While the switch is away from its
// default, its layout applied to the default order counts; once it is at its default, the nine
// order parameters decide and replace every place.
std::vector<int32_t> CHalvornMXClient::ComputeProcessOrder() const {
    if (m_pxModel == nullptr)
        return std::vector<int32_t>(kOrderLength, 8);
    const float s = Quantise(ReadParameter(kOrderSwitchParameter), 3.0f, 0.5f);
    std::vector<int32_t> order = ApplyOrderSwitch(ReadDefaultProcessOrder(), s);
    if (std::fabs(s - ReadParameterDefault(kOrderSwitchParameter)) < 0.0001f) {
        for (int32_t j = 0; j < kOrderLength; ++j)
            order[static_cast<size_t>(j)] =
                OrderValueToCode(Quantise(ReadParameter(kFirstOrderParameter + j), 9.0f, 0.125f));
    }
    return order;
}

// Each place is written as an edit gesture of its own, so the model passes through intermediate
// orders on the way, and codes may appear twice until the last write.
void CHalvornMXClient::WriteProcessOrder(const std::vector<int32_t>& order) {
    for (int32_t j = 0; j < kOrderLength && static_cast<size_t>(j) < order.size(); ++j)
        BeginSetEnd(kFirstOrderParameter + j, OrderCodeToValue(order[static_cast<size_t>(j)]));
}

// Copies the layout the switch stands for into the nine order parameters, so that they agree with
// it.
void CHalvornMXClient::ApplyOrderSwitchRule(float switchValue) {
    WriteProcessOrder(ApplyOrderSwitch(ReadDefaultProcessOrder(), switchValue));
}

// Moves one code to a new place and writes the whole order back. If the code is not in the current
// order, or the result lacks one of the nine codes, the default order is written instead.
void CHalvornMXClient::ChangeOrder(int32_t code, int32_t position) {
    // The order has nine places: a target outside them leaves the order as it is.
    if (position < 0 || position >= kOrderLength)
        return;
    std::vector<int32_t> order = ComputeProcessOrder();
    auto it = std::find(order.begin(), order.end(), code);
    if (it == order.end()) {
        order = ReadDefaultProcessOrder();
    } else {
        const int32_t k = static_cast<int32_t>(it - order.begin());
        // Rotating shifts just the entries between the old and the new place and keeps their
        // sequence. In 0 1 2 3 4, moving code 1 to place 3 gives 0 2 3 1 4; moving code 3 to place
        // 1 gives 0 3 1 2 4.
        if (k < position)
            std::rotate(order.begin() + k, order.begin() + k + 1, order.begin() + position + 1);
        else if (k > position)
            std::rotate(order.begin() + position, order.begin() + k, order.begin() + k + 1);
        order[static_cast<size_t>(position)] = code;
        // The order parameters can be set one by one, so two of them may hold the same code while
        // another code is missing. Moving an entry cannot repair that.
        if (!IsValidProcessOrder(order))
            order = ReadDefaultProcessOrder();
    }
    WriteProcessOrder(order);
    // The switch returns to its default because ComputeProcessOrder reads the nine parameters just
    // in that position. Setting it through BeginSetEnd does not run ApplyOrderSwitchRule, so the
    // order written above stays.
    BeginSetEnd(kOrderSwitchParameter, ReadParameterDefault(kOrderSwitchParameter));
}
