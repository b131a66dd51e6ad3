/*
 * Hands the process's arguments to run and returns its result as the exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return qv::app::run(argc, argv); }
