// The command-line mode reads the controller once before its request. What it
// prints for -r and what it writes for -w must be exactly what the window's
// model gives after reading the controller twice in full, the way the
// command-line mode used to prepare its request (the first read for the model
// and firmware check, the second for limits and scales that follow registers
// read after them). Each row computes that value here, through a main window
// that reads the simulated controller twice and then reads the register (or
// takes the write value in its Dev Screen), and compares it with the
// program's standard output and with the word that reached the controller.

#include <QTest>

#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSpinBox>

#include <memory>

#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

// Waits for the end of one link operation (comSuccess or comError); true on success.
bool waitForLink(KestrovaineCom* link, const std::function<void()>& start)
{
    QEventLoop loop;
    bool succeeded = false;
    const auto onSuccess = QObject::connect(link, &KestrovaineCom::comSuccess, &loop, [&]() {
        succeeded = true;
        loop.quit();
    });
    const auto onError = QObject::connect(link, &KestrovaineCom::comError, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    start();
    loop.exec();
    QObject::disconnect(onSuccess);
    QObject::disconnect(onError);
    return succeeded;
}

struct Expected {
    QString shown;     // what a read prints
    int writtenWord = 0;  // the raw word a write of the row's value sends
};

} // namespace

class TstCliEquivalence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readAndWrite_data();
    void readAndWrite();

private:
    // The program's standard output and exit status for these arguments.
    std::pair<QString, int> runProgram(const kvtest::ControllerFixture& fixture, const QStringList& args);
    // Through the window: two full reads, then a read of the register; then
    // the write value taken in the Dev Screen's value box.
    bool expectedByTwoFullReads(const kvtest::ControllerFixture& fixture, int address, double writeValue,
                                Expected* expected);

    QString m_binary;
};

void TstCliEquivalence::initTestCase()
{
    m_binary = qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/KestrovaineSuite");
    QVERIFY2(QFile::exists(m_binary), qPrintable(m_binary + QStringLiteral(" is not built")));
}

std::pair<QString, int> TstCliEquivalence::runProgram(const kvtest::ControllerFixture& fixture,
                                                      const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("KESTROVAINE_EXTRA_PORTS"), fixture.port);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fixture.folder.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(fixture.folder.path());
    process.start(m_binary, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000))
        return { QStringLiteral("(did not run)"), -1 };
    return { QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError()),
             process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1 };
}

bool TstCliEquivalence::expectedByTwoFullReads(const kvtest::ControllerFixture& fixture, int address,
                                               double writeValue, Expected* expected)
{
    kvtest::ModalCloser closer;
    MainWindow window(nullptr, false);
    KestrovaineCom* link = window.linkEngine();
    const int index = window.portSelector()->findText(fixture.port);
    if (index <= 0)
        return false;
    window.portSelector()->setCurrentIndex(index);
    for (int pass = 0; pass < 2; ++pass) {
        if (!waitForLink(link, [link]() { link->readAll(); }))
            return false;
    }
    Ui::MainWindow* ui = window.form();
    ui->addressInput->setValue(address);
    ui->read->setEnabled(true);
    if (!waitForLink(link, [ui]() { ui->read->click(); }))
        return false;
    expected->shown = QString::number(ui->valueDisplay->value(), 'g', 6);

    // Taken in the value box and not sent.
    ui->valueDisplay->setValue(writeValue);
    const Parameter* parameter = window.device()->getParameter(address);
    expected->writtenWord = parameter->getRegisterValue() & 0xFFFF;
    return closer.titles.isEmpty();
}

void TstCliEquivalence::readAndWrite_data()
{
    QTest::addColumn<QString>("profile");  // loaded over default.txt; empty for none
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("writeValue");

    const QStringList none;
    // Kv: scaled by the rated voltage (register 70), read before it.
    QTest::newRow("Kv, default") << QString() << none << 72 << 12.345;
    QTest::newRow("Kv, 60 V controller") << QString() << QStringList{ "set 70 60" } << 72 << 9.87;
    // DC Voltage Trip Clear Hysterisis: scaled by register 70, read after it.
    QTest::newRow("scale from a later register")
        << QString() << QStringList{ "set 70 60", "set 33 171" } << 33 << 3.0;
    // Electronic Freewheeling Current: maximum 5 A while bit 6 of register
    // 212 (read after it) is set, else 0; the starting value has the bit set.
    QTest::newRow("maximum from a later register, bit clear")
        << QString() << QStringList{ "set 212 2080", "set 173 51" } << 173 << 0.0;
    QTest::newRow("maximum from a later register, bit set, word above")
        << QString() << QStringList{ "set 212 2144", "set 173 400" } << 173 << 2.5;
    // Max Phase Current: maximum 0.75 x register 0; the controller's word is
    // above this controller's maximum (held to it).
    QTest::newRow("maximum from the controller's rating")
        << QString() << QStringList{ "set 0 100" } << 71 << 60.0;
    // Firmware 5931 caps the fast over-voltage fault at 90 V once register
    // 256 has arrived, after the register itself.
    QTest::newRow("revision cap, word above") << QStringLiteral("rev_5931_supported.txt")
                                              << QStringList{ "set 147 8533" } << 147 << 85.0;
    QTest::newRow("revision cap, word below")
        << QStringLiteral("rev_5931_supported.txt") << none << 148 << 52.5;
    // Torque Assist Multiplier: scale from registers 72 and 71.
    QTest::newRow("scale from two registers, newest generation")
        << QStringLiteral("model_kestrovaine_v6_mt.txt") << none << 179 << 1.5;
    QTest::newRow("Max Field Weakening Current, older model")
        << QStringLiteral("legacy_mirovander.txt") << QStringList{ "set 129 300" } << 129 << 7.0;
    QTest::newRow("signed") << QString() << QStringList{ "set 143 -10" } << 143 << -5.0;
    QTest::newRow("enumeration") << QString() << none << 4 << 96.0;
}

void TstCliEquivalence::readAndWrite()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, simCommands);
    QFETCH(int, address);
    QFETCH(double, writeValue);

    const auto prepare = [&](kvtest::ControllerFixture& fixture) {
        QVERIFY(fixture.start(kvtest::uniquePortName(QStringLiteral("ttyEq"))));
        if (!profile.isEmpty()) {
            std::string error;
            QVERIFY2(fixture.sim.loadProfile(kvtest::profilePath(profile).toStdString(), &error), error.c_str());
        }
        for (const QString& command : simCommands) {
            const std::string answer = fixture.sim.command(command.toStdString());
            QVERIFY2(answer.rfind("error", 0) != 0, answer.c_str());
        }
    };

    Expected expected;
    {
        kvtest::ControllerFixture fixture;
        prepare(fixture);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(expectedByTwoFullReads(fixture, address, writeValue, &expected));
        QVERIFY2(fixture.sim.log().size() > 16, "the window did not read the controller twice");
    }

    const QString addressText = QString::number(address);
    {
        kvtest::ControllerFixture fixture;
        prepare(fixture);
        if (QTest::currentTestFailed())
            return;
        const auto read = runProgram(fixture, { "-i", "-s", fixture.port, "-a", addressText, "-r" });
        QCOMPARE(read.first, expected.shown + QLatin1Char('\n'));
        QCOMPARE(read.second, 0);
        // One full read, then the request: no range is read twice.
        QCOMPARE(kvtest::withoutResends(fixture.sim.log()).size(), size_t(KestrovaineCom::readAllRequests().size() + 1));
    }
    {
        kvtest::ControllerFixture fixture;
        prepare(fixture);
        if (QTest::currentTestFailed())
            return;
        const auto write = runProgram(
            fixture, { "-i", "-s", fixture.port, "-a", addressText, "-w", QString::number(writeValue, 'g', 10) });
        QCOMPARE(write.first, QStringLiteral("Write success\n"));
        QCOMPARE(write.second, 0);
        QCOMPARE(int(fixture.sim.reg(address)), expected.writtenWord);
    }
}

QTEST_MAIN(TstCliEquivalence)
#include "tst_cliequivalence.moc"
