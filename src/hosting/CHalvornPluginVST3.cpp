/*
 * Hosts one VST 3 effect per object: Load finds or loads the bundle's module in a process-wide
 * table, creates the component from the factory's first class, finds its controller, sets up the
 * buses and activates it. Parameter changes go to the controller at once and wait for the
 * processor in one atomic word per parameter, which the next block takes; values the processor
 * reports come back through a second set of words. Process and GetState take turns at the
 * processor through m_bProcessBusy, and the service lock guards the flag that says whether an
 * instance is processing.
 */
#include "CHalvornPluginVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "CHalvornVST3HostService.h"
#include "Halvorn.Data.VST3Persistence.pb.h"
#include "HalvornDisplayData.h"
#include "HalvornModules.h"
#include "HalvornProductSettings.h"
#include "runtime/CHalvornMainThread.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using Halvorn::Hosting::Utf16ToUtf8;
using Halvorn::Hosting::Utf8ToUtf16;

// ---- Module table -------------------------------------------------------------------------------

struct CHalvornPluginVST3::ModuleRecord {
    // What the factory says of one class. xInfo2 is filled through IPluginFactory2, which a
    // factory need not offer; bHasInfo2 tells whether it was asked, so readers of the version and
    // subcategories test it first.
    struct ClassRecord {
        PClassInfo xInfo{};
        PClassInfo2 xInfo2{};
        bool bHasInfo2 = false;
    };
    HalvornLibraryHandle hLibrary = nullptr;
    IPluginFactory* pxFactory = nullptr;
    IPluginFactory2* pxFactory2 = nullptr;
    PFactoryInfo xFactoryInfo{};
    std::vector<ClassRecord> vxClasses;
};

namespace {

// Modules stay loaded for the life of the process: their libraries stay open and their factories
// alive (destroying the table at exit releases neither). Loads of different bundles may come from
// different threads, so the table has a lock; a module is loaded with it held.
std::mutex g_xModuleLock;
// Created on first use and held by a plain pointer, so no static destructor runs over the records
// at exit.
std::map<std::string, CHalvornPluginVST3::ModuleRecord*>* g_pmapVST3Modules = nullptr;

// Call with g_xModuleLock held: neither the creation here nor the map itself is otherwise
// protected.
std::map<std::string, CHalvornPluginVST3::ModuleRecord*>& ModuleTable()
{
    if (!g_pmapVST3Modules)
        g_pmapVST3Modules = new std::map<std::string, CHalvornPluginVST3::ModuleRecord*>();
    return *g_pmapVST3Modules;
}

// A class record's text field, which the effect may leave without a terminator.
template <size_t N>
std::string FixedText(const char (&acText)[N])
{
    // strnlen stops at N, so an array filled to its last character gives N characters and nothing
    // behind it is read.
    return std::string(acText, strnlen(acText, N));
}

float Clamp01(float f)
{
    // NaN fails both range tests and then f == f, so it becomes 0. Thus 1.7 gives 1, -0.2 gives 0,
    // 0.3 stays as it is.
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : (f == f ? f : 0.0f));
}

float FloatOfBits(uint32_t uBits)
{
    // Copying the bytes keeps the bit pattern without breaking the aliasing rules a pointer cast
    // would break.
    float f;
    std::memcpy(&f, &uBits, sizeof f);
    return f;
}

std::string FloatText(float fValue)
{
    char acText[32];
    // "%g" writes up to six significant digits and drops trailing zeros: 20.0 gives "20", -12.5
    // gives "-12.5".
    std::snprintf(acText, sizeof acText, "%g", static_cast<double>(fValue));
    return acText;
}

// The pointer returned carries a reference of its own, as queryInterface requires, and the caller
// gives it back, here mostly through ReleaseAndClear. Null means no object or no such interface.
template <class Interface>
Interface* QueryInterface(FUnknown* pxObject)
{
    if (!pxObject)
        return nullptr;
    void* pResult = nullptr;
    if (pxObject->queryInterface(Interface::iid, &pResult) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(pResult);
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time.
template <class Interface>
void ReleaseAndClear(Interface*& rpxObject)
{
    if (rpxObject)
        rpxObject->release();
    rpxObject = nullptr;
}

// Limits beyond which an effect's counts are not believed: a controller with more parameters is
// refused, and buses past the limit are not used.
constexpr int32_t kMaxParameters = 1 << 16;
constexpr int32_t kMaxBuses = 64;
// The channel count of a single bus is cut to this in SetUpBuses, which bounds the pointer arrays
// that Process fills.
constexpr int32_t kMaxBusChannels = 64;

// restartComponent answers kNotImplemented when one of these is set. The two flags it acts on,
// kParamValuesChanged (4) and kLatencyChanged (8), are left out, which is why bits 2 and 3 of
// 0x7F3 are clear.
constexpr int32_t kUnhandledRestartFlags = kReloadComponent | kIoChanged | kParamTitlesChanged |
                                           kMidiCCAssignmentChanged | kNoteExpressionChanged | kIoTitlesChanged |
                                           kPrefetchableSupportChanged | kRoutingInfoChanged | kKeyswitchChanged;
static_assert(kUnhandledRestartFlags == 0x7F3, "restart flags this host does not act on");

}  // namespace

// ---- Registration with the host service ------------------------------------------------------------

// Shared by an instance and its registration job: the job may run after the instance has gone.
struct CHalvornPluginVST3::RegistrationTicket {
    // Starts at 1 for the instance; the job's constructor adds the second reference.
    std::atomic<int32_t> iReferences{1};
    CHalvornPluginVST3* pxInstance = nullptr;  // null once the instance goes; changed under the lock
    void Release()
    {
        // fetch_sub returns the count before the subtraction, so the holder that sees 1 is the
        // last and frees the ticket, whichever of instance and job goes first.
        if (iReferences.fetch_sub(1) == 1)
            delete this;
    }
};

// Adds the instance to the host service when the main thread runs it. The lock is held across both
// the test and the registration, so the destructor cannot clear pxInstance between them; once it
// is cleared, Run does nothing.
class CHalvornPluginVST3::RegistrationJob : public Halvorn::OS::CHalvornMainJob
{
public:
    explicit RegistrationJob(RegistrationTicket* pxTicket) : m_pxTicket(pxTicket) { m_pxTicket->iReferences++; }
    ~RegistrationJob() override { m_pxTicket->Release(); }
    void Run() override
    {
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        if (m_pxTicket->pxInstance)
            CHalvornVST3HostService::RegisterLocked(m_pxTicket->pxInstance);
    }

private:
    RegistrationTicket* m_pxTicket;
};

// ---- Construction and unloading -----------------------------------------------------------------

CHalvornPluginVST3::CHalvornPluginVST3(int32_t iSlot, IHalvornPluginHostCallbacks* pxHostCallbacks,
                                       IOwnerListener* pxOwner)
    : CHalvornPlugin(iSlot, pxHostCallbacks, pxOwner)
{
}

// Takes the effect down in the reverse order of Load: out of the service's reach first, then
// stopped, deactivated, disconnected, terminated and released. Each step tests its pointer, since
// Load may have failed at any point and left the later members null.
CHalvornPluginVST3::~CHalvornPluginVST3()
{
    {
        // One hold of the lock covers leaving the service and clearing the ticket, so a
        // registration job runs wholly before this, and is undone here, or wholly after it, and
        // finds no instance.
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        if (m_bRegistered && CHalvornVST3HostService::Get())
            CHalvornVST3HostService::Get()->RemoveLocked(this);
        if (m_pxTicket)
            m_pxTicket->pxInstance = nullptr;
    }
    // CollectOutputChanges nulls this pointer when it hands the job over, so a job found here
    // still belongs to the instance. Deleting it gives back the job's reference to the ticket.
    delete m_pxRegistrationJob;  // never posted
    m_pxRegistrationJob = nullptr;
    if (m_pxTicket)
        m_pxTicket->Release();
    m_pxTicket = nullptr;

    // Out of the list for good above; nothing reads the flag any more.
    if (!m_bProcessingStopped.exchange(true) && m_pxProcessor)
        m_pxProcessor->setProcessing(false);
    // VST 3 wants processing switched off before the component is deactivated, and the component
    // inactive before it is terminated.
    if (m_pxComponent)
        m_pxComponent->setActive(false);
    ReleaseAndClear(m_pxExtension);
    // Both sides are disconnected while both still live, so neither keeps a pointer to a peer that
    // has been terminated.
    if (m_pxComponentConnection && m_pxControllerConnection) {
        m_pxComponentConnection->disconnect(m_pxControllerConnection);
        m_pxControllerConnection->disconnect(m_pxComponentConnection);
    }
    ReleaseAndClear(m_pxComponentConnection);
    ReleaseAndClear(m_pxControllerConnection);
    if (m_pxController) {
        // The handler is this object, which is about to go, so the controller must let go of it
        // before anything else happens to it.
        m_pxController->setComponentHandler(nullptr);
        // When component and controller are one object, the component's terminate below ends both;
        // terminating here too would end it twice.
        if (m_bSeparateController)
            m_pxController->terminate();
        ReleaseAndClear(m_pxController);
    }
    ReleaseAndClear(m_pxProcessor);
    if (m_pxComponent) {
        m_pxComponent->terminate();
        ReleaseAndClear(m_pxComponent);
    }
}

std::string CHalvornPluginVST3::ModulePathOf(const std::string& sPath)
{
    // Gives the key of the module table: the path up to and including its last ".vst3".
    // "/a/Foo.vst3/Contents/MacOS/Foo" becomes "/a/Foo.vst3", so two paths into one bundle share a
    // module. A path without the suffix stays whole, and one under five characters cannot hold it.
    if (sPath.size() < 5)
        return sPath;
    const size_t uAt = sPath.rfind(".vst3");
    return uAt == std::string::npos ? sPath : sPath.substr(0, uAt + 5);
}

// Writes the 16 bytes in memory order as upper-case hex in groups of 4, 2, 2, 2 and 6: bytes 00,
// 11, 22 up to FF give "{00112233-4455-6677-8899-AABBCCDDEEFF}", 38 characters with the braces.
// Page tables are matched against this text, so its form must not change.
std::string CHalvornPluginVST3::ClassIdText(const TUID cid)
{
    static const size_t kGroups[] = {4, 2, 2, 2, 6};
    std::string sText = "{";
    size_t uByte = 0;
    for (size_t g = 0; g < 5; ++g) {
        if (g > 0)
            sText += '-';
        for (size_t k = 0; k < kGroups[g]; ++k, ++uByte) {
            char acHex[3];
            // The cast to uint8_t comes first because char may be signed: a byte of F0 would
            // otherwise widen to FFFFFFF0, and the buffer would keep just its first two digits.
            std::snprintf(acHex, sizeof acHex, "%02X", static_cast<unsigned>(static_cast<uint8_t>(cid[uByte])));
            sText += acHex;
        }
    }
    return sText + "}";
}

size_t CHalvornPluginVST3::GetLoadedModuleCount()
{
    // The table does not exist until the first load, which counts as no modules.
    std::lock_guard<std::mutex> xLock(g_xModuleLock);
    return g_pmapVST3Modules ? g_pmapVST3Modules->size() : 0;
}

// ---- Loading --------------------------------------------------------------------------------------

int32_t CHalvornPluginVST3::LoadModule(const std::string& sLibraryPath, ModuleRecord** ppxRecord)
{
    // Runs with g_xModuleLock held by Load and with m_sModulePath already set, as that is the key.
    // Holding the lock throughout means two threads loading one bundle get one record: the second
    // finds what the first stored.
    auto& rmapModules = ModuleTable();
    auto it = rmapModules.find(m_sModulePath);
    if (it != rmapModules.end()) {
        *ppxRecord = it->second;
        return kLoadOk;
    }
    // A failure from here on stores no record, so a later load of the same bundle goes through all
    // the steps again.
    HalvornLibraryHandle hLibrary = Halvorn::OS::LoadLibrary(sLibraryPath);
    if (!hLibrary)
        return FailLibrary(kLoadLibraryFailed, sLibraryPath);
    // From here on the library stays open, also when its factory fails: a module may not be
    // unloadable once its entry ran.
    if (!Halvorn::OS::CallBundleEntry(hLibrary, m_sModulePath))
        return Fail(kLoadLibraryFailed, HalvornLoadFailure::kEntryReturnedNothing,
                    sLibraryPath + ": the module's entry (ModuleEntry) refused to start");
    auto pfnGetFactory = reinterpret_cast<GetFactoryProc>(Halvorn::OS::GetSymbol(hLibrary, "GetPluginFactory"));
    if (!pfnGetFactory)
        return Fail(kLoadRefused, HalvornLoadFailure::kNoEntry, sLibraryPath + ": exports no GetPluginFactory");
    // The reference that comes with the factory passes to the record and is given back just when
    // the record is not stored.
    IPluginFactory* pxFactory = pfnGetFactory();
    if (!pxFactory)
        return Fail(kLoadRefused, HalvornLoadFailure::kEntryReturnedNothing,
                    sLibraryPath + ": GetPluginFactory returned no factory");

    // The unique_ptr owns the record until it enters the table, so the early return below frees
    // it.
    auto pxRecord = std::make_unique<ModuleRecord>();
    pxRecord->hLibrary = hLibrary;
    pxRecord->pxFactory = pxFactory;
    pxRecord->pxFactory2 = QueryInterface<IPluginFactory2>(pxFactory);
    pxFactory->getFactoryInfo(&pxRecord->xFactoryInfo);
    for (int32 i = 0; i < pxFactory->countClasses(); ++i) {
        pxRecord->vxClasses.emplace_back();
        ModuleRecord::ClassRecord& xClass = pxRecord->vxClasses.back();
        pxFactory->getClassInfo(i, &xClass.xInfo);
        // The records start zeroed, so a field the factory does not fill reads as an empty text
        // later.
        if (pxRecord->pxFactory2) {
            pxRecord->pxFactory2->getClassInfo2(i, &xClass.xInfo2);
            xClass.bHasInfo2 = true;
        }
    }
    // Load takes vxClasses.front() without a test, so a record with no classes must never enter
    // the table.
    if (pxRecord->vxClasses.empty()) {
        // Nothing of the module is kept; its references go back, its library stays open.
        ReleaseAndClear(pxRecord->pxFactory2);
        pxFactory->release();
        return Fail(kLoadRefused, HalvornLoadFailure::kRefused, sLibraryPath + ": the factory offers no plug-in");
    }
    *ppxRecord = pxRecord.get();
    // Ownership passes to the table for good; the pointer handed out above stays valid because
    // records are not deleted.
    rmapModules[m_sModulePath] = pxRecord.release();
    return kLoadOk;
}

int32_t CHalvornPluginVST3::Load(const std::string& sPath, int32_t iSampleRate, bool /*bOpenOnly*/,
                                 int32_t iBlockSize, const CHalvornPluginPagetable* pxPagetable)
{
    if (m_pxComponent)
        return kLoadRefused;  // one effect per object
    // The set-up must be complete before Reconfigure below passes it to setupProcessing.
    // m_iBlockSize holds the same length as an atomic, for Process to read on the audio thread.
    m_xSetup.maxSamplesPerBlock = iBlockSize;
    m_iBlockSize.exchange(iBlockSize);
    m_xSetup.sampleRate = static_cast<double>(iSampleRate);
    m_sModulePath = ModulePathOf(sPath);

    ModuleRecord* pxRecord = nullptr;
    {
        // The lock covers the table and the loading of the module, not the creation of the effect.
        std::lock_guard<std::mutex> xLock(g_xModuleLock);
        const int32_t iResult = LoadModule(sPath, &pxRecord);
        if (iResult != kLoadOk)
            return iResult;
    }
    // Records are never removed or changed once stored, so the record is read without the lock.
    const ModuleRecord::ClassRecord& xFirst = pxRecord->vxClasses.front();

    void* pComponent = nullptr;
    // The result decides, not the pointer: whatever a failing call left in pComponent is dropped,
    // so the destructor never releases it.
    if (pxRecord->pxFactory->createInstance(xFirst.xInfo.cid, IComponent::iid, &pComponent) != kResultOk)
        pComponent = nullptr;
    m_pxComponent = static_cast<IComponent*>(pComponent);
    if (!m_pxComponent)
        return kLoadRefused;
    m_sClassId = ClassIdText(xFirst.xInfo.cid);
    // The class id is known before the effect is initialised, so a page table made for another
    // effect is refused before initialize runs.
    if (pxPagetable && pxPagetable->m_sPluginId != m_sClassId)
        return Fail(kLoadNoPagetable, HalvornLoadFailure::kNoPagetable,
                    sPath + ": the page table is for " + pxPagetable->m_sPluginId + ", not " + m_sClassId);
    if (m_pxComponent->initialize(static_cast<IHostApplication*>(this)) != kResultOk)
        return kLoadRefused;
    if (!AcquireController(*pxRecord))
        return kLoadRefused;
    // An effect that is its own controller was initialised as the component above; a second
    // initialize would reach the same object.
    if (m_bSeparateController) {
        if (m_pxController->initialize(static_cast<IHostApplication*>(this)) != kResultOk ||
            m_pxController->setComponentHandler(static_cast<IComponentHandler*>(this)) != kResultOk)
            return kLoadRefused;
    }
    // The processor is another interface of the component object, with its own reference, not an
    // object of its own.
    m_pxProcessor = QueryInterface<IAudioProcessor>(m_pxComponent);
    if (!m_pxProcessor)
        return kLoadRefused;
    // Both objects must be initialised by now, since connecting them lets them exchange messages
    // and the state is copied from one to the other.
    if (m_bSeparateController)
        ConnectAndSynchronise();
    const int32 iParameters = m_pxController->getParameterCount();
    // A controller without parameters is refused as well as one with too many, so after a
    // successful load there is at least one index.
    if (iParameters <= 0 || iParameters > kMaxParameters)
        return kLoadRefused;
    // Has to come before the descriptive data, which is read from this table, and before the first
    // block, which needs its words and change lists.
    BuildParameterTable();
    SpeakerArrangement uArrangement = 0;
    m_pxProcessor->getBusArrangement(kInput, 0, uArrangement);
    m_pxProcessor->getBusArrangement(kOutput, 0, uArrangement);
    // Buses are activated while the component is inactive, as VST 3 asks; Reconfigure then
    // activates the component with them in place.
    SetUpBuses(kInput, m_vxInputBuses);
    SetUpBuses(kOutput, m_vxOutputBuses);
    if (m_pxProcessor && m_pxComponent)
        Reconfigure();
    PrepareDryPath();
    if (xFirst.bHasInfo2)
        m_sVersion = FixedText(xFirst.xInfo2.version);
    m_pxExtension = QueryInterface<IHalvornVST3ControllerExtension>(m_pxController);
    // A load without a page table describes the effect from the module's own records. GetParameter
    // is used for that, so controller and parameter table must be ready.
    if (!pxPagetable)
        DeriveDescriptiveData(*pxRecord);
    // Shapes and compressors have display data, named by the class id without its braces.
    const int32_t iMapType = m_xPagetable.m_iMapType;
    const std::string& sId = m_xPagetable.m_sPluginId;
    // The size test keeps substr in range for the two braces: a class id text of 38 characters
    // leaves 36 for the file name.
    if ((iMapType == 4 || iMapType == 6) && sId.size() >= 2)
        Halvorn::Hosting::ReadDisplayDataFile(*this, Halvorn::Hosting::GetDisplayDataFolder(),
                                              sId.substr(1, sId.size() - 2), iMapType);

    // The registration the first block with processor changes posts; made here, so the audio
    // thread only hands it over.
    m_pxTicket = new RegistrationTicket();
    // The ticket now has two holders, this instance and the job, and lives until both have
    // released it.
    m_pxTicket->pxInstance = this;
    m_pxRegistrationJob = new RegistrationJob(m_pxTicket);
    return kLoadOk;
}

bool CHalvornPluginVST3::AcquireController(const ModuleRecord& xRecord)
{
    // Three ways are tried in turn: the component itself, the class the component names, and any
    // controller class of the factory. m_bSeparateController records whether the controller is an
    // object of its own, which decides later about initialize, terminate and a second saved state.
    m_pxController = QueryInterface<IEditController>(m_pxComponent);
    if (m_pxController)
        return true;
    TUID xControllerId{};
    static const TUID kZero{};
    // An id of all zeros counts as no answer, even when the call reports success.
    if (m_pxComponent->getControllerClassId(xControllerId) == kResultOk && !IidEqual(xControllerId, kZero)) {
        void* pController = nullptr;
        if (xRecord.pxFactory->createInstance(xControllerId, IEditController::iid, &pController) != kResultOk)
            pController = nullptr;
        m_pxController = static_cast<IEditController*>(pController);
        m_bSeparateController = true;
    }
    if (!m_pxController) {
        // Reached when the component names no controller or the named one could not be created.
        // The first class of the controller category that can be created is taken.
        for (const ModuleRecord::ClassRecord& xClass : xRecord.vxClasses) {
            if (FixedText(xClass.xInfo.category) != kVstComponentControllerClass)
                continue;
            void* pController = nullptr;
            if (xRecord.pxFactory->createInstance(xClass.xInfo.cid, IEditController::iid, &pController) ==
                    kResultOk &&
                pController) {
                m_pxController = static_cast<IEditController*>(pController);
                m_bSeparateController = true;
                break;
            }
        }
    }
    return m_pxController != nullptr;
}

void CHalvornPluginVST3::ConnectAndSynchronise()
{
    m_pxComponentConnection = QueryInterface<IConnectionPoint>(m_pxComponent);
    m_pxControllerConnection = QueryInterface<IConnectionPoint>(m_pxController);
    // Messages run both ways, so each side is given the other's connection point.
    if (m_pxComponentConnection && m_pxControllerConnection) {
        m_pxComponentConnection->connect(m_pxControllerConnection);
        m_pxControllerConnection->connect(m_pxComponentConnection);
    } else {
        // One side without a point: neither is kept.
        ReleaseAndClear(m_pxComponentConnection);
        ReleaseAndClear(m_pxControllerConnection);
    }
    auto* pxStream = new CHalvornVST3MemoryStream();
    if (m_pxComponent->getState(pxStream) == kResultOk) {
        // Writing has left the stream's position at its end; without the rewind the controller
        // would read nothing.
        pxStream->seek(0, IBStream::kIBSeekSet, nullptr);
        // Gives a separate controller the component's starting values, so both sides begin with
        // the same parameters. An effect in one object needs no such copy.
        m_pxController->setComponentState(pxStream);
    }
    // Gives back our own reference, whether or not the component wrote a state.
    pxStream->release();
}

void CHalvornPluginVST3::BuildParameterTable()
{
    // Sets up what hangs on the parameter index: the infos, the way back from ParamID to index,
    // and the two word arrays. All use the same index, so they must be rebuilt together.
    m_mapIndexOf.clear();
    m_mapIndexOf.max_load_factor(1.0f);
    m_iBypassIndex = -1;
    m_vxParameterInfos.assign(
        static_cast<size_t>(std::clamp(m_pxController->getParameterCount(), 0, kMaxParameters)), ParameterInfo{});
    for (int32 i = 0; i < m_pxController->getParameterCount(); ++i) {
        ParameterInfo xInfo{};
        // A parameter that gives no info keeps its zeroed entry, so later indices do not shift,
        // but gets no entry in m_mapIndexOf.
        if (m_pxController->getParameterInfo(i, xInfo) != kResultOk)
            continue;
        // A controller whose count grows while it is asked: the table keeps the first count.
        if (static_cast<size_t>(i) >= m_vxParameterInfos.size())
            break;
        m_vxParameterInfos[static_cast<size_t>(i)] = xInfo;
        // With several bypass parameters the last one wins.
        if (xInfo.flags & ParameterInfo::kIsBypass)
            m_iBypassIndex = i;
        // An id used twice leads to the later index, while both indices still lead to that id.
        m_mapIndexOf[xInfo.id] = i;
    }
    m_uWordCount = m_vxParameterInfos.size();
    m_puToProcessor = std::make_unique<std::atomic<uint64_t>[]>(m_uWordCount);
    m_puFromProcessor = std::make_unique<std::atomic<uint64_t>[]>(m_uWordCount);
    // make_unique does not give the atomics a value to rely on in older language modes; 0 means
    // that nothing waits.
    for (size_t i = 0; i < m_uWordCount; ++i) {
        m_puToProcessor[i].store(0);
        m_puFromProcessor[i].store(0);
    }
    // One entry per parameter is the most ProcessPiece adds to the input list in a block, as it
    // takes each word once.
    m_xInputChanges.SetCapacity(m_uWordCount);
    m_xOutputChanges.SetCapacity(m_uWordCount);
}

void CHalvornPluginVST3::SetUpBuses(BusDirection iDirection, std::vector<AudioBusBuffers>& rvxBuses)
{
    std::vector<BusInfo> vxInfos;
    for (int32 i = 0; i < std::min(m_pxComponent->getBusCount(kAudio, iDirection), kMaxBuses); ++i) {
        BusInfo xInfo{};
        if (m_pxComponent->getBusInfo(kAudio, iDirection, i, xInfo) == kResultOk)
            vxInfos.push_back(xInfo);
    }
    rvxBuses.clear();
    // A display instance works with the first bus alone; a normal one activates each bus that was
    // reported.
    const size_t uToActivate = m_bDisplayInstance ? std::min<size_t>(1, vxInfos.size()) : vxInfos.size();
    int32_t iChannels = 0;
    for (size_t j = 0; j < uToActivate; ++j) {
        // A bus that refuses to be activated gets no buffers and its channels are not counted.
        if (m_pxComponent->activateBus(kAudio, iDirection, static_cast<int32>(j), true) != kResultOk)
            continue;
        AudioBusBuffers xBus{};
        xBus.numChannels = std::clamp(vxInfos[j].channelCount, 0, kMaxBusChannels);
        xBus.silenceFlags = 0;
        // The channel pointers change with each piece, so ProcessPiece fills them in.
        xBus.channelBuffers32 = nullptr;
        iChannels += xBus.numChannels;
        rvxBuses.push_back(xBus);
    }
    if (iDirection == kInput) {
        // Kept for HasSideChainInput, which needs the bus types that AudioBusBuffers does not
        // hold.
        m_vxInputBusInfos = vxInfos;
        // One slot per channel over all active buses, so a stereo bus and a mono bus give 3. At
        // least one slot is kept, which the one-channel path of a display instance relies on.
        m_vpfInputPiece.assign(static_cast<size_t>(std::max(1, iChannels)), nullptr);
    } else {
        m_vpfOutputPiece.assign(static_cast<size_t>(std::max(1, iChannels)), nullptr);
    }
    // Sized to the larger side. The call for the outputs comes last and so sees both final sizes.
    m_vpfDryPiece.assign(std::max(m_vpfInputPiece.size(), m_vpfOutputPiece.size()), nullptr);
}

void CHalvornPluginVST3::Reconfigure()
{
    // setupProcessing is allowed only on an inactive component, so the order is stop, deactivate,
    // set up, activate, start. The new rate or block length takes effect through this whole cycle.
    StopProcessing();
    m_pxComponent->setActive(false);
    m_pxProcessor->setupProcessing(m_xSetup);
    m_pxComponent->setActive(true);
    // A display instance stays out of the started state, and StartProcessing is also what would
    // put it in the service's list.
    if (!m_bDisplayInstance)
        StartProcessing();
}

void CHalvornPluginVST3::DeriveDescriptiveData(const ModuleRecord& xRecord)
{
    const ModuleRecord::ClassRecord& xFirst = xRecord.vxClasses.front();
    m_xPagetable.m_sMapName = "Default";
    m_xPagetable.m_sDisplayName = FixedText(xRecord.xFactoryInfo.vendor) + " " + FixedText(xFirst.xInfo.name);
    // Takes the bundle's bare name: "/a/Foo.vst3" loses its folder and then its last extension and
    // leaves "Foo".
    std::string sName = m_sModulePath;
    const size_t uSlash = sName.rfind('/');
    if (uSlash != std::string::npos)
        sName = sName.substr(uSlash + 1);
    const size_t uDot = sName.rfind('.');
    if (uDot != std::string::npos)
        sName = sName.substr(0, uDot);
    m_xPagetable.m_sPluginName = sName;
    int32_t iKind = 0;
    if (xFirst.bHasInfo2) {
        const std::string sSub = FixedText(xFirst.xInfo2.subCategories);
        // Drops the three characters of a leading "Fx|" and compares the whole remainder. "Fx|EQ"
        // leaves "EQ" and gives 5, while "Fx|EQ|Stereo" leaves "EQ|Stereo" and gives 6, as does a
        // bare "Fx". Without class info of the second kind the type stays 0.
        const std::string sRest = sSub.size() > 3 ? sSub.substr(3) : std::string();
        if (sRest == "Distortion")
            iKind = 7;
        else if (sRest == "EQ")
            iKind = 5;
        else if (sRest == "Filter")
            iKind = 2;
        else
            iKind = 6;
    }
    m_xPagetable.m_iMapType = iKind;
    if (iKind == 4 || iKind == 6) {
        m_xPagetable.m_bEstimateDisplayCurves = true;
        m_xPagetable.m_bEstimateGRMeter = true;
    } else if (iKind == 5) {
        m_xPagetable.m_bEstimateDisplayCurves = true;
    }
    m_xPagetable.m_sPluginId = m_sClassId;
    m_xPagetable.m_vxParameters.resize(m_vxParameterInfos.size());
    for (size_t i = 0; i < m_vxParameterInfos.size(); ++i) {
        CHalvornParamMapValue& xMap = m_xPagetable.m_vxParameters[i];
        // The map's id is the parameter's index, not its VST 3 ParamID.
        xMap.m_iId = static_cast<int32_t>(i);
        xMap.m_sName = Utf16ToUtf8(m_vxParameterInfos[i].title, 128);
        // The value the controller holds at load time becomes the map's value.
        xMap.m_fValue = GetParameter(static_cast<int32_t>(i));
    }
    m_vxParameterMaps = m_xPagetable.m_vxParameters;
}

// ---- Set-up -------------------------------------------------------------------------------------

void CHalvornPluginVST3::Close(bool /*bSkipStop*/)
{
    // Stops the effect but keeps it loaded; the destructor releases it.
    StopProcessing();
}

void CHalvornPluginVST3::SetSampleRate(int32_t iRate)
{
    // Reconfigure interrupts the sound, so an unchanged rate returns early.
    if (static_cast<double>(iRate) == m_xSetup.sampleRate)
        return;
    m_xSetup.sampleRate = static_cast<double>(iRate);
    // With no effect loaded there is nothing to reconfigure, and the rate is just stored.
    if (m_pxProcessor && m_pxComponent)
        Reconfigure();
}

void CHalvornPluginVST3::SetBlockSize(int32_t iFrames)
{
    if (iFrames == m_xSetup.maxSamplesPerBlock)
        return;
    m_xSetup.maxSamplesPerBlock = iFrames;
    // Process cuts its pieces by this atomic copy, so it has to change together with
    // maxSamplesPerBlock, the length the effect is promised.
    m_iBlockSize.exchange(iFrames);
    if (m_pxProcessor && m_pxComponent)
        Reconfigure();
}

// The processing flag changes under the service lock, where a registration reads it: an instance
// counts as stopped from the moment its stop begins, so a registration that comes up while the
// effect is still being stopped leaves it out of the list, and one that comes up while it is being
// started leaves it to the start to add.
void CHalvornPluginVST3::StopProcessing()
{
    bool bWasProcessing = false;
    {
        std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
        // The exchange tells whether this call did the stopping, so repeated stops send
        // setProcessing(false) once.
        bWasProcessing = !m_bProcessingStopped.exchange(true);
        if (m_bRegistered && CHalvornVST3HostService::Get())
            CHalvornVST3HostService::Get()->RemoveLocked(this);
    }
    // Called after the lock is released, so the service is not held up by the effect's own code.
    if (bWasProcessing && m_pxProcessor)
        m_pxProcessor->setProcessing(false);
}

void CHalvornPluginVST3::StartProcessing()
{
    // The mirror image of StopProcessing: the effect is started first, and only then does the flag
    // say so and the instance join the list.
    if (m_pxProcessor)
        m_pxProcessor->setProcessing(true);
    std::lock_guard<std::mutex> xLock(CHalvornVST3HostService::Lock());
    m_bProcessingStopped.store(false);
    // An instance not yet registered is not added here; its registration job does that once it
    // runs.
    if (m_bRegistered && CHalvornVST3HostService::Get())
        CHalvornVST3HostService::Get()->AddLocked(this);
}

void CHalvornPluginVST3::SetMonoArrangement()
{
    if (!m_pxComponent || !m_pxProcessor)
        return;
    // Bus arrangements may change only while the component is inactive, hence the full stop and
    // restart around the call.
    StopProcessing();
    m_pxComponent->setActive(false);
    // One mono entry per bus, for side chains as well as main buses, because setBusArrangements
    // takes the arrangements of all buses together.
    std::vector<SpeakerArrangement> vuInputs(
        static_cast<size_t>(std::clamp(m_pxComponent->getBusCount(kAudio, kInput), 0, kMaxBuses)), SpeakerArr::kMono);
    std::vector<SpeakerArrangement> vuOutputs(
        static_cast<size_t>(std::clamp(m_pxComponent->getBusCount(kAudio, kOutput), 0, kMaxBuses)), SpeakerArr::kMono);
    m_pxProcessor->setBusArrangements(vuInputs.data(), static_cast<int32>(vuInputs.size()), vuOutputs.data(),
                                      static_cast<int32>(vuOutputs.size()));
    SpeakerArrangement uArrangement = 0;
    m_pxProcessor->getBusArrangement(kInput, 0, uArrangement);
    m_pxProcessor->getBusArrangement(kOutput, 0, uArrangement);
    m_pxComponent->setActive(true);
    StartProcessing();
}

void CHalvornPluginVST3::ResetProcessing()
{
    if (!m_pxProcessor)
        return;
    // Off and on again makes the effect drop its running state, such as tails. Neither the
    // processing flag nor the service's list changes.
    m_pxProcessor->setProcessing(false);
    m_pxProcessor->setProcessing(true);
}

std::unique_ptr<CHalvornPlugin> CHalvornPluginVST3::CreateDisplayInstance()
{
    auto pxInstance = std::make_unique<CHalvornPluginVST3>(-1, nullptr, nullptr);
    // Has to be set before Load, since SetUpBuses and Reconfigure read it there. The instance has
    // no slot, host callbacks or owner.
    pxInstance->m_bDisplayInstance = true;
    return pxInstance;
}

// ---- Simple queries -----------------------------------------------------------------------------

int32_t CHalvornPluginVST3::GetParameterCount()
{
    // Asks the controller anew, so the answer can differ from the table's size; IsValidIndex goes
    // by the table.
    return m_pxController ? std::clamp(m_pxController->getParameterCount(), 0, kMaxParameters) : 0;
}

int32_t CHalvornPluginVST3::GetInputCount()
{
    // Sums the active buses, so a stereo bus with a mono side chain gives 3. No channels at all is
    // reported as -1, not 0.
    int32_t iSum = 0;
    for (const AudioBusBuffers& xBus : m_vxInputBuses)
        iSum += xBus.numChannels;
    return iSum > 0 ? iSum : -1;
}

int32_t CHalvornPluginVST3::GetOutputCount()
{
    int32_t iSum = 0;
    for (const AudioBusBuffers& xBus : m_vxOutputBuses)
        iSum += xBus.numChannels;
    return iSum > 0 ? iSum : -1;
}

int32_t CHalvornPluginVST3::GetLatency()
{
    return m_pxProcessor ? BoundedLatency(m_pxProcessor->getLatencySamples()) : 0;
}

bool CHalvornPluginVST3::HasSideChainInput()
{
    // Goes through the reported buses, so a side chain is found even where a display instance did
    // not activate it.
    for (const BusInfo& xInfo : m_vxInputBusInfos)
        if (xInfo.busType == kAux)
            return true;
    return false;
}

float CHalvornPluginVST3::GetMeterValue(int32_t /*iIndex*/, bool /*bMeterNumbering*/)
{
    if (!m_pxExtension)
        return 0.0f;
    // Turns decibels into a linear factor: 0 dB gives 1, -20 dB gives 0.1. An effect without the
    // extension reads 0.
    return static_cast<float>(std::pow(10.0, m_pxExtension->GetDecibelValue() / 20.0));
}

// ---- Host interfaces ----------------------------------------------------------------------------

tresult CHalvornPluginVST3::queryInterface(const TUID iid, void** obj)
{
    // Hands out this object's host interfaces without counting a reference, so the object has to
    // outlive the effect's use of them.
    if (!obj)
        return kInvalidArgument;
    if (IidEqual(iid, IComponentHandler::iid))
        *obj = static_cast<IComponentHandler*>(this);
    else if (IidEqual(iid, IComponentHandler2::iid))
        *obj = static_cast<IComponentHandler2*>(this);
    else if (IidEqual(iid, IHostApplication::iid))
        *obj = static_cast<IHostApplication*>(this);
    else {
        *obj = nullptr;
        return kNoInterface;
    }
    return kResultOk;
}

tresult CHalvornPluginVST3::getName(String128 name)
{
    if (!name)
        return kInvalidArgument;
    const std::u16string sName =
        Utf8ToUtf16("Halvorn " + Halvorn::Settings::GetProductSettingsConfig().strDisplayName);
    // String128 holds 127 characters and the terminator; a longer name is refused rather than cut.
    if (sName.size() >= 128)
        return kInternalError;
    std::memcpy(name, sName.data(), sName.size() * sizeof(char16_t));
    name[sName.size()] = 0;
    return kResultOk;
}

tresult CHalvornPluginVST3::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // Each kind of object offered is asked for by its own interface id, so class id and interface
    // id must be the same.
    if (!IidEqual(cid, iid))
        return kInvalidArgument;
    if (IidEqual(cid, IMessage::iid)) {
        *obj = static_cast<IMessage*>(new CHalvornVST3HostMessage());
        return kResultOk;
    }
    if (IidEqual(cid, IAttributeList::iid)) {
        *obj = static_cast<IAttributeList*>(new CHalvornVST3HostAttributeList());
        return kResultOk;
    }
    return kNotImplemented;
}

// ---- Parameters -----------------------------------------------------------------------------------

uint64_t CHalvornPluginVST3::PendingWord(float fValue)
{
    // Packs the float's bits in the low half of the word and the mark above them, so value and
    // mark change in one atomic step. The mark is needed because 0.0 has all bits clear and would
    // look like an empty word; 1.0 gives 0x3F800000 plus the mark.
    uint32_t uBits;
    std::memcpy(&uBits, &fValue, sizeof uBits);
    return static_cast<uint64_t>(uBits) | kPendingMark;
}

bool CHalvornPluginVST3::TakePending(std::atomic<uint64_t>& ruWord, float* pfValue)
{
    // A plain read first, since most words are empty in most blocks and need no write.
    uint64_t uWord = ruWord.load();
    if (!(uWord & kPendingMark))
        return false;
    // A failed exchange reloads uWord, so a value written meanwhile is the one taken. Afterwards
    // uWord is what was replaced by 0, and the mark is tested again because another taker may have
    // emptied the word first.
    while (!ruWord.compare_exchange_weak(uWord, 0)) {
    }
    if (!(uWord & kPendingMark))
        return false;
    *pfValue = FloatOfBits(static_cast<uint32_t>(uWord));
    return true;
}

bool CHalvornPluginVST3::IsValidIndex(int32_t iIndex) const
{
    return iIndex >= 0 && static_cast<size_t>(iIndex) < m_vxParameterInfos.size();
}

ParamID CHalvornPluginVST3::IdOf(int32_t iIndex) const
{
    // 0 can also be a real id, so callers check the index themselves before they rely on the
    // answer.
    return IsValidIndex(iIndex) ? m_vxParameterInfos[static_cast<size_t>(iIndex)].id : 0;
}

int32_t CHalvornPluginVST3::IndexOf(ParamID uId) const
{
    // An unknown id gives -1, which the methods taking an index turn away.
    auto it = m_mapIndexOf.find(uId);
    return it == m_mapIndexOf.end() ? -1 : it->second;
}

void CHalvornPluginVST3::SetExtendedValue(int32_t iIndex, bool /*bFromSurface*/, float fValue)
{
    // The threshold is a parameter of this host, not of the effect: it acts through the gains
    // around the effect and has no ParamID, so the parameter methods handle it before they look at
    // the table.
    if (IsThresholdParameter(iIndex)) {
        SetThreshold(fValue, ThresholdExponent::kOverTwenty);
        return;
    }
    // performEdit passes -1 for an id it does not know, and that ends here.
    if (iIndex < 0)
        return;
    const float fClamped = Clamp01(fValue);
    // VST 3 keeps controller and processor apart, so both are told: the controller now, the
    // processor through its word in the next block.
    if (IsValidIndex(iIndex) && m_pxController)
        m_pxController->setParamNormalized(IdOf(iIndex), static_cast<double>(fClamped));
    // The exchange replaces a value not yet taken. Of several changes between two blocks, the
    // processor sees the last.
    if (static_cast<size_t>(iIndex) < m_uWordCount)
        m_puToProcessor[static_cast<size_t>(iIndex)].exchange(PendingWord(fClamped));
}

float CHalvornPluginVST3::GetParameter(int32_t iIndex)
{
    if (!IsValidIndex(iIndex) || !m_pxController)
        return 0.0f;
    // Reads the controller, which already has a new value while the processor's word may still be
    // waiting.
    return static_cast<float>(m_pxController->getParamNormalized(IdOf(iIndex)));
}

std::string CHalvornPluginVST3::GetParameterName(int32_t iIndex, int32_t /*iMaxLength*/)
{
    if (IsThresholdParameter(iIndex))
        return "Threshold";
    ParameterInfo xInfo{};
    if (!IsValidIndex(iIndex) || !m_pxController || m_pxController->getParameterInfo(iIndex, xInfo) != kResultOk)
        return std::string();
    return Utf16ToUtf8(xInfo.title, 128);
}

std::string CHalvornPluginVST3::GetParameterLabel(int32_t iIndex, int32_t /*iMaxLength*/)
{
    if (IsThresholdParameter(iIndex))
        return "dB";
    ParameterInfo xInfo{};
    if (!IsValidIndex(iIndex) || !m_pxController || m_pxController->getParameterInfo(iIndex, xInfo) != kResultOk)
        return std::string();
    return Utf16ToUtf8(xInfo.units, 128);
}

std::string CHalvornPluginVST3::GetParameterDisplay(int32_t iIndex, int32_t iMaxLength)
{
    if (IsThresholdParameter(iIndex))
        return FloatText(m_fThresholdDbNegated.load());
    if (!IsValidIndex(iIndex) || !m_pxController)
        return std::string();
    return GetParameterDisplayForValue(iIndex, iMaxLength, GetParameter(iIndex));
}

std::string CHalvornPluginVST3::GetParameterDisplayForValue(int32_t iIndex, int32_t /*iMaxLength*/, float fValue)
{
    // Maps 0..1 to 40 down to -40: 0.25 gives -(20 - 40), shown as "20", and 1 gives "-40".
    if (IsThresholdParameter(iIndex))
        return FloatText(-(80.0f * fValue - 40.0f));
    if (!IsValidIndex(iIndex) || !m_pxController)
        return std::string();
    String128 acText{};
    if (m_pxController->getParamStringByValue(IdOf(iIndex), static_cast<double>(Clamp01(fValue)), acText) !=
        kResultOk)
        return std::string();
    return Utf16ToUtf8(acText, 128);
}

bool CHalvornPluginVST3::ParseParameterText(int32_t iIndex, const std::string& sText, float* pfValue)
{
    if (!pfValue)
        return false;
    if (IsThresholdParameter(iIndex)) {
        // The number is read from the first 255 characters.
        *pfValue = ParseThresholdText(sText.substr(0, 255));
        return true;
    }
    if (!IsValidIndex(iIndex) || !m_pxController)
        return false;
    // getParamValueByString takes a pointer to writable characters, so it gets a copy of its own.
    // On failure *pfValue is left untouched.
    std::u16string sWide = Utf8ToUtf16(sText);
    ParamValue dValue = 0.0;
    if (m_pxController->getParamValueByString(IdOf(iIndex), sWide.data(), dValue) != kResultOk)
        return false;
    *pfValue = static_cast<float>(dValue);
    return true;
}

int32_t CHalvornPluginVST3::GetParameterStepCount(int32_t iIndex)
{
    if (IsThresholdParameter(iIndex))
        return 0;
    ParameterInfo xInfo{};
    if (!IsValidIndex(iIndex) || !m_pxController || m_pxController->getParameterInfo(iIndex, xInfo) != kResultOk)
        return 0;
    if (!IsStepCountBelievable(xInfo.stepCount))
        return 0;
    // VST 3 counts the steps between values, so a switch with a stepCount of 1 has 2 values. A
    // continuous parameter has 0 and gives 1; 0 is returned for no info or an unlikely count.
    return xInfo.stepCount + 1;
}

bool CHalvornPluginVST3::IsParameterStepped(int32_t iIndex)
{
    if (IsThresholdParameter(iIndex))
        return false;
    ParameterInfo xInfo{};
    if (!IsValidIndex(iIndex) || !m_pxController || m_pxController->getParameterInfo(iIndex, xInfo) != kResultOk)
        return false;
    // A stepCount of 0 marks a continuous parameter.
    return IsStepCountBelievable(xInfo.stepCount) && xInfo.stepCount != 0;
}

void CHalvornPluginVST3::SetBypass(bool bOn)
{
    // Bypass goes through the effect's own bypass parameter, so it reaches the processor with the
    // next block. An effect without one is left as it is.
    if (m_iBypassIndex >= 0)
        SetExtendedValue(m_iBypassIndex, false, bOn ? 1.0f : 0.0f);
}

tresult CHalvornPluginVST3::performEdit(ParamID id, ParamValue valueNormalized)
{
    const int32_t iIndex = IndexOf(id);
    // The edit comes from the controller, and the processor learns of it through the word set
    // here. Setting the controller as well leaves it with the clamped value.
    SetExtendedValue(iIndex, false, static_cast<float>(valueNormalized));
    ReportParameterChange(iIndex, static_cast<float>(valueNormalized));
    return kResultOk;
}

tresult CHalvornPluginVST3::restartComponent(int32 flags)
{
    if ((flags & kParamValuesChanged) && m_pxController && GetOwnerListener() && !m_vxParameterInfos.empty()) {
        // The flag does not say which values changed, so each parameter is read and reported
        // again.
        for (size_t i = 0; i < m_vxParameterInfos.size(); ++i)
            ReportParameterChange(static_cast<int32_t>(i),
                                  static_cast<float>(m_pxController->getParamNormalized(m_vxParameterInfos[i].id)));
    }
    if (flags & kLatencyChanged) {
        PrepareDryPath();
        // Followed on the main thread as a VST 2 effect's announcement is: the engine's latency
        // and the outer host's delay take the new value.
        NoteLatencyChange();
    }
    // What can be handled is done even when another flag cannot be: 0x09 updates the latency and
    // still answers kNotImplemented for the reload, while 0x0C answers kResultOk.
    return (flags & kUnhandledRestartFlags) ? kNotImplemented : kResultOk;
}

void CHalvornPluginVST3::DeliverPendingToController()
{
    // Second half of the way back from the processor: CollectOutputChanges fills these words on
    // the processing side, and this passes them to the controller, whose methods VST 3 keeps off
    // the audio thread. The processor's own words are not touched, since the value came from
    // there.
    for (size_t i = 0; i < m_uWordCount; ++i) {
        float fValue = 0.0f;
        if (TakePending(m_puFromProcessor[i], &fValue) && i < m_vxParameterInfos.size() && m_pxController)
            m_pxController->setParamNormalized(m_vxParameterInfos[i].id, static_cast<double>(fValue));
    }
}

// ---- Processing ---------------------------------------------------------------------------------

void CHalvornPluginVST3::RampGain(float** ppfChannels, int32_t iChannels, int32_t iFrames, float fTarget,
                                  float& rfCurrent)
{
    float fCurrent = rfCurrent;
    // A display instance takes the target from the first frame on, so a computed curve shows no
    // ramp.
    if (m_bDisplayInstance) {
        fCurrent = fTarget;
        for (int32_t c = 0; c < iChannels; ++c)
            if (ppfChannels[c])
                for (int32_t f = 0; f < iFrames; ++f)
                    ppfChannels[c][f] *= fCurrent;
        rfCurrent = fCurrent;
        return;
    }
    const bool bRising = fTarget > fCurrent;
    // The gain moves by a fixed ratio per frame, about 0.1 percent up or down, which makes the
    // change even in decibels. From 0.5 to 1.0 takes about 694 frames.
    for (int32_t f = 0; f < iFrames; ++f) {
        if (bRising) {
            const float fNext = fCurrent * 1.001f;
            // min stops the rise exactly at the target. A NaN would stay NaN in each later frame,
            // so it is replaced by the target.
            fCurrent = std::isnan(fNext) ? fTarget : std::min(fTarget, fNext);
        } else {
            const float fNext = fCurrent * 0.99900097f;
            fCurrent = std::isnan(fNext) ? fTarget : std::max(fTarget, fNext);
        }
        // All channels of a frame get the same gain, which keeps the balance between them; null
        // channels are passed over.
        for (int32_t c = 0; c < iChannels; ++c)
            if (ppfChannels[c])
                ppfChannels[c][f] *= fCurrent;
    }
    // Handed back so the next piece goes on where this one ended.
    rfCurrent = fCurrent;
}

void CHalvornPluginVST3::Process(float** ppfInputs, float** ppfOutputs, int32_t iFrames, float** ppfDryOutputs)
{
    // A call without frames or buffers becomes an empty block, which still hands waiting parameter
    // values to the processor.
    if (iFrames < 1 || !ppfInputs || !ppfOutputs) {
        ppfInputs = nullptr;
        ppfOutputs = nullptr;
        iFrames = 0;
    }
    const int32_t iBlock = std::max(0, m_iBlockSize.load());
    if (!m_pxProcessor)
        return;
    // GetState may be handing waiting values to the processor on another thread: this block is
    // then left silent rather than waiting for it.
    if (m_bProcessBusy.exchange(true)) {
        for (size_t c = 0; ppfOutputs && c < m_vpfOutputPiece.size(); ++c)
            if (ppfOutputs[c])
                std::memset(ppfOutputs[c], 0, sizeof(float) * static_cast<size_t>(iFrames));
        return;
    }
    // A display instance runs one channel each way, whatever its buses have.
    const size_t uInputs = m_bDisplayInstance ? 1 : m_vpfInputPiece.size();
    const size_t uOutputs = m_bDisplayInstance ? 1 : m_vpfOutputPiece.size();
    // A block longer than the processor's maximum goes in pieces of at most that length.
    int32_t iDone = 0;
    bool bFirst = true;
    // The loop body runs at least once, so an empty block also reaches ProcessPiece. With a block
    // length of 512, 1200 frames go as 512, 512 and 176.
    do {
        const int32_t n = iBlock > 0 ? std::min(iBlock, iFrames - iDone) : 0;
        float** ppfIn = nullptr;
        float** ppfOut = nullptr;
        if (n > 0) {
            for (size_t c = 0; c < uInputs && c < m_vpfInputPiece.size(); ++c)
                m_vpfInputPiece[c] = ppfInputs[c] ? ppfInputs[c] + iDone : nullptr;
            for (size_t c = 0; c < uOutputs && c < m_vpfOutputPiece.size(); ++c)
                m_vpfOutputPiece[c] = ppfOutputs[c] ? ppfOutputs[c] + iDone : nullptr;
            ppfIn = m_vpfInputPiece.data();
            ppfOut = m_vpfOutputPiece.data();
            if (ppfDryOutputs) {
                // ppfDryOutputs must have as many entries as the larger of the input and output
                // sides.
                for (size_t c = 0; c < m_vpfDryPiece.size(); ++c)
                    m_vpfDryPiece[c] = ppfDryOutputs[c] ? ppfDryOutputs[c] + iDone : nullptr;
                // Copied before the effect runs, because RampGain scales the input buffers in
                // place and the dry signal must not carry that gain.
                CopyDry(ppfIn, n, m_vpfDryPiece.data());
            }
        }
        ProcessPiece(ppfIn, ppfOut, n, bFirst);
        bFirst = false;
        iDone += n;
        // An empty piece makes no progress, so the loop would not end without this.
        if (n <= 0)
            break;
    } while (iDone < iFrames);
    // From here GetState may use the processor and the change lists again.
    m_bProcessBusy.store(false);
}

void CHalvornPluginVST3::ProcessPiece(float** ppfInputs, float** ppfOutputs, int32_t n, bool bFirstPiece)
{
    // The caller holds m_bProcessBusy, since the buses, the change lists and the processor are
    // used without another lock.
    ProcessData xData{};
    xData.symbolicSampleSize = kSample32;
    xData.numSamples = n;
    xData.inputs = m_vxInputBuses.data();
    xData.outputs = m_vxOutputBuses.data();
    xData.inputParameterChanges = &m_xInputChanges;
    xData.outputParameterChanges = &m_xOutputChanges;
    int32_t iInputChannels = 0;
    int32_t iOutputChannels = 0;
    if (m_bDisplayInstance) {
        xData.processMode = kOffline;
        if (!m_vxInputBuses.empty()) {
            // Cuts the first bus to one channel, matching the single pointer that Process sets for
            // a display instance.
            m_vxInputBuses[0].numChannels = 1;
            m_vxInputBuses[0].channelBuffers32 = ppfInputs;
            xData.numInputs = n > 0 ? 1 : 0;
            iInputChannels = 1;
        }
        if (!m_vxOutputBuses.empty()) {
            m_vxOutputBuses[0].numChannels = 1;
            m_vxOutputBuses[0].channelBuffers32 = ppfOutputs;
            xData.numOutputs = n > 0 ? 1 : 0;
            iOutputChannels = 1;
        }
    } else {
        xData.processMode = kRealtime;
        for (AudioBusBuffers& xBus : m_vxInputBuses) {
            // The flat channel array is shared out in bus order: after a stereo bus at 0, the next
            // bus starts at 2.
            xBus.channelBuffers32 = ppfInputs ? ppfInputs + iInputChannels : nullptr;
            iInputChannels += xBus.numChannels;
        }
        for (AudioBusBuffers& xBus : m_vxOutputBuses) {
            xBus.channelBuffers32 = ppfOutputs ? ppfOutputs + iOutputChannels : nullptr;
            iOutputChannels += xBus.numChannels;
        }
        // A block of 0 frames is passed without buses, the form VST 3 provides for handing over
        // parameter changes alone.
        xData.numInputs = n > 0 ? static_cast<int32>(m_vxInputBuses.size()) : 0;
        xData.numOutputs = n > 0 ? static_cast<int32>(m_vxOutputBuses.size()) : 0;
    }

    m_xInputChanges.Clear();
    // Waiting values go in at frame 0 of the first piece. Later pieces get an empty list, and a
    // value set while they run waits for the next call.
    if (bFirstPiece) {
        for (size_t i = 0; i < m_uWordCount; ++i) {
            float fValue = 0.0f;
            if (!TakePending(m_puToProcessor[i], &fValue))
                continue;
            int32 iQueue = 0;
            IParamValueQueue* pxQueue = m_xInputChanges.addParameterData(IdOf(static_cast<int32_t>(i)), iQueue);
            if (pxQueue)
                pxQueue->addPoint(0, static_cast<double>(fValue), iQueue);
        }
    }
    // Emptied before the effect runs, so CollectOutputChanges sees this piece's reports alone.
    m_xOutputChanges.Clear();

    // A pagetable value of 0 means that the effect needs no threshold from outside, and then the
    // signal is not scaled.
    const bool bThreshold = m_xPagetable.m_fExternalThreshold != 0.0f && n > 0;
    if (bThreshold && ppfInputs)
        RampGain(ppfInputs, iInputChannels, n, m_fThresholdInputGain.load(), m_fCurrentInputGain);
    // The input gain is applied before this call and the output gain after it, so the effect sees
    // a shifted level.
    m_pxProcessor->process(xData);
    if (bThreshold && ppfOutputs)
        RampGain(ppfOutputs, iOutputChannels, n, m_fThresholdOutputGain.load(), m_fCurrentOutputGain);
    CollectOutputChanges();
}

void CHalvornPluginVST3::CollectOutputChanges()
{
    const int32 iCount = m_xOutputChanges.getParameterCount();
    if (iCount <= 0)
        return;
    for (int32 q = 0; q < iCount; ++q) {
        IParamValueQueue* pxQueue = m_xOutputChanges.getParameterData(q);
        if (!pxQueue)
            continue;
        // An id that is not in the table is passed over, since there is no word to put its value
        // in.
        const int32_t iIndex = IndexOf(pxQueue->getParameterId());
        if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_uWordCount)
            continue;
        int32 iOffset = 0;
        ParamValue dValue = 0.0;
        // Keeps the point at index 0 of the queue. A value not yet delivered is replaced, so the
        // controller gets the newest.
        if (pxQueue->getPoint(0, iOffset, dValue) == kResultOk)
            m_puFromProcessor[static_cast<size_t>(iIndex)].exchange(PendingWord(static_cast<float>(dValue)));
    }
    // The first block with processor changes asks for registration, once per instance; an effect
    // that never reports any does not join the service this way.
    if (!m_bRegistrationPosted && m_pxRegistrationJob) {
        m_bRegistrationPosted = true;
        RegistrationJob* pxJob = m_pxRegistrationJob;
        // Given up before Post, so the destructor cannot delete a job that now belongs to the main
        // thread.
        m_pxRegistrationJob = nullptr;
        Halvorn::OS::CHalvornMainThread::Get().Post(pxJob);
    }
}

// ---- State --------------------------------------------------------------------------------------

std::vector<uint8_t> CHalvornPluginVST3::GetState()
{
    Halvorn::Data::VST3Persistence::State xState;
    if (m_pxComponent) {
        bool bWaiting = false;
        // One waiting value is enough to need the hand-over below, so the search stops at the
        // first.
        for (size_t i = 0; i < m_uWordCount && !bWaiting; ++i)
            bWaiting = (m_puToProcessor[i].load() & kPendingMark) != 0;
        if (bWaiting && m_pxProcessor) {
            // Hands the waiting values over in a block of 0 frames; an audio block that runs
            // meanwhile is waited for (and one that starts meanwhile is left silent).
            while (m_bProcessBusy.exchange(true))
                std::this_thread::yield();
            // The processor must have taken the waiting values before getState, or the saved state
            // would miss the latest changes. Passing true is what makes ProcessPiece take the
            // words.
            ProcessPiece(nullptr, nullptr, 0, true);
            m_bProcessBusy.store(false);
        }
        auto* pxStream = new CHalvornVST3MemoryStream();
        if (m_pxComponent->getState(pxStream) == kResultOk)
            xState.set_component(pxStream->GetData().data(), pxStream->GetData().size());
        pxStream->release();
    }
    // Saved apart only for a controller of its own; otherwise the component's state above already
    // covers it.
    if (m_bSeparateController && m_pxController) {
        auto* pxStream = new CHalvornVST3MemoryStream();
        if (m_pxController->getState(pxStream) == kResultOk)
            xState.set_controller(pxStream->GetData().data(), pxStream->GetData().size());
        pxStream->release();
    }
    // SerializeToArray needs the exact size beforehand. With neither part set the result is empty.
    std::vector<uint8_t> vuBytes(xState.ByteSizeLong());
    if (!vuBytes.empty())
        xState.SerializeToArray(vuBytes.data(), static_cast<int>(vuBytes.size()));
    return vuBytes;
}

void CHalvornPluginVST3::SetState(const std::vector<uint8_t>& vuState)
{
    Halvorn::Data::VST3Persistence::State xState;
    // Bytes that do not parse leave the effect and its waiting values as they were.
    if (!xState.ParseFromArray(vuState.data(), static_cast<int>(vuState.size())))
        return;
    // Changes still waiting belong to the old state; left in place, the next block would write
    // them over the restored one.
    for (size_t i = 0; i < m_uWordCount; ++i) {
        m_puToProcessor[i].exchange(0);
        m_puFromProcessor[i].exchange(0);
    }
    auto* pxComponentStream = new CHalvornVST3MemoryStream(xState.component().data(), xState.component().size());
    if (m_pxComponent) {
        pxComponentStream->seek(0, IBStream::kIBSeekSet, nullptr);
        m_pxComponent->setState(pxComponentStream);
    }
    if (m_pxController) {
        // The component has read the stream to some point, so it is rewound before the controller
        // reads the same bytes.
        pxComponentStream->seek(0, IBStream::kIBSeekSet, nullptr);
        // VST 3 restores in this order: the component, the controller's view of the component's
        // state, and then the controller's own state.
        m_pxController->setComponentState(pxComponentStream);
        for (size_t i = 0; i < m_vxParameterInfos.size(); ++i) {
            const ParamID uId = m_vxParameterInfos[i].id;
            const float fValue = static_cast<float>(m_pxController->getParamNormalized(uId));
            m_pxController->setParamNormalized(uId, static_cast<double>(fValue));
            // The owner holds values from before the restore, so it is told each of them again.
            ReportParameterChange(static_cast<int32_t>(i), fValue);
        }
        // The controller's own state exists only for a separate controller: an effect that is its
        // own controller read its whole state through the component above, and is not given a
        // second, empty state that would reset it.
        if (m_bSeparateController) {
            auto* pxControllerStream =
                new CHalvornVST3MemoryStream(xState.controller().data(), xState.controller().size());
            pxControllerStream->seek(0, IBStream::kIBSeekSet, nullptr);
            m_pxController->setState(pxControllerStream);
            pxControllerStream->release();
        }
    }
    pxComponentStream->release();
}

bool CHalvornPluginVST3::StateEquals(const std::string& sState, bool /*bFlag*/)
{
    // Compares against a freshly made state, so waiting values are handed to the processor here
    // too, as in GetState.
    const std::vector<uint8_t> vuState = GetState();
    // The sizes come first, as std::equal reads as many characters of sState as vuState has. The
    // cast matters where char is signed: the byte 0xFF would otherwise compare as 255 against -1.
    return vuState.size() == sState.size() &&
           std::equal(vuState.begin(), vuState.end(), sState.begin(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}
