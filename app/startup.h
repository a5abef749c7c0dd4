#ifndef STARTUP_H
#define STARTUP_H

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

// The program's own options, each with its short name first (-a, -w, -s,
// -b, -r, -i, -h): the one list the parser, the start-up and the
// command-line mode's checks read.
QList<QCommandLineOption> programOptions();

// The one command-line parser of the run, made by runKestrovaineSuite and
// never freed.
extern QCommandLineParser* parser;

// The whole program: application set-up, the main window, the command line,
// then the window's event loop or the command-line mode. Returns the exit
// status.
int runKestrovaineSuite(int argc, char* argv[]);

#endif // STARTUP_H
