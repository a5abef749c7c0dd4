// A random walk through the main window against two simulated controllers:
// the user's acts (edits, typed entries, Save, Read, Restore, a parameter
// file, the wizard, the Dev Screen, Preferences, the access level, another
// port, closing) interleaved with the controller's events (silence, a pulled
// cable, a power cycle or a swap as a rider makes them, refusals, motor
// discovery scenarios), all drawn from one seed. After every step the walk
// checks what a user and the controller can check:
// - the controllers' own rules (ksim's "invariants") hold;
// - the "**" marks, List Unsaved Parameters and the close question's count
//   agree, and a Save writes exactly the registers they name;
// - a row that shows a value the user did not set shows what the controller
//   last reported;
// - nothing is written in a step in which the user asked for no write.
// The first finding ends the walk; the seed and the numbered steps replay it.
#ifndef WALKER_H
#define WALKER_H

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "connectedwindow.h"
#include "ksim.h"

class MainWindow;
class QAbstractButton;
class QDoubleSpinBox;
class QWidget;

namespace walk {

// One simulated controller on a port of its own.
struct Controller
{
    QString name;
    QString port;
    ksim::Simulator sim;
    int serialNumber = 0;
    // The log entries already taken into reported.
    size_t logSeen = 0;
    // Register -> the word the controller last reported: the last answered
    // read that held it, or the last answered write of it.
    QMap<int, int> reported;
};

// A register row of the window's editable tabs.
struct Row
{
    int address = 0;
    int bit = -1;
    QWidget* container = nullptr;
};

class Walker : public QObject
{
public:
    Walker(quint32 walkSeed, int stepTotal);
    ~Walker() override;

    // Starts both controllers and the window, connected to the first one.
    bool setUp(QString* error);
    // Runs the steps; false at the first finding (report() says what).
    bool run();
    // The seed, the steps run (numbered) and the finding, if any.
    QString report() const;
    int stepsRun() const { return int(steps.size()); }

private:
    // What a step is, for the checks after it.
    enum class Kind {
        UserLocal,      // changes values in the window only
        UserReads,      // asks the controller for values, writes nothing
        UserWrites,     // a write the user asked for
        UserSave,       // Save: writes exactly what is unsaved
        Controller,     // the controller's own event
    };

    struct Step
    {
        int number = 0;
        QString text;
        QStringList boxes;
    };

    // Drawing and doing steps.
    QString drawStep();
    QString drawAnyStep();
    Kind kindOf(const QString& step) const;
    bool perform(const QString& step);

    // User acts.
    void editRow(const QStringList& w);
    void typeIntoRow(const QStringList& w);
    void pressTabButton(const QString& name);
    void saveWith(const QString& name);
    void importFile(const QStringList& w);
    void runWizard(const QString& what);
    void devScreenWrite(const QStringList& w);
    void devScreenRead();
    void preferences(const QStringList& w);
    void tickAccessLevel();
    void switchPort();
    void closeWindow(const QString& answer);
    void chooseTab(int index);
    // Controller events.
    bool simCommand(Controller& c, const QString& command);
    void riderEvent(const QString& what);
    // The controller falls silent (and is lost) or answers again (and is
    // read).
    void setMuted(bool on);
    // The controller misses the next requests.
    void missRequests(int count);
    void idle(int checks);

    // The window.
    bool openWindow(QString* error);
    void activateWindow();
    bool waitConnectedAndRead(int timeoutMs);
    bool settle(int timeoutMs = 60000);
    void collectRows();
    // A click on a button of a tab, as a user makes it: the tab shown, the
    // mouse on the button. False when the button is not on a tab shown or
    // disabled.
    bool clickOnTab(QAbstractButton* button);
    // Ends a number being typed as a click elsewhere does.
    void endEntryByClickingElsewhere();
    // Waits for the condition; a wait that times out is noted in the step.
    bool waitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs);
    double fraction();
    int pick(int n);

    // Checks after a step; false with the finding noted.
    bool check(Kind kind, size_t logBeforeA, size_t logBeforeB);
    bool checkInvariants();
    bool checkNoWrites(size_t logBeforeA, size_t logBeforeB);
    bool checkSave(size_t logBefore);
    bool checkMarks();
    bool checkRows();
    // Closes the window as the user does and answers the close question
    // with the button; the question's text, empty when none came.
    QString closeAnswering(QMessageBox::StandardButton answer);
    // Opens the close question and answers Cancel; -1 when none opened.
    int closeQuestionCount(bool* closed);
    QStringList unsavedList(bool* shown);
    void updateReported(Controller& c);
    void noteUserChanges(const QMap<int, int>& before);
    // The registers a write the user asked for sent (a test's settings, the
    // controller's rate) are the user's.
    void noteWrittenByUser(size_t logBefore);
    // The registers the controller was sent data for since the log entry
    // (the access level's close and the commit left out).
    static QSet<int> registersWritten(const Controller& c, size_t logBefore);
    QMap<int, int> rowValues() const;
    bool rowShowsWord(const Row& row, int word, QString* shown) const;
    // The row shows a value the program derives from others and marks as an
    // unsaved edit, as it is meant to.
    bool derivedByTheProgram(const Row& row) const;
    // Another controller (or a new window): the user's edits are gone.
    void forgetTheUsersEdits();
    // Follows a port the window chose without the user.
    void followChosenPort();
    // Notes in the step what it wrote, what is unsaved, whether the window
    // counts the controller connected.
    void noteStepOutcome(size_t logBeforeA, size_t logBeforeB);
    void fail(const QString& what);

    Controller& current() { return *controllers[currentController]; }

    quint32 seed;
    int stepCount;
    std::mt19937 rng;
    QString failure;
    // The requests the controllers saw in the step that failed.
    QStringList stepLog;
    std::vector<Step> steps;

    kvtest::WorkingFolder folder;
    std::unique_ptr<Controller> controllers[2];
    int currentController = 0;
    // The controller the window read in full last: edits belong to it.
    int lastIdentified = 0;
    std::unique_ptr<MainWindow> window;
    QList<Row> rows;
    QString importPath;

    // Boxes: every message box is answered (OK or its accepting button)
    // unless the step answers it itself; other dialogs are left to the step
    // that opened them, and closed (noted) when none did.
    QTimer answerer;
    QElapsedTimer stepClock;
    QSet<QString> titlesAnsweredByStep;
    bool dialogExpected = false;
    QStringList unexpectedDialogs;

    // The walk's record of the controllers and the user.
    bool muted[2] = {false, false};
    QSet<int> userSet;           // registers whose value the user set
    QSet<int> editedWithoutRow;  // registers the user edited or wrote outside the rows
    QPointer<QDoubleSpinBox> typing;   // a box the user is typing in
    int typingAddress = -1;
    QString typedText;
    // The registers List Unsaved Parameters named at the last check.
    QSet<int> listedLast;
    // Save: the unsaved registers when the button went down, and their
    // values then.
    QSet<int> namedAtPress;
    QMap<int, int> shownAtPress;
    bool savePressed = false;
    int nextSerial = 6001;
};

} // namespace walk

#endif // WALKER_H
