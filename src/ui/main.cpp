#include "server/httpserver.h"

#include <QtGlobal>

#include <cstdio>

namespace {

// The desktop window is not part of this build yet.
int runGui(int, char **) {
    std::fputs("Orvantis: the desktop program is not built yet; start the server with "
               "--server --port N\n",
               stderr);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    try {
        // Two or more arguments mean server mode; the count alone decides.
        if (argc > 2)
            return runServer(argc, argv);
        return runGui(argc, argv);
    } catch (...) {
        qFatal("Fatal Error: Exiting !!!");
    }
}
