/*
 * The filter's messages: localised lines to the print system on standard
 * error, and the job banner in the debug log.
 */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filter.h"

namespace {

const char kDebugBanner[] = "===== New Print Job =====\n";

}  // namespace

// Formatting the job's arguments with a translation's stray "%s" would read
// past them, so a translation must take the key's arguments.
CFStringRef LocalizedFormat(CFStringRef key, const char* keyText) {
  CFStringRef format = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, NULL);
  char text[2048];
  if (format && CFStringGetCString(format, text, sizeof(text), kCFStringEncodingUTF8) &&
      FormatsTakeSameArguments(text, keyText))
    return format;
  if (format) CFRelease(format);
  return CFStringCreateWithCString(kCFAllocatorDefault, keyText, kCFStringEncodingUTF8);
}

// Writes "prefix: text" to standard error, text formatted from format (which
// this call releases) and the arguments.
void LogMessage(const char* prefix, CFStringRef format, ...) {
  if (!format) return;
  va_list arguments;
  va_start(arguments, format);
  CFStringRef text = CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, NULL, format, arguments);
  va_end(arguments);

  char buffer[2048];
  if (text && CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8))
    fprintf(stderr, "%s: %s\n", prefix, buffer);
  if (text) CFRelease(text);
  CFRelease(format);
}

// Debug messages are discarded; only the format is released.
void LogMessageDebug(const char* prefix, CFStringRef format, ...) {
  (void)prefix;
  if (format) CFRelease(format);
}

// Appends the job banner to the debug log (THERMAL_DEBUG_LOG names another
// file, for tests); the arguments are not used.
void LogToFile(const char* format, ...) {
  (void)format;
  const char* path = getenv("THERMAL_DEBUG_LOG");
  AppendDebugLogBanner(path && *path ? path : THERMAL_DEBUG_LOG_PATH);
}

// Appends the banner to path. The log sits in a world-writable folder, so a
// link planted there must not redirect the write: symbolic links are not
// followed, and anything but a regular file with one name is left alone.
int AppendDebugLogBanner(const char* path) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return 0;
  struct stat info;
  int written = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) {
    ssize_t length = static_cast<ssize_t>(strlen(kDebugBanner));
    written = write(fd, kDebugBanner, static_cast<size_t>(length)) == length;
  }
  close(fd);
  return written;
}
