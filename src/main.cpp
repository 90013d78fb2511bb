/*
 * Passes the arguments to fenwa::main::main and returns its status.
 */
#include "entry/entry.hpp"

int main(int argc, char** argv) { return fenwa::main::main(argc, argv); }
