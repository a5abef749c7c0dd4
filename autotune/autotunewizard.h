#ifndef AUTOTUNEWIZARD_H
#define AUTOTUNEWIZARD_H

#include <QDialog>
#include <QPointer>

#include "dynamicautotune.h"
#include "kestrovainecom.h"
#include "staticautotune.h"

class Kestrovaine;
class KestrovaineCom;
class PendingSetBacks;
class QCloseEvent;
class QHideEvent;
class QString;

namespace Ui {
class AutotuneWizard;
}

// The modal dialog that leads the user through the motor autotune: page 1
// runs the static test, a warning page prepares the spinning test, page 2 runs
// the spinning-motor test and a completion page ends the wizard; four error
// pages report failed tests. Each page is built afresh from its form whenever
// it is shown, into the frame "mainFrame"; the wizard finds the page's widgets
// by object name or type afterwards. While a test runs the wizard is busy: the
// buttons are disabled and it refuses to close.
class AutotuneWizard : public QDialog
{
    Q_OBJECT

public:
    enum State {
        StaticComplete = 0,
        StaticPage = 1,
        DynamicPage = 2,
        WarningPage = 3,
        DynamicRunning = 4,
        CompletionPage = 5,
        CommErrorPage = 6,
        FaultPage = 7,
        MotionFaultPage = 8,
        ConnectionErrorPage = 9
    };
    Q_ENUM(State)

    AutotuneWizard(Kestrovaine* device, KestrovaineCom* link, QWidget* parent = nullptr);
    ~AutotuneWizard() override;

    State getState() const;
    bool isIdle() const;
    StaticAutotune* getStaticTest() const;
    DynamicAutotune* getDynamicTest() const;

    // The dialog's width on a screen of the given logical dots per inch:
    // wider on dense screens, unchanged up to 96.
    static int widenedWidth(int width, double dotsPerInch);

    // The text of the controller's active faults (registers 258 and 299).
    QString getFaultText();

    // The owner of the set-backs that outlive their wizard (not owned).
    // When the wizard closes, a failed test's set-back that still waits for
    // the controller goes on with it; while it has one pending, no test of
    // this wizard starts (Launch stays disabled and says why).
    void setPendingSetBacks(PendingSetBacks* owner);

signals:
    // Launch started no test: nothing was written, for this reason
    // (KestrovaineCom::StatusNotIdentified or StatusMotorMayRun). The
    // window that opened the wizard tells the user why.
    void launchRefused(KestrovaineCom::Status why);

public slots:
    void cancel();
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void processNext();
    void processBack();
    void checkMotorSpinning();
    void flashSaveWasInterrupted();
    void startStaticTest();
    void discoverStaticAutotune();
    void finishedDiscoverStaticAutotune();
    void handleStaticErrors(StaticAutotune::ErrorType type);
    void startDynamicTest();
    void discoverDynamicAutotune();
    void finishedDiscoverDynamicAutotune();
    void handleDynamicErrors(DynamicAutotune::ErrorType type);
    void comError();
    void onclearFaults_clicked();

private slots:
    // Forgets a motor check still waiting for its read of register 477.
    void dropMotorCheck();
    // A set-back that awaited the controller has ended (sent by the test's
    // TestSettingsRestorer).
    void lateRestoreEnded();

private:
    void displayFirstTest();
    void displaySecondTest();
    void displayMotionWarning();
    void displayCompletion();
    void emptyMainFrame();
    void setBusy(bool busy, bool back);
    // A test's set-back is under way, or waits for the controller (also
    // one of a wizard closed before).
    bool settingBack() const;
    // The owner of pending set-backs has one under way.
    bool setBacksElsewhere() const;
    // The wizard closes (wizardGoes: it is destroyed): the tests' set-backs
    // that still await the controller go to the owner of pending set-backs.
    void handOverSetBacks(bool wizardGoes);
    void hideEvent(QHideEvent* event) override;
    // Launch stays disabled while settingBack().
    void holdLaunchWhileSettingBack();
    template <class Form>
    QWidget* setMainWidget(Form& form);
    template <class Form>
    QWidget* genericError(State errorState, Form& form);

    void faultError();
    void motionFaultError(QString* prefix = nullptr);
    void connectionError();
    // The communication error page of a test whose discovery did not report
    // its end in time: what the controller did, and whether its settings
    // were set back.
    void explainUnfinishedTest(TestSettingsRestorer::Outcome outcome);
    // A failed test whose set-back gave up because the motor may still run,
    // or awaits a controller that did not answer: the error page adds which
    // of the test's settings the controller still runs, and, once a set-back
    // that awaited the controller has ended, how it ended.
    void tellSettingsLeft(TestSettingsRestorer* restorer);
    // The page's text as it was built, followed by the note.
    void showSettingsNote(const QString& note);
    void connectInputsAndDisplays();
    void bindMotionFaultRows(QWidget* page);
    void initializeTableWidget();
    void populateHallInformation();
    void showSpinningResults();
    // The page's progress bar at 100 of 100; its results area shown or hidden.
    void fillProgress();
    void setResultsShown(bool shown);
    void cutStaticTest();
    void cutDynamicTest();
    void showStillRunning(const QString& text);
    // A widget of the page on show, by name.
    template <class T>
    T* pageWidget(const QString& name) const;
    // The first widget of a type on the page on show.
    template <class T>
    T* pageWidget() const;

    State state = StaticPage;
    int motorCheckPhase = 0;
    int testKind = 0;
    bool idle = true;
    Ui::AutotuneWizard* ui;
    StaticAutotune* staticTest;
    DynamicAutotune* dynamicTest;
    Kestrovaine* device;
    KestrovaineCom* link;
    // The page text that tells of the test's settings left, and its text
    // without that note.
    QPointer<QWidget> settingsNote;
    QString settingsNoteBase;
    // The restorer whose late end the note tells.
    const TestSettingsRestorer* settingsNoteFrom = nullptr;
    PendingSetBacks* setBacks = nullptr;
};

#endif // AUTOTUNEWIZARD_H
