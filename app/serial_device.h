// The application's own serial device, serial:///dev/PORT?baud=N&flow=...,
// for printers on a serial port, a USB serial adapter (/dev/ttyUSB*,
// /dev/ttyACM*) or a Bluetooth serial link bound with `rfcomm bind`
// (/dev/rfcomm*).
//
// PAPPL 1.3.1 has no serial device. The scheme opens the port raw with the
// settings of its URI and writes as the tcp:// device does (see
// network_device.h): poll() in short slices, the job failed with a reason
// when the port takes nothing for the network timeout or goes away, and
// only a short grace once the job is cancelled or the server stops. A port
// without flow control is written at the pace of its baud rate, so that a
// printer with a small buffer is not flooded.
#pragma once

#include <termios.h>

#include <string>

#include "pappl-compat.h"

// The scheme of the application's serial device.
#define APP_SERIAL_SCHEME "serial"

// How the port holds back data the printer cannot take yet.
enum class AppSerialFlow { kNone, kRtsCts, kXonXoff };

// A serial device URI read: the port and its line settings.
struct AppSerialSettings {
  std::string path;         // the character device, e.g. /dev/ttyUSB0
  int baud = 115200;        // bits a second
  speed_t speed = B115200;  // the termios constant of baud
  AppSerialFlow flow = AppSerialFlow::kNone;
  int bits = 8;       // data bits, 5 to 8
  char parity = 'N';  // 'N', 'E' or 'O'
  int stopBits = 1;   // 1 or 2
};

// Reads serial:///PATH?NAME=VALUE&... (baud, flow, bits, parity, stop);
// false with a one-line reason for anything else. Looks at no file.
bool AppParseSerialUri(const std::string& uri, AppSerialSettings* settings, std::string* error);

// AppParseSerialUri, and the path must name a character device.
bool AppCheckSerialUri(const std::string& uri, AppSerialSettings* settings, std::string* error);

// Adds the serial scheme to PAPPL's devices, with the time in seconds a
// port may take no data before its job fails (the server's shutdown is the
// tcp:// device's, see network_device.h). A second call only updates the
// timeout. The job callbacks reach the devices through device_watch.h.
void AppAddSerialScheme(int timeoutSeconds);
