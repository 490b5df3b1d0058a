/*
 * Program entry point: hands control to the command-line front end and returns its exit status.
 */
#include "cli/run.h"

int main() { return ravlet::cli::main_entry(); }
