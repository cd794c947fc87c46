#pragma once

namespace callvane {

// The programs' exit statuses (the BSD sysexits values where one fits).
inline constexpr int kExitOk = 0;
inline constexpr int kExitAlreadyRunning = 1;  // another copy answers Logger32
inline constexpr int kExitUsage = 64;          // wrong command line
inline constexpr int kExitDataError = 65;      // input that cannot be stored (an empty password)
inline constexpr int kExitNoInput = 66;        // the program folder cannot be used
inline constexpr int kExitUnavailable = 69;    // a lookup got no answer in time
inline constexpr int kExitSoftware = 70;       // an unexpected internal error
inline constexpr int kExitCantCreate = 73;     // the settings file cannot be written
inline constexpr int kExitConfig = 78;         // the service refused the login: run --configure

}  // namespace callvane
