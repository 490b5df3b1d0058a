#include "cli/run.h"

int main(int argc, char** argv) { return ravlet::cli::main_entry(argc, argv); }
