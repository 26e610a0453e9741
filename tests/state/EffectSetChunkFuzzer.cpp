// Fuzz target: arbitrary bytes handed to an instance of the test product as a host hands them,
// through the VST 2 entry and effSetChunk. Nothing may crash, and bytes the instance refuses
// (answer 0) must leave its state as it was: the internal chunk inside what getChunk hands out,
// which holds everything the instance saves except the per-save identifier.
//
// One instance serves the whole run, so accepted chunks carry over into the next input. The main
// thread runs on the manual clock: between inputs the clock moves on far enough for the undo
// capture and the preset comparison of the last input to run, and nothing runs while one input
// is checked.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>

#include "Halvorn.Data.Chunk.pb.h"
#include "HostChunkFormat.h"
#include "FuzzProductInstance.h"
#include "PluginEntry.h"
#include "VstHost.h"
#include "platform/HalvornDesktop.h"
#include "runtime/CHalvornMainThread.h"

namespace {

using Halvorn::OS::CHalvornMainThread;

Halvorn::Data::Chunk::InternalChunk InternalChunkOf(vsthost::HostInstance& host)
{
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 0, 0, &data);
    Halvorn::Data::Chunk::HostChunk chunk;
    if (!data || size <= 0 || !chunk.ParseFromArray(data, static_cast<int>(size)))
        std::abort();  // the instance could not save its own state
    const Halvorn::HostChunkPayload payload = Halvorn::DecompressHostChunkPayload(chunk);
    Halvorn::Data::Chunk::InternalChunk internal;
    if (payload.code != Halvorn::kHostChunkPayloadOk || !internal.ParseFromString(payload.bytes))
        std::abort();
    return internal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static halvorn::test::FuzzProductInstance instance(256);
    vsthost::HostInstance& host = *instance.host;
    CHalvornMainThread::Get().AdvanceAndPump(1000);
    host.ClearCalls();
    (void)Halvorn::Platform::TakeRecordedAlerts();

    const Halvorn::Data::Chunk::InternalChunk before = InternalChunkOf(host);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the bank or the program form of the call; both must behave alike.
    const int32_t program = size > 0 && (data[0] & 1) ? 1 : 0;
    const intptr_t answer = host.Dispatch(vst2::effSetChunk, program, static_cast<intptr_t>(bytes.size()), bytes.data());
    if (answer == 0 &&
        !google::protobuf::util::MessageDifferencer::Equals(before, InternalChunkOf(host)))
        std::abort();  // refused bytes changed the instance
    return 0;
}
