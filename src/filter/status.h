// Printer status from the CUPS back channel: paper and supply reports turned
// into printer-state reasons and marker levels for the print system.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reverse-domain prefix of this driver's own printer-state reasons; the
// colour error states read "<prefix>-cyan-error" and so on.
#define THERMAL_STATE_REASON_PREFIX "org.rastertothermal"

// Reads the status lines the printer sent on the back channel, waiting up to
// timeout seconds, and reports them as STATE and ATTR lines on stderr.
// Returns 1 when all status text was understood, 0 otherwise.
int GetStatus(double timeout);

// Copies the last reported supply levels (cyan, magenta, yellow, black);
// -1 stands for "never reported".
void GetReportedLevels(int levels[4]);

#ifdef __cplusplus
}
#endif
