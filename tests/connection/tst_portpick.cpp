// The user picks another port in the port box and comes back to the first
// one quickly: what the user's own picks ended needs no box, and the
// controller on the first port is read again and takes a Save at once.
// Everything runs through the main window against two simulated
// controllers.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>

#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Maximum Speed: the user types 41 km/h.
constexpr int SPEED = 229;
constexpr int SPEED_EDIT = 10496;
// Reverse/Walk Speed: the user types 5 km/h.
constexpr int WALK_SPEED = 230;

// When the user picks the other port, and comes back to the first one.
enum class Flip {
    // While the first controller is idle; back 250 ms later.
    Idle,
    // While the read the user asked of the first controller runs; back
    // 250 ms later.
    DuringRead,
    // While the first controller is idle; back while the other port's
    // controller is being read.
    DuringOthersRead,
};

// How the item is picked in the box.
enum class Pick {
    // An arrow key on the box that has the focus.
    ArrowKey,
    // The box's item set as such (an assistive tool, a test's driver).
    ItemSet,
};

// How long after picking the other port the user comes back.
constexpr int BACK_AFTER_MS = 250;

} // namespace

Q_DECLARE_METATYPE(Flip)
Q_DECLARE_METATYPE(Pick)

class TstPortPick : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quickFlip_data();
    void quickFlip();
    void portAppears_data();
    void portAppears();
    void statusWhileDiscardedBoxOpen();

private:
    // The user picks the port in the box (with the arrow key, the box has
    // the focus and the item is the neighbour of the current one).
    void userPicks(MainWindow& window, const QString& port, Pick how);

    std::unique_ptr<kvtest::ControllerFixture> fx;
    ksim::Simulator other;
    QString otherPort;
};

void TstPortPick::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFirst"))));
    otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    QVERIFY(kvtest::startSimulator(other, otherPort));
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
}

void TstPortPick::cleanup()
{
    other.stop();
    fx.reset();
}

void TstPortPick::userPicks(MainWindow& window, const QString& port, Pick how)
{
    QComboBox* box = window.portSelector();
    const int to = box->findText(port);
    const int from = box->currentIndex();
    // The blank item is the first one: the two ports are neighbours.
    QVERIFY2(to > 0 && (to == from + 1 || to == from - 1), qPrintable(port));
    if (how == Pick::ArrowKey) {
        QSignalSpy picked(box, &QComboBox::activated);
        box->setFocus();
        QTest::keyClick(box, to > from ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(picked.size(), 1);
    } else {
        box->setCurrentIndex(to);
    }
    QCOMPARE(box->currentText(), port);
}

void TstPortPick::quickFlip_data()
{
    QTest::addColumn<Flip>("flip");
    QTest::addColumn<Pick>("how");
    const std::pair<const char*, Pick> ways[] = { { "arrow key", Pick::ArrowKey }, { "item set", Pick::ItemSet } };
    for (const auto& way : ways) {
        const QByteArray name(way.first);
        QTest::newRow(name + ", idle, back 250 ms later") << Flip::Idle << way.second;
        QTest::newRow(name + ", during a Read, back 250 ms later") << Flip::DuringRead << way.second;
        QTest::newRow(name + ", back during the other port's read") << Flip::DuringOthersRead << way.second;
    }
}

// The first port's controller is identified, with the Basic Setup tab in
// front. The user picks the other port and comes back to the first one,
// which ends what the link was doing on either port: no box (the user did
// it), the first controller is read again and identified, and a Save right
// after writes the user's edit to it.
void TstPortPick::quickFlip()
{
    QFETCH(Flip, flip);
    QFETCH(Pick, how);
    // The reply timeout a new user has.
    QVERIFY(fx->folder.writeSettings(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=100\n")));
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectIdentified(window));
    KestrovaineCom* link = window.linkEngine();

    QSignalSpy readAlls(link, &KestrovaineCom::readAllStarted);
    if (flip == Flip::DuringRead) {
        window.form()->readAll->click();
        QCOMPARE(readAlls.size(), 1);
    }
    userPicks(window, otherPort, how);
    if (QTest::currentTestFailed())
        return;
    if (flip == Flip::DuringOthersRead)
        QVERIFY(readAlls.wait(LIMIT_MS));
    else
        QTest::qWait(BACK_AFTER_MS);
    userPicks(window, fx->port, how);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(link->getPortName(), fx->port);
    QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join(QStringLiteral(", "))));

    fx->sim.clearLog();
    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QVERIFY(committed.wait(LIMIT_MS));
    QCOMPARE(int(fx->sim.flashReg(SPEED)), SPEED_EDIT);
    QVERIFY2(boxes.titles.isEmpty(), qPrintable(boxes.titles.join(QStringLiteral(", "))));
    // The other controller got nothing of the edit.
    QCOMPARE(kvtest::requestsCovering(other, 0x10, SPEED), 0);
    QCOMPARE(QString::fromStdString(other.command("invariants")), QStringLiteral("none"));
}

void TstPortPick::portAppears_data()
{
    QTest::addColumn<bool>("duringRead");
    QTest::newRow("while the link is idle") << false;
    QTest::newRow("while the user's Read runs") << true;
}

// The first port's controller is identified; the other port appears (an
// adapter plugged in). The program lists it first and makes it current: the
// first controller counts lost and the other one is read. A Read of the
// user's that this ended says so in a box (the user did not pick the port);
// an idle link ends nothing and shows none.
void TstPortPick::portAppears()
{
    QFETCH(bool, duringRead);
    qputenv("KESTROVAINE_EXTRA_PORTS", fx->port.toLocal8Bit());
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectIdentified(window));
    QComboBox* box = window.portSelector();
    KestrovaineCom* link = window.linkEngine();
    QVERIFY(box->findText(otherPort) < 0);

    if (duringRead) {
        // A long reply timeout keeps the read under way until the port
        // appears.
        link->setTimeoutTime(2000);
        fx->sim.clearLog();
        window.form()->readAll->click();
        QVERIFY(fx->sim.waitForLog(1, LIMIT_MS));
    }
    qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), otherPort, LIMIT_MS);
    QCOMPARE(box->itemText(0), otherPort);
    QCOMPARE(link->getPortName(), otherPort);
    QVERIFY(!window.controllerCountsConnected() || window.device()->awaitsIdentification());
    if (duringRead) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ QStringLiteral("Read Fail") }, LIMIT_MS);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("The Serial Port selection changed while the request "
                                                             "was under way")),
                 qPrintable(boxes.texts.first()));
        link->setTimeoutTime(100);
    }
    QVERIFY(kvtest::waitForIdentified(window));
    QCOMPARE(boxes.titles.size(), duringRead ? 1 : 0);
}

// The first port's controller answers but cannot be identified (a block of
// its read-all is refused), and the user edits 230 for it. While it is read
// again, the user picks the other port: the edit is discarded (a box says
// so) and the read ends. While the box is open the status line says what
// ended the read, not that a message could not be sent.
void TstPortPick::statusWhileDiscardedBoxOpen()
{
    QVERIFY(fx->folder.writeSettings(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=100\n")));
    const QString discarded = QStringLiteral("Unsaved Changes Discarded");
    MainWindow window;
    kvtest::BoxAnswerer boxes(discarded);
    QVERIFY(fx->connectIdentified(window));
    ksim::Simulator& first = fx->sim;
    KestrovaineCom* link = window.linkEngine();
    // Found again after a loss, it refuses the read-all's last block.
    QCOMPARE(first.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
    QCOMPARE(first.command("exception 2 1919"), std::string("ok"));
    QCOMPARE(first.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
    QVERIFY(!window.device()->isIdentified());
    QVERIFY(kvtest::commitSpinValue(window.form(), WALK_SPEED, 5.0));
    QVERIFY(window.device()->getUnsavedValues().contains(WALK_SPEED));

    // It is read again after a connection check; the user picks the other
    // port while that read runs. While the box is open (its own event loop
    // runs), once the read has ended and the other port's controller has
    // answered a check, the line is read and the box answered.
    const QString ended = QStringLiteral("Request ended: the Serial Port selection changed");
    QSignalSpy readAlls(link, &KestrovaineCom::readAllStarted);
    QVERIFY(readAlls.wait(LIMIT_MS));
    QSignalSpy readEnded(link, &KestrovaineCom::readAllComplete);
    bool boxOpen = false;
    int checksWhileOpen = 0;
    QString lineWhileOpen;
    connect(link, &KestrovaineCom::controllerConnected, &window, [&]() { checksWhileOpen += boxOpen; });
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxOpen = box && box->isVisible() && box->windowTitle() == discarded;
        if (!boxOpen || readEnded.isEmpty() || checksWhileOpen == 0)
            return;
        lineWhileOpen = window.statusLine()->text();
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(20);
    userPicks(window, otherPort, Pick::ArrowKey);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!lineWhileOpen.isEmpty(), LIMIT_MS);
    QCOMPARE(lineWhileOpen, ended);
    QVERIFY(kvtest::waitForIdentified(window));
    QVERIFY(!window.device()->getUnsavedValues().contains(WALK_SPEED));
}

QTEST_MAIN(TstPortPick)
#include "tst_portpick.moc"
