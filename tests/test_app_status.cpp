// The printer application's status requests: replies decoded into paper and
// cover states, the exchange over a real loopback socket, and the monitor
// that never makes its caller wait and asks a silent printer less often.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "loopback_server.h"
#include "printer_status.h"

namespace {

using std::chrono::milliseconds;

// The language of a receipt printer (ESC/POS) or a label printer (TSPL).
ThermalCommandFamily Language(bool receipt) { return receipt ? THERMAL_FAMILY_STANDARD : THERMAL_FAMILY_TSPL; }

struct ReplyCase {
  const char* name;
  bool receipt;
  std::string reply;
  bool understood;
  unsigned status;
};

TEST(AppStatusReply, Decoding) {
  const ReplyCase cases[] = {
      {"receipt ready", true, std::string("\x12\x12", 2), true, 0},
      {"receipt cover open", true, std::string("\x16\x12", 2), true, kThermalStatusDoorOpen},
      {"receipt stopped at paper end", true, std::string("\x32\x12", 2), true, kThermalStatusMediaEmpty},
      {"receipt paper near end", true, std::string("\x12\x1e", 2), true, kThermalStatusMediaLow},
      {"receipt paper end wins over near end", true, std::string("\x12\x7e", 2), true, kThermalStatusMediaEmpty},
      {"receipt one byte is not all", true, std::string("\x12", 1), false, 0},
      {"receipt bytes that are no status", true, std::string("\x00\x12", 2), false, 0},
      {"status line paper out", true, "OP\r\n", true, kThermalStatusMediaEmpty},
      {"status line paper low", false, "LP\n", true, kThermalStatusMediaLow},
      {"status line ok", false, "OK", true, 0},
      {"last status line counts", true, "OP\nOK\n", true, 0},
      {"unknown line", true, "HELLO\n", false, 0},
      {"status line not yet complete", false, "O", false, 0},
      {"label ready", false, std::string("\x00", 1), true, 0},
      {"label paper out", false, "\x04", true, kThermalStatusMediaEmpty},
      {"label head open and jam", false, "\x03", true, kThermalStatusDoorOpen | kThermalStatusMediaJam},
      {"label cover open, printing", false, "\x60", true, kThermalStatusDoorOpen},
      {"label two bytes", false, "\x04\x04", false, 0},
      {"nothing", true, "", false, 0},
  };
  for (const ReplyCase& c : cases) {
    unsigned status = 0xdead;
    EXPECT_EQ(ThermalParseStatusReply(Language(c.receipt), c.reply, &status), c.understood) << c.name;
    if (c.understood) {
      EXPECT_EQ(status, c.status) << c.name;
    }
  }
}

// A real exchange with a printer on loopback: the request arrives as sent,
// the reply comes back; an unreachable or silent printer gives nothing.
TEST(AppStatusExchange, LoopbackPrinter) {
  for (bool receipt : {true, false}) {
    const std::string request = ThermalStatusRequest(Language(receipt));
    const std::string answer = receipt ? std::string("\x12\x1e", 2) : std::string("\x04", 1);
    LoopbackServer printer(ServerScript{request.size(), answer, true});
    const std::string uri = "socket://127.0.0.1:" + std::to_string(printer.Port()) + "/?snmp=false";
    EXPECT_EQ(AppSocketStatusExchange(uri, request, Language(receipt), milliseconds(2000), milliseconds(5000)), answer);
    EXPECT_EQ(printer.Request(), request);
    EXPECT_TRUE(printer.ClientClosed());
  }

  const std::string closed = "socket://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  EXPECT_EQ(AppSocketStatusExchange(closed, "x", THERMAL_FAMILY_STANDARD, milliseconds(500), milliseconds(500)), "");
  LoopbackServer silent(ServerScript{6, "", true});
  const std::string silentUri = "socket://127.0.0.1:" + std::to_string(silent.Port());
  EXPECT_EQ(AppSocketStatusExchange(silentUri, ThermalStatusRequest(THERMAL_FAMILY_STANDARD), THERMAL_FAMILY_STANDARD,
                                    milliseconds(500), milliseconds(100)),
            "");
  for (const char* bad : {"usb://Acme/Printer", "socket://", "socket://host:port", "socket://[::1"})
    EXPECT_EQ(AppSocketStatusExchange(bad, "x", THERMAL_FAMILY_STANDARD, milliseconds(100), milliseconds(100)), "")
        << bad;
}

// Poll never waits for the printer: it returns while the request is still
// unanswered, and the answer shows at a later poll.
TEST(AppStatusMonitor, PollDoesNotWaitForTheAnswer) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::string askedUri;
  AppStatusMonitor monitor(
      THERMAL_FAMILY_STANDARD,
      [&](const std::string& uri, const std::string& request) {
        askedUri = uri;
        EXPECT_EQ(request, ThermalStatusRequest(THERMAL_FAMILY_STANDARD));
        released.wait();
        return std::string("OP\n");
      },
      milliseconds(0), milliseconds(0));
  unsigned status = 0;
  EXPECT_FALSE(monitor.Poll("socket://printer", &status));  // asks, answer pending
  EXPECT_FALSE(monitor.Poll("socket://printer", &status));  // still pending: no second request
  release.set_value();
  monitor.WaitIdle();
  EXPECT_EQ(askedUri, "socket://printer");
  EXPECT_TRUE(monitor.Poll("socket://printer", &status));
  EXPECT_EQ(status, kThermalStatusMediaEmpty);
  monitor.WaitIdle();
}

// Each silent request doubles the interval up to the maximum; an answer
// brings it back to the minimum and the last answer is kept meanwhile.
TEST(AppStatusMonitor, BacksOffWhileThePrinterIsSilent) {
  std::string reply = "LP\n";
  AppStatusMonitor monitor(
      THERMAL_FAMILY_TSPL, [&](const std::string&, const std::string&) { return reply; }, milliseconds(1),
      milliseconds(8));
  unsigned status = 0;
  monitor.Poll("", &status);
  monitor.WaitIdle();
  EXPECT_EQ(monitor.Interval(), milliseconds(1));
  reply = "";
  const milliseconds expected[] = {milliseconds(2), milliseconds(4), milliseconds(8), milliseconds(8)};
  for (milliseconds interval : expected) {
    std::this_thread::sleep_for(monitor.Interval() + milliseconds(1));
    EXPECT_TRUE(monitor.Poll("", &status));
    monitor.WaitIdle();
    EXPECT_EQ(monitor.Interval(), interval);
    EXPECT_EQ(status, kThermalStatusMediaLow);
  }
  reply = std::string("\x00", 1);
  std::this_thread::sleep_for(monitor.Interval() + milliseconds(1));
  monitor.Poll("", &status);
  monitor.WaitIdle();
  EXPECT_EQ(monitor.Interval(), milliseconds(1));
  EXPECT_TRUE(monitor.Poll("", &status));
  EXPECT_EQ(status, 0u);
  monitor.WaitIdle();
}

// Not yet due: no request at all.
TEST(AppStatusMonitor, AsksOnlyWhenDue) {
  int requests = 0;
  AppStatusMonitor monitor(
      THERMAL_FAMILY_STANDARD,
      [&](const std::string&, const std::string&) {
        ++requests;
        return std::string("OK");
      },
      std::chrono::hours(1), std::chrono::hours(1));
  unsigned status = 0;
  monitor.Poll("", &status);
  monitor.WaitIdle();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(monitor.Poll("", &status));
  monitor.WaitIdle();
  EXPECT_EQ(requests, 1);
}

}  // namespace
