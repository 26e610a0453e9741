// The byte-stream protocol of one network connection: the connection does not know what its
// bytes mean, it hands its receive buffer to this object, which cuts messages out of it. The
// network client's listener creates one per connection and releases it when the connection is
// dropped. The surface frame codec is the implementation.
#pragma once

class CHalvornByteRing;
class CHalvornNetworkConnection;

class IHalvornNetworkProtocol {
public:
    virtual ~IHalvornNetworkProtocol() = default;
    // Takes at most one whole message from the front of the receive buffer and hands it on.
    // True when the caller should call again (bytes remain that may hold a message), false when
    // nothing complete is there, nothing is left, or the stream is broken.
    virtual bool Process(CHalvornByteRing& xReceiveBuffer) = 0;
    // The connection this object serves (not owned); called by the connection's constructor.
    virtual void SetConnection(CHalvornNetworkConnection* pConnection) = 0;
};
