// The autotune wizard opened from the main window, against a simulated
// controller on which the static or the spinning test ends without success:
// the page says why, and the controller is left as it was before the test
// (what the test wrote is set back, nothing is committed), while the window
// keeps the user's own values. Also the tests launched with no serial port
// chosen.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "autotunewizard.h"
#include "connectedwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "wizardinwindow.h"

using wizardtest::press;

namespace {

constexpr int LIMIT_MS = 30000;
constexpr int ACCESS_CODE_ADDR = 509;
constexpr int SAVE_ADDR = 511;

const QString STATIC_LAUNCH = QStringLiteral("Launch Static Test");
const QString SPINNING_LAUNCH = QStringLiteral("Launch Motor Spinning Test");
const QString STALLED_TEXT =
    QStringLiteral("*Motor Stalled. The motor did not turn while the controller tried to spin it.");

// Registers a test may write: Kv up to the hall sectors, and the motor
// features (spin direction).
QList<int> watchedRegisters()
{
    QList<int> out;
    for (int address = 72; address <= 87; ++address)
        out << address;
    out << 127;
    return out;
}

// How the simulator is set up for a row: control-channel commands, or a
// refused commit.
struct Scenario {
    QStringList commands;
    ksim::CommitMode commit = ksim::CommitMode::Normal;
};

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TstAutotuneFailures : public QObject
{
    Q_OBJECT

private:
    // Opens the wizard from the window and runs body in it; the wizard is
    // closed afterwards.
    void inWizard(MainWindow& window, const std::function<void(AutotuneWizard*)>& body)
    {
        QPointer<AutotuneWizard> wizard;
        bool done = false;
        QTimer::singleShot(0, this, [&]() {
            const auto finish = qScopeGuard([&]() {
                done = true;
                if (wizard)
                    wizard->done(QDialog::Rejected);
            });
            wizard = window.findChild<AutotuneWizard*>();
            QVERIFY(wizard);
            body(wizard);
        });
        window.launchAutotune();
        QVERIFY(done);
    }

    QMap<int, int> controllerValues() const
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, fx->sim.reg(address));
        return out;
    }

    QMap<int, int> flashValues() const
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, fx->sim.flashReg(address));
        return out;
    }

    static QMap<int, int> modelValues(Kestrovaine* device)
    {
        QMap<int, int> out;
        for (int address : watchedRegisters())
            out.insert(address, device->getParameter(address)->getRegisterValue());
        return out;
    }

    static QDoubleSpinBox* boxOf(AutotuneWizard* wizard, int address)
    {
        for (QDoubleSpinBox* box : wizard->findChildren<QDoubleSpinBox*>()) {
            if (box->property("address").toInt() == address && box->isVisible())
                return box;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        fx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFail"))));
    }

    void cleanup() { fx.reset(); }

    void failureLeavesControllerAsItWas_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("reason");

        const int motionFault = int(AutotuneWizard::MotionFaultPage);
        const int faultPage = int(AutotuneWizard::FaultPage);
        const int commError = int(AutotuneWizard::CommErrorPage);
        // Page 1 or 2 stays, its progress bar hidden.
        const int staticStays = int(AutotuneWizard::StaticPage);
        const int spinningStays = int(AutotuneWizard::DynamicRunning);
        const Scenario refused{{QStringLiteral("exception 4 481")}, ksim::CommitMode::Normal};
        const Scenario running{{}, ksim::CommitMode::MotorRunning};
        const Scenario flashFail{{}, ksim::CommitMode::FlashFail};

        QTest::newRow("static, motor not detected")
            << false << Scenario{{QStringLiteral("autotune samples 100:400 0:400 100:400")}}
            << int(AutotuneWizard::ConnectionErrorPage) << QString();
        QTest::newRow("static, faults do not clear")
            << false << Scenario{{QStringLiteral("autotune sticky 4 0")}} << faultPage << QString();
        QTest::newRow("static, request refused") << false << refused << commError << QString();
        QTest::newRow("static, commit refused, motor turning") << false << running << staticStays << QString();
        QTest::newRow("static, commit not confirmed") << false << flashFail << commError << QString();

        QTest::newRow("spinning, stalled")
            << true << Scenario{{QStringLiteral("autotune stall on")}} << motionFault << STALLED_TEXT;
        QTest::newRow("spinning, faults after the spin")
            << true << Scenario{{QStringLiteral("autotune spinfaults 0x0200 0")}} << motionFault << QString();
        QTest::newRow("spinning, faults before the spin")
            << true << Scenario{{QStringLiteral("autotune sticky 4 0")}} << faultPage << QString();
        QTest::newRow("spinning, request refused") << true << refused << commError << QString();
        QTest::newRow("spinning, commit refused, motor turning") << true << running << spinningStays << QString();
        QTest::newRow("spinning, commit not confirmed") << true << flashFail << commError << QString();
    }

    // The user sets Kv and pole pairs on page 1 (static test) or asks for the
    // other spin direction (spinning test) and launches the test, which ends
    // without success. The page says so; the controller holds what it held
    // before the test, with nothing committed; the window holds what it held
    // before, the user's edits still unsaved.
    void failureLeavesControllerAsItWas()
    {
        QFETCH(bool, spinning);
        QFETCH(Scenario, scenario);
        QFETCH(int, page);
        QFETCH(QString, reason);

        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        KestrovaineCom* link = window.linkEngine();
        Kestrovaine* device = window.device();
        QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                auto* direction = wizard->findChild<QCheckBox*>(QStringLiteral("filpDirection"));
                QVERIFY(direction);
                direction->setChecked(true);
            } else {
                QDoubleSpinBox* kv = boxOf(wizard, 72);
                QDoubleSpinBox* polePairs = boxOf(wizard, 78);
                QVERIFY(kv && polePairs);
                kv->setValue(kv->value() + 2.5);
                polePairs->setValue(polePairs->value() + 3);
                QVERIFY(device->getUnsavedValues().contains(72));
                QVERIFY(device->getUnsavedValues().contains(78));
            }
            const QMap<int, int> controllerBefore = controllerValues();
            const QMap<int, int> flashBefore = flashValues();
            const QMap<int, int> modelBefore = modelValues(device);
            const QList<int> unsavedBefore = device->getUnsavedValues().keys();

            for (const QString& command : scenario.commands)
                QCOMPARE(fx->sim.command(command.toStdString()), std::string("ok"));
            fx->sim.setCommitMode(scenario.commit);
            fx->sim.clearLog();

            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(int(wizard->getState()), page);
            QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);

            if (!reason.isEmpty()) {
                auto* text = wizard->findChild<QTextBrowser*>(QStringLiteral("faultText"));
                QVERIFY(text);
                QCOMPARE(text->toPlainText(), reason);
            }

            // Something of the test's own reached the controller (only the
            // fault clear when the static test met faults), and went.
            const QStringList writes = wizardtest::writesSeen(fx->sim, ACCESS_CODE_ADDR);
            if (spinning || page != int(AutotuneWizard::FaultPage)) {
                QVERIFY2(!writes.filter(QRegularExpression(QStringLiteral("^(72|77|78|127) "))).isEmpty(),
                         qPrintable(writes.join(QLatin1String("; "))));
            }
            QCOMPARE(controllerValues(), controllerBefore);
            QCOMPARE(flashValues(), flashBefore);
            // No commit but the test's own, which the controller refused.
            QCOMPARE(writes.count(QStringLiteral("%1 1").arg(SAVE_ADDR)),
                     scenario.commit == ksim::CommitMode::Normal ? 0 : 1);

            QCOMPARE(modelValues(device), modelBefore);
            QCOMPARE(device->getUnsavedValues().keys(), unsavedBefore);
        });
    }

    void launchWithoutPort_data()
    {
        QTest::addColumn<bool>("spinning");
        QTest::newRow("static test") << false;
        QTest::newRow("spinning test") << true;
    }

    // The port box loses its port while the wizard is open; Launch says that
    // no port is chosen, not what the system made of an empty name.
    void launchWithoutPort()
    {
        QFETCH(bool, spinning);
        MainWindow window;
        QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
        kvtest::BoxAnswerer boxes;

        inWizard(window, [&](AutotuneWizard* wizard) {
            if (spinning) {
                QVERIFY(press(wizard, QStringLiteral("Next >")));
                QVERIFY(press(wizard, QStringLiteral("Next >")));
            }
            window.portSelector()->setCurrentIndex(-1);
            QCOMPARE(window.linkEngine()->getPortName(), QString());
            fx->sim.clearLog();
            QVERIFY(press(wizard, spinning ? SPINNING_LAUNCH : STATIC_LAUNCH));
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), LIMIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
            QCOMPARE(boxes.texts.first(),
                     QStringLiteral("Communication fail. Could not read parameter(s) requested.\n"
                                    "No serial port is chosen.\n\n"
                                    "Choose the controller's port in the Serial Port box, then try again."));
            QVERIFY(fx->sim.log().empty());
        });
    }

private:
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

QTEST_MAIN(TstAutotuneFailures)
#include "tst_autotunefailures.moc"
