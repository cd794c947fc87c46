/*
 * Constants that give the window's messages one shared definition across source files: kTooLarge
 * is shown as a complete message, while kNotVerified and kNothingInstalled are pieces that
 * DownloadWindow joins to file names and reasons to form longer sentences.
 */
#pragma once

// The download window's own words, shared by the window and its tests.
namespace callvane::download_text {

inline constexpr const char* kPrompt = "UPDATE AVAILABLE!\r\nClick OK to Download and install Updates";
inline constexpr const char* kPromptCaption = "Callvane Update Available";
inline constexpr const char* kBusyCaption = "Updating...";
inline constexpr const char* kMissingTitle = "Download Error!";
inline constexpr const char* kTransferFailedTitle = "File transfer failed";
inline constexpr const char* kNotVerified = "The update could not be verified";
inline constexpr const char* kTooLarge = "the file is larger than an update can be";
inline constexpr const char* kNothingInstalled = "Nothing was installed; Callvane keeps running.";

}  // namespace callvane::download_text
