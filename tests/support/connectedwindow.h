// Set-up shared by the tests that drive the main window against the simulated
// controller: a temporary working folder, the simulator on a pty below it
// listed for the port listener, the window connected to it, and a closer for
// boxes nobody expects.
#ifndef CONNECTEDWINDOW_H
#define CONNECTEDWINDOW_H

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "requestlog.h"
#include "ui_mainwindow.h"

namespace kvtest {

// The link's reply timeout in the tests' settings. The link hands each reply
// on when its timeout ends, so every request costs one timeout: a short one
// keeps the suites quick. Tests whose subject is the timeout's length set
// their own.
inline const QString TEST_COMM_TIMEOUT_MS = QStringLiteral("40");

// Settings that keep the main window from starting the first-run download,
// with the tests' short reply timeout.
inline const QString FIRST_RUN_DONE =
    QStringLiteral("[General]\nfirstRun=false\ncommTimeout=") + TEST_COMM_TIMEOUT_MS + QStringLiteral("\n");

// Closes every modal box that opens while it lives and keeps its title, so
// that an unexpected box fails the test instead of hanging it.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                titles << modal->windowTitle();
                modal->close();
            }
        });
        m_timer.start(50);
    }

    QStringList titles;

private:
    QTimer m_timer;
};

// Answers every message box that opens while it lives with OK (or rejects
// one without an OK button) and keeps its title and text. A box titled
// leaveOpen (none when empty) is left open, unanswered and unrecorded, for the
// test to answer.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(const QString& leaveOpen = QString())
        : leaveOpen(leaveOpen)
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!this->leaveOpen.isEmpty() && box->windowTitle() == this->leaveOpen)
                return;
            titles << box->windowTitle();
            texts << box->text();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        timer.start(20);
    }
    QStringList titles;
    QStringList texts;

private:
    QString leaveOpen;
    QTimer timer;
};

// A temporary folder that is the working directory while it lives (the
// settings file, resources/preferences.ini, lives below it). No extra port is
// listed until a simulator is started.
class WorkingFolder
{
public:
    WorkingFolder() : m_previous(QDir::currentPath())
    {
        m_current = m_dir.isValid() && QDir::setCurrent(m_dir.path());
        qputenv("KESTROVAINE_EXTRA_PORTS", QByteArray());
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // True when the folder was made and is the working directory.
    bool isValid() const { return m_current; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Replaces the settings file with this content.
    bool writeSettings(const QString& content) const
    {
        if (!QDir(m_dir.path()).mkpath(QStringLiteral("resources")))
            return false;
        QFile file(filePath(QStringLiteral("resources/preferences.ini")));
        const QByteArray bytes = content.toUtf8();
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_current = false;
};

// A simulator profile from tools/ksim/profiles.
inline QString profilePath(const QString& name = QStringLiteral("default.txt"))
{
    return QStringLiteral(KV_KSIM_PROFILE_DIR "/") + name;
}

// A port name no other simulator of this process has used.
inline QString uniquePortName(const QString& stem)
{
    static int serial = 0;
    return stem + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') + QString::number(++serial);
}

// Starts the simulator on a pty linked at port with the profile's image and
// lists the port for the windows made afterwards. False, with a warning
// saying why, when the simulator did not start or refused the profile.
inline bool startSimulator(ksim::Simulator& sim, const QString& port, const QString& profile = profilePath())
{
    std::string error;
    if (!sim.start(port.toStdString(), &error) || !sim.loadProfile(profile.toStdString(), &error)) {
        qWarning("simulator on %s: %s", qPrintable(port), error.c_str());
        return false;
    }
    qputenv("KESTROVAINE_EXTRA_PORTS", port.toLocal8Bit());
    return true;
}

// Requests of the Modbus function (0x03 read, 0x10 write) the simulator saw
// whose registers include the address, answered or not; a resend of one
// counts once (requestsSent).
inline int requestsCovering(const ksim::Simulator& sim, int function, int address)
{
    int count = 0;
    for (const ksim::LogEntry& entry : requestsSent(sim.log())) {
        const std::vector<uint8_t>& r = entry.request;
        if (r.size() < 6 || r[1] != function)
            continue;
        const int first = (r[2] << 8) | r[3];
        const int n = (r[4] << 8) | r[5];
        count += first <= address && address < first + n;
    }
    return count;
}

// The write requests (Modbus function 0x10) the simulator answered, in
// order, each as "FIRST=WORD,WORD,..." with the words it carried.
inline QStringList answeredWrites(const ksim::Simulator& sim)
{
    QStringList writes;
    for (const ksim::LogEntry& entry : sim.log()) {
        const std::vector<uint8_t>& r = entry.request;
        if (!entry.answered || r.size() < 7 || r[1] != 0x10)
            continue;
        const int count = (r[4] << 8) | r[5];
        QStringList words;
        for (int i = 0; i < count && size_t(8 + 2 * i) < r.size(); ++i)
            words << QString::number((r[7 + 2 * i] << 8) | r[8 + 2 * i]);
        writes << QString::number((r[2] << 8) | r[3]) + QLatin1Char('=') + words.join(QLatin1Char(','));
    }
    return writes;
}

// What connectWindow() waits for once the port is chosen.
enum class Ready {
    // The window counts the controller connected and the link has ended the
    // first read-all (whatever its outcome).
    ReadAllEnded,
    // The first read-all validated the model and opened the Save buttons, and
    // the corrections that follow a read-all have run.
    ValuesValid,
};

// Starts the window's connection monitor and chooses the simulator's port;
// true once the window is as ready says. False, with a warning saying which
// step failed, when the port is not listed or the wait timed out.
inline bool connectWindow(MainWindow& window, const QString& port, Ready ready = Ready::ReadAllEnded)
{
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    QObject::connect(window.linkEngine(), &KestrovaineCom::timeoutOccured, &window, []() { ++linkResends(); });
    window.initControllerConnectionMonitor();
    QComboBox* box = window.portSelector();
    const int index = box->findText(port);
    // Item 0 is the blank "no port" entry.
    if (index <= 0) {
        qWarning("port %s is not listed", qPrintable(port));
        return false;
    }
    box->setCurrentIndex(index);
    const auto waitFor = [](const char* what, const std::function<bool()>& condition, int timeoutMs) {
        if (QTest::qWaitFor(condition, timeoutMs))
            return true;
        qWarning("no %s within %d ms", what, timeoutMs);
        return false;
    };
    if (ready == Ready::ReadAllEnded) {
        return waitFor("connection", [&] { return window.controllerCountsConnected(); }, 10000)
            && waitFor("end of the first read-all", [&] { return !readDone.isEmpty(); }, 20000);
    }
    if (!waitFor("valid model", [&] { return window.device()->isValid(); }, 30000)
        || !waitFor("open Save button", [&] { return window.form()->saveParamsBasic->isEnabled(); }, 10000))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// The window's connection monitor: the timer that asks for a connection
// check once a second.
inline QTimer* connectionMonitor(MainWindow& window)
{
    for (QTimer* timer : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 1000)
            return timer;
    }
    return nullptr;
}

// How long waitIdle() and waitForIdentified() give each step by default.
inline constexpr int WAIT_LIMIT_MS = 30000;

// True once the window's link is idle: no read-all queued or running, nothing
// queued to read or write; the events that followed are handled. False, with
// a warning, when it was not idle within timeoutMs.
inline bool waitIdle(MainWindow& window, int timeoutMs = WAIT_LIMIT_MS)
{
    KestrovaineCom* link = window.linkEngine();
    const bool idle = QTest::qWaitFor(
        [link] {
            return !link->isReadAllQueued() && link->getMode() == KestrovaineCom::ModeIdle
                && link->getReadQueue().isEmpty() && link->getWriteQueue().isEmpty();
        },
        timeoutMs);
    if (!idle) {
        qWarning("the link was not idle within %d ms", timeoutMs);
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// True once the window counts the controller connected, has identified it
// and its link is idle (waitIdle()); each step may take timeoutMs. False, with
// a warning saying which step timed out.
inline bool waitForIdentified(MainWindow& window, int timeoutMs = WAIT_LIMIT_MS)
{
    if (!QTest::qWaitFor([&window] { return window.controllerCountsConnected(); }, timeoutMs)) {
        qWarning("the controller was not counted connected within %d ms", timeoutMs);
        return false;
    }
    if (!QTest::qWaitFor([&window] { return window.device()->isIdentified(); }, timeoutMs)) {
        qWarning("the controller was not identified within %d ms", timeoutMs);
        return false;
    }
    return waitIdle(window, timeoutMs);
}

// One test function's controller: a working folder whose settings skip the
// first-run download, and the simulator on a pty below it.
class ControllerFixture
{
public:
    // Starts the simulator on "<folder>/<portName>" with the profile; false
    // (with a warning) when the folder, its settings or the simulator failed.
    bool start(const QString& portName, const QString& profile = profilePath())
    {
        linkResends() = 0;
        if (!folder.isValid() || !folder.writeSettings(FIRST_RUN_DONE)) {
            qWarning("no working folder with settings at %s", qPrintable(folder.path()));
            return false;
        }
        port = folder.filePath(portName);
        return startSimulator(sim, port, profile);
    }

    bool connectWindow(MainWindow& window, Ready ready = Ready::ReadAllEnded)
    {
        return kvtest::connectWindow(window, port, ready);
    }

    // Connects the window (Ready::ValuesValid) and waits until it has
    // identified the controller and its link is idle.
    bool connectIdentified(MainWindow& window)
    {
        return connectWindow(window, Ready::ValuesValid) && waitForIdentified(window);
    }

    // Declared first: the simulator's pty lives below it and goes first.
    WorkingFolder folder;
    ksim::Simulator sim;
    QString port;
};

} // namespace kvtest

#endif // CONNECTEDWINDOW_H
