/*
 * Passes the command line to windows::Run, whose result becomes the exit status.
 */
#include "windows/program.h"

int main(int argc, char* argv[]) {
    return windows::Run(argc, argv);
}
