#pragma once

namespace quorvelline::shell {

// Runs the desktop application: a second launch hands its arguments to the running instance and
// returns 0; the first one sets everything up and runs the event loop until the user quits.
int run(int argc, char** argv);

}  // namespace quorvelline::shell
