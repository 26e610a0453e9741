// Fuzz target of the surface frame codec: arbitrary bytes from the display program, delivered in
// arbitrary pieces, go through a connection's receive buffer and the codec as the network
// thread and the client would feed them. No input may crash, read out of bounds, or make the
// buffer grow beyond its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CHalvornMXProtoBufProtocolClient.h"
#include "CHalvornNetworkConnection.h"

namespace {
struct Receiver : CHalvornMXProtoBufProtocolClientCallback {
    void OnMessage(HubMessage* pHolder, void*) override {
        if (GetOwnedMessage(pHolder) != nullptr)
            ++iMessages;
    }
    int iMessages = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
    Receiver xReceiver;
    CHalvornMXProtoBufProtocolClient xCodec(&xReceiver, nullptr);
    CHalvornNetworkClientConnection xConnection(nullptr, &xCodec, 0);
    xConnection.MarkConnected();
    // The first byte picks the piece size, so frames are split at every kind of boundary.
    const size_t uPiece = uSize > 0 ? 1 + pData[0] * 37 : 1;
    size_t uAt = uSize > 0 ? 1 : 0;
    while (uAt < uSize && xConnection.IsConnected()) {
        const size_t n = uSize - uAt < uPiece ? uSize - uAt : uPiece;
        if (xConnection.GetReceiveFree() < static_cast<int>(n))
            xConnection.RequestReceiveGrowth();
        else {
            xConnection.QueueReceived(pData + uAt, static_cast<int>(n));
            uAt += n;
        }
        int iGuard = 0;
        while (xConnection.ProcessReceived()) {
            if (++iGuard > 1000000)
                abort();
        }
        if (xConnection.GetReceiveBuffer().GetCapacity() > 240000)
            abort();
        if (xConnection.GetReceiveFree() < static_cast<int>(n) && xConnection.GetReceiveBuffer().GetCapacity() == 240000 &&
            !xCodec.HasProtocolError() && xConnection.GetReceiveBuffer().GetReadAvailable() >= 120000)
            abort();  // a full buffer at its bound always holds a whole frame or a broken length
    }
    return 0;
}
