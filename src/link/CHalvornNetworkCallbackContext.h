// The listener of a network client (the surface client implements it). Callbacks come on the
// main thread, in this order: OnConnected and then OnReady when a connection is made; OnTimer on
// every timer event while ready; OnDisconnected and then ReleaseProtocol when the connection is
// dropped, after which the connection is deleted. A callback may post further events to the same
// client (Start from inside OnDisconnected reconnects at once).
#pragma once

class CHalvornNetworkConnection;
class IHalvornNetworkProtocol;

class CHalvornNetworkCallbackContext {
public:
    virtual ~CHalvornNetworkCallbackContext() = default;
    virtual void OnReady(CHalvornNetworkConnection* pConnection) {}
    virtual void OnConnected(CHalvornNetworkConnection* pConnection) {}
    virtual void OnDisconnected(CHalvornNetworkConnection* pConnection) {}
    virtual void OnTimer() {}
    // A new protocol object for a new connection, or null (its bytes are then never processed).
    virtual IHalvornNetworkProtocol* CreateProtocol() { return nullptr; }
    // Releases what CreateProtocol returned, before the connection itself is deleted.
    virtual void ReleaseProtocol(IHalvornNetworkProtocol* pProtocol) {}
};
