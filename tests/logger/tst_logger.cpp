/*
 * Tests how Logger names and formats register values from a Kestrovaine device model loaded from
 * JSON fixtures, and how it writes test-log files. Every test runs in its own temporary current
 * folder. Logger reads the time through a clock hook that returns the clockTime field, so
 * timestamps and file names are predictable, and a test can move the time with setClock. A Logger
 * built with a mode string opens a file under "logs"; one built without a mode only formats text.
 * File contents are read back after the logger's scope ends, and stdout is captured to check the
 * messages printed when the folder or file cannot be made.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "kestrovaine.h"
#include "logger.h"
#include "parameter.h"

namespace {

// KV_FIXTURE_DIR is joined to "/" by literal concatenation, so it must expand to a string literal.
QString fixture(const char* name)
{
    return QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name);
}

// leftJustified never truncates here, so a name longer than 35 characters stays whole, which is
// what the "longer name not cut" row expects. For example, "Faults" (6 characters) gains 29
// spaces.
QString pad(const QString& name)
{
    return name.leftJustified(35, QLatin1Char(' '));
}

QString readAll(const QString& path)
{
    QFile file(path);
    // Returns a marker containing the path instead of failing, so a QCOMPARE on the result shows
    // which file could not be read.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// Runs a piece of code with standard output sent to a file and returns what
// it printed.
template <typename Fn>
QString captureStdout(Fn fn)
{
    QTemporaryFile sink;
    if (!sink.open())
        return QStringLiteral("<no capture file>");
    // Flushing first keeps text that is already buffered in stdio out of the capture.
    std::fflush(stdout);
    // Keeps a duplicate of the real stdout so it can be restored after fn has run.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(sink.handle(), STDOUT_FILENO);
    fn();
    // Flushes again so everything fn printed reaches the temporary file before descriptor 1 points
    // back at the terminal.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The writes went through descriptor 1, which shares the file offset, so the file is rewound
    // before it is read.
    sink.seek(0);
    return QString::fromLocal8Bit(sink.readAll());
}

// Every test starts at this time. Line stamps are built from it in day.month.year order and file
// names in month.day order, so the expected "14:05:09" and "03.11-14:05:09" strings come from
// here.
const QDateTime kTestStart(QDate(2026, 3, 11), QTime(14, 5, 9));

} // namespace

// One device model is shared by all tests and rows, so a register value set by one test remains
// for the next; each test sets the values it checks before it checks them.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void registerName_data();
    void registerName();
    void nameWithoutDevice();
    void registerValue_data();
    void registerValue();
    void valueWithoutParameter();

    void devScreenLine_data();
    void devScreenLine();
    void sentWordLines_data();
    void sentWordLines();

    void logFileName_data();
    void logFileName();
    void testLogLines();
    void freeText_data();
    void freeText();
    void sameSecondAppends();
    void withoutModeWritesNothing();
    void folderCannotBeCreated();
    void fileCannotBeOpened();

private:
    void setClock(const QDateTime& at);

    // getParameter results are dereferenced without a null check, so the fixtures must define
    // every address the tests touch, including 9999 and 2030, which the logger reports as
    // "invalid".
    std::unique_ptr<Kestrovaine> model;
    // The logger creates "logs" relative to the current folder, so this folder is made current for
    // each test and removed afterwards.
    std::unique_ptr<QTemporaryDir> workDir;
    QString previousDir;
    // Read by the clock lambda on every call, so a change takes effect on the logger's next
    // timestamp.
    QDateTime clockTime;
};

void TestLogger::initTestCase()
{
    model = std::make_unique<Kestrovaine>(fixture("legacy.json"), fixture("second.json"));
    QVERIFY(!model->getAllParameters().isEmpty());
    // The lambda captures this, so it has to be replaced before the test object is destroyed.
    Logger::setClock([this] { return clockTime; });
}

void TestLogger::cleanupTestCase()
{
    // An empty Clock replaces the lambda that captures this before the test case ends.
    Logger::setClock(Logger::Clock());
    model.reset();
}

void TestLogger::init()
{
    // Earlier tests may have moved the clock; each test starts again from kTestStart.
    clockTime = kTestStart;
    previousDir = QDir::currentPath();
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir->isValid());
    QVERIFY(QDir::setCurrent(workDir->path()));
}

void TestLogger::cleanup()
{
    // The working folder is restored before the temporary folder is deleted, so the folder being
    // removed is never the current one.
    QDir::setCurrent(previousDir);
    workDir.reset();
}

void TestLogger::setClock(const QDateTime& at)
{
    clockTime = at;
}

// ---------------------------------------------------------------------------
// Name and value

void TestLogger::registerName_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short name padded") << 70 << QStringLiteral("Rated System Voltage               ");
    // The name is exactly 35 characters long, so no padding is added.
    QTest::newRow("exactly 35 characters") << 303 << QStringLiteral("A Register Name Of 35 Characters...");
    QTest::newRow("longer name not cut") << 304
                                         << QStringLiteral("A Register Name Much Longer Than Thirty-Five Characters");
    // A placeholder address still has a parameter object; its name is reported as "invalid",
    // padded like any other name.
    QTest::newRow("outside the dictionary") << 9999 << QStringLiteral("invalid                            ");
}

void TestLogger::registerName()
{
    QFETCH(int, address);
    QFETCH(QString, expected);
    // The two-argument constructor opens no log file; only the lookup helpers are exercised.
    Logger logger(nullptr, model.get());
    QCOMPARE(logger.getElementByAddr(address), expected);
}

void TestLogger::nameWithoutDevice()
{
    Logger noDevice(nullptr, nullptr);
    // The message is padded to 35 columns as well. "Could Not Find Variable: Addr - 70" has 34
    // characters, so it gains one space; with 1881 the text has 36 characters and stays as it is.
    QCOMPARE(noDevice.getElementByAddr(70), QStringLiteral("Could Not Find Variable: Addr - 70 "));
    QCOMPARE(noDevice.getElementByAddr(1881), QStringLiteral("Could Not Find Variable: Addr - 1881"));

    // A device model that holds no parameters answers no parameter at all.
    Kestrovaine empty(fixture("notobject.json"), fixture("notobject.json"));
    // Both files are notobject.json, so the model holds no parameters and each lookup fails.
    // "...Addr - 258" is exactly 35 characters, so no space is added.
    Logger emptyModel(nullptr, &empty);
    QCOMPARE(emptyModel.getElementByAddr(258), QStringLiteral("Could Not Find Variable: Addr - 258"));
}

void TestLogger::registerValue_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << 70 << 48 << "48";
    QTest::newRow("one decimal") << 301 << 125 << "12.5";
    QTest::newRow("0.1") << 301 << 1 << "0.1";
    // The expected strings follow six-significant-digit general formatting: a seven-digit value is
    // shortened to 2.34568, 100000 stays plain, and one million switches to exponent form.
    QTest::newRow("seven digits cut to six") << 300 << 0 << "2.34568";
    QTest::newRow("100000") << 302 << 1000 << "100000";
    QTest::newRow("one million in exponent form") << 302 << 10000 << "1e+06";
    QTest::newRow("placeholder has no value") << 9999 << 5 << "-1";
    // Register 509 is always shown masked, whatever its raw value, including 0 on the next row.
    QTest::newRow("access code hidden") << 509 << 1234 << "****";
    QTest::newRow("access code 0 hidden too") << 509 << 0 << "****";
}

void TestLogger::registerValue()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(QString, expected);
    // This writes into the shared model, so the value remains for later tests.
    model->getParameter(address)->setRegisterValue(raw);
    Logger logger(nullptr, model.get());
    QCOMPARE(logger.getAddrValue(address), expected);
}

void TestLogger::valueWithoutParameter()
{
    Logger noDevice(nullptr, nullptr);
    // Without a parameter the result is an empty string, even for 509, so masking applies only
    // once the parameter is found.
    QCOMPARE(noDevice.getAddrValue(70), QString());
    QCOMPARE(noDevice.getAddrValue(509), QString());
    Kestrovaine empty(fixture("notobject.json"), fixture("notobject.json"));
    Logger emptyModel(nullptr, &empty);
    QCOMPARE(emptyModel.getAddrValue(70), QString());
}

// ---------------------------------------------------------------------------
// Dev Screen line

void TestLogger::devScreenLine_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("expected");

    // With the header flag, read selects "\nRead Res:\n" and write selects "\nWrite Res:\n". The
    // time is HH:mm:ss followed by two spaces before "- Addr:".
    QTest::newRow("read heading") << 258 << 3 << true << true << kTestStart
                                  << QStringLiteral("\nRead Res:\n14:05:09  - Addr: 258 - ") + pad("Faults")
                                         + QStringLiteral(" - Value: 3");
    QTest::newRow("write heading") << 70 << 48 << true << false << kTestStart
                                   << QStringLiteral("\nWrite Res:\n14:05:09  - Addr: 70 - ")
                                          + pad("Rated System Voltage") + QStringLiteral(" - Value: 48");
    // Without a header the read flag changes nothing, as the next row shows with identical output.
    QTest::newRow("no heading for a read") << 301 << 125 << false << true << kTestStart
                                           << QStringLiteral("14:05:09  - Addr: 301 - ") + pad("Tenths Value")
                                                  + QStringLiteral(" - Value: 12.5");
    QTest::newRow("no heading for a write") << 301 << 125 << false << false << kTestStart
                                            << QStringLiteral("14:05:09  - Addr: 301 - ") + pad("Tenths Value")
                                                   + QStringLiteral(" - Value: 12.5");
    // Hours are zero-padded to two digits: 03, not 3.
    QTest::newRow("early hour, two digits")
        << 70 << 48 << false << true << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))
        << QStringLiteral("03:04:05  - Addr: 70 - ") + pad("Rated System Voltage") + QStringLiteral(" - Value: 48");
    QTest::newRow("evening hour, 24-hour clock")
        << 70 << 48 << false << true << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))
        << QStringLiteral("23:59:58  - Addr: 70 - ") + pad("Rated System Voltage") + QStringLiteral(" - Value: 48");
    QTest::newRow("access code") << 509 << 4321 << true << false << kTestStart
                                 << QStringLiteral("\nWrite Res:\n14:05:09  - Addr: 509 - ")
                                        + pad("Parameter Access Code") + QStringLiteral(" - Value: ****");
    // An unknown address gets the "invalid" name and the value -1.
    QTest::newRow("outside the dictionary") << 2030 << 0 << false << true << kTestStart
                                            << QStringLiteral("14:05:09  - Addr: 2030 - ") + pad("invalid")
                                                   + QStringLiteral(" - Value: -1");
}

void TestLogger::devScreenLine()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(bool, header);
    QFETCH(bool, read);
    QFETCH(QDateTime, at);
    QFETCH(QString, expected);

    // Set before formatting, because formatDevMessage takes its time from the clock hook.
    setClock(at);
    model->getParameter(address)->setRegisterValue(raw);
    Logger logger(nullptr, model.get());
    QCOMPARE(logger.formatDevMessage(address, header, read), expected);
    // A formatter creates no log folder.
    QVERIFY(!QDir(QStringLiteral("logs")).exists());
}

void TestLogger::sentWordLines_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("value");
    // The register holds 125, but the line shows the sent word 7 at the register's tenths scale,
    // 0.7.
    QTest::newRow("a word the register does not hold") << 301 << 125 << 7 << QStringLiteral("0.7");
    QTest::newRow("the word the register holds") << 70 << 48 << 48 << QStringLiteral("48");
    // The access code is masked even for a sent word of 0.
    QTest::newRow("access code") << 509 << 4321 << 0 << QStringLiteral("****");
}

// The lines of a write give the value of the word the request sent, whatever
// the register holds when the reply is judged.
void TestLogger::sentWordLines()
{
    QFETCH(int, address);
    QFETCH(int, held);
    QFETCH(int, word);
    QFETCH(QString, value);
    const QString name = model->getParameter(address)->getName();
    // Gives the register a value that differs from the sent word in the first row, to show that
    // the word, not the held value, is printed.
    model->getParameter(address)->setRegisterValue(held);

    Logger formatter(nullptr, model.get());
    // With a header, formatDevSentWord always gives the "Write Res" heading; it has no read flag.
    QCOMPARE(formatter.formatDevSentWord(address, true, word),
             QStringLiteral("\nWrite Res:\n14:05:09  - Addr: %1 - ").arg(address) + pad(name)
                 + QStringLiteral(" - Value: ") + value);

    QString path;
    {
        // The three-argument constructor with a mode opens the log file at once; the braces end
        // its scope before the file is read.
        Logger logger(nullptr, QStringLiteral("static"), model.get());
        path = logger.logFilePath();
        logger.writeSentWord(address, false, word);
    }
    // File lines differ from screen lines: a full date before the time, a single space, and a
    // colon after the address instead of " - ".
    QCOMPARE(readAll(path), QStringLiteral("11.03.2026 14:05:09 Addr: %1: ").arg(address) + pad(name)
                                + QStringLiteral(" - Value: ") + value + QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Test log files

void TestLogger::logFileName_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("fileName");
    // Only the exact lowercase "static" selects Static. Any other mode, including "Static" and the
    // empty string, gives Dynamic.
    QTest::newRow("static") << "static" << kTestStart << "03.11-14:05:09 Static.txt";
    QTest::newRow("dynamic") << "dynamic" << kTestStart << "03.11-14:05:09 Dynamic.txt";
    QTest::newRow("capital Static is not static") << "Static" << kTestStart << "03.11-14:05:09 Dynamic.txt";
    QTest::newRow("empty mode") << "" << kTestStart << "03.11-14:05:09 Dynamic.txt";
    // Month, day and time fields are zero-padded, and the year does not appear in the name.
    QTest::newRow("two-digit fields") << "static" << QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5))
                                      << "01.02-03:04:05 Static.txt";
    QTest::newRow("afternoon") << "dynamic" << QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0))
                               << "12.31-23:00:00 Dynamic.txt";
}

void TestLogger::logFileName()
{
    QFETCH(QString, mode);
    QFETCH(QDateTime, at);
    QFETCH(QString, fileName);

    setClock(at);
    // The folder must be absent before construction, so the check shows that the Logger creates
    // it.
    QVERIFY(!QDir(QStringLiteral("logs")).exists());
    Logger logger(nullptr, mode, model.get());
    // logFilePath is absolute, built from the current folder, which is the per-test temporary
    // folder.
    const QString expected = QDir(QStringLiteral("logs")).absolutePath() + QLatin1Char('/') + fileName;
    QCOMPARE(logger.logFilePath(), expected);
    QVERIFY(logger.isLogOpen());
    QVERIFY(QFile::exists(expected));
    // Exactly one file is created, with no extra files beside it.
    QCOMPARE(QDir(QStringLiteral("logs")).entryList(QDir::Files), QStringList{fileName});
}

void TestLogger::testLogLines()
{
    model->getParameter(258)->setRegisterValue(3);
    model->getParameter(70)->setRegisterValue(48);
    model->getParameter(509)->setRegisterValue(4321);
    model->getParameter(301)->setRegisterValue(1);

    QString path;
    {
        Logger logger(nullptr, QStringLiteral("dynamic"), model.get());
        path = logger.logFilePath();
        logger.write(258, true, true);
        logger.write(70, false, true);
        // Moving the clock by one second between writes shows that each line takes the time at
        // which it is written, not the time the logger opened.
        setClock(QDateTime(QDate(2026, 3, 11), QTime(14, 5, 10)));
        logger.write(509, true, false);
        logger.write(301, false, false);
        QString end = QStringLiteral("End of Test");
        // write(QString&) appends free text as its own line without a timestamp.
        logger.write(end);
    }

    const QString expected =
        QStringLiteral("\nRead Res:\n")
        + QStringLiteral("11.03.2026 14:05:09 Addr: 258: ") + pad("Faults") + QStringLiteral(" - Value: 3\n")
        + QStringLiteral("11.03.2026 14:05:09 Addr: 70: ") + pad("Rated System Voltage")
        + QStringLiteral(" - Value: 48\n")
        + QStringLiteral("\nWrite Res:\n")
        + QStringLiteral("11.03.2026 14:05:10 Addr: 509: ") + pad("Parameter Access Code")
        + QStringLiteral(" - Value: ****\n")
        + QStringLiteral("11.03.2026 14:05:10 Addr: 301: ") + pad("Tenths Value")
        + QStringLiteral(" - Value: 0.1\n")
        + QStringLiteral("End of Test\n");
    QCOMPARE(readAll(path), expected);
    // The raw access code 4321 must not appear anywhere in the file.
    QVERIFY(!readAll(path).contains(QStringLiteral("4321")));
}

void TestLogger::freeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    // A line feed is added only when the text does not already end with one.
    QTest::newRow("plain text gets a line feed") << "End of Test" << "End of Test\n";
    QTest::newRow("resend notice ends in a line feed")
        << "TIMEOUT   - Timeout may be too short: 200\n" << "TIMEOUT   - Timeout may be too short: 200\n";
    // A line feed in the middle does not count, so nothing is appended.
    QTest::newRow("line feed in the middle only") << "first\nsecond" << "first\nsecond";
    // Empty text still produces one line feed.
    QTest::newRow("empty text") << "" << "\n";
    // readAll decodes UTF-8, so this row shows that the text is written as UTF-8.
    QTest::newRow("non-ASCII as UTF-8") << "Temperatur 25 °C" << "Temperatur 25 °C\n";
}

void TestLogger::freeText()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QString path;
    {
        Logger logger(nullptr, QStringLiteral("static"), model.get());
        path = logger.logFilePath();
        const QString before = text;
        logger.write(text);
        // write takes a non-const reference; this checks that the line feed is added to the output
        // and not to the caller's string.
        QCOMPARE(text, before);
    }
    QCOMPARE(readAll(path), written);
}

void TestLogger::sameSecondAppends()
{
    QString firstPath;
    {
        // Both loggers open within the same clock second with the same mode, so they compute the
        // same file name.
        Logger first(nullptr, QStringLiteral("static"), model.get());
        firstPath = first.logFilePath();
        QString text = QStringLiteral("first test");
        first.write(text);
    }
    QString secondPath;
    {
        Logger second(nullptr, QStringLiteral("static"), model.get());
        secondPath = second.logFilePath();
        QString text = QStringLiteral("second test");
        second.write(text);
    }
    QCOMPARE(secondPath, firstPath);
    // The second logger appends to the existing file instead of truncating it.
    QCOMPARE(readAll(firstPath), QStringLiteral("first test\nsecond test\n"));
}

void TestLogger::withoutModeWritesNothing()
{
    // No mode is given, so every write below must be dropped without a file or folder being
    // created.
    Logger logger(nullptr, model.get());
    QString text = QStringLiteral("End of Test");
    logger.write(text);
    logger.write(258, true, true);
    QCOMPARE(logger.logFilePath(), QString());
    QVERIFY(!logger.isLogOpen());
    QVERIFY(!QDir(QStringLiteral("logs")).exists());
    // The temporary folder stays completely empty.
    QVERIFY(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestLogger::folderCannotBeCreated()
{
    // A plain file named "logs" is in the way of the folder.
    {
        // The empty file named "logs" is closed at the end of the braces, before the Logger tries
        // to create the folder of that name.
        QFile blocker(QStringLiteral("logs"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<Logger> logger;
    // The error is printed during construction, so the constructor itself runs inside the capture.
    const QString printed = captureStdout([&] {
        logger = std::make_unique<Logger>(nullptr, QStringLiteral("static"), model.get());
    });
    QVERIFY2(printed.contains(QStringLiteral("Could not create the folder")), qPrintable(printed));
    // The printed message names the absolute path of the folder that failed.
    QVERIFY(printed.contains(QDir(QStringLiteral("logs")).absolutePath()));
    QVERIFY(!logger->isLogOpen());

    // The test goes on; its lines are dropped.
    QString text = QStringLiteral("End of Test");
    logger->write(text);
    logger->write(258, true, true);
    // Size 0 shows that the dropped writes did not land in the blocking file either.
    QCOMPARE(QFileInfo(QStringLiteral("logs")).size(), 0);
}

void TestLogger::fileCannotBeOpened()
{
    // A folder of the log file's own name is in the way of the file.
    QVERIFY(QDir().mkpath(QStringLiteral("logs/03.11-14:05:09 Dynamic.txt")));
    std::unique_ptr<Logger> logger;
    // At kTestStart in dynamic mode the logger computes the same name as the folder created above,
    // so opening the file fails.
    const QString printed = captureStdout([&] {
        logger = std::make_unique<Logger>(nullptr, QStringLiteral("dynamic"), model.get());
    });
    QVERIFY2(printed.contains(QStringLiteral("Could not open the test log file")), qPrintable(printed));
    QVERIFY(printed.contains(QStringLiteral("03.11-14:05:09 Dynamic.txt")));
    QVERIFY(!logger->isLogOpen());
    QString text = QStringLiteral("End of Test");
    logger->write(text);
    // The folder is left in place; the failed open does not remove or replace it.
    QVERIFY(QFileInfo(QStringLiteral("logs/03.11-14:05:09 Dynamic.txt")).isDir());
}

// Runs on QCoreApplication, since the logger tests need no widgets.
QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
