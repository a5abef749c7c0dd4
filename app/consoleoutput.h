#ifndef CONSOLEOUTPUT_H
#define CONSOLEOUTPUT_H

class QString;

// Standard output of the command-line mode and of the start-up messages: one
// line, flushed at once so that the lines stay in order with anything the
// process prints later.
void printLine(const QString& text);
// The same on standard error, where the option parser's messages go.
void printErrorLine(const QString& text);

#endif // CONSOLEOUTPUT_H
