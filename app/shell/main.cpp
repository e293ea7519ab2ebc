/*
 * Passes the arguments to runStudio, whose result becomes the exit code.
 */
#include "app/shell/StudioApplication.h"

int main(int argc, char** argv) {
    return divezuz::shell::runStudio(argc, argv);
}
