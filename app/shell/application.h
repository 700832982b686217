#pragma once

namespace quorvelline::shell {

// Runs the desktop application: a second launch hands its arguments to the running instance and
// returns 0; the first one sets everything up and runs the event loop until the user quits.
int run(int argc, char** argv);

// From the main loop: the app takes no more later starts, then its loop ends and the process ends
// with status 0.
void quit_app();

// An ending app takes no more later starts: each one then waits for it to end and runs in its place.
// On the main thread.
void stop_taking_starts();

}  // namespace quorvelline::shell
