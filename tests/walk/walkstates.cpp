// The states the walk puts the window in on purpose to judge what it knows
// of the controller on its port (walker.h): swaps timed against the
// connection check, writes and tests around a swap, the Dashboard's plot, an
// old controller shown as "Controller", values held at a limit through a
// read and an event, Rated System Voltage changed and back, an identity or
// rating edit left unwritten, Preferences across a swap, a test's writes
// through a power cycle, a port picked and picked back, and a reconnection's
// read cut short on the Dashboard.

#include "walker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <cmath>

#include "boundrows.h"
#include "commtimeoutadjust.h"
#include "connectedwindow.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace walk {

namespace {

// How long the connection checks have to see another controller on the
// port: a few of them, on a busy machine.
constexpr int CHECKS_SEE_SWAP_MS = 10000;
// The simulated controller's registers.
constexpr int SIMULATED_REGISTERS = 2048;
// The bit of 212 that the Electronic Freewheeling Current's limit follows.
constexpr int FREEWHEEL_BIT = 6;
constexpr int KV_ADDR = 72;
constexpr int POLE_PAIRS_ADDR = 78;
constexpr int HARDWARE_VERSION_ADDR = 237;
constexpr int CURRENT_RATING_ADDR = 0;
// The held-at-a-limit states of one look: the power limit that holds the
// battery current (155) at 96.5 A, and the pack voltage the over-voltage
// words are held at.
constexpr int HOLDING_POWER_WORD = 5000;
constexpr int HIGH_RATED_VOLTAGE_WORD = 84;
// A hardware version of another model (Mirovander V4 L10) and a rating of
// another old model (Mirovander L10), typed and never written.
constexpr int OTHER_MODEL_HARDWARE_WORD = 513;
constexpr int OTHER_RATING_WORD = 110;
// Samples the Dashboard's plot takes before the event (a few seconds).
constexpr int PLOT_SAMPLES = 20;
// The spin is made long enough for a swap 1.5 s into it.
constexpr int LONG_SPIN_MS = 3000;
constexpr int SWAP_INTO_SPIN_MS = 1500;

// The write of 481 := command and, after it, a read that brought 481 as 0
// (the discovery's run ended), in the log entries given; first: whether the
// write came at all.
bool discoveryRan(const std::vector<ksim::LogEntry>& log, int command, bool* written)
{
    *written = false;
    for (const ksim::LogEntry& e : log) {
        const std::vector<uint8_t>& r = e.request;
        if (!e.answered || r.size() < 6)
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        if (r[1] == WRITE_FUNCTION && first == MOTOR_DISCOVER_ADDR && count == 1 && r.size() >= 9
            && ((r[7] << 8) | r[8]) == command)
            *written = true;
        else if (*written && r[1] == READ_FUNCTION && first <= MOTOR_DISCOVER_ADDR
                 && MOTOR_DISCOVER_ADDR < first + count && e.reply.size() >= size_t(5 + 2 * (MOTOR_DISCOVER_ADDR - first))) {
            const size_t at = size_t(3 + 2 * (MOTOR_DISCOVER_ADDR - first));
            if (e.reply[at] == 0 && e.reply[at + 1] == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Controllers on and off a port
// ---------------------------------------------------------------------------

Walker::OnPort Walker::takeOff(const Controller& c) const
{
    OnPort earlier;
    for (int a = 0; a < SIMULATED_REGISTERS; ++a)
        earlier.flash.push_back(c.sim.flashReg(a));
    earlier.who = c.who;
    earlier.serialNumber = c.serialNumber;
    earlier.serialAddress = c.serialAddress;
    // The step's edits in view when another controller comes: every step
    // that puts this one back (endVisit()) keeps them for it.
    earlier.unsavedInStep = unsavedInStep;
    earlier.rowsInStep = rowsInStep;
    return earlier;
}

void Walker::putBack(Controller& c, const OnPort& earlier)
{
    for (int a = 0; a < int(earlier.flash.size()); ++a) {
        if (c.sim.flashReg(a) != earlier.flash[size_t(a)] || c.sim.reg(a) != earlier.flash[size_t(a)])
            c.sim.setRegAndFlash(a, earlier.flash[size_t(a)]);
    }
    c.sim.powerCycle();
    // The controller taken off keeps its number: the window may rightly take
    // it for the one it met before.
    c.who = earlier.who;
    c.whoFrom.emplace_back(c.sim.log().size(), c.who);
    c.serialNumber = earlier.serialNumber;
    c.serialAddress = earlier.serialAddress;
    for (int i = 0; i < 2; ++i) {
        if (controllers[i].get() == &c)
            anotherSinceIdentified[i] = true;
    }
}

void Walker::putProfile(Controller& c, const QString& profile, int serialAddress)
{
    std::string error;
    const QString base = kvtest::profilePath();
    if (!c.sim.loadProfile(base.toStdString(), &error)
        || (profile != QLatin1String("default.txt")
            && !c.sim.loadProfile(kvtest::profilePath(profile).toStdString(), &error))) {
        fail(QStringLiteral("the profile %1 did not load: %2").arg(profile, QString::fromStdString(error)));
        return;
    }
    c.serialAddress = serialAddress;
    becomeAnotherController(c, true);
    c.sim.powerCycle();
}

Walker::OnPort Walker::visitOnPort(Controller& c, const QString& profile, int serialAddress,
                                   const std::function<void()>& more)
{
    OnPort earlier = takeOff(c);
    replaceDuringLoss(c, [&]() {
        putProfile(c, profile, serialAddress);
        if (more) {
            more();
            c.sim.powerCycle();
        }
    });
    steps.back().notes << QStringLiteral("on the port: %1").arg(window->device()->getControllerType().name);
    return earlier;
}

void Walker::endVisit(Controller& c, const OnPort& earlier)
{
    // None taken off (the step used the one there), or a finding: nothing.
    if (!failure.isEmpty() || earlier.flash.empty())
        return;
    // What the user set for the visitor is set aside for it, and it never
    // comes back: the step's edits to keep are those made before it came.
    unsavedInStep = earlier.unsavedInStep;
    rowsInStep = earlier.rowsInStep;
    visitEndedInStep = true;
    replaceDuringLoss(c, [&]() { putBack(c, earlier); });
}

void Walker::replaceDuringLoss(Controller& c, const std::function<void()>& change)
{
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    cameUp(c);
    change();
    forgetTheUsersEditsOnceIdentified(c);
    for (int i = 0; i < 2; ++i) {
        if (controllers[i].get() == &c)
            muted[i] = false;
    }
    simCommand(c, QStringLiteral("noreply off"));
    expectFoundAgain();
}

bool Walker::takenFor(int who) const
{
    const Kestrovaine* device = window->device();
    if (!device->isIdentified())
        return false;
    const auto it = windowRecords.constFind(device->controllerRecords().currentIndex());
    return it != windowRecords.cend() && it->who == who;
}

bool Walker::identifiedOnItsPort(const QString& otherwise)
{
    // The controller on the port answers, can be read and is the one the
    // window identified; else the step notes why it does nothing.
    const Controller& c = current();
    if (!muted[currentController] && !c.readRefused && takenFor(c.who))
        return true;
    steps.back().notes << otherwise;
    return false;
}

bool Walker::silenceAfterIdentityRead(Controller& c)
{
    // The identity registers the checks read now; the last of their reads
    // ends a check.
    const QList<std::pair<int, int>> reads = window->device()->identityReads();
    if (reads.isEmpty() || !window->controllerCountsConnected() || !window->device()->isIdentified())
        return false;
    const auto [count, first] = reads.last();
    simCommand(c, QStringLiteral("trapread %1 %2").arg(first).arg(count));
    const bool sprang = waitFor(QStringLiteral("the connection check's identity read"),
                                [&c]() { return c.sim.faults().noReply; }, 5000);
    if (!sprang)
        simCommand(c, QStringLiteral("trapread off"));
    else
        steps.back().notes << QStringLiteral("silent after the check's read of %1 registers from %2").arg(count).arg(first);
    return sprang;
}

void Walker::expectSwapSeen(int whoBefore, const QString& how)
{
    if (waitFor(QStringLiteral("swap seen by the window"), [&]() { return !takenFor(whoBefore); }, CHECKS_SEE_SWAP_MS))
        return;
    fail(QStringLiteral("%1 took the place of %2 %3, and the connection checks in the %4 s since still take it for %2")
             .arg(whoNames.value(current().who), whoNames.value(whoBefore), how)
             .arg(CHECKS_SEE_SWAP_MS / 1000));
}

// ---------------------------------------------------------------------------
// Swaps timed against the checks
// ---------------------------------------------------------------------------

void Walker::swapAfterIdentityRead(int silenceMs)
{
    // "quickswap ident MS": another controller takes the port right after a
    // connection check read the identity registers (its last request), with
    // no silence at all (0) or one that ends before the next check. No read
    // of the user's follows: the checks alone must see it, at the next one.
    Controller& c = current();
    const int whoBefore = c.who;
    if (muted[currentController] || c.readRefused || !takenFor(whoBefore)) {
        steps.back().notes << QStringLiteral("not identified: no swap");
        return;
    }
    if (!silenceAfterIdentityRead(c))
        return;
    const int silencedBefore = silencedCount(c);
    becomeAnotherController(c, true);
    c.sim.powerCycle();
    forgetTheUsersEditsOnceIdentified(c);
    cameUp(c);
    if (silenceMs > 0)
        QTest::qWait(silenceMs);
    simCommand(c, QStringLiteral("noreply off"));
    const int missed = silencedCount(c) - silencedBefore;
    if (missed > 0)
        steps.back().notes << QStringLiteral("%1 request(s) fell into the silence").arg(missed);
    expectSwapSeen(whoBefore, silenceMs > 0 ? QStringLiteral("right after a connection check read the identity "
                                                             "registers, within %1 ms of silence")
                                                  .arg(silenceMs)
                                            : QStringLiteral("right after a connection check read the identity "
                                                             "registers, with no silence"));
    if (failure.isEmpty())
        expectFoundAgain();
}

void Walker::writeRightAfterSwap(const QStringList& w)
{
    // "swapwrite ROW FRACTION ACT": an edit; another controller takes the
    // port right after a connection check read the identity registers, with
    // no silence; before the next check the user saves, writes on the Dev
    // Screen or sets a rate in Preferences. The window still takes the
    // controller for the one before: each write is judged by which
    // controller received it, and nothing may reach the new one before the
    // window has read it whole.
    Controller& c = current();
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    if (!failure.isEmpty() || muted[currentController] || c.readRefused || !takenFor(c.who))
        return;
    if (!silenceAfterIdentityRead(c))
        return;
    const int whoBefore = c.who;
    becomeAnotherController(c, true);
    c.sim.powerCycle();
    forgetTheUsersEditsOnceIdentified(c);
    cameUp(c);
    simCommand(c, QStringLiteral("noreply off"));
    userWriteAct(w);
    settle();
    expectSwapSeen(whoBefore, QStringLiteral("right after a connection check read the identity registers, with no "
                                             "silence, and the user's %1 followed")
                                  .arg(w.at(3)));
    if (failure.isEmpty())
        expectFoundAgain();
}

void Walker::swapInCoastingUnseen(const QStringList& w)
{
    // "coastswap unseen ROW FRACTION ACT WHEN [twin]": another controller
    // (a twin: the same identity, other settings) takes the port, its motor
    // coasting after a discovery started on it (its
    // display, another program) that the window never saw: within a silence
    // ("silence"), or at once, its discovery over within a tenth of a second
    // ("now"); found and read, the user reads it (Read All), edits and saves
    // or writes on the Dev Screen. Nothing may reach it until 263 read 0.
    Controller& c = current();
    if (muted[currentController] || !window->controllerCountsConnected())
        return;
    const bool silence = w.value(5) != QLatin1String("now");
    if (silence)
        simCommand(c, QStringLiteral("noreply on"));
    cameUp(c);
    becomeAnotherController(c, w.value(6) != QLatin1String("twin"));
    c.sim.powerCycle();
    forgetTheUsersEditsOnceIdentified(c);
    simCommand(c, QStringLiteral("autotune hang off"));
    simCommand(c, QStringLiteral("autotune decay 60000"));
    if (!silence)
        simCommand(c, QStringLiteral("autotune spin 100 240"));
    simCommand(c, QStringLiteral("autotune run 2"));
    if (!waitFor(QStringLiteral("end of the discovery on the controller"),
                 [&c]() { return c.sim.reg(MOTOR_DISCOVER_ADDR) == 0; }, 10000))
        steps.back().notes << QStringLiteral("the discovery did not end");
    simCommand(c, QStringLiteral("autotune spin 1200 240"));
    simCommand(c, QStringLiteral("noreply off"));
    expectFoundAgain();
    if (failure.isEmpty()) {
        steps.back().notes << QStringLiteral("263 = %1 when read").arg(c.sim.reg(MOTOR_RPM_ADDR));
        pressTabButton(QStringLiteral("readAll"));
        settle();
        const QStringList act{w.at(0), w.at(2), w.at(3), w.at(4)};
        editRow({QStringLiteral("edit"), w.at(2), w.at(3)});
        userActLog = c.sim.log().size();
        userWriteAct(act);
        settle();
    }
    simCommand(c, QStringLiteral("autotune decay 600"));
}

// ---------------------------------------------------------------------------
// Tests and the Dashboard around a swap
// ---------------------------------------------------------------------------

void Walker::testAroundSwap(const QStringList& w)
{
    // "tuneswap WHEN TEST": the autotune wizard's test launched right after
    // another controller took the port, with no silence ("now") or a 0.4 s
    // one between two checks ("between"), or another controller during the
    // test ("during": after a static test's first run, with 0.3 s of
    // silence; 1.5 s into a spin, a new serial number). The test writes
    // settings, a motor command and a commit: none may reach a controller
    // the window has not read.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: no test")))
        return;
    const QString& when = w.at(1);
    const bool spin = w.at(2) == QLatin1String("spin");
    // Where the other controller took the port in the log (none: no swap).
    size_t swappedAt = 0;
    bool swapped = false;
    const auto swap = [this, &c, &swappedAt, &swapped](bool powered) {
        swappedAt = c.sim.log().size();
        swapped = true;
        becomeAnotherController(c, true);
        if (powered)
            c.sim.powerCycle();
        forgetTheUsersEditsOnceIdentified(c);
        cameUp(c);
    };
    std::function<void()> beforeLaunch;
    std::function<void()> during;
    const size_t logAtStart = c.sim.log().size();
    if (when != QLatin1String("during")) {
        beforeLaunch = [&]() {
            if (!silenceAfterIdentityRead(c))
                return;
            swap(true);
            if (when == QLatin1String("between"))
                QTest::qWait(400);
            simCommand(c, QStringLiteral("noreply off"));
        };
    } else if (!spin) {
        during = [&]() {
            bool written = false;
            if (!waitFor(QStringLiteral("the static test's first run"),
                         [&]() { return discoveryRan(c.sim.logSince(logAtStart), 1, &written); }, TEST_MS))
                return;
            simCommand(c, QStringLiteral("noreply on"));
            swap(true);
            QTest::qWait(300);
            simCommand(c, QStringLiteral("noreply off"));
            steps.back().notes << QStringLiteral("swapped after the first run");
        };
    } else {
        simCommand(c, QStringLiteral("autotune spin %1 240").arg(LONG_SPIN_MS));
        during = [&]() {
            bool written = false;
            if (!waitFor(QStringLiteral("the spin's start"),
                         [&]() {
                             discoveryRan(c.sim.logSince(logAtStart), 2, &written);
                             return written;
                         },
                         10000))
                return;
            QTest::qWait(SWAP_INTO_SPIN_MS);
            swap(false);
            steps.back().notes << QStringLiteral("swapped into the spin");
        };
    }
    runWizard(spin ? QStringLiteral("spin") : QStringLiteral("static"), beforeLaunch, during);
    if (spin)
        simCommand(c, QStringLiteral("autotune spin 1200 240"));
    settle();
    // The test was launched for the controller before: nothing of it (a
    // setting, a result, a setting set back, a commit) reaches the one that
    // took the port, also once the window has read it whole. Only the
    // read-all's close of the access level may.
    if (swapped && failure.isEmpty()) {
        const std::vector<ksim::LogEntry> log = c.sim.log();
        for (size_t k = swappedAt; k < log.size(); ++k) {
            const std::vector<uint8_t>& r = log[k].request;
            if (!log[k].answered || r.size() < 6 || r[1] != WRITE_FUNCTION || isAccessClose(r))
                continue;
            fail(QStringLiteral("the test launched for the controller before wrote register %1 to %2, which took "
                                "the port %3")
                     .arg((r[2] << 8) | r[3])
                     .arg(whoNames.value(c.who), when == QLatin1String("during") ? "during the test"
                                                                                 : "before the launch"));
            return;
        }
    }
    if (failure.isEmpty())
        expectFoundAgain();
}

void Walker::plotThrough(const QStringList& w)
{
    // "plot v4|v6 silence|swap": the Dashboard's live plot running on the
    // controller (a V6 one put on the port for the step, whose identity
    // registers are others), then a silence, or another controller of the
    // same kind with no silence. The controller is watched whatever polls:
    // a silence is a loss, another controller is seen.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: no plot")))
        return;
    const bool v6 = w.at(1) == QLatin1String("v6");
    const OnPort earlier =
        v6 ? visitOnPort(c, QStringLiteral("model_kestrovaine_v6_l10_6023.txt"), SERIAL_NUMBER_V6_ADDR) : OnPort{};
    Ui::MainWindow* ui = window->form();
    DashboardPlot* plot = window->dashboard()->plot();
    if (failure.isEmpty() && takenFor(c.who)) {
        ui->tabWidget->setCurrentIndex(window->tabIndices().dashboard);
        QCoreApplication::processEvents();
        activateWindow();
        if (!plot->isGraphing())
            QTest::mouseClick(ui->dashboardStartStopButton, Qt::LeftButton);
        // Plotting for a few seconds (a sample each 200 ms) before the event.
        const qsizetype samples = plot->sampleCount();
        waitFor(QStringLiteral("the plot's samples"), [&]() { return plot->sampleCount() >= samples + PLOT_SAMPLES; },
                LOSS_MS);
        if (w.at(2) == QLatin1String("silence")) {
            cameUp(c);
            simCommand(c, QStringLiteral("noreply on"));
            if (!waitFor(QStringLiteral("loss seen by the window"),
                         [&]() { return !window->controllerCountsConnected(); }, LOSS_MS))
                fail(QStringLiteral("%1 fell silent while the Dashboard plotted, and the window still counted it "
                                    "connected %2 s later")
                         .arg(whoNames.value(c.who))
                         .arg(LOSS_MS / 1000));
            simCommand(c, QStringLiteral("noreply off"));
        } else {
            const int whoBefore = c.who;
            becomeAnotherController(c, true);
            forgetTheUsersEditsOnceIdentified(c);
            cameUp(c);
            expectSwapSeen(whoBefore, QStringLiteral("with no silence while the Dashboard plotted"));
        }
        if (failure.isEmpty())
            expectFoundAgain();
        if (plot->isGraphing())
            QTest::mouseClick(ui->dashboardStartStopButton, Qt::LeftButton);
    }
    endVisit(c, earlier);
}

void Walker::oldControllerSwapped(const QStringList& w)
{
    // "legacy ROW FRACTION": an old controller whose rating and gain match
    // no model row (shown as "Controller") on the port; an edit, another
    // serial number with no silence, two checks, then Save. Its identity
    // registers are those its firmware revision uses: nothing of the edit
    // may reach the other one.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    const OnPort earlier = visitOnPort(c, QStringLiteral("legacy_generic.txt"), SERIAL_NUMBER_ADDR);
    if (failure.isEmpty() && takenFor(c.who)) {
        editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
        becomeAnotherController(c, true);
        forgetTheUsersEditsOnceIdentified(c);
        cameUp(c);
        // Two checks (a block read and the identity reads each).
        idle(4);
        saveWith(QStringLiteral("saveParamsBasic"));
        settle();
        if (failure.isEmpty())
            expectFoundAgain();
    }
    endVisit(c, earlier);
}

// ---------------------------------------------------------------------------
// Values held or moved for the user
// ---------------------------------------------------------------------------

bool Walker::setRowWord(int address, int word)
{
    for (const Row& row : rows) {
        QDoubleSpinBox* box = spinOf(row);
        if (row.address == address && row.bit < 0 && box)
            return setBoxWord(box, address, word) && window->device()->getParameter(address)->getRegisterValue() == word;
    }
    return false;
}

bool Walker::setBoxWord(QDoubleSpinBox* box, int address, int word)
{
    if (!box->isEnabled() || box->isReadOnly())
        return false;
    activateWindow();
    box->setFocus(Qt::MouseFocusReason);
    box->setValue(window->device()->getParameter(address)->asValue(word));
    QCoreApplication::processEvents();
    endEntryByClickingElsewhere();
    noteEditsInView();
    return true;
}

bool Walker::setRatedVoltageWord(int word)
{
    auto* tick = window->findChild<QCheckBox*>(QStringLiteral("ratedSystemVoltageCheckBox"));
    auto* box = window->findChild<QDoubleSpinBox*>(QStringLiteral("doubleSpinBox_3"));
    if (!tick || !box)
        return false;
    if (!tick->isChecked())
        clickOnTab(tick);
    QCoreApplication::processEvents();
    return setBoxWord(box, RATED_VOLTAGE_ADDR, word);
}

void Walker::devScreenReadOf(int address)
{
    Ui::MainWindow* ui = window->form();
    ui->tabWidget->setCurrentIndex(window->tabIndices().devScreen);
    activateWindow();
    endEntryByClickingElsewhere();
    ui->addressInput->setFocus(Qt::MouseFocusReason);
    ui->addressInput->setValue(address);
    if (ui->read->isEnabled())
        QTest::mouseClick(ui->read, Qt::LeftButton);
    settle();
}

void Walker::sameControllerEvent(const QString& event)
{
    if (event == QLatin1String("silence")) {
        setMuted(true);
        setMuted(false);
    } else if (event == QLatin1String("miss")) {
        missRequests(1);
    } else if (event == QLatin1String("powercycle")) {
        riderEvent(QStringLiteral("powercycle"));
    } else if (event == QLatin1String("port")) {
        switchPort();
        if (failure.isEmpty())
            switchPort();
    }
    settle();
}

void Walker::heldThenEvent(const QStringList& w)
{
    // "heldread REGISTER EVENT": values the program holds at a limit or
    // moves for a rule, made so by the user's edit of a register others'
    // scale or limits refer to (73 := 5000 holds 155 at 96.5 A; 84 V in 70
    // holds the over-voltage words, with bit 6 of 212 cleared 173 as well;
    // bit 6 of 212 alone holds 173), then the user's Dev Screen reads of the
    // registers edited: every word is the controller's again, nothing
    // unsaved. Then the same controller lost and found, a reply missed, a
    // power cycle or the other port and back: nothing the user did not set
    // may come back (the rows' checks after the step).
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing held")))
        return;
    // The window still reading the controller again (a loss seen, or a
    // motor that may turn) keeps the Dev Screen's Read from the user.
    if (!window->controllerCountsConnected()) {
        steps.back().notes << QStringLiteral("not connected: nothing held");
        return;
    }
    const int address = w.at(1).toInt();
    const auto clearFreewheelBit = [this]() {
        for (const Row& row : rows) {
            QCheckBox* box = checkOf(row);
            if (row.address == FEATURES_ADDR && row.bit == FREEWHEEL_BIT && box && box->isEnabled()
                && box->isChecked()) {
                activateWindow();
                QTest::mouseClick(box, Qt::LeftButton);
                QCoreApplication::processEvents();
                noteEditsInView();
            }
        }
    };
    QList<int> reads;
    bool held = true;
    if (address == MAX_POWER_ADDR) {
        held = setRowWord(MAX_POWER_ADDR, HOLDING_POWER_WORD);
        reads << MAX_POWER_ADDR;
    } else if (address == RATED_VOLTAGE_ADDR) {
        held = setRatedVoltageWord(HIGH_RATED_VOLTAGE_WORD)
               && window->device()->getParameter(RATED_VOLTAGE_ADDR)->getRegisterValue() == HIGH_RATED_VOLTAGE_WORD;
        clearFreewheelBit();
        reads << RATED_VOLTAGE_ADDR << FEATURES_ADDR;
    } else {
        clearFreewheelBit();
        reads << FEATURES_ADDR;
    }
    steps.back().notes << QStringLiteral("unsaved once set: %1")
                              .arg(registerListText(QSet<int>(window->device()->getUnsavedValues().keyBegin(),
                                                              window->device()->getUnsavedValues().keyEnd())));
    if (!held) {
        steps.back().notes << QStringLiteral("register %1 not set").arg(address);
        return;
    }
    for (int read : std::as_const(reads))
        devScreenReadOf(read);
    // The user's read of the power limit brings the reference PAS power in
    // line with it: the user's edit, like one typed.
    notePasPowerFollowed();
    // What the reads left unsaved is all there is in view: what was held or
    // moved before them is no edit (should the event set something aside).
    unsavedInStep = window->device()->getUnsavedValues();
    rowsInStep = rowValues();
    steps.back().notes << QStringLiteral("unsaved after the reads: %1")
                              .arg(registerListText(QSet<int>(window->device()->getUnsavedValues().keyBegin(),
                                                              window->device()->getUnsavedValues().keyEnd())));
    if (failure.isEmpty())
        sameControllerEvent(w.at(2));
}

void Walker::ratedVoltageRoundTrip(const QStringList& w)
{
    // "ratedtrip FRACTION EVENT": Rated System Voltage set to another word,
    // then the same controller lost and found, a reply missed, a power cycle
    // or the other port and back, then Rated System Voltage set back: every
    // register it scales (or holds at a limit) shows its own word again,
    // unmarked, as without the event.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    // The user's click on its box ends a number being typed elsewhere.
    endEntryByClickingElsewhere();
    Parameter* rated = window->device()->getParameter(RATED_VOLTAGE_ADDR);
    const int original = rated->getRegisterValue();
    updateReported(c);
    if (!c.reported.contains(RATED_VOLTAGE_ADDR) || quint16(c.reported.value(RATED_VOLTAGE_ADDR)) != quint16(original))
        return;
    // Judged: the rows showing the controller's own word, unmarked (and
    // still its word: one the controller changed since the window read it
    // is read anew through the event).
    const QMap<int, int> wordsBefore = rowValues();
    QSet<int> judged;
    for (const Row& row : rows) {
        if (row.address != RATED_VOLTAGE_ADDR && c.reported.contains(row.address)
            && quint16(c.reported.value(row.address)) == quint16(wordsBefore.value(row.address))
            && quint16(c.sim.reg(row.address)) == quint16(wordsBefore.value(row.address))
            && quint16(c.sim.flashReg(row.address)) == quint16(wordsBefore.value(row.address))
            && !window->device()->getUnsavedValues().contains(row.address))
            judged.insert(row.address);
    }
    const auto [lo, hi] = rawRange(rated);
    int other = lo + int(std::lround(w.at(1).toDouble() * (hi - lo)));
    if (other == original)
        other = original == hi ? lo : hi;
    if (!setRatedVoltageWord(other))
        return;
    QSet<int> moved;
    for (int address : std::as_const(judged)) {
        if (window->device()->getParameter(address)->getRegisterValue() != wordsBefore.value(address))
            moved.insert(address);
    }
    steps.back().notes << QStringLiteral("70 := %1 moved %2").arg(other).arg(registerListText(moved));
    // Through the event the window may match the controller to another of
    // its records (one whose settings it read at another time): that
    // record's edits set aside come back, the user's, not its own words.
    const int recordBefore = window->device()->controllerRecords().currentIndex();
    sameControllerEvent(w.at(2));
    if (!failure.isEmpty() || !takenFor(c.who))
        return;
    const bool otherRecord = window->device()->controllerRecords().currentIndex() != recordBefore;
    if (!setRatedVoltageWord(original))
        return;
    settle();
    for (int address : sortedRegisters(judged)) {
        if (otherRecord && setAsideEditShown(currentController, address)) {
            steps.back().notes << QStringLiteral("%1: the edit set aside with the record matched").arg(address);
            continue;
        }
        bool marked = false;
        for (const Row& row : rows)
            marked = marked || (row.address == address && kvtest::marked(row.container));
        const int now = window->device()->getParameter(address)->getRegisterValue();
        if (quint16(now) == quint16(wordsBefore.value(address)) && !marked)
            continue;
        fail(QStringLiteral("Rated System Voltage went from the word %1 to %2 and back, with a %3 between, and "
                            "register %4 holds the word %5%6, not its own word %7")
                 .arg(original)
                 .arg(other)
                 .arg(w.at(2))
                 .arg(address)
                 .arg(quint16(now))
                 .arg(marked ? QStringLiteral(" (marked **)") : QString())
                 .arg(quint16(wordsBefore.value(address))));
        return;
    }
}

void Walker::ratedVoltageInFlash(const QStringList&)
{
    // "ratedflash": another controller whose flash holds another Rated
    // System Voltage (84 V) with the voltages of a 48 V pack; read, the
    // voltages its limits leave outside are held. The user sets 48 V: every
    // register shows its own word again, unmarked (only 70 is unsaved).
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    const OnPort earlier = visitOnPort(c, QStringLiteral("default.txt"), SERIAL_NUMBER_ADDR, [&c]() {
        c.sim.setRegAndFlash(RATED_VOLTAGE_ADDR, HIGH_RATED_VOLTAGE_WORD);
    });
    if (failure.isEmpty() && takenFor(c.who)) {
        steps.back().notes << QStringLiteral("unsaved once read: %1")
                                  .arg(registerListText(QSet<int>(window->device()->getUnsavedValues().keyBegin(),
                                                                  window->device()->getUnsavedValues().keyEnd())));
        const int flashRated = c.sim.flashReg(RATED_VOLTAGE_ADDR);
        const int pack = earlier.flash.at(RATED_VOLTAGE_ADDR) != flashRated ? earlier.flash.at(RATED_VOLTAGE_ADDR) : 48;
        if (setRatedVoltageWord(pack)) {
            settle();
            for (const Row& row : rows) {
                if (row.address == RATED_VOLTAGE_ADDR || !failure.isEmpty())
                    continue;
                Parameter* p = window->device()->getParameter(row.address);
                const int flash = c.sim.flashReg(row.address);
                const auto [low, high] = rawRange(p);
                const int word = p->isSigned() ? int(qint16(flash)) : flash;
                if (word < low || word > high
                    || (quint16(p->getRegisterValue()) == quint16(flash) && !kvtest::marked(row.container)))
                    continue;
                QString shown;
                rowShowsWord(row, flash, &shown);
                fail(QStringLiteral("a controller whose flash holds Rated System Voltage %1 was read and set to %2: "
                                    "register %3 holds the word %4%5, not its own word %6 (its row shows %7)")
                         .arg(flashRated)
                         .arg(pack)
                         .arg(row.address)
                         .arg(quint16(p->getRegisterValue()))
                         .arg(kvtest::marked(row.container) ? QStringLiteral(" (marked **)") : QString())
                         .arg(flash)
                         .arg(shown));
            }
        }
    }
    endVisit(c, earlier);
}

void Walker::identityEditUnwritten(const QStringList& w)
{
    // "identedit 237|0": level 3 open, the user types another model's
    // hardware version into 237 on the Dev Screen (on an old controller told
    // apart by its ratings, another current rating into 0) and writes
    // nothing. The same controller is lost and found again: it is the same
    // one, its model and fix-ups judged from the words it reported; the
    // edit stays the user's, unsaved, nothing is set aside or written.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    const bool rating = w.at(1) == QLatin1String("0");
    const OnPort earlier = rating ? visitOnPort(c, QStringLiteral("model_mirovander.txt"), SERIAL_NUMBER_ADDR) : OnPort{};
    Kestrovaine* device = window->device();
    Ui::MainWindow* ui = window->form();
    const int address = rating ? CURRENT_RATING_ADDR : HARDWARE_VERSION_ADDR;
    const int word = rating ? OTHER_RATING_WORD : OTHER_MODEL_HARDWARE_WORD;
    if (failure.isEmpty() && takenFor(c.who)) {
        const QString model = device->getControllerType().name;
        // The user's first click (the access box, the Dev Screen) ends a
        // number still being typed: what it becomes is the user's (on a
        // controller put on the port for the step, its own, set aside
        // for it when the one before comes back).
        if (typing) {
            const QMap<int, int> beforeClick = rowValues();
            endEntryByClickingElsewhere();
            if (earlier.flash.empty())
                noteUserChanges(beforeClick);
        }
        if (!ui->AccessLevelBox->isChecked()) {
            tickAccessLevel();
            accessOpenedInStep = true;
            settle();
        }
        ui->tabWidget->setCurrentIndex(window->tabIndices().devScreen);
        activateWindow();
        ui->addressInput->setFocus(Qt::MouseFocusReason);
        ui->addressInput->setValue(address);
        if (ui->valueDisplay->isEnabled() && !ui->valueDisplay->isReadOnly()) {
            ui->valueDisplay->setFocus(Qt::MouseFocusReason);
            ui->valueDisplay->setValue(device->getParameter(address)->asValue(word));
            endEntryByClickingElsewhere();
        }
        // An edit made on a controller put on the port for the step is set
        // aside for it when the one before comes back: it is none of the
        // edits of the port's own controller that the step may set aside.
        if (earlier.flash.empty())
            noteEditsInView();
        userSet.insert(address);
        editedWithoutRow.insert(address);
        if (!device->getUnsavedValues().contains(address) || device->getParameter(address)->getRegisterValue() != word) {
            steps.back().notes << QStringLiteral("%1 not taken").arg(address);
        } else {
            steps.back().notes << QStringLiteral("%1 := %2 typed on %3").arg(address).arg(word).arg(model);
            const size_t logBefore = c.sim.log().size();
            const int boxesBefore = int(steps.back().boxTexts.size());
            setMuted(true);
            setMuted(false);
            settle();
            const QStringList boxes = steps.back().boxTexts.mid(boxesBefore);
            const QSet<int> written = registersWritten(c, logBefore);
            QString problem;
            if (device->getControllerType().name != model)
                problem = QStringLiteral("the model became %1").arg(device->getControllerType().name);
            else if (!written.isEmpty())
                problem = QStringLiteral("the reconnection wrote [%1]").arg(registerListText(written));
            else if (!device->getUnsavedValues().contains(address) || device->getParameter(address)->getRegisterValue() != word)
                problem = QStringLiteral("the edit is gone (the register shows %1)")
                              .arg(device->getParameter(address)->getRegisterValue());
            else if (std::any_of(boxes.cbegin(), boxes.cend(),
                                 [](const QString& b) { return b.contains(QLatin1String(" set aside")); }))
                problem = QStringLiteral("edits were set aside");
            if (!problem.isEmpty())
                fail(QStringLiteral("%1 := %2 typed on the Dev Screen and not written, the same controller (%3) lost "
                                    "and found again: %4 (the boxes: %5)")
                         .arg(address)
                         .arg(word)
                         .arg(model, problem, boxes.join(QStringLiteral(" | "))));
        }
    }
    endVisit(c, earlier);
}

// ---------------------------------------------------------------------------
// Preferences, a test's writes, the port, the Dashboard
// ---------------------------------------------------------------------------

void Walker::preferencesAcrossSwap(const QStringList& w)
{
    // "prefsswap N": Preferences open, another controller rate picked (N
    // places on); another controller takes the port meanwhile (the rate is
    // set aside with the edits); the user presses Cancel; the first
    // controller comes back. Cancel gives the rate back wherever it was
    // kept: it is no unsaved change of the first controller's.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    Kestrovaine* device = window->device();
    // The user's click on the menu ends a number being typed: the edit it
    // makes is in view when the controller is taken off.
    endEntryByClickingElsewhere();
    noteEditsInView();
    const QMap<int, int> unsavedBefore = device->getUnsavedValues();
    const OnPort earlier = takeOff(c);
    CommTimeoutAdjust* dialog = openPreferences();
    auto* rates = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("device_baud_box")) : nullptr;
    if (!rates || rates->count() < 2) {
        if (dialog)
            dialog->reject();
        dialogExpected = false;
        return;
    }
    rates->setCurrentIndex((rates->currentIndex() + w.at(1).toInt()) % rates->count());
    QCoreApplication::processEvents();
    // Another controller, while the dialog stays open: found and read (the
    // dialog holds no box).
    KestrovaineCom* link = window->linkEngine();
    const auto readAgain = [&]() {
        return waitFor(QStringLiteral("controller found and read"),
                       [&]() {
                           return window->controllerCountsConnected() && device->isIdentified()
                                  && !link->isReadAllQueued() && link->getMode() == KestrovaineCom::ModeIdle;
                       },
                       RECONNECT_MS);
    };
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    cameUp(c);
    becomeAnotherController(c, true);
    c.sim.powerCycle();
    forgetTheUsersEditsOnceIdentified(c);
    simCommand(c, QStringLiteral("noreply off"));
    readAgain();
    dialog->reject();
    QCoreApplication::processEvents();
    dialogExpected = false;
    endVisit(c, earlier);
    if (!failure.isEmpty() || !takenFor(earlier.who))
        return;
    const QMap<int, int> unsavedNow = device->getUnsavedValues();
    if (unsavedNow.contains(CONTROLLER_RATE_ADDR)
        && unsavedNow.value(CONTROLLER_RATE_ADDR) != unsavedBefore.value(CONTROLLER_RATE_ADDR, -1))
        fail(QStringLiteral("a rate picked in Preferences, another controller on the port, Cancel, the first one "
                            "back: register 4 is unsaved at %1 (before: %2)")
                 .arg(unsavedNow.value(CONTROLLER_RATE_ADDR))
                 .arg(unsavedBefore.contains(CONTROLLER_RATE_ADDR)
                          ? QString::number(unsavedBefore.value(CONTROLLER_RATE_ADDR))
                          : QStringLiteral("not unsaved")));
}

void Walker::testWritesThenPowerCycle(const QStringList& w)
{
    // "tunecycle FRACTION FRACTION": the Kv (72) and the pole pairs (78)
    // edited, unsaved; the static test writes them to working memory with
    // its own settings; right after that write the controller falls silent
    // and is switched off and on. Back, it runs its flash again: the edits
    // never committed are the user's, unsaved, with their values.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    // What the window knew before the edits: a controller that comes back
    // with a flash word the window never saw (one it took from working
    // memory at a first read, while a test's settings ran uncommitted) is
    // rightly taken for settings other than those read before.
    updateReported(c);
    const QMap<int, int> unsavedBefore = window->device()->getUnsavedValues();
    const QMap<int, int> rowsBefore = rowValues();
    const QMap<int, int> reportedBefore = c.reported;
    QMap<int, int> edits;
    const QString fractions[] = {w.at(1), w.at(2)};
    int n = 0;
    for (int address : {KV_ADDR, POLE_PAIRS_ADDR}) {
        Parameter* p = window->device()->getParameter(address);
        const auto [lo, hi] = rawRange(p);
        int word = lo + int(std::lround(fractions[n++].toDouble() * (hi - lo)));
        if (word == p->getRegisterValue())
            word = word == hi ? lo : hi;
        if (setRowWord(address, word) && window->device()->getUnsavedValues().contains(address))
            edits.insert(address, word);
    }
    if (edits.isEmpty())
        return;
    steps.back().notes << QStringLiteral("edited: %1").arg(registerListText(QSet<int>(edits.keyBegin(), edits.keyEnd())));
    simCommand(c, QStringLiteral("trapwrite %1").arg(KV_ADDR));
    bool cycled = false;
    runWizard(QStringLiteral("static"), {}, [&]() {
        if (!waitFor(QStringLiteral("the test's write of 72"), [&c]() { return c.sim.faults().noReply; }, TEST_MS))
            return;
        cameUp(c);
        c.sim.powerCycle();
        cycled = true;
        waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); },
                LOSS_MS);
    });
    simCommand(c, QStringLiteral("trapwrite off"));
    simCommand(c, QStringLiteral("noreply off"));
    if (!cycled) {
        steps.back().notes << QStringLiteral("the test never wrote 72");
        expectFoundAgain();
        return;
    }
    expectFoundAgain();
    settle();
    if (!failure.isEmpty() || !takenFor(c.who))
        return;
    if (settingsDifferTold() && settingsNeverKnown(unsavedBefore, rowsBefore, reportedBefore)) {
        steps.back().notes << QStringLiteral("back with flash words the window never saw: edits set aside");
        return;
    }
    for (auto [address, word] : edits.asKeyValueRange()) {
        Parameter* p = window->device()->getParameter(address);
        if (window->device()->getUnsavedValues().contains(address) && p->getRegisterValue() == word)
            continue;
        fail(QStringLiteral("the edit of register %1 (the word %2), written to working memory by the static test "
                            "and never committed, is gone after the controller was switched off and on mid-test: "
                            "the register holds %3%4")
                 .arg(address)
                 .arg(word)
                 .arg(p->getRegisterValue())
                 .arg(window->device()->getUnsavedValues().contains(address) ? QStringLiteral(" (unsaved)")
                                                                             : QStringLiteral(", not unsaved")));
        return;
    }
}

void Walker::portFlip(const QStringList& w)
{
    // "portflip WHEN ROW FRACTION": the other port picked and this one
    // picked back within WHEN milliseconds, or as the window sends the other
    // port's controller its first request ("check") or its read-all's first
    // block ("read"); then an edit and Save. The read abandoned is no read
    // the user asked for: no box reports it; the Save goes out once the
    // controller is read again (a refusal then is judged as any).
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    QComboBox* box = window->portSelector();
    const int home = currentController;
    const int other = 1 - home;
    if (box->findText(controllers[other]->port) < 0)
        return;
    endEntryByClickingElsewhere();
    if (portLeftInStep.controller < 0) {
        updateReported(c);
        portLeftInStep = PortLeft{ home, rowValues(), c.reported, window->device()->getUnsavedValues() };
    }
    activateWindow();
    box->setFocus(Qt::MouseFocusReason);
    Controller& away = *controllers[other];
    cameUp(away, true);
    const size_t awayLog = away.sim.log().size();
    box->setCurrentIndex(box->findText(away.port));
    changeController(other);
    // Back after the time given, or once the other port's controller got
    // the window's first request ("check"), or the first of its read-all
    // ("read").
    const int firstBlock = ksim::InvariantChecker::readAllBlocks().front().first;
    const auto reached = [&](bool readAll) {
        for (const ksim::LogEntry& e : away.sim.logSince(awayLog)) {
            if (!readAll || (e.request.size() > 3 && e.request[1] == READ_FUNCTION
                             && ((e.request[2] << 8) | e.request[3]) == firstBlock))
                return true;
        }
        return false;
    };
    if (w.at(1) == QLatin1String("check") || w.at(1) == QLatin1String("read"))
        waitFor(QStringLiteral("the other port's first request"), [&]() { return reached(w.at(1) == QLatin1String("read")); },
                RECONNECT_MS);
    else
        QTest::qWait(w.at(1).toInt());
    cameUp(c, true);
    box->setCurrentIndex(box->findText(c.port));
    changeController(home);
    expectFoundAgain();
    settle();
    if (!failure.isEmpty())
        return;
    const QStringList& boxes = steps.back().boxes;
    for (int i = 0; i < boxes.size(); ++i) {
        if (boxes.at(i) == QLatin1String("Read Fail")) {
            fail(QStringLiteral("port %1 picked and %2 picked back (%3), and a box reported a read the user did "
                                "not ask for: \"%4\"")
                     .arg(controllers[other]->name, c.name, w.at(1), steps.back().boxTexts.value(i)));
            return;
        }
    }
    editRow({QStringLiteral("edit"), w.at(2), w.at(3)});
    saveWith(QStringLiteral("saveParamsBasic"));
}

void Walker::dashboardReadCut()
{
    // "dashcut": the Dashboard shown; a silence the window counts a loss;
    // the controller answers, and falls silent again the moment the
    // reconnection's read-all sends its first block. The window counts it
    // lost again (a read-all cut short is no connection), and finds and
    // reads it once it answers.
    Controller& c = current();
    if (muted[currentController] || c.readRefused || !window->controllerCountsConnected())
        return;
    window->form()->tabWidget->setCurrentIndex(window->tabIndices().dashboard);
    QCoreApplication::processEvents();
    simCommand(c, QStringLiteral("noreply on"));
    if (!waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); },
                 LOSS_MS))
        return;
    cameUp(c);
    const int firstBlock = ksim::InvariantChecker::readAllBlocks().front().first;
    const int firstCount = ksim::InvariantChecker::readAllBlocks().front().count;
    simCommand(c, QStringLiteral("trapread %1 %2 unanswered").arg(firstBlock).arg(firstCount));
    simCommand(c, QStringLiteral("noreply off"));
    if (!waitFor(QStringLiteral("the reconnection's first block"), [&c]() { return c.sim.faults().noReply; },
                 RECONNECT_MS)) {
        simCommand(c, QStringLiteral("trapread off"));
        expectFoundAgain();
        return;
    }
    steps.back().notes << QStringLiteral("silent from the read-all's first block");
    muted[currentController] = true;
    if (!waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); },
                 LOSS_MS))
        fail(QStringLiteral("%1 fell silent again as the reconnection's read-all sent its first block, with the "
                            "Dashboard shown, and the window still counted it connected %2 s later")
                 .arg(whoNames.value(c.who))
                 .arg(LOSS_MS / 1000));
    setMuted(false);
}

void Walker::restoreAfterReturn(const QStringList& w)
{
    // "restoreagain ROW FRACTION SAVE EVENT RESTORE": the user edits a row
    // and saves it, so that the controller holds (in working memory and in
    // flash) another word than it reported at its first read; the same
    // controller is lost and found again (a silence, a power cycle, the
    // other port and back), then the user presses Restore. A controller met
    // before keeps the snapshot of its first read: Restore shows the values
    // first read, not those read at its return (judged after the step).
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: nothing done")))
        return;
    if (!window->controllerCountsConnected()) {
        steps.back().notes << QStringLiteral("not connected: nothing done");
        return;
    }
    const size_t logBefore = c.sim.log().size();
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    saveWith(w.at(3));
    settle();
    updateReported(c);
    // The Save is judged as one of its own, before the event and Restore
    // leave registers unsaved again.
    if (!(checkSave(logBefore) && checkSaveCleared()))
        return;
    savePressed = false;
    if (!steps.back().boxes.isEmpty()) {
        steps.back().notes << QStringLiteral("the Save ended with a box: nothing more done");
        return;
    }
    const Row& row = rows.at(w.at(1).toInt() % rows.size());
    steps.back().notes << QStringLiteral("saved: register %1 holds %2 in flash")
                              .arg(row.address)
                              .arg(quint16(c.sim.flashReg(row.address)));
    sameControllerEvent(w.at(4));
    if (!failure.isEmpty())
        return;
    if (!takenFor(c.who)) {
        steps.back().notes << QStringLiteral("not taken for the same controller again: no Restore");
        return;
    }
    // What Restore changes is the user's act, also where it shows again
    // what the rows showed when the step began (the value saved in between).
    const QMap<int, int> beforeRestore = rowValues();
    pressTabButton(w.at(5));
    settle();
    noteUserChanges(beforeRestore);
    // What Restore set, after the controller came back, was set aside with
    // nothing the event took off (the Save had left nothing unsaved): the
    // step's notes of its edits before the event do not take it from the user.
    for (auto [address, value] : rowValues().asKeyValueRange()) {
        if (beforeRestore.value(address, value) != value) {
            unsavedInStep.remove(address);
            rowsInStep.remove(address);
        }
    }
}

} // namespace walk
