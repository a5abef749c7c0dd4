#ifndef STARTUP_H
#define STARTUP_H

class QCommandLineParser;

// The one command-line parser of the run, made by runKestrovaineSuite and
// never freed.
extern QCommandLineParser* parser;

// The whole program: application set-up, the main window, the command line,
// then the window's event loop or the command-line mode. Returns the exit
// status.
int runKestrovaineSuite(int argc, char* argv[]);

#endif // STARTUP_H
