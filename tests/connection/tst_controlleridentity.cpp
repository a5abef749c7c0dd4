// Which controller the window has after it lost one and found one again, or
// read another one that came on its port without a silence:
// the same one only when its identity registers agree and what it reports
// agrees with what was known of the one lost; otherwise the user's unsaved
// changes are dropped (and the user told) and nothing of the first
// controller's marks the second. Until a read-all has identified the
// controller found, nothing is marked from the first one's record of flash.
// Everything runs through the main window against simulated controllers.

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <utility>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "unsavedlist.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Maximum Speed: 32 km/h (raw 8192) on the first controller.
constexpr int SPEED = 229;
// Reverse/Walk Speed: 6 km/h (raw 1536) on both; the user types 8.
constexpr int WALK_SPEED = 230;
constexpr int WALK_EDIT = 2048;
constexpr int SERIAL_NUMBER = 238;
// Registers set on a controller: (address, raw value).
using Registers = QList<std::pair<int, int> >;

using kvtest::marked;
using kvtest::row;

const QString DISCARDED = QStringLiteral("Unsaved Changes Set Aside");
const QString WALK_LINE = QStringLiteral("230   Reverse/Walk Speed                 6       --->  8     km/h");
const QStringList WALK_SAVED{ QStringLiteral("230=2048"), QStringLiteral("511=32767"), QStringLiteral("509=0") };

} // namespace

class TstControllerIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controllerFoundAfterSwap_data();
    void controllerFoundAfterSwap();
    void genericModelToldApartBySerialNumber();

private:
    // What the user sees of the registers: SPEED and WALK_SPEED shown with
    // the words given, the unsaved ones marked, listed, counted and asked
    // about on closing.
    void verifyShown(MainWindow& window, int speed, int walk, bool walkUnsaved);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstControllerIdentity::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFirst"))));
}

void TstControllerIdentity::cleanup()
{
    fx.reset();
}

void TstControllerIdentity::verifyShown(MainWindow& window, int speed, int walk, bool walkUnsaved)
{
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QCOMPARE(device->getParameter(SPEED)->getRegisterValue(), speed);
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), walk);
    QVERIFY(!marked(row(ui, SPEED)));
    QCOMPARE(marked(row(ui, WALK_SPEED)), walkUnsaved);
    const QList<int> unsaved = walkUnsaved ? QList<int>{ WALK_SPEED } : QList<int>{};
    QCOMPARE(device->getUnsavedValues().keys(), unsaved);
    QCOMPARE(ui->numUnsaved->value(), int(unsaved.size()));
    QCOMPARE(kvtest::unsavedListLines(window), walkUnsaved ? QStringList{ WALK_LINE } : QStringList{});
    // Closing also counts the edits set aside for another controller.
    int setAside = 0;
    for (const Kestrovaine::SetAsideEdits& aside : device->setAsideEdits())
        setAside += aside.count;
    QCOMPARE(kvtest::closeQuestionCount(window), int(unsaved.size()) + setAside);
}

void TstControllerIdentity::controllerFoundAfterSwap_data()
{
    // How the second controller comes: "port" (the user picks the port of a
    // second controller), "same port" (the first falls silent until the
    // window counts it lost, the second answers on its port; its read-all
    // stops at the block from 400, which it refuses until the test lets it
    // be read), "no silence" (the second answers on the first one's port
    // without a silence the window could see; the user presses Read: the
    // read judges the words kept in flash as one after a loss does).
    QTest::addColumn<QString>("how");
    // The second controller: the first one's profile with these registers
    // (in its flash and working memory alike).
    QTest::addColumn<Registers>("second");
    // The user typed 8 km/h as Reverse/Walk Speed on the first controller.
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("same");
    const Registers fasterInFlash{ { SPEED, 9216 } };
    QTest::newRow("another port, same identity, other values in flash")
        << "port" << fasterInFlash << true << false;
    QTest::newRow("another port, the same values") << "port" << Registers{} << true << true;
    QTest::newRow("same port, read stops, another serial number and speed")
        << "same port" << Registers{ { SERIAL_NUMBER, 4243 }, { SPEED, 9216 } } << false << false;
    QTest::newRow("same port, read stops, same identity, other values in flash")
        << "same port" << fasterInFlash << true << false;
    QTest::newRow("same port, read stops, the same values") << "same port" << Registers{} << true << true;
    QTest::newRow("same port, no silence, another serial number and speed")
        << "no silence" << Registers{ { SERIAL_NUMBER, 4243 }, { SPEED, 9216 } } << false << false;
    // A twin: the user's Read finds the identity of the controller read
    // before, with a speed in flash that controller was never known to hold.
    QTest::newRow("same port, no silence, same identity, other values in flash")
        << "no silence" << fasterInFlash << true << false;
}

void TstControllerIdentity::controllerFoundAfterSwap()
{
    QFETCH(QString, how);
    QFETCH(Registers, second);
    QFETCH(bool, edit);
    QFETCH(bool, same);
    ksim::Simulator other;
    ksim::Simulator& first = fx->sim;
    const QString otherPort = fx->folder.filePath(kvtest::uniquePortName(QStringLiteral("ttyOther")));
    const bool byPort = how == "port";
    if (byPort) {
        QVERIFY(kvtest::startSimulator(other, otherPort));
        qputenv("KESTROVAINE_EXTRA_PORTS", (fx->port + QLatin1Char(':') + otherPort).toLocal8Bit());
    }
    ksim::Simulator& found = byPort ? other : first;
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    if (edit) {
        QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
        QCOMPARE(window.device()->getParameter(WALK_SPEED)->getRegisterValue(), WALK_EDIT);
    }
    const int speedFound = second.isEmpty() ? 8192 : 9216;
    const int walkShown = edit && same ? WALK_EDIT : 1536;

    if (byPort) {
        for (const auto& [address, raw] : second)
            other.setRegAndFlash(address, uint16_t(raw));
        QComboBox* box = window.portSelector();
        QTRY_VERIFY_WITH_TIMEOUT(box->findText(otherPort) >= 0, LIMIT_MS);
        box->setCurrentIndex(box->findText(otherPort));
    } else if (how == "no silence") {
        for (const auto& [address, raw] : second)
            first.setRegAndFlash(address, uint16_t(raw));
        QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
        QVERIFY(ui->readAll->isEnabled());
        ui->readAll->click();
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    } else {
        QCOMPARE(first.command("noreply on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        for (const auto& [address, raw] : second)
            first.setRegAndFlash(address, uint16_t(raw));
        QCOMPARE(first.command("exception 2 400"), std::string("ok"));
        QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
        QCOMPARE(first.command("noreply off"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(QStringLiteral("Read Fail")), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        QCoreApplication::processEvents();
        // Not identified yet: what it reported is shown, nothing of it is
        // marked; the user's edit stays in view until it is known.
        QVERIFY(!window.device()->isIdentified());
        QVERIFY(!window.linkEngine()->lastReadAllSucceeded());
        verifyShown(window, speedFound, edit ? WALK_EDIT : 1536, edit);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!marked(row(ui, SERIAL_NUMBER)));
        QCOMPARE(first.command("exception 0"), std::string("ok"));
    }
    QVERIFY(kvtest::waitForIdentified(window));
    QVERIFY(window.linkEngine()->lastReadAllSucceeded());
    QStringList expectedBoxes;
    if (how == "same port")
        expectedBoxes << QStringLiteral("Read Fail");
    if (edit && !same)
        expectedBoxes << DISCARDED;
    expectedBoxes.sort();
    // The failed read's box and the one about the changes dropped come in
    // either order.
    const auto sorted = [](QStringList titles) {
        titles.sort();
        return titles;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sorted(boxes.titles), expectedBoxes, LIMIT_MS);
    if (edit && !same) {
        QCOMPARE(boxes.texts.filter(QStringLiteral("1 unsaved change was set aside")).size(), 1);
    }
    if (how == "no silence") {
        QCOMPARE(window.device()->getUnsavedValues().keys(), QList<int>());
    }
    verifyShown(window, speedFound, walkShown, edit && same);
    if (QTest::currentTestFailed())
        return;
    if (!same) {
        // Restore gives the values first read of the controller found, not
        // those of the one before.
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
        verifyShown(window, speedFound, walkShown, false);
        if (QTest::currentTestFailed())
            return;
    }

    // Save sends only what the user changed and kept, to the controller found.
    first.clearLog();
    other.clearLog();
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), edit && same ? 1 : 0, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCOMPARE(kvtest::answeredWrites(found).join(QLatin1String("; ")),
             (edit && same ? WALK_SAVED : QStringList{}).join(QLatin1String("; ")));
    if (byPort)
        QCOMPARE(kvtest::answeredWrites(first), QStringList());
    QCOMPARE(int(found.flashReg(WALK_SPEED)), walkShown);
    QCOMPARE(int(found.flashReg(SPEED)), speedFound);
    QCOMPARE(window.device()->getUnsavedValues().keys(), QList<int>());
}

// An older controller whose rating and voltage gain match no model row is
// shown as "Controller", a row of the newest generation; its firmware
// revision (5857) names 237 and 238 as its identity registers, and those are
// what the connection check reads. Another serial number on its port with no
// silence: the check sees another controller, the user's edit is set aside
// for the first one, and Save writes nothing of it to the other.
void TstControllerIdentity::genericModelToldApartBySerialNumber()
{
    ksim::Simulator& sim = fx->sim;
    std::string error;
    QVERIFY2(sim.loadProfile(kvtest::profilePath(QStringLiteral("legacy_generic.txt")).toStdString(), &error),
             error.c_str());
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    QVERIFY(kvtest::waitForIdentified(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QCOMPARE(device->getControllerType().name, QStringLiteral("Controller"));
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    QVERIFY(device->getUnsavedValues().contains(WALK_SPEED));

    QSignalSpy another(device, &Kestrovaine::anotherControllerIdentified);
    QCOMPARE(sim.command("set 238 9999"), std::string("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(another.size(), 1, LIMIT_MS);
    QVERIFY(kvtest::waitForIdentified(window));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ DISCARDED }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(
                 QStringLiteral("1 unsaved change was set aside because another controller is connected.")),
             qPrintable(boxes.texts.first()));
    QCOMPARE(device->getControllerType().name, QStringLiteral("Controller"));
    // The other one's own value shows, unmarked. (Words of this image that
    // lie beyond their limits are shown corrected, as unsaved edits of the
    // program's.)
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), 1536);
    QVERIFY(!marked(row(ui, WALK_SPEED)));
    QVERIFY(!device->getUnsavedValues().contains(WALK_SPEED));
    QCOMPARE(device->setAsideEdits().size(), 1);

    sim.clearLog();
    QVERIFY(ui->saveParamsBasic->isEnabled());
    ui->saveParamsBasic->click();
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, WALK_SPEED), 0);
    QCOMPARE(int(sim.reg(WALK_SPEED)), 1536);
}

QTEST_MAIN(TstControllerIdentity)
#include "tst_controlleridentity.moc"
