// The command-line mode (-i) of the built program, run as a separate process
// in a temporary working directory against the simulated controller on a
// real pseudo-terminal. The program is started with DISPLAY naming an X
// display that does not exist, so every case also shows that the mode never
// tries to reach a display.

#include <QTest>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

#include "ksim.h"
#include "requestlog.h"

namespace {

struct RunResult {
    QString out;
    QString err;
    int code = -1;
    bool finished = false;
};

// Special set-ups that a table row cannot express as simulator commands.
enum Scenario {
    Plain = 0,
    GoneAfterFullRead = 1,  // the controller disappears once the full read is done
};

constexpr size_t FULL_READ_REQUESTS = 8;  // requests of one read of all register ranges
// A write of the user's reads the identity registers (one request) first.
constexpr int IDENTITY_READ_REQUESTS = 1;

// The usage line and the error of a command line without -i, {bin} standing
// for the program's path.
const char* const USAGE_LINE =
    "usage: {bin} -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) \"address\" -b(aud) \"baudrate\" "
    "-s(erial) \" port name\" -h(elp)\n";
const char* const NEEDS_I_LINE =
    "Error: -i(nteractive) argument mandatory for no particularly good reason when running {bin} from "
    "the commandline.\n";

// Display variables of the program's environment, each set to its value
// (those not listed are removed).
using DisplayVariables = QList<QPair<QString, QString> >;

// An X display name that no server answers on this machine: no socket or
// lock file of that number, nor an abstract socket of that name.
QString absentDisplay()
{
    QFile unixSockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listed = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : QByteArray();
    for (int number = 7919;; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(socket) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !listed.contains(socket.toLatin1() + '\n'))
            return QStringLiteral(":%1").arg(number);
    }
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TstCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();

    void firstRunLeftAlone_data();
    void firstRunLeftAlone();

    void fullReadBounded();

    void refusedRequest_data();
    void refusedRequest();

    void writeWithoutCommit();

    void oddQtOptions_data();
    void oddQtOptions();

    void badArguments_data();
    void badArguments();

    void refusedWrite_data();
    void refusedWrite();

    void windowedStartWithQtOption_data();
    void windowedStartWithQtOption();

    void windowedStartFollowsTheEnvironment_data();
    void windowedStartFollowsTheEnvironment();

    void firmwareCheck_data();
    void firmwareCheck();

    void displayEnvironment_data();
    void displayEnvironment();

private:
    RunResult run(const QStringList& args, Scenario scenario = Plain);
    RunResult run(const QStringList& args, const DisplayVariables& display);
    RunResult run(const QStringList& args, Scenario scenario, const DisplayVariables& display);
    QString expand(QString text) const;
    // Sends each command to the simulator's control channel; the first
    // answer that is an error, or an empty text.
    std::string simCommandError(const QStringList& commands);
    // The environment of a start that shows the window: the display
    // variables given (the others removed), no extra port, and the test's
    // folder for the runtime and the first-run download's files.
    QProcessEnvironment windowEnvironment(const DisplayVariables& display) const;

    QString m_binary;
    QElapsedTimer m_simClock;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<ksim::Simulator> m_sim;
    QString m_port;
};

void TstCli::initTestCase()
{
    const QString dir = qEnvironmentVariable("KV_BINARY_DIR");
    QVERIFY2(!dir.isEmpty(), "KV_BINARY_DIR is not set");
    m_binary = dir + QStringLiteral("/KestrovaineSuite");
    QVERIFY2(QFile::exists(m_binary), qPrintable(m_binary + QStringLiteral(" is not built")));
}

void TstCli::init()
{
    m_workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_workDir->isValid());
    m_sim = std::make_unique<ksim::Simulator>();
    m_port = m_workDir->filePath(QStringLiteral("ttyKV0"));
    std::string error;
    QVERIFY2(m_sim->loadProfile(KV_KSIM_PROFILE, &error), error.c_str());
    // Started before the simulator's own clock (which its log's times
    // count from): never behind it.
    m_simClock.start();
    QVERIFY2(m_sim->start(m_port.toStdString(), &error), error.c_str());
}

void TstCli::cleanup()
{
    if (m_sim)
        m_sim->stop();
    m_sim.reset();
    m_workDir.reset();
}

std::string TstCli::simCommandError(const QStringList& commands)
{
    for (const QString& command : commands) {
        const std::string answer = m_sim->command(command.toStdString());
        if (answer.rfind("error", 0) == 0)
            return command.toStdString() + ": " + answer;
    }
    return std::string();
}

QString TstCli::expand(QString text) const
{
    text.replace(QStringLiteral("{port}"), m_port);
    text.replace(QStringLiteral("{bin}"), m_binary);
    return text;
}

QProcessEnvironment TstCli::windowEnvironment(const DisplayVariables& display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const auto& variable : display)
        env.insert(variable.first, variable.second);
    env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), QString());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_workDir->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_workDir->filePath(QStringLiteral("share")));
    return env;
}

RunResult TstCli::run(const QStringList& args, Scenario scenario)
{
    return run(args, scenario, { { QStringLiteral("DISPLAY"), absentDisplay() } });
}

RunResult TstCli::run(const QStringList& args, const DisplayVariables& display)
{
    return run(args, Plain, display);
}

RunResult TstCli::run(const QStringList& args, Scenario scenario, const DisplayVariables& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const auto& variable : display)
        env.insert(variable.first, variable.second);
    env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), m_port);
    // A runtime folder of the test's own, unless the row names one (an
    // empty one: none).
    if (!std::any_of(display.cbegin(), display.cend(),
                     [](const auto& variable) { return variable.first == QLatin1String("XDG_RUNTIME_DIR"); }))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_workDir->path());

    QStringList expanded;
    for (const QString& a : args)
        expanded << expand(a);

    if (scenario == GoneAfterFullRead) {
        // A longer reply timeout widens the gap between the last reply of the
        // full read and the request, in which the controller goes away.
        QDir(m_workDir->path()).mkpath(QStringLiteral("resources"));
        QFile file(m_workDir->filePath(QStringLiteral("resources/preferences.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\nfirstRun=false\ncommTimeout=300\n");
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_workDir->path());
    process.start(m_binary, expanded);
    RunResult result;
    if (!process.waitForStarted(10000))
        return result;

    if (scenario == GoneAfterFullRead) {
        // The full read has been asked once all its requests are logged; the
        // last one is still waiting for its reply timer when the port goes.
        if (m_sim->waitForLog(FULL_READ_REQUESTS, 15000)) {
            ksim::Faults faults;
            faults.gone = true;
            m_sim->setFaults(faults);
        }
    }

    result.finished = process.waitForFinished(30000);
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void TstCli::commandLine_data()
{
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QStringList>("args");
    // Exact standard output; "re:" followed by a pattern where the text varies.
    QTest::addColumn<QString>("expectedOut");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<QString>("expectedErr");
    // Register checked in the simulator afterwards (live image and flash), -1 for none.
    QTest::addColumn<int>("checkAddress");
    QTest::addColumn<int>("checkValue");
    QTest::addColumn<int>("checkFlashValue");
    // Whether the program may talk to the controller at all.
    QTest::addColumn<bool>("traffic");

    const QString usage = QString::fromLatin1(USAGE_LINE);
    const QString needsI = QString::fromLatin1(NEEDS_I_LINE);
    const QString timeoutFail = QStringLiteral(
        "Fail with error: 'Communication timeout', last message: 'Communication Error: - Timeout Error - "
        "Error code: 0'\n");
    const QStringList none;
    const QString port = QStringLiteral("{port}");

    // Usage and option errors: nothing reaches the controller.
    QTest::newRow("help") << none << Plain << QStringList{ "-h" } << usage << 0 << QString() << -1 << 0 << 0 << false;
    QTest::newRow("help wins over -i")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-r", "--help" } << usage << 0 << QString()
        << -1 << 0 << 0 << false;
    QTest::newRow("-r without -i") << none << Plain << QStringList{ "-r" } << needsI << 1 << QString() << -1 << 0 << 0
                                   << false;
    QTest::newRow("-s -a -w without -i")
        << none << Plain << QStringList{ "-s", port, "-a", "72", "-w", "5" } << needsI << 1 << QString() << -1 << 0
        << 0 << false;
    QTest::newRow("unknown option") << none << Plain << QStringList{ "-i", "--bogus" } << QString() << 1
                                    << QStringLiteral("Unknown option 'bogus'.") << -1 << 0 << 0 << false;
    QTest::newRow("missing option value") << none << Plain << QStringList{ "-i", "-r", "-a" } << QString() << 1
                                          << QStringLiteral("Missing value after '-a'.") << -1 << 0 << 0 << false;
    QTest::newRow("rate not a number")
        << none << Plain << QStringList{ "-i", "-s", port, "-b", "fast", "-a", "72", "-r" }
        << QStringLiteral("Unable to interpret baud rate (\"fast\")\n") << 255 << QString() << -1 << 0 << 0 << false;
    QTest::newRow("rate refused")
        << none << Plain << QStringList{ "-i", "-s", port, "-b", "-9600", "-a", "72", "-r" }
        << QStringLiteral("Unable to set baud rate (to \"-9600\")\n") << 255 << QString() << -1 << 0 << 0 << false;
    QTest::newRow("no address") << none << Plain << QStringList{ "-i", "-s", port, "-r" }
                                << QStringLiteral("No address found (-a)\n") << 255 << QString() << -1 << 0 << 0 << false;
    QTest::newRow("address above 2047") << none << Plain << QStringList{ "-i", "-s", port, "-a", "3000", "-r" }
                                        << QStringLiteral("Invalid address 3000 (-a takes a register address from 0 to 2047)\n") << 255 << QString()
                                        << -1 << 0 << 0 << false;
    QTest::newRow("address negative") << none << Plain << QStringList{ "-i", "-s", port, "-a", "-1", "-r" }
                                      << QStringLiteral("Invalid address -1 (-a takes a register address from 0 to 2047)\n") << 255 << QString() << -1 << 0 << 0
                                      << false;
    QTest::newRow("address not a number") << none << Plain << QStringList{ "-i", "-s", port, "-a", "x", "-r" }
                                          << QStringLiteral("Invalid address x (-a takes a register address from 0 to 2047)\n") << 255 << QString()
                                          << -1 << 0 << 0 << false;
    QTest::newRow("unknown port") << none << Plain << QStringList{ "-i", "-s", "/dev/ttyNOPE9", "-a", "72", "-r" }
                                  << QStringLiteral("Could not find port /dev/ttyNOPE9\n") << 255 << QString() << -1
                                  << 0 << 0 << false;
    // The address is judged before the port, so its message wins.
    QTest::newRow("unknown port, no address") << none << Plain << QStringList{ "-i", "-s", "/dev/ttyNOPE9", "-r" }
                                              << QStringLiteral("No address found (-a)\n") << 255 << QString() << -1 << 0
                                              << 0 << false;
    QTest::newRow("unknown port, address above 2047")
        << none << Plain << QStringList{ "-i", "-s", "/dev/ttyNOPE9", "-a", "3000", "-r" }
        << QStringLiteral("Invalid address 3000 (-a takes a register address from 0 to 2047)\n") << 255 << QString() << -1 << 0 << 0
        << false;
    QTest::newRow("no command") << none << Plain << QStringList{ "-i", "-s", port, "-a", "72" }
                                << QStringLiteral("Missing recognized command (-r or -w value)\n") << 255 << QString() << -1 << 0
                                << 0 << false;
    QTest::newRow("write value not a number")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-w", "12,5x" }
        << QStringLiteral("Unable to interpret write value (\"12,5x\")\n") << 255 << QString() << 72 << 360 << 360
        << false;
    QTest::newRow("write to a read-only register")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "256", "-w", "6" }
        << QStringLiteral("Unable to write address 256 (not writeable)\n") << 255 << QString() << 256 << 5921
        << 5921 << false;
    QTest::newRow("write to a register outside the dictionary")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "1500", "-w", "3" }
        << QStringLiteral("Unable to write address 1500 (not in the register dictionary)\n") << 255 << QString()
        << 1500 << 0 << 0 << false;

    // Reads.
    QTest::newRow("read unsigned") << none << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-r" }
                                   << QStringLiteral("1000\n") << 0 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("read signed") << QStringList{ "set 143 -10" } << Plain
                                 << QStringList{ "-i", "-s", port, "-a", "143", "-r" } << QStringLiteral("-10\n") << 0
                                 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("read scaled") << none << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-r" }
                                 << QStringLiteral("7.5\n") << 0 << QString() << -1 << 0 << 0 << true;
    // Kv's scale is the rated voltage the controller holds (60 V here, 48 V
    // in the initial values): 360 / 60.
    QTest::newRow("read scaled by the controller's own registers")
        << QStringList{ "set 70 60" } << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-r" }
        << QStringLiteral("6\n") << 0 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("read with decimals") << none << Plain << QStringList{ "-i", "-s", port, "-a", "256", "--read" }
                                        << QStringLiteral("5.921\n") << 0 << QString() << -1 << 0 << 0 << true;
    // A register the dictionary does not know has no scale or sign: its word
    // as the controller holds it.
    QTest::newRow("read outside the dictionary")
        << QStringList{ "set 2047 1234" } << Plain << QStringList{ "-i", "-s", port, "-a", "2047", "-r" }
        << QStringLiteral("1234\n") << 0 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("read outside the dictionary, high bit set")
        << QStringList{ "set 1500 0xFFFE" } << Plain << QStringList{ "-i", "-s", port, "-a", "1500", "-r" }
        << QStringLiteral("65534\n") << 0 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("access code stays hidden")
        << QStringList{ "set 509 4660" } << Plain << QStringList{ "-i", "-s", port, "-a", "509", "-r" }
        << QStringLiteral("****\n") << 0 << QString() << -1 << 0 << 0 << true;
    // A read and a write at once is a mistake, not a read: nothing is sent.
    QTest::newRow("read and write together")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-r", "-w", "500" }
        << QStringLiteral("Conflicting commands: -r and -w given together\n") << 255 << QString() << 72 << 360 << 360
        << false;
    QTest::newRow("rate reaches the controller")
        << QStringList{ "baud 9600" } << Plain << QStringList{ "-i", "-s", port, "-b", "9600", "-a", "73", "-r" }
        << QStringLiteral("1000\n") << 0 << QString() << -1 << 0 << 0 << true;

    // Writes.
    QTest::newRow("write committed to flash")
        << QStringList{ "set 70 60" } << Plain << QStringList{ "-i", "-s", port, "-a", "72", "-w", "12.5" }
        << QStringLiteral("Write success\n") << 0 << QString() << 72 << 750 << 750 << true;
    QTest::newRow("write of an enumeration key")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "4", "-w", "96" }
        << QStringLiteral("Write success\n") << 0 << QString() << 4 << 96 << 96 << true;
    QTest::newRow("write of an enumeration's rate as the tabs show it")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "4", "-w", "9600" }
        << QStringLiteral("Write success\n") << 0 << QString() << 4 << 96 << 96 << true;
    QTest::newRow("write at the maximum")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "229", "-w", "128" }
        << QStringLiteral("Write success\n") << 0 << QString() << 229 << 32768 << 32768 << true;
    // A decimal number may carry an exponent: 4.5e1 is 45 km/h.
    QTest::newRow("write value with an exponent")
        << none << Plain << QStringList{ "-i", "-s", port, "-a", "229", "-w", "4.5e1" }
        << QStringLiteral("Write success\n") << 0 << QString() << 229 << 11520 << 11520 << true;
    // The value written, its save to flash not confirmed: one line that says
    // so, whatever went wrong with the save; the controller runs the value,
    // its flash keeps the old one.
    const QString notSaved = QStringLiteral("Fail with error: 'Save not confirmed: the value was written, but ");
    // Every request answered, the save to flash not confirmed.
    QTest::newRow("commit failed")
        << QStringList{ "mode flashfail" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-w", "1400" }
        << notSaved + QStringLiteral("the controller did not confirm saving it to flash', last message: 'NOT SAVED - "
                                     "Every request was answered, but the controller did not confirm writing its "
                                     "settings to flash (register 511 read back 0, not 4096)'\n")
        << 255 << QString() << 73 << 1400 << 1000 << true;
    // The controller took the value; only the save went wrong, and the line
    // says so, with the torque command that showed the motor turning (never
    // as a success).
    QTest::newRow("commit refused, motor turning")
        << QStringList{ "mode running" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-w", "1400" }
        << notSaved + QStringLiteral("the controller refused to save it to flash while the motor is running', last "
                                     "message: 'NOT SAVED - The motor is running: register 477 reads 1500 - Reply: "
                                     "01 03 02 05 dc ba 8d'\n")
        << 255 << QString() << 73 << 1400 << 1000 << true;
    // The controller answers the write, then nothing more: the request to
    // save goes unanswered.
    QTest::newRow("commit unanswered")
        << QStringList{ "trapwrite 73" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-w", "1400" }
        << notSaved + QStringLiteral("the controller stopped answering before it confirmed saving it to flash', "
                                     "last message: 'NOT SAVED - The values were written, but the controller "
                                     "stopped answering before it was asked to write its settings to flash - Timeout "
                                     "Error - Error code: 0'\n")
        << 255 << QString() << 73 << 1400 << 1000 << true;
    // The controller takes the request to save (and saves), then answers
    // nothing: the reads that ask whether flash was written go unanswered
    // until the run's limit (the last message is the link's latest notice on
    // its way). The save happened, but nothing confirmed it.
    QTest::newRow("commit never confirmed")
        << QStringList{ "trapwrite 511" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-w", "1400" }
        << QStringLiteral("re:^Fail with error: 'Save not confirmed: the value was written, but the controller "
                          "stopped answering before it confirmed saving it to flash', last message: '[^'\n]*'\n$")
        << 255 << QString() << 73 << 1400 << 1400 << true;
    // The request to save refused: the write itself was taken.
    QTest::newRow("commit request refused")
        << QStringList{ "exception 4 511 writes" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-w", "1400" }
        << notSaved + QStringLiteral("the controller refused to save it to flash (Slave device failure (exception "
                                     "4))', last message: 'REFUSED - Slave device failure (exception 4) - Reply: 01 "
                                     "90 04 4d c3'\n")
        << 255 << QString() << 73 << 1400 << 1000 << true;
    QTest::newRow("read refused")
        << QStringList{ "exception 2 1000" } << Plain << QStringList{ "-i", "-s", port, "-a", "1000", "-r" }
        << QStringLiteral("Fail with error: 'Request refused by the controller: Illegal data address (exception "
                          "2)', last message: 'REFUSED - Illegal data address (exception 2) - Reply: 01 83 02 c0 "
                          "f1'\n")
        << 255 << QString() << -1 << 0 << 0 << true;

    // Controllers that do not answer.
    QTest::newRow("silent controller") << QStringList{ "noreply on" } << Plain
                                       << QStringList{ "-i", "-s", port, "-a", "73", "-r" } << timeoutFail << 255
                                       << QString() << -1 << 0 << 0 << true;
    QTest::newRow("controller at another rate")
        << QStringList{ "baud 9600" } << Plain << QStringList{ "-i", "-s", port, "-a", "73", "-r" } << timeoutFail
        << 255 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("controller goes away before the request")
        << none << GoneAfterFullRead << QStringList{ "-i", "-s", port, "-a", "73", "-r" }
        // The port listener may already have dropped the vanished port from the
        // port box (then nothing more is sent), so the error text varies.
        << QStringLiteral("re:^Fail with error: 'Failed sending read message', last message: 'Communication "
                          "Error: (?:[^\n]* - Error code: [0-9]+|the serial port [^\n]* is no longer listed - "
                          "nothing more sent)'\n$")
        << 255 << QString() << -1 << 0 << 0 << true;
    QTest::newRow("no port chosen") << none << Plain << QStringList{ "-i", "-a", "73", "-r" }
                                    << QStringLiteral("No serial port given (-s)\n") << 255 << QString() << -1 << 0
                                    << 0 << false;
    QTest::newRow("unsupported firmware") << QStringList{ "set 256 5999" } << Plain
                                          << QStringList{ "-i", "-s", port, "-a", "73", "-r" }
                                          << QStringLiteral("Controller error\n") << 255 << QString() << -1 << 0 << 0
                                          << true;
}

void TstCli::commandLine()
{
    QFETCH(QStringList, simCommands);
    QFETCH(Scenario, scenario);
    QFETCH(QStringList, args);
    QFETCH(QString, expectedOut);
    QFETCH(int, expectedCode);
    QFETCH(QString, expectedErr);
    QFETCH(int, checkAddress);
    QFETCH(int, checkValue);
    QFETCH(int, checkFlashValue);
    QFETCH(bool, traffic);

    const std::string refused = simCommandError(simCommands);
    QVERIFY2(refused.empty(), refused.c_str());
    m_sim->clearLog();

    const RunResult result = run(args, scenario);
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    // Whatever the outcome, the program prints at most one line.
    QVERIFY2(result.out.count(QLatin1Char('\n')) <= 1, qPrintable(result.out));
    if (expectedOut.startsWith(QStringLiteral("re:"))) {
        const QRegularExpression pattern(expectedOut.mid(3));
        QVERIFY2(pattern.match(result.out).hasMatch(), qPrintable(result.out));
    } else {
        QCOMPARE(result.out, expand(expectedOut));
    }
    QCOMPARE(result.code, expectedCode);
    if (!expectedErr.isEmpty())
        QVERIFY2(result.err.contains(expectedErr), qPrintable(result.err));
    if (!traffic)
        QCOMPARE(m_sim->log().size(), size_t(0));
    if (checkAddress >= 0) {
        QCOMPARE(int(m_sim->reg(checkAddress)), checkValue);
        QCOMPARE(int(m_sim->flashReg(checkAddress)), checkFlashValue);
    }
}

// A controller that answers with a Modbus exception has refused the request:
// one line that says so and names the exception, status 255, and the
// refused request sent once, never again.
void TstCli::refusedRequest_data()
{
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expectedOut");
    QTest::addColumn<int>("readFrames");
    QTest::addColumn<int>("writeFrames");

    const QString port = QStringLiteral("{port}");
    // Register 0 is locked behind the level-3 access code, which register
    // 509 does not hold.
    QTest::newRow("write refused")
        << QStringList{ "access 4321", "set 509 0" } << QStringList{ "-i", "-s", port, "-a", "0", "-w", "120" }
        << QStringLiteral("Fail with error: 'Request refused by the controller: Illegal data address (exception "
                          "2)', last message: 'REFUSED - Illegal data address (exception 2) - Reply: 01 90 02 cd "
                          "c1' (register 0 needs the level-3 access code: the controller takes a write to it only "
                          "while register 509 holds that code)\n")
        << int(FULL_READ_REQUESTS) + IDENTITY_READ_REQUESTS << 1;
    QTest::newRow("full read refused")
        << QStringList{ "exception 3" } << QStringList{ "-i", "-s", port, "-a", "73", "-r" }
        << QStringLiteral("Fail with error: 'Request refused by the controller: Illegal data value (exception 3)', "
                          "last message: 'REFUSED - Illegal data value (exception 3) - Reply: 01 83 03 01 31'\n")
        << 1 << 0;
    // Refused only for the requests that cover one register: the first
    // range of the full read.
    QTest::newRow("full read refused at one register")
        << QStringList{ "exception 4 73" } << QStringList{ "-i", "-s", port, "-a", "73", "-r" }
        << QStringLiteral("Fail with error: 'Request refused by the controller: Slave device failure (exception "
                          "4)', last message: 'REFUSED - Slave device failure (exception 4) - Reply: 01 83 04 40 "
                          "f3'\n")
        << 1 << 0;
}

void TstCli::refusedRequest()
{
    QFETCH(QStringList, simCommands);
    QFETCH(QStringList, args);
    QFETCH(QString, expectedOut);
    QFETCH(int, readFrames);
    QFETCH(int, writeFrames);

    const std::string refused = simCommandError(simCommands);
    QVERIFY2(refused.empty(), refused.c_str());
    const int before = m_sim->reg(0);
    m_sim->clearLog();
    const RunResult result = run(args);
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    QCOMPARE(result.out, expectedOut);
    QCOMPARE(result.code, 255);
    // A resend after a late reply (the same frame again right after it) is
    // the same request.
    int reads = 0;
    int writes = 0;
    for (const ksim::LogEntry& entry : kvtest::withoutResends(m_sim->log())) {
        if (entry.request.size() > 1 && entry.request[1] == 0x03)
            ++reads;
        else if (entry.request.size() > 1 && entry.request[1] == 0x10)
            ++writes;
    }
    QCOMPARE(reads, readFrames);
    QCOMPARE(writes, writeFrames);
    QCOMPARE(int(m_sim->reg(0)), before);
    QCOMPARE(int(m_sim->flashReg(0)), before);
}

// A register that is not kept in flash (480) is written without a commit:
// the run ends once the write is answered, well before the request's limit
// of 5000 ms that a commit never coming would wait out, and nothing asks the
// controller to save.
void TstCli::writeWithoutCommit()
{
    QVERIFY(m_sim->command("set 480 1") == "ok");
    m_sim->clearLog();
    QElapsedTimer clock;
    clock.start();
    const RunResult result = run({ "-i", "-s", "{port}", "-a", "480", "-w", "2" });
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    QCOMPARE(result.out, QStringLiteral("Write success\n"));
    QCOMPARE(result.code, 0);
    QCOMPARE(int(m_sim->reg(480)), 2);
    QCOMPARE(int(m_sim->flashReg(480)), 0);
    for (const ksim::LogEntry& entry : m_sim->log())
        QVERIFY2(entry.request.size() < 4 || entry.request[1] != 0x10 || entry.request[2] != 0x01
                     || entry.request[3] != 0xFF,
                 ksim::toHex(entry.request).c_str());
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

// Qt's own options used oddly: one clear line (the program's name first, as
// the option parser writes its own), the exit status, a normal exit (never
// Qt's abort) and nothing sent to the controller but what the command line
// asks for.
void TstCli::oddQtOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("code");

    const QString port = QStringLiteral("{port}");
    const QString absent = absentDisplay();
    QTest::newRow("-display naming a display nobody answers on")
        << QStringList{ "-display", absent }
        << QStringLiteral("KestrovaineSuite: Cannot show the window: could not connect to display ") + absent << 1;
    QTest::newRow("-display with the command line")
        << QStringList{ "-display", absent, "-i", "-s", port, "-a", "229", "-r" } << QStringLiteral("32") << 0;
    // Qt would name a style sheet file it cannot read twice, before the
    // program's one line.
    QTest::newRow("-stylesheet naming no file with the command line")
        << QStringList{ "-i", "-s", port, "-a", "229", "-r", "-stylesheet", "no-such-sheet.qss" }
        << QStringLiteral("32") << 0;
    QTest::newRow("--stylesheet= naming no file with the command line")
        << QStringList{ "--stylesheet=no-such-sheet.qss", "-i", "-s", port, "-a", "229", "-r" } << QStringLiteral("32")
        << 0;
    QTest::newRow("-nograb with the command line")
        << QStringList{ "-i", "-nograb", "-s", port, "-a", "229", "-r" } << QStringLiteral("32") << 0;
    QTest::newRow("-style without a value")
        << QStringList{ "-style" } << QStringLiteral("KestrovaineSuite: Missing value after '-style'.") << 1;
    QTest::newRow("-style without a value after a command line")
        << QStringList{ "-i", "-s", port, "-a", "229", "-r", "-style" }
        << QStringLiteral("KestrovaineSuite: Missing value after '-style'.") << 1;
    QTest::newRow("--platform without a value")
        << QStringList{ "--platform" } << QStringLiteral("KestrovaineSuite: Missing value after '--platform'.") << 1;
    QTest::newRow("-display without a value")
        << QStringList{ "-i", "-s", port, "-a", "229", "-r", "-display" }
        << QStringLiteral("KestrovaineSuite: Missing value after '-display'.") << 1;
    // One of Qt's options that takes a value, followed by an option of the
    // program's or of Qt's, which Qt would take as that value.
    QTest::newRow("-style followed by the command line")
        << QStringList{ "-style", "-i", "-s", port, "-a", "73", "-r" }
        << QStringLiteral("KestrovaineSuite: Missing value after '-style'.") << 1;
    QTest::newRow("-qwindowtitle followed by -r, no -i")
        << QStringList{ "-qwindowtitle", "-r" } << QStringLiteral("KestrovaineSuite: Missing value after '-qwindowtitle'.")
        << 1;
    QTest::newRow("--platform followed by Qt's -reverse")
        << QStringList{ "--platform", "-reverse" }
        << QStringLiteral("KestrovaineSuite: Missing value after '--platform'.") << 1;
    QTest::newRow("-display followed by options written together")
        << QStringList{ "-display", "-ri", "-s", port, "-a", "229" }
        << QStringLiteral("KestrovaineSuite: Missing value after '-display'.") << 1;
    // A start that shows the window ends at once without a display, with
    // Qt's own options as without them (never on an invisible platform).
    const QString noDisplay = QStringLiteral("KestrovaineSuite: Cannot show the window: no display is set (DISPLAY "
                                             "or WAYLAND_DISPLAY); the command-line mode (-i) needs none");
    QTest::newRow("window start without a display") << QStringList{} << noDisplay << 1;
    QTest::newRow("window start without a display, -style") << QStringList{ "-style", "fusion" } << noDisplay << 1;
    QTest::newRow("window start without a display, -qdebug") << QStringList{ "-qdebug" } << noDisplay << 1;
    QTest::newRow("window start without a display, -reverse") << QStringList{ "-reverse" } << noDisplay << 1;
    QTest::newRow("window start without a display, --style=")
        << QStringList{ "--style=fusion", "-qdevel" } << noDisplay << 1;
    // A style sheet file that cannot be read says nothing before the window
    // could be shown.
    QTest::newRow("window start without a display, -stylesheet naming no file")
        << QStringList{ "-stylesheet", "no-such-sheet.qss" } << noDisplay << 1;
    QTest::newRow("window start without a display, a title that starts with a dash")
        << QStringList{ "-qwindowtitle", "-x-", "-style", "fusion" } << noDisplay << 1;
}

void TstCli::oddQtOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    QFETCH(int, code);

    m_sim->clearLog();
    // No display variable at all.
    const RunResult result = run(args, DisplayVariables{});
    QVERIFY2(result.finished, "the program did not end");
    QVERIFY2(result.code >= 0, qPrintable(QStringLiteral("abnormal exit: ") + result.err));
    QCOMPARE(result.code, code);
    QStringList lines;
    for (const QString& text : { result.out, result.err }) {
        for (const QString& l : text.split(QLatin1Char('\n'))) {
            if (!l.trimmed().isEmpty())
                lines << l;
        }
    }
    QCOMPARE(lines, QStringList{ line });
    if (code != 0)
        QCOMPARE(m_sim->log().size(), size_t(0));
}

// Bad arguments of every kind: one clear line that names the option and what
// is wrong with it (on standard output, or on standard error for what the
// option parser refuses), the exit status, a normal exit and not one byte to
// the controller.
void TstCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");  // the one line printed; "re:" for a pattern
    QTest::addColumn<int>("code");

    const QString port = QStringLiteral("{port}");
    const QString longDigits(100000, QLatin1Char('7'));
    const QString longText(100000, QLatin1Char('x'));
    const QString addressRange = QStringLiteral(" (-a takes a register address from 0 to 2047)");
    const auto row = [](const char* name, const QStringList& args, const QString& line, int code = 255) {
        QTest::newRow(name) << args << line << code;
    };

    row("address not a number", QStringList{ "-i", "-s", port, "-a", "abc", "-r" }, QStringLiteral("Invalid address abc") + addressRange);
    row("address huge", QStringList{ "-i", "-s", port, "-a", "99999999999", "-r" }, QStringLiteral("Invalid address 99999999999") + addressRange);
    row("address most negative", QStringList{ "-i", "-s", port, "-a", "-2147483648", "-r" }, QStringLiteral("Invalid address -2147483648") + addressRange);
    row("address just above the range", QStringList{ "-i", "-s", port, "-a", "2048", "-r" }, QStringLiteral("Invalid address 2048") + addressRange);
    row("address hexadecimal", QStringList{ "-i", "-s", port, "-a", "0x48", "-r" }, QStringLiteral("Invalid address 0x48") + addressRange);
    row("address with a fraction", QStringList{ "-i", "-s", port, "-a", "72.5", "-r" }, QStringLiteral("Invalid address 72.5") + addressRange);
    row("address empty", QStringList{ "-i", "-s", port, "-a", "", "-r" }, QStringLiteral("No address found (-a)"));
    row("address very long", QStringList{ "-i", "-s", port, "-a", longDigits, "-r" }, QStringLiteral("Invalid address ") + longDigits + addressRange);
    // The option parser takes the word after -a as its value.
    row("address left out before -r", QStringList{ "-i", "-s", port, "-a", "-r" }, QStringLiteral("Invalid address -r") + addressRange);
    row("rate not a number", QStringList{ "-i", "-s", port, "-b", "abc", "-a", "72", "-r" }, QStringLiteral("Unable to interpret baud rate (\"abc\")"));
    row("rate huge", QStringList{ "-i", "-s", port, "-b", "99999999999", "-a", "72", "-r" }, QStringLiteral("Unable to set baud rate (to \"99999999999\")"));
    row("rate beyond 64 bits", QStringList{ "-i", "-s", port, "-b", "99999999999999999999999", "-a", "72", "-r" }, QStringLiteral("Unable to interpret baud rate (\"99999999999999999999999\")"));
    row("rate zero", QStringList{ "-i", "-s", port, "-b", "0", "-a", "72", "-r" }, QStringLiteral("Unable to set baud rate (to \"0\")"));
    row("rate empty", QStringList{ "-i", "-s", port, "-b", "", "-a", "72", "-r" }, QStringLiteral("Unable to interpret baud rate (\"\")"));
    row("rate very long", QStringList{ "-i", "-s", port, "-b", longDigits, "-a", "72", "-r" }, QStringLiteral("Unable to interpret baud rate (\"") + longDigits + "\")");
    row("write value not a number", QStringList{ "-i", "-s", port, "-a", "73", "-w", "abc" }, QStringLiteral("Unable to interpret write value (\"abc\")"));
    row("write value infinite", QStringList{ "-i", "-s", port, "-a", "73", "-w", "1e400" }, QStringLiteral("Unable to interpret write value (\"1e400\")"));
    row("write value nan", QStringList{ "-i", "-s", port, "-a", "73", "-w", "nan" }, QStringLiteral("Unable to interpret write value (\"nan\")"));
    row("write value very long", QStringList{ "-i", "-s", port, "-a", "73", "-w", longText }, QStringLiteral("Unable to interpret write value (\"") + longText + "\")");
    row("write value empty", QStringList{ "-i", "-s", port, "-a", "73", "-w", "" }, QStringLiteral("Unable to interpret write value (\"\")"));
    row("read and write together", QStringList{ "-i", "-s", port, "-a", "73", "-r", "-w", "5" }, QStringLiteral("Conflicting commands: -r and -w given together"));
    row("write then read", QStringList{ "-i", "-s", port, "-a", "73", "-w", "abc", "--read" }, QStringLiteral("Conflicting commands: -r and -w given together"));
    // A repeated option is a mistake, never the last value silently taken.
    row("address twice", QStringList{ "-i", "-s", port, "-a", "229", "-w", "40", "-a", "73" }, QStringLiteral("Conflicting values: -a given more than once (\"229\", \"73\")"));
    // The same value again is no conflict, and a mistake all the same.
    row("address long and short", QStringList{ "-i", "-s", port, "--addr", "73", "-a", "73", "-r" }, QStringLiteral("Repeated option: -a given more than once"));
    row("address twice, same value", QStringList{ "-i", "-s", port, "-a", "229", "-a", "229", "-r" }, QStringLiteral("Repeated option: -a given more than once"));
    row("write value twice, same value", QStringList{ "-i", "-s", port, "-a", "229", "-w", "40", "-w", "40" }, QStringLiteral("Repeated option: -w given more than once"));
    row("port twice, same port", QStringList{ "-i", "-s", port, "--serial", port, "-a", "73", "-r" }, QStringLiteral("Repeated option: -s given more than once"));
    row("port twice", QStringList{ "-i", "-s", port, "-s", "/dev/null", "-a", "73", "-r" }, QStringLiteral("Conflicting values: -s given more than once (\"") + port + QStringLiteral("\", \"/dev/null\")"));
    row("rate twice", QStringList{ "-i", "-s", port, "-b", "115200", "-b", "9600", "-a", "73", "-r" }, QStringLiteral("Conflicting values: -b given more than once (\"115200\", \"9600\")"));
    row("write value twice", QStringList{ "-i", "-s", port, "-a", "73", "--write", "40", "-w", "1000" }, QStringLiteral("Conflicting values: -w given more than once (\"40\", \"1000\")"));
    row("read twice", QStringList{ "-i", "-s", port, "-a", "73", "-r", "--read" }, QStringLiteral("Repeated option: -r given more than once"));
    row("no command", QStringList{ "-i", "-s", port, "-a", "73" }, QStringLiteral("Missing recognized command (-r or -w value)"));
    row("no port", QStringList{ "-i", "-a", "73", "-r" }, QStringLiteral("No serial port given (-s)"));
    row("no port, write", QStringList{ "-i", "-a", "73", "-w", "1500" }, QStringLiteral("No serial port given (-s)"));
    row("port empty", QStringList{ "-i", "-s", "", "-a", "73", "-r" }, QStringLiteral("No serial port given (-s)"));
    row("port unknown, very long", QStringList{ "-i", "-s", longText, "-a", "72", "-r" }, QStringLiteral("Could not find port ") + longText);
    row("port outside the listing", QStringList{ "-i", "-s", "../../../etc/passwd", "-a", "72", "-r" }, QStringLiteral("Could not find port ../../../etc/passwd"));
    // -s took "-a" as its value, so 72 belongs to no option.
    row("port left out", QStringList{ "-i", "-s", "-a", "72", "-r" }, QStringLiteral("Unexpected argument \"72\" (not the value of any option)"));
    row("stray word", QStringList{ "-i", "-s", port, "-a", "72", "-r", "now" }, QStringLiteral("Unexpected argument \"now\" (not the value of any option)"));
    row("unknown short option", QStringList{ "-i", "-x", "-a", "72", "-r" }, QStringLiteral("re:Unknown option 'x'\\.$"), 1);
    // A one-letter option takes one dash; the parser alone would take --a
    // as -a.
    row("one-letter option with two dashes", QStringList{ "-i", "-s", port, "--a", "73", "-r" }, QStringLiteral("KestrovaineSuite: Unknown option '--a' (a one-letter option takes one dash: -a)."), 1);
    row("one-letter option with two dashes and a value", QStringList{ "-i", "-s", port, "-a", "73", "--w=5" }, QStringLiteral("KestrovaineSuite: Unknown option '--w=5' (a one-letter option takes one dash: -w)."), 1);
    row("unknown long option, very long", QStringList{ "-i", "--" + longText, "-r" }, QStringLiteral("KestrovaineSuite: Unknown option '") + longText + "'.", 1);
    row("missing address value", QStringList{ "-i", "-s", port, "-r", "-a" }, QStringLiteral("re:Missing value after '-a'\\.$"), 1);
    row("missing port value", QStringList{ "-i", "-r", "-a", "72", "-s" }, QStringLiteral("re:Missing value after '-s'\\.$"), 1);
    row("missing rate value", QStringList{ "-i", "-r", "-a", "72", "-s", port, "-b" }, QStringLiteral("re:Missing value after '-b'\\.$"), 1);
    row("missing write value", QStringList{ "-i", "-a", "72", "--write" }, QStringLiteral("re:Missing value after '--write'\\.$"), 1);
}

void TstCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    QFETCH(int, code);

    m_sim->clearLog();
    const RunResult result = run(args);
    QVERIFY2(result.finished, "the program did not end");
    QCOMPARE(result.code, code);

    QStringList lines;
    for (const QString& text : { result.out, result.err }) {
        for (const QString& l : text.split(QLatin1Char('\n'))) {
            if (!l.trimmed().isEmpty())
                lines << l;
        }
    }
    QCOMPARE(lines.size(), 1);
    if (line.startsWith(QStringLiteral("re:"))) {
        const QRegularExpression pattern(line.mid(3));
        QVERIFY2(pattern.match(lines.first()).hasMatch(), qPrintable(lines.first().left(300)));
    } else {
        QCOMPARE(lines.first(), expand(line));
    }
    QCOMPARE(m_sim->log().size(), size_t(0));
}

// A write value the register cannot take is refused as it is (never written
// held to a limit) once the controller's values are known, since limits
// follow them: one line that names the value, the register and why, without
// the reply of the read before it; status 255; the controller was read but
// not one write frame reached it, and its register and flash are unchanged.
void TstCli::refusedWrite_data()
{
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("address");

    const QString port = QStringLiteral("{port}");
    const auto row = [&port](const char* name, const QStringList& sim, const QString& address, const QString& value,
                             const QString& line) {
        QTest::newRow(name) << sim << QStringList{ "-i", "-s", port, "-a", address, "-w", value } << line
                            << address.toInt();
    };

    // Register 4's values stand for rates, which its box on the tabs shows.
    row("not one of an enumeration's keys", {}, "4", "5",
        QStringLiteral("Unable to write 5 to address 4 (not one of its values: 12, 96, 192, 384, 576, 1152, or as "
                       "the tabs show them: 1200, 9600, 19200, 38400, 57600, 115200)"));
    row("not one of an enumeration's keys, entries named", {}, "11", "3",
        QStringLiteral("Unable to write 3 to address 11 (not one of its values: 0, 1, 2)"));
    row("above the maximum", {}, "229", "999",
        QStringLiteral("Unable to write 999 to address 229 (outside its limits: at most 128)"));
    row("below the minimum", {}, "63", "50",
        QStringLiteral("Unable to write 50 to address 63 (outside its limits: 100 to 5000)"));
    row("negative value to an unsigned register", {}, "229", "-3",
        QStringLiteral("Unable to write -3 to address 229 (the register cannot hold it)"));
    // Max Phase Current's maximum is 0.75 x the controller's current rating
    // (register 0): 80 fits the starting rating but not this controller's.
    row("above a maximum that follows the controller", { "set 0 100" }, "71", "80",
        QStringLiteral("Unable to write 80 to address 71 (outside its limits: 25 to 74)"));
    // Electronic Freewheeling Current may be non-zero only while bit 6 of
    // register 212, read after it, is set.
    row("above a maximum that follows a later register", { "set 212 2080" }, "173", "1",
        QStringLiteral("Unable to write 1 to address 173 (outside its limits: at most 0)"));
}

void TstCli::refusedWrite()
{
    QFETCH(QStringList, simCommands);
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    QFETCH(int, address);

    const std::string refused = simCommandError(simCommands);
    QVERIFY2(refused.empty(), refused.c_str());
    const int before = m_sim->reg(address);
    const int flashBefore = m_sim->flashReg(address);
    m_sim->clearLog();

    const RunResult result = run(args);
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    QCOMPARE(result.out, line + QLatin1Char('\n'));
    QCOMPARE(result.code, 255);
    const std::vector<ksim::LogEntry> log = m_sim->log();
    QVERIFY(!log.empty());
    for (const ksim::LogEntry& entry : log)
        QVERIFY2(entry.request.size() >= 2 && entry.request[1] == 0x03, ksim::toHex(entry.request).c_str());
    QCOMPARE(int(m_sim->reg(address)), before);
    QCOMPARE(int(m_sim->flashReg(address)), flashBefore);
}

void TstCli::firstRunLeftAlone_data()
{
    QTest::addColumn<QString>("initialFile");  // empty: no settings file
    QTest::addColumn<QStringList>("args");

    QTest::newRow("no settings file, read") << QString() << QStringList{ "-i", "-s", "{port}", "-a", "73", "-r" };
    QTest::newRow("first run pending, read")
        << QStringLiteral("[General]\nfirstRun=true\n") << QStringList{ "-i", "-s", "{port}", "-a", "73", "-r" };
    QTest::newRow("first run pending, usage error")
        << QStringLiteral("[General]\nfirstRun=true\n") << QStringList{ "-i", "-s", "{port}", "-r" };
}

void TstCli::firstRunLeftAlone()
{
    QFETCH(QString, initialFile);
    QFETCH(QStringList, args);

    const QString settingsPath = m_workDir->filePath(QStringLiteral("resources/preferences.ini"));
    if (!initialFile.isEmpty()) {
        QVERIFY(QDir(m_workDir->path()).mkpath(QStringLiteral("resources")));
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(initialFile.toUtf8());
    }

    const RunResult result = run(args);
    QVERIFY(result.finished);

    if (initialFile.isEmpty()) {
        QSettings settings(settingsPath, QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("firstRun")));
    } else {
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), initialFile);
    }
}

// A controller that stays silent while the link is still asking again (a long
// reply timeout from the settings file) is not waited for without end: the
// full read is given up after 5000 ms, while the link is at its second try.
void TstCli::fullReadBounded()
{
    QVERIFY(QDir(m_workDir->path()).mkpath(QStringLiteral("resources")));
    {
        QFile file(m_workDir->filePath(QStringLiteral("resources/preferences.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nfirstRun=false\ncommTimeout=2000\n");
    }
    ksim::Faults faults;
    faults.noReply = true;
    m_sim->setFaults(faults);

    const RunResult result = run({ "-i", "-s", "{port}", "-a", "73", "-r" });
    // At least the whole 5000 ms from the first request of the full read
    // (in the simulator's time, which the test's clock never lags) to the
    // end of the run.
    const double ended = double(m_simClock.nsecsElapsed()) / 1e6;
    QVERIFY(result.finished);
    QVERIFY(!m_sim->log().empty());
    const double firstRequest = m_sim->log().front().timeMs;
    QVERIFY2(ended - firstRequest >= 5000.0, qPrintable(QString::number(ended - firstRequest)));
    // The limit ended the read, while the link was still asking again: the
    // line names the limit, then the link's last message.
    QCOMPARE(result.out, QStringLiteral("Fail with error: 'Full read not done within 5000 ms', last message: "
                                        "'TIMEOUT   - Timeout may be too short: 4000'\n"));
    QCOMPARE(result.code, 255);
    // Only the first request of the first full read was ever sent (and sent again).
    QVERIFY(!m_sim->log().empty());
    for (const ksim::LogEntry& entry : m_sim->log())
        QCOMPARE(ksim::toHex(entry.request), std::string("01 03 00 00 00 7D 85 EB"));
}

// Qt's own options (taken out by the application) do not make a start a
// command-line one: the window's first start still stores "firstRun" as
// false. The window runs on the offscreen platform and is ended once the
// settings file holds the key.
void TstCli::windowedStartWithQtOption_data()
{
    QTest::addColumn<QStringList>("args");
    // What the start prints on standard error.
    QTest::addColumn<QString>("err");
    QTest::newRow("-platform") << QStringList{ "-platform", "offscreen" } << QString();
    QTest::newRow("-style and -platform") << QStringList{ "-style", "Fusion", "-platform", "offscreen" } << QString();
    // A style sheet file that cannot be read is named in one line, not in
    // Qt's two, and the window starts without it.
    QTest::newRow("-stylesheet naming no file")
        << QStringList{ "-platform", "offscreen", "-stylesheet", "no-such-sheet.qss" }
        << QStringLiteral("KestrovaineSuite: Cannot read the style sheet \"no-such-sheet.qss\" given with -stylesheet "
                          "(No such file or directory): it is not used\n");
    QTest::newRow("--stylesheet= naming no file")
        << QStringList{ "--stylesheet=no-such-sheet.qss", "-platform", "offscreen" }
        << QStringLiteral("KestrovaineSuite: Cannot read the style sheet \"no-such-sheet.qss\" given with -stylesheet "
                          "(No such file or directory): it is not used\n");
    QTest::newRow("-stylesheet naming a file") << QStringList{ "-platform", "offscreen", "-stylesheet", "{sheet}" }
                                               << QString();
}

void TstCli::windowedStartWithQtOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const QString sheet = m_workDir->filePath(QStringLiteral("sheet.qss"));
    QFile sheetFile(sheet);
    QVERIFY(sheetFile.open(QIODevice::WriteOnly) && sheetFile.write("QLabel { color: black; }\n") > 0);
    sheetFile.close();
    args.replaceInStrings(QStringLiteral("{sheet}"), sheet);

    QProcess process;
    process.setProcessEnvironment(windowEnvironment({}));
    process.setWorkingDirectory(m_workDir->path());
    process.start(m_binary, args);
    QVERIFY(process.waitForStarted(10000));

    const QString settingsPath = m_workDir->filePath(QStringLiteral("resources/preferences.ini"));
    bool stored = false;
    for (int waited = 0; waited < 15000 && !stored && process.state() == QProcess::Running; waited += 100) {
        QTest::qWait(100);
        QSettings settings(settingsPath, QSettings::IniFormat);
        stored = settings.contains(QStringLiteral("firstRun")) && !settings.value(QStringLiteral("firstRun")).toBool();
    }
    const bool stillRunning = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished(5000);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(stillRunning, qPrintable(QString::fromLocal8Bit(out + errors)));
    QVERIFY(stored);
    QVERIFY(out.isEmpty());
    QCOMPARE(QString::fromLocal8Bit(errors), err);
}

// A start that shows the window runs on the platform the environment names,
// also with Qt's own options that the application takes out of the command
// line (the obsolete -qdebug and -qdevel among them): never offscreen, where
// the window would be invisible. The display named here does not exist, so
// the start ends at once, having tried it.
void TstCli::windowedStartFollowsTheEnvironment_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no option") << QStringList{};
    QTest::newRow("-qdebug") << QStringList{ "-qdebug" };
    QTest::newRow("-qdevel") << QStringList{ "-qdevel" };
    QTest::newRow("--qdebug") << QStringList{ "--qdebug" };
    QTest::newRow("-style") << QStringList{ "-style", "Fusion" };
    QTest::newRow("-qdebug and -style") << QStringList{ "-qdebug", "-style", "Fusion" };
}

void TstCli::windowedStartFollowsTheEnvironment()
{
    QFETCH(QStringList, args);
    const QString display = absentDisplay();

    QProcess process;
    process.setProcessEnvironment(windowEnvironment({ { QStringLiteral("DISPLAY"), display } }));
    process.setWorkingDirectory(m_workDir->path());
    // Should the platform's failure abort the program: no core file for it.
    process.setChildProcessModifier([]() {
        const rlimit none{ 0, 0 };
        setrlimit(RLIMIT_CORE, &none);
    });
    process.start(m_binary, args);
    QVERIFY(process.waitForStarted(10000));
    const bool ended = process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(ended, "the window started without the display the environment names");
    // One line that names the display, and a plain failure, not Qt's abort.
    QCOMPARE(err, QStringLiteral("KestrovaineSuite: Cannot show the window: could not connect to display ") + display
                      + QLatin1Char('\n'));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
}

// The firmware check runs in the command-line mode's full read: an
// unsupported controller ends the run with "Controller error"; a supported one
// is read. The one-time device repairs never run there: a command-line read
// writes nothing at all, not even the access gate's register.
void TstCli::firmwareCheck_data()
{
    QTest::addColumn<QString>("profile");  // loaded over the default image
    QTest::addColumn<QString>("expectedOut");
    QTest::addColumn<int>("expectedCode");

    QTest::newRow("revision 6000") << "rev_6000_refused.txt" << "Controller error\n" << 255;
    QTest::newRow("revision 5999") << "rev_5999_refused.txt" << "Controller error\n" << 255;
    QTest::newRow("unknown model id") << "rev_5921_unknown_model.txt" << "Controller error\n" << 255;
    QTest::newRow("revision 5857") << "rev_5857_supported.txt" << "5.857\n" << 0;
    QTest::newRow("revision 6001") << "rev_6001_supported.txt" << "6.001\n" << 0;
    QTest::newRow("V4 swap not written") << "fixup_v4_swap.txt" << "5.921\n" << 0;
    QTest::newRow("V5 identity not written") << "fixup_v5_identity.txt" << "5.921\n" << 0;
    QTest::newRow("BMS gain not written") << "fixup_bms_gain_345.txt" << "5.921\n" << 0;
    QTest::newRow("current rating not written") << "fixup_current_rating_id3.txt" << "5.921\n" << 0;
}

void TstCli::firmwareCheck()
{
    QFETCH(QString, profile);
    QFETCH(QString, expectedOut);
    QFETCH(int, expectedCode);

    const QString path = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/") + profile;
    std::string error;
    QVERIFY2(m_sim->loadProfile(path.toStdString(), &error), error.c_str());
    m_sim->clearLog();

    const RunResult result = run({ "-i", "-s", "{port}", "-a", "256", "-r" });
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    QCOMPARE(result.out, expectedOut);
    QCOMPARE(result.code, expectedCode);
    QVERIFY(!m_sim->log().empty());
    for (const ksim::LogEntry& entry : m_sim->log())
        QVERIFY2(entry.request.size() < 2 || entry.request[1] != 0x10, ksim::toHex(entry.request).c_str());
}

// The command line never needs a display: whatever the display variables
// name (nothing, an X display or a Wayland socket nobody answers on, a
// platform that would need them), the run ends as it does without any, with
// its own output and exit status and nothing from a platform on standard
// error.
void TstCli::displayEnvironment_data()
{
    QTest::addColumn<DisplayVariables>("display");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expectedOut");
    QTest::addColumn<int>("expectedCode");

    const QString usage = QString::fromLatin1(USAGE_LINE);
    const QString needsI = QString::fromLatin1(NEEDS_I_LINE);
    const QStringList read{ "-i", "-s", "{port}", "-a", "229", "-r" };
    const QString x11 = QStringLiteral("DISPLAY");
    const QString wayland = QStringLiteral("WAYLAND_DISPLAY");
    const QString platform = QStringLiteral("QT_QPA_PLATFORM");
    const QString absentX = absentDisplay();
    const QString absentWayland = QStringLiteral("kv-no-such-wayland-display");
    const DisplayVariables none;
    const DisplayVariables unreachable{ { x11, absentX } };

    QTest::newRow("no display, read") << none << read << "32\n" << 0;
    QTest::newRow("unreachable X display, read") << unreachable << read << "32\n" << 0;
    QTest::newRow("unreachable X display, write")
        << unreachable << QStringList{ "-i", "-s", "{port}", "-a", "229", "-w", "64" } << "Write success\n" << 0;
    QTest::newRow("unreachable X display, usage") << unreachable << QStringList{ "-h" } << usage << 0;
    QTest::newRow("unreachable X display, usage asked as -help") << unreachable << QStringList{ "-help" } << usage << 0;
    QTest::newRow("no display, usage asked as -help") << none << QStringList{ "-help" } << usage << 0;
    QTest::newRow("no display, usage asked as --help") << none << QStringList{ "--help" } << usage << 0;
    QTest::newRow("unreachable X display, -r without -i")
        << unreachable << QStringList{ "-s", "{port}", "-a", "229", "-r" } << needsI << 1;
    QTest::newRow("unreachable X display, no address")
        << unreachable << QStringList{ "-i", "-s", "{port}", "-r" } << "No address found (-a)\n" << 255;
    QTest::newRow("unreachable X display, Qt's own option given too")
        << unreachable << QStringList{ "-style", "Fusion", "-i", "-s", "{port}", "-a", "229", "-r" } << "32\n" << 0;
    QTest::newRow("unreachable X display, -qdebug given too")
        << unreachable << QStringList{ "-qdebug", "-i", "-s", "{port}", "-a", "229", "-r" } << "32\n" << 0;
    QTest::newRow("unreachable X display, -qdevel given too")
        << unreachable << QStringList{ "-i", "-qdevel", "-s", "{port}", "-a", "229", "-r" } << "32\n" << 0;
    QTest::newRow("unreachable X display, --qdebug given too")
        << unreachable << QStringList{ "-i", "-s", "{port}", "-a", "229", "-r", "--qdebug" } << "32\n" << 0;
    QTest::newRow("unreachable X display, -qdebug and -r without -i")
        << unreachable << QStringList{ "-qdebug", "-s", "{port}", "-a", "229", "-r" } << needsI << 1;
    QTest::newRow("unreachable X display, options written together")
        << unreachable << QStringList{ "-ri", "-s", "{port}", "-a", "229" } << "32\n" << 0;
    QTest::newRow("unreachable X display named as the platform")
        << DisplayVariables{ { x11, absentX }, { platform, QStringLiteral("xcb") } } << read << "32\n" << 0;
    QTest::newRow("unreachable Wayland display")
        << DisplayVariables{ { wayland, absentWayland }, { platform, QStringLiteral("wayland") } } << read
        << "32\n" << 0;
    // A style that does not exist, asked for by option or environment:
    // nothing of Qt's comes before (or after) the program's line.
    QTest::newRow("no display, -style that does not exist")
        << none << QStringList{ "-style", "X", "-i", "-s", "{port}", "-a", "229", "-r" } << "32\n" << 0;
    QTest::newRow("no display, --style= that does not exist, no address")
        << none << QStringList{ "--style=X", "-i", "-s", "{port}", "-r" } << "No address found (-a)\n" << 255;
    QTest::newRow("no display, style override that does not exist")
        << DisplayVariables{ { QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("X") } } << read << "32\n" << 0;
    QTest::newRow("no display, style override, usage")
        << DisplayVariables{ { QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("X") } } << QStringList{ "-h" }
        << usage << 0;
    QTest::newRow("both unreachable")
        << DisplayVariables{ { x11, absentX }, { wayland, absentWayland } } << read << "32\n" << 0;
    // No runtime folder (XDG_RUNTIME_DIR empty): Qt's notice of it comes
    // neither before nor after the program's line.
    const DisplayVariables noRuntime{ { QStringLiteral("XDG_RUNTIME_DIR"), QString() } };
    QTest::newRow("no runtime folder, read") << noRuntime << read << "32\n" << 0;
    QTest::newRow("no runtime folder, address twice")
        << noRuntime << QStringList{ "-i", "-s", "{port}", "-a", "229", "-a", "229", "-r" }
        << "Repeated option: -a given more than once\n" << 255;
}

void TstCli::displayEnvironment()
{
    QFETCH(DisplayVariables, display);
    QFETCH(QStringList, args);
    QFETCH(QString, expectedOut);
    QFETCH(int, expectedCode);

    const RunResult result = run(args, display);
    QVERIFY2(result.finished, qPrintable(result.out + result.err));
    QCOMPARE(result.out, expand(expectedOut));
    QCOMPARE(result.code, expectedCode);
    QVERIFY2(!result.err.contains(QStringLiteral("display"), Qt::CaseInsensitive), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("platform"), Qt::CaseInsensitive), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("style"), Qt::CaseInsensitive), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(result.err));
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
