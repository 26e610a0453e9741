// Fuzz target of the surface client: arbitrary bytes from the display program, cut into frames by
// the codec, reach one instance's client and through it the model; a timer tick follows every
// piece, so the sends that incoming requests set up (display data, spectra, track numbers, the
// process order) run with the values the input chose. No input may crash, read or write out of
// bounds, or hand the host a value outside 0..1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CHalvornEffect.h"
#include "CHalvornEffectVST.h"
#include "CHalvornMXClient.h"
#include "CHalvornNetworkConnection.h"
#include "TestGainModel.h"
#include "runtime/CHalvornMainThread.h"

namespace {

intptr_t CheckingHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float opt) {
    if (opcode == vst2::audioMasterAutomate && !(opt >= 0.0f && opt <= 1.0f))
        abort();  // the host never sees a value outside 0..1
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

struct Instance {
    Instance() {
        // Nothing the messages write may land in the real home folder.
        char folder[] = "/tmp/halvorn-surface-fuzz-XXXXXX";
        if (mkdtemp(folder) != nullptr)
            setenv("HOME", folder, 1);
        unsetenv("XDG_CONFIG_HOME");  // so the preferences and user files go below that home too
        unsetenv("XDG_DATA_HOME");
        // Network jobs wait in the main-thread queue; the fuzzer thread is the only one that
        // touches the instance.
        auto& main = Halvorn::OS::CHalvornMainThread::Get();
        main.SetManualMode(true);
        main.AddUser();
        HalvornRegisterRigBayFactory(&enginetest::MakeTestRigBay);
        PluginFormatSettings settings;
        settings.bUndoEnabled = 1;
        CHalvornEngine* engine = CreateSingleModelEngine(0, &settings, 0);
        effect.reset(new CHalvornEffectVST(&CheckingHost, false, engine, &settings, 0));
        effect->SetSubPluginSlotCount(2);
        client = effect->GetSurfaceClient();
        // A stand-in connection: the client sends into it, the network client drops the frames.
        connection = std::make_unique<CHalvornNetworkClientConnection>(nullptr, nullptr, 0);
        client->OnConnected(connection.get());
    }
    std::unique_ptr<CHalvornEffect> effect;
    CHalvornMXClient* client = nullptr;
    std::unique_ptr<CHalvornNetworkClientConnection> connection;
    int64_t now = 1000;
};

Instance& TheInstance() {
    static Instance* instance = new Instance;  // lives as long as the process
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Instance& instance = TheInstance();
    if (instance.client == nullptr)
        abort();
    instance.now += 1000;  // every hold-off from an earlier input has passed
    Halvorn::OS::CHalvornMainThread::Get().SetManualTime(instance.now);

    CHalvornMXProtoBufProtocolClient codec(instance.client, nullptr);
    CHalvornNetworkClientConnection input(nullptr, &codec, 0);
    input.MarkConnected();
    const size_t piece = size > 0 ? 1 + data[0] * 37 : 1;
    size_t at = size > 0 ? 1 : 0;
    while (at < size && input.IsConnected()) {
        const size_t n = size - at < piece ? size - at : piece;
        if (input.GetReceiveFree() < static_cast<int>(n)) {
            if (input.GetReceiveBuffer().GetCapacity() >= input.GetReceiveBuffer().GetMaximumCapacity())
                break;
            input.RequestReceiveGrowth();
        } else {
            input.QueueReceived(data + at, static_cast<int>(n));
            at += n;
        }
        int guard = 0;
        while (input.ProcessReceived())
            if (++guard > 1000000)
                abort();
        if (codec.HasProtocolError())
            break;
        instance.client->OnTimer();
    }
    instance.client->OnTimer();
    return 0;
}
