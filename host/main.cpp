/*
 * Process entry: the exit status is whatever run_native_host returns.
 */
#include "host/host_process.h"

int main() { return quorvelline::host::run_native_host(); }
