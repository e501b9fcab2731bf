#include "guimain.h"
#include "server/httpserver.h"

#include <QtGlobal>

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
