// A main window on simulated controllers of its own, for the access-level and
// firmware-check tests: a scratch working directory with its own settings
// file, the simulators on pseudo-terminals listed for the port listener, the
// window connected through the real link, and helpers that read the write
// frames back out of a simulator's request log.
#pragma once

#include <QSignalSpy>
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "requestlog.h"

namespace rig {

// The placeholder access code the program uses when the settings name none.
constexpr int DEFAULT_CODE = 19286;

// One write request found in a simulator's log.
struct WriteFrame {
    int address = -1;
    QList<int> words;
    bool taken = false;  // answered with the echo (not an exception, not silence)
};

// The list as it compares with the writes seen: after a resend, a value
// given twice in a row counts once, on both sides of a comparison, since the
// log no longer tells a resend from a request made twice.
template <typename T>
QList<T> asCompared(const QList<T>& list)
{
    if (kvtest::linkResends() == 0)
        return list;
    QList<T> folded;
    for (const T& item : list) {
        if (folded.isEmpty() || !(folded.last() == item))
            folded << item;
    }
    return folded;
}

inline QList<WriteFrame> writeFrames(const ksim::Simulator& sim)
{
    QList<WriteFrame> frames;
    for (const ksim::LogEntry& entry : kvtest::requestsSent(sim.log())) {
        const std::vector<uint8_t>& r = entry.request;
        if (r.size() < 9 || r[1] != 0x10)
            continue;
        WriteFrame frame;
        frame.address = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        for (int i = 0; i < count && size_t(8 + 2 * i) < r.size(); ++i)
            frame.words << ((r[7 + 2 * i] << 8) | r[8 + 2 * i]);
        frame.taken = entry.answered && entry.reply.size() == 8;
        frames << frame;
    }
    return frames;
}

// "address:w1,w2" for each frame, for readable comparisons.
inline QStringList describe(const QList<WriteFrame>& frames)
{
    QStringList lines;
    for (const WriteFrame& f : frames) {
        QStringList words;
        for (int w : f.words)
            words << QString::number(w);
        lines << QString::number(f.address) + QLatin1Char(':') + words.join(QLatin1Char(','));
    }
    return lines;
}

// Frames to one address.
inline QList<WriteFrame> framesTo(const QList<WriteFrame>& frames, int address)
{
    QList<WriteFrame> found;
    for (const WriteFrame& f : frames) {
        if (f.address == address)
            found << f;
    }
    return found;
}

struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers every modal dialog: a message box with its Ok (or default) button,
// anything else by rejecting it. Records what it saw.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start(10);
    }
    QList<SeenBox> seen;
    // How long a dialog stays open before it is answered: a person takes a
    // moment, and the link goes on meanwhile.
    int answerAfterMs = 0;
    // Runs once, while the next dialog is still open.
    std::function<void()> whileOpen;

    int count(const QString& titleStart) const
    {
        int n = 0;
        for (const SeenBox& box : seen)
            n += box.title.startsWith(titleStart) ? 1 : 0;
        return n;
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == answered)
            return;
        if (modal != last) {
            last = modal;
            openFor.start();
        }
        if (openFor.elapsed() < answerAfterMs)
            return;
        answered = modal;
        SeenBox entry;
        entry.title = modal->windowTitle();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
            entry.text = box->text();
            entry.format = box->textFormat();
        }
        seen << entry;
        if (whileOpen) {
            auto hook = std::move(whileOpen);
            whileOpen = nullptr;
            hook();
        }
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (QDialog* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }

    QPointer<QWidget> last;
    QPointer<QWidget> answered;
    QElapsedTimer openFor;
    QTimer timer;
};

// A scratch working directory with a settings file, and simulators in it.
class Rig
{
public:
    // extraSettings: lines added to [General] (firstRun=false is always there).
    explicit Rig(const QString& extraSettings = QString())
    {
        kvtest::linkResends() = 0;
        previousDir = QDir::currentPath();
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("resources")));
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A short reply timeout: the link hands each reply on when its timeout
        // ends, so every request costs one timeout.
        file.write(("[General]\nfirstRun=false\ncommTimeout=40\n" + extraSettings + "\n").toUtf8());
    }
    ~Rig()
    {
        window.reset();
        for (auto& sim : sims)
            sim->stop();
        QDir::setCurrent(previousDir);
    }

    QString settingsPath() const { return dir.filePath(QStringLiteral("resources/preferences.ini")); }

    // A simulator with default.txt (unless overDefaultImage is false: over
    // the simulator's blank image) and then each named profile loaded.
    ksim::Simulator& addSimulator(const QStringList& profiles = {}, bool overDefaultImage = true)
    {
        auto sim = std::make_unique<ksim::Simulator>();
        static int serial = 0;
        const QString path = dir.filePath(QStringLiteral("ttyAcc%1_%2")
                                              .arg(QCoreApplication::applicationPid())
                                              .arg(++serial));
        std::string error;
        const QString base = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/");
        bool ok = !overDefaultImage || sim->loadProfile((base + QStringLiteral("default.txt")).toStdString(), &error);
        for (const QString& profile : profiles)
            ok = ok && sim->loadProfile((base + profile).toStdString(), &error);
        if (!ok)
            qWarning("%s", error.c_str());
        ok = ok && sim->start(path.toStdString(), &error);
        if (!ok)
            qWarning("%s", error.c_str());
        paths << path;
        sims.push_back(std::move(sim));
        qputenv("KESTROVAINE_EXTRA_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
        return *sims.back();
    }
    ksim::Simulator& sim(int i = 0) { return *sims.at(size_t(i)); }

    MainWindow& makeWindow()
    {
        window = std::make_unique<MainWindow>(nullptr, false);
        QObject::connect(window->linkEngine(), &KestrovaineCom::timeoutOccured, window.get(),
                         []() { ++kvtest::linkResends(); });
        monitorStarted = false;
        return *window;
    }

    // Starts the connection monitor and picks simulator i's port.
    void pick(int i = 0)
    {
        QComboBox* box = window->portSelector();
        QTRY_VERIFY_WITH_TIMEOUT(box->findText(paths.at(i)) >= 0, 5000);
        box->setCurrentIndex(box->findText(paths.at(i)));
    }
    // Starts the connection monitor once.
    void startMonitor()
    {
        if (monitorStarted)
            return;
        monitorStarted = true;
        window->initControllerConnectionMonitor();
    }

    // Connects to simulator i and waits for the first read-all and for the
    // link to fall idle.
    void connectTo(int i = 0)
    {
        QSignalSpy readDone(window->linkEngine(), &KestrovaineCom::readAllComplete);
        startMonitor();
        pick(i);
        QTRY_VERIFY_WITH_TIMEOUT(window->controllerCountsConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 20000);
        waitIdle();
    }

    // Link idle: no transaction in flight, nothing queued.
    void waitIdle()
    {
        KestrovaineCom* link = window->linkEngine();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty()
                                     && link->getWriteQueue().isEmpty(),
                                 20000);
        // A commit or read-back may start right after the last reply.
        QTest::qWait(3 * link->getTimeoutTime());
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty()
                                     && link->getWriteQueue().isEmpty(),
                                 20000);
    }

    QTemporaryDir dir;
    QString previousDir;
    QStringList paths;
    std::vector<std::unique_ptr<ksim::Simulator>> sims;
    std::unique_ptr<MainWindow> window;
    bool monitorStarted = false;
};

} // namespace rig
