// A random walk through the main window against two simulated controllers:
// the user's acts (edits, typed entries, Save, Read, Restore, a parameter
// file, the wizard, the Dev Screen, Preferences, the access level, another
// port, closing) interleaved with the controller's events (silence, a pulled
// cable, a power cycle or a swap as a rider makes them, refusals, motor
// discovery scenarios) and states made on purpose (a box held open while the
// controller is switched off and on or swapped, the window closed while a
// reconnection's read runs, the port switched away and back, another serial
// number without a silence, the program restarted while a motor coasts, a
// Save or another write racing a controller coming up, a register edited
// and saved at once, another controller while the motor coasts or within a
// silence shorter than the connection check's period, a spinning test's
// results then a reconnection or the other port, Rated System Voltage
// changed, the other port going away, a Save whose commit's reply never
// comes, edits made while the controller cannot be identified, another
// controller while the firmware updater's box is open), all drawn from one
// seed.
// (ksim's own tests show that its rules see a write to a controller not
// read whole, one during a discovery and one while the motor coasts after
// it.) After every step it checks:
// - the controllers' own rules (ksim's "invariants") hold;
// - the "**" marks, List Unsaved Parameters and the close question's count
//   name the same registers, and, once a read-all of the window succeeded,
//   a row (a check box's bit included) that shows other than the working
//   memory the window holds is marked;
// - Save writes no register it does not name, and, when no box interrupted
//   it, writes every named one the controller did not already hold and
//   leaves nothing unsaved; each word it writes is the one shown at the
//   press;
// - Restore (no box) makes every row show what the controller reported
//   when the window made the record it shows (the walk's own record of
//   it; which record that is, is the window's decision);
// - a user's Read All (no box, read in full) leaves every row showing what
//   the controller reported;
// - a row that shows a value the user did not set shows what the controller
//   last reported to this window since its port was chosen (a value the
//   program derives, the reference PAS power and the voltage slider's gaps,
//   excepted while marked); Rated System Voltage changed leaves the word
//   of every register it scales that the new limits still hold;
// - nothing is written in a step in which the user asked for no write, and
//   the Dev Screen, the access box and Preferences write only their own
//   register (the wizard's writes are left to ksim's rules);
// - a number being typed is not taken in a step whose act does not end it
//   (another window made active, a box, the controller's events); ended
//   with Enter or Tab it becomes the number (or the nearest limit), with
//   Escape nothing;
// - no write but the access level's close reaches the chosen port's
//   controller while the window counts it lost or not identified;
// - the user's never-sent edits stay while the same controller is lost and
//   found or switched off and on;
// - a refusal of a write the user asked for ("Motor May Be Running", "Not
//   Written") is a finding when the controller was read whole and read
//   standing (481 and 263 at 0, 263 after the discovery's end) since it came
//   up, neither turns, and the window has it identified;
// - a controller that answers and can be read is found and read again in
//   time after a step that brings it back;
// - after a Save whose commit's reply never came, a row written that shows
//   a word the controller's flash does not hold is marked;
// - edits made while the controller could not be identified are not
//   dropped untold, nor shown as another controller's; the rate asked for
//   then is not written;
// - nothing reaches a controller put on the port while the firmware
//   updater held it before the window read it whole;
// - a spinning test's unsaved results show on no other controller, and
//   come back with their own;
// - every write reaches the controller the window took the one on its port
//   for (the walk numbers the controllers it puts on a port, and notes which
//   one each of the window's records was made for);
// - the checks alone see another controller taken on right after a check or
//   while the Dashboard plots; a silence while it plots, or one cutting a
//   reconnection's read-all short, is a loss;
// - Rated System Voltage set back gives its moved words back through an
//   event, and a controller with another one in flash shows its own words
//   at the pack's; an unwritten identity or rating edit leaves the model as
//   it was; Preferences' Cancel leaves no rate across a swap; a test's
//   writes are the user's edits again after a power cycle; a port picked and
//   picked back shows no box for the read it abandoned (walkstates.cpp).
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
#include "kestrovainecom.h"
#include "ksim.h"

class CommTimeoutAdjust;
class MainWindow;
class Parameter;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QWidget;

namespace walk {

inline constexpr int READ_FUNCTION = 0x03;
inline constexpr int WRITE_FUNCTION = 0x10;
inline constexpr int ACCESS_CODE_ADDR = 509;
// A request that closes the access level (509 := 0), which the link sends
// on its own.
bool isAccessClose(const std::vector<uint8_t>& r);
inline constexpr int COMMIT_ADDR = 511;
// What 511 reads once the controller has kept its working memory in flash.
inline constexpr int COMMIT_DONE_WORD = 4096;
inline constexpr int SERIAL_NUMBER_ADDR = 238;
inline constexpr int SERIAL_NUMBER_V6_ADDR = 2017;
inline constexpr int MAX_SPEED_ADDR = 229;
inline constexpr int MAX_POWER_ADDR = 73;
inline constexpr int MAX_PAS_POWER_ADDR = 122;
inline constexpr int RATED_VOLTAGE_ADDR = 70;
// Features: its bit 6 holds or frees words others' limits follow.
inline constexpr int FEATURES_ADDR = 212;
inline constexpr int MOTOR_RPM_ADDR = 263;
inline constexpr int MOTOR_DISCOVER_ADDR = 481;
inline constexpr int CONTROLLER_RATE_ADDR = 4;
inline constexpr int FAULT_CLEAR_ADDR = 508;
// How long the walk waits for what a step sets going: a reconnection needs
// three missed connection checks (a second apart) and a read-all.
inline constexpr int LOSS_MS = 30000;
inline constexpr int RECONNECT_MS = 60000;
inline constexpr int TEST_MS = 120000;
// The wizard's time limits (seconds) run this many times as fast.
inline constexpr int WIZARD_CLOCK_FACTOR = 4;
// The second controller: another serial number and other settings.
inline constexpr int SECOND_SERIAL = 5151;
// The power limits of the controllers put on a port, one after the other
// (none of them the first two controllers').
inline constexpr int TWIN_POWER_FIRST = 1103;
inline constexpr int TWIN_POWER_STEP = 7;
// The voltage slider's thresholds, bottom to top.
inline constexpr int VOLTAGE_SLIDER_REGISTERS[] = {142, 141, 194, 195};

struct Row;
bool isVoltageSliderRegister(int address);
// The boxes that tell of a write the gate refused.
bool isRefusalTitle(const QString& title);
// Registers the link writes on its own: the access level's close (509 :=
// 0) and the commit command (511).
bool isAccessClose(const std::vector<uint8_t>& r);
// A set of registers in ascending order, and as a text.
QList<int> sortedRegisters(const QSet<int>& set);
QString registerListText(const QSet<int>& set);
QString frameText(const std::vector<uint8_t>& r);
// The value widget of a row.
QDoubleSpinBox* spinOf(const Row& row);
QComboBox* comboOf(const Row& row);
QCheckBox* checkOf(const Row& row);
// The raw range a register may hold now.
std::pair<int, int> rawRange(Parameter* p);
// The raw value the register shows now for the controller's word: the word
// where its limits hold it, else the limit it is held at.
int heldWord(Parameter* p, int word);

// One simulated controller on a port of its own.
struct Controller
{
    QString name;
    QString port;
    ksim::Simulator sim;
    int serialNumber = 0;
    // The log entries already taken into reported.
    size_t logSeen = 0;
    // Register -> the word the controller last reported since the window
    // chose its port: the last answered read that held it, or the last
    // answered write of it.
    QMap<int, int> reported;
    // Since the controller last came up as the walk made it (a power cycle,
    // a swap, its link back, its port chosen, a new window): the blocks of
    // the read-all it answered, and the log positions of the reads that
    // found 481 and 263 at 0 (-1: none since).
    std::vector<bool> blocksRead;
    long discoveryIdleAt = -1;
    long standingAt = -1;
    // A discovery was seen running since it came up.
    bool discoverySeen = false;
    // A block of the read-all is refused (a simulator exception): the
    // controller cannot be read whole.
    bool readRefused = false;
    // Which controller is on the port: a number of the walk's own, new for
    // another controller put on it (a twin too), the same for one put back.
    int who = 0;
    // The register that holds its serial number (that of a V6 controller is
    // another).
    int serialAddress = 238;
    // From which position of the request log each controller was on the
    // port (the first from the start).
    std::vector<std::pair<size_t, int>> whoFrom;
    // The controller on the port when the request at this log position
    // arrived.
    int whoAt(size_t logIndex) const;
    // The log entries the write watch has judged.
    size_t watchSeen = 0;
    // At the watch's last look the window counted this controller connected
    // and identified (a write seen now may have gone out since then).
    bool watchSawItIdentified = true;
    // The window's record in use at the watch's last look (-1: none).
    int watchSawRecord = -1;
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
    // The time a walk of the steps may take (KV_WALK_SECONDS, when set):
    // past it, the walk stops before its next step and says so.
    static qint64 budgetMs(int steps);
    // No step takes longer (a dialog open longer ends it).
    static constexpr int STEP_LIMIT_MS = 240000;
    static constexpr int SECONDS_PER_STEP = 15;
    static constexpr int SECONDS_SPARE = 120;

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
        // The titles of the message boxes that opened in the step.
        QStringList boxes;
        // Their texts, of the boxes the walk answered.
        QStringList boxTexts;
        // What else the step saw (writes, waits, registers), for the report.
        QStringList notes;
    };

    // Drawing and doing steps.
    QString drawStep();
    QString drawAnyStep();
    Kind kindOf(const QString& step) const;
    // The controller reports a flash word of a register the program took as
    // kept (not unsaved) with another word.
    bool settingsNeverKnown(const QMap<int, int>& unsavedBefore, const QMap<int, int>& rowsBefore,
                            const QMap<int, int>& reportedBefore) const;
    // The step's set-aside box says the controller's settings differ.
    bool settingsDifferTold() const;
    // A box of the current step said these words.
    bool stepBoxSaid(const QString& words) const;
    // A row's register holds in the controller's working memory another word
    // than the controller last reported (except: a register left out).
    bool unseenWorkingChange(const Controller& c, int except) const;
    // The step's box said the edits made for a controller that could not be
    // read were discarded with it.
    bool unreadControllerEditsDiscardedTold() const;
    bool perform(const QString& step);

    // User acts.
    void editRow(const QStringList& w);
    // Notes the edits in view (unsavedInStep, rowsInStep) after an act.
    void noteEditsInView();
    void typeIntoRow(const QStringList& w);
    // The entry the user ended with Enter, Tab or Escape: what the register
    // became.
    void judgeEndedEntry(const Row& row, QDoubleSpinBox* box, const QString& text, const QString& end);
    void pressTabButton(const QString& name);
    void saveWith(const QString& name);
    void importFile(const QStringList& w);
    // beforeLaunch runs in the wizard just before its test is launched,
    // during once the test runs.
    void runWizard(const QString& what, const std::function<void()>& beforeLaunch = {},
                   const std::function<void()>& during = {});
    void devScreenWrite(const QStringList& w);
    void devScreenRead();
    // Opens Preferences as the user does (a number being typed is taken
    // first); the dialog, null when none showed.
    CommTimeoutAdjust* openPreferences();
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
    // Another controller on the same port (new serial number or a twin).
    void becomeAnotherController(Controller& c, bool newSerial);
    static int silencedCount(const Controller& c);
    // The states the program's knowledge of the controller is tested in.
    void holdBoxWhile(const QString& what, int rowIndex);
    void closeDuringReconnectionRead(const QStringList& w);
    void switchAwayAndBack();
    void anotherSerialWithoutSilence();
    void restartWhileCoasting(const QStringList& w);
    void saveWhileComingUp(const QStringList& w);
    // The write act a racewrite or coastrestart step names (Save,
    // Preferences, a Dev Screen write, the access level).
    void userWriteAct(const QStringList& w);
    void swapWhileCoasting(const QStringList& w);
    void swapInShortSilence(int silenceMs, bool usersRead);
    void spinThen(const QString& event);
    // States of the window's knowledge of the controller (walkstates.cpp).
    // Silences the controller once the window's next connection check has
    // read its identity registers (the check's last request); false when
    // none came in time (the trap is then removed).
    bool silenceAfterIdentityRead(Controller& c);
    // The window takes the controller on its port, identified, for the one
    // the walk numbered who.
    bool takenFor(int who) const;
    // The controller on the window's port answers, can be read and is taken
    // for itself; otherwise the step notes why it does nothing.
    bool identifiedOnItsPort(const QString& otherwise);
    // Waits for the window to stop taking the controller on the port for
    // the one before (numbered whoBefore); a finding, with how it came,
    // when the checks still take it so after a few of them.
    void expectSwapSeen(int whoBefore, const QString& how);
    void swapAfterIdentityRead(int silenceMs);
    void writeRightAfterSwap(const QStringList& w);
    void swapInCoastingUnseen(const QStringList& w);
    void testAroundSwap(const QStringList& w);
    void plotThrough(const QStringList& w);
    void oldControllerSwapped(const QStringList& w);
    void heldThenEvent(const QStringList& w);
    void ratedVoltageRoundTrip(const QStringList& w);
    void ratedVoltageInFlash(const QStringList& w);
    void identityEditUnwritten(const QStringList& w);
    void preferencesAcrossSwap(const QStringList& w);
    void testWritesThenPowerCycle(const QStringList& w);
    void portFlip(const QStringList& w);
    void dashboardReadCut();
    void restoreAfterReturn(const QStringList& w);
    // Swaps inside a Save's chain of writes (walkchains.cpp); the chains'
    // states, one step of a few drawn, or none (an empty text).
    void swapInChain(const QStringList& w);
    QString drawChainStep();
    // The same controller lost and found ("silence"), one request missed
    // ("miss"), switched off and on ("powercycle"), or the other port chosen
    // and this one again ("port").
    void sameControllerEvent(const QString& event);
    // A controller taken off a port, to be put back later: its flash and the
    // walk's name for it.
    struct OnPort {
        std::vector<uint16_t> flash;
        int who = 0;
        int serialNumber = 0;
        int serialAddress = 238;
        // The step's edits in view (unsavedInStep, rowsInStep) when the
        // other controller came: its own edits are set aside for it when
        // this one is put back, and it never comes back.
        QMap<int, int> unsavedInStep;
        QMap<int, int> rowsInStep;
    };
    OnPort takeOff(const Controller& c) const;
    // Puts the controller taken off back on the port (switched on: its
    // working memory is its flash).
    void putBack(Controller& c, const OnPort& earlier);
    // Puts another controller on the port: the default one with the profile
    // over it (its serial number in serialAddress), switched on.
    void putProfile(Controller& c, const QString& profile, int serialAddress);
    // Another controller (the default one with the profile over it) put on
    // the port for the step within a silence the window sees, more done to
    // it before it is switched on; the one taken off, to be put back by
    // endVisit() (unless the step found something).
    OnPort visitOnPort(Controller& c, const QString& profile, int serialAddress,
                       const std::function<void()>& more = {});
    void endVisit(Controller& c, const OnPort& earlier);
    // The controller on the port is replaced within a silence the window
    // sees (lost, then found and read): change puts the other one there.
    // The edits made before belong to the one taken off.
    void replaceDuringLoss(Controller& c, const std::function<void()>& change);
    // Rated System Voltage set to the word (its box ticked first); false
    // when the box cannot be set.
    bool setRatedVoltageWord(int word);
    // The value of a row's register set as the user sets it in its box;
    // true when the register holds the word then.
    bool setRowWord(int address, int word);
    // The register's word set in the box as the user sets it (the entry
    // ended by a click elsewhere); false when the box takes no value.
    bool setBoxWord(QDoubleSpinBox* box, int address, int word);
    // A Dev Screen read of the register, as the user asks it.
    void devScreenReadOf(int address);
    void changeRatedVoltage(double fractionOfRange);
    void otherPortGoesAway(bool listedAbove);
    void powerLimitThenTest(double fractionOfRange, const QString& test);
    // The reference PAS power shows the power limit (a finding otherwise).
    void checkPasPowerFollows(const QString& when);
    void notePasPowerFollowed();
    void closeWithEditsSetAside(const QStringList& w);
    void commitGoesUnanswered(const QStringList& w);
    void editWhileUnidentified(const QStringList& w);
    void swapWhileUpdaterAsks(const QStringList& w);
    // States of walkmore.cpp: the rows of registers whose scale is a
    // formula of another register's value (editsave's "formula" rows); the
    // row a Dev Screen write takes for the row drawn; the user's Dev Screen
    // write of the step's row, and the registers the controller runs then
    // and its flash does not hold ("quitmidread ... lost"); Rated System
    // Voltage changed once the controller's voltage slider thresholds break
    // the slider's gap and range ("ratedvoltage ... slider").
    QList<int> formulaScaledRows() const;
    int devWrittenRow(int row) const;
    QSet<int> writeRunUncommitted(const QStringList& w);
    void ratedVoltageWithSliderBroken(double fractionOfRange);
    // The spinning test's results (unsavedInStep, rowsInStep) are unsaved
    // again and shown, back on their controller's port.
    void judgeResultsBack();

    // The window.
    bool openWindow(QString* error);
    void activateWindow();
    bool waitConnectedAndRead(int timeoutMs);
    // Waits for the controller to be found and read, as the walk expects
    // after a step that brings it back; a controller that answers and can
    // be read whole that is not read in time is a finding.
    void expectFoundAgain();
    // The controller came up as the walk made it, or the window chose its
    // port (chosen: what it reported before no longer counts).
    void cameUp(Controller& c, bool chosen = false);
    // The controller was read whole since it came up, 481 and 263 read 0
    // (263 after any discovery's end), and neither turns now.
    bool readWholeAndStanding(Controller& c);
    // A write the user asked for was refused: a finding when the
    // controller was identified, read standing and runs no discovery.
    void judgeRefusal(KestrovaineCom::Status why);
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
    bool check(const QString& step, Kind kind, size_t logBeforeA, size_t logBeforeB);
    bool checkInvariants();
    bool checkNoWrites(size_t logBeforeA, size_t logBeforeB);
    // The step ticked the access level itself (the user's act): one write of
    // the code to 509 is the user's.
    bool accessOpenedInStep = false;
    bool checkSave(size_t logBefore);
    // After a Save no box interrupted: nothing stays unsaved. After one the
    // gate refused only at level 3: nothing it wrote and saw committed does.
    bool checkSaveCleared();
    bool checkPartSaveCleared();
    // After Restore: the rows show the Restore snapshot of the window's
    // record in use, as the walk took it.
    bool checkRestored();
    // After Restore: the registers without a row it left unsaved at their
    // first-read value are the user's edits (editedWithoutRow).
    void noteRestoredWithoutRow();
    // The window identified the controller on its port: the walk's record of
    // the window's record in use (which controller it was made for, its
    // Restore snapshot) is made, unless it exists.
    void noteWindowRecord();
    // The window's port's controller (its index), -1 for none of the two.
    int chosenController() const;
    // A write the user asked for wrote only the registers it names.
    bool checkUserWrites(const QString& step, size_t logBefore);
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
    // The words written to each register since the log entry (the last
    // one, the same left out).
    static QMap<int, int> wordsWritten(const Controller& c, size_t logBefore);
    QMap<int, int> rowValues() const;
    bool rowShowsWord(const Row& row, int word, QString* shown) const;
    // The row shows a value the program derives from others and marks as an
    // unsaved edit, as it is meant to.
    bool derivedByTheProgram(const Row& row) const;
    // Words of 142, 141, 194 and 195 the voltage slider must move (out of
    // 19 to 90 V, or neighbours less than 0.5 V apart).
    bool voltageGapBroken(const std::function<bool(int, int*)>& wordOf) const;
    // A step whose own act ends a number being typed (a click, a key).
    static bool endsEntry(const QString& step);
    // Another controller (or a new window): the user's edits are gone.
    void forgetTheUsersEdits();
    // Another controller on the port: the user's edits are gone once the
    // window identifies it (at once, unless its read-all is refused).
    void forgetTheUsersEditsOnceIdentified(const Controller& c);
    // The window's port is now that of controller to: the user's edits
    // kept for it come back.
    void changeController(int to);
    // Follows a port the window chose without the user.
    void followChosenPort();
    // Notes in the step what it wrote, what is unsaved, whether the window
    // counts the controller connected.
    void noteStepOutcome(size_t logBeforeA, size_t logBeforeB);
    void fail(const QString& what);

    Controller& current() { return *controllers[currentController]; }

    qint64 budgetMs() const { return budgetMs(stepCount); }

    quint32 seed;
    int stepCount;
    // The walk ran out of its time (not a finding about the program).
    bool stoppedForTime = false;
    std::mt19937 rng;
    QString failure;
    // The requests the controllers saw in the step that failed.
    QStringList stepLog;
    size_t stepLogStart[2] = {0, 0};
    std::vector<Step> steps;

    kvtest::WorkingFolder folder;
    std::unique_ptr<Controller> controllers[2];
    int currentController = 0;
    // The window's records of controllers (by the index ControllerRecords
    // gives them), as the walk saw the window make them: the controller on
    // the port that the read-all which made the record read (-1: another one
    // took the port while it ran), and what that controller reported then,
    // which Restore shows (the walk's own record of it, not the window's).
    // Which record the window takes a controller for is its own decision;
    // a write is judged by which controller received it (watchWrites()).
    struct WindowRecord {
        int who = -1;
        QMap<int, int> snapshot;
    };
    QMap<int, WindowRecord> windowRecords;
    // The controller on the port when the window's read-all under way began.
    int whoAtReadAllStart = -1;
    // Numbers given to controllers so far, and how each is named in a
    // finding.
    int nextWho = 0;
    QMap<int, QString> whoNames;
    // Gives the controller on the port a new number (another controller).
    void anotherOnPort(Controller& c, const QString& name);
    // The controller the window read in full last: edits belong to it.
    int lastIdentified = 0;
    // Another controller took the port's place since the window last
    // identified the one there: the edits made before are set aside when
    // the window identifies it.
    bool anotherSinceIdentified[2] = {false, false};
    std::unique_ptr<MainWindow> window;
    QList<Row> rows;
    QString importPath;

    // Boxes: every message box is answered (OK or its accepting button)
    // unless the step answers it itself; other dialogs are left to the step
    // that opened them, and closed (noted) when none did.
    QTimer answerer;
    // Judges each write the chosen port's controller receives against
    // whether the window counts it connected and identified then.
    QTimer writeWatch;
    void watchWrites();
    QElapsedTimer stepClock;
    QSet<QString> titlesAnsweredByStep;
    bool dialogExpected = false;
    QStringList unexpectedDialogs;

    // The walk's record of the controllers and the user.
    bool muted[2] = {false, false};
    QSet<int> userSet;           // registers whose value the user set
    QSet<int> editedWithoutRow;  // registers the user edited or wrote outside the rows
    // Of those, made for a controller another one took the place of while
    // its read-all was refused: gone from view once a read-all identifies it.
    QSet<int> editsOfFormer;
    // The unsaved registers and the rows' words in view before the step
    // and after each of its edits (the latest word of an edited row).
    QMap<int, int> unsavedInStep;
    QMap<int, int> rowsInStep;
    // The registers the step's act set itself (a parameter file's): a row
    // among them held at a limit holds the value the act gave it.
    QSet<int> setByActInStep;
    // A step that acts before the controller's event (spinthen): what the
    // controller reported just before the event, and that the edits to
    // keep are those of unsavedInStep and rowsInStep.
    QMap<int, int> reportedInStep;
    bool editsBeforeEvent = false;
    // Another controller identified in the step before its event.
    bool anotherBeforeEvent = false;
    // A controller put on the port for the step was taken off again
    // (endVisit()).
    bool visitEndedInStep = false;
    QSet<int> editedWithoutRowOfFormer;
    // Once a read-all identified the controller on the port since another
    // took its place: the former's edits are no longer the user's in view.
    void leaveFormersEditsOutOfView();
    // Read-alls the window completed, and their number when another
    // controller took the port's place.
    int readAllsDone = 0;
    int readAllsAtSwap = 0;
    // The same, of the controller not connected now.
    QSet<int> userSetKept[2];
    // Edits the window set aside while the same port's controller was read
    // again (its settings differed): they come back, with their values, if
    // it is matched to the record they were set aside in.
    QMap<int, int> setAsideEdits[2];
    // The register shows the edit set aside for the controller of that port
    // (brought back with its record).
    bool setAsideEditShown(int controller, int address) const;
    QSet<int> editedWithoutRowKept[2];
    QPointer<QDoubleSpinBox> typing;   // a box the user is typing in
    // The step's own click ended the number being typed (a Read pressed
    // after a swap), until the step is judged.
    bool entryEndedByClick = false;
    int typingAddress = -1;
    QString typedText;
    // The register's value when the entry (or the step) began.
    int typedRegisterAtStart = 0;
    // A window of another program the user turns to.
    std::unique_ptr<QWidget> elsewhere;
    // Refusals the link signalled whose box has not opened yet.
    int refusalsAwaited = 0;
    // The step's button was pressed (Restore, Read).
    bool buttonPressed = false;
    // The user's Read All was pressed in the step.
    bool usersReadInStep = false;
    // The window took the controller for another one in the step.
    bool anotherIdentifiedInStep = false;
    // What the window showed of the controller whose port the step left
    // first, as it was left: back on that port, the window judges the
    // controller by what it knew then, not at the step's start.
    struct PortLeft {
        int controller = -1;
        QMap<int, int> rows;
        QMap<int, int> reported;
        QMap<int, int> unsaved;
    };
    PortLeft portLeftInStep;
    // The registers List Unsaved Parameters named at the last check.
    QSet<int> listedLast;
    // Save: the unsaved registers when the button went down, and their
    // values then.
    QSet<int> namedAtPress;
    QMap<int, int> shownAtPress;
    // The length of the current controller's request log at the press: what
    // the step wrote before it (a test the step ran) is not the Save's.
    size_t logAtPress = 0;
    bool savePressed = false;
    // The log position where the user's write act of the step began (after
    // a test the step ran first): what it wrote is judged from there.
    size_t userActLog = 0;
    int nextSerial = 6001;
    // Other controllers put on a port so far.
    int swapsMade = 0;
    // The racewrite and coastrestart steps drawn so far (their acts go in
    // turn).
    int racewritesDrawn = 0;
    // The states made on purpose drawn so far (they come in turn).
    quint32 statesDrawn = 0;
    int coastrestartsDrawn = 0;
    int spinthensDrawn = 0;
    int commitlostsDrawn = 0;
    int unreadsDrawn = 0;
    int fwswapsDrawn = 0;
    int quickswapsDrawn = 0;
    int looksDrawn = 0;
    int coastswapsDrawn = 0;
    int swapwritesDrawn = 0;
    int tuneswapsDrawn = 0;
    int portflipsDrawn = 0;
    int plotsDrawn = 0;
    int heldreadsDrawn = 0;
    int ratedtripsDrawn = 0;
    int identeditsDrawn = 0;
    int restoreagainsDrawn = 0;
    int readsDrawn = 0;
    int portgonesDrawn = 0;
    int ridersDrawn = 0;
    // The editsave steps drawn (their variants come in turn).
    int editsavesDrawn = 0;
    int quitmidreadsDrawn = 0;
    int ratedvoltagesDrawn = 0;
    // Steps drawn, and the chains' states among them (walkchains.cpp).
    int chainDrawCount = 0;
    int chainStatesDrawn = 0;
};

} // namespace walk

#endif // WALKER_H
