// Desktop services that make sense without a display: alerts and notices (standard error plus a
// sink that tests read), a process-local clipboard, system and host texts, the environment,
// string conversion and normalisation, and UUID, Base64 and MD5 texts. Callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvorn::OS::Platform {

// --- Alerts and notices -------------------------------------------------------------------------
// No window exists here. ShowMessageBox writes one line "<product>: <title>: <text>" to standard
// error (the product is this module's bundle name), records the message for tests and returns 0
// at once; kind 1 (an alert) never blocks either.
int ShowMessageBox(const std::string& title, const std::string& text, int32_t kind);

struct AlertRecord
{
    std::string product;
    std::string title;
    std::string text;
    int32_t kind = 0;
};
// Hands the recorded messages to the caller (oldest first) and forgets them.
std::vector<AlertRecord> TakeRecordedAlerts();

// --- Clipboard: there is no desktop pasteboard here, so the text lives in this process. ---------
bool SetClipboardText(const std::string& text);
std::string GetClipboardText();

// --- System and host texts ----------------------------------------------------------------------
std::string GetLocaleName();        // "en_US"
std::string GetOSVersionString();   // kernel name and release, e.g. "Linux 6.1.0-18-amd64"
std::string GetSystemVolumeName();  // "/": Linux gives the start-up volume no display name
std::string GetHostVersionString(); // empty: a Linux host has no bundle information dictionary
std::string GetHostApplicationName();  // file name of the host process's executable
std::string GetHostName();          // network host name, at most 254 bytes
bool Uses24HourClock();             // the C library's time format for LC_TIME has no AM/PM

// --- Environment --------------------------------------------------------------------------------
int SetEnvironmentVariable(const std::string& name, const std::string& value, bool overwrite);
std::string GetEnvironmentVariable(const std::string& name);
bool HasEnvironmentVariable(const std::string& name);

// --- Strings ------------------------------------------------------------------------------------
std::string ToNativeString(std::string text);  // unchanged: the native form is UTF-8
// Stand-in for the platform string conversion: the platform string here is a NUL-terminated
// UTF-8 text. Empty when either flag is nonzero or the string is null.
std::string PlatformStringToUTF8(const char* platformString, int flag1, int flag2);
// Unicode normalisation form C. With ICU (the build finds icu-uc) the text is composed by ICU's
// NFC normaliser; without ICU, or for text that is not valid UTF-8, the input comes back unchanged.
std::string NormalizeUTF8(const std::string& text);
bool IsValidUTF8(const std::string& text);

// --- Identifiers and encodings ------------------------------------------------------------------
std::string CreateUUIDString();  // random (version 4), 36 characters, lower case
// The canonical lower-case text of 16 bytes, with the version-4 and variant bits set first.
std::string FormatRandomUUID(const uint8_t bytes[16]);
std::string Base64Encode(const std::vector<uint8_t>& bytes);
// Strict standard Base64 with "=" padding: any other character (line breaks included), a length
// that is not a multiple of 4 or misplaced padding gives empty bytes.
std::vector<uint8_t> Base64Decode(const std::string& text);
std::string MD5Hex(const std::vector<uint8_t>& bytes);
std::string MD5Hex(const void* data, size_t size);

}  // namespace Halvorn::OS::Platform
