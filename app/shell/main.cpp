/*
 * Entry point that returns whatever the shell's run answers.
 */
#include "app/shell/application.h"

int main(int argc, char** argv) { return quorvelline::shell::run(argc, argv); }
