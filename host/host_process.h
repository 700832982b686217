#pragma once

namespace quorvelline::host {

// The whole program: start-up, then one reply per request until the input ends or a frame
// cannot be read or written. Returns the exit status; fatal start-up errors exit with 101.
int run_native_host();

}  // namespace quorvelline::host
