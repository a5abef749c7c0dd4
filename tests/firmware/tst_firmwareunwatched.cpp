// The firmware update holds the port from its first read to its last box, and
// no connection check watches the controller meanwhile. While one of its boxes
// is open the controller is switched off and on as another controller, or
// with other firmware. Once the box is answered and the updater has
// returned, the window counts the controller lost: it is found again and
// read whole before anything is written to it. The user's unsaved edit is set
// aside for the first controller (another one is connected) or discarded
// (the firmware changed), and Save writes nothing of it.

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "firmwaretestsupport.h"
#include "firmwareupdater.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 30000;
// Reverse/Walk Speed: 6 km/h (raw 1536) on the controller; the user types 8.
constexpr int WALK_SPEED = 230;
constexpr int WALK_READ = 1536;
const QString SET_ASIDE = QStringLiteral("Unsaved Changes Set Aside");
const QString DISCARDED = QStringLiteral("Unsaved Changes Discarded");
const QString TOO_OLD = QStringLiteral("The detected controller is too old");
const QString SUCCESS = QStringLiteral("Success! Your controller firmware");

// The write requests the simulator saw that carry the register.
int writesOf(const ksim::Simulator& sim, int address)
{
    return kvtest::requestsCovering(sim, 0x10, address);
}

} // namespace

class TstFirmwareUnwatched : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyUnwatched"))));
    }
    void cleanup() { fx.reset(); }

    void swapDuringAnUpdatersBox_data();
    void swapDuringAnUpdatersBox();

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstFirmwareUnwatched::swapDuringAnUpdatersBox_data()
{
    // The controller's profile over the default image (empty: the default,
    // firmware 5.921, too old for the update).
    QTest::addColumn<QString>("profile");
    // The box during which the controller is switched off and on, and the
    // button that answers it.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("answer");
    // What the controller comes back with: another serial number
    // ("another controller") or another firmware revision (this one).
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("title");

    const QString v6 = QStringLiteral("model_kestrovaine_v6_l10_6023.txt");
    QTest::newRow("too old, OK, another controller")
        << QString() << TOO_OLD << QStringLiteral("OK") << 238 << 5151 << SET_ASIDE;
    QTest::newRow("too old, OK, other firmware")
        << QString() << TOO_OLD << QStringLiteral("OK") << 256 << 5931 << DISCARDED;
    QTest::newRow("version choice, Cancel, another controller")
        << v6 << fwtest::CHOOSE << QStringLiteral("Cancel") << 2017 << 5151 << SET_ASIDE;
    QTest::newRow("version choice, Cancel, other firmware")
        << v6 << fwtest::CHOOSE << QStringLiteral("Cancel") << 256 << 6025 << DISCARDED;
    QTest::newRow("warning, Cancel, another controller")
        << v6 << fwtest::WARNING << QStringLiteral("Cancel") << 2017 << 5151 << SET_ASIDE;
    QTest::newRow("success, OK, updated and switched off and on")
        << v6 << SUCCESS << QStringLiteral("OK") << 256 << 6025 << DISCARDED;
    QTest::newRow("success, OK, another controller")
        << v6 << SUCCESS << QStringLiteral("OK") << 2017 << 5151 << SET_ASIDE;
}

void TstFirmwareUnwatched::swapDuringAnUpdatersBox()
{
    QFETCH(QString, profile);
    QFETCH(QString, box);
    QFETCH(QString, answer);
    QFETCH(int, address);
    QFETCH(int, word);
    QFETCH(QString, title);
    ksim::Simulator& sim = fx->sim;
    if (!profile.isEmpty()) {
        std::string error;
        QVERIFY2(sim.loadProfile(kvtest::profilePath(profile).toStdString(), &error), error.c_str());
    }

    MainWindow window;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle && ui->FWUpdateButton->isEnabled(),
                             LIMIT_MS);
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    QVERIFY(device->getUnsavedValues().contains(WALK_SPEED));

    auto* updater = window.findChild<FirmwareUpdater*>();
    QVERIFY(updater);
    FirmwareUpdater::Timeouts quick;
    quick.reply = 300;
    quick.probeAfterEntry = 300;
    quick.bootEntry = 300;
    quick.version = 300;
    updater->setTimeouts(quick);
    fwtest::BoxDriver driver;
    driver.answer(box, answer);
    driver.answer(fwtest::CHOOSE, QStringLiteral("6.025"));
    const FirmwareUpdater::ModalRunner answerBox = driver.runner();
    bool swapped = false;
    updater->setModalRunner([&](QMessageBox* shown) {
        if (!swapped && shown->text().contains(box)) {
            // Switched off and on while the box is open.
            sim.setRegAndFlash(address, uint16_t(word));
            sim.powerCycle();
            sim.clearInvariantBreaches();
            sim.clearLog();
            swapped = true;
        }
        answerBox(shown);
    });

    kvtest::BoxAnswerer boxes;
    ui->FWUpdateButton->click();
    QVERIFY(swapped);
    QVERIFY(!driver.boxes.isEmpty());
    QCOMPARE(driver.boxes.last().answer, answer);

    // Save at once, and again once the controller found has been read.
    ui->saveParamsBasic->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && device->isIdentified()
                                 && link->lastReadAllSucceeded() && !link->isReadAllQueued(),
                             LIMIT_MS);
    const auto idle = [link]() {
        return link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(idle(), LIMIT_MS);
    QCOMPARE(writesOf(sim, WALK_SPEED), 0);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.titles.contains(title), LIMIT_MS);
    if (ui->saveParamsBasic->isEnabled())
        ui->saveParamsBasic->click();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), LIMIT_MS);
    QCoreApplication::processEvents();

    QCOMPARE(boxes.titles, QStringList{title});
    QCOMPARE(writesOf(sim, WALK_SPEED), 0);
    QCOMPARE(writesOf(sim, 511), 0);
    QVERIFY2(sim.invariantBreaches().empty(), sim.invariantReport().c_str());
    QCOMPARE(int(sim.reg(WALK_SPEED)), WALK_READ);
    // The controller connected shows its own value, unmarked. Closing asks
    // only about the edit set aside for the controller it was made for; one
    // discarded with its firmware is gone.
    QCOMPARE(device->getParameter(address)->getRegisterValue(), word);
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), WALK_READ);
    QVERIFY(!kvtest::marked(kvtest::row(ui, WALK_SPEED)));
    QCOMPARE(kvtest::closeQuestionCount(window), title == QStringLiteral("Unsaved Changes Set Aside") ? 1 : 0);
}

QTEST_MAIN(TstFirmwareUnwatched)
#include "tst_firmwareunwatched.moc"
