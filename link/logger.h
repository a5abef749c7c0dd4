#ifndef LOGGER_H
#define LOGGER_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QFile;
class Kestrovaine;

// Turns one controller register into one line of text (address, name padded
// to 35 characters, display value), stamped with the local time.
//
// Made with a mode ("static" or "dynamic") it owns an autotune test log file
// in the folder "logs" below the working directory and appends one line per
// register; made without a mode it only formats Dev Screen lines.
class Logger : public QObject
{
public:
    using Clock = std::function<QDateTime()>;

    // Register 509 holds the parameter access code; its value is never logged.
    static constexpr int SECRET_VALUE_ADDR = 509;
    static constexpr int NAME_WIDTH = 35;

    Logger(QObject* parent, QString mode, Kestrovaine* device);
    Logger(QObject* parent, Kestrovaine* device);
    ~Logger() override;

    void write(int address, bool header, bool read);
    void write(QString& text);
    void write(const QString& text);
    QString formatDevMessage(int address, bool header, bool read);
    // The same two lines for a register of a write request: the value is
    // that of the word the request sent, which the register need not hold
    // (words set back as they were, or a register changed since).
    void writeSentWord(int address, bool header, int word);
    QString formatDevSentWord(int address, bool header, int word);
    QString getAddrValue(int address);
    // The display value of a word of the register, as text (the access
    // code's masked); empty without a parameter.
    QString getWordValue(int address, int word);
    QString getElementByAddr(int address);

    // Path of the test log file; empty for a Logger made without a mode.
    QString logFilePath() const;
    // Whether the test log file is open for writing.
    bool isLogOpen() const;

    // The time source of every stamp and file name. An empty function
    // restores the system clock. Meant for tests.
    static void setClock(Clock clock);
    static QDateTime now();

private:
    static QString heading(bool header, bool read);
    QString testLogLine(int address, bool header, bool read, const QString& value);
    QString devLine(int address, bool header, bool read, const QString& value);
    void writeText(const QString& text);

    QFile* logFile = nullptr;
    Kestrovaine* device = nullptr;
    QString folderName;
};

#endif // LOGGER_H
