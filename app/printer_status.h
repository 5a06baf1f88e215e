// Paper and cover status from the printer itself, for printer-state-reasons,
// without anything of PAPPL. What to ask and how to read the answer is the
// printer language's (ThermalStatusRequest and ThermalParseStatusReply of the
// core: the ESC/POS real-time status for receipt printers, ESC ! ? for TSPL
// label printers, and the status words "OK", "OP" and "LP" for both).
//
// An AppStatusMonitor asks in a thread of its own, so that the caller
// (PAPPL's status callback, which runs while an IPP request waits) never
// waits for the printer. A printer that stays silent is asked less and less
// often.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "command_family.h"

// Whether a device URI names a raw TCP port: PAPPL's socket://HOST[:PORT]
// or the application's own tcp://HOST[:PORT] (network_device.h).
bool AppIsRawTcpUri(const std::string& deviceUri);

// Sends request over a raw TCP device URI (socket:// or tcp://, port 9100
// by default) and collects the reply until it is complete or the time is up.
// Connecting waits at most connectTimeout, the reply at most replyTimeout.
// Returns the bytes received ("" when the printer is unreachable or silent).
// The reply is complete when the language's parser understands it.
std::string AppSocketStatusExchange(const std::string& deviceUri, const std::string& request,
                                    ThermalCommandFamily language, std::chrono::milliseconds connectTimeout,
                                    std::chrono::milliseconds replyTimeout);

class AppStatusMonitor {
 public:
  using Clock = std::chrono::steady_clock;
  // Sends a request to the printer at a device URI and returns its reply
  // ("" for none). It must return within a few seconds.
  using Exchange = std::function<std::string(const std::string& deviceUri, const std::string& request)>;

  // minInterval: time between two requests while the printer answers;
  // every silent request doubles the interval, up to maxInterval.
  // language: the printer language asked (its request and parser).
  AppStatusMonitor(ThermalCommandFamily language, Exchange exchange,
                   Clock::duration minInterval = std::chrono::seconds(2),
                   Clock::duration maxInterval = std::chrono::minutes(5));
  // Waits for a request in flight (its exchange is bounded).
  ~AppStatusMonitor();
  AppStatusMonitor(const AppStatusMonitor&) = delete;
  AppStatusMonitor& operator=(const AppStatusMonitor&) = delete;

  // Never waits for the printer. Starts a request to deviceUri when one is
  // due and none is in flight, and returns true with the status of the last
  // answer the printer gave (false when it never answered).
  bool Poll(const std::string& deviceUri, unsigned* status);

  // For tests: waits until no request is in flight.
  void WaitIdle();
  // The interval before the next request.
  Clock::duration Interval();

 private:
  void Ask(std::string deviceUri);

  const ThermalCommandFamily language_;
  const Exchange exchange_;
  const Clock::duration minInterval_, maxInterval_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::thread worker_;
  bool inFlight_ = false;
  bool answered_ = false;
  unsigned status_ = 0;
  Clock::duration interval_;
  Clock::time_point nextRequest_;
};
