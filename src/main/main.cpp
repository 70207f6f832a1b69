/*
 * Hands the process arguments to the shell and returns its result as the exit code.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return quillo::shell::run(argc, argv); }
