// The autotune wizard against the simulated controller: its pages, the
// Next/Back table, the outcome of each test, the guard against closing while
// a test runs, the motor-running check, and the widening on dense screens.
// Buttons are pressed by their text, as a user would find them; a small
// driver answers the wizard's message boxes the same way.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "autotunetestsupport.h"
#include "autotunewizard.h"
#include "hallchecker.h"

using namespace autotunetest;

using Presses = QStringList;

namespace {

QString plainText(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('&'));
    return out;
}

// Clicks the visible, enabled button below root whose text is the given one.
bool press(QWidget* root, const QString& text)
{
    // A page put into the frame is shown by the event loop.
    QCoreApplication::processEvents();
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->isVisible() && button->isEnabled() && plainText(button->text()) == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// Answers every message box that opens, by pressing the button with the
// given text, and remembers each box as "title|text".
class ModalDriver : public QObject
{
public:
    explicit ModalDriver(QString answer = QStringLiteral("OK")) : answer(std::move(answer))
    {
        connect(&timer, &QTimer::timeout, this, &ModalDriver::poll);
        timer.start(5);
    }

    QStringList seen;

private:
    void poll()
    {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible() || handled.contains(box))
                continue;
            handled << box;
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            press(box, answer);
        }
    }

    QString answer;
    QTimer timer;
    QList<QPointer<QMessageBox> > handled;
};

// How many connections a signal of an object has (QObject::receivers, which
// is protected, reached through a member pointer).
int receiverCount(const QObject* object, const char* signal)
{
    struct Peek : QObject {
        static int (QObject::*receiversOf())(const char*) const { return &Peek::receivers; }
    };
    return (object->*Peek::receiversOf())(signal);
}

const QString OVERCURRENT_HINT = QStringLiteral(
    "*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth parameters may need to be increased, "
    "or the sensorless self start settings may need to be changed.");

} // namespace

class TestAutotuneWizard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimulatedController> ctl;
    QPointer<AutotuneWizard> wizard;

    void prepare(const QList<QPair<int, int> >& registers = {})
    {
        for (const auto& r : registers)
            ctl->sim->setReg(r.first, uint16_t(r.second));
        QVERIFY(ctl->readAll());
        ctl->clearLog();
    }

    void openWizard()
    {
        wizard = new AutotuneWizard(ctl->device, ctl->com, nullptr);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
    }

    QWidget* page() const
    {
        QWidget* frame = wizard->findChild<QWidget*>(QStringLiteral("mainFrame"));
        return frame ? frame->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

    QString pageName() const { return page() ? page()->objectName() : QString(); }

    QPushButton* wizardButton(const char* name) const { return wizard->findChild<QPushButton*>(QLatin1String(name)); }

    template <class T>
    T* onPage(const char* name) const
    {
        return page() ? page()->findChild<T*>(QLatin1String(name)) : nullptr;
    }

    bool waitIdle(int ms = 30000)
    {
        return QTest::qWaitFor([&] { return wizard && wizard->isIdle(); }, ms);
    }

    // Presses the buttons in order, each one after the one before has
    // taken effect.
    void pressAll(const QStringList& texts)
    {
        for (const QString& text : texts)
            QVERIFY2(press(wizard, text), qPrintable(QStringLiteral("no button \"%1\" on %2").arg(text, pageName())));
    }

    // Launches the test of the current page and waits until it has ended.
    void launch(const QString& text)
    {
        QVERIFY2(press(wizard, text), qPrintable(text));
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isIdle(); }, 10000));
        QVERIFY(waitIdle());
    }

    void toSpinningPage() { pressAll({QStringLiteral("Next >"), QStringLiteral("Next >")}); }

    // Static test, warning, spinning test, completion, Finish.
    void walkThrough()
    {
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Wizard"));
        QCOMPARE(pageName(), QStringLiteral("WizardInitialScreen"));
        QVERIFY(!onPage<QWidget>("results")->isVisible());
        QVERIFY(!wizardButton("back")->isEnabled());
        launch(QStringLiteral("Launch Static Test"));
        QCOMPARE(wizard->getState(), AutotuneWizard::StaticComplete);
        QVERIFY(onPage<QWidget>("results")->isVisible());
        QCOMPARE(onPage<QDoubleSpinBox>("RsValue")->value(), 105.0);
        QCOMPARE(onPage<QDoubleSpinBox>("LsValue")->value(), 420.0);
        QCOMPARE(onPage<QProgressBar>("progress")->value(), 100);

        pressAll({QStringLiteral("Next >")});
        QCOMPARE(pageName(), QStringLiteral("MotionWarning"));
        QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("subtitle"))->text(),
                 QStringLiteral("Step 2 - Spinning Motor Test"));
        pressAll({QStringLiteral("Next >")});
        QCOMPARE(pageName(), QStringLiteral("SecondAutotuneTest"));
        auto* table = onPage<QTableWidget>("hallTable");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 8);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Hall [3]"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral(" "));
        QVERIFY(!table->isEnabled());

        launch(QStringLiteral("Launch Motor Spinning Test"));
        QCOMPARE(wizard->getState(), AutotuneWizard::DynamicPage);
        QVERIFY(onPage<QWidget>("results")->isVisible());
        QCOMPARE(onPage<QDoubleSpinBox>("KvValue")->value(), 11.0);
        QCOMPARE(onPage<QLabel>("hallStatusText")->text(),
                 QStringLiteral("Hall Sensors Okay.\nUsing Motor Position Sensor Type: Hall sensor start and sensorless run."));
        QCOMPARE(onPage<QLabel>("hallOffsetValue_2")->text(), QStringLiteral("30.004 degrees"));
        QVERIFY(onPage<QWidget>("hallOffsetWidget")->isVisible());
        QVERIFY(!onPage<QLabel>("hallWarning")->isVisible());
        QCOMPARE(onPage<QLabel>("hallStandardLabel")->text(), QStringLiteral("Bafang standard hall pattern detected."));
        QStringList row;
        for (int c = 0; c < 8; ++c)
            row << table->item(1, c)->text();
        QCOMPARE(row, (QStringList{"-", "2", "4", "3", "0", "1", "5", "-"}));
        QVERIFY(wizardButton("back")->isEnabled());

        pressAll({QStringLiteral("Next >")});
        QCOMPARE(pageName(), QStringLiteral("CalibrationCompleted"));
        QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("Done"));
        pressAll({QStringLiteral("Finish")});
    }

private slots:
    void init()
    {
        ctl = std::make_unique<SimulatedController>();
        QVERIFY(ctl->start());
    }

    void cleanup()
    {
        if (wizard) {
            wizard->hide();
            delete wizard;
        }
        ctl.reset();
    }

    // The whole way as the main window runs it: modal, both tests, the
    // completion page and Finish.
    void fullRun()
    {
        prepare({{77, 1}});
        wizard = new AutotuneWizard(ctl->device, ctl->com, nullptr);
        QTimer::singleShot(0, this, [this] {
            walkThrough();
            if (wizard && QTest::currentTestFailed())
                wizard->done(QDialog::Rejected);
        });
        wizard->exec();
        QTRY_VERIFY(wizard.isNull());
        QCOMPARE(int(ctl->sim->flashReg(75)), 105);
        QCOMPARE(int(ctl->sim->flashReg(74)), 420);
        QCOMPARE(int(ctl->sim->flashReg(72)), 528);
        QCOMPARE(int(ctl->sim->flashReg(77)), 1);
    }

    void navigation_data()
    {
        QTest::addColumn<Presses>("presses");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("backEnabled");

        const QString step1 = QStringLiteral("Step 1 - Motor Winding Static Test");
        const QString step2 = QStringLiteral("Step 2 - Spinning Motor Test");
        QTest::newRow("start") << Presses{} << 1 << "WizardInitialScreen" << step1 << "Next >" << false;
        QTest::newRow("Next skips the static test")
            << Presses{"Next >"} << 3 << "MotionWarning" << step2 << "Next >" << true;
        QTest::newRow("Back from the warning") << Presses{"Next >", "< Back"} << 1 << "WizardInitialScreen" << step1
                                               << "Next >" << false;
        QTest::newRow("page 2") << Presses{"Next >", "Next >"} << 2 << "SecondAutotuneTest" << step2 << "Next >"
                                << true;
        QTest::newRow("Back from page 2")
            << Presses{"Next >", "Next >", "< Back"} << 3 << "MotionWarning" << step2 << "Next >" << true;
        QTest::newRow("Next skips the spinning test")
            << Presses{"Next >", "Next >", "Next >"} << 5 << "CalibrationCompleted" << "Done" << "Finish" << true;
        QTest::newRow("Back from the completion")
            << Presses{"Next >", "Next >", "Next >", "< Back"} << 3 << "MotionWarning" << step2 << "Next >" << true;
    }

    void navigation()
    {
        QFETCH(Presses, presses);
        QFETCH(int, state);
        QFETCH(QString, page);
        QFETCH(QString, subtitle);
        QFETCH(QString, next);
        QFETCH(bool, backEnabled);
        prepare();
        openWizard();
        pressAll(presses);
        QCOMPARE(int(wizard->getState()), state);
        QCOMPARE(pageName(), page);
        QCOMPARE(wizard->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), subtitle);
        QCOMPARE(wizardButton("next")->text(), next);
        QCOMPARE(wizardButton("back")->isEnabled(), backEnabled);
        QVERIFY(wizardButton("next")->isEnabled());
        QVERIFY(wizardButton("cancel")->isEnabled());
        // A page is built afresh: its results area is hidden again.
        if (QWidget* results = onPage<QWidget>("results"))
            QVERIFY(!results->isVisible());
        // Only the page on show lives in the frame.
        QTRY_COMPARE(wizard->findChild<QWidget*>(QStringLiteral("mainFrame"))
                         ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QCOMPARE(ctl->requests(), QStringList());
    }

    void finishCloses()
    {
        prepare();
        openWizard();
        pressAll({"Next >", "Next >", "Next >", "Finish"});
        QTRY_VERIFY(wizard.isNull());
    }

    void errorPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("stateAfterBack");
        QTest::newRow("static, discovery never ends") << "static timeout" << 6 << "CommError" << 1;
        QTest::newRow("static, samples disagree") << "static samples" << 9 << "ConnectionError" << 1;
        QTest::newRow("static, faults stay") << "static faults" << 7 << "FaultError" << 1;
        QTest::newRow("spinning, discovery never ends") << "spin timeout" << 6 << "CommError" << 1;
        QTest::newRow("spinning, faults before the spin") << "spin faults" << 7 << "FaultError" << 1;
        QTest::newRow("spinning, faults after the spin") << "spin motion" << 8 << "MotionFaultError" << 2;
    }

    // Each failed test leads to its page, with Back enabled and Next
    // disabled; Back returns to page 1, or to page 2 from the failed
    // spinning test page, whose Back reads "Retest".
    void errorPages()
    {
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(QString, page);
        QFETCH(int, stateAfterBack);
        ScriptedClock clock;
        if (kind == QLatin1String("static timeout") || kind == QLatin1String("spin timeout")) {
            ctl->command(QStringLiteral("autotune hang on"));
            // The command, the poll that ends the test, then the wait for
            // the discovery's end: started, and run out at the first look.
            clock.values = {0, 30000, 30000, 40001};
        } else if (kind == QLatin1String("static samples")) {
            ctl->command(QStringLiteral("autotune samples 100:400 150:400"));
        } else if (kind == QLatin1String("static faults")) {
            ctl->command(QStringLiteral("autotune sticky 0x0202 0x0001"));
            clock.values = {0, 1000};
        } else if (kind == QLatin1String("spin faults")) {
            ctl->command(QStringLiteral("set 258 0x0001"));
        } else {
            ctl->command(QStringLiteral("autotune spinfaults 0x0200 0x0040"));
        }
        prepare({{77, 1}});
        openWizard();
        wizard->getStaticTest()->setClock(clock.function());
        wizard->getDynamicTest()->setClock(clock.function());
        if (kind.startsWith(QLatin1String("static"))) {
            launch(QStringLiteral("Launch Static Test"));
        } else {
            toSpinningPage();
            launch(QStringLiteral("Launch Motor Spinning Test"));
        }
        QCOMPARE(int(wizard->getState()), state);
        QCOMPARE(pageName(), page);
        QVERIFY(!wizardButton("next")->isEnabled());
        QVERIFY(wizardButton("back")->isEnabled());
        QVERIFY(wizardButton("cancel")->isEnabled());

        if (page == QLatin1String("FaultError")) {
            const QString expected = kind == QLatin1String("static faults")
                ? OVERCURRENT_HINT + QStringLiteral("\n*Instantaneous phase over current (flash code 2,2)"
                                                    "\n*Parameter CRC (flash code 3,1)")
                : QStringLiteral("*Controller over voltage (flash code 1,1)");
            QCOMPARE(onPage<QLabel>("faultDescriptionLabel")->text(), expected);
        }
        if (page == QLatin1String("MotionFaultError")) {
            QCOMPARE(onPage<QTextBrowser>("faultText")->toPlainText(),
                     OVERCURRENT_HINT + QStringLiteral("\n*Hall Stall (flash code 3,7)"));
            QCOMPARE(wizardButton("back")->text(), QStringLiteral("Retest"));
            // The model's sensor type is the user's again.
            QCOMPARE(ctl->device->getParameter(77)->getRegisterValue(), 1);
        }

        pressAll({plainText(wizardButton("back")->text())});
        QCOMPARE(int(wizard->getState()), stateAfterBack);
        QCOMPARE(wizardButton("back")->text(), QStringLiteral("< Back"));
        QVERIFY(wizardButton("next")->isEnabled());
        if (stateAfterBack == 2) {
            QCOMPARE(pageName(), QStringLiteral("SecondAutotuneTest"));
            QVERIFY(!onPage<QCheckBox>("filpDirection")->isChecked());
            QCOMPARE(onPage<QLabel>("hallStatusText")->text(), QStringLiteral(" - "));
        }
    }

    // The failed spinning test page shows its registers without changing
    // them, sends an edit only through Save Values and clears faults.
    void motionFaultRows()
    {
        // Max Phase Current 60 A: register 106 scales by 4096 / 60, so the
        // raw 1234 shows as 18.1, which would store 1236 if written back.
        ctl->command(QStringLiteral("autotune spinfaults 0x0200 0"));
        prepare({{71, 60}, {106, 1234}, {109, 2000}, {77, 0}});
        openWizard();
        toSpinningPage();
        launch(QStringLiteral("Launch Motor Spinning Test"));
        QCOMPARE(pageName(), QStringLiteral("MotionFaultError"));

        Parameter* injection = ctl->device->getParameter(106);
        QCOMPARE(injection->getRegisterValue(), 1234);
        QVERIFY(!ctl->device->getUnsavedValues().contains(106));
        auto* box = onPage<QDoubleSpinBox>("doubleSpinBox_2");
        QCOMPARE(box->value(), injection->getValue());
        QCOMPARE(box->suffix(), injection->getUnits());
        QCOMPARE(box->decimals(), injection->numDecimals());
        QCOMPARE(box->maximum(), 9999.0);
        QCOMPARE(box->minimum(), 0.0);
        // A read of the register shows its value again, still without a write.
        ctl->clearLog();
        QSignalSpy readDone(ctl->com, &KestrovaineCom::comSuccess);
        ctl->com->oneRead(106, 1);
        // The reply stored, not only the request seen.
        QTRY_VERIFY(!readDone.isEmpty());
        QCOMPARE(ctl->requests(), QStringList{QStringLiteral("R 106 1")});
        QCOMPARE(injection->getRegisterValue(), 1234);
        QVERIFY(!ctl->device->getUnsavedValues().contains(106));

        // The row given as the text "109" is bound like the others.
        auto* spinup = onPage<QDoubleSpinBox>("doubleSpinBox_3");
        QCOMPARE(spinup->value(), 2000.0);
        QCOMPARE(onPage<QLabel>("label_5")->text(), ctl->device->getParameter(109)->getName());

        // Labels keep room for the unsaved mark.
        auto* label = onPage<QLabel>("label_4");
        QCOMPARE(label->text(), injection->getName());
        QLabel probe(injection->getName() + QStringLiteral("**"));
        probe.setFont(label->font());
        QCOMPARE(label->minimumWidth(), probe.sizeHint().width());
        QCOMPARE(label->toolTip(), injection->getTooltip());

        // An edit goes to the model; Save Values sends and commits it.
        box->setValue(20.0);
        QCOMPARE(injection->getValue(), 20.0);
        QVERIFY(ctl->device->getUnsavedValues().contains(106));
        ctl->clearLog();
        pressAll({QStringLiteral("Save Values")});
        QTRY_VERIFY(ctl->requests().contains(QStringLiteral("R 511 1")));
        QCOMPARE(int(ctl->sim->flashReg(106)), injection->getRegisterValue());

        // The user's fault clear reads the identity registers (revision 256,
        // hardware id 237, serial number 238) first.
        ctl->clearLog();
        pressAll({QStringLiteral("Clear Faults")});
        QTRY_COMPARE(ctl->allRequests(), (QStringList{QStringLiteral("R 237 20"), QStringLiteral("W 508 1 =1"),
                                                      QStringLiteral("R 258 42")}));
    }

    // Where the dictionary has no help text for a row's register, the row
    // keeps the form's own tooltip.
    void motionFaultTooltips()
    {
        QFile source(QStringLiteral(":/BOD.json"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QJsonObject dictionary = QJsonDocument::fromJson(source.readAll()).object();
        QJsonObject alignment = dictionary.value(QStringLiteral("110")).toObject();
        QVERIFY(!alignment.value(QStringLiteral("tooltip")).toString().isEmpty());
        alignment.remove(QStringLiteral("tooltip"));
        dictionary.insert(QStringLiteral("110"), alignment);
        const QString path = ctl->dir.filePath(QStringLiteral("dictionary.json"));
        QFile fixture(path);
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write(QJsonDocument(dictionary).toJson());
        fixture.close();

        delete ctl->com;
        delete ctl->device;
        ctl->device = new Kestrovaine(path, QStringLiteral(":/BOD_v6.json"));
        ctl->com = new KestrovaineCom(ctl->device);
        ctl->com->setCurrentPortName(QString::fromStdString(ctl->sim->portPath()));
        ctl->com->setDefaultTimeout(SimulatedController::LINK_TIMEOUT_MS);

        ctl->command(QStringLiteral("autotune spinfaults 0x0200 0"));
        prepare({{77, 0}});
        openWizard();
        toSpinningPage();
        launch(QStringLiteral("Launch Motor Spinning Test"));
        QCOMPARE(pageName(), QStringLiteral("MotionFaultError"));
        QVERIFY(onPage<QLabel>("label_3")->toolTip().startsWith(
            QStringLiteral("<html><head/><body><p>This is the duration of time for which a DC current")));
        QCOMPARE(onPage<QLabel>("label_4")->toolTip(), ctl->device->getParameter(106)->getTooltip());
        QCOMPARE(onPage<QLabel>("label_8")->toolTip(), ctl->device->getParameter(52)->getTooltip());
    }

    // While a test runs the wizard cannot be closed, whichever way is tried.
    void busyGuard()
    {
        ctl->command(QStringLiteral("autotune hang on"));
        prepare();
        openWizard();
        ScriptedClock clock({0, 1000});
        wizard->getStaticTest()->setClock(clock.function());
        QVERIFY(press(wizard, QStringLiteral("Launch Static Test")));
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isIdle(); }, 10000));
        QVERIFY(!wizardButton("next")->isEnabled());
        QVERIFY(!wizardButton("back")->isEnabled());
        QVERIFY(!wizardButton("cancel")->isEnabled());
        QVERIFY(!onPage<QPushButton>("launch")->isEnabled());

        ModalDriver driver;
        QTest::keyClick(wizard, Qt::Key_Escape);
        wizard->cancel();
        wizard->close();
        QTRY_COMPARE(driver.seen.size(), 3);
        QCOMPARE(driver.seen, (QStringList{QStringLiteral("Continuing|Still running motor test...[2]"),
                                           QStringLiteral("Continuing|Still running motor test...[1]"),
                                           QStringLiteral("Continuing|Still running motor test...[3]")}));
        QVERIFY(wizard);
        QVERIFY(wizard->isVisible());
        QVERIFY(!wizard->isIdle());

        ctl->command(QStringLiteral("autotune hang off"));
        QVERIFY(waitIdle());
        QCOMPARE(wizard->getState(), AutotuneWizard::StaticComplete);
        QTest::keyClick(wizard, Qt::Key_Escape);
        QTRY_VERIFY(wizard.isNull());
        QCOMPARE(driver.seen.size(), 3);
    }

    void guardEndsWithTest_data()
    {
        QTest::addColumn<QString>("launchText");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("state");
        const QString spin = QStringLiteral("Launch Motor Spinning Test");
        const QString still = QStringLiteral("Launch Static Test");
        QTest::newRow("static, results") << still << "success" << int(AutotuneWizard::StaticComplete);
        QTest::newRow("spinning, results") << spin << "success" << int(AutotuneWizard::DynamicPage);
        QTest::newRow("static, refused commit") << still << "refused" << int(AutotuneWizard::StaticPage);
        QTest::newRow("spinning, refused commit") << spin << "refused" << int(AutotuneWizard::DynamicRunning);
        QTest::newRow("spinning, ended without failure") << spin << "no failure" << int(AutotuneWizard::DynamicRunning);
    }

    // However a test ends, the wizard is idle again: Escape closes it
    // without a "Still running" box, as on a page where no test ran.
    void guardEndsWithTest()
    {
        QFETCH(QString, launchText);
        QFETCH(QString, ending);
        QFETCH(int, state);
        if (ending == QLatin1String("refused"))
            ctl->sim->setCommitMode(ksim::CommitMode::MotorRunning);
        if (ending == QLatin1String("no failure"))
            ctl->command(QStringLiteral("autotune hang on"));
        prepare({{77, 1}});
        openWizard();
        if (launchText == QLatin1String("Launch Motor Spinning Test"))
            toSpinningPage();
        QVERIFY(press(wizard, launchText));
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isIdle(); }, 10000));
        if (ending == QLatin1String("no failure"))
            emit wizard->getDynamicTest()->reportError(DynamicAutotune::NoFailure);
        QVERIFY(waitIdle());
        QCOMPARE(int(wizard->getState()), state);
        QVERIFY(wizardButton("cancel")->isEnabled());
        QVERIFY(onPage<QPushButton>("launch")->isEnabled());

        ModalDriver driver;
        QTest::keyClick(wizard, Qt::Key_Escape);
        QTRY_VERIFY(wizard.isNull());
        QTest::qWait(50);
        QCOMPARE(driver.seen, QStringList());
    }

    void motorRunningCheck_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        // The wizard's own box, or none.
        QTest::addColumn<QString>("box");
        // The refusal the wizard reports to its window (which words it), or -1.
        QTest::addColumn<int>("refusal");
        QTest::newRow("throttle on") << 477 << 1500
                                     << QStringLiteral("Motor is Running|To start this test, you must stop you motor "
                                                       "from running. \nPlease make sure your throttle is not on "
                                                       "before starting the test.")
                                     << -1;
        QTest::newRow("discovery still runs") << 481 << 2 << QString() << int(KestrovaineCom::StatusMotorMayRun);
        QTest::newRow("motor turns") << 263 << 142 << QString() << int(KestrovaineCom::StatusMotorMayRun);
    }

    // A discovery that still runs, a turning motor or the throttle on:
    // nothing is written, nothing busy; the wizard says why (the throttle), or
    // reports the refusal to the window that words it.
    void motorRunningCheck()
    {
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(QString, box);
        QFETCH(int, refusal);
        prepare();
        ctl->sim->setReg(address, uint16_t(value));
        openWizard();
        ModalDriver driver;
        QSignalSpy refused(wizard.data(), &AutotuneWizard::launchRefused);
        QVERIFY(press(wizard, QStringLiteral("Launch Static Test")));
        if (box.isEmpty()) {
            QTRY_COMPARE(refused.size(), 1);
            QCOMPARE(refused.first().first().value<KestrovaineCom::Status>(), KestrovaineCom::Status(refusal));
        } else {
            QTRY_COMPARE(driver.seen.size(), 1);
            QCOMPARE(driver.seen.first(), box);
        }
        QTest::qWait(200);
        QCOMPARE(driver.seen, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(refused.size(), box.isEmpty() ? 1 : 0);
        QCOMPARE(ctl->requests(),
                 (QStringList{QStringLiteral("R 481 1"), QStringLiteral("R 263 1"), QStringLiteral("R 477 1")}));
        QVERIFY(wizard->isIdle());
        QVERIFY(onPage<QPushButton>("launch")->isEnabled());
        QCOMPARE(wizard->getState(), AutotuneWizard::StaticPage);
    }

    // Launching again after a check whose read failed connects the check
    // once.
    void motorCheckConnectedOnce()
    {
        prepare();
        openWizard();
        ctl->com->setDefaultTimeout(20);
        ctl->command(QStringLiteral("noreply on"));
        QVERIFY(press(wizard, QStringLiteral("Launch Static Test")));
        QTRY_VERIFY(ctl->com->getMode() == KestrovaineCom::ModeIdle && ctl->count(QStringLiteral("R 481 1")) > 0);
        QVERIFY(wizard->isIdle());

        ctl->command(QStringLiteral("noreply off"));
        QVERIFY(press(wizard, QStringLiteral("Launch Static Test")));
        const int withWizard = receiverCount(ctl->com, SIGNAL(comSuccess()));
        disconnect(ctl->com, &KestrovaineCom::comSuccess, wizard, &AutotuneWizard::checkMotorSpinning);
        QCOMPARE(withWizard - receiverCount(ctl->com, SIGNAL(comSuccess())), 1);
    }

    // The writes the simulator saw since its log was last cleared.
    QStringList writes() const
    {
        QStringList out;
        for (const QString& request : ctl->requests()) {
            if (request.startsWith(QLatin1String("W ")))
                out << request;
        }
        return out;
    }

    void droppedMotorCheck_data()
    {
        QTest::addColumn<Presses>("toPage");
        QTest::addColumn<QString>("launchText");
        // The controller is silent at the launch: the check's first read
        // (481) fails.
        QTest::addColumn<bool>("silent");
        // The wizard button pressed once the check failed (silent), or
        // right after the launch, before the answer came (not silent).
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QString>("page");

        const Presses page2{QStringLiteral("Next >"), QStringLiteral("Next >")};
        const QString spin = QStringLiteral("Launch Motor Spinning Test");
        const QString still = QStringLiteral("Launch Static Test");
        QTest::newRow("spinning, failed, page 2 stays") << page2 << spin << true << "" << "SecondAutotuneTest";
        QTest::newRow("spinning, failed, back to page 1")
            << page2 << spin << true << "back" << "WizardInitialScreen";
        QTest::newRow("spinning, failed, on to the completion")
            << page2 << spin << true << "next" << "CalibrationCompleted";
        QTest::newRow("static, failed, page 1 stays") << Presses{} << still << true << "" << "WizardInitialScreen";
        QTest::newRow("spinning, answered after Back")
            << page2 << spin << false << "back" << "WizardInitialScreen";
        QTest::newRow("static, answered after Next") << Presses{} << still << false << "next" << "MotionWarning";
    }

    // A motor check ends with its link error or with the page it was launched
    // from: when the controller answers again, the window's read-all (the one
    // the main window starts when it finds the controller) starts no test.
    void droppedMotorCheck()
    {
        QFETCH(Presses, toPage);
        QFETCH(QString, launchText);
        QFETCH(bool, silent);
        QFETCH(QString, leave);
        QFETCH(QString, page);
        prepare({{77, 1}});
        openWizard();
        pressAll(toPage);
        QCoreApplication::processEvents();
        QSignalSpy failures(ctl->com, &KestrovaineCom::comError);
        ctl->com->setDefaultTimeout(20);
        if (silent) {
            ctl->command(QStringLiteral("noreply on"));
            pressAll({launchText});
            QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
            QVERIFY(ctl->count(QStringLiteral("R 481 1")) > 0);
            if (!leave.isEmpty())
                wizardButton(qPrintable(leave))->click();
            ctl->command(QStringLiteral("noreply off"));
        } else {
            pressAll({launchText});
            wizardButton(qPrintable(leave))->click();
        }
        QCOMPARE(pageName(), page);

        QVERIFY(ctl->readAll());
        // Long enough for a test that started to write its first values.
        QTest::qWait(300);
        QCOMPARE(writes(), QStringList());
        QVERIFY(wizard->isIdle());
        QCOMPARE(pageName(), page);
        QCOMPARE(failures.size(), silent ? 1 : 0);
        // Nothing of the check waits any more (disconnect finds no connection).
        QVERIFY(!disconnect(ctl->com, &KestrovaineCom::comSuccess, wizard, &AutotuneWizard::checkMotorSpinning));
    }

    // Two spinning tests in one visit: the outcome is taken once each time.
    void spinningTwice()
    {
        prepare({{77, 0}});
        openWizard();
        toSpinningPage();
        launch(QStringLiteral("Launch Motor Spinning Test"));
        QCOMPARE(wizard->getState(), AutotuneWizard::DynamicPage);
        QCOMPARE(receiverCount(wizard->getDynamicTest(), SIGNAL(dynamicSuccess())), 0);

        auto* reverse = onPage<QCheckBox>("filpDirection");
        reverse->setChecked(true);
        ctl->clearLog();
        QVERIFY(press(wizard, QStringLiteral("Launch Motor Spinning Test")));
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isIdle(); }, 10000));
        QCOMPARE(receiverCount(wizard->getDynamicTest(), SIGNAL(dynamicSuccess())), 1);
        QVERIFY(!reverse->isChecked());
        QVERIFY(waitIdle());
        QCOMPARE(wizard->getState(), AutotuneWizard::DynamicPage);
        QCOMPARE(receiverCount(wizard->getDynamicTest(), SIGNAL(dynamicSuccess())), 0);
        // The motor check's three reads, then the swap of the spin direction.
        QCOMPARE(ctl->requests().value(3).left(8), QStringLiteral("W 127 1 "));
    }

    // A refused commit leaves the page ready for another launch.
    void refusedCommit()
    {
        prepare();
        ctl->sim->setCommitMode(ksim::CommitMode::MotorRunning);
        openWizard();
        launch(QStringLiteral("Launch Static Test"));
        QCOMPARE(wizard->getState(), AutotuneWizard::StaticPage);
        QCOMPARE(pageName(), QStringLiteral("WizardInitialScreen"));
        QVERIFY(!onPage<QProgressBar>("progress")->isVisible());
        QVERIFY(!onPage<QWidget>("results")->isVisible());
        QVERIFY(onPage<QPushButton>("launch")->isEnabled());
        QVERIFY(!wizardButton("back")->isEnabled());
    }

    void widening_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("factor");
        QTest::newRow("96") << 96 << 1.0;
        QTest::newRow("120") << 120 << 1.3;
        QTest::newRow("121") << 121 << 1.5;
    }

    // The wizard on a screen of the given density, in a process of its own.
    void widening()
    {
        QFETCH(int, dpi);
        QFETCH(double, factor);
        QCOMPARE(AutotuneWizard::widenedWidth(441, dpi), int(441 * factor));

        const QString config = ctl->dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                                  "\"height\": 1080, \"logicalDpi\": %1, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(dpi)
                       .toUtf8());
        file.close();
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        // The screen's density as the platform reports it, not turned into a
        // device pixel ratio.
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(KV_WIZARD_PROBE), {});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList words = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char(' '));
        QCOMPARE(words.size(), 4);
        QCOMPARE(words.at(0).toInt(), dpi);
        const int formWidth = words.at(1).toInt();
        QCOMPARE(formWidth, 441);
        QCOMPARE(words.at(2).toInt(), int(formWidth * factor));
        QCOMPARE(words.at(3).toInt(), 583);
    }
};

QTEST_MAIN(TestAutotuneWizard)
#include "tst_autotunewizard.moc"
