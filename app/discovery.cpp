// Finding printers without an avahi daemon (see discovery.h).
#include "discovery.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include <cerrno>
#include <cstring>

#include "drivers.h"
#include "network_device.h"

namespace {

// The avahi client's state changes; the probe only makes and frees it.
void IgnoreClientState(AvahiClient* client, AvahiClientState state, void* data) {
  (void)client;
  (void)state;
  (void)data;
}

// One device for the page's device list.
struct DeviceChoice {
  pappl_client_t* client;
  // Compared against each listed URI so the form's earlier choice is shown again; it points into
  // AddPrinterPage's deviceUri string.
  const char* selected;  // the URI the form had, or ""
};

// Adds a listed device to the page's select; its value carries the
// device ID after a "|" for the driver's automatic choice.
bool AddDeviceChoice(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data) {
  auto* choice = static_cast<DeviceChoice*>(data);
  const std::string value = std::string(deviceUri) + "|" + (deviceId ? deviceId : "");
  papplClientHTMLPrintf(choice->client, "<option value=\"%s\"%s>%s</option>", value.c_str(),
                        !strcmp(choice->selected, deviceUri) ? " selected" : "", deviceInfo ? deviceInfo : deviceUri);
  // Returning false keeps papplDeviceList going, so every device gets an option.
  return false;
}

// Device errors go to the server's log.
void LogDeviceError(const char* message, void* data) {
  // data is the system handed to papplDeviceList by AddPrinterPage.
  papplLog(static_cast<pappl_system_t*>(data), PAPPL_LOGLEVEL_WARN, "%s", message);
}

// The form's values, or "" for those it lacks.
std::string FormValue(int count, cups_option_t* form, const char* name) {
  const char* value = cupsGetOption(name, count, form);
  return value ? value : "";
}

// Makes the printer the form asks for; on failure says why in *status.
pappl_printer_t* CreateFromForm(pappl_client_t* client, pappl_system_t* system, int count, cups_option_t* form,
                                std::string* deviceUri, const char** status) {
  const std::string name = FormValue(count, form, "printer_name");
  std::string device = FormValue(count, form, "device_uri"), deviceId, driver = FormValue(count, form, "driver_name");
  if (device == "socket") {
    device = AppSocketUri(FormValue(count, form, "hostname"));
    if (device.empty()) return *status = "Please enter the printer's address (host or host:port).", nullptr;
  } else if (const size_t bar = device.find('|'); bar != std::string::npos) {
    deviceId = device.substr(bar + 1);
    device.erase(bar);
  }
  *deviceUri = device;
  if (name.empty()) return *status = "Please enter a printer name.", nullptr;
  if (device.empty()) return *status = "Please choose a device.", nullptr;
  if (driver == "auto") {
    // The driver is chosen from the URI and device ID; null means no driver matches.
    const char* chosen = AppAutoAdd(nullptr, device.c_str(), deviceId.c_str(), nullptr);
    if (!chosen) return *status = "No driver matches this device: please choose one.", nullptr;
    driver = chosen;
  }
  // A printer id of 0 lets PAPPL assign the id.
  pappl_printer_t* printer = papplPrinterCreate(system, 0, name.c_str(), driver.c_str(),
                                                deviceId.empty() ? nullptr : deviceId.c_str(), device.c_str());
  if (printer) return printer;
  papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Unable to add printer '%s': %s", name.c_str(), strerror(errno));
  *status = errno == EEXIST ? "A printer with that name already exists."
            : errno == EINVAL
                ? "Printer names must start with a letter or underscore and cannot contain special characters."
                : "Unable to add the printer.";
  return nullptr;
}

// The Add Printer page: the form, and the printer made from it.
bool AddPrinterPage(pappl_client_t* client, void* data) {
  auto* system = static_cast<pappl_system_t*>(data);
  // When this fails, the authorization call has already answered the client, and returning true
  // marks the request as handled.
  if (!papplClientHTMLAuthorize(client)) return true;
  const char* status = nullptr;
  std::string name, deviceUri, hostname, driver;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    // An empty form or a failed form check falls through to redisplay, just like a refused
    // printer.
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
    } else if (pappl_printer_t* printer = CreateFromForm(client, system, count, form, &deviceUri, &status)) {
      // On success the form is freed and the browser is sent to the new printer's page, so no form
      // is shown.
      cupsFreeOptions(count, form);
      char path[256];
      papplPrinterGetPath(printer, nullptr, path, sizeof(path));
      return papplClientRespondRedirect(client, HTTP_STATUS_FOUND, path);
    }
    // The typed fields are read back so the redisplayed form keeps what the user entered.
    name = FormValue(count, form, "printer_name");
    hostname = FormValue(count, form, "hostname");
    driver = FormValue(count, form, "driver_name");
    cupsFreeOptions(count, form);
  }

  // Returning false tells PAPPL the response could not be sent.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, papplClientGetLocString(client, "Add Printer"), 0);
  papplClientHTMLPrintf(client,
                        "    <div class=\"row\">\n"
                        "      <div class=\"col-12\">\n"
                        "        <h1 class=\"title\">%s</h1>\n",
                        papplClientGetLocString(client, "Add Printer"));
  if (status)
    papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", papplClientGetLocString(client, status));
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPrintf(client,
                        "          <table class=\"form\">\n"
                        "            <tbody>\n"
                        "              <tr><th><label for=\"printer_name\">%s:</label></th><td><input type=\"text\" "
                        "name=\"printer_name\" id=\"printer_name\" value=\"%s\" required></td></tr>\n"
                        "              <tr><th><label for=\"device_uri\">%s:</label></th><td><select "
                        "name=\"device_uri\" id=\"device_uri\" onchange=\"document.getElementById('hostname')."
                        "disabled = this.value != 'socket';\">",
                        papplClientGetLocString(client, "Name"), name.c_str(),
                        papplClientGetLocString(client, "Device"));
  // choice points into deviceUri, which lives until this function returns; papplDeviceList calls
  // AddDeviceChoice before it returns.
  DeviceChoice choice{client, deviceUri.c_str()};
  // This page is registered only when avahi cannot be asked, so the probe here leaves DNS-SD out
  // and avoids avahi's assertion.
  papplDeviceList(AppListableDeviceTypes(), AddDeviceChoice, &choice, LogDeviceError, system);
  papplClientHTMLPrintf(client,
                        "<option value=\"socket\" selected>%s</option></select></td></tr>\n"
                        "              <tr><th><label for=\"hostname\">%s:</label></th><td><input type=\"text\" "
                        "name=\"hostname\" id=\"hostname\" placeholder=\"192.168.1.50:9100\" value=\"%s\"></td></tr>\n"
                        "              <tr><th><label for=\"driver_name\">%s:</label></th><td><select "
                        "name=\"driver_name\" id=\"driver_name\"><option value=\"auto\">%s</option>",
                        papplClientGetLocString(client, "Network Printer"),
                        papplClientGetLocString(client, "Hostname/IP Address"), hostname.c_str(),
                        papplClientGetLocString(client, "Driver Name"),
                        papplClientGetLocString(client, "Auto-Detect Driver"));
  int driverCount = 0;
  const pappl_pr_driver_t* drivers = AppDrivers(&driverCount);
  // Each driver of AppDrivers becomes an option, and the one the form had is marked selected.
  for (int i = 0; i < driverCount; ++i)
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", drivers[i].name,
                          driver == drivers[i].name ? " selected" : "", drivers[i].description);
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n"
                        "              <tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr>\n"
                        "            </tbody>\n"
                        "          </table>\n"
                        "        </form>\n"
                        "      </div>\n"
                        "    </div>\n",
                        papplClientGetLocString(client, "Add Printer"));
  papplClientHTMLFooter(client);
  return true;
}

}  // namespace

bool AppDnssdAvailable() {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int error = 0;
  // As PAPPL 1.3.1 asks: AVAHI_CLIENT_NO_FAIL makes a client while the
  // daemon is away (PAPPL's browser then fails cleanly), but none without
  // a system bus.
  AvahiClient* client =
      avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, IgnoreClientState, nullptr, &error);
  // The client is made only to see whether it can be, and is freed at once.
  const bool available = client != nullptr;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return available;
}

pappl_devtype_t AppListableDeviceTypes() {
  // Each call makes a new probe, so every listing asks avahi again.
  if (AppDnssdAvailable()) return PAPPL_DEVTYPE_ALL;
  return static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_ALL & ~PAPPL_DEVTYPE_DNS_SD);
}

void AppAddPrinterPage(pappl_system_t* system) {
  // When avahi can be asked, nothing is registered and papplSystemRun adds PAPPL's own page at the
  // free path.
  if (AppDnssdAvailable()) return;
  papplLog(system, PAPPL_LOGLEVEL_INFO, "No avahi client: the Add Printer page lists no DNS-SD printers.");
  papplSystemAddResourceCallback(system, "/addprinter", "text/html", AddPrinterPage, system);
}

std::string AppSocketUri(const std::string& address) {
  const size_t begin = address.find_first_not_of(" \t");
  // Empty or blank input gives "".
  if (begin == std::string::npos) return "";
  // find_last_not_of cannot return npos here because begin found a non-blank character. For
  // example, "  host:9101 " becomes "host:9101".
  const std::string trimmed = address.substr(begin, address.find_last_not_of(" \t") + 1 - begin);
  std::string host = trimmed, port = "9100";
  // trimmed is not empty, so index 0 exists. For example, "[::1]:515" gives host "[::1]" and rest
  // ":515".
  if (trimmed[0] == '[') {  // [v6] or [v6]:port
    const size_t close = trimmed.find(']');
    if (close == std::string::npos) return "";
    host = trimmed.substr(0, close + 1);
    const std::string rest = trimmed.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return "";
      port = rest.substr(1);
    }
  } else if (const size_t colon = trimmed.find(':'); colon != std::string::npos) {
    if (trimmed.find(':', colon + 1) != std::string::npos) {
      host = "[" + trimmed + "]";  // a bare IPv6 address
    } else {
      host = trimmed.substr(0, colon);
      port = trimmed.substr(colon + 1);
    }
  }
  // Refuses a host that is empty or that holds characters which would change how the URI is
  // parsed.
  if (host.empty() || host == "[]" || host.find_first_of(" \t/?#@") != std::string::npos) return "";
  // Allowing at most five digits keeps std::stoi from overflowing; a value such as "99999" passes
  // here and is then refused by the range check.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) return "";
  return AppNetworkDeviceUri("socket://" + host + ":" + port);
}
