// Desktop services that make sense without a display: alerts and notices (standard error plus a
// sink that tests read), a process-local clipboard, system and host texts, the environment,
// string conversion and normalisation, and UUID, Base64 and MD5 texts. Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HalvornPlatformServices.h"

namespace Halvorn::Platform {

// The provider's desktop operations are declared in HalvornPlatformServices.h. What stands in
// for the desktop here:
// - ShowMessageBox writes "<product>: <title>: <text>" to standard error the first time that
//   line comes up (the product is this module's bundle name), records the message for
//   TakeRecordedAlerts and returns 0 at once; an alert (kind 1) never blocks either. The record
//   keeps the latest 64 messages, so a process nobody collects alerts from does not grow.
// - The clipboard is a text kept in this process.
// - GetOSVersionString is the kernel's name and release ("Linux 6.1.0-18-amd64");
//   GetSystemVolumeName is "/"; GetHostVersionString is empty (no bundle dictionary);
//   GetHostApplicationName is the file name of the process's executable; Uses24HourClock asks
//   the C library's time format of LC_TIME for an AM/PM marker.
// - CFStringToUTF8: the platform string is a NUL-terminated UTF-8 text (const char*).
// - NormalizeUTF8 stands in for the platform's composition: our texts (file names, preset names)
//   are compared byte for byte on Linux, whose file systems do not decompose names, so the
//   input comes back unchanged.
// - CreateUUIDString: random version 4 from the kernel's random source. Base64Decode is strict:
//   a character outside the alphabet (line breaks included), a length that is not a multiple of
//   4 or misplaced padding gives empty bytes.
// - No screens, windows, front application, login items or image decoder exist here: those
//   operations do nothing and answer false, zeros, empty lists or null. Named handles are tokens
//   that hold their name.

struct AlertRecord
{
    std::string product;
    std::string title;
    std::string text;
    int32_t kind = 0;
};
// Hands the recorded messages (the latest 64 at most, oldest first) to the caller and forgets them.
std::vector<AlertRecord> TakeRecordedAlerts();

bool IsValidUTF8(const std::string& text);
// The canonical lower-case text of 16 bytes, with the version-4 and variant bits set first.
std::string FormatRandomUUID(const uint8_t bytes[16]);
std::string MD5Hex(const void* data, size_t size);

}  // namespace Halvorn::Platform
