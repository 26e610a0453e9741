// Cost of the surface frame codec for the messages that flow all the time: meter and parameter
// frames built for the display program, and parameter frames decoded from it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CHalvornMXProtoBufProtocolClient.h"
#include "CHalvornNetworkConnection.h"

using Codec = CHalvornMXProtoBufProtocolClient;

namespace {

// The comparison adds 1 for a message that GetOwnedMessage returns and 0 for null, so iMessages
// counts only callbacks that delivered a message.
struct CountingReceiver : CHalvornMXProtoBufProtocolClientCallback {
    void OnMessage(HubMessage* pHolder, void*) override { iMessages += GetOwnedMessage(pHolder) != nullptr; }
    int64_t iMessages = 0;
};

void BM_BuildMeterFrame(benchmark::State& xState) {
    // Allocated once outside the loop, so the timing leaves out the allocation. The size passed to
    // the builder must match this one.
    std::vector<uint8_t> vBuffer(120000);
    const std::vector<float> vValues = {-12.5f, -11.25f, -3.0f, -2.5f};  // a stereo in/out meter
    for (auto _ : xState)
        benchmark::DoNotOptimize(Codec::BuildMeterFrame(vBuffer.data(), 120000, 0, vValues));
}
BENCHMARK(BM_BuildMeterFrame);

void BM_BuildParamExFrame(benchmark::State& xState) {
    std::vector<uint8_t> vBuffer(120000);
    const std::string sName = "Low Mid Gain", sUnit = "dB", sText = "-3.5";
    for (auto _ : xState)
        benchmark::DoNotOptimize(Codec::BuildParamExFrame(vBuffer.data(), 120000, 17, 0.4375f, sName, sUnit, sText, 0));
}
BENCHMARK(BM_BuildParamExFrame);

// Each pass queues one complete frame and processes it at once, so the loop measures queueing and
// decoding together. The caller serializes the frame beforehand, which keeps that cost out of the
// figure.
void DecodeFrames(benchmark::State& xState, const std::string& sFrame) {
    CountingReceiver xReceiver;
    auto* pCodec = new Codec(&xReceiver, nullptr);
    CHalvornNetworkClientConnection xConnection(nullptr, pCodec, 0);
    xConnection.MarkConnected();
    for (auto _ : xState) {
        xConnection.QueueReceived(sFrame.data(), static_cast<int>(sFrame.size()));
        benchmark::DoNotOptimize(xConnection.ProcessReceived());
    }
    // One message is expected per iteration. A lost frame or a doubled callback breaks the
    // equality, and the run is then reported as an error instead of giving a time for work that
    // was not done.
    if (xReceiver.iMessages != static_cast<int64_t>(xState.iterations()))
        xState.SkipWithError("a frame was not decoded");
    delete pCodec;
}

// Puts a four-byte length, lowest byte first, ahead of the serialized message. The length counts
// the message alone: 300 bytes (0x012C) give the prefix 2C 01 00 00 and a frame of 304 bytes.
std::string ServerFrame(const Halvorn::Interface::OSD::ServerMsg& xMessage) {
    const std::string sMessage = xMessage.SerializeAsString();
    std::string sFrame(4, '\0');
    const uint32_t u = static_cast<uint32_t>(sMessage.size());
    for (int i = 0; i < 4; ++i)
        sFrame[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
    return sFrame + sMessage;
}

void BM_DecodeParameterFrame(benchmark::State& xState) {
    Halvorn::Interface::OSD::ServerMsg xMessage;
    auto* pParameter = xMessage.mutable_parameter();
    pParameter->set_id(17);
    pParameter->set_value(0.4375f);
    pParameter->set_type(Halvorn::Interface::OSD::eChangeValueTypeAbsolute);
    DecodeFrames(xState, ServerFrame(xMessage));
}
BENCHMARK(BM_DecodeParameterFrame);

void BM_DecodeParametersFrame(benchmark::State& xState) {
    Halvorn::Interface::OSD::ServerMsg xMessage;
    auto* pParameters = xMessage.mutable_parameters();
    // Eight entries with ids 0 to 7 and values 0 to 0.875 in steps of 0.125, which a float holds
    // exactly.
    for (int i = 0; i < 8; ++i) {
        auto* pValue = pParameters->add_values();
        pValue->set_id(i);
        pValue->set_value(0.125f * static_cast<float>(i));
    }
    DecodeFrames(xState, ServerFrame(xMessage));
}
BENCHMARK(BM_DecodeParametersFrame);

}  // namespace

BENCHMARK_MAIN();
