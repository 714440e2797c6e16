/*
 * Hands the command line to run_converter and returns its result as the exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) {
    return zidura::run_converter(argc, argv);
}
