// The fault matrix: each fault the simulated controller can inject, against
// each operation of the program, through the main window and its link.
//
// For every pair the operation must end within a bounded time, with a message
// box (or the autotune's error report) when it failed; once the fault is
// cleared the link must work again; and the user's edit of a register must
// neither be lost nor be marked saved while the controller does not hold it.
//
// Each operation is one test function over the same fault table; CTest runs
// the functions as separate entries.

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "staticautotune.h"
#include "ui_mainwindow.h"

namespace {

// The register the user edits (maximum power; 1500 in the simulator's profile).
constexpr int EDITED = 73;
constexpr int EDITED_VALUE = 1234;
// The register read to show the link works again.
constexpr int CHECKED = 72;
// Generous bounds for a loaded machine; a healthy run takes a fraction.
constexpr int OPERATION_LIMIT_MS = 30000;
constexpr int RECOVERY_LIMIT_MS = 20000;

// Closes every modal dialog as it appears and keeps what it said.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxCloser::poll);
        m_timer.start(10);
    }
    QStringList seen;  // "title: text"

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->windowTitle() + QStringLiteral(": ") + box->text();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else {
            seen << modal->windowTitle() + QStringLiteral(": (dialog)");
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Serial-port lock files are named after the port's file name.
QString uniquePortName()
{
    static int serial = 0;
    return QStringLiteral("ttyFault") + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_')
        + QString::number(++serial);
}

enum class Expect { Succeeds, Fails, Ends };

struct FaultRow
{
    const char* name;
    std::function<void(ksim::Simulator&)> inject;
    // Outcome per operation: read-all, write-all, single read, single write,
    // commit, autotune step.
    Expect outcome[6];
};

const Expect S = Expect::Succeeds;
const Expect F = Expect::Fails;
// The vanishing port: whether the reply already on its way still arrives
// is a matter of timing; the operation only has to end.
const Expect E = Expect::Ends;

const QList<FaultRow>& faultTable()
{
    static const QList<FaultRow> rows = {
        {"no fault", [](ksim::Simulator&) {}, {S, S, S, S, S, S}},
        {"silence", [](ksim::Simulator& s) { ksim::Faults f; f.noReply = true; s.setFaults(f); }, {F, F, F, F, F, F}},
        {"crc error", [](ksim::Simulator& s) { ksim::Faults f; f.badCrc = true; s.setFaults(f); }, {F, F, F, F, F, F}},
        {"short reply", [](ksim::Simulator& s) { ksim::Faults f; f.truncate = true; s.setFaults(f); },
         {F, F, F, F, F, F}},
        {"long reply", [](ksim::Simulator& s) { ksim::Faults f; f.extraBytes = 4; s.setFaults(f); },
         {S, S, S, S, S, S}},
        {"split reply",
         [](ksim::Simulator& s) { ksim::Faults f; f.fragments = 3; f.fragmentGapMs = 10; s.setFaults(f); },
         {S, S, S, S, S, S}},
        {"late reply", [](ksim::Simulator& s) { ksim::Faults f; f.delayMs = 3000; s.setFaults(f); },
         {F, F, F, F, F, F}},
        {"exception reply", [](ksim::Simulator& s) { ksim::Faults f; f.exceptionCode = 2; s.setFaults(f); },
         {F, F, F, F, F, F}},
        // A single write of a register kept in flash commits too.
        {"motor running", [](ksim::Simulator& s) { s.setCommitMode(ksim::CommitMode::MotorRunning); },
         {S, F, S, F, F, F}},
        {"flash failure", [](ksim::Simulator& s) { s.setCommitMode(ksim::CommitMode::FlashFail); },
         {S, F, S, F, F, F}},
        {"port vanishes", [](ksim::Simulator& s) { ksim::Faults f; f.gone = true; s.setFaults(f); },
         {E, E, E, E, E, E}},
        {"baud mismatch", [](ksim::Simulator& s) { s.setBaud(9600); }, {F, F, F, F, F, F}},
        // Still to add: the dashboard tick and a firmware step as operations
        // (a column each), and the bootloader's own faults (boot ...
        // commands of ksim) and a broken update manifest as rows.
    };
    return rows;
}

// The simulator has answered a write that covers the edited register.
bool wroteEdited(const ksim::Simulator& sim)
{
    for (const ksim::LogEntry& entry : sim.log()) {
        if (entry.answered && entry.request.size() >= 6 && entry.request[1] == 0x10) {
            const int first = (entry.request[2] << 8) | entry.request[3];
            const int count = (entry.request[4] << 8) | entry.request[5];
            if (first <= EDITED && EDITED < first + count)
                return true;
        }
    }
    return false;
}

enum Operation { ReadAll = 0, WriteAll, SingleRead, SingleWrite, Commit, AutotuneStep };

} // namespace

Q_DECLARE_METATYPE(Expect)

class TstFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readAll_data() { faultRows(ReadAll); }
    void readAll() { runRow(ReadAll); }
    void writeAll_data() { faultRows(WriteAll); }
    void writeAll() { runRow(WriteAll); }
    void singleRead_data() { faultRows(SingleRead); }
    void singleRead() { runRow(SingleRead); }
    void singleWrite_data() { faultRows(SingleWrite); }
    void singleWrite() { runRow(SingleWrite); }
    void commit_data() { faultRows(Commit); }
    void commit() { runRow(Commit); }
    void autotuneStep_data() { faultRows(AutotuneStep); }
    void autotuneStep() { runRow(AutotuneStep); }

private:
    void faultRows(Operation operation);
    void runRow(Operation operation);
    void connectWindow(MainWindow& window);
    // Starts the operation; `ended` and `failed` follow its signals.
    void start(Operation operation, MainWindow& window, bool* ended, bool* failed);
    void checkEdit(Operation operation, MainWindow& window);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ksim::Simulator> sim;
    QString simPath;
    QString previousDir;
    std::unique_ptr<StaticAutotune> autotune;
    std::function<void()> onFirstReply;
};

void TstFaultMatrix::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("resources")));
    QFile settings(dir->filePath(QStringLiteral("resources/preferences.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nfirstRun=false\n");
    settings.close();

    sim = std::make_unique<ksim::Simulator>();
    simPath = dir->filePath(uniquePortName());
    std::string error;
    QVERIFY2(sim->start(simPath.toStdString(), &error), error.c_str());
    const QString profile = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/default.txt");
    QVERIFY2(sim->loadProfile(profile.toStdString(), &error), error.c_str());
    qputenv("KESTROVAINE_EXTRA_PORTS", simPath.toLocal8Bit());
}

void TstFaultMatrix::cleanup()
{
    autotune.reset();
    onFirstReply = nullptr;
    if (sim)
        sim->stop();
    sim.reset();
    QDir::setCurrent(previousDir);
    dir.reset();
}

void TstFaultMatrix::faultRows(Operation operation)
{
    QTest::addColumn<int>("row");
    QTest::addColumn<Expect>("expect");
    const QList<FaultRow>& rows = faultTable();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows.at(i).name) << i << rows.at(i).outcome[operation];
}

void TstFaultMatrix::connectWindow(MainWindow& window)
{
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.initControllerConnectionMonitor();
    QComboBox* box = window.portSelector();
    const int index = box->findText(simPath);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
}

void TstFaultMatrix::start(Operation operation, MainWindow& window, bool* ended, bool* failed)
{
    KestrovaineCom* link = window.linkEngine();
    Ui::MainWindow* ui = window.form();
    const auto end = [ended]() { *ended = true; };
    const auto fail = [ended, failed]() {
        *failed = true;
        *ended = true;
    };
    connect(link, &KestrovaineCom::errorMessage, this, fail);
    connect(link, &KestrovaineCom::motorRunning, this, fail);

    switch (operation) {
    case ReadAll:
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::readAllComplete, this, end);
        ui->readAll->click();
        break;
    case WriteAll:
    case Commit:
        // A refused commit reports comSuccess() just before its refusal:
        // only the commit's own outcome ends the operation.
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::flashSaveComplete, this, end);
        ui->saveParamsBasic->setEnabled(true);
        ui->saveParamsBasic->click();
        break;
    case SingleRead:
    case SingleWrite:
        connect(link, &KestrovaineCom::comError, this, fail);
        connect(link, &KestrovaineCom::comSuccess, this, end);
        ui->addressInput->setValue(EDITED);
        if (operation == SingleRead) {
            ui->read->click();
        } else {
            window.device()->getParameter(EDITED)->setRegisterValue(EDITED_VALUE);
            ui->write->click();
        }
        break;
    case AutotuneStep:
        autotune = std::make_unique<StaticAutotune>(nullptr, window.device(), link);
        connect(autotune.get(), &StaticAutotune::staticSuccess, this, end);
        connect(autotune.get(), &StaticAutotune::reportError, this, fail);
        autotune->startTest();
        break;
    }
}

// The edited register is either still unsaved, or the controller holds its
// value (in flash too, after a save).
void TstFaultMatrix::checkEdit(Operation operation, MainWindow& window)
{
    Kestrovaine* device = window.device();
    const int value = device->getParameter(EDITED)->getRegisterValue();
    const bool unsaved = device->getUnsavedValues().contains(EDITED);
    if (!unsaved) {
        QCOMPARE(int(sim->reg(EDITED)), value);
        if (operation == WriteAll || operation == Commit)
            QCOMPARE(int(sim->flashReg(EDITED)), value);
    }
    // A write that did not reach the controller keeps the user's value.
    const bool edits = operation == WriteAll || operation == Commit || operation == SingleWrite;
    if (edits && unsaved)
        QCOMPARE(value, EDITED_VALUE);
}

void TstFaultMatrix::runRow(Operation operation)
{
    QFETCH(int, row);
    QFETCH(Expect, expect);
    const FaultRow& fault = faultTable().at(row);

    MainWindow window;
    // The autotune test holds the window's link: it goes first.
    const auto dropAutotune = qScopeGuard([this]() { autotune.reset(); });
    connectWindow(window);
    BoxCloser boxes;
    KestrovaineCom* link = window.linkEngine();
    Kestrovaine* device = window.device();

    // The user's edit.
    if (operation == WriteAll || operation == Commit)
        device->getParameter(EDITED)->setRegisterValue(EDITED_VALUE);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 5000);

    if (operation == Commit) {
        // The fault starts once the written values are answered, so that it
        // meets the commit itself. This runs before the link's own handling
        // of the reply (connected later), which sends the commit request.
        bool injected = false;
        connect(link, &KestrovaineCom::replyProcessed, this, [&]() {
            if (!injected && wroteEdited(*sim)) {
                injected = true;
                fault.inject(*sim);
            }
        });
        sim->clearLog();
    } else {
        fault.inject(*sim);
    }

    bool ended = false;
    bool failed = false;
    const int boxesBefore = boxes.seen.size();
    start(operation, window, &ended, &failed);
    QTRY_VERIFY_WITH_TIMEOUT(ended, OPERATION_LIMIT_MS);
    // A box follows its report at once; give the closer a moment.
    QTest::qWait(200);
    disconnect(link, nullptr, this, nullptr);
    if (autotune)
        disconnect(autotune.get(), nullptr, this, nullptr);

    const QStringList said = boxes.seen.mid(boxesBefore);
    if (expect == Expect::Succeeds) {
        QVERIFY2(!failed, qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    } else if (expect == Expect::Fails) {
        QVERIFY2(failed, fault.name);
        // A clear message: a box with a title and a text, or for the
        // autotune its error report (its wizard shows the page for it).
        if (operation != AutotuneStep) {
            QVERIFY2(!said.isEmpty(), fault.name);
            QVERIFY2(said.first().size() > 20, qPrintable(said.first()));
        }
    }
    checkEdit(operation, window);
    if (QTest::currentTestFailed())
        return;

    // Cleared, the link works again (a register other than the edited one,
    // whose unsaved value a read would replace).
    sim->clearFaults();
    sim->setBaud(0);
    sim->setCommitMode(ksim::CommitMode::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), RECOVERY_LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, RECOVERY_LIMIT_MS);
    bool readBack = false;
    bool readFailed = false;
    connect(link, &KestrovaineCom::comSuccess, this, [&]() { readBack = true; });
    connect(link, &KestrovaineCom::comError, this, [&]() { readFailed = true; });
    link->oneRead(CHECKED);
    QTRY_VERIFY2_WITH_TIMEOUT(readBack || readFailed,
                              qPrintable(QStringLiteral("mode %1, status %2, reply %3")
                                             .arg(int(link->getMode()))
                                             .arg(KestrovaineCom::getStatusString(link->getStatus()))
                                             .arg(link->getReplyText())),
                              RECOVERY_LIMIT_MS);
    disconnect(link, nullptr, this, nullptr);
    QVERIFY2(readBack && !readFailed, fault.name);
    QCOMPARE(int(sim->reg(CHECKED)), device->getParameter(CHECKED)->getRegisterValue());
    checkEdit(operation, window);
}

QTEST_MAIN(TstFaultMatrix)
#include "tst_faultmatrix.moc"
