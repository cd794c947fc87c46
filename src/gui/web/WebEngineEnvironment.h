#pragma once

namespace callvane {

// Settles what the browser engine reads from the environment when it starts. Call once, early
// in main, before the Qt application and before any other thread. As root the engine's sandbox
// cannot start, so it is turned off then (and only then); where no GPU device is present the
// engine is told not to look for one. What the user has set already is kept. The engine's
// start-up report is kept off standard error.
void PrepareWebEngineEnvironment();

}  // namespace callvane
