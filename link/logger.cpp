/*
 * Writes the lines of an autotune test log and formats the same register lines for a developer
 * log. The first constructor prepares a "logs" folder under the working directory and opens a file
 * there, named by the current time, for appending. The test-log writers write only while that file
 * is open. The dev formatters only return text. Every timestamp comes from a clock that one static
 * setter can replace for all instances, and a masked secret register and raw registers get their
 * own value text.
 */
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>

#include "kestrovaine.h"
#include "parameter.h"

namespace {

// A single clock shared by every Logger. It stays empty until setClock() is called, so now() falls
// back to the system time.
Logger::Clock& clockSource()
{
    static Logger::Clock clock;
    return clock;
}

// Flushed at once, so the message shows even if the program stops soon after.
void printLine(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

Logger::Logger(QObject* parent, QString mode, Kestrovaine* device)
    : QObject(parent), device(device), folderName(QStringLiteral("logs"))
{
    QDir workDir;
    // If a file, not a folder, already has this name, mkdir fails and the test goes unlogged.
    const bool folderReady = QFileInfo(folderName).isDir() || workDir.mkdir(folderName);
    if (!folderReady) {
        printLine(QStringLiteral("Could not create the folder \"%1\" for the test log; this test is not logged.")
                      .arg(workDir.absoluteFilePath(folderName)));
    }

    // Any mode other than "static" gives a Dynamic log.
    const QString suffix = (mode == QLatin1String("static")) ? QStringLiteral(" Static.txt")
                                                              : QStringLiteral(" Dynamic.txt");
    const QString path = QDir(folderName).absolutePath() + QDir::separator()
                         + now().toString(QStringLiteral("MM.dd-hh:mm:ss")) + suffix;

    // The file object is made even when the folder is missing. It is then never opened, so
    // writeText() writes nothing.
    logFile = new QFile(path);
    // The name carries no year, so a file of the same name may already hold
    // an earlier test: append to it rather than emptying it.
    if (folderReady && !logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        printLine(QStringLiteral("Could not open the test log file \"%1\" (%2); this test is not logged.")
                      .arg(path, logFile->errorString()));
    }
}

// Opens no log file and creates no folder. This form serves the formatDev… methods.
Logger::Logger(QObject* parent, Kestrovaine* device)
    : QObject(parent), device(device), folderName(QStringLiteral("logs"))
{
}

Logger::~Logger()
{
    if (logFile) {
        logFile->close();
        delete logFile;
        logFile = nullptr;
    }
}

// The clock replaces the shared one, so every Logger, including ones already made, stamps with it.
// An empty clock restores the system time.
void Logger::setClock(Clock clock)
{
    clockSource() = std::move(clock);
}

QDateTime Logger::now()
{
    const Clock& clock = clockSource();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString Logger::heading(bool header, bool read)
{
    if (!header)
        return QString();
    return read ? QStringLiteral("\nRead Res:\n") : QStringLiteral("\nWrite Res:\n");
}

QString Logger::getElementByAddr(int address)
{
    Parameter* parameter = device ? device->getParameter(address) : nullptr;
    QString name = parameter ? parameter->getName()
                             : QStringLiteral("Could Not Find Variable: Addr - ") + QString::number(address);
    // Short names are padded to NAME_WIDTH so that the value columns line up. Longer names are not
    // cut.
    if (name.size() < NAME_WIDTH)
        name += QString(NAME_WIDTH - name.size(), QLatin1Char(' '));
    return name;
}

QString Logger::getAddrValue(int address)
{
    Parameter* parameter = device ? device->getParameter(address) : nullptr;
    if (!parameter)
        return QString();
    // The value of this register is never written out. It shows as "****".
    if (address == SECRET_VALUE_ADDR)
        return QStringLiteral("****");
    // A register outside the dictionary has no display value: its line shows
    // the word the controller holds.
    int word = 0;
    // If the raw word cannot be read, the parameter's display value is used instead.
    if (device->isRawRegister(address) && device->getRawWord(address, word))
        return QString::number(word);
    return QString::number(parameter->getValue(), 'g', 6);
}

QString Logger::getWordValue(int address, int word)
{
    Parameter* parameter = device ? device->getParameter(address) : nullptr;
    if (!parameter)
        return QString();
    if (address == SECRET_VALUE_ADDR)
        return QStringLiteral("****");
    // A register outside the dictionary: the word itself, as the controller
    // holds it (0 to 65535).
    if (device->isRawRegister(address))
        return QString::number(word & 0xFFFF);
    // The word is converted without the parameter's limits, so a word sent outside them still
    // shows the value it stands for.
    return QString::number(parameter->asValueWithoutLimits(word), 'g', 6);
}

QString Logger::testLogLine(int address, bool header, bool read, const QString& value)
{
    QString line = heading(header, read);
    line += now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss "));
    line += QStringLiteral("Addr: ") + QString::number(address) + QStringLiteral(": ");
    line += getElementByAddr(address);
    line += QStringLiteral(" - Value: ") + value;
    line += QLatin1Char('\n');
    return line;
}

void Logger::write(int address, bool header, bool read)
{
    if (logFile)
        writeText(testLogLine(address, header, read, getAddrValue(address)));
}

void Logger::writeSentWord(int address, bool header, int word)
{
    if (logFile)
        writeText(testLogLine(address, header, false, getWordValue(address, word)));
}

void Logger::write(QString& text)
{
    // Forwards to the const overload, so both kinds of argument behave alike.
    write(static_cast<const QString&>(text));
}

void Logger::write(const QString& text)
{
    if (!logFile)
        return;
    // Text that contains any line break is written as given. Single-line text gets a line break
    // added.
    if (text.contains(QLatin1Char('\n')))
        writeText(text);
    else
        writeText(text + QLatin1Char('\n'));
}

QString Logger::devLine(int address, bool header, bool read, const QString& value)
{
    QString line = heading(header, read);
    // Time only, without a date, and no trailing newline: the caller ends the line.
    line += now().toString(QStringLiteral("hh:mm:ss "));
    line += QStringLiteral(" - Addr: ") + QString::number(address) + QStringLiteral(" - ");
    line += getElementByAddr(address);
    line += QStringLiteral(" - Value: ") + value;
    return line;
}

QString Logger::formatDevMessage(int address, bool header, bool read)
{
    return devLine(address, header, read, getAddrValue(address));
}

QString Logger::formatDevSentWord(int address, bool header, int word)
{
    return devLine(address, header, false, getWordValue(address, word));
}

QString Logger::logFilePath() const
{
    return logFile ? logFile->fileName() : QString();
}

bool Logger::isLogOpen() const
{
    return logFile && logFile->isOpen();
}

void Logger::writeText(const QString& text)
{
    if (!logFile || !logFile->isOpen())
        return;
    // A new UTF-8 stream is used for each call and flushed, so every line reaches the file as soon
    // as it is written.
    QTextStream stream(logFile);
    stream.setEncoding(QStringConverter::Utf8);
    stream << text;
    stream.flush();
}
