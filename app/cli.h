// The command line around papplMainloop: what the application checks and
// does itself before PAPPL 1.3.1's subcommand runs (or instead of it), for
// the faults PAPPL's subcommands have:
//
// - `delete` and `default` ask Get-Printer-Attributes for printer-id, which
//   PAPPL 1.3.1 reports as 0 for a printer added since the server started
//   (Create-Printer stores the 0 it was given, not the id the system
//   assigned): they fail with "Unable to get information for printer:
//   successful-ok". The application finds the id in the system's
//   system-configured-printers and sends Delete-Printer and
//   Set-System-Attributes itself.
// - `modify -o media-default=...` sends nothing (PAPPL reads only `media`,
//   and sends that in the job group, which Set-Printer-Attributes refuses),
//   and `add` sends no NAME-default of the driver's attributes. The
//   application sets media-default and the NAME-default values itself.
// - `submit`, `add` and `modify` send any value of the application's
//   attributes, which the server then stores or substitutes (see
//   app_options.h): they are checked first, and an unsupported one stops
//   the command with the reason before anything is sent.
// - `status -d NOSUCH` reports the system's state with exit status 0; a
//   printer subcommand for a printer that does not exist stops with the
//   reason.
// - `add` with an unknown driver says "cannot be used with this printer",
//   and a device URI without a host is accepted: both are refused first, and
//   so is a serial:// URI with a bad setting or a path that is no port.
// - `devices` ends with avahi's assertion where no avahi client can be
//   made (discovery.h): it lists the other devices.
// - `options` lists none of the driver's own attributes: they follow
//   PAPPL's list, with their values and the printer's defaults.
#pragma once

// Runs PAPPL's main loop with the arguments it is given.
using AppMainloop = int (*)(int argc, char* argv[]);

// Runs the command line and returns the exit status.
int AppRunCommandLine(int argc, char* argv[], AppMainloop mainloop);
