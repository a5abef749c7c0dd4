// The Communication Preferences dialog opened from the main window while
// another controller takes the port: the controller rate chosen and then
// cancelled is given back wherever it went meanwhile, also out of view with
// the edits set aside for the controller it was chosen for. Everything runs
// through the window against the simulated controller.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "askedonclose.h"
#include "boundrows.h"
#include "commtimeoutadjust.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
constexpr int CONTROLLER_RATE = 4;
constexpr int RATE_115200 = 1152;
constexpr int RATE_9600 = 96;
// Maximum Speed: the edit Save is pressed for at the end (41 km/h).
constexpr int SPEED = 229;
constexpr int SPEED_EDIT = 10496;
constexpr int SERIAL_NUMBER = 238;
constexpr int OTHER_SERIAL_NUMBER = 5151;

const QString SET_ASIDE = QStringLiteral("Unsaved Changes Set Aside");

// When the user presses Cancel.
enum class CancelWhile {
    // The other controller is shown: the rate is set aside for the first.
    OtherShown,
    // The first controller is back: the rate is in view again.
    FirstBack,
};

} // namespace

Q_DECLARE_METATYPE(CancelWhile)

class TstPrefsAcrossSwap : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelAcrossSwap_data();
    void cancelAcrossSwap();

private:
    // Opens Preferences from the File menu; the dialog shown.
    CommTimeoutAdjust* openPreferences(MainWindow& window);
    // The controller on the port takes the serial number; waits until the
    // window has identified it.
    void becomeController(MainWindow& window, int serialNumber);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstPrefsAcrossSwap::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyPrefs"))));
}

void TstPrefsAcrossSwap::cleanup()
{
    fx.reset();
}

CommTimeoutAdjust* TstPrefsAcrossSwap::openPreferences(MainWindow& window)
{
    window.form()->actionPreferences->trigger();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<CommTimeoutAdjust*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void TstPrefsAcrossSwap::becomeController(MainWindow& window, int serialNumber)
{
    QSignalSpy another(window.device(), &Kestrovaine::anotherControllerIdentified);
    fx->sim.setRegAndFlash(SERIAL_NUMBER, uint16_t(serialNumber));
    QVERIFY(another.wait(LIMIT_MS));
    QVERIFY(kvtest::waitForIdentified(window));
}

void TstPrefsAcrossSwap::cancelAcrossSwap_data()
{
    QTest::addColumn<CancelWhile>("cancelWhile");
    QTest::newRow("cancel while the other controller is shown") << CancelWhile::OtherShown;
    QTest::newRow("cancel once the first controller is back") << CancelWhile::FirstBack;
}

// In Preferences the user picks the controller rate 9600 and has not pressed
// OK. Another controller takes the port: the rate chosen is set aside for
// the first one (a box says so). Cancel gives it back: nothing of register 4
// is unsaved for either controller, the close question counts nothing, and
// a Save made once the first controller is back writes no rate.
void TstPrefsAcrossSwap::cancelAcrossSwap()
{
    QFETCH(CancelWhile, cancelWhile);
    MainWindow window;
    kvtest::BoxAnswerer boxes;
    QVERIFY(fx->connectIdentified(window));
    ksim::Simulator& sim = fx->sim;
    Kestrovaine* device = window.device();
    const int firstSerial = sim.reg(SERIAL_NUMBER);
    QCOMPARE(int(sim.reg(CONTROLLER_RATE)), RATE_115200);

    CommTimeoutAdjust* dialog = openPreferences(window);
    QVERIFY(dialog);
    auto* rates = dialog->findChild<QComboBox*>(QStringLiteral("device_baud_box"));
    QVERIFY(rates);
    rates->setCurrentIndex(rates->findData(RATE_9600));
    QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), RATE_9600);
    QVERIFY(device->getUnsavedValues().contains(CONTROLLER_RATE));

    becomeController(window, OTHER_SERIAL_NUMBER);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ SET_ASIDE }, LIMIT_MS);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("1 unsaved change was set aside")),
             qPrintable(boxes.texts.first()));
    QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), RATE_115200);

    QPushButton* cancel = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    if (cancelWhile == CancelWhile::FirstBack) {
        becomeController(window, firstSerial);
        QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), RATE_9600);
    }
    cancel->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!device->getUnsavedValues().contains(CONTROLLER_RATE));
    // Nothing is kept for either controller: closing would not ask.
    QCOMPARE(kvtest::closeQuestionCount(window), 0);

    if (cancelWhile == CancelWhile::OtherShown)
        becomeController(window, firstSerial);
    QCOMPARE(device->getParameter(CONTROLLER_RATE)->getRegisterValue(), RATE_115200);
    QVERIFY(!device->getUnsavedValues().contains(CONTROLLER_RATE));
    QCOMPARE(kvtest::closeQuestionCount(window), 0);

    Ui::MainWindow* ui = window.form();
    QVERIFY(kvtest::commitSpinValue(ui, SPEED, 41.0));
    sim.clearLog();
    QSignalSpy committed(window.linkEngine(), &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QVERIFY(committed.wait(LIMIT_MS));
    QVERIFY(kvtest::waitIdle(window));
    QCOMPARE(kvtest::requestsCovering(sim, 0x10, CONTROLLER_RATE), 0);
    QCOMPARE(int(sim.flashReg(SPEED)), SPEED_EDIT);
    QCOMPARE(int(sim.reg(CONTROLLER_RATE)), RATE_115200);
    QCOMPARE(int(sim.flashReg(CONTROLLER_RATE)), RATE_115200);
    QCOMPARE(boxes.titles, QStringList{ SET_ASIDE });
}

QTEST_MAIN(TstPrefsAcrossSwap)
#include "tst_prefsacrossswap.moc"
