// The plug-in trial helper: the studio starts it with a plug-in's URI and reads how the trial went from
// its exit status (or the signal that ended it).
#include "VavirAzozuzOda/audio/PluginTrial.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plug-in URI>\n", argv[0]);
        return 2;
    }
    // A fault of the plug-in must end this process by its signal, so the studio reads it as the crash
    // it is.
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(fault, SIG_DFL);
    // _exit: nothing of the plug-in's may run after the trial, not even its static destructors.
    ::_exit(divezuz::PluginTrial::runHere(argv[1]));
}
