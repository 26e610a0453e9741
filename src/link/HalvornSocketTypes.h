// Modes, status values and result codes of the socket layer. Every socket operation reports one
// of these small integers; none throws and none blocks.
#pragma once

namespace HalvornSocket {

// Socket modes of CHalvornSocketAPI: 0 stream (TCP), 2 datagram (UDP); any other mode has no
// provider.
constexpr int kModeTCP = 0;
constexpr int kModeUDP = 2;

// Status of a socket after a wait.
constexpr int kStatusNone = 0;          // nothing to report
constexpr int kStatusError = 1;         // error condition
constexpr int kStatusHangUp = 2;        // hang-up
constexpr int kStatusInvalid = 3;       // invalid descriptor
constexpr int kStatusErrorUnread = 4;   // reading the pending error failed
constexpr int kStatusPendingError = 5;  // the socket has a pending error (a connect that failed)
constexpr int kStatusReady = 6;         // readable, or writable without error

// Connect.
constexpr int kConnectFailed = 1;
constexpr int kConnectDone = 2;
constexpr int kConnectInProgress = 3;

// WaitSockets and SelectSockets.
constexpr int kWaitFailed = 0;
constexpr int kWaitEvents = 1;
constexpr int kWaitTimedOut = 2;

// Directions of WaitSockets.
constexpr int kDirectionRead = 0;
constexpr int kDirectionWrite = 1;

// Accept.
constexpr int kAcceptFailed = 1;
constexpr int kAcceptDone = 2;
constexpr int kAcceptNonePending = 3;
constexpr int kAcceptOptionFailed = 4;

// Send.
constexpr int kSendFailed = 0;
constexpr int kSendDone = 1;
constexpr int kSendWouldBlock = 2;
constexpr int kSendNothing = 3;

// Receive and ReceiveFromLocal.
constexpr int kReceiveFailed = 0;
constexpr int kReceiveDone = 1;
constexpr int kReceiveWouldBlock = 2;
constexpr int kReceiveTimedOut = 3;
constexpr int kReceivePeerClosed = 4;

}  // namespace HalvornSocket
