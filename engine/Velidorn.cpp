// The program: start-up, the command loop on standard input (or one command
// from the command line), and shutdown.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "board/buildVariant.h"
#include "engine/uci.h"

namespace {
char outputBuffer[4096];
}

int main(int argc, char** argv) {
    // A closed standard output must not kill the engine: writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);

    printLine(std::string(engineName) + buildSuffix);
    printLine(std::string("by ") + engineAuthor);
    printLine("");
    printLine("enter 'help' to see the commands");
    startUp();

    if (argc > 1) {
        std::string line;
        for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
        executeCommand(line);
    } else {
        std::string line;
        for (;;) {
            if (!std::getline(std::cin, line)) line = "quit";
            if (!executeCommand(line)) break;
        }
    }
    shutDown();
    return 0;
}
