/*
 * Runs the two-step motor autotune as a dialog whose main frame is refilled with a generated page
 * for each state: the static winding test, a motion warning, the spinning test, completion, and
 * error pages. A Launch first runs a motor check of three chained reads whose comSuccess re-enters
 * checkMotorSpinning(); only when the write gate accepts the discovery write, the motor speed
 * reads zero and the throttle is zero does StaticAutotune or DynamicAutotune start. Their success
 * and error signals are connected for each run and cut when one arrives, and the outcome picks the
 * next page. Launch stays disabled while either test's TestSettingsRestorer, or the
 * PendingSetBacks owner handed in, still sets a failed test's settings back; when the wizard hides
 * or is destroyed the restorers go to that owner. Spin boxes on the pages follow their registers
 * without overwriting a number being typed.
 */
#include "autotunewizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

#include "bitvector.h"
#include "constants.h"
#include "enumparameter.h"
#include "hallchecker.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "pendingsetbacks.h"
#include "typedvalueentry.h"
#include "ui_autotunewizard.h"
#include "ui_calibrationcompleted.h"
#include "ui_commerror.h"
#include "ui_connectionerror.h"
#include "ui_faulterror.h"
#include "ui_motionfaulterror.h"
#include "ui_motionwarning.h"
#include "ui_secondautotunetest.h"
#include "ui_wizardinitialscreen.h"

namespace {

// One hall table column, and one sector register, for each of the eight hall states.
constexpr int HALL_STATES = 8;
// Faults 258 bits that point at the current and position loops.
constexpr int PHASE_OVERCURRENT_BIT = 1;
// When either bit is set, the fault list carries the overcurrent hint once in place of the bit's
// own name.
constexpr int INSTANT_PHASE_OVERCURRENT_BIT = 9;
// The upper limit given to each spin box on the motion fault page.
constexpr double MOTION_FAULT_BOX_MAXIMUM = 9999;

const char* const NEXT_TEXT = "Next >";
const char* const BACK_TEXT = "< Back";
const char* const STEP_1_TEXT = "Step 1 - Motor Winding Static Test";
const char* const STEP_2_TEXT = "Step 2 - Spinning Motor Test";

const char* const PHASE_OVERCURRENT_HINT =
    "*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth parameters may need to be increased, "
    "or the sensorless self start settings may need to be changed.";

// Put before the fault list when the spinning test saw the motor stand still.
const char* const MOTOR_STALLED_TEXT = "*Motor Stalled. The motor did not turn while the controller tried to spin it.";
// The communication error page after a discovery that did not report its
// end in time: the link is sound, the controller answered.
const char* const TEST_NOT_ENDED_TITLE = "Test Did Not End";
const char* const TEST_MAY_RUN_TEXT =
    "The controller answered, but did not report the end of the test and may still be running the motor. "
    "Nothing was committed: switching the controller off and on brings back the settings in its flash.";
const char* const TEST_ENDED_LATE_TEXT =
    "The controller answered, but did not report the end of the test in time. It has ended since, and the "
    "settings the test changed were set back. Nothing was committed.";

// Launch while a failed test's settings, from a wizard closed since, wait to
// be set back.
const char* const SET_BACK_PENDING_TIP =
    "The settings a failed test changed wait to be set back once the controller answers again. A new test "
    "can start after that.";
// A good spin after which the motor did not come to a stand in time.
const char* const RESULTS_NOT_WRITTEN_TEXT =
    "The motor still turned after the test: the results were not written to the controller. They show as "
    "unsaved (**); save them once the motor has stopped.";
// The same when the controller holds some of the results already: those show
// no mark.
const char* const SOME_RESULTS_NOT_WRITTEN_TEXT =
    "The motor still turned after the test: the results were not written to the controller. Those it does not "
    "hold already show as unsaved (**); save them once the motor has stopped.";
const char* const RESULTS_HELD_TEXT =
    "The motor still turned after the test: the results were not written to the controller, which holds them "
    "already. Nothing is left to save.";

// Style sheet of the hall table, whose cells get a gray border and black text.
const char* const HALL_TABLE_STYLE =
    "QTableWidget\n{\noutline: none;\nborder: none;\nfont-size: 10pt;\n}\n\n"
    "QTableView::item\n{\ncolor: black;\nborder: 1px solid gray;\n}";

// Whether a box value is what the parameter shows already (to the box's
// decimals): then it is the display following the register, not an edit.
bool showsParameterValue(const Parameter* parameter, double boxValue)
{
    // Example: with 2 decimals halfStep is 0.005; a box showing 1.23 against a parameter of 1.2349
    // differs by 0.0049, so it counts as the display and not as an edit.
    const double halfStep = 0.5 / qPow(10.0, parameter->numDecimals());
    return qAbs(boxValue - parameter->getValue()) < halfStep;
}

// Shows the register's later values in the box: each becomes the box's
// value, while a number the user is typing stays in its text.
void followRegister(QDoubleSpinBox* box, Parameter* parameter)
{
    // The box is the connection's context, so the connection goes when the box does, together with
    // its page.
    QObject::connect(parameter, &Parameter::displayChanged, box, [box](double value) {
        TypedValueEntry::keepingTypedText(box, [box, value]() { box->setValue(value); });
    });
}

} // namespace

AutotuneWizard::AutotuneWizard(Kestrovaine* device, KestrovaineCom* link, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AutotuneWizard)
    , device(device)
    , link(link)
{
    // A close frees the wizard; cancel() also asks for deleteLater().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    connect(ui->cancel, &QPushButton::clicked, this, &AutotuneWizard::cancel);
    connect(ui->next, &QPushButton::clicked, this, &AutotuneWizard::processNext);
    connect(ui->back, &QPushButton::clicked, this, &AutotuneWizard::processBack);
    staticTest = new StaticAutotune(this, device, link);
    dynamicTest = new DynamicAutotune(this, device, link);
    // A set-back that awaited the controller may end while any page shows.
    for (TestSettingsRestorer* restorer : {staticTest->settingsRestorer(), dynamicTest->settingsRestorer()})
        connect(restorer, &TestSettingsRestorer::lateRestoreEnded, this, &AutotuneWizard::lateRestoreEnded);
    // The frame may still hold the layout of the designer form; it is emptied before the first
    // page goes in.
    emptyMainFrame();
    displayFirstTest();
    // Only the width grows with the screen's dots per inch; see widenedWidth().
    resize(widenedWidth(width(), logicalDpiX()), height());
}

AutotuneWizard::~AutotuneWizard()
{
    // The motor check goes first, so that no read completion can re-enter a wizard being
    // destroyed; the restorers are handed over before the tests they come from are deleted.
    dropMotorCheck();
    handOverSetBacks(true);
    delete ui;
    delete staticTest;
    delete dynamicTest;
}

int AutotuneWizard::widenedWidth(int width, double dotsPerInch)
{
    // The thresholds are strict. Example: 600 pixels at 144 dpi gives 900, at exactly 120 dpi 780,
    // at 96 dpi or less 600.
    if (dotsPerInch > 120)
        return static_cast<int>(width * 1.5);
    if (dotsPerInch > 96)
        return static_cast<int>(width * 1.3);
    return width;
}

AutotuneWizard::State AutotuneWizard::getState() const
{
    return state;
}

bool AutotuneWizard::isIdle() const
{
    return idle;
}

StaticAutotune* AutotuneWizard::getStaticTest() const
{
    return staticTest;
}

DynamicAutotune* AutotuneWizard::getDynamicTest() const
{
    return dynamicTest;
}

template <class T>
T* AutotuneWizard::pageWidget(const QString& name) const
{
    return ui->mainFrame->findChild<T*>(name);
}

template <class T>
T* AutotuneWizard::pageWidget() const
{
    return ui->mainFrame->findChild<T*>();
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

void AutotuneWizard::emptyMainFrame()
{
    QLayout* layout = ui->mainFrame->layout();
    // The first call, from the constructor, may find no layout and has nothing to do.
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* page = item->widget()) {
            page->hide();
            // Out of the frame at once, so that no lookup finds the old
            // page's widgets before it is gone.
            page->setParent(nullptr);
            // deleteLater() frees the page once control is back in the event loop, after any of
            // its signals still being delivered.
            page->deleteLater();
        }
        delete item;
    }
    // The layout goes too, since QWidget::setLayout() refuses a widget that already has one.
    delete layout;
}

// The uic form's widgets are made inside a fresh page, so the form object itself can be a local of
// the caller: the widgets outlive it.
template <class Form>
QWidget* AutotuneWizard::setMainWidget(Form& form)
{
    // A test starts only from the Launch of the page on show: a motor check
    // still waiting for its read belongs to the page that goes.
    dropMotorCheck();
    emptyMainFrame();
    auto* page = new QWidget;
    form.setupUi(page);
    auto* layout = new QVBoxLayout;
    layout->addWidget(page);
    ui->mainFrame->setLayout(layout);
    return page;
}

template <class Form>
QWidget* AutotuneWizard::genericError(State errorState, Form& form)
{
    // An error page leaves the wizard idle with Back enabled and Next disabled.
    setBusy(false, true);
    ui->next->setEnabled(false);
    QWidget* page = setMainWidget(form);
    state = errorState;
    return page;
}

void AutotuneWizard::setBusy(bool busy, bool back)
{
    // Launch buttons are found by the object name "launch" in the page on show; Back follows its
    // own argument, not busy.
    const QList<QPushButton*> launchButtons = ui->mainFrame->findChildren<QPushButton*>(QStringLiteral("launch"));
    for (QPushButton* button : launchButtons)
        button->setEnabled(!busy);
    idle = !busy;
    ui->back->setEnabled(back);
    ui->next->setEnabled(!busy);
    ui->cancel->setEnabled(!busy);
    // Run last, since it may disable a Launch that the loop above just enabled.
    holdLaunchWhileSettingBack();
}

bool AutotuneWizard::settingBack() const
{
    // Three places can hold an unfinished set-back: either test's restorer, or the owner's pending
    // list.
    return staticTest->settingsRestorer()->isRestoring() || dynamicTest->settingsRestorer()->isRestoring()
           || setBacksElsewhere();
}

bool AutotuneWizard::setBacksElsewhere() const
{
    return setBacks && setBacks->isPending();
}

void AutotuneWizard::setPendingSetBacks(PendingSetBacks* owner)
{
    // The old owner's signals to this wizard go first, so only one owner's pendingChanged
    // refreshes Launch; a null owner means no set-backs elsewhere.
    if (setBacks)
        disconnect(setBacks, nullptr, this, nullptr);
    setBacks = owner;
    if (setBacks)
        connect(setBacks, &PendingSetBacks::pendingChanged, this, &AutotuneWizard::holdLaunchWhileSettingBack);
    holdLaunchWhileSettingBack();
}

void AutotuneWizard::handOverSetBacks(bool wizardGoes)
{
    if (!setBacks)
        return;
    // A wizard that goes has no Launch left to hold.
    if (wizardGoes)
        disconnect(setBacks, nullptr, this, nullptr);
    // A wizard being destroyed lets the owner adopt both restorers; a wizard only hidden has the
    // owner follow them.
    for (TestSettingsRestorer* restorer : {staticTest->settingsRestorer(), dynamicTest->settingsRestorer()}) {
        if (wizardGoes)
            setBacks->adopt(restorer);
        else
            setBacks->follow(restorer);
    }
}

void AutotuneWizard::hideEvent(QHideEvent* event)
{
    // The wizard has closed (a hide the window system makes, as when the
    // program is minimised, is none): a set-back that waits for the
    // controller is told by the owner of pending set-backs from now on.
    if (!event->spontaneous())
        handOverSetBacks(false);
    QDialog::hideEvent(event);
}

void AutotuneWizard::holdLaunchWhileSettingBack()
{
    // A failed test's settings that wait for the controller to answer go
    // back before another test starts: the two would take each other's
    // answers of the link.
    const QList<QPushButton*> launchButtons = ui->mainFrame->findChildren<QPushButton*>(QStringLiteral("launch"));
    // The tip only explains a set-back held elsewhere; one of this wizard's own restorers disables
    // Launch without a tip.
    const QString tip = setBacksElsewhere() ? QString::fromLatin1(SET_BACK_PENDING_TIP) : QString();
    for (QPushButton* button : launchButtons) {
        // Launch is enabled only when no test runs and nothing is being set back.
        button->setEnabled(idle && !settingBack());
        button->setToolTip(tip);
    }
}

void AutotuneWizard::displayFirstTest()
{
    // The first page has no Back.
    setBusy(false, false);
    ui->next->setText(QString::fromLatin1(NEXT_TEXT));
    ui->subtitle->setText(QString::fromLatin1(STEP_1_TEXT));
    Ui::WizardInitialScreen form;
    setMainWidget(form);
    // Called after setMainWidget(), since it searches the new page for its spin boxes.
    connectInputsAndDisplays();
    state = StaticPage;
    // Each page connects its own Launch; the old page's connection went with its button.
    connect(form.launch, &QPushButton::clicked, this, &AutotuneWizard::startStaticTest);
    form.results->hide();
    // setBusy() ran before this page existed, so its Launch state is set here.
    holdLaunchWhileSettingBack();
}

void AutotuneWizard::displaySecondTest()
{
    setBusy(false, true);
    ui->next->setText(QString::fromLatin1(NEXT_TEXT));
    ui->subtitle->setText(QString::fromLatin1(STEP_2_TEXT));
    Ui::SecondAutotuneTest form;
    setMainWidget(form);
    connectInputsAndDisplays();
    state = DynamicPage;
    connect(form.launch, &QPushButton::clicked, this, &AutotuneWizard::startDynamicTest);
    // The hall table is set up once the page holding it exists; its cells stay blank until a spin
    // succeeds.
    initializeTableWidget();
    form.results->hide();
    holdLaunchWhileSettingBack();
}

void AutotuneWizard::displayMotionWarning()
{
    // The warning page has no Launch; Next leads on to the spinning test.
    state = WarningPage;
    setBusy(false, true);
    ui->next->setText(QString::fromLatin1(NEXT_TEXT));
    ui->subtitle->setText(QString::fromLatin1(STEP_2_TEXT));
    Ui::MotionWarning form;
    setMainWidget(form);
}

void AutotuneWizard::displayCompletion()
{
    state = CompletionPage;
    // From the completion page Next closes the wizard, which frees it.
    ui->next->setText(QStringLiteral("Finish"));
    ui->subtitle->setText(QStringLiteral("Done"));
    Ui::CalibrationCompleted form;
    setMainWidget(form);
}

void AutotuneWizard::comError()
{
    Ui::CommError form;
    genericError(CommErrorPage, form);
}

void AutotuneWizard::explainUnfinishedTest(TestSettingsRestorer::Outcome outcome)
{
    // The communication error page's labels are rewritten when found; a missing label is skipped.
    if (auto* title = pageWidget<QLabel>(QStringLiteral("label")))
        title->setText(QString::fromLatin1(TEST_NOT_ENDED_TITLE));
    if (auto* advice = pageWidget<QLabel>(QStringLiteral("label_2"))) {
        // Only SetBack says the test ended late; any other outcome says the motor may still run.
        advice->setText(QString::fromLatin1(outcome == TestSettingsRestorer::Outcome::SetBack ? TEST_ENDED_LATE_TEXT
                                                                                             : TEST_MAY_RUN_TEXT));
    }
}

void AutotuneWizard::connectionError()
{
    Ui::ConnectionError form;
    genericError(ConnectionErrorPage, form);
}

// ---------------------------------------------------------------------------
// Navigation and closing
// ---------------------------------------------------------------------------

void AutotuneWizard::processNext()
{
    // DynamicRunning is still the state after a spin that ended with NoFailure, which changes no
    // page; Next then leads to completion. Error pages disable Next and fall to the default.
    switch (state) {
    case StaticComplete:
    case StaticPage:
    case MotionFaultPage:
        displayMotionWarning();
        break;
    case DynamicPage:
    case DynamicRunning:
        displayCompletion();
        break;
    case WarningPage:
        displaySecondTest();
        break;
    case CompletionPage:
        close();
        break;
    default:
        break;
    }
}

void AutotuneWizard::processBack()
{
    switch (state) {
    case DynamicPage:
    case CompletionPage:
        displayMotionWarning();
        break;
    case WarningPage:
    case DynamicRunning:
    case CommErrorPage:
    case FaultPage:
    case ConnectionErrorPage:
        displayFirstTest();
        break;
    case MotionFaultPage:
        // The motion fault page relabels Back as "Retest"; its label is put back here before the
        // spinning test page returns.
        ui->back->setText(QString::fromLatin1(BACK_TEXT));
        displaySecondTest();
        break;
    default:
        break;
    }
}

void AutotuneWizard::showStillRunning(const QString& text)
{
    // The box is modal and the wizard stays open behind it.
    QMessageBox::information(this, QStringLiteral("Continuing"), text, QMessageBox::Ok);
}

void AutotuneWizard::cancel()
{
    // While a test runs, each way of closing is refused with a box; the bracketed number differs
    // by path: 1 cancel, 2 reject, 3 close event.
    if (idle) {
        dropMotorCheck();
        close();
        deleteLater();
    } else {
        showStillRunning(QStringLiteral("Still running motor test...[1]"));
    }
}

void AutotuneWizard::reject()
{
    if (idle) {
        // Escape and reject() come through here: the dialog is hidden first, then cancel() does
        // the same teardown as the Cancel button.
        QDialog::reject();
        cancel();
    } else {
        showStillRunning(QStringLiteral("Still running motor test...[2]"));
    }
}

void AutotuneWizard::closeEvent(QCloseEvent* event)
{
    if (idle) {
        cancel();
        event->accept();
    } else {
        event->ignore();
        showStillRunning(QStringLiteral("Still running motor test...[3]"));
    }
}

// ---------------------------------------------------------------------------
// Starting a test
// ---------------------------------------------------------------------------

void AutotuneWizard::startStaticTest()
{
    // Returns at once while a set-back is still running, even if Launch was clicked.
    if (settingBack())
        return;
    state = StaticPage;
    // testKind 0 is the static test and 1 the spinning test; it is read when the check ends and by
    // flashSaveWasInterrupted() for Back.
    testKind = 0;
    motorCheckPhase = 0;
    checkMotorSpinning();
}

void AutotuneWizard::startDynamicTest()
{
    if (settingBack())
        return;
    state = DynamicRunning;
    testKind = 1;
    motorCheckPhase = 0;
    checkMotorSpinning();
}

void AutotuneWizard::checkMotorSpinning()
{
    // Phase 0 sends the reads; phase 1 is the re-entry from comSuccess once they complete.
    if (motorCheckPhase == 0) {
        // The read's completion is the answer; the link's error ends the
        // check, so that no later completion of another request (a read-all
        // once the controller answers again) can start a test by itself.
        connect(link, &KestrovaineCom::comSuccess, this, &AutotuneWizard::checkMotorSpinning,
                Qt::UniqueConnection);
        connect(link, &KestrovaineCom::comError, this, &AutotuneWizard::dropMotorCheck, Qt::UniqueConnection);
        motorCheckPhase = 1;
        // One chain, one completion: a discovery that may still run (an
        // earlier test's), the motor's speed, then the throttle.
        link->oneRead(MOTOR_DISCOVER_ADDR, 1);
        link->oneRead(MOTOR_RPM_ADDR, 1);
        link->oneRead(TORQUE_COMMAND, 1);
        return;
    }

    // Both connections go before anything else, so no later completion re-enters this check.
    dropMotorCheck();
    // The test's first write, the gate's way, with 481 and 263 just read:
    // a controller not identified, or one whose discovery may run, is not
    // tested. Nor is a motor that turns without one.
    KestrovaineCom::Status verdict = link->judgeWriteOf(MOTOR_DISCOVER_ADDR, {1});
    // Example: the gate answers StatusSuccess but the speed register reads 12; the verdict becomes
    // StatusMotorMayRun and Launch is refused with it.
    if (verdict == KestrovaineCom::StatusSuccess && device->getParameter(MOTOR_RPM_ADDR)->getRegisterValue() != 0)
        verdict = KestrovaineCom::StatusMotorMayRun;
    if (verdict != KestrovaineCom::StatusSuccess) {
        // No test starts and the wizard stays idle; receivers of launchRefused get the verdict.
        emit launchRefused(verdict);
        return;
    }
    const double torque = device->getParameter(TORQUE_COMMAND)->getValue();
    // qFuzzyCompare() cannot compare with zero, so 1 is added to both sides: a torque of 0.0
    // passes, one of 0.5 brings up the box.
    if (!qFuzzyCompare(torque + 1.0, 1.0)) {
        QMessageBox::warning(this, QStringLiteral("Motor is Running"),
                             QStringLiteral("To start this test, you must stop you motor from running. \n"
                                            "Please make sure your throttle is not on before starting the test."),
                             QMessageBox::Ok);
        return;
    }
    if (testKind == 0)
        discoverStaticAutotune();
    else
        discoverDynamicAutotune();
}

void AutotuneWizard::dropMotorCheck()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &AutotuneWizard::checkMotorSpinning);
    disconnect(link, &KestrovaineCom::comError, this, &AutotuneWizard::dropMotorCheck);
    motorCheckPhase = 0;
}

void AutotuneWizard::discoverStaticAutotune()
{
    if (auto* bar = pageWidget<QProgressBar>()) {
        bar->show();
        // A range of 0 to 0 turns the bar into a busy indicator until fillProgress() sets a real
        // range.
        bar->setMaximum(0);
        bar->setMinimum(0);
    }
    setResultsShown(false);
    setBusy(true, false);
    // Connected for this run only; the first outcome cuts both connections again.
    connect(staticTest, &StaticAutotune::staticSuccess, this, &AutotuneWizard::finishedDiscoverStaticAutotune,
            Qt::UniqueConnection);
    connect(staticTest, &StaticAutotune::reportError, this, &AutotuneWizard::handleStaticErrors,
            Qt::UniqueConnection);
    staticTest->startTest();
}

void AutotuneWizard::discoverDynamicAutotune()
{
    auto* direction = pageWidget<QCheckBox>();
    if (auto* bar = pageWidget<QProgressBar>()) {
        bar->show();
        bar->setMaximum(0);
        bar->setMinimum(0);
        bar->setValue(-1);
    }
    setResultsShown(false);
    setBusy(true, false);
    connect(dynamicTest, &DynamicAutotune::dynamicSuccess, this, &AutotuneWizard::finishedDiscoverDynamicAutotune,
            Qt::UniqueConnection);
    connect(dynamicTest, &DynamicAutotune::reportError, this, &AutotuneWizard::handleDynamicErrors,
            Qt::UniqueConnection);
    // The direction comes from the page's checkbox, unticked again after the start, so the next
    // run goes forward unless it is ticked anew.
    const bool reverse = direction && direction->isChecked();
    dynamicTest->startTest(reverse);
    if (reverse)
        direction->setChecked(false);
}

// ---------------------------------------------------------------------------
// Outcomes
// ---------------------------------------------------------------------------

void AutotuneWizard::cutStaticTest()
{
    // Cut on each outcome, so that only the first result of a run moves the pages; the next Launch
    // connects again.
    disconnect(staticTest, &StaticAutotune::staticSuccess, this, &AutotuneWizard::finishedDiscoverStaticAutotune);
    disconnect(staticTest, &StaticAutotune::reportError, this, &AutotuneWizard::handleStaticErrors);
}

void AutotuneWizard::cutDynamicTest()
{
    disconnect(dynamicTest, &DynamicAutotune::dynamicSuccess, this,
               &AutotuneWizard::finishedDiscoverDynamicAutotune);
    disconnect(dynamicTest, &DynamicAutotune::reportError, this, &AutotuneWizard::handleDynamicErrors);
}

void AutotuneWizard::fillProgress()
{
    if (auto* bar = pageWidget<QProgressBar>()) {
        // A range of 100 with value 100 turns the busy indicator into a full bar.
        bar->setMaximum(100);
        bar->setValue(100);
    }
}

void AutotuneWizard::setResultsShown(bool shown)
{
    if (auto* results = pageWidget<QWidget>(QStringLiteral("results")))
        results->setVisible(shown);
}

void AutotuneWizard::finishedDiscoverStaticAutotune()
{
    // Back stays off after the static test; Next leads to the motion warning.
    cutStaticTest();
    state = StaticComplete;
    fillProgress();
    setResultsShown(true);
    setBusy(false, false);
}

void AutotuneWizard::handleStaticErrors(StaticAutotune::ErrorType type)
{
    cutStaticTest();
    switch (type) {
    case StaticAutotune::CommFailure:
        state = CommErrorPage;
        comError();
        // A discovery that overran turns the generic communication page into one that says how the
        // test ended.
        if (staticTest->discoveryOverran())
            explainUnfinishedTest(staticTest->restoreOutcome());
        break;
    case StaticAutotune::MotorNotDetected:
        state = ConnectionErrorPage;
        connectionError();
        break;
    case StaticAutotune::FaultsPresent:
        state = FaultPage;
        faultError();
        break;
    case StaticAutotune::FlashInterrupted:
        // The page stays as it was, and no settings note is added.
        flashSaveWasInterrupted();
        return;
    }
    tellSettingsLeft(staticTest->settingsRestorer());
}

void AutotuneWizard::finishedDiscoverDynamicAutotune()
{
    cutDynamicTest();
    // The hall results go in before the busy state ends and the results frame is shown.
    state = DynamicPage;
    showSpinningResults();
    fillProgress();
    setBusy(false, true);
    populateHallInformation();
    setResultsShown(true);
}

void AutotuneWizard::handleDynamicErrors(DynamicAutotune::ErrorType type)
{
    cutDynamicTest();
    switch (type) {
    case DynamicAutotune::NoFailure:
        // The test has ended all the same: the page stays, the guard goes.
        setBusy(false, true);
        break;
    case DynamicAutotune::CommFailure:
        state = CommErrorPage;
        comError();
        if (dynamicTest->discoveryOverran())
            explainUnfinishedTest(dynamicTest->restoreOutcome());
        break;
    case DynamicAutotune::MotorNotDetected:
        state = ConnectionErrorPage;
        connectionError();
        break;
    case DynamicAutotune::FlashInterrupted:
        flashSaveWasInterrupted();
        break;
    case DynamicAutotune::FaultsPresent:
        state = FaultPage;
        faultError();
        break;
    case DynamicAutotune::SpinFailure:
        if (dynamicTest->motorStalled()) {
            // A stalled motor often leaves no fault: the page says why the
            // test failed before whatever faults there are.
            QString stalled = QString::fromLatin1(MOTOR_STALLED_TEXT);
            // The newline goes in only when a fault list follows.
            if (!getFaultText().isEmpty())
                stalled += QLatin1Char('\n');
            motionFaultError(&stalled);
        } else {
            motionFaultError();
        }
        break;
    }
    // A spin that ended without failure, or whose flash save was interrupted, leaves no settings
    // note.
    if (type != DynamicAutotune::NoFailure && type != DynamicAutotune::FlashInterrupted)
        tellSettingsLeft(dynamicTest->settingsRestorer());
}

void AutotuneWizard::tellSettingsLeft(TestSettingsRestorer* restorer)
{
    // Reset first, so that a note from an earlier page is no longer updated by a late restore.
    settingsNote.clear();
    settingsNoteFrom = nullptr;
    const TestSettingsRestorer::Outcome outcome = restorer->lastOutcome();
    // A note is only added when the restore left settings behind and the outcome was MotorMayRun
    // or AwaitingController.
    if ((outcome != TestSettingsRestorer::Outcome::MotorMayRun
         && outcome != TestSettingsRestorer::Outcome::AwaitingController)
        || restorer->settingsLeft().isEmpty())
        return;
    // The page's own text: the fault list, or the advice.
    if (auto* faults = pageWidget<QTextBrowser>(QStringLiteral("faultText"))) {
        settingsNote = faults;
        // The page's own text is kept apart, so a later note replaces the earlier one instead of
        // piling up.
        settingsNoteBase = faults->toPlainText();
    } else if (auto* description = pageWidget<QLabel>(QStringLiteral("faultDescriptionLabel"))) {
        settingsNote = description;
        settingsNoteBase = description->text();
    } else if (auto* advice = pageWidget<QLabel>(QStringLiteral("label_2"))) {
        settingsNote = advice;
        settingsNoteBase = advice->text();
    }
    // The page tells how a set-back that awaits the controller ends.
    settingsNoteFrom = restorer;
    showSettingsNote(PendingSetBacks::settingsNote(restorer, device));
}

void AutotuneWizard::showSettingsNote(const QString& note)
{
    if (!settingsNote)
        return;
    // Example: a base of "*Faults" and a note "Settings left" gives "*Faults", a blank line, then
    // "Settings left"; with no base the note stands alone.
    const QString text = settingsNoteBase.isEmpty() ? note : settingsNoteBase + QStringLiteral("\n\n") + note;
    if (auto* browser = qobject_cast<QTextBrowser*>(settingsNote.data()))
        browser->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(settingsNote.data()))
        label->setText(text);
    settingsNote->updateGeometry();
}

void AutotuneWizard::lateRestoreEnded()
{
    // Launch is refreshed whichever restorer ended its late restore.
    holdLaunchWhileSettingBack();
    auto* restorer = qobject_cast<TestSettingsRestorer*>(sender());
    // The note changes only when the restorer that ended is the one the page's note came from.
    if (!restorer || restorer != settingsNoteFrom)
        return;
    if (PendingSetBacks::hasSettingsNote(restorer))
        showSettingsNote(PendingSetBacks::settingsNote(restorer, device));
}

void AutotuneWizard::flashSaveWasInterrupted()
{
    if (auto* bar = pageWidget<QProgressBar>())
        bar->hide();
    setResultsShown(false);
    // The state is unchanged, so the same page stays; Back is enabled only on the spinning test
    // page.
    setBusy(false, testKind == 1);
}

// ---------------------------------------------------------------------------
// Values on the pages
// ---------------------------------------------------------------------------

void AutotuneWizard::connectInputsAndDisplays()
{
    const QList<QDoubleSpinBox*> boxes = ui->mainFrame->findChildren<QDoubleSpinBox*>();
    for (QDoubleSpinBox* box : boxes) {
        const QVariant address = box->property("address");
        // Only spin boxes with an "address" property from the form are bound to a parameter.
        if (!address.isValid())
            continue;
        Parameter* parameter = device->getParameter(address.toInt());
        parameter->connectDisplay(box);
        // Values arrive through followRegister instead of straight into the
        // box, which would replace a number being typed.
        QObject::disconnect(parameter, &Parameter::displayChanged, box, &QDoubleSpinBox::setValue);
        followRegister(box, parameter);
        TypedValueEntry::install(box);
    }
}

QString AutotuneWizard::getFaultText()
{
    QString text;
    bool hintGiven = false;
    // Bits are listed in ascending bit order. Example: bits 1 and 9 both set give the hint once,
    // for bit 1, and then bit 9 by its own name.
    if (auto* faults = dynamic_cast<BitVector*>(device->getParameter(FAULTS_ADDR))) {
        const QMap<int, QString> bits = *faults->getBitDefs();
        for (auto it = bits.constBegin(); it != bits.constEnd(); ++it) {
            if (!faults->getBit(it.key()))
                continue;
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            if ((it.key() == PHASE_OVERCURRENT_BIT || it.key() == INSTANT_PHASE_OVERCURRENT_BIT) && !hintGiven) {
                text += QString::fromLatin1(PHASE_OVERCURRENT_HINT);
                hintGiven = true;
            } else {
                text += QLatin1Char('*') + it.value();
            }
        }
    }
    // The second fault register's bits follow, each by name only.
    if (auto* faults2 = dynamic_cast<BitVector*>(device->getParameter(FAULTS_2_ADDR))) {
        const QMap<int, QString> bits = *faults2->getBitDefs();
        for (auto it = bits.constBegin(); it != bits.constEnd(); ++it) {
            if (!faults2->getBit(it.key()))
                continue;
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QLatin1Char('*') + it.value();
        }
    }
    return text;
}

void AutotuneWizard::faultError()
{
    Ui::FaultError form;
    genericError(FaultPage, form);
    // The fault list is set after genericError() built the page holding the label.
    form.faultDescriptionLabel->setText(getFaultText());
    form.faultDescriptionLabel->updateGeometry();
}

void AutotuneWizard::motionFaultError(QString* prefix)
{
    Ui::MotionFaultError form;
    QWidget* page = genericError(MotionFaultPage, form);
    form.faultText->setText(prefix ? *prefix + getFaultText() : getFaultText());
    form.faultText->updateGeometry();
    // processBack() on this page puts the label back before the spinning test returns.
    ui->back->setText(QStringLiteral("Retest"));
    // Save Values has the link write all parameters; Clear Faults asks the link to clear the
    // controller's faults.
    connect(form.saveValues, &QPushButton::clicked, link, &KestrovaineCom::writeAll);
    connect(form.clearFaults, &QPushButton::clicked, this, &AutotuneWizard::onclearFaults_clicked);
    bindMotionFaultRows(page);
}

void AutotuneWizard::bindMotionFaultRows(QWidget* page)
{
    // Rows are keyed by address, in ascending order; a widget whose address property is not a
    // number is skipped.
    QMap<int, QWidget*> rows;
    const QList<QWidget*> widgets = page->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QVariant property = widget->property("address");
        bool isNumber = false;
        const int address = property.toInt(&isNumber);
        if (property.isValid() && isNumber)
            rows.insert(address, widget);
    }

    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        Parameter* parameter = device->getParameter(it.key());
        QWidget* row = it.value();
        // The row's first label and first spin box belong to its parameter.
        if (auto* label = row->findChild<QLabel*>()) {
            // Wide enough for the name with the unsaved mark, shown without it.
            label->setText(parameter->getName() + QStringLiteral("**"));
            label->setMinimumWidth(label->sizeHint().width());
            label->setText(parameter->getName());
            // The form's own help stays where the dictionary has none.
            if (!parameter->getTooltip().isEmpty())
                label->setToolTip(parameter->getTooltip());
        }
        auto* box = row->findChild<QDoubleSpinBox*>();
        if (!box)
            continue;
        // The box shows the register before it is connected, and a box value
        // that only repeats what the register shows is no edit: showing a
        // value never writes it back (rounding could change the raw word).
        box->setSuffix(parameter->getUnits());
        box->setDecimals(parameter->numDecimals());
        // The maximum is raised before setValue(), so a value above QDoubleSpinBox's default
        // maximum of 99.99 is not clipped.
        box->setMaximum(MOTION_FAULT_BOX_MAXIMUM);
        box->setValue(parameter->getValue());
        TypedValueEntry::install(box);
        // Connected after the first setValue(), so showing the register's value does not write it
        // back.
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, [parameter](double value) {
            if (!showsParameterValue(parameter, value))
                parameter->setValue(value);
        });
        // Later register values arrive through followRegister(), whose setValue() reaches the
        // lambda above, which drops it as a repeat of the display.
        followRegister(box, parameter);
    }
}

void AutotuneWizard::onclearFaults_clicked()
{
    // 508 = 1, written, then the fault block read again.
    link->clearFaults();
}

void AutotuneWizard::initializeTableWidget()
{
    auto* table = pageWidget<QTableWidget>(QStringLiteral("hallTable"));
    // A page without the table, like any page but the spinning test, is left alone.
    if (!table)
        return;
    table->setRowCount(2);
    table->setColumnCount(HALL_STATES);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(QString::fromLatin1(HALL_TABLE_STYLE));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < HALL_STATES; ++column) {
            const QString caption = QStringLiteral("Hall [") + QString::number(column) + QStringLiteral("]");
            QTableWidgetItem* item = table->item(row, column);
            // An item the form already has takes the caption in either row; a new one gets it in
            // row 0 and a blank in row 1, which populateHallInformation() fills.
            if (item) {
                item->setText(caption);
            } else {
                item = new QTableWidgetItem(row == 0 ? caption : QStringLiteral(" "));
                table->setItem(row, column, item);
            }
            item->setTextAlignment(Qt::AlignCenter);
        }
    }
    // Disabled so its cells are shown and never selected or edited.
    table->setEnabled(false);
}

void AutotuneWizard::showSpinningResults()
{
    HallChecker* checker = dynamicTest->getHallChecker();
    auto* offsetRow = pageWidget<QWidget>(QStringLiteral("hallOffsetWidget"));
    auto* offsetValue = pageWidget<QLabel>(QStringLiteral("hallOffsetValue_2"));
    auto* warning = pageWidget<QLabel>(QStringLiteral("hallWarning"));
    auto* status = pageWidget<QLabel>(QStringLiteral("hallStatusText"));
    // All four widgets are needed; without any one of them no results are shown.
    if (!offsetRow || !offsetValue || !warning || !status)
        return;

    if (checker->isHallFailure()) {
        offsetRow->hide();
        status->setText(checker->getStatusText());
        status->adjustSize();
        warning->setText(checker->getWarningText());
        warning->show();
    } else {
        // Six significant digits: an offset of 12.3456789 shows as "12.3457 degrees".
        offsetValue->setText(QString::number(checker->getHallOffSet(), 'g', 6) + QStringLiteral(" degrees"));
        offsetRow->show();
        status->setText(checker->getStatusText());
        status->adjustSize();
        warning->hide();
    }
    if (!dynamicTest->resultsWritten()) {
        // The hall warning, when there is one, stays in front of the text about unwritten results.
        const QString hallWarning = checker->isHallFailure() ? warning->text() + QLatin1Char('\n') : QString();
        // What the page says of the marks is what the window shows.
        const QList<int> results = DynamicAutotune::resultRegisters();
        const QList<int> unsaved = device->getUnsavedValues().keys();
        const auto isUnsaved = [&unsaved](int address) { return unsaved.contains(address); };
        // The measured Kv, the result the page names, may be the one the
        // controller runs already: it shows no mark then.
        const char* text = RESULTS_NOT_WRITTEN_TEXT;
        // Example: with result registers A, B and C, none unsaved gives the held text, only B
        // unsaved gives the partial text, and A unsaved gives the full one.
        if (std::none_of(results.cbegin(), results.cend(), isUnsaved))
            text = RESULTS_HELD_TEXT;
        else if (!isUnsaved(results.constFirst()))
            text = SOME_RESULTS_NOT_WRITTEN_TEXT;
        warning->setText(hallWarning + QString::fromLatin1(text));
        warning->setWordWrap(true);
        warning->show();
    }
}

void AutotuneWizard::populateHallInformation()
{
    auto* table = pageWidget<QTableWidget>(QStringLiteral("hallTable"));
    QList<int> sectors;
    for (int state = 0; state < HALL_STATES; ++state) {
        // Each state's sector sits at consecutive addresses from FIRST_AUTOTUNE_HALL_SECTOR_ADDR,
        // truncated to an int; values outside 0 to 5 show as "-".
        const int sector = static_cast<int>(device->getParameter(FIRST_AUTOTUNE_HALL_SECTOR_ADDR + state)->getValue());
        sectors.append(sector);
        if (table && table->item(1, state))
            table->item(1, state)->setText(sector > 5 || sector < 0 ? QStringLiteral("-") : QString::number(sector));
    }

    // Each pattern matches only when all eight sectors equal the list in order; any other list
    // keeps the generic heading.
    static const QList<int> bafang = {15, 2, 4, 3, 0, 1, 5, 15};
    static const QList<int> ezee = {15, 3, 1, 2, 5, 4, 0, 15};
    QString text = QStringLiteral("Detected Hall Pattern:");
    if (sectors == bafang)
        text = QStringLiteral("Bafang standard hall pattern detected.");
    else if (sectors == ezee)
        text = QStringLiteral("eZee / Crystalyte standard hall pattern detected.");
    if (auto* label = pageWidget<QLabel>(QStringLiteral("hallStandardLabel")))
        label->setText(text);
}
