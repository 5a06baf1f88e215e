/*
 * The few CoreFoundation calls the filter uses for its localised messages.
 *
 * On macOS the real framework is used. Elsewhere this header declares a small
 * stand-in with the same names and meanings, backed by message catalogs in
 * Apple's .strings format (locale/<language>.strings). This header is the one
 * place that chooses between the two.
 */
#pragma once

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#else

#include <stdarg.h>

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFBundle* CFBundleRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef long CFIndex;
typedef unsigned char Boolean;
typedef unsigned int CFStringEncoding;

typedef struct {
  CFIndex version;
  void* retain;
  void* release;
  void* copyDescription;
  void* equal;
} CFArrayCallBacks;

enum { kCFStringEncodingUTF8 = 0x08000100 };

#define kCFAllocatorDefault ((CFAllocatorRef)0)
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesAnyHost;

/* A string object that lives for the whole process; CFRelease leaves it alone. */
CFStringRef CFShimConstantString(const char* text);
#define CFSTR(text) CFShimConstantString("" text "")

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef allocator, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list arguments);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks);
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFBundleRef CFBundleGetMainBundle(void);
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);
void CFPreferencesSetValue(CFStringRef key, CFTypeRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName);

#endif /* __APPLE__ */
