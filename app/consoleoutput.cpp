/*
 * Writes text as one line to standard output or standard error, converted to the local 8-bit
 * encoding and flushed after each line.
 */
#include "consoleoutput.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace {

void writeLine(const QString& text, std::FILE* stream)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void printLine(const QString& text)
{
    writeLine(text, stdout);
}

void printErrorLine(const QString& text)
{
    writeLine(text, stderr);
}
