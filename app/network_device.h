// The application's own raw TCP device, tcp://HOST[:PORT] (port 9100 by
// default), for network printers.
//
// PAPPL 1.3.1's socket:// device writes with a blocking write() and no time
// limit: a printer that accepts the connection and then stops reading holds
// the job, and with it Cancel-Job and the server's shutdown, until the
// connection drops. PAPPL offers no way to replace its own scheme, so the
// application adds one of its own: it connects and writes with poll() in
// short slices, fails the job with a reason when the printer takes nothing
// for the network timeout, and gives a stalled printer only a short grace
// once its job is cancelled or the server shuts down. A printer that is not
// there fails the job after the same time instead of holding the queue.
#pragma once

#include <string>

#include "pappl-compat.h"

// The scheme of the application's network device.
#define APP_NETWORK_SCHEME "tcp"

// The network timeout when the server is given none: seconds a printer may
// take no data (or keep refusing the connection) before its job fails.
constexpr int kAppNetworkDefaultTimeout = 30;

// Adds the tcp scheme to PAPPL's devices, with the network timeout in
// seconds; system is the server whose shutdown the device watches. Call it
// once, before any printer is created.
void AppAddNetworkScheme(pappl_system_t* system, int timeoutSeconds);

// Takes SIGTERM and SIGINT from PAPPL's own handler: the devices see the
// signal at once (a stalled printer gets only the grace), and the server is
// asked to shut down by AppNetworkTerminationDue, a moment later. PAPPL
// 1.3.1 stops at once on the signal and deletes its system without waiting
// for the threads of the connections still closing, which then write to
// freed memory ("corrupted double-linked list" at exit); the moment lets
// them end. Call it once PAPPL has installed its handlers (from a timer of
// the running system).
void AppNetworkWatchTermination();

// Whether the server is stopping: a shutdown request, SIGTERM or SIGINT
// (the application's other devices give a stalled printer only the grace
// then, as this one does).
bool AppNetworkServerStopping();

// Whether a SIGTERM or SIGINT came at least a second ago (checked from the
// server's timer, which then asks PAPPL to shut down).
bool AppNetworkTerminationDue();

// The device URI a printer gets for uri: socket://HOST[:PORT][/...] becomes
// tcp://HOST[:PORT]; any other URI is returned unchanged.
std::string AppNetworkDeviceUri(const std::string& uri);
