#pragma once

namespace callvane::xmltexts {

// Requests of the XML data service: paths and query keys, values joined with ';'.
inline constexpr const char* kLoginPath = "/xml/current/?username=";
inline constexpr const char* kPasswordKey = ";password=";
inline constexpr const char* kAgentKey = ";agent=";
inline constexpr const char* kAgent = "Logger32_Callvane";
inline constexpr const char* kQueryPath = "/xml/current/?s=";
inline constexpr const char* kCallsignKey = ";callsign=";

// The element of a user message; only a non-empty one is shown.
inline constexpr const char* kMessage = "Message";
// Words the reply is tested for, as plain case-sensitive substrings of the whole text.
inline constexpr const char* kError = "Error";
inline constexpr const char* kKey = "Key";
inline constexpr const char* kSession = "Session";
inline constexpr const char* kCallsign = "Callsign";
inline constexpr const char* kSessionTimeout = "Session Timeout";
inline constexpr const char* kInvalidSessionKey = "Invalid session key";
inline constexpr const char* kNotFound = "Not found:";

// What the user sees.
inline constexpr const char* kUserMessagePrompt = "Callvane has returned the following User Message:";
inline constexpr const char* kUserMessageTitle = "Callvane Error Message";
inline constexpr const char* kServiceErrorPrompt = "QRZ has returned the following Error Message.";
inline constexpr const char* kServiceErrorTitle = "Error Message";
inline constexpr const char* kNotFoundRecordSuffix = " not found in lookup database|";
inline constexpr const char* kTransferFailedPrompt = "Callvane could not reach the QRZ XML data service: ";
inline constexpr const char* kTransferFailedTitle = "Callvane Error Message";
inline constexpr const char* kRenewalLimitText =
    "The QRZ XML data service did not give a usable session key. The lookup has been stopped.";
inline constexpr const char* kRepeatLimitText =
    "The QRZ XML data service answered the lookup without call data or an error. The lookup has been "
    "stopped.";
inline constexpr const char* kStoppedTitle = "Callvane Error Message";

}  // namespace callvane::xmltexts
