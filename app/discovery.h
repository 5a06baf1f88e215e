// Finding printers without an avahi daemon. PAPPL 1.3.1 lists DNS-SD
// printers with avahi_service_browser_new on its avahi client without
// checking that it could make one; where there is no D-Bus system bus (no
// avahi daemon, a container, a minimal system) the client is null and
// avahi's assertion ends the whole process. Its device listing
// (papplDeviceList with PAPPL_DEVTYPE_DNS_SD), and so the `devices`
// subcommand and the web interface's Add Printer page, take that path.
//
// The application asks avahi the same way first and leaves DNS-SD out of
// the listing where it cannot be asked: the `devices` subcommand lists the
// other devices (cli.cpp), and the server serves an Add Printer page of
// its own (registered before PAPPL's, which papplSystemRun adds only where
// the path is free) that lists them and takes a typed socket:// address.
#pragma once

#include <string>

#include "pappl-compat.h"

// Whether an avahi client can be made, as PAPPL makes its own.
bool AppDnssdAvailable();

// The device types PAPPL may list here: every type, without DNS-SD where
// avahi cannot be asked.
pappl_devtype_t AppListableDeviceTypes();

// Serves the application's Add Printer page at /addprinter when avahi
// cannot be asked (PAPPL's own page would end the server). Call before
// the system runs.
void AppAddPrinterPage(pappl_system_t* system);

// A socket:// device URI for what a user typed as the printer's address
// ("host", "host:port", "[v6]:port"); "" when it is no address.
std::string AppSocketUri(const std::string& address);
