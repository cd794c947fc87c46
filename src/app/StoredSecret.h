#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callvane {

class DataProtector;

// The stored forms of "XMLPassword", "HTTPPassword" and "SessionKey" in Callvane.ini.
// Written: the per-user protected blob as Base64. Read: that form, or for passwords the
// older form in which every ANSI code was shifted by kOlderFormShift.

// The older form's shift of every character code (modulo 256).
inline constexpr unsigned char kOlderFormShift = 7;

// The protected form, or nothing when the protection failed (the caller then stores nothing
// rather than the secret in the clear).
std::optional<std::string> ProtectSecret(DataProtector& protector, const std::string& plain);

// A stored password: "Not Set" stays "Not Set"; Base64 that this user's protection opens is
// the protected form; anything else is the older shifted form.
std::string RevealStoredPassword(DataProtector& protector, const std::string& stored);

// A stored password in the protected form that this user's protection cannot open: it was
// stored by another account, or the key it was sealed with is gone. (The older form of a
// password is never this long and Base64 too.)
bool IsUnopenableProtectedForm(DataProtector& protector, const std::string& stored);

// A stored session key: the protected form is opened, any other value is taken as it is.
std::string RevealStoredSessionKey(DataProtector& protector, const std::string& stored);

// The older form, kept for reading settings files of earlier versions (and for tests).
std::string ShiftToOlderForm(std::string_view plain);
std::string ShiftFromOlderForm(std::string_view stored);

// Standard Base64 with padding. Decoding refuses anything else (no blanks, no line breaks).
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace callvane
