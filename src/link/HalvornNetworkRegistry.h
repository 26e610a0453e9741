// The process-wide registry of network clients and the one network thread that serves them.
// The thread waits on the sockets of all connected clients, reads what arrives into their
// receive buffers and turns what it sees into jobs on the main thread: DataReceived when bytes
// arrived, HandleConnections when a peer has gone, TimerFired after every round. It never calls
// a client itself. The first CreateNetworkClient starts the thread; the last
// DestroyNetworkClient stops and joins it. Creation and destruction belong to the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CHalvornNetworkClient;

namespace HalvornNetworkKind {
constexpr int kTCP = 0;  // TCP to "localhost"; the host argument is not used
constexpr int kUDP = 1;  // UDP to the given (loopback) host
}  // namespace HalvornNetworkKind

// A new registered client, or null for an unknown kind or a port outside 1 to 65535. The caller
// then calls the client's Start.
CHalvornNetworkClient* CreateNetworkClient(int iPort, const std::string& sHost, int iKind);
// Closes the client for good; the caller must not touch it afterwards (the thread deletes it).
void DestroyNetworkClient(CHalvornNetworkClient* pClient);

// The main-thread job of the network thread: 0 DataReceived, 1 HandleConnections, 2 TimerFired,
// handed to every listed, enabled client. Other types do nothing.
void DispatchNetworkEvent(int32_t iType, void* pData);
// The routine of the network thread.
void* NetworkThreadMain(void* pArgument);

// Clients created and not yet destroyed.
int GetOpenNetworkClientCount();
// Clients still listed (destroyed ones stay listed until the thread deletes them).
int GetListedNetworkClientCount();
bool IsNetworkThreadRunning();
// Rounds the network thread has made since the process started.
uint64_t GetNetworkThreadRoundCount();
// Threads started since the process started.
uint64_t GetNetworkThreadStartCount();

// Wakes the network thread from its wait (a connection was attached, a client closed).
void WakeNetworkThread();

// The registry's recursive lock, held around every client event and every read of the thread.
// Hold it with CHalvornNetworkRegistryLock.
class CHalvornNetworkRegistryLock {
public:
    CHalvornNetworkRegistryLock();
    ~CHalvornNetworkRegistryLock();
    CHalvornNetworkRegistryLock(const CHalvornNetworkRegistryLock&) = delete;
    CHalvornNetworkRegistryLock& operator=(const CHalvornNetworkRegistryLock&) = delete;
};

// How long the thread waits in one round: while no client is connected (the reconnect timer),
// and while one is (the clients' periodic work). Tests shorten the first.
struct HalvornNetworkThreadTiming {
    int iIdleWaitMs = 1000;
    int iActiveWaitMs = 10;
};
void SetNetworkThreadTiming(const HalvornNetworkThreadTiming& xTiming);
HalvornNetworkThreadTiming GetNetworkThreadTiming();
