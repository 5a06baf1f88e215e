/*
 * The few CoreFoundation calls the filter uses for its localised messages.
 *
 * On macOS the real framework is used. Elsewhere this header declares a small
 * stand-in with the same names and meanings: a string handle, printf
 * formatting through vsnprintf, and a main bundle whose localised strings
 * come from message catalogs in Apple's .strings format
 * (locale/<language>.strings). This header is the one place that chooses
 * between the two; the last two functions work on either.
 */
#pragma once

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#else

#include <stdarg.h>

typedef const void* CFTypeRef;
typedef const struct CFShimString* CFStringRef;
typedef const struct CFShimBundle* CFBundleRef;
typedef const struct CFShimDictionary* CFDictionaryRef; /* format options: none are made */
typedef const struct CFShimAllocator* CFAllocatorRef;   /* only the default, null */
typedef long CFIndex;
typedef unsigned char Boolean;
typedef unsigned int CFStringEncoding;

enum { kCFStringEncodingUTF8 = 0x08000100 };

#define kCFAllocatorDefault ((CFAllocatorRef)0)

/* A string that lives for the whole process; CFRelease leaves it alone. */
CFStringRef CFShimConstantString(const char* text);
#define CFSTR(text) CFShimConstantString("" text "")

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef allocator, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list arguments);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
/* Frees a string made by a Create or Copy call; strings are the only objects. */
void CFRelease(CFTypeRef object);
CFBundleRef CFBundleGetMainBundle(void);
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

#endif /* __APPLE__ */

/* Makes language (a setting such as "de_DE.UTF-8") the one the main bundle's
   strings are looked up in; null forgets it. Returns 1 when it was taken. */
int SetMessageLanguage(const char* language);

/* 1 when two printf formats take the same arguments: the same conversions
   in the same order, as the arguments see them ("*" widths and precisions,
   length modifiers, conversion); flags and digits may differ, "%%" takes
   none. A format with argument positions ("%1$s") or a write through an
   argument ("%n") matches nothing. */
int FormatsTakeSameArguments(const char* format, const char* other);
