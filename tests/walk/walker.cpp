#include "walker.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "autotunewizard.h"
#include "bitvector.h"
#include "boundrows.h"
#include "closequestion.h"
#include "commtimeoutadjust.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "typedvalueentry.h"
#include "unsavedlist.h"
#include "ui_mainwindow.h"
#include "wizardinwindow.h"
#include "xmltranslator.h"

namespace walk {


bool isVoltageSliderRegister(int address)
{
    return std::find(std::begin(VOLTAGE_SLIDER_REGISTERS), std::end(VOLTAGE_SLIDER_REGISTERS), address)
           != std::end(VOLTAGE_SLIDER_REGISTERS);
}

// The boxes that tell of a write the gate refused.
bool isRefusalTitle(const QString& title)
{
    return title == QLatin1String("Motor May Be Running") || title == QLatin1String("Not Written");
}

// Registers the link writes on its own: the access level's close (509 :=
// 0) and the commit command (511).
bool isAccessClose(const std::vector<uint8_t>& r)
{
    return r.size() >= 9 && r[1] == WRITE_FUNCTION && ((r[2] << 8) | r[3]) == ACCESS_CODE_ADDR
           && ((r[4] << 8) | r[5]) == 1 && r[7] == 0 && r[8] == 0;
}

// A write that opens the access level: a word other than 0 to 509 alone.
bool isAccessOpen(const std::vector<uint8_t>& r)
{
    return r.size() >= 9 && r[1] == WRITE_FUNCTION && ((r[2] << 8) | r[3]) == ACCESS_CODE_ADDR
           && ((r[4] << 8) | r[5]) == 1 && (r[7] != 0 || r[8] != 0);
}

// A set of registers in ascending order.
QList<int> sortedRegisters(const QSet<int>& set)
{
    QList<int> sorted = set.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString registerListText(const QSet<int>& set)
{
    QStringList out;
    for (int a : sortedRegisters(set))
        out << QString::number(a);
    return out.join(QLatin1Char(' '));
}

QString frameText(const std::vector<uint8_t>& r)
{
    return QString::fromStdString(ksim::toHex(r));
}

// The value widget of a row.
QDoubleSpinBox* spinOf(const Row& row)
{
    return row.container->findChild<QDoubleSpinBox*>();
}

QComboBox* comboOf(const Row& row)
{
    return spinOf(row) ? nullptr : row.container->findChild<QComboBox*>();
}

QCheckBox* checkOf(const Row& row)
{
    return spinOf(row) || comboOf(row) ? nullptr : row.container->findChild<QCheckBox*>();
}

// The raw range a register may hold now.
int heldWord(Parameter* p, int word)
{
    const int raw = p->isSigned() ? int(qint16(word)) : int(quint16(word));
    const int limited = p->limitedRegisterValue(raw);
    return limited != raw ? limited : p->heldRegisterValue(raw);
}

std::pair<int, int> rawRange(Parameter* p)
{
    int lo = p->heldRegisterValue(p->isSigned() ? -32768 : 0);
    int hi = p->heldRegisterValue(p->isSigned() ? 32767 : 65535);
    if (lo > hi)
        std::swap(lo, hi);
    return {lo, hi};
}

namespace {

QByteArray parameterFile(const QList<std::pair<int, int>>& values)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ArrayOfSerializableParameter>\n";
    for (const auto& [address, value] : values) {
        out += "  <SerializableParameter>\n    <Address>" + QByteArray::number(address) + "</Address>\n    <Value>"
               + QByteArray::number(value) + "</Value>\n    <Notes />\n  </SerializableParameter>\n";
    }
    return out + "</ArrayOfSerializableParameter>\n";
}

// What the close question counts: the changes unsaved for the controller
// shown (its first sentence) and those set aside, by the controller its
// sentence names ("the controller <model> (serial number <n>)").
struct CloseQuestionCounts
{
    int inView = 0;
    QMap<QString, int> setAside;
    // Every sentence was one of the question's.
    bool understood = true;

    // The changes set aside for controllers with the serial number.
    int setAsideFor(int serialNumber) const
    {
        const QString tail = QStringLiteral("(serial number %1)").arg(serialNumber);
        int n = 0;
        for (auto it = setAside.cbegin(); it != setAside.cend(); ++it)
            n += it.key().endsWith(tail) ? it.value() : 0;
        return n;
    }
};

CloseQuestionCounts closeQuestionCounts(const QString& asked)
{
    static const QRegularExpression inView(QStringLiteral("^(\\d+) unsaved changes? will be lost\\.\\s*"));
    static const QRegularExpression aside(QStringLiteral(
        "^(\\d+) unsaved changes? set aside for (the controller .*? \\(serial number \\d+\\)) will be lost\\.\\s*"));
    CloseQuestionCounts counts;
    // The sentence on a failed test's settings still waiting to be set back
    // counts nothing.
    QString rest = asked;
    rest.remove(CloseQuestion::setBackPendingText());
    rest = rest.trimmed();
    const QRegularExpressionMatch first = inView.match(rest);
    if (first.hasMatch()) {
        counts.inView = first.captured(1).toInt();
        rest.remove(0, first.capturedLength());
    }
    while (!rest.isEmpty()) {
        const QRegularExpressionMatch m = aside.match(rest);
        if (!m.hasMatch()) {
            counts.understood = false;
            break;
        }
        counts.setAside[m.captured(2)] += m.captured(1).toInt();
        rest.remove(0, m.capturedLength());
    }
    return counts;
}

const QStringList SAVE_BUTTONS = {"saveParamsBasic", "saveParamsAdvanced", "saveParamsTemperature",
                                  "saveParamsPedalAssist", "writeAllDev"};
const QStringList READ_BUTTONS = {"readAll", "readAllAdvanced", "readAllTemperature", "readAllPedalAssist",
                                  "readAllDev"};
const QStringList RESTORE_BUTTONS = {"restore", "restoreAdvanced", "restoreTemperature", "restorePedalAssist"};
const QStringList SIM_FAULTS = {"exception 2 400",  "exception 4 511 writes", "exception 2 229 writes",
                                "exception 0",      "mode running",           "mode flashfail",
                                "mode normal",      "autotune hang on",       "autotune hang off",
                                "autotune decay 60000", "autotune decay 600", "autotune spinfaults 16 0",
                                "autotune spinfaults 0 0", "clear"};

} // namespace

Walker::Walker(quint32 walkSeed, int stepTotal)
    : seed(walkSeed)
    , stepCount(stepTotal)
    , rng(walkSeed)
{
    connect(&answerer, &QTimer::timeout, this, [this]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A dialog the step waits in that never lets it go ends the walk.
        if (stepClock.isValid() && stepClock.elapsed() > Walker::STEP_LIMIT_MS) {
            fail(QStringLiteral("the step did not end within %1 s: \"%2\" stayed open")
                     .arg(Walker::STEP_LIMIT_MS / 1000)
                     .arg(modal->windowTitle()));
            if (box)
                box->reject();
            else
                modal->close();
            return;
        }
        if (!box) {
            if (!dialogExpected) {
                unexpectedDialogs << modal->windowTitle();
                modal->close();
            }
            return;
        }
        if (titlesAnsweredByStep.contains(box->windowTitle()))
            return;
        if (!steps.empty()) {
            steps.back().boxes << box->windowTitle();
            steps.back().boxTexts << box->text();
        }
        if (refusalsAwaited > 0 && isRefusalTitle(box->windowTitle()))
            --refusalsAwaited;
        for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Yes}) {
            if (QAbstractButton* button = box->button(b)) {
                button->click();
                return;
            }
        }
        box->reject();
    });
    answerer.start(20);
    // Every write the chosen port's controller receives is judged as it
    // arrives, against what the window counts then.
    connect(&writeWatch, &QTimer::timeout, this, [this]() { watchWrites(); });
    writeWatch.start(5);
}

void Walker::watchWrites()
{
    for (int i = 0; i < 2; ++i) {
        if (!controllers[i])
            continue;
        Controller& c = *controllers[i];
        const size_t first = c.watchSeen;
        const std::vector<ksim::LogEntry> fresh = c.sim.logSince(first);
        c.watchSeen += fresh.size();
        if (!window || window->portSelector()->currentText() != c.port) {
            c.watchSawItIdentified = true;
            c.watchSawRecord = -1;
            continue;
        }
        const bool connected = window->controllerCountsConnected();
        const bool identified = window->device()->isIdentified();
        const int record = identified ? window->device()->controllerRecords().currentIndex() : -1;
        // A write seen now went out since the last look: it is judged only
        // when the device model had not identified the controller at both
        // looks (one identified, or lost, just after the write is no
        // finding). The window's own count of the connection may lag the
        // model's by a check, and is not judged here.
        const bool identifiedBefore = std::exchange(c.watchSawItIdentified, identified);
        const int recordBefore = std::exchange(c.watchSawRecord, record);
        for (size_t k = 0; k < fresh.size(); ++k) {
            const std::vector<uint8_t>& r = fresh[k].request;
            if (r.size() < 6 || r[1] != WRITE_FUNCTION || isAccessClose(r))
                continue;
            if (!identified && !identifiedBefore) {
                // A write may go out only to a controller the window counts
                // connected and has identified by a read-all; the
                // controller's own rules are narrower (they know nothing of
                // a loss the window saw).
                fail(QStringLiteral(
                         "a write of register %1 reached controller %2 while the window counted it %3: %4")
                         .arg((r[2] << 8) | r[3])
                         .arg(c.name)
                         .arg(connected ? QStringLiteral("connected but not identified by a read-all")
                                        : QStringLiteral("lost"))
                         .arg(frameText(r)));
                continue;
            }
            // Identified, the window took the controller on the port for the
            // one it made its record for: a write reaches that one, or
            // another one it took for it. (A record made by a read-all that
            // another controller took the port during names none: the
            // controller's own rules judge that.)
            const int received = c.whoAt(first + k);
            const auto madeFor = [this](int index) {
                return index < 0 ? -2 : windowRecords.value(index, WindowRecord{}).who;
            };
            const int takenNow = madeFor(record);
            const int takenBefore = madeFor(recordBefore);
            if (takenNow == -1 || takenBefore == -1 || takenNow == received || takenBefore == received
                || (takenNow == -2 && takenBefore == -2))
                continue;
            const int takenFor = takenNow >= 0 ? takenNow : takenBefore;
            fail(QStringLiteral("a write of register %1 reached %2 on port %3 while the window took the controller "
                                "there for %4: %5")
                     .arg((r[2] << 8) | r[3])
                     .arg(whoNames.value(received), c.name, whoNames.value(takenFor))
                     .arg(frameText(r)));
        }
    }
}

Walker::~Walker()
{
    answerer.stop();
    writeWatch.stop();
    window.reset();
}

bool Walker::waitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs)
{
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    if (!steps.empty())
        steps.back().notes << QStringLiteral("no %1 within %2 ms").arg(what).arg(timeoutMs);
    return false;
}

double Walker::fraction()
{
    return std::uniform_int_distribution<int>(0, 1000)(rng) / 1000.0;
}

int Walker::pick(int n)
{
    return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

bool Walker::setUp(QString* error)
{
    if (!folder.isValid() || !folder.writeSettings(kvtest::FIRST_RUN_DONE)) {
        *error = QStringLiteral("no working folder");
        return false;
    }
    QStringList ports;
    for (int i = 0; i < 2; ++i) {
        controllers[i] = std::make_unique<Controller>();
        Controller& c = *controllers[i];
        c.name = i == 0 ? QStringLiteral("A") : QStringLiteral("B");
        c.blocksRead.assign(ksim::InvariantChecker::readAllBlocks().size(), false);
        c.port = folder.filePath(QStringLiteral("port") + c.name);
        if (!kvtest::startSimulator(c.sim, c.port)) {
            *error = QStringLiteral("simulator %1 did not start").arg(c.name);
            return false;
        }
        ports << c.port;
    }
    // The second controller: another serial number, other settings in flash.
    controllers[1]->sim.setRegAndFlash(SERIAL_NUMBER_ADDR, SECOND_SERIAL);
    controllers[1]->sim.setRegAndFlash(MAX_SPEED_ADDR, 9216);
    controllers[1]->sim.setRegAndFlash(MAX_POWER_ADDR, 1200);
    controllers[0]->serialNumber = int(controllers[0]->sim.reg(SERIAL_NUMBER_ADDR));
    controllers[1]->serialNumber = SECOND_SERIAL;
    for (const auto& c : controllers)
        anotherOnPort(*c, QStringLiteral("%1 (serial number %2)").arg(c->name).arg(c->serialNumber));
    qputenv("KESTROVAINE_EXTRA_PORTS", ports.join(QLatin1Char(':')).toLocal8Bit());
    importPath = folder.filePath(QStringLiteral("walk.xml"));
    return openWindow(error);
}

bool Walker::openWindow(QString* error)
{
    window = std::make_unique<MainWindow>();
    window->resize(1024, 700);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        *error = QStringLiteral("the window was not shown");
        return false;
    }
    refusalsAwaited = 0;
    // A new window knows no controller yet.
    windowRecords.clear();
    whoAtReadAllStart = -1;
    connect(window->linkEngine(), &KestrovaineCom::readAllStarted, this, [this]() {
        const int chosen = chosenController();
        whoAtReadAllStart = chosen < 0 ? -1 : controllers[chosen]->who;
    });
    connect(window->linkEngine(), &KestrovaineCom::readAllComplete, this, [this]() {
        ++readAllsDone;
        // The window's identification, as it happens: the controller
        // identified is the one edits made with none connected belong to,
        // from now on, whatever else the step does after. A read-all that
        // failed identified nobody: the window may still count identified
        // the controller it read before (what the failed one read showed no
        // other), while another has taken the port meanwhile.
        const int chosen = chosenController();
        if (chosen >= 0 && window->device()->isIdentified() && window->linkEngine()->lastReadAllSucceeded()) {
            lastIdentified = chosen;
            anotherSinceIdentified[chosen] = false;
            noteWindowRecord();
        }
    });
    connect(window->device(), &Kestrovaine::anotherControllerIdentified, this,
            [this]() { anotherIdentifiedInStep = true; });
    connect(window->linkEngine(), &KestrovaineCom::writeRefused, this,
            [this](KestrovaineCom::Status why, bool usersRequest) {
                if (!usersRequest)
                    return;
                ++refusalsAwaited;
                judgeRefusal(why);
            });
    window->xmlTranslator()->setOpenFileNameHook(
        [this](QWidget*, const QString&, const QString&, const QString&) { return importPath; });
    collectRows();
    window->initControllerConnectionMonitor();
    QComboBox* box = window->portSelector();
    const int index = box->findText(current().port);
    if (index < 0) {
        *error = QStringLiteral("port %1 not listed").arg(current().port);
        return false;
    }
    // A new program: only what the controller reports to it counts.
    cameUp(current(), true);
    box->setCurrentIndex(index);
    expectFoundAgain();
    return true;
}

void Walker::collectRows()
{
    rows.clear();
    Ui::MainWindow* ui = window->form();
    for (QWidget* content : {ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                             ui->temperatureParameters}) {
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            std::pair<int, int> key;
            if (!ParameterBinding::containerKey(widget, &key) || window->device()->isRawRegister(key.first))
                continue;
            Row row{key.first, key.second, widget};
            if (spinOf(row) || comboOf(row) || (checkOf(row) && key.second >= 0))
                rows << row;
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::make_pair(a.address, a.bit) < std::make_pair(b.address, b.bit);
    });
}

void Walker::activateWindow()
{
    if (QApplication::activeModalWidget())
        return;
    window->activateWindow();
    if (!window->isActiveWindow())
        QApplication::setActiveWindow(window.get());
}

bool Walker::waitConnectedAndRead(int timeoutMs)
{
    KestrovaineCom* link = window->linkEngine();
    return waitFor(QStringLiteral("connected controller read"),
        [&]() {
            return window->controllerCountsConnected() && !link->isReadAllQueued()
                   && link->getMode() == KestrovaineCom::ModeIdle && !QApplication::activeModalWidget();
        },
        timeoutMs);
}

void Walker::expectFoundAgain()
{
    // A silent controller cannot be found: no wait for it.
    if (muted[currentController])
        return;
    if (waitConnectedAndRead(RECONNECT_MS)) {
        noteWindowRecord();
        return;
    }
    if (current().readRefused)
        return;
    fail(QStringLiteral("controller %1 answers and can be read, but the window did not find it and read it within "
                        "%2 s")
             .arg(current().name)
             .arg(RECONNECT_MS / 1000));
}

void Walker::cameUp(Controller& c, bool chosen)
{
    updateReported(c);
    std::fill(c.blocksRead.begin(), c.blocksRead.end(), false);
    c.discoveryIdleAt = -1;
    c.standingAt = -1;
    c.discoverySeen = false;
    if (chosen)
        c.reported.clear();
}

bool Walker::readWholeAndStanding(Controller& c)
{
    updateReported(c);
    const bool whole = std::all_of(c.blocksRead.cbegin(), c.blocksRead.cend(), [](bool read) { return read; });
    // After a discovery, 263 must have read 0 once 481 had.
    const bool standing = c.discoveryIdleAt >= 0 && c.standingAt >= 0
                          && (!c.discoverySeen || c.standingAt >= c.discoveryIdleAt);
    return whole && standing && c.sim.reg(MOTOR_DISCOVER_ADDR) == 0 && c.sim.reg(MOTOR_RPM_ADDR) == 0;
}

void Walker::judgeRefusal(KestrovaineCom::Status why)
{
    // A controller the window counts found but has not identified again (it
    // lost it: replies too slow on a busy machine count as a silence) may
    // be another one for all the window knows: the refusal is its due.
    Controller& c = current();
    if (!window || !window->controllerCountsConnected() || !window->device()->isIdentified()
        || window->portSelector()->currentText() != c.port || !readWholeAndStanding(c))
        return;
    fail(QStringLiteral("a write the user asked for was refused (%1) although controller %2 was read whole and "
                        "standing since it came up and runs no discovery")
             .arg(KestrovaineCom::getStatusString(why), c.name));
}

bool Walker::settle(int timeoutMs)
{
    // At rest twice in a row, with the events posted meanwhile handled: a
    // box the window opens a turn of the event loop after the act (the one
    // naming the level-3 edits a Save left out) is open by then.
    bool restedOnce = false;
    return QTest::qWaitFor(
        [&]() {
            // A refusal's box opens after the link has signalled it.
            KestrovaineCom* link = window->linkEngine();
            const bool resting = !QApplication::activeModalWidget() && refusalsAwaited == 0
                                 && link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty()
                                 && link->getWriteQueue().isEmpty() && !link->isReadAllQueued();
            if (!resting || !restedOnce) {
                restedOnce = resting;
                return false;
            }
            return true;
        },
        timeoutMs);
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

QString Walker::drawStep()
{
    // Steps left out (KV_WALK_WITHOUT, e.g. "swap twin,gone") are drawn
    // again, so that a walk can look past a finding it keeps making.
    static const QStringList without =
        qEnvironmentVariable("KV_WALK_WITHOUT").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // KV_WALK_ONLY="plot,heldread": only such steps, to reach a state at
    // once (a name no step starts with draws the others).
    static const QStringList only = qEnvironmentVariable("KV_WALK_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A name matches a step that starts with its first word (or words, as
    // "plot v6") and holds its other words as words of its own: "unread
    // swapped" is every unread step that ends so.
    const auto startsWithOne = [](const QString& step, const QStringList& names) {
        const QStringList stepWords = step.split(QLatin1Char(' '));
        return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
            const QString wanted = name.trimmed();
            if (step.startsWith(wanted))
                return true;
            const QStringList words = wanted.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return words.size() > 1 && stepWords.first() == words.first()
                   && std::all_of(words.cbegin() + 1, words.cend(),
                                  [&](const QString& word) { return stepWords.contains(word); });
        });
    };
    for (int tries = 0;; ++tries) {
        const QString step = drawAnyStep();
        if (!startsWithOne(step, without) && (only.isEmpty() || tries > 100000 || startsWithOne(step, only)))
            return step;
    }
}

QString Walker::drawAnyStep()
{
    // The chains' states take their turn first (walkchains.cpp).
    if (const QString chain = drawChainStep(); !chain.isEmpty())
        return chain;
    struct Choice {
        const char* what;
        int weight;
    };
    static const Choice choices[] = {
        {"edit", 14},   {"type", 10},  {"save", 10},   {"read", 5},     {"restore", 3}, {"import", 3},
        {"wizard", 7},  {"devwrite", 4}, {"devread", 2}, {"prefs", 3},   {"access", 3},  {"port", 3},
        {"close", 3},   {"tab", 3},    {"idle", 4},    {"rider", 10},   {"mute", 3},    {"silent", 2},
        {"sim", 8},     {"word", 3},
        // States where the program's knowledge of the controller is put to
        // the test: a box held open while the controller is switched off
        // and on or swapped, the window closed while a reconnection's read
        // runs, the port switched away and back with working memory not
        // committed, another serial number without a silence, the program
        // restarted while a motor coasts, a Save racing a controller coming
        // up.
        {"boxheld", 2}, {"quitmidread", 2}, {"awayandback", 2}, {"newserial", 2}, {"coastrestart", 2},
        {"racewrite", 3}, {"editsave", 4},
        // States where this program's faults were found: another controller
        // identified without a silence while the motor coasts, a swap in a
        // silence shorter than the connection check's period, a spinning
        // test's results then a reconnection, Rated System Voltage changed,
        // the other port going away while this one stays chosen.
        {"coastswap", 2}, {"quickswap", 2}, {"spinthen", 3}, {"ratedvoltage", 2}, {"portgone", 2},
        // The reference PAS power following the power limit through a
        // test's restore of its settings; closing with edits set aside for
        // another controller.
        {"pastest", 2}, {"closeaside", 2},
        // A Save whose commit's reply never comes; edits made while the
        // controller answers but cannot be identified; another controller
        // while the firmware updater's box is open.
        {"commitlost", 2}, {"unread", 2}, {"fwswap", 2},
        // States the window's knowledge of the controller is judged in
        // since: a write right after a swap the checks have not seen yet,
        // a test around a swap, the Dashboard's plot through a silence or a
        // swap, an old controller shown as "Controller" swapped, a read of
        // a register others' scale or limits refer to then an event, Rated
        // System Voltage changed and back around an event or held in flash,
        // an identity or rating edit left unwritten through a reconnection,
        // Preferences across a swap, a test's writes then a power cycle, a
        // port picked and picked back at once, the Dashboard shown while a
        // silence cuts the reconnection's read short.
        {"looks", 30},
    };
    int total = 0;
    for (const Choice& c : choices)
        total += c.weight;
    int roll = pick(total);
    QString what;
    for (const Choice& c : choices) {
        if (roll < c.weight) {
            what = QString::fromLatin1(c.what);
            break;
        }
        roll -= c.weight;
    }
    // The states made on purpose come in turn (from a place the seed
    // gives): a walk of a few dozen steps reaches each of them, whichever
    // one the roll named.
    static const QStringList states = {"boxheld",  "quitmidread", "awayandback",  "newserial", "coastrestart",
                                       "racewrite", "editsave",   "coastswap",    "quickswap", "spinthen",
                                       "ratedvoltage", "portgone", "pastest",     "closeaside",
                                       "commitlost",   "unread",   "fwswap"};
    if (states.contains(what))
        what = states.at(int((statesDrawn++ + seed) % quint32(states.size())));
    // The states of the last look come in turn as well, the blind spots of
    // three states before among them (their other variants come with those
    // states).
    static const QStringList looks = {"quickswap ident", "swapwrite",  "tuneswap",  "coastswap unseen", "plot",
                                      "legacy",          "heldread",   "ratedtrip", "unread swapped",   "ratedflash",
                                      "identedit",       "prefsswap",  "tunecycle", "portflip",         "dashcut",
                                      "restoreagain"};
    if (what == "looks")
        what = looks.at(int((looksDrawn++ + seed) % quint32(looks.size())));
    const int nRows = int(rows.size());
    const auto f = [this]() { return QString::number(fraction(), 'f', 3); };
    if (what == "edit") {
        const int beyond = pick(10);
        return QStringLiteral("edit %1 %2").arg(pick(nRows)).arg(beyond == 0   ? QStringLiteral("max")
                                                                  : beyond == 1 ? QStringLiteral("min")
                                                                  : beyond == 2 ? QStringLiteral("neg")
                                                                                : f());
    }
    if (what == "editsave") {
        // A register edited and saved at once. In turn (from a place the
        // seed gives): a check box's bit; one that takes negative values,
        // set negative; a register whose scale is a formula; any row. A
        // check box's bit, whose commit must bring the flash record
        // of a bit-vector register in line. Rows the Save writes whether or
        // not the access level is open: below level 3, and no bit of
        // Features (212), whose bits hold or free words of level 3 (the Save
        // then ends with its box, and its words or commit are not judged).
        // A register whose scale is a formula of another register's value
        // ("formula", walkmore.cpp) comes in turn too: the word its Save
        // writes is the scale's own.
        const int variant = int((quint32(editsavesDrawn++) + seed) % 4);
        QList<int> signedRows;
        QList<int> checkRows;
        for (int i = 0; i < nRows; ++i) {
            // Rows the user can set below zero: a read-only register (a
            // measurement shown) takes no edit.
            Parameter* p = window->device()->getParameter(rows.at(i).address);
            if (!p || !p->isWriteable() || p->getLevel() >= 3)
                continue;
            const QDoubleSpinBox* box = spinOf(rows.at(i));
            if (p->isSigned() && box && !box->isReadOnly() && box->minimum() < 0)
                signedRows << i;
            if (rows.at(i).address != FEATURES_ADDR && checkOf(rows.at(i)))
                checkRows << i;
        }
        const QList<int> formulaRows = formulaScaledRows();
        const bool negative = variant == 1 && !signedRows.isEmpty();
        const bool formula = variant == 2 && !formulaRows.isEmpty();
        int row = pick(nRows);
        if (negative)
            row = signedRows.at(row % int(signedRows.size()));
        else if (variant == 0 && !checkRows.isEmpty())
            row = checkRows.at(row % int(checkRows.size()));
        else if (formula)
            row = formulaRows.at(row % int(formulaRows.size()));
        const QString value = f();
        return QStringLiteral("editsave %1 %2 %3%4")
            .arg(row)
            .arg(negative ? QStringLiteral("neg") : value)
            .arg(SAVE_BUTTONS.at(pick(int(SAVE_BUTTONS.size()) - 1)))
            .arg(formula ? QStringLiteral(" formula") : QString());
    }
    if (what == "type") {
        // "away": the user turns to another program's window, and back.
        // A number beyond the box's range is ended by the user more often:
        // what it becomes is judged then.
        static const char* const ends[] = {"enter", "tab", "escape", "leave", "leave", "away"};
        static const char* const beyondEnds[] = {"enter", "tab", "enter", "tab", "leave", "away"};
        // Beyond the box's range: 9999, or a few steps of its last decimal
        // beyond its own maximum or below its own minimum.
        const int style = pick(10);
        int row = pick(nRows);
        static const int stepsBeyond[] = {1, 7, 60};
        const QString text = style == 0   ? QStringLiteral("9999")
                             : style <= 2 ? QStringLiteral("above%1").arg(stepsBeyond[pick(3)])
                             : style <= 4 ? QStringLiteral("below%1").arg(stepsBeyond[pick(3)])
                                          : f();
        const QLatin1String end(style <= 4 ? beyondEnds[pick(6)] : ends[pick(6)]);
        // A number left for another program's window is typed into a box
        // that takes typing: one that takes none leaves nothing to keep.
        if (end == QLatin1String("away")) {
            QList<int> typeable;
            for (int i = 0; i < nRows; ++i) {
                const Parameter* p = window->device()->getParameter(rows.at(i).address);
                const QDoubleSpinBox* box = spinOf(rows.at(i));
                if (p && p->isWriteable() && box && !box->isReadOnly())
                    typeable << i;
            }
            if (!typeable.isEmpty() && !typeable.contains(row))
                row = typeable.at(row % int(typeable.size()));
        }
        return QStringLiteral("type %1 %2 %3%4")
            .arg(row)
            .arg(text)
            .arg(end)
            .arg(pick(5) == 0 ? QStringLiteral(" comma") : QString());
    }
    if (what == "save")
        return QStringLiteral("save ") + SAVE_BUTTONS.at(pick(int(SAVE_BUTTONS.size())));
    if (what == "read") {
        // Two Read Alls of three come right after an edit of a row: the
        // Read All asks for the controller's values in place of the user's
        // edits. Its row and value come from the seed and the count, not
        // from the draw, so that the steps drawn after it stay those of the
        // walk without it.
        QString step = QStringLiteral("read ") + READ_BUTTONS.at(pick(int(READ_BUTTONS.size())));
        const quint32 n = quint32(readsDrawn++);
        if (n % 3 != 2 && nRows > 0)
            step += QStringLiteral(" edited %1 %2")
                        .arg((n * 31 + seed) % quint32(nRows))
                        .arg(QString::number(0.1 + 0.8 * double((n * 7 + seed) % 9) / 8.0, 'f', 3));
        return step;
    }
    if (what == "restore")
        return QStringLiteral("restore ") + RESTORE_BUTTONS.at(pick(int(RESTORE_BUTTONS.size())));
    if (what == "import") {
        QString step = QStringLiteral("import");
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i)
            step += QStringLiteral(" %1 %2").arg(pick(nRows)).arg(f());
        return step;
    }
    if (what == "wizard") {
        static const char* const kinds[] = {"cancel", "static", "spin"};
        return QStringLiteral("wizard ") + QLatin1String(kinds[pick(3)]);
    }
    if (what == "devwrite")
        return pick(5) == 0 ? QStringLiteral("devwrite clearfaults")
                            : QStringLiteral("devwrite %1 %2").arg(pick(nRows)).arg(f());
    if (what == "devread")
        return QStringLiteral("devread %1").arg(pick(nRows));
    if (what == "prefs") {
        const int rate = pick(8);
        return QStringLiteral("prefs %1 %2").arg(rate).arg(pick(2) ? QStringLiteral("ok") : QStringLiteral("cancel"));
    }
    if (what == "access")
        return QStringLiteral("access");
    if (what == "port")
        return QStringLiteral("port");
    if (what == "close")
        return pick(3) == 0 ? QStringLiteral("close discard") : QStringLiteral("close cancel");
    if (what == "tab")
        return QStringLiteral("tab %1").arg(pick(6));
    if (what == "idle")
        return QStringLiteral("idle %1").arg(1 + pick(3));
    if (what == "rider") {
        // Each event in turn (from a place the seed gives), so that a walk
        // of a few such steps has them all; the roll that named one before
        // is still drawn, and the seed's other steps stay as they were.
        static const char* const events[] = {"swap other", "gone", "swap twin", "replug", "powercycle",
                                             "powercycle"};
        pick(6);
        return QLatin1String(events[(ridersDrawn++ + seed) % 6]);
    }
    if (what == "mute")
        return pick(2) ? QStringLiteral("unmute") : QStringLiteral("mute");
    if (what == "silent")
        return QStringLiteral("silent %1").arg(1 + pick(4));
    if (what == "sim")
        return QStringLiteral("sim ") + SIM_FAULTS.at(pick(int(SIM_FAULTS.size())));
    if (what == "boxheld")
        return QStringLiteral("boxheld %1 %2").arg(pick(2) ? QStringLiteral("powercycle") : QStringLiteral("other"))
            .arg(pick(nRows));
    if (what == "racewrite" || what == "coastrestart") {
        // The user's write made at the moment the rules would object: a
        // Save, Preferences' rate, a Dev Screen write or the access level.
        // Each act in turn, so that a walk of a few such steps has them all.
        static const char* const acts[] = {"save", "prefs", "devwrite", "access"};
        int& drawn = what == "racewrite" ? racewritesDrawn : coastrestartsDrawn;
        const int from = int(seed % 4) + (what == "racewrite" ? 0 : 2);
        const QString act = QLatin1String(acts[(drawn++ + from) % 4]);
        return QStringLiteral("%1 %2 %3 %4").arg(what).arg(pick(nRows)).arg(f()).arg(act);
    }
    if (what == "quitmidread") {
        // In turn (from a place the seed gives): an edit, or a Dev Screen
        // write the controller runs and never commits ("lost", walkmore.cpp).
        const bool lost = (quint32(quitmidreadsDrawn++) + seed) % 2 == 1;
        const int row = pick(nRows);
        const QString value = f();
        return QStringLiteral("%1 %2 %3%4").arg(what).arg(lost ? devWrittenRow(row) : row).arg(value)
            .arg(lost ? QStringLiteral(" lost") : QString());
    }
    if (what == "awayandback" || what == "newserial")
        return what;
    if (what == "coastswap")
        return QStringLiteral("coastswap %1 %2").arg(pick(nRows)).arg(f());
    if (what == "coastswap unseen") {
        // Another controller coasting after a discovery the window never
        // saw, then the user's Read All and a Save or a Dev Screen write, in
        // turn.
        const QString row = QString::number(pick(nRows));
        const QString fraction = f();
        const quint32 n = quint32(coastswapsDrawn++) + seed;
        return QStringLiteral("coastswap unseen %1 %2 %3 %4")
            .arg(row, fraction, n % 2 ? QStringLiteral("devwrite") : QStringLiteral("save"),
                 n / 2 % 2 ? QStringLiteral("now") : QStringLiteral("silence"));
    }
    if (what == "quickswap")
        return QStringLiteral("quickswap %1%2").arg(100 + 100 * pick(6)).arg(pick(2) ? QStringLiteral(" read")
                                                                                   : QString());
    if (what == "quickswap ident") {
        // The swap right after the check's identity read, with no silence at
        // all (every other one) or a short one.
        const int silence = 100 * pick(6);
        return QStringLiteral("quickswap ident %1").arg((quickswapsDrawn++ + seed) % 2 ? 0 : silence);
    }
    if (what == "swapwrite") {
        static const char* const acts[] = {"save", "devwrite", "prefs"};
        return QStringLiteral("swapwrite %1 %2 %3")
            .arg(pick(nRows))
            .arg(f())
            .arg(QLatin1String(acts[(swapwritesDrawn++ + looksDrawn) % 3]));
    }
    if (what == "tuneswap") {
        // Launched right after a swap (no silence; a silence between two
        // checks), or a swap during the test; static and spinning: each in
        // turn, from a place the seed gives.
        static const char* const variants[][2] = {{"during", "spin"}, {"now", "static"},    {"between", "spin"},
                                                  {"during", "static"}, {"now", "spin"}, {"between", "static"}};
        const auto& variant = variants[(quint32(tuneswapsDrawn++) + seed) % 6];
        return QStringLiteral("tuneswap %1 %2").arg(QLatin1String(variant[0]), QLatin1String(variant[1]));
    }
    if (what == "plot") {
        const int n = plotsDrawn++ + int(seed % 4);
        return QStringLiteral("plot %1 %2").arg(n % 2 ? QStringLiteral("v4") : QStringLiteral("v6"),
                                                n / 2 % 2 ? QStringLiteral("swap") : QStringLiteral("silence"));
    }
    if (what == "legacy")
        return QStringLiteral("legacy %1 %2").arg(pick(nRows)).arg(f());
    if (what == "heldread") {
        static const char* const registers[] = {"73", "70", "212"};
        static const char* const events[] = {"silence", "miss", "powercycle", "port"};
        const int n = heldreadsDrawn++ + looksDrawn;
        return QStringLiteral("heldread %1 %2").arg(QLatin1String(registers[n % 3]), QLatin1String(events[n / 3 % 4]));
    }
    if (what == "ratedtrip") {
        static const char* const events[] = {"port", "miss", "silence", "powercycle"};
        return QStringLiteral("ratedtrip %1 %2").arg(f(), QLatin1String(events[(ratedtripsDrawn++ + seed) % 4]));
    }
    if (what == "ratedflash")
        return QStringLiteral("ratedflash");
    if (what == "identedit")
        return QStringLiteral("identedit %1").arg((identeditsDrawn++ + seed) % 2 ? QStringLiteral("0")
                                                                                 : QStringLiteral("237"));
    if (what == "prefsswap")
        return QStringLiteral("prefsswap %1").arg(1 + pick(7));
    if (what == "tunecycle")
        return QStringLiteral("tunecycle %1 %2").arg(f(), f());
    if (what == "portflip") {
        // Back as the other port's controller gets its read-all's first
        // block or the window's first request, or within 150 to 400 ms: in
        // turn (from a place the seed gives), so that a walk of a few such
        // steps abandons a read-all.
        const int when = pick(8);
        const int turn = int((quint32(portflipsDrawn++) + seed) % 3);
        return QStringLiteral("portflip %1 %2 %3")
            .arg(turn == 0 ? QStringLiteral("read") : turn == 1 ? QStringLiteral("check")
                                                                : QString::number(150 + 50 * (when % 6)))
            .arg(pick(nRows))
            .arg(f());
    }
    if (what == "dashcut")
        return QStringLiteral("dashcut");
    if (what == "restoreagain") {
        // A row the Save writes whatever the access level (below level 3,
        // one the user can change), a Save button, the event (in turn from
        // a place the seed gives) and a Restore button.
        static const char* const events[] = {"silence", "powercycle", "port"};
        QList<int> writable;
        for (int i = 0; i < nRows; ++i) {
            const Parameter* p = window->device()->getParameter(rows.at(i).address);
            if (p && p->isWriteable() && p->getLevel() < 3 && !isVoltageSliderRegister(rows.at(i).address))
                writable << i;
        }
        const int row = writable.isEmpty() ? pick(nRows) : writable.at(pick(int(writable.size())));
        const QString fractionText = f();
        const QString save = SAVE_BUTTONS.at(pick(int(SAVE_BUTTONS.size()) - 1));
        return QStringLiteral("restoreagain %1 %2 %3 %4 %5")
            .arg(row)
            .arg(fractionText, save, QLatin1String(events[(restoreagainsDrawn++ + seed) % 3]),
                 RESTORE_BUTTONS.at(pick(int(RESTORE_BUTTONS.size()))));
    }
    if (what == "pastest")
        return QStringLiteral("pastest %1 %2").arg(f(), pick(2) ? QStringLiteral("static") : QStringLiteral("spin"));
    if (what == "closeaside")
        return QStringLiteral("closeaside %1 %2").arg(pick(nRows)).arg(f());
    if (what == "spinthen") {
        // Each event in turn, as the racewrite acts.
        static const char* const events[] = {"port", "replug", "powercycle", "gone"};
        return QStringLiteral("spinthen ") + QLatin1String(events[(spinthensDrawn++ + seed) % 4]);
    }
    if (what == "commitlost") {
        // Where the controller falls silent, in turn from a place the seed
        // gives: at the reply telling the commit's outcome (its flash failed:
        // "fail", twice as often; the commit done: "poll"), or after the
        // edited register's write (the commit never goes out: "write").
        static const char* const where[] = {"fail", "write", "fail", "poll"};
        return QStringLiteral("commitlost %1 %2 %3")
            .arg(pick(nRows))
            .arg(f())
            .arg(QLatin1String(where[(commitlostsDrawn++ + seed) % 4]));
    }
    if (what == "unread" || what == "unread swapped") {
        // Two edits; then another controller, or the same one lost; or
        // another controller is the one that cannot be read, and the one
        // before comes back ("swapped", with the last look's states).
        static const char* const unreadEnds[] = {"other", "loss"};
        return QStringLiteral("unread %1 %2 %3 %4 %5")
            .arg(pick(nRows))
            .arg(f())
            .arg(pick(nRows))
            .arg(f())
            .arg(what == "unread swapped" ? QStringLiteral("swapped")
                                          : QString::fromLatin1(unreadEnds[(unreadsDrawn++ + seed) % 2]));
    }
    if (what == "fwswap") {
        // Another controller, or a twin: one of the same identity (only a
        // read of its settings tells it from the one before).
        const QString row = QString::number(pick(nRows));
        const QString fraction = f();
        return QStringLiteral("fwswap %1 %2 %3")
            .arg(row, fraction, (fwswapsDrawn++ + seed) % 2 == 0 ? QStringLiteral("twin") : QStringLiteral("other"));
    }
    if (what == "ratedvoltage") {
        // In turn (from a place the seed gives): as the thresholds are, or
        // once the controller's voltage slider thresholds break its gap and
        // range ("slider", walkmore.cpp).
        const bool slider = (quint32(ratedvoltagesDrawn++) + seed) % 2 == 1;
        return QStringLiteral("ratedvoltage ") + f() + (slider ? QStringLiteral(" slider") : QString());
    }
    if (what == "portgone") {
        // In turn (from a place the seed gives): the port listed above the
        // chosen one goes away (the user first picks the lower port when the
        // other one is listed below), or whichever the other one is.
        return (quint32(portgonesDrawn++) + seed) % 2 == 0 ? QStringLiteral("portgone above")
                                                            : QStringLiteral("portgone");
    }
    // The controller changes its working memory itself, as its discovery
    // does (or another tool): the Ls, the current regulator's bandwidth.
    static const std::pair<int, int> words[] = {{74, 415}, {74, 250}, {51, 0}, {51, 2000}, {229, 8704}};
    const auto& w = words[pick(5)];
    return QStringLiteral("word %1 %2").arg(w.first).arg(w.second);
}

Walker::Kind Walker::kindOf(const QString& step) const
{
    const QString w = step.section(QLatin1Char(' '), 0, 0);
    if (w == "chainswap")
        return Kind::UserSave;
    if ((w == "racewrite" || w == "coastrestart" || w == "swapwrite") && step.section(QLatin1Char(' '), 3, 3) != "save")
        return Kind::UserWrites;
    if (w == "swapwrite" || w == "legacy" || w == "portflip")
        return Kind::UserSave;
    if (w == "coastswap" && step.section(QLatin1Char(' '), 1, 1) == "unseen")
        return step.section(QLatin1Char(' '), 4, 4) == "save" ? Kind::UserSave : Kind::UserWrites;
    if (w == "tuneswap" || w == "tunecycle")
        return Kind::UserWrites;
    // Reads, and the controller's events between them: nothing is written.
    if (w == "heldread")
        return Kind::UserReads;
    if (w == "ratedtrip" || w == "ratedflash" || w == "prefsswap")
        return Kind::UserLocal;
    if (w == "plot" || w == "dashcut" || w == "identedit")
        return Kind::Controller;
    if (w == "save" || w == "racewrite" || w == "coastrestart" || w == "editsave" || w == "restoreagain")
        return Kind::UserSave;
    if (w == "boxheld" || w == "spinthen" || w == "pastest")
        return Kind::UserWrites;
    if (w == "closeaside")
        return Kind::UserLocal;
    if (w == "commitlost" || w == "fwswap")
        return Kind::UserSave;
    // The Preferences rate it asks for must not go out: nothing is written.
    if (w == "unread")
        return Kind::UserReads;
    if (w == "coastswap")
        return Kind::UserSave;
    if (w == "ratedvoltage")
        return Kind::UserLocal;
    if (step == QLatin1String("portgone above"))
        return Kind::UserReads;
    if (w == "quickswap" || w == "portgone")
        return step.endsWith(QLatin1String(" read")) ? Kind::UserReads : Kind::Controller;
    if (w == "quitmidread")
        return step.endsWith(QLatin1String(" lost")) ? Kind::UserWrites : Kind::UserLocal;
    if (w == "awayandback" || w == "newserial")
        return Kind::UserReads;
    if (w == "devwrite" || w == "access" || (w == "prefs" && step.endsWith(QLatin1String(" ok")))
        || step == "wizard static" || step == "wizard spin")
        return Kind::UserWrites;
    if (w == "read" || w == "devread" || w == "port")
        return Kind::UserReads;
    if (w == "edit" || w == "type" || w == "restore" || w == "import" || w == "wizard" || w == "close"
        || w == "tab" || w == "prefs")
        return Kind::UserLocal;
    return Kind::Controller;
}

bool Walker::perform(const QString& step)
{
    accessOpenedInStep = false;
    const QStringList w = step.split(QLatin1Char(' '));
    const QString& what = w.first();
    Controller& c = current();
    if (what == "edit")
        editRow(w);
    else if (what == "type")
        typeIntoRow(w);
    else if (what == "save")
        saveWith(w.at(1));
    else if (what == "read" || what == "restore") {
        if (w.size() > 3 && w.at(2) == QLatin1String("edited")) {
            // The edit is the user's until the Read All replaces it.
            const QMap<int, int> beforeEdit = rowValues();
            editRow({QStringLiteral("edit"), w.at(3), w.at(4)});
            noteUserChanges(beforeEdit);
        }
        pressTabButton(w.at(1));
    }
    else if (what == "import")
        importFile(w);
    else if (what == "wizard")
        runWizard(w.at(1));
    else if (what == "devwrite")
        devScreenWrite(w);
    else if (what == "devread")
        devScreenRead();
    else if (what == "prefs")
        preferences(w);
    else if (what == "access")
        tickAccessLevel();
    else if (what == "port")
        switchPort();
    else if (what == "close")
        closeWindow(w.at(1));
    else if (what == "tab")
        chooseTab(w.at(1).toInt());
    else if (what == "idle")
        idle(w.at(1).toInt());
    else if (what == "replug" || what == "powercycle" || what == "swap" || what == "gone")
        riderEvent(step);
    else if (what == "mute" || what == "unmute")
        setMuted(what == "mute");
    else if (what == "silent")
        missRequests(w.at(1).toInt());
    else if (what == "sim") {
        if (w.at(1) == "clear")
            muted[currentController] = false;
        // A refused block keeps the controller from being read whole.
        // (one exception at a time: a new one replaces the last).
        if (w.at(1) == "clear" || w.at(1) == "exception")
            c.readRefused = w.at(1) == "exception" && step != QLatin1String("sim exception 0")
                            && !step.endsWith(QLatin1String("writes"));
        return simCommand(c, step.mid(4));
    } else if (what == "word")
        c.sim.setReg(w.at(1).toInt(), quint16(w.at(2).toInt()));
    else if (what == "boxheld")
        holdBoxWhile(w.at(1), w.at(2).toInt());
    else if (what == "quitmidread")
        closeDuringReconnectionRead(w);
    else if (what == "awayandback")
        switchAwayAndBack();
    else if (what == "newserial")
        anotherSerialWithoutSilence();
    else if (what == "coastrestart")
        restartWhileCoasting(w);
    else if (what == "racewrite")
        saveWhileComingUp(w);
    else if (what == "coastswap" && w.at(1) != "unseen")
        swapWhileCoasting(w);
    else if (what == "quickswap" && w.at(1) == "ident")
        swapAfterIdentityRead(w.at(2).toInt());
    else if (what == "quickswap")
        swapInShortSilence(w.at(1).toInt(), w.size() > 2);
    else if (what == "coastswap" && w.at(1) == "unseen")
        swapInCoastingUnseen(w);
    else if (what == "swapwrite")
        writeRightAfterSwap(w);
    else if (what == "tuneswap")
        testAroundSwap(w);
    else if (what == "plot")
        plotThrough(w);
    else if (what == "legacy")
        oldControllerSwapped(w);
    else if (what == "heldread")
        heldThenEvent(w);
    else if (what == "ratedtrip")
        ratedVoltageRoundTrip(w);
    else if (what == "ratedflash")
        ratedVoltageInFlash(w);
    else if (what == "identedit")
        identityEditUnwritten(w);
    else if (what == "prefsswap")
        preferencesAcrossSwap(w);
    else if (what == "tunecycle")
        testWritesThenPowerCycle(w);
    else if (what == "portflip")
        portFlip(w);
    else if (what == "dashcut")
        dashboardReadCut();
    else if (what == "restoreagain")
        restoreAfterReturn(w);
    else if (what == "chainswap")
        swapInChain(w);
    else if (what == "pastest")
        powerLimitThenTest(w.at(1).toDouble(), w.at(2));
    else if (what == "closeaside")
        closeWithEditsSetAside(w);
    else if (what == "spinthen")
        spinThen(w.at(1));
    else if (what == "ratedvoltage" && w.size() > 2 && w.at(2) == QLatin1String("slider"))
        ratedVoltageWithSliderBroken(w.at(1).toDouble());
    else if (what == "ratedvoltage")
        changeRatedVoltage(w.at(1).toDouble());
    else if (what == "portgone")
        otherPortGoesAway(w.size() > 1 && w.at(1) == QLatin1String("above"));
    else if (what == "commitlost")
        commitGoesUnanswered(w);
    else if (what == "unread")
        editWhileUnidentified(w);
    else if (what == "fwswap")
        swapWhileUpdaterAsks(w);
    else if (what == "editsave") {
        editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
        saveWith(w.at(3));
    }
    else
        return false;
    return true;
}

bool Walker::settingsNeverKnown(const QMap<int, int>& unsavedBefore, const QMap<int, int>& rowsBefore,
                                const QMap<int, int>& reportedBefore) const
{
    // The program sets the edits aside, saying the settings differ from
    // those read before. That is all it can know when the controller
    // reports a flash word it never saw: a register that was not unsaved
    // (its working memory taken for its flash, as at a first read of a word
    // the controller ran without keeping) whose flash holds another word.
    const Controller& c = *controllers[currentController];
    for (auto it = reportedBefore.cbegin(); it != reportedBefore.cend(); ++it) {
        const int address = it.key();
        if (rowsBefore.contains(address) && !unsavedBefore.contains(address)
            && quint16(c.sim.flashReg(address)) != quint16(it.value()))
            return true;
    }
    return false;
}

bool Walker::stepBoxSaid(const QString& words) const
{
    const QStringList& texts = steps.back().boxTexts;
    return std::any_of(texts.cbegin(), texts.cend(), [&words](const QString& box) { return box.contains(words); });
}

bool Walker::settingsDifferTold() const
{
    return stepBoxSaid(QStringLiteral("set aside: the controller's settings differ from those read before"));
}

bool Walker::unreadControllerEditsDiscardedTold() const
{
    // Edits made while a controller answered but could not be read whole
    // are its own: lost before it could be read, it takes them along (it
    // may come back, but nothing tells it is the same one).
    return stepBoxSaid(QStringLiteral("made for a controller that could not be read"));
}

bool Walker::unseenWorkingChange(const Controller& c, int except) const
{
    // A register of a row that the controller last reported with another
    // word than its working memory holds now: the program never saw the
    // word, and a controller that reports it may be another one of the same
    // identity for all it can tell.
    for (const Row& row : rows) {
        const int address = row.address;
        if (address == except || !c.reported.contains(address))
            continue;
        if (quint16(c.sim.reg(address)) != quint16(c.reported.value(address)))
            return true;
    }
    return false;
}

bool Walker::simCommand(Controller& c, const QString& command)
{
    const std::string answer = c.sim.command(command.toStdString());
    if (answer != "ok")
        fail(QStringLiteral("the simulator refused \"%1\": %2").arg(command, QString::fromStdString(answer)));
    return answer == "ok";
}

// ---------------------------------------------------------------------------
// User acts
// ---------------------------------------------------------------------------

void Walker::endEntryByClickingElsewhere()
{
    if (!typing)
        return;
    activateWindow();
    window->form()->tabWidget->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
}

void Walker::editRow(const QStringList& w)
{
    if (rows.isEmpty())
        return;
    const Row& row = rows.at(w.at(1).toInt() % rows.size());
    Parameter* p = window->device()->getParameter(row.address);
    activateWindow();
    steps.back().notes << QStringLiteral("register %1").arg(row.address);
    // Made with no controller connected, the edit belongs to the controller
    // identified last, whatever the rest of the step connects.
    const QMap<int, int> valuesBefore = rowValues();
    const auto noteOwner = qScopeGuard([this, &valuesBefore]() {
        if (!window || window->controllerCountsConnected() || lastIdentified == currentController)
            return;
        for (auto [address, value] : rowValues().asKeyValueRange()) {
            if (valuesBefore.value(address, value) != value)
                userSetKept[lastIdentified].insert(address);
        }
    });
    if (QDoubleSpinBox* box = spinOf(row)) {
        if (!box->isEnabled() || box->isReadOnly())
            return;
        // The click into the box ends a number typed elsewhere.
        box->setFocus(Qt::MouseFocusReason);
        if (w.at(2) == "max") {
            box->setValue(box->maximum());
        } else if (w.at(2) == "min") {
            box->setValue(box->minimum());
        } else if (w.at(2) == "neg") {
            // A negative value of a signed register (half way to its
            // lowest), else its lowest.
            const double below = std::min(box->minimum() / 2, -std::pow(10.0, -box->decimals()));
            box->setValue(p->isSigned() && box->minimum() < 0 ? std::max(box->minimum(), below) : box->minimum());
        } else {
            const auto [lo, hi] = rawRange(p);
            box->setValue(p->asValue(lo + int(std::lround(w.at(2).toDouble() * (hi - lo)))));
        }
    } else if (QComboBox* box = comboOf(row)) {
        if (!box->isEnabled() || box->count() == 0)
            return;
        box->setFocus(Qt::MouseFocusReason);
        box->setCurrentIndex(std::min(box->count() - 1, int(w.at(2).toDouble() * box->count())));
    } else if (QCheckBox* box = checkOf(row)) {
        if (!box->isEnabled())
            return;
        QTest::mouseClick(box, Qt::LeftButton);
    }
    QCoreApplication::processEvents();
    noteEditsInView();
}

void Walker::noteEditsInView()
{
    // The edits in view after an act of the step: those the window may set
    // aside later in the same step. A row that shows no edit now (its edit
    // was set aside for another controller meanwhile) keeps the word its
    // edit had.
    if (!window)
        return;
    const QMap<int, int> unsavedNow = window->device()->getUnsavedValues();
    for (auto [address, value] : unsavedNow.asKeyValueRange())
        unsavedInStep.insert(address, value);
    for (auto [address, value] : rowValues().asKeyValueRange()) {
        if (!rowsInStep.contains(address) || unsavedNow.contains(address))
            rowsInStep.insert(address, value);
    }
}

void Walker::typeIntoRow(const QStringList& w)
{
    if (rows.isEmpty())
        return;
    const Row& row = rows.at(w.at(1).toInt() % rows.size());
    QDoubleSpinBox* box = spinOf(row);
    steps.back().notes << QStringLiteral("register %1").arg(row.address);
    if (!box || !box->isEnabled() || box->isReadOnly())
        return;
    QString text = w.at(2);
    if (text.startsWith(QLatin1String("above")) || text.startsWith(QLatin1String("below"))) {
        // Steps of the box's last decimal beyond its own maximum, or below
        // its own minimum.
        const double step = std::pow(10.0, -box->decimals());
        const int steps = text.mid(5).toInt();
        const double beyond = text.startsWith(QLatin1String("above")) ? box->maximum() + steps * step
                                                                      : box->minimum() - steps * step;
        text = QString::number(beyond, 'f', box->decimals());
    } else if (text != "9999" && text != "-3") {
        Parameter* p = window->device()->getParameter(row.address);
        const auto [lo, hi] = rawRange(p);
        text = QString::number(p->asValue(lo + int(std::lround(text.toDouble() * (hi - lo)))), 'f',
                               box->decimals());
    }
    if (w.size() > 4 && w.at(4) == "comma")
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    // The tab that holds the box is shown, the box clicked: its text chosen.
    QTabWidget* tabs = window->form()->tabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(box) && tabs->currentIndex() != i)
            tabs->setCurrentIndex(i);
    }
    activateWindow();
    if (!waitFor(QStringLiteral("focus in the box"),
            [&]() {
                if (!box->hasFocus())
                    box->setFocus(Qt::MouseFocusReason);
                return box->hasFocus();
            },
            5000))
        return;
    box->selectAll();
    typedRegisterAtStart = window->device()->getParameter(row.address)->getRegisterValue();
    QTest::keyClicks(box, text);
    // What the box holds as typed, before the entry ends.
    const QString inBox = box->cleanText();
    const QString& end = w.at(3);
    if (end == "enter")
        QTest::keyClick(box, Qt::Key_Enter);
    else if (end == "tab")
        QTest::keyClick(box, Qt::Key_Tab);
    else if (end == "escape")
        QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::processEvents();
    if (end == "enter" || end == "tab" || end == "escape")
        judgeEndedEntry(row, box, inBox, end);
    TypedValueEntry* entry = TypedValueEntry::of(box);
    if ((end == "leave" || end == "away") && entry && entry->isTyping()) {
        typing = box;
        typingAddress = row.address;
        typedText = text;
    }
    if (end == "away") {
        if (!elsewhere) {
            elsewhere = std::make_unique<QWidget>();
            elsewhere->setWindowTitle(QStringLiteral("another program"));
            elsewhere->resize(200, 100);
        }
        elsewhere->show();
        QApplication::setActiveWindow(elsewhere.get());
        QCoreApplication::processEvents();
        elsewhere->hide();
        activateWindow();
        QCoreApplication::processEvents();
        // Turning to another program and back is no act that ends the
        // entry: the number typed is still the user's to go on with.
        const Parameter* p = window->device()->getParameter(row.address);
        if (typing == box && box->isEnabled() && box->isVisible() && !(entry && entry->isTyping())
            && p->getRegisterValue() != typedRegisterAtStart) {
            fail(QStringLiteral("the number being typed into register %1 (%2) was taken when the window lost the "
                                "focus to another program: the register went from %3 to %4")
                     .arg(row.address)
                     .arg(text)
                     .arg(typedRegisterAtStart)
                     .arg(p->getRegisterValue()));
            return;
        }
    }
    noteEditsInView();
}

void Walker::judgeEndedEntry(const Row& row, QDoubleSpinBox* box, const QString& text, const QString& end)
{
    // Ended by the user, the number typed becomes the register's value (the
    // nearest limit of the box's range for one beyond it; the register's
    // word may be cut to its raw limit, one word off); Escape leaves it as
    // it was.
    if (!box || !window)
        return;
    Parameter* p = window->device()->getParameter(row.address);
    const int now = p->getRegisterValue();
    if (end == "escape") {
        if (now != typedRegisterAtStart)
            fail(QStringLiteral("the number typed into register %1 (%2), ended with Escape, was taken: the register "
                                "went from %3 to %4")
                     .arg(row.address)
                     .arg(text)
                     .arg(typedRegisterAtStart)
                     .arg(now));
        return;
    }
    bool number = false;
    const double typed = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
    // The voltage slider moves a threshold taken outside its own range (19
    // to 90 V, half a volt from its neighbours) as the program's edit: its
    // rows are judged by the rows' checks.
    if (!number || isVoltageSliderRegister(row.address))
        return;
    // The nearest value the box takes, and then the nearest the register
    // can hold (a box's range may reach beyond its register's words).
    const auto [lo, hi] = rawRange(p);
    const double lowest = std::min(p->asValue(lo), p->asValue(hi));
    const double highest = std::max(p->asValue(lo), p->asValue(hi));
    const double expected = std::clamp(std::clamp(typed, box->minimum(), box->maximum()), lowest, highest);
    const double oneWord = std::max(std::fabs(p->asValue(now + 1) - p->asValue(now)),
                                    std::fabs(p->asValue(now) - p->asValue(now - 1)));
    const double tolerance = std::max(0.5 * std::pow(10.0, -box->decimals()), oneWord) + 1e-9;
    if (std::fabs(p->getValue() - expected) <= tolerance)
        return;
    fail(QStringLiteral("the number typed into register %1 (%2), ended with %3, became %4 (the word %5), not %6 "
                        "(the number typed, or the nearest limit of %7 to %8)")
             .arg(row.address)
             .arg(text, end == "tab" ? QStringLiteral("Tab") : QStringLiteral("Enter"))
             .arg(p->getValue())
             .arg(now)
             .arg(expected)
             .arg(std::max(box->minimum(), lowest))
             .arg(std::min(box->maximum(), highest)));
}

bool Walker::clickOnTab(QAbstractButton* button)
{
    if (!button)
        return false;
    QTabWidget* tabs = window->form()->tabWidget;
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(button))
            index = i;
    }
    if (index < 0)
        return false;
    if (tabs->currentIndex() != index) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
    }
    if (!button->isEnabled())
        return false;
    activateWindow();
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void Walker::pressTabButton(const QString& name)
{
    buttonPressed = clickOnTab(window->findChild<QAbstractButton*>(name));
    usersReadInStep = usersReadInStep || (buttonPressed && READ_BUTTONS.contains(name));
}

void Walker::saveWith(const QString& name)
{
    auto* button = window->findChild<QAbstractButton*>(name);
    if (!button)
        return;
    savePressed = false;
    // The mouse press has taken a number being typed by then.
    const QMetaObject::Connection c = connect(button, &QAbstractButton::pressed, this, [this]() {
        // What the list named (a number typed and taken by the press
        // included) and the values shown then.
        Kestrovaine* device = window->device();
        namedAtPress = listedLast;
        for (int address : device->getUnsavedValues().keys())
            namedAtPress.insert(address);
        shownAtPress.clear();
        for (int address : std::as_const(namedAtPress))
            shownAtPress.insert(address, device->getParameter(address)->getRegisterValue());
        logAtPress = current().sim.log().size();
        savePressed = true;
    });
    clickOnTab(button);
    disconnect(c);
}

void Walker::importFile(const QStringList& w)
{
    QList<std::pair<int, int>> values;
    for (int i = 1; i + 1 < w.size(); i += 2) {
        const Row& row = rows.at(w.at(i).toInt() % rows.size());
        Parameter* p = window->device()->getParameter(row.address);
        if (row.bit >= 0 || !p->isWriteable() || p->getLevel() == 3)
            continue;
        const auto [lo, hi] = rawRange(p);
        values << std::make_pair(row.address, lo + int(std::lround(w.at(i + 1).toDouble() * (hi - lo))));
        setByActInStep.insert(row.address);
    }
    QFile file(importPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(parameterFile(values)) < 0) {
        fail(QStringLiteral("cannot write %1").arg(importPath));
        return;
    }
    file.close();
    // File > Import, by the menu: a number being typed is taken first.
    endEntryByClickingElsewhere();
    window->form()->importXML->trigger();
    QCoreApplication::processEvents();
}

void Walker::runWizard(const QString& what, const std::function<void()>& beforeLaunch,
                       const std::function<void()>& during)
{
    Ui::MainWindow* ui = window->form();
    QString outcome;
    // The wizard runs its own event loop: the step goes on inside it, once
    // the wizard shows.
    QTimer body;
    bool ran = false;
    connect(&body, &QTimer::timeout, this, [&]() {
        QPointer<AutotuneWizard> wizard;
        for (AutotuneWizard* w : window->findChildren<AutotuneWizard*>()) {
            if (w->isVisible())
                wizard = w;
        }
        if (!wizard || QApplication::activeModalWidget() != wizard || ran)
            return;
        ran = true;
        body.stop();
        wizard->getStaticTest()->setClock(wizardtest::fastClock(WIZARD_CLOCK_FACTOR));
        wizard->getDynamicTest()->setClock(wizardtest::fastClock(WIZARD_CLOCK_FACTOR));
        const auto runTest = [&](const QString& launch) {
            if (beforeLaunch)
                beforeLaunch();
            if (!wizardtest::press(wizard, launch)) {
                outcome = launch + QStringLiteral(" not offered");
                return;
            }
            waitFor(QStringLiteral("start of the test"), [&]() { return !wizard || !wizard->isIdle(); }, 5000);
            if (during && wizard && !wizard->isIdle())
                during();
            if (!waitFor(QStringLiteral("end of the test"), [&]() { return !wizard || wizard->isIdle(); }, TEST_MS))
                outcome = QStringLiteral("the test never ended");
        };
        if (what == "static") {
            runTest(QStringLiteral("Launch Static Test"));
        } else if (what == "spin") {
            wizardtest::press(wizard, QStringLiteral("Next >"));
            wizardtest::press(wizard, QStringLiteral("Next >"));
            runTest(QStringLiteral("Launch Motor Spinning Test"));
        }
        if (wizard && wizard->isIdle())
            wizard->done(QDialog::Rejected);
    });
    dialogExpected = true;
    body.start(20);
    clickOnTab(ui->autotuneWizard);
    body.stop();
    dialogExpected = false;
    if (!outcome.isEmpty() && !steps.empty())
        steps.back().notes << QStringLiteral("wizard: ") + outcome;
}

void Walker::devScreenWrite(const QStringList& w)
{
    Ui::MainWindow* ui = window->form();
    QTabWidget* tabs = window->form()->tabWidget;
    const int dev = window->tabIndices().devScreen;
    if (tabs->currentIndex() != dev)
        tabs->setCurrentIndex(dev);
    activateWindow();
    if (w.at(1) == "clearfaults") {
        ui->addressInput->setFocus(Qt::MouseFocusReason);
        ui->addressInput->setValue(508);
        ui->valueDisplay->setFocus(Qt::MouseFocusReason);
        ui->valueDisplay->setValue(1);
        editedWithoutRow.insert(508);
    } else {
        const Row& row = rows.at(w.at(1).toInt() % rows.size());
        Parameter* p = window->device()->getParameter(row.address);
        ui->addressInput->setFocus(Qt::MouseFocusReason);
        ui->addressInput->setValue(row.address);
        if (row.bit < 0) {
            const auto [lo, hi] = rawRange(p);
            if (ui->valueDisplay->isEnabled()) {
                ui->valueDisplay->setFocus(Qt::MouseFocusReason);
                ui->valueDisplay->setValue(p->asValue(lo + int(std::lround(w.at(2).toDouble() * (hi - lo)))));
            }
        }
        editedWithoutRow.insert(row.address);
    }
    QCoreApplication::processEvents();
    if (ui->write->isEnabled())
        QTest::mouseClick(ui->write, Qt::LeftButton);
}

void Walker::devScreenRead()
{
    Ui::MainWindow* ui = window->form();
    QTabWidget* tabs = ui->tabWidget;
    const int dev = window->tabIndices().devScreen;
    if (tabs->currentIndex() != dev)
        tabs->setCurrentIndex(dev);
    activateWindow();
    if (ui->read->isEnabled())
        QTest::mouseClick(ui->read, Qt::LeftButton);
}

CommTimeoutAdjust* Walker::openPreferences()
{
    endEntryByClickingElsewhere();
    dialogExpected = true;
    window->form()->actionPreferences->trigger();
    CommTimeoutAdjust* dialog = nullptr;
    waitFor(QStringLiteral("Preferences dialog"),
        [&]() {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<CommTimeoutAdjust*>(top); d && d->isVisible())
                    dialog = d;
            }
            return dialog != nullptr;
        },
        5000);
    return dialog;
}

void Walker::preferences(const QStringList& w)
{
    CommTimeoutAdjust* dialog = openPreferences();
    if (dialog) {
        // "next": another rate than the controller's, so that one is written.
        if (auto* rates = dialog->findChild<QComboBox*>(QStringLiteral("device_baud_box")); rates && rates->count())
            rates->setCurrentIndex(w.at(1) == "next" ? (rates->currentIndex() + 1) % rates->count()
                                                     : w.at(1).toInt() % rates->count());
        if (w.at(2) == "ok") {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QAbstractButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                dialog->accept();
        } else {
            dialog->reject();
        }
        QCoreApplication::processEvents();
    }
    dialogExpected = false;
}

void Walker::tickAccessLevel()
{
    clickOnTab(window->form()->AccessLevelBox);
}

void Walker::switchPort()
{
    QComboBox* box = window->portSelector();
    const int other = 1 - currentController;
    // A port that comes back is listed first.
    const int index = box->findText(controllers[other]->port);
    if (index < 0)
        return;
    activateWindow();
    box->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // The click on the selector ends a number being typed: what it set is an
    // edit of the controller shown until now, set aside for it when the
    // other one is read.
    if (typing && !(TypedValueEntry::of(typing) && TypedValueEntry::of(typing)->isTyping())) {
        Kestrovaine* device = window->device();
        if (device->getParameter(typingAddress)->getRegisterValue() != typedRegisterAtStart) {
            userSet.insert(typingAddress);
            if (device->getUnsavedValues().contains(typingAddress))
                setAsideEdits[currentController].insert(typingAddress,
                                                        device->getParameter(typingAddress)->getRegisterValue());
        }
        typing = nullptr;
    }
    if (portLeftInStep.controller < 0) {
        updateReported(current());
        portLeftInStep = PortLeft{ currentController, rowValues(), current().reported,
                                   window->device()->getUnsavedValues() };
    }
    cameUp(*controllers[other], true);
    box->setCurrentIndex(index);
    changeController(other);
    expectFoundAgain();
}

QString Walker::closeAnswering(QMessageBox::StandardButton answer)
{
    QString asked;
    titlesAnsweredByStep.insert(CloseQuestion::title());
    QTimer answering;
    connect(&answering, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->windowTitle() != CloseQuestion::title())
            return;
        asked = box->text();
        if (QAbstractButton* button = box->button(answer))
            button->click();
        else
            box->reject();
    });
    answering.start(10);
    activateWindow();
    window->close();
    answering.stop();
    titlesAnsweredByStep.remove(CloseQuestion::title());
    return asked;
}

void Walker::closeWindow(const QString& answer)
{
    const QString asked = closeAnswering(answer == "discard" ? QMessageBox::Discard : QMessageBox::Cancel);
    if (!asked.isEmpty())
        steps.back().notes << asked;
    if (window->isVisible())
        return;
    // A new window, on the same port: only what the controllers report to
    // it counts from now on.
    window.reset();
    forgetTheUsersEdits();
    for (int i = 0; i < 2; ++i) {
        userSetKept[i].clear();
        setAsideEdits[i].clear();
        editedWithoutRowKept[i].clear();
    }
    for (const auto& c : controllers) {
        updateReported(*c);
        c->reported.clear();
    }
    typing = nullptr;
    QString error;
    if (!openWindow(&error))
        fail(error);
}

void Walker::chooseTab(int index)
{
    QTabWidget* tabs = window->form()->tabWidget;
    tabs->setCurrentIndex(index % tabs->count());
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Controller events
// ---------------------------------------------------------------------------

void Walker::riderEvent(const QString& what)
{
    Controller& c = current();
    ksim::Simulator& sim = c.sim;
    const bool gone = what == "gone";
    // Silent (or unplugged) long enough for the window to count it lost;
    // an unplugged port is gone from the port list as well.
    QComboBox* ports = window->portSelector();
    simCommand(c, gone ? QStringLiteral("gone on") : QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    if (gone)
        waitFor(QStringLiteral("port gone from the list"), [&]() { return ports->findText(c.port) < 0; }, LOSS_MS);
    cameUp(c);
    if (what == "powercycle") {
        sim.powerCycle();
    } else if (what == "swap other" || what == "swap twin") {
        becomeAnotherController(c, what == "swap other");
        sim.powerCycle();
        forgetTheUsersEditsOnceIdentified(c);
    }
    // Then it answers again (also when it was silent before).
    muted[currentController] = false;
    if (gone) {
        simCommand(c, QStringLiteral("gone off"));
        waitFor(QStringLiteral("port listed again"), [&]() { return ports->findText(c.port) >= 0; }, LOSS_MS);
    }
    simCommand(c, QStringLiteral("noreply off"));
    expectFoundAgain();
}

void Walker::becomeAnotherController(Controller& c, bool newSerial)
{
    for (int i = 0; i < 2; ++i) {
        if (controllers[i].get() == &c)
            anotherSinceIdentified[i] = true;
    }
    // Another controller on the same port: its own flash, its working
    // memory as flash holds it; a twin has the same serial number. What the
    // one taken off ran and never committed (a test's motor settings, a Dev
    // Screen write) is not the new one's, even when no power cycle follows
    // (a swap while the motor coasts or a test runs): only its motor's own
    // state (the discovery, the coast) and the runtime block carry over.
    ksim::Simulator& sim = c.sim;
    const QMap<int, Parameter*> parameters = window->device()->getAllParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const int address = it.key();
        if (!it.value()->isWriteable() || !it.value()->isSavable() || Kestrovaine::isCommandRegister(address)
            || Kestrovaine::isRuntimeRegister(address))
            continue;
        if (sim.reg(address) != sim.flashReg(address))
            sim.setReg(address, sim.flashReg(address));
    }
    if (newSerial)
        c.serialNumber = nextSerial++;
    anotherOnPort(c, newSerial ? QStringLiteral("serial number %1").arg(c.serialNumber)
                               : QStringLiteral("a twin of serial number %1").arg(c.serialNumber));
    sim.setRegAndFlash(c.serialAddress, quint16(c.serialNumber));
    const int flash = sim.flashReg(MAX_SPEED_ADDR);
    const int working = sim.reg(MAX_SPEED_ADDR);
    for (int v : {8448, 9472, 9728}) {
        if (v != flash && v != working) {
            sim.setRegAndFlash(MAX_SPEED_ADDR, quint16(v));
            break;
        }
    }
    // A power limit no controller met before had: a twin is never one met
    // before (which the window would rightly take it for).
    sim.setRegAndFlash(MAX_POWER_ADDR, quint16(TWIN_POWER_FIRST + TWIN_POWER_STEP * swapsMade++));
}

int Walker::silencedCount(const Controller& c)
{
    int n = 0;
    for (const ksim::LogEntry& e : c.sim.log())
        n += !e.answered;
    return n;
}

void Walker::holdBoxWhile(const QString& what, int rowIndex)
{
    // A Dev Screen write the controller refuses opens "Write Fail"; while
    // it is open the controller falls silent, is switched off and on (or
    // another one is put on the port) and answers again. Connection checks
    // go on while a box is open: the silence must be seen.
    Controller& c = current();
    const Row& row = rows.at(rowIndex % rows.size());
    if (!window->controllerCountsConnected() || !window->form()->write->isEnabled())
        return;
    const QString title = QStringLiteral("Write Fail");
    simCommand(c, QStringLiteral("exception 4 %1 writes").arg(row.address));
    titlesAnsweredByStep.insert(title);
    bool done = false;
    QTimer body;
    connect(&body, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (done || !box || box->windowTitle() != title)
            return;
        done = true;
        body.stop();
        steps.back().boxes << title;
        simCommand(c, QStringLiteral("exception 0"));
        const int before = silencedCount(c);
        simCommand(c, QStringLiteral("noreply on"));
        cameUp(c);
        if (!waitFor(QStringLiteral("requests missed while the box was open"),
                     [&]() { return silencedCount(c) >= before + 3; }, LOSS_MS))
            fail(QStringLiteral("controller %1 was silent while \"%2\" was open, and the window sent it nothing "
                                "for %3 s: a controller switched off and on or swapped meanwhile goes unseen")
                     .arg(c.name, title)
                     .arg(LOSS_MS / 1000));
        if (what == QLatin1String("other")) {
            becomeAnotherController(c, true);
            forgetTheUsersEditsOnceIdentified(c);
        }
        c.sim.powerCycle();
        simCommand(c, QStringLiteral("noreply off"));
        muted[currentController] = false;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    body.start(20);
    devScreenWrite({QStringLiteral("devwrite"), QString::number(rowIndex), QStringLiteral("0.5")});
    waitFor(QStringLiteral("\"Write Fail\" box"), [&]() { return done; }, TEST_MS);
    body.stop();
    titlesAnsweredByStep.remove(title);
    simCommand(c, QStringLiteral("exception 0"));
    if (failure.isEmpty())
        expectFoundAgain();
}

void Walker::closeDuringReconnectionRead(const QStringList& w)
{
    // An edit, then the controller lost and found again: while the read-all
    // that follows runs (replies slowed), the user closes the window and
    // cancels. The close question counts the edits all the while. ("lost":
    // a Dev Screen write in place of the edit; the question counts the word
    // the controller lost runs and never committed too.)
    const bool lost = w.size() > 3 && w.at(3) == QLatin1String("lost");
    QSet<int> ranUncommitted;
    if (lost)
        ranUncommitted = writeRunUncommitted(w);
    else
        editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    Controller& c = current();
    if (ranUncommitted.isEmpty()
        && (window->device()->getUnsavedValues().isEmpty() || !window->controllerCountsConnected()))
        return;
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    // Counted once the loss is seen: edits made for a controller that could
    // not be read go with it (a box says so).
    QCoreApplication::processEvents();
    const QMap<int, int> unsavedValues = window->device()->getUnsavedValues();
    const int unsaved = int(unsavedValues.size());
    // The edits set aside for each controller met, as the close question
    // would count them now: the read-all may set the edits in view aside
    // for this controller's record (its settings differ from those read
    // before), and the question then counts them in that sentence.
    const QString askedAtLoss = CloseQuestion::text(window->device());
    const CloseQuestionCounts atLoss = closeQuestionCounts(askedAtLoss);
    // The edits never sent: a row the user set (before, or in this step)
    // that shows another word than the controller last reported. Until the
    // controller found is identified, the others (a value it runs and its
    // flash does not hold, a correction of a value read, a value the
    // voltage slider's gap rule moves, which is worked out again once the
    // controller is identified) are not judged against the lost one's flash.
    const QMap<int, int> shown = rowValues();
    const int editedAddress = rows.isEmpty() ? -1 : rows.at(w.at(1).toInt() % rows.size()).address;
    // (A value the voltage slider's gap rule moved, an edit of another
    // threshold's doing, is worked out again once the controller is
    // identified: it is not required in the count.)
    const auto movedByTheProgram = [this](int address) {
        for (const Row& row : rows) {
            if (row.address == address && derivedByTheProgram(row))
                return true;
        }
        return false;
    };
    QSet<int> toCount = ranUncommitted;
    for (auto it = unsavedValues.cbegin(); it != unsavedValues.cend(); ++it) {
        if (it.key() != editedAddress && movedByTheProgram(it.key()))
            continue;
        if ((userSet.contains(it.key()) || it.key() == editedAddress) && shown.contains(it.key())
            && (!c.reported.contains(it.key())
                || quint16(c.reported.value(it.key())) != quint16(shown.value(it.key()))))
            toCount.insert(it.key());
    }
    // (Those never sent, and the words the controller lost runs uncommitted.)
    const int neverSent = int(toCount.size());
    const auto leftOut = [&ranUncommitted](const QMap<int, int>& counted) {
        QSet<int> out;
        for (int address : std::as_const(ranUncommitted)) {
            if (!counted.contains(address))
                out.insert(address);
        }
        return out;
    };
    if (lost && (!leftOut(unsavedValues).isEmpty() || atLoss.inView < neverSent)) {
        fail(QStringLiteral("the close question asked while controller %1 was lost, running register(s) %2 "
                            "uncommitted, says \"%3\", with %4 to count")
                 .arg(c.name, registerListText(ranUncommitted), askedAtLoss)
                 .arg(neverSent));
        return;
    }
    cameUp(c);
    simCommand(c, QStringLiteral("delay 30"));
    KestrovaineCom* link = window->linkEngine();
    bool reading = false;
    const QMetaObject::Connection started =
        connect(link, &KestrovaineCom::readAllStarted, this, [&reading]() { reading = true; });
    const size_t logAtReturn = c.sim.log().size();
    simCommand(c, QStringLiteral("noreply off"));
    // A few blocks into the read-all (replies answered since it started).
    const auto answeredSince = [&]() {
        const std::vector<ksim::LogEntry> log = c.sim.log();
        int n = 0;
        for (size_t k = logAtReturn; k < log.size(); ++k)
            n += log[k].answered && log[k].request.size() > 1 && log[k].request[1] == READ_FUNCTION;
        return n;
    };
    // ("lost": once the read has brought the words run uncommitted, which
    // then no longer differ from working memory.)
    const auto uncommittedRead = [&]() {
        const std::vector<ksim::LogEntry> log = c.sim.log();
        for (int address : std::as_const(ranUncommitted)) {
            bool read = false;
            for (size_t k = logAtReturn; k < log.size() && !read; ++k) {
                const std::vector<uint8_t>& r = log[k].request;
                read = log[k].answered && r.size() >= 6 && r[1] == READ_FUNCTION
                       && ((r[2] << 8) | r[3]) <= address && address < ((r[2] << 8) | r[3]) + ((r[4] << 8) | r[5]);
            }
            if (!read)
                return false;
        }
        return true;
    };
    const bool readStarted = waitFor(
        QStringLiteral("read-all after the reconnection"),
        [&]() { return (reading || link->isReadAllQueued()) && answeredSince() >= 3 && uncommittedRead(); },
        RECONNECT_MS);
    disconnect(started);
    // Nothing left to ask about (the loss took the edits made for a
    // controller that could not be read): the window is left open.
    if (unsaved == 0)
        steps.back().notes << QStringLiteral("nothing unsaved once the loss was seen");
    if (readStarted && unsaved > 0) {
        const QMap<int, int> unsavedAtQuestion = window->device()->getUnsavedValues();
        const QString asked = closeAnswering(QMessageBox::Cancel);
        const CloseQuestionCounts counts = closeQuestionCounts(asked);
        steps.back().notes << QStringLiteral("unsaved at the loss: %1; at the question: %2")
                                  .arg(registerListText(QSet<int>(unsavedValues.keyBegin(), unsavedValues.keyEnd())),
                                       registerListText(QSet<int>(unsavedAtQuestion.keyBegin(),
                                                                  unsavedAtQuestion.keyEnd())));
        // The edits of the loss: those in view now, and those this
        // controller's read set aside since (fewer when it brought back
        // some set aside before). Another controller's stay as they were.
        const int counted = counts.inView + counts.setAsideFor(c.serialNumber) - atLoss.setAsideFor(c.serialNumber);
        const QString mine = QStringLiteral("(serial number %1)").arg(c.serialNumber);
        bool othersAsideKept = true;
        for (const QString& controller : counts.setAside.keys() + atLoss.setAside.keys()) {
            if (!controller.endsWith(mine)
                && counts.setAside.value(controller) != atLoss.setAside.value(controller))
                othersAsideKept = false;
        }
        // The read may bring the reference PAS power in line with the power
        // limit as the program's own unsaved edit: one more to count.
        const int most = unsaved + (unsavedValues.contains(MAX_PAS_POWER_ADDR) ? 0 : 1);
        if (!window->isVisible() || asked.isEmpty())
            fail(QStringLiteral("closing while the reconnection's read ran ended the program without asking, with %1 "
                                "unsaved")
                     .arg(unsaved));
        // A word run uncommitted is counted in view, or among the edits
        // this controller's read set aside.
        else if (!counts.understood || !atLoss.understood || counted < neverSent || counted > most
                 || !othersAsideKept
                 || int(leftOut(unsavedAtQuestion).size())
                        > counts.setAsideFor(c.serialNumber) - atLoss.setAsideFor(c.serialNumber))
            fail(QStringLiteral("closing while the reconnection's read ran asked about \"%1\" (when the loss was "
                                "seen it would have asked about \"%2\"), with %3 unsaved, %4 of them never sent%5")
                     .arg(asked.section(QLatin1Char('\n'), 0, 0), askedAtLoss)
                     .arg(unsaved)
                     .arg(neverSent)
                     .arg(ranUncommitted.isEmpty() ? QString()
                                                   : QStringLiteral(" or run uncommitted (%1)")
                                                         .arg(registerListText(ranUncommitted))));
        steps.back().notes << QStringLiteral("closed while reading: %1").arg(link->isReadAllQueued() ? "read ran"
                                                                                                   : "read over")
                           << asked;
    }
    simCommand(c, QStringLiteral("delay 0"));
    if (!window->isVisible()) {
        // The program ended: a new one is started as closing does.
        closeWindow(QStringLiteral("discard"));
        return;
    }
    expectFoundAgain();
}

void Walker::switchAwayAndBack()
{
    // The controller's working memory holds a value its flash does not
    // (as after a commit refused): read on the Dev Screen, it is "**".
    // Switched to the other port and back, it still is.
    Controller& c = current();
    if (!window->controllerCountsConnected() || !window->device()->isValid())
        return;
    const int flash = c.sim.flashReg(MAX_SPEED_ADDR);
    // Another word the program never saw makes the controller one it cannot
    // tell from another of the same identity: its record starts afresh.
    const bool unseen = unseenWorkingChange(c, MAX_SPEED_ADDR);
    c.sim.setReg(MAX_SPEED_ADDR, quint16(flash == 8960 ? 9216 : 8960));
    Ui::MainWindow* ui = window->form();
    ui->tabWidget->setCurrentIndex(window->tabIndices().devScreen);
    activateWindow();
    endEntryByClickingElsewhere();
    ui->addressInput->setFocus(Qt::MouseFocusReason);
    ui->addressInput->setValue(MAX_SPEED_ADDR);
    if (ui->read->isEnabled())
        QTest::mouseClick(ui->read, Qt::LeftButton);
    settle();
    if (!window->device()->getUnsavedValues().contains(MAX_SPEED_ADDR)) {
        steps.back().notes << QStringLiteral("229 not unsaved after its read");
        return;
    }
    const int home = currentController;
    switchPort();
    if (!failure.isEmpty() || currentController == home)
        return;
    switchPort();
    if (!failure.isEmpty() || currentController != home)
        return;
    settle();
    if (unseen) {
        steps.back().notes << QStringLiteral("a word the window never read: the controller may count as another");
        return;
    }
    // A controller whose read-all is refused cannot be read whole back on
    // its port: the window cannot tell it is the one it left.
    if (c.readRefused) {
        steps.back().notes << QStringLiteral("its read-all is refused: not identified again");
        return;
    }
    if (c.sim.reg(MAX_SPEED_ADDR) != c.sim.flashReg(MAX_SPEED_ADDR)
        && !window->device()->getUnsavedValues().contains(MAX_SPEED_ADDR))
        fail(QStringLiteral("controller %1 holds 229 = %2 in working memory and %3 in flash, yet back on its port "
                            "229 is no longer unsaved")
                 .arg(c.name)
                 .arg(c.sim.reg(MAX_SPEED_ADDR))
                 .arg(c.sim.flashReg(MAX_SPEED_ADDR)));
}

void Walker::anotherSerialWithoutSilence()
{
    // Another controller answers on the port without a silence the window
    // could see; the user's Read All reads it.
    Controller& c = current();
    becomeAnotherController(c, true);
    cameUp(c);
    pressTabButton(QStringLiteral("readAll"));
}

void Walker::restartWhileCoasting(const QStringList& w)
{
    // A spinning test that hangs; the wizard gives up, the hang ends and the
    // motor runs down slowly. While it coasts the user edits and saves; then
    // the program is closed and started again (it never saw the discovery),
    // and the user edits and saves once more.
    Controller& c = current();
    // The discovery runs on a controller the window has read whole: one
    // silent, refusing a block of its read-all or not identified is first
    // cleared of its faults, and the program started afresh on it.
    if (muted[currentController] || c.readRefused || !window->controllerCountsConnected()
        || !window->device()->isIdentified()) {
        simCommand(c, QStringLiteral("clear"));
        muted[currentController] = false;
        c.readRefused = false;
        steps.back().notes << QStringLiteral("faults cleared and the program started afresh");
        closeWindow(QStringLiteral("discard"));
        if (!failure.isEmpty())
            return;
    }
    simCommand(c, QStringLiteral("autotune decay 60000"));
    simCommand(c, QStringLiteral("autotune hang on"));
    runWizard(QStringLiteral("spin"));
    simCommand(c, QStringLiteral("autotune hang off"));
    // The test's own writes are left to the controller's rules.
    userActLog = c.sim.log().size();
    if (failure.isEmpty() && c.sim.reg(MOTOR_RPM_ADDR) != 0 && c.sim.reg(MOTOR_DISCOVER_ADDR) == 0) {
        // This window saw the discovery: its Save writes nothing while the
        // motor coasts (the controller's rules judge what reaches it).
        editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
        userWriteAct(w);
        settle();
    }
    if (failure.isEmpty() && c.sim.reg(MOTOR_RPM_ADDR) != 0 && c.sim.reg(MOTOR_DISCOVER_ADDR) == 0) {
        closeWindow(QStringLiteral("discard"));
        if (failure.isEmpty()) {
            editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
            userWriteAct(w);
            settle();
        }
    } else {
        steps.back().notes << QStringLiteral("the motor does not coast");
    }
    simCommand(c, QStringLiteral("autotune decay 600"));
}

void Walker::saveWhileComingUp(const QStringList& w)
{
    // An edit; the controller is lost, and the user presses Save the moment
    // the window finds it again, before its read-all has ended.
    Controller& c = current();
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    if (!window->controllerCountsConnected())
        return;
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    cameUp(c);
    simCommand(c, QStringLiteral("delay 30"));
    simCommand(c, QStringLiteral("noreply off"));
    QAbstractButton* save = window->form()->saveParamsBasic;
    if (waitFor(QStringLiteral("controller found"),
                [&]() { return window->controllerCountsConnected() && save->isEnabled(); }, RECONNECT_MS))
        userWriteAct(w);
    simCommand(c, QStringLiteral("delay 0"));
    expectFoundAgain();
}

void Walker::swapWhileCoasting(const QStringList& w)
{
    // A spinning test that hangs and is given up; the motor runs down
    // slowly. While it coasts another controller answers on the port
    // without a silence, and the user's Read All identifies it; then the
    // user edits and saves (the motor still turns: nothing may go out).
    Controller& c = current();
    simCommand(c, QStringLiteral("autotune decay 60000"));
    simCommand(c, QStringLiteral("autotune hang on"));
    runWizard(QStringLiteral("spin"));
    simCommand(c, QStringLiteral("autotune hang off"));
    userActLog = c.sim.log().size();
    if (failure.isEmpty() && c.sim.reg(MOTOR_RPM_ADDR) != 0 && c.sim.reg(MOTOR_DISCOVER_ADDR) == 0) {
        becomeAnotherController(c, true);
        forgetTheUsersEditsOnceIdentified(c);
        cameUp(c);
        pressTabButton(QStringLiteral("readAll"));
        settle();
        editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
        saveWith(QStringLiteral("saveParamsBasic"));
        settle();
    } else {
        steps.back().notes << QStringLiteral("the motor does not coast");
    }
    simCommand(c, QStringLiteral("autotune decay 600"));
}

void Walker::powerLimitThenTest(double fractionOfRange, const QString& test)
{
    // The power limit changed (the reference PAS power follows it), then a
    // motor test, which sets its own settings and puts the user's back.
    int index = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).address == MAX_POWER_ADDR && rows.at(i).bit < 0)
            index = i;
    }
    if (index < 0)
        return;
    editRow({QStringLiteral("edit"), QString::number(index), QString::number(fractionOfRange, 'f', 3)});
    checkPasPowerFollows(QStringLiteral("once the power limit was set"));
    runWizard(test);
    checkPasPowerFollows(QStringLiteral("after the test put its settings back"));
}

void Walker::notePasPowerFollowed()
{
    // The user's read of the power limit brings the reference PAS power in
    // line with it; where that differs from what the controller holds, it
    // is an edit of the user's for this controller, like one typed.
    Kestrovaine* device = window->device();
    if (failure.isEmpty() && device->usersEdits().contains(MAX_PAS_POWER_ADDR)
        && device->getParameter(MAX_PAS_POWER_ADDR)->getValue() == device->getParameter(MAX_POWER_ADDR)->getValue())
        userSet.insert(MAX_PAS_POWER_ADDR);
}

void Walker::checkPasPowerFollows(const QString& when)
{
    // The reference PAS power follows the power limit (within what it can
    // hold), unless the user set it.
    Kestrovaine* device = window->device();
    if (!failure.isEmpty() || userSet.contains(MAX_PAS_POWER_ADDR) || !device->isValid())
        return;
    Parameter* limit = device->getParameter(MAX_POWER_ADDR);
    Parameter* pas = device->getParameter(MAX_PAS_POWER_ADDR);
    const auto [lo, hi] = rawRange(pas);
    const double expected = std::clamp(limit->getValue(), std::min(pas->asValue(lo), pas->asValue(hi)),
                                       std::max(pas->asValue(lo), pas->asValue(hi)));
    if (std::fabs(pas->getValue() - expected) <= 0.5)
        return;
    fail(QStringLiteral("the reference PAS power (122) shows %1 %2, while the power limit (73) is %3")
             .arg(pas->getValue())
             .arg(when)
             .arg(limit->getValue()));
}

void Walker::closeWithEditsSetAside(const QStringList& w)
{
    // An edit, then another controller on the port: the edit is set aside
    // for the controller before. Closing the window asks about it (the
    // user would lose it), and is cancelled.
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    if (!failure.isEmpty())
        return;
    const bool edited = !window->device()->getUnsavedValues().isEmpty();
    riderEvent(QStringLiteral("swap other"));
    if (!failure.isEmpty() || !edited || !stepBoxSaid(QStringLiteral(" set aside")))
        return;
    const QString asked = closeAnswering(QMessageBox::Cancel);
    if (!window->isVisible() || asked.isEmpty()) {
        fail(QStringLiteral("the window closed without asking, with edits set aside for another controller (\"%1\")")
                 .arg(steps.back().boxTexts.join(QStringLiteral(" | "))));
        if (!window->isVisible())
            closeWindow(QStringLiteral("discard"));
        return;
    }
    steps.back().notes << asked.section(QLatin1Char('\n'), 0, 0);
}

void Walker::swapInShortSilence(int silenceMs, bool usersRead)
{
    // Another controller takes the port's place within a silence shorter
    // than the connection check's period: the window may see no loss.
    Controller& c = current();
    // The controller before, as the window took it (judged only where the
    // checks can read the identity: no refused block).
    const int serialBefore = c.serialNumber;
    Parameter* serialShown = window->device()->getParameter(SERIAL_NUMBER_ADDR);
    const bool judged = !muted[currentController] && !c.readRefused && window->controllerCountsConnected()
                        && window->device()->isIdentified() && serialShown->getRegisterValue() == serialBefore;
    if (!muted[currentController]) {
        // Right after a request the controller answered: the silence ends
        // before the next connection check, which is all that may see it.
        idle(1);
        simCommand(c, QStringLiteral("noreply on"));
        QTest::qWait(silenceMs);
        becomeAnotherController(c, true);
        c.sim.powerCycle();
        forgetTheUsersEditsOnceIdentified(c);
        cameUp(c);
        simCommand(c, QStringLiteral("noreply off"));
        // A few connection checks, as a user would wait.
        idle(3);
    }
    // The user's Read after the swap the window may not have seen. Its
    // click ends a number still being typed then (one taken during the swap
    // was taken without the user).
    if (usersRead && failure.isEmpty()) {
        entryEndedByClick = typing && TypedValueEntry::of(typing) && TypedValueEntry::of(typing)->isTyping();
        pressTabButton(QStringLiteral("readAll"));
    }
    if (!judged || !failure.isEmpty())
        return;
    // The checks (or the user's Read) see the swap: the window stops taking
    // the controller on the port for the one before.
    const auto takenForTheOneBefore = [&]() {
        return window->device()->isIdentified() && serialShown->getRegisterValue() == serialBefore;
    };
    if (!waitFor(QStringLiteral("swap seen by the window"), [&]() { return !takenForTheOneBefore(); }, RECONNECT_MS))
        fail(QStringLiteral("a controller with serial number %1 took the place of serial number %2 within %3 ms of "
                            "silence, and the connection checks since still take it for serial number %2")
                 .arg(c.serialNumber)
                 .arg(serialBefore)
                 .arg(silenceMs));
}

void Walker::spinThen(const QString& event)
{
    // A spinning test's results, left unsaved (the motor runs down too
    // slowly for the test to write them, then stands); then the controller
    // is found again (pulled and put back, switched off and on, or its port
    // gone for a while), or the other port is chosen and then this one
    // again. The results never sent stay the user's.
    Controller& c = current();
    const QMap<int, int> unsavedBefore = window->device()->getUnsavedValues();
    updateReported(c);
    const QMap<int, int> reportedBeforeTest = c.reported;
    const QMap<int, int> rowsBeforeTest = rowValues();
    simCommand(c, QStringLiteral("autotune decay 60000"));
    runWizard(QStringLiteral("spin"));
    simCommand(c, QStringLiteral("autotune decay 600"));
    if (!failure.isEmpty())
        return;
    // A test that ends without success sets back what the controller holds
    // otherwise than before it; what it could not write back (the motor
    // still turning) shows as before the test, unsaved: the user's unsaved
    // edit for this controller, as the test's results are. (A row that
    // showed the controller's word, now reported otherwise.) The results it
    // set are the user's too, in view before the event.
    updateReported(c);
    noteUserChanges(rowsBeforeTest);
    const QMap<int, int> unsavedAfterTest = window->device()->getUnsavedValues();
    for (auto [address, shown] : rowValues().asKeyValueRange()) {
        if (userSet.contains(address) || !unsavedAfterTest.contains(address) || !reportedBeforeTest.contains(address)
            || !c.reported.contains(address) || shown != rowsBeforeTest.value(address, shown + 1))
            continue;
        const int wordBefore = reportedBeforeTest.value(address);
        if (quint16(shown) == quint16(wordBefore) && quint16(c.reported.value(address)) != quint16(wordBefore)) {
            userSet.insert(address);
            steps.back().notes << QStringLiteral("set back, not written: %1").arg(address);
        }
    }
    // The results, those without a row among them, are this controller's,
    // whichever port the step ends on.
    if (event == QLatin1String("port")) {
        for (int address : window->device()->getUnsavedValues().keys()) {
            if (!unsavedBefore.contains(address))
                editedWithoutRow.insert(address);
        }
    }
    updateReported(c);
    reportedInStep = c.reported;
    // The edits to keep through the event are those in view after the
    // test: a result it set (a row the test measured anew) replaces the
    // edit the row showed before. (Edits a controller identified in the
    // step set aside meanwhile keep the words they had.)
    if (anotherIdentifiedInStep) {
        noteEditsInView();
    } else {
        unsavedInStep = window->device()->getUnsavedValues();
        rowsInStep = rowValues();
    }
    editsBeforeEvent = true;
    // The window identified another controller before the event (the one
    // on the port was not the one read last): what it set aside then is
    // not kept through the event.
    anotherBeforeEvent = anotherIdentifiedInStep;
    steps.back().notes << QStringLiteral("unsaved before the %1: %2")
                              .arg(event, registerListText(QSet<int>(unsavedInStep.keyBegin(), unsavedInStep.keyEnd())));
    if (event != QLatin1String("port")) {
        riderEvent(event);
        return;
    }
    // The other port chosen and then this one again: the results are kept
    // for this controller meanwhile, and shown on no other.
    const int home = currentController;
    // A word the program never saw makes the controller one it cannot tell
    // from another of the same identity; one whose read-all is refused
    // cannot be identified again.
    const bool unseen = unseenWorkingChange(c, -1);
    switchPort();
    if (!failure.isEmpty() || currentController == home)
        return;
    settle();
    // Identified there, that controller is the one identified last: edits
    // made later with no controller connected are its own.
    if (window->controllerCountsConnected() && window->device()->isIdentified()) {
        lastIdentified = currentController;
        anotherSinceIdentified[currentController] = false;
    }
    const Controller& other = current();
    const QMap<int, int> unsavedThere = window->device()->getUnsavedValues();
    for (const Row& row : rows) {
        const int address = row.address;
        if (!failure.isEmpty() || !window->device()->isIdentified() || !unsavedInStep.contains(address)
            || !unsavedThere.contains(address) || !other.reported.contains(address)
            || quint16(unsavedThere.value(address)) != quint16(unsavedInStep.value(address))
            || quint16(other.reported.value(address)) == quint16(unsavedInStep.value(address))
            || editedWithoutRow.contains(address) || userSet.contains(address))
            continue;
        fail(QStringLiteral("the spinning test's unsaved result for register %1 (%2), made for controller %3, shows "
                            "as an unsaved edit on controller %4")
                 .arg(address)
                 .arg(unsavedInStep.value(address))
                 .arg(controllers[home]->name, other.name));
    }
    if (!failure.isEmpty())
        return;
    switchPort();
    if (!failure.isEmpty() || currentController != home)
        return;
    settle();
    if (unseen || c.readRefused || settingsDifferTold() || !window->device()->isIdentified()) {
        steps.back().notes << QStringLiteral("back on its port, the controller may count as another");
        return;
    }
    judgeResultsBack();
}

void Walker::judgeResultsBack()
{
    // The results never sent (a row showing another word than the
    // controller reported) come back with their values.
    const Controller& c = current();
    const QMap<int, int> unsavedNow = window->device()->getUnsavedValues();
    const QMap<int, int> shown = rowValues();
    for (auto it = unsavedInStep.cbegin(); it != unsavedInStep.cend(); ++it) {
        const int address = it.key();
        if (!rowsInStep.contains(address) || Kestrovaine::isCommandRegister(address))
            continue;
        const int result = rowsInStep.value(address);
        const bool sent = reportedInStep.contains(address) && quint16(reportedInStep.value(address)) == quint16(result);
        if (sent)
            continue;
        if (unsavedNow.contains(address) && quint16(shown.value(address)) == quint16(result))
            continue;
        fail(QStringLiteral("back on controller %1's port, the unsaved value register %2 showed after its "
                            "spinning test (%3: a result, or the setting put back) is gone: the row shows %4%5")
                 .arg(c.name)
                 .arg(address)
                 .arg(result)
                 .arg(shown.value(address))
                 .arg(unsavedNow.contains(address) ? QStringLiteral(" (unsaved)") : QStringLiteral(", not unsaved")));
        return;
    }
}

void Walker::changeRatedVoltage(double fractionOfRange)
{
    // The user ticks the box that lets Rated System Voltage be changed and
    // sets it: the registers scaled by it show their words anew.
    // The user's click on its box ends a number being typed elsewhere: what
    // it sets is no move of the change of scale.
    endEntryByClickingElsewhere();
    Parameter* p = window->device()->getParameter(RATED_VOLTAGE_ADDR);
    const auto [lo, hi] = rawRange(p);
    const int voltageBefore = p->getRegisterValue();
    QMap<int, int> wordsBefore;
    for (const Row& row : rows)
        wordsBefore.insert(row.address, window->device()->getParameter(row.address)->getRegisterValue());
    if (!setRatedVoltageWord(lo + int(std::lround(fractionOfRange * (hi - lo)))))
        return;
    // A change of scale changes no word: a register it scales keeps its
    // word, unless the new limits leave the word outside (it moves to the
    // limit). (The reference PAS power and the voltage slider's thresholds
    // the program moves are its own edits.)
    const Controller& c = current();
    for (const Row& row : rows) {
        Parameter* follower = window->device()->getParameter(row.address);
        const int before = wordsBefore.value(row.address);
        const int now = follower->getRegisterValue();
        if (row.address == RATED_VOLTAGE_ADDR || now == before || derivedByTheProgram(row)
            || (c.reported.contains(row.address) && quint16(now) == quint16(c.reported.value(row.address))))
            continue;
        // A register the user did not set shows the controller's word held
        // to the limits of the moment: one held at a limit another register
        // set (its row shows the limit, not the word) shows that word held
        // to the new limits.
        if (!userSet.contains(row.address) && !setAsideEditShown(currentController, row.address)
            && c.reported.contains(row.address) && now == heldWord(follower, c.reported.value(row.address)))
            continue;
        // The voltage slider's gap rule judges the words the window held
        // (the user's edits among them) at the new scale.
        if (isVoltageSliderRegister(row.address) && kvtest::marked(row.container)
            && voltageGapBroken([&wordsBefore](int address, int* word) {
                   if (!wordsBefore.contains(address))
                       return false;
                   *word = wordsBefore.value(address);
                   return true;
               }))
            continue;
        const auto [low, high] = rawRange(follower);
        if (before < low || before > high)
            continue;
        fail(QStringLiteral("Rated System Voltage changed from the word %1 to %2, and register %3 went from the word "
                            "%4 to %5, although the new limits (%6 to %7) hold its word")
                 .arg(voltageBefore)
                 .arg(p->getRegisterValue())
                 .arg(row.address)
                 .arg(before)
                 .arg(now)
                 .arg(low)
                 .arg(high));
        return;
    }
}

void Walker::otherPortGoesAway(bool listedAbove)
{
    // The other controller's port (listed above or below the chosen one)
    // goes away: the window stays on its port. The one listed above: the
    // user first picks the lower port when the other one is listed below.
    if (listedAbove) {
        QComboBox* ports = window->portSelector();
        if (ports->findText(controllers[1 - currentController]->port) > ports->findText(current().port))
            switchPort();
        if (!failure.isEmpty())
            return;
    }
    const int other = 1 - currentController;
    Controller& o = *controllers[other];
    QComboBox* ports = window->portSelector();
    const bool above = ports->findText(o.port) < ports->findText(current().port);
    steps.back().notes << QStringLiteral("the port listed %1 the chosen one").arg(above ? "above" : "below");
    const QString chosen = ports->currentText();
    simCommand(o, QStringLiteral("gone on"));
    waitFor(QStringLiteral("port gone from the list"), [&]() { return ports->findText(o.port) < 0; }, LOSS_MS);
    if (ports->currentText() != chosen)
        fail(QStringLiteral("port %1 %2 the chosen one went away, and the window chose %3 in place of %4")
                 .arg(o.name, above ? "above" : "below", ports->currentText(), chosen));
    // Back, it is listed first and chosen (a port that appears is), and
    // read: the walk follows (followChosenPort).
    cameUp(o);
    simCommand(o, QStringLiteral("gone off"));
    waitFor(QStringLiteral("port listed again"), [&]() { return ports->findText(o.port) >= 0; }, LOSS_MS);
    if (ports->currentText() == o.port) {
        followChosenPort();
        expectFoundAgain();
    } else {
        idle(2);
    }
}

void Walker::commitGoesUnanswered(const QStringList& w)
{
    // "commitlost ROW FRACTION WHERE": an edit, and Save; the controller
    // falls silent once a write of the Save is answered: that of the save
    // request to 511 (the commit done: "poll"; its flash failing: "fail"),
    // or that of the edited register (the commit never goes out: "write").
    // Found again, a row written that shows a word the controller's flash
    // does not hold is marked: the program never learnt the commit's
    // outcome.
    Controller& c = current();
    const Row& row = rows.at(w.at(1).toInt() % rows.size());
    // A word the program never saw makes the controller found again one it
    // cannot tell from another of the same identity: its record, and what
    // the lost commit left unknown, start afresh.
    const bool unseen = unseenWorkingChange(c, row.address);
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    if (!failure.isEmpty() || muted[currentController] || !window->controllerCountsConnected()
        || window->device()->getUnsavedValues().isEmpty())
        return;
    const QString& where = w.at(3);
    if (where == QLatin1String("fail"))
        simCommand(c, QStringLiteral("mode flashfail"));
    simCommand(c, QStringLiteral("trapwrite %1").arg(where == QLatin1String("write") ? row.address : COMMIT_ADDR));
    const size_t logBefore = c.sim.log().size();
    saveWith(QStringLiteral("saveParamsBasic"));
    settle();
    const bool sprang = c.sim.faults().noReply;
    steps.back().notes << (sprang ? QStringLiteral("silent after the trapped write") : QStringLiteral("no trapped write"));
    if (sprang)
        waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); },
                LOSS_MS);
    simCommand(c, QStringLiteral("trapwrite off"));
    simCommand(c, QStringLiteral("mode normal"));
    if (!sprang)
        return;
    cameUp(c);
    simCommand(c, QStringLiteral("noreply off"));
    expectFoundAgain();
    settle();
    if (!failure.isEmpty() || !window->controllerCountsConnected())
        return;
    if (unseen && anotherIdentifiedInStep) {
        steps.back().notes << QStringLiteral("found again, the controller counts as another");
        return;
    }
    const QSet<int> written = registersWritten(c, logBefore);
    for (const Row& r : rows) {
        const int address = r.address;
        if (!written.contains(address) || (typing && address == typingAddress))
            continue;
        const int working = c.sim.reg(address);
        const int flash = c.sim.flashReg(address);
        const bool differs = r.bit >= 0 ? ((working >> r.bit) & 1) != ((flash >> r.bit) & 1)
                                        : quint16(working) != quint16(flash);
        QString shown;
        if (!differs || !rowShowsWord(r, working, &shown) || kvtest::marked(r.container))
            continue;
        fail(QStringLiteral("after a Save whose commit went unanswered, the row of register %1%2 shows %3, while "
                            "controller %4's flash holds %5, without **")
                 .arg(address)
                 .arg(r.bit >= 0 ? QStringLiteral(" bit %1").arg(r.bit) : QString())
                 .arg(shown, c.name)
                 .arg(flash));
        return;
    }
}

void Walker::editWhileUnidentified(const QStringList& w)
{
    // "unread ROW FRACTION ROW FRACTION END": the controller is lost and
    // answers again with a block of its read-all refused: the window finds
    // it and cannot identify it. The user edits two rows and asks
    // Preferences for another rate, which must not go out. Then another
    // controller takes the port after a silence and is identified
    // ("other"), or this one is lost ("loss") and comes back readable; or
    // the one that cannot be read is another controller than the one
    // identified last, which comes back once it is lost ("swapped"). The
    // edits made for the controller that could not be read never show on
    // another one, and are not dropped untold.
    Controller& c = current();
    KestrovaineCom* link = window->linkEngine();
    if (muted[currentController] || !window->controllerCountsConnected())
        return;
    const bool swapped = w.at(5) == QLatin1String("swapped");
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    cameUp(c);
    // The controller identified last stays what the window shows (and its
    // edits stay its own) while the one found cannot be identified.
    OnPort earlier;
    if (swapped) {
        earlier = takeOff(c);
        becomeAnotherController(c, true);
        c.sim.powerCycle();
    }
    simCommand(c, QStringLiteral("exception 2 400"));
    c.readRefused = true;
    const QString unreadable = whoNames.value(c.who);
    simCommand(c, QStringLiteral("noreply off"));
    if (!waitFor(QStringLiteral("controller found and not identified"),
                 [&]() {
                     return window->controllerCountsConnected() && !window->device()->isIdentified()
                            && !link->isReadAllQueued() && link->getMode() == KestrovaineCom::ModeIdle;
                 },
                 RECONNECT_MS))
        return;
    settle();
    const QMap<int, int> unsavedAtStart = window->device()->getUnsavedValues();
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    editRow({QStringLiteral("edit"), w.at(3), w.at(4)});
    // The rows edited now: the registers whose unsaved word changed.
    QMap<int, int> edits;
    for (auto [address, value] : window->device()->getUnsavedValues().asKeyValueRange()) {
        if (!unsavedAtStart.contains(address) || unsavedAtStart.value(address) != value)
            edits.insert(address, value);
    }
    steps.back().notes << QStringLiteral("edited while not identified: %1").arg(registerListText(QSet<int>(edits.keyBegin(), edits.keyEnd())));
    // The rate: the gate refuses it while the controller is not identified.
    settle();
    preferences({QStringLiteral("prefs"), QStringLiteral("next"), QStringLiteral("ok")});
    settle();
    if (!failure.isEmpty())
        return;
    const bool another = w.at(5) == QLatin1String("other");
    simCommand(c, QStringLiteral("noreply on"));
    waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); }, LOSS_MS);
    settle();
    // Gone with the controller they were made for, the edits are told gone.
    const QMap<int, int> unsavedAtLoss = window->device()->getUnsavedValues();
    int dropped = 0;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        dropped += !unsavedAtLoss.contains(it.key());
    if (dropped > 0 && !unreadControllerEditsDiscardedTold()) {
        fail(QStringLiteral("%1 edit(s) made while %2 could not be read were dropped at its loss without "
                            "a word (the step's boxes: %3)")
                 .arg(dropped)
                 .arg(unreadable, steps.back().boxTexts.join(QStringLiteral(" | "))));
        return;
    }
    if (another) {
        becomeAnotherController(c, true);
        c.sim.powerCycle();
        forgetTheUsersEditsOnceIdentified(c);
    } else if (swapped) {
        putBack(c, earlier);
    }
    simCommand(c, QStringLiteral("exception 0"));
    c.readRefused = false;
    cameUp(c);
    simCommand(c, QStringLiteral("noreply off"));
    expectFoundAgain();
    settle();
    if (!failure.isEmpty() || !(another || swapped) || !window->device()->isIdentified())
        return;
    // Another controller identified (the one before, back): none of the
    // edits shows as its own.
    const QMap<int, int> unsavedNow = window->device()->getUnsavedValues();
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        if (!unsavedNow.contains(it.key()) || quint16(unsavedNow.value(it.key())) != quint16(it.value())
            || (c.reported.contains(it.key()) && quint16(c.reported.value(it.key())) == quint16(it.value())))
            continue;
        fail(QStringLiteral("the edit of register %1 (%2) made while %3 could not be read shows as an unsaved edit "
                            "of %4, identified on the port since")
                 .arg(it.key())
                 .arg(it.value())
                 .arg(unreadable, whoNames.value(c.who)));
        return;
    }
}

void Walker::swapWhileUpdaterAsks(const QStringList& w)
{
    // "fwswap ROW FRACTION other|twin": an edit; the Dev Screen's firmware
    // update, and while its box is open another controller (a twin: one of
    // the same identity) takes the port (no connection check watches
    // meanwhile); the box is cancelled and the user presses Save at once.
    // Nothing of the edit made for the controller before reaches the new
    // one.
    Controller& c = current();
    editRow({QStringLiteral("edit"), w.at(1), w.at(2)});
    auto* button = window->findChild<QAbstractButton*>(QStringLiteral("FWUpdateButton"));
    if (!failure.isEmpty() || !button || !window->controllerCountsConnected() || !window->device()->isIdentified())
        return;
    const QString title = QStringLiteral("Update Controller Firmware");
    titlesAnsweredByStep.insert(title);
    bool swapped = false;
    size_t logAtSwap = 0;
    QTimer body;
    connect(&body, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->windowTitle() != title)
            return;
        if (!swapped) {
            swapped = true;
            steps.back().notes << QStringLiteral("swapped while the updater asked: ")
                                      + box->text().section(QLatin1Char('\n'), 0, 0);
            becomeAnotherController(c, w.value(3) != QLatin1String("twin"));
            c.sim.powerCycle();
            forgetTheUsersEditsOnceIdentified(c);
            cameUp(c);
            logAtSwap = c.sim.log().size();
        }
        if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
            cancel->click();
        else
            box->reject();
    });
    body.start(20);
    const bool clicked = clickOnTab(button);
    body.stop();
    titlesAnsweredByStep.remove(title);
    if (!clicked || !swapped) {
        steps.back().notes << QStringLiteral("the firmware updater asked nothing");
        return;
    }
    saveWith(QStringLiteral("saveParamsBasic"));
    settle();
    expectFoundAgain();
    const QSet<int> written = registersWritten(c, logAtSwap);
    if (failure.isEmpty() && !written.isEmpty())
        fail(QStringLiteral("controller %1 was put on the port while the firmware updater's box was open, and the "
                            "Save pressed after it wrote [%2] to it before it was read")
                 .arg(c.name, registerListText(written)));
}

void Walker::userWriteAct(const QStringList& w)
{
    // "racewrite/coastrestart ROW FRACTION ACT": the act's write.
    const QString act = w.size() > 3 ? w.at(3) : QStringLiteral("save");
    if (act == "prefs")
        preferences({QStringLiteral("prefs"), QStringLiteral("next"), QStringLiteral("ok")});
    else if (act == "devwrite")
        devScreenWrite({QStringLiteral("devwrite"), w.at(1), w.at(2)});
    else if (act == "access")
        tickAccessLevel();
    else
        saveWith(QStringLiteral("saveParamsBasic"));
}

void Walker::setMuted(bool on)
{
    Controller& c = current();
    muted[currentController] = on;
    simCommand(c, on ? QStringLiteral("noreply on") : QStringLiteral("noreply off"));
    // What the window makes of it, before the next step: a silent
    // controller is lost, one that answers again is found and read.
    cameUp(c);
    if (on)
        waitFor(QStringLiteral("loss seen by the window"), [&]() { return !window->controllerCountsConnected(); },
                LOSS_MS);
    else
        expectFoundAgain();
}

void Walker::missRequests(int count)
{
    Controller& c = current();
    const auto missed = [&c]() {
        int n = 0;
        for (const ksim::LogEntry& e : c.sim.log())
            n += e.note == "silenced";
        return n;
    };
    const int before = missed();
    cameUp(c);
    simCommand(c, QStringLiteral("silent %1").arg(count));
    // A silent controller misses every request anyway.
    if (muted[currentController])
        return;
    // The requests it misses are the window's next ones, whatever they are;
    // then the window has found it again if it counted it lost.
    waitFor(QStringLiteral("missed requests"), [&]() { return missed() >= before + count; }, count * 3000);
    expectFoundAgain();
}

void Walker::idle(int checks)
{
    ksim::Simulator& sim = current().sim;
    const size_t before = sim.log().size();
    waitFor(QStringLiteral("connection checks"), [&]() { return sim.log().size() >= before + size_t(checks); },
            checks * 3000);
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

void Walker::changeController(int to)
{
    // What the user set belongs to the controller it was set for: it comes
    // back with that controller (whether the window keeps it or drops it,
    // the rows are then judged against that controller's reports).
    userSetKept[currentController] = userSet;
    editedWithoutRowKept[currentController] = editedWithoutRow;
    currentController = to;
    userSet = userSetKept[to];
    editedWithoutRow = editedWithoutRowKept[to];
}

void Walker::forgetTheUsersEdits()
{
    userSet.clear();
    editedWithoutRow.clear();
    editsOfFormer.clear();
    editedWithoutRowOfFormer.clear();
}

void Walker::forgetTheUsersEditsOnceIdentified(const Controller&)
{
    // The edits made for the controller before stay in view (and are the
    // user's) until a read-all tells which controller answers now: at once
    // after a loss the window saw, never while the read-all is refused, and
    // maybe late after a swap the window did not see.
    editsOfFormer.unite(userSet);
    editedWithoutRowOfFormer.unite(editedWithoutRow);
    readAllsAtSwap = readAllsDone;
}

void Walker::leaveFormersEditsOutOfView()
{
    userSet.subtract(editsOfFormer);
    editedWithoutRow.subtract(editedWithoutRowOfFormer);
    editsOfFormer.clear();
    editedWithoutRowOfFormer.clear();
}

void Walker::followChosenPort()
{
    const QString chosen = window->portSelector()->currentText();
    for (int i = 0; i < 2; ++i) {
        if (controllers[i]->port != chosen || i == currentController)
            continue;
        // The window took another port without the user (a port that
        // vanished leaves its neighbour chosen; one that appears is chosen):
        // the rows are now the other controller's.
        steps.back().notes << QStringLiteral("the window chose port %1 by itself").arg(controllers[i]->name);
        cameUp(*controllers[i], true);
        changeController(i);
    }
}

void Walker::noteStepOutcome(size_t logBeforeA, size_t logBeforeB)
{
    const size_t before[2] = {logBeforeA, logBeforeB};
    for (int i = 0; i < 2; ++i) {
        QStringList writes;
        const std::vector<ksim::LogEntry> log = controllers[i]->sim.log();
        for (size_t k = before[i]; k < log.size(); ++k) {
            const std::vector<uint8_t>& r = log[k].request;
            if (r.size() >= 6 && r[1] == WRITE_FUNCTION)
                writes << QString::number((r[2] << 8) | r[3]) + (log[k].answered ? QString() : QStringLiteral("?"));
        }
        if (!writes.isEmpty())
            steps.back().notes << QStringLiteral("%1 written: %2").arg(controllers[i]->name, writes.join(' '));
    }
    const int unsaved = window->form()->numUnsaved->value();
    if (unsaved > 0)
        steps.back().notes << QStringLiteral("%1 unsaved").arg(unsaved);
    if (!window->controllerCountsConnected())
        steps.back().notes << QStringLiteral("not connected");
}

void Walker::fail(const QString& what)
{
    if (failure.isEmpty())
        failure = what;
}

void Walker::updateReported(Controller& c)
{
    const std::vector<ksim::LogEntry> log = c.sim.log();
    for (size_t i = c.logSeen; i < log.size(); ++i) {
        const ksim::LogEntry& e = log[i];
        const std::vector<uint8_t>& r = e.request;
        if (!e.answered || r.size() < 6 || e.reply.size() < 2 || e.reply[1] != r[1])
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        if (r[1] == READ_FUNCTION && e.reply.size() >= size_t(3 + 2 * count)) {
            for (int k = 0; k < count; ++k)
                c.reported[first + k] = (e.reply[3 + 2 * k] << 8) | e.reply[4 + 2 * k];
            const auto& blocks = ksim::InvariantChecker::readAllBlocks();
            for (size_t b = 0; b < blocks.size(); ++b) {
                if (first <= blocks[b].first && blocks[b].first + blocks[b].count <= first + count)
                    c.blocksRead[b] = true;
            }
            if (first <= MOTOR_DISCOVER_ADDR && MOTOR_DISCOVER_ADDR < first + count) {
                if (c.reported.value(MOTOR_DISCOVER_ADDR) != 0) {
                    c.discoverySeen = true;
                    c.discoveryIdleAt = -1;
                    c.standingAt = -1;
                } else if (c.discoveryIdleAt < 0) {
                    c.discoveryIdleAt = long(i);
                }
            }
            if (first <= MOTOR_RPM_ADDR && MOTOR_RPM_ADDR < first + count)
                c.standingAt = c.reported.value(MOTOR_RPM_ADDR) == 0 ? std::max(c.standingAt, long(i)) : -1;
        } else if (r[1] == WRITE_FUNCTION && r.size() >= size_t(7 + 2 * count)) {
            for (int k = 0; k < count; ++k)
                c.reported[first + k] = (r[7 + 2 * k] << 8) | r[8 + 2 * k];
        }
    }
    c.logSeen = log.size();
}

QMap<int, int> Walker::rowValues() const
{
    QMap<int, int> values;
    for (const Row& row : rows)
        values.insert(row.address, window->device()->getParameter(row.address)->getRegisterValue());
    return values;
}

void Walker::noteUserChanges(const QMap<int, int>& before)
{
    // Made with no controller connected, an edit belongs to the controller
    // the window identified last, whichever port is chosen now (it shows on
    // this port's rows until a controller is read here).
    const bool ownedElsewhere = !window->controllerCountsConnected() && lastIdentified != currentController;
    // A change of Rated System Voltage sets none of the voltage slider's
    // thresholds: where its gap rule moves one at the new scale (or after the
    // step's reads of them), the move is the program's, worked out again from
    // the facts at every later change and read; only a threshold the user
    // sets (a number left typed in its row, ended by the step's first click)
    // pushes its neighbours as the user's changes.
    const bool scaleChangeOnly =
        steps.back().text.startsWith(QLatin1String("ratedvoltage"))
        && std::none_of(setByActInStep.cbegin(), setByActInStep.cend(), isVoltageSliderRegister);
    const QMap<int, int> after = rowValues();
    const Controller& c = current();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key(), it.value()) == it.value())
            continue;
        if (scaleChangeOnly && isVoltageSliderRegister(it.key()))
            continue;
        // A row the act did not set that now shows the controller's word
        // held at a limit (another register's change moved the limit) is
        // held, no change of the user's: the word the controller holds
        // shows again once the limits allow it. (The reference PAS power
        // following the power limit and the pushes of a threshold the user
        // set on the voltage slider are the user's.)
        const int address = it.key();
        if (c.reported.contains(address) && !setByActInStep.contains(address) && address != MAX_PAS_POWER_ADDR
            && !isVoltageSliderRegister(address)) {
            Parameter* p = window->device()->getParameter(address);
            const int word = c.reported.value(address);
            if (quint16(it.value()) != quint16(word) && it.value() == heldWord(p, word))
                continue;
        }
        userSet.insert(it.key());
        if (ownedElsewhere)
            userSetKept[lastIdentified].insert(it.key());
    }
}

QMap<int, int> Walker::wordsWritten(const Controller& c, size_t logBefore)
{
    QMap<int, int> words;
    const std::vector<ksim::LogEntry> log = c.sim.log();
    for (size_t k = logBefore; k < log.size(); ++k) {
        const std::vector<uint8_t>& r = log[k].request;
        if (r.size() < 7 || r[1] != WRITE_FUNCTION || isAccessClose(r))
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        if (r.size() < size_t(7 + 2 * count))
            continue;
        for (int i = 0; i < count; ++i) {
            if (first + i != COMMIT_ADDR)
                words.insert(first + i, (r[7 + 2 * i] << 8) | r[8 + 2 * i]);
        }
    }
    return words;
}

QSet<int> Walker::registersWritten(const Controller& c, size_t logBefore)
{
    QSet<int> written;
    const std::vector<ksim::LogEntry> log = c.sim.log();
    for (size_t k = logBefore; k < log.size(); ++k) {
        const std::vector<uint8_t>& r = log[k].request;
        if (r.size() < 6 || r[1] != WRITE_FUNCTION || isAccessClose(r))
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        for (int a = first; a < first + count; ++a) {
            if (a != COMMIT_ADDR)
                written.insert(a);
        }
    }
    return written;
}

void Walker::noteWrittenByUser(size_t logBefore)
{
    for (int address : registersWritten(current(), logBefore)) {
        // What the window shows of it afterwards (a test's settings set
        // back, a write not committed) follows from the user's act.
        userSet.insert(address);
        // Preferences write the controller's rate, a register without a
        // row: sent, it may stay unsaved (a commit refused) like a Dev
        // Screen edit.
        editedWithoutRow.insert(address);
    }
}

bool Walker::rowShowsWord(const Row& row, int word, QString* shown) const
{
    Parameter* p = window->device()->getParameter(row.address);
    if (QDoubleSpinBox* box = spinOf(row)) {
        const int raw = p->isSigned() ? int(qint16(word)) : word;
        const double expected = p->asValue(raw);
        // A word beyond the register's raw limits (its display limit times
        // its scale, cut toward zero) is held at that limit, which may show
        // a little inside the display limit.
        const double held = p->asValue(p->heldRegisterValue(raw));
        *shown = QStringLiteral("%1 (the controller's word %2 is %3)")
                     .arg(box->value())
                     .arg(word)
                     .arg(expected);
        const double tolerance = 0.5 * std::pow(10.0, -box->decimals()) + 1e-9;
        return std::abs(box->value() - expected) <= tolerance || std::abs(box->value() - held) <= tolerance;
    }
    if (QComboBox* box = comboOf(row)) {
        const int expected = box->findData(p->heldRegisterValue(word));
        *shown = QStringLiteral("item %1 (the controller's word %2 is item %3)")
                     .arg(box->currentIndex())
                     .arg(word)
                     .arg(expected);
        return box->currentIndex() == expected;
    }
    if (QCheckBox* box = checkOf(row)) {
        const bool expected = (word >> row.bit) & 1;
        *shown = QStringLiteral("%1 (bit %2 of the controller's word %3)")
                     .arg(box->isChecked() ? "ticked" : "not ticked")
                     .arg(row.bit)
                     .arg(word);
        return box->isChecked() == expected;
    }
    return true;
}

bool Walker::derivedByTheProgram(const Row& row) const
{
    Kestrovaine* device = window->device();
    // The reference PAS power follows the power limit: after the user's
    // own read of the limit the window brings it in line as an unsaved edit.
    if (row.address == MAX_PAS_POWER_ADDR)
        return kvtest::marked(row.container)
               && device->getParameter(MAX_PAS_POWER_ADDR)->getValue()
                      == device->getParameter(MAX_POWER_ADDR)->getValue();
    // The voltage slider moves thresholds read out of its gaps, as unsaved
    // edits: the words read among themselves, or the word read among the
    // values the others show (an edit of one of them, one brought back with
    // its controller's record among them).
    if (isVoltageSliderRegister(row.address)) {
        const Controller& c = controllers[currentController] ? *controllers[currentController] : *controllers[0];
        const auto reported = [&c](int address, int* word) {
            if (!c.reported.contains(address))
                return false;
            *word = c.reported.value(address);
            return true;
        };
        const auto amongShown = [&](int address, int* word) {
            if (address == row.address)
                return reported(address, word);
            *word = device->getParameter(address)->getRegisterValue();
            return true;
        };
        return kvtest::marked(row.container) && (voltageGapBroken(reported) || voltageGapBroken(amongShown));
    }
    return false;
}

bool Walker::voltageGapBroken(const std::function<bool(int, int*)>& wordOf) const
{
    std::vector<double> volts;
    for (int address : VOLTAGE_SLIDER_REGISTERS) {
        int word = 0;
        if (!wordOf(address, &word))
            return false;
        Parameter* p = window->device()->getParameter(address);
        volts.push_back(p->asValue(p->isSigned() ? int(qint16(word)) : word));
    }
    constexpr double LOWEST = 19.0;
    constexpr double HIGHEST = 90.0;
    constexpr double GAP = 0.5;
    for (size_t i = 0; i < volts.size(); ++i) {
        if (volts[i] < LOWEST - 1e-9 || volts[i] > HIGHEST + 1e-9)
            return true;
        if (i > 0 && volts[i] - volts[i - 1] < GAP - 1e-6)
            return true;
    }
    return false;
}

bool Walker::endsEntry(const QString& step)
{
    // Closing the window ends the entry too: the close question counts
    // what was typed.
    static const QStringList ending = {"edit",     "type",    "save",   "read",   "restore", "import",
                                       "wizard",   "devwrite", "devread", "prefs", "access",  "port",
                                       "tab",      "close",   "quitmidread", "coastrestart", "racewrite", "editsave",
                                       "coastswap", "spinthen", "ratedvoltage", "pastest", "closeaside",
                                       "commitlost", "unread", "fwswap", "swapwrite", "tuneswap", "plot",
                                       "legacy", "heldread", "ratedtrip", "ratedflash", "identedit",
                                       "prefsswap", "tunecycle", "portflip", "dashcut", "restoreagain"};
    const QString first = step.section(QLatin1Char(' '), 0, 0);
    if (first == QLatin1String("type") && step.contains(QLatin1String(" away")))
        return false;
    return ending.contains(first);
}

bool Walker::checkInvariants()
{
    for (const auto& c : controllers) {
        const std::string report = c->sim.invariantReport();
        if (report != "none") {
            fail(QStringLiteral("controller %1 saw a request that breaks its rules:\n%2")
                     .arg(c->name, QString::fromStdString(report)));
            return false;
        }
    }
    return true;
}

bool Walker::checkNoWrites(size_t logBeforeA, size_t logBeforeB)
{
    const size_t before[2] = {logBeforeA, logBeforeB};
    bool accessOpenLeft = accessOpenedInStep;
    for (int i = 0; i < 2; ++i) {
        const std::vector<ksim::LogEntry> log = controllers[i]->sim.log();
        for (size_t k = before[i]; k < log.size(); ++k) {
            const std::vector<uint8_t>& r = log[k].request;
            // (The read-all's closes (509 := 0) before or after it are not
            // that write.)
            if (accessOpenLeft && isAccessOpen(r)) {
                accessOpenLeft = false;
                continue;
            }
            if (r.size() >= 2 && r[1] == WRITE_FUNCTION && !isAccessClose(r)) {
                fail(QStringLiteral("controller %1 was written without the user asking for it: %2")
                         .arg(controllers[i]->name, frameText(r)));
                return false;
            }
        }
    }
    return true;
}

bool Walker::checkSave(size_t logBefore)
{
    if (!savePressed)
        return true;
    const QSet<int> written = registersWritten(current(), std::max(logBefore, logAtPress));
    const QSet<int> named = namedAtPress;
    // A named register the controller's working memory already held at the
    // value shown needs only the commit.
    QSet<int> needed;
    const Controller& c = current();
    for (int address : named) {
        // Reported words are unsigned; a signed register's value is not.
        if (!c.reported.contains(address)
            || quint16(c.reported.value(address)) != quint16(shownAtPress.value(address)))
            needed.insert(address);
    }
    // A Save that no box interrupted writes all it names; one that failed
    // or was refused (its box open) writes part of it at most.
    const bool interrupted = !steps.back().boxes.isEmpty();
    if (!(written - named).isEmpty() || (!interrupted && !(needed - written).isEmpty())) {
        fail(QStringLiteral("Save wrote [%1] while the unsaved registers were [%2], of which [%3] not held by the "
                            "controller")
                 .arg(registerListText(written), registerListText(named), registerListText(needed)));
        return false;
    }
    // Each word written is the one the window showed when Save was pressed
    // (its rounding, sign and scale the window's own).
    const QMap<int, int> words = wordsWritten(c, std::max(logBefore, logAtPress));
    for (auto [address, word] : words.asKeyValueRange()) {
        if (!shownAtPress.contains(address) || quint16(shownAtPress.value(address)) == quint16(word))
            continue;
        Parameter* p = window->device()->getParameter(address);
        fail(QStringLiteral("Save wrote register %1 as the word %2 (%3), while the window showed the word %4 (%5)")
                 .arg(address)
                 .arg(word)
                 .arg(p ? p->asValue(p->isSigned() ? int(qint16(word)) : word) : word)
                 .arg(quint16(shownAtPress.value(address)))
                 .arg(p ? p->asValue(shownAtPress.value(address)) : shownAtPress.value(address)));
        return false;
    }
    return true;
}

bool Walker::checkSaveCleared()
{
    if (!savePressed || !window->controllerCountsConnected())
        return true;
    if (!steps.back().boxes.isEmpty())
        return checkPartSaveCleared();
    // Written and committed without a box: working memory and flash hold
    // what is shown, so nothing is unsaved (a command register is sent only
    // by its own action).
    QStringList left;
    for (int address : window->device()->getUnsavedValues().keys()) {
        if (!Kestrovaine::isCommandRegister(address))
            left << QString::number(address);
    }
    if (left.isEmpty())
        return true;
    fail(QStringLiteral("Save ended without a box, yet [%1] stayed unsaved").arg(left.join(QLatin1Char(' '))));
    return false;
}

bool Walker::checkPartSaveCleared()
{
    // A Save that the gate refused only its level-3 registers (the access
    // level closed) writes and commits the others: a register it wrote
    // whose commit the controller then confirmed (511 read back as 4096),
    // shown, run and kept in flash as the word written, is saved.
    const QStringList& boxes = steps.back().boxes;
    const bool level3Only = std::all_of(boxes.cbegin(), boxes.cend(), [](const QString& title) {
        return title == QLatin1String("Level 3 Parameters Not Written");
    });
    if (!level3Only || !window->device()->isIdentified())
        return true;
    const Controller& c = current();
    const std::vector<ksim::LogEntry> log = c.sim.log();
    QMap<int, int> wordWritten;
    QSet<int> awaitingCommit;
    QSet<int> committed;
    for (size_t k = logAtPress; k < log.size(); ++k) {
        const std::vector<uint8_t>& r = log[k].request;
        if (r.size() >= 7 && r[1] == WRITE_FUNCTION && !isAccessClose(r)) {
            const int first = (r[2] << 8) | r[3];
            const int count = (r[4] << 8) | r[5];
            for (int i = 0; i < count && r.size() >= size_t(9 + 2 * i); ++i) {
                const int address = first + i;
                if (address == COMMIT_ADDR)
                    continue;
                wordWritten.insert(address, (r[7 + 2 * i] << 8) | r[8 + 2 * i]);
                awaitingCommit.insert(address);
                committed.remove(address);
            }
        }
        const std::vector<uint8_t>& reply = log[k].reply;
        if (log[k].answered && r.size() >= 6 && r[1] == READ_FUNCTION && ((r[2] << 8) | r[3]) == COMMIT_ADDR
            && ((r[4] << 8) | r[5]) == 1 && reply.size() >= 5 && ((reply[3] << 8) | reply[4]) == COMMIT_DONE_WORD) {
            committed.unite(awaitingCommit);
            awaitingCommit.clear();
        }
    }
    const QMap<int, int> unsaved = window->device()->getUnsavedValues();
    for (int address : sortedRegisters(committed)) {
        const quint16 word = quint16(wordWritten.value(address));
        const Parameter* p = window->device()->getParameter(address);
        if (!unsaved.contains(address) || !p || quint16(p->getRegisterValue()) != word
            || quint16(c.sim.reg(address)) != word || quint16(c.sim.flashReg(address)) != word)
            continue;
        fail(QStringLiteral("Save refused only level 3 registers, yet register %1, written as %2 and its commit "
                            "confirmed, stayed unsaved")
                 .arg(address)
                 .arg(word));
        return false;
    }
    return true;
}

int Controller::whoAt(size_t logIndex) const
{
    for (auto it = whoFrom.crbegin(); it != whoFrom.crend(); ++it) {
        if (it->first <= logIndex)
            return it->second;
    }
    return whoFrom.empty() ? who : whoFrom.front().second;
}

void Walker::anotherOnPort(Controller& c, const QString& name)
{
    c.who = ++nextWho;
    c.whoFrom.emplace_back(c.sim.log().size(), c.who);
    whoNames.insert(c.who, name);
}

int Walker::chosenController() const
{
    if (!window)
        return -1;
    const QString chosen = window->portSelector()->currentText();
    for (int i = 0; i < 2; ++i) {
        if (controllers[i] && controllers[i]->port == chosen)
            return i;
    }
    return -1;
}

void Walker::noteWindowRecord()
{
    if (!window || !window->device()->isIdentified())
        return;
    const int index = window->device()->controllerRecords().currentIndex();
    const int chosen = chosenController();
    if (index < 0 || chosen < 0)
        return;
    Controller& c = *controllers[chosen];
    updateReported(c);
    // Identified by a read-all: nothing was written to it since it came up
    // (the write gate refuses until then), so what it reported was read. A
    // record the window made anew (a controller it never met, or one whose
    // words it never saw) gets what it reported now as its snapshot; one it
    // met before keeps the snapshot it got then.
    auto it = windowRecords.find(index);
    if (it == windowRecords.end()) {
        WindowRecord record;
        record.who = whoAtReadAllStart == c.who ? c.who : -1;
        record.snapshot = c.reported;
        windowRecords.insert(index, record);
    } else if (it->snapshot.isEmpty()) {
        it->snapshot = c.reported;
    }
}

bool Walker::checkRestored()
{
    if (!buttonPressed || !steps.back().boxes.isEmpty())
        return true;
    // The walk's own record of what the controller reported when the window
    // made the record it shows (the window's snapshot is not asked).
    const QMap<int, int> snapshot =
        windowRecords.value(window->device()->controllerRecords().currentIndex()).snapshot;
    const auto firstRead = [&snapshot](int address, int* word) {
        if (!snapshot.contains(address))
            return false;
        *word = snapshot.value(address) & 0xFFFF;
        return true;
    };
    // Values read outside the voltage slider's gaps are moved again.
    const bool gapMoved = voltageGapBroken(firstRead);
    for (const Row& row : rows) {
        int word = 0;
        if ((typing && row.address == typingAddress) || !firstRead(row.address, &word)
            || (gapMoved && isVoltageSliderRegister(row.address)))
            continue;
        QString shown;
        if (!rowShowsWord(row, word, &shown)) {
            fail(QStringLiteral("after Restore the row of register %1%2 shows %3, not the value first read")
                     .arg(row.address)
                     .arg(row.bit >= 0 ? QStringLiteral(" bit %1").arg(row.bit) : QString())
                     .arg(shown));
            return false;
        }
    }
    return true;
}

void Walker::noteRestoredWithoutRow()
{
    Kestrovaine* device = window->device();
    QSet<int> withRow;
    for (const Row& row : rows)
        withRow.insert(row.address);
    const QMap<int, int> unsaved = device->getUnsavedValues();
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        int first = 0;
        if (withRow.contains(it.key()) || !device->getFirstReadValue(it.key(), first))
            continue;
        if ((device->getParameter(it.key())->getRegisterValue() & 0xFFFF) == (first & 0xFFFF))
            editedWithoutRow.insert(it.key());
    }
}

bool Walker::checkUserWrites(const QString& step, size_t logBefore)
{
    // What each act writes: the Dev Screen its register (508 to clear the
    // faults), the access box 509, Preferences the controller's rate. The
    // wizard's tests write their settings: not judged here.
    const QStringList w = step.split(QLatin1Char(' '));
    QSet<int> asked;
    if (w.first() == QLatin1String("devwrite"))
        asked << (w.at(1) == QLatin1String("clearfaults") ? FAULT_CLEAR_ADDR
                                                           : rows.at(w.at(1).toInt() % rows.size()).address);
    else if (w.first() == QLatin1String("access"))
        asked << ACCESS_CODE_ADDR;
    else if (w.first() == QLatin1String("prefs"))
        asked << CONTROLLER_RATE_ADDR;
    else if (w.first() == QLatin1String("boxheld"))
        asked << rows.at(w.at(2).toInt() % rows.size()).address;
    else if ((w.first() == QLatin1String("racewrite") || w.first() == QLatin1String("coastrestart")
              || w.first() == QLatin1String("swapwrite"))
             && w.size() > 3)
        asked << (w.at(3) == QLatin1String("prefs")    ? CONTROLLER_RATE_ADDR
                  : w.at(3) == QLatin1String("access") ? ACCESS_CODE_ADDR
                                                       : rows.at(w.at(1).toInt() % rows.size()).address);
    else if (w.first() == QLatin1String("coastswap") && w.size() > 4)
        asked << rows.at(w.at(2).toInt() % rows.size()).address;
    else if (w.first() == QLatin1String("quitmidread") && w.size() > 3)
        asked << rows.at(w.at(1).toInt() % rows.size()).address;
    else
        return true;
    const QSet<int> beyond = registersWritten(current(), std::max(logBefore, userActLog)) - asked;
    if (beyond.isEmpty())
        return true;
    fail(QStringLiteral("\"%1\" wrote registers the user did not ask for: %2").arg(step, registerListText(beyond)));
    return false;
}

QStringList Walker::unsavedList(bool* shown)
{
    dialogExpected = true;
    const QStringList lines = kvtest::unsavedListLines(*window);
    dialogExpected = false;
    *shown = !(lines.size() == 1 && lines.first() == QStringLiteral("no list shown"));
    return lines;
}

int Walker::closeQuestionCount(bool* closed)
{
    const QString asked = closeAnswering(QMessageBox::Cancel);
    *closed = !window->isVisible();
    static const QRegularExpression number(QStringLiteral("^(\\d+) unsaved"));
    const QRegularExpressionMatch m = number.match(asked);
    return asked.isEmpty() ? -1 : m.hasMatch() ? m.captured(1).toInt() : -2;
}

bool Walker::setAsideEditShown(int controller, int address) const
{
    const auto edit = setAsideEdits[controller].constFind(address);
    return edit != setAsideEdits[controller].cend()
           && window->device()->getParameter(address)->getRegisterValue() == edit.value();
}

bool Walker::checkMarks()
{
    Kestrovaine* device = window->device();
    // The list is opened as the user opens it, unless a number is being
    // typed: opening it would end the entry, which only the user does.
    QStringList lines;
    if (typing) {
        for (int address : device->getUnsavedValues().keys())
            lines << QString::number(address);
    } else {
        bool shown = false;
        lines = unsavedList(&shown);
        if (!shown) {
            fail(QStringLiteral("List Unsaved Parameters did not open"));
            return false;
        }
    }
    QSet<int> listed;
    static const QRegularExpression address(QStringLiteral("^\\s*(\\d+)"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = address.match(line);
        if (m.hasMatch())
            listed.insert(m.captured(1).toInt());
    }
    listedLast = listed;
    QSet<int> markedRegisters;
    QSet<int> rowRegisters;
    QSet<int> wholeRows;
    for (const Row& row : rows) {
        rowRegisters.insert(row.address);
        if (row.bit < 0)
            wholeRows.insert(row.address);
        if (kvtest::marked(row.container))
            markedRegisters.insert(row.address);
    }
    const int count = window->form()->numUnsaved->value();
    QString problem;
    if (count != listed.size() || lines.size() != listed.size())
        problem = QStringLiteral("the unsaved count shows %1, the list has %2 lines").arg(count).arg(lines.size());
    // Registers are judged in ascending order, the first that fails named:
    // the same walk names the same register every run.
    for (int a : sortedRegisters(markedRegisters)) {
        if (problem.isEmpty() && !listed.contains(a))
            problem = QStringLiteral("register %1 is marked ** but not listed").arg(a);
    }
    // A row (a check box's bit included) that shows other than the
    // controller's working memory as the window holds it is marked. Until a
    // read-all of this window has succeeded the window judges no row (it
    // shows the initial values, or what a read that failed part way
    // brought) and nothing is unsaved.
    for (const Row& row : rows) {
        Parameter* p = device->getParameter(row.address);
        int word = 0;
        QString shown;
        if (!device->isValid() || (typing && row.address == typingAddress) || !p || !p->isWriteable()
            || Kestrovaine::isCommandRegister(row.address) || Kestrovaine::isRuntimeRegister(row.address)
            || !device->getWorkingWord(row.address, word) || rowShowsWord(row, word & 0xFFFF, &shown)
            || kvtest::marked(row.container) || !problem.isEmpty())
            continue;
        problem = QStringLiteral("the row of register %1%2 shows %3, not the controller's working memory, without "
                                 "**")
                      .arg(row.address)
                      .arg(row.bit >= 0 ? QStringLiteral(" bit %1").arg(row.bit) : QString())
                      .arg(shown);
    }
    // A register without a row whose word the controller runs but its flash
    // does not hold (a rate written by Preferences whose commit was
    // refused) stays listed, through a Read All too.
    // While nothing answers after the loss of the controller identified
    // last, the window judges by what that controller was last known to
    // hold (its memory is as it was while it is silent).
    const auto runsUncommitted = [this](int address) {
        const Controller& c = current();
        return (window->controllerCountsConnected() || lastIdentified == currentController)
               && quint16(c.sim.reg(address)) != quint16(c.sim.flashReg(address));
    };
    // With no controller connected or identified, the window shows the
    // record of the controller it identified last, whichever port is chosen.
    QSet<int> withoutRow = editedWithoutRow;
    if ((!window->controllerCountsConnected() || !window->device()->isIdentified())
        && lastIdentified != currentController)
        withoutRow.unite(editedWithoutRowKept[lastIdentified]);
    for (int a : sortedRegisters(listed)) {
        if (!problem.isEmpty())
            break;
        if (wholeRows.contains(a) && !markedRegisters.contains(a))
            problem = QStringLiteral("register %1 is listed but its row is not marked **").arg(a);
        else if (!rowRegisters.contains(a) && !withoutRow.contains(a) && !runsUncommitted(a)
                 && !setAsideEditShown(currentController, a))
            problem = QStringLiteral("register %1 is listed but has no row to mark").arg(a);
    }
    if (problem.isEmpty() && count > 0 && !typing) {
        bool closed = false;
        const int asked = closeQuestionCount(&closed);
        if (closed)
            problem = QStringLiteral("the window closed without asking with %1 unsaved").arg(count);
        else if (asked != count)
            problem = QStringLiteral("the close question counts %1, the window %2").arg(asked).arg(count);
    }
    if (!problem.isEmpty()) {
        fail(QStringLiteral("marks, list and counts disagree: %1\nlist:\n%2").arg(problem, lines.join('\n')));
        return false;
    }
    return true;
}

bool Walker::checkRows()
{
    const Controller& c = current();
    // What the user set and the controller now reports is no longer the
    // user's alone. The register must hold the word: a word outside the
    // row's limits shows as the limit, and a value the limits moved (an
    // edit of the user's, made by changing a limit) shows alike. A
    // controller not identified (swapped on the port, its read refused) may
    // be another one: what it reports does not make the edit its own.
    const bool identified = window->controllerCountsConnected() && window->device()->isIdentified();
    // A word the controller runs but its flash does not hold (a Save whose
    // commit failed) is still the user's to save: a power cycle takes it back.
    for (const Row& row : rows) {
        if (!identified || !userSet.contains(row.address) || !c.reported.contains(row.address)
            || quint16(c.sim.flashReg(row.address)) != quint16(c.reported.value(row.address)))
            continue;
        QString shown;
        bool all = quint16(window->device()->getParameter(row.address)->getRegisterValue())
                   == quint16(c.reported.value(row.address));
        for (const Row& other : rows) {
            if (other.address == row.address)
                all = all && rowShowsWord(other, c.reported.value(row.address), &shown);
        }
        if (all)
            userSet.remove(row.address);
    }
    // Until a read-all identifies the controller now connected, the edits
    // made for the controller identified last stay in view (it may turn out
    // to be that one).
    const bool lastInView = !window->device()->isIdentified() && lastIdentified != currentController;
    const QSet<int> heldInView = lastInView ? userSetKept[lastIdentified] : QSet<int>();
    // Connected or not, a row shows what the controller last reported to
    // this window since its port was chosen. An edit set aside for a
    // controller of a port and brought back with its record shows while that
    // record is in view: the port's own, or that of the controller identified
    // last while it is held in view.
    for (const Row& row : rows) {
        const bool setAsideEditBack = setAsideEditShown(currentController, row.address)
                                      || (lastInView && setAsideEditShown(lastIdentified, row.address));
        if (userSet.contains(row.address) || heldInView.contains(row.address) || setAsideEditBack
            || (typing && row.address == typingAddress)
            || !c.reported.contains(row.address) || Kestrovaine::isCommandRegister(row.address)
            || Kestrovaine::isRuntimeRegister(row.address))
            continue;
        QString shown;
        if (!rowShowsWord(row, c.reported.value(row.address), &shown) && !derivedByTheProgram(row)) {
            fail(QStringLiteral("the row of register %1%2 shows %3, a value the user did not set")
                     .arg(row.address)
                     .arg(row.bit >= 0 ? QStringLiteral(" bit %1").arg(row.bit) : QString())
                     .arg(shown));
            return false;
        }
        // Showing it is not enough: unmarked, the register holds the very
        // word reported (a change of scale, a rounding, changes no word).
        const int word = window->device()->getParameter(row.address)->getRegisterValue();
        if (spinOf(row) && !kvtest::marked(row.container) && !derivedByTheProgram(row)
            && quint16(word) != quint16(c.reported.value(row.address))) {
            fail(QStringLiteral("register %1 holds the word %2, not the word %3 the controller reported, and its row "
                                "(%4) is not marked")
                     .arg(row.address)
                     .arg(quint16(word))
                     .arg(quint16(c.reported.value(row.address)))
                     .arg(shown));
            return false;
        }
    }
    return true;
}

bool Walker::check(const QString& step, Kind kind, size_t logBeforeA, size_t logBeforeB)
{
    for (const auto& c : controllers)
        updateReported(*c);
    const size_t logBefore = currentController == 0 ? logBeforeA : logBeforeB;
    if (!checkInvariants())
        return false;
    if ((kind == Kind::Controller || kind == Kind::UserLocal || kind == Kind::UserReads)
        && !checkNoWrites(logBeforeA, logBeforeB))
        return false;
    if (kind == Kind::UserSave && !(checkSave(logBefore) && checkSaveCleared()))
        return false;
    if (kind == Kind::UserWrites && !checkUserWrites(step, logBefore))
        return false;
    if (step.startsWith(QLatin1String("restore")) && !checkRestored())
        return false;
    // The user's Read (a step of its own, or one a step presses after a
    // swap) brings the reference PAS power in line with the power limit read.
    if (usersReadInStep)
        notePasPowerFollowed();
    return checkMarks() && checkRows();
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

bool Walker::run()
{
    QElapsedTimer walkClock;
    walkClock.start();
    qint64 slowestMs = 0;
    int slowestStep = 0;
    for (int n = 1; n <= stepCount && failure.isEmpty(); ++n) {
        if (!steps.empty() && stepClock.elapsed() > slowestMs) {
            slowestMs = stepClock.elapsed();
            slowestStep = steps.back().number;
        }
        // A walk that outruns its time stops with a reason, not on the test
        // framework's own limit.
        if (walkClock.elapsed() > budgetMs()) {
            fail(QStringLiteral("the walk stopped before step %1: it ran out of its time (%2 s for %3 steps; the "
                                "slowest step, %4, took %5 s)")
                     .arg(n)
                     .arg(budgetMs() / 1000)
                     .arg(stepCount)
                     .arg(slowestStep)
                     .arg(slowestMs / 1000));
            stoppedForTime = true;
            break;
        }
        const QString text = drawStep();
        steps.push_back({n, text, {}, {}, {}});
        // The steps a seed draws, without doing them (a walk's steps
        // depend on the seed alone).
        if (qEnvironmentVariableIsSet("KV_WALK_DRAW_ONLY"))
            continue;
        stepClock.start();
        if (qEnvironmentVariableIsSet("KV_WALK_VERBOSE"))
            qInfo("step %d: %s", n, qPrintable(text));
        const Kind kind = kindOf(text);
        const size_t logA = controllers[0]->sim.log().size();
        const size_t logB = controllers[1]->sim.log().size();
        stepLogStart[0] = logA;
        stepLogStart[1] = logB;
        for (const auto& c : controllers)
            updateReported(*c);
        const QMap<int, int> before = rowValues();
        const QMap<int, int> reportedBefore = current().reported;
        // The controller changed a word in working memory (as its own
        // discovery does) that the window has not read since.
        const bool unseenBefore = unseenWorkingChange(current(), -1);
        const QMap<int, int> unsavedBefore = window->device()->getUnsavedValues();
        const QPointer<QDoubleSpinBox> typingBefore = typing;
        if (typing)
            typedRegisterAtStart = window->device()->getParameter(typingAddress)->getRegisterValue();
        const int controllerBefore = currentController;
        const bool editsBelongHere = lastIdentified == currentController;
        // With no controller connected, the edits in view are those of the
        // controller the window identified last (noteUserChanges).
        const int editsOwner =
            !window->controllerCountsConnected() && !editsBelongHere ? lastIdentified : currentController;
        const bool anotherBefore = anotherSinceIdentified[currentController];
        savePressed = false;
        buttonPressed = false;
        usersReadInStep = false;
        anotherIdentifiedInStep = false;
        portLeftInStep = PortLeft{};
        userActLog = 0;
        unexpectedDialogs.clear();
        unsavedInStep = unsavedBefore;
        rowsInStep = before;
        setByActInStep.clear();
        // A number left typed is set by whatever act of the step ends it.
        if (typing)
            setByActInStep.insert(typingAddress);
        editsBeforeEvent = false;
        anotherBeforeEvent = false;
        visitEndedInStep = false;

        if (!perform(text) && failure.isEmpty())
            fail(QStringLiteral("the step could not be done"));
        if (!failure.isEmpty())
            break;
        if (!settle()) {
            fail(QStringLiteral("the window did not come to rest: the link stayed busy or a dialog stayed open"));
            break;
        }
        for (const QString& title : unexpectedDialogs)
            steps.back().notes << QStringLiteral("closed: ") + title;
        followChosenPort();
        if (window->controllerCountsConnected() && window->device()->isValid() && window->device()->isIdentified()) {
            lastIdentified = currentController;
            anotherSinceIdentified[currentController] = false;
            // Which record the window took the controller for (a new one for
            // another controller, for settings other than those read before
            // or for words it never saw) is its own decision: Restore shows
            // that record's snapshot.
            noteWindowRecord();
            // Another controller took the port's place, and a read-all has
            // identified it since: the edits made before are out of view.
            if (readAllsDone > readAllsAtSwap)
                leaveFormersEditsOutOfView();
        }

        const bool endedByClick = std::exchange(entryEndedByClick, false);
        // A number being typed is the user's until the user ends it. In a
        // step whose act ends no entry it may be thrown away (another
        // controller), never taken: the register then holds a value that
        // is not the controller's.
        if (typing && !(TypedValueEntry::of(typing) && TypedValueEntry::of(typing)->isTyping())) {
            if (!endsEntry(text) && !endedByClick) {
                const int now = window->device()->getParameter(typingAddress)->getRegisterValue();
                const Controller& c = current();
                bool showsControllers = false;
                for (const Row& row : rows) {
                    QString shown;
                    if (row.address == typingAddress && spinOf(row) && c.reported.contains(typingAddress))
                        showsControllers = rowShowsWord(row, c.reported.value(typingAddress), &shown);
                }
                // Taken: the register holds the number typed (another value,
                // such as the edit a controller's record brings back, is not
                // the typed one).
                const Parameter* typed = window->device()->getParameter(typingAddress);
                const double tolerance = 0.5 * std::pow(10.0, -typed->numDecimals()) + 1e-9;
                const bool holdsTyped =
                    std::fabs(typed->getValue() - QString(typedText).replace(QLatin1Char(','), QLatin1Char('.')).toDouble()) <= tolerance;
                if (now != typedRegisterAtStart && !showsControllers && holdsTyped) {
                    fail(QStringLiteral("the number being typed into register %1 (%2) was taken without the user "
                                        "ending the entry: the register went from %3 to %4")
                             .arg(typingAddress)
                             .arg(typedText)
                             .arg(typedRegisterAtStart)
                             .arg(now));
                    break;
                }
                steps.back().notes << QStringLiteral("the number typed into %1 was dropped").arg(typingAddress);
            }
            typing = nullptr;
        }
        // The user's Read All asks for the controller's values: what the
        // user set before is gone, and the rows show what was read.
        const bool readAllDone = text.startsWith(QLatin1String("read ")) && buttonPressed
                                 && steps.back().boxes.isEmpty() && window->controllerCountsConnected()
                                 && window->linkEngine()->lastReadAllSucceeded();
        if (readAllDone)
            forgetTheUsersEdits();
        // A click ends a number being typed: what it set is the user's,
        // also in a step that only reads (but not what a Read All read).
        // (Not once a controller put on the port for the step has gone: what
        // the user set then was its own, set aside for it, and the rows show
        // the controller put back.)
        if ((kind == Kind::UserLocal || kind == Kind::UserWrites || kind == Kind::UserSave
             || (kind == Kind::UserReads && typingBefore && !readAllDone && controllerBefore == currentController))
            && !visitEndedInStep)
            noteUserChanges(before);
        // The other port's controller read during the step (the chosen
        // port vanished from the list for a while, and the window read the
        // port listed next): the edits were set aside for this controller.
        bool otherReadMeanwhile = false;
        if (currentController == controllerBefore) {
            const std::vector<ksim::LogEntry> otherLog = controllers[1 - currentController]->sim.log();
            for (size_t k = (currentController == 0 ? logB : logA); k < otherLog.size(); ++k) {
                const std::vector<uint8_t>& r = otherLog[k].request;
                otherReadMeanwhile = otherReadMeanwhile
                                     || (otherLog[k].answered && r.size() > 1 && r[1] == READ_FUNCTION);
            }
        }
        {
            const bool setAside = stepBoxSaid(QStringLiteral(" set aside"));
            // Out of view now; no longer the user's on these rows.
            // The edits in view before the set-aside: those of the list
            // before the step, and those the step's own acts made. They are
            // kept for the controller they were made for, also when the
            // window went to another port in the step (its chosen port
            // vanished from the list).
            if (setAside && otherReadMeanwhile && currentController == controllerBefore) {
                for (auto it = unsavedInStep.cbegin(); it != unsavedInStep.cend(); ++it)
                    userSet.remove(it.key());
            }
            // (A register without a row keeps the word it was unsaved at.)
            for (auto it = unsavedInStep.cbegin(); setAside && it != unsavedInStep.cend(); ++it)
                setAsideEdits[editsOwner].insert(it.key(), rowsInStep.value(it.key(), it.value()));
        }
        // The same controller back (found again, switched off and on, a
        // fault): the user's edits made for it and never sent stay. One
        // dropped shows another value and is no longer unsaved. (An edit
        // the controller took into working memory is gone with a power
        // cycle.)
        // (A step that acts before the event, such as a spinning test, is
        // judged from what was in view just before the event.)
        const QMap<int, int>& keptUnsaved = editsBeforeEvent ? unsavedInStep : unsavedBefore;
        const QMap<int, int>& keptRows = editsBeforeEvent ? rowsInStep : before;
        const QMap<int, int>& keptReported = editsBeforeEvent ? reportedInStep : reportedBefore;
        // (Steps that put another controller on the port, or judge their
        // own edits through the event, are left out.)
        const bool anotherInStep = text.startsWith(QLatin1String("swap")) || text.startsWith(QLatin1String("quickswap"))
                                   || (text.startsWith(QLatin1String("plot"))
                                       && (text.contains(QLatin1String(" v6")) || text.endsWith(QLatin1String(" swap"))))
                                   || text.startsWith(QLatin1String("identedit"));
        if ((kind == Kind::Controller || editsBeforeEvent) && !anotherInStep && editsBelongHere
            && currentController == controllerBefore
            && !(settingsDifferTold() && (unseenBefore || settingsNeverKnown(keptUnsaved, keptRows, keptReported)))
            && !unreadControllerEditsDiscardedTold() && !otherReadMeanwhile && !anotherBefore
            && !(editsBeforeEvent && anotherBeforeEvent)) {
            const QMap<int, int> unsavedAfter = window->device()->getUnsavedValues();
            const QMap<int, int> after = rowValues();
            const QMap<int, int>& before = keptRows;
            for (auto it = keptUnsaved.cbegin(); it != keptUnsaved.cend(); ++it) {
                // Only what the user set: a value the program moved (the
                // voltage slider's gap rule) is worked out again once the
                // controller is identified, and shows its own word until.
                if (!userSet.contains(it.key()) && !editedWithoutRow.contains(it.key()))
                    continue;
                const bool sent = keptReported.contains(it.key())
                                  && quint16(keptReported.value(it.key())) == quint16(before.value(it.key()));
                if (!sent && !unsavedAfter.contains(it.key()) && before.contains(it.key())
                    && before.value(it.key()) != after.value(it.key())) {
                    // Said apart: an edit that comes back a moment later was
                    // out of view while the window stood at rest.
                    QElapsedTimer away;
                    away.start();
                    const int address = it.key();
                    const bool back = QTest::qWaitFor(
                        [&]() { return window->device()->getUnsavedValues().contains(address); }, 5000);
                    fail(QStringLiteral("the user's edit of register %1 was dropped although the same controller "
                                        "is connected: the row went from %2 to %3%4%5")
                             .arg(address)
                             .arg(before.value(address))
                             .arg(after.value(address))
                             .arg(back ? QStringLiteral(" (it came back %1 ms later)").arg(away.elapsed())
                                       : QString())
                             .arg(steps.back().boxTexts.isEmpty()
                                      ? QString()
                                      : QStringLiteral("; the step's boxes said: ")
                                            + steps.back().boxTexts.join(QStringLiteral(" | "))));
                    break;
                }
            }
            if (!failure.isEmpty())
                break;
        }
        // A test's results may stay unsaved, also those without a row.
        if (text.startsWith(QLatin1String("wizard")) || text.startsWith(QLatin1String("coastrestart"))
            || text.startsWith(QLatin1String("coastswap")) || text.startsWith(QLatin1String("spinthen"))
            || text.startsWith(QLatin1String("pastest")) || text.startsWith(QLatin1String("tuneswap"))
            || text.startsWith(QLatin1String("tunecycle"))) {
            for (int address : window->device()->getUnsavedValues().keys()) {
                if (!unsavedBefore.contains(address))
                    editedWithoutRow.insert(address);
            }
        }
        // Restore sets every writeable register back to the value first
        // read, those without a row too (a motor test's results): one that
        // now holds that value and is unsaved was set by the user's act.
        if (text.startsWith(QLatin1String("restore")) && buttonPressed) {
            noteRestoredWithoutRow();
            // Restore's values are the user's wherever they leave the
            // register unsaved, also where they equal what the row showed:
            // a row it leaves unsaved at its first-read value is the user's.
            const QMap<int, int> snapshot =
                windowRecords.value(window->device()->controllerRecords().currentIndex()).snapshot;
            const QMap<int, int> unsavedNow = window->device()->getUnsavedValues();
            for (const Row& row : rows) {
                QString shown;
                if (unsavedNow.contains(row.address) && snapshot.contains(row.address)
                    && !(typing && row.address == typingAddress)
                    && rowShowsWord(row, snapshot.value(row.address) & 0xFFFF, &shown))
                    userSet.insert(row.address);
            }
        }
        if (kind == Kind::UserWrites || text.startsWith(QLatin1String("coastrestart"))
            || text.startsWith(QLatin1String("coastswap")))
            noteWrittenByUser(currentController == 0 ? logA : logB);
        noteStepOutcome(logA, logB);
        // KV_WALK_VERBOSE=2: every step's requests as well.
        if (qEnvironmentVariable("KV_WALK_VERBOSE") == QLatin1String("2")) {
            for (int i = 0; i < 2; ++i) {
                const std::vector<ksim::LogEntry> log = controllers[i]->sim.logSince(i == 0 ? logA : logB);
                for (const ksim::LogEntry& e : log)
                    qInfo("%s %s", qPrintable(controllers[i]->name), ksim::formatLogEntry(e).c_str());
            }
        }
        if (!check(text, kind, logA, logB))
            break;
    }
    if (!failure.isEmpty() && !steps.empty()) {
        // What the controllers saw in the step that failed.
        const size_t before[2] = {stepLogStart[0], stepLogStart[1]};
        for (int i = 0; i < 2; ++i) {
            const std::vector<ksim::LogEntry> log = controllers[i]->sim.log();
            for (size_t k = before[i]; k < log.size(); ++k)
                stepLog << controllers[i]->name + QLatin1Char(' ')
                               + QString::fromStdString(ksim::formatLogEntry(log[k]));
        }
    }
    return failure.isEmpty();
}

qint64 Walker::budgetMs(int steps)
{
    if (qEnvironmentVariableIsSet("KV_WALK_SECONDS"))
        return 1000LL * qEnvironmentVariableIntValue("KV_WALK_SECONDS");
    return 1000LL * (SECONDS_PER_STEP * steps + SECONDS_SPARE);
}

QString Walker::report() const
{
    QString out = QStringLiteral("walk seed %1, %2 of %3 steps").arg(seed).arg(steps.size()).arg(stepCount);
    if (stoppedForTime)
        out += QStringLiteral("\nSTOPPED after step %1: %2").arg(steps.size()).arg(failure);
    else if (!failure.isEmpty())
        out += QStringLiteral("\nFINDING at step %1: %2").arg(steps.size()).arg(failure);
    out += QStringLiteral("\nsteps:");
    for (const Step& s : steps) {
        out += QStringLiteral("\n%1. %2").arg(s.number, 3).arg(s.text);
        const QStringList said = s.boxes + s.notes;
        if (!said.isEmpty())
            out += QStringLiteral("   [") + said.join(QStringLiteral("; ")) + QLatin1Char(']');
    }
    if (!stepLog.isEmpty() && qEnvironmentVariableIsSet("KV_WALK_VERBOSE"))
        out += QStringLiteral("\nrequests of the last step:\n") + stepLog.join(QLatin1Char('\n'));
    if (!failure.isEmpty()) {
        out += QStringLiteral("\nreplay: KV_WALK_SEED=%1 KV_WALK_STEPS=%2")
                   .arg(seed)
                   .arg(stoppedForTime ? stepCount : int(steps.size()));
        if (qEnvironmentVariableIsSet("KV_WALK_WITHOUT"))
            out += QStringLiteral(" KV_WALK_WITHOUT=\"%1\"").arg(qEnvironmentVariable("KV_WALK_WITHOUT"));
    }
    return out;
}

} // namespace walk
