// Swaps inside a chain of writes (walker.h): another controller takes the
// port between two writes of a Save that has run past the identity's one
// second of confirmation, while a write's reply is lost (then the write is
// sent again), between a chain's last write and its commit's identity read,
// and as the commit's save request is answered. Each swap is timed by the
// requests the controller sees; the walk's own checks (nothing reaches a
// controller the window's record was not made for; the simulator's rules)
// judge what follows.

#include "walker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>

#include "commtimeoutadjust.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "parameter.h"

namespace walk {

namespace {

// One step of every CHAIN_STEP_EVERY drawn is a chain's state (in turn from
// a place the seed gives), drawn without the walk's random numbers: the
// other steps stay those of the walk without them.
constexpr int CHAIN_STEP_EVERY = 15;
// The reply timeout the user sets for the step (Preferences), and the
// tests' own, set back at its end. A reply is handled when its timeout
// ends: each request of a chain takes that long, and the walk has that
// long to act once the controller has seen one.
constexpr int CHAIN_TIMEOUT_MS = 300;
const int WALK_TIMEOUT_MS = kvtest::TEST_COMM_TIMEOUT_MS.toInt();
// A slow controller: its replies come this late, and the user's timeout
// waits for them. Three requests of such a chain take longer than the
// identity's confirmation lasts (a second).
constexpr int SLOW_REPLY_MS = 300;
constexpr int SLOW_TIMEOUT_MS = 400;
constexpr int SLOW_WRITES_BEFORE_SWAP = 3;
// The registers a Save of the step edits: a few, far enough apart to be
// written one request each; two only before the commit's swap, with a
// shorter timeout, so that its chain ends well within the identity's
// confirmation (a second) and the commit alone has reason to read the
// identity again.
constexpr int CHAIN_EDITS = 5;
constexpr int COMMIT_EDITS = 2;
constexpr int COMMIT_TIMEOUT_MS = 150;
constexpr int CHAIN_WAIT_MS = 30000;

int firstAddress(const std::vector<uint8_t>& r)
{
    return r.size() >= 4 ? (r[2] << 8) | r[3] : -1;
}

// A write of registers the user's Save names (not the access level's close,
// not the commit's save request).
bool isChainWrite(const std::vector<uint8_t>& r)
{
    return r.size() >= 6 && r[1] == WRITE_FUNCTION && !isAccessClose(r) && firstAddress(r) != COMMIT_ADDR;
}

bool isRead(const std::vector<uint8_t>& r, const std::pair<int, int>& countFirst)
{
    return r.size() >= 6 && r[1] == READ_FUNCTION && firstAddress(r) == countFirst.second
           && ((r[4] << 8) | r[5]) == countFirst.first;
}

} // namespace

QString Walker::drawChainStep()
{
    if (++chainDrawCount % CHAIN_STEP_EVERY != 0)
        return QString();
    // A twin (same identity) coasting after a discovery the window never
    // saw, put on the port with no silence, then Read All and Save, takes
    // its turn with the chains' swaps.
    static const char* const variants[] = {"between", "resend", "commit", "reply", "twin"};
    const quint32 n = quint32(chainStatesDrawn++) + seed;
    const QLatin1String variant(variants[n % 5]);
    if (variant == QLatin1String("twin") && !rows.isEmpty())
        return QStringLiteral("coastswap unseen %1 0.%2 save now twin")
            .arg((n * 31) % quint32(rows.size()))
            .arg(100 + (n * 7) % 800);
    return QStringLiteral("chainswap %1 %2").arg(variant).arg((n * 37) % 1000);
}

void Walker::swapInChain(const QStringList& w)
{
    // "chainswap WHERE N": edits of a few registers apart (picked from N),
    // Save, and another controller on the port, with no silence, at a
    // moment of the Save's chain the controller's requests tell:
    // - "between": a slow controller (replies 0.3 s late, the user's
    //   timeout 0.4 s), after the third write since the chain's identity
    //   read, with a write still to go: the confirmation has lapsed;
    // - "resend": the reply of the second write is spoiled (its bytes
    //   garbled, the write taken), and the swap comes before it is sent
    //   again;
    // - "commit": at the chain's last write, before the commit's identity
    //   read;
    // - "reply": at the commit's save request, answered by the controller
    //   before; its outcome is read from the new one.
    // Nothing may reach the new controller before the window read it whole.
    Controller& c = current();
    if (!identifiedOnItsPort(QStringLiteral("not identified: no chain")))
        return;
    const QString where = w.at(1);
    const bool slow = where == QLatin1String("between");
    const bool beforeCommit = where == QLatin1String("commit");
    const quint32 n = w.at(2).toUInt();
    Kestrovaine* device = window->device();
    // Rows the Save writes whatever the access level, whose edit moves no
    // other register (the power limit, the rated voltage, Features, the
    // voltage slider, the controller's rate), each its own write.
    QList<int> candidates;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows.at(i);
        const Parameter* p = device->getParameter(row.address);
        const QDoubleSpinBox* box = spinOf(row);
        if (!p || !p->isWriteable() || !p->isSavable() || p->getLevel() >= 3 || row.bit >= 0
            || isVoltageSliderRegister(row.address) || Kestrovaine::isCommandRegister(row.address)
            || row.address == MAX_POWER_ADDR || row.address == RATED_VOLTAGE_ADDR || row.address == FEATURES_ADDR
            || row.address == CONTROLLER_RATE_ADDR || (box && box->isReadOnly()) || (!box && !comboOf(row)))
            continue;
        candidates << i;
    }
    QList<int> chosen;
    for (int k = 0; k < candidates.size() && chosen.size() < (beforeCommit ? COMMIT_EDITS : CHAIN_EDITS); ++k) {
        const int i = candidates.at(int((n + quint32(k) * 7) % quint32(candidates.size())));
        const int address = rows.at(i).address;
        if (std::all_of(chosen.cbegin(), chosen.cend(),
                        [&](int other) { return std::abs(rows.at(other).address - address) > 1; }))
            chosen << i;
    }
    // The reply timeout set in Preferences, as the user sets it (for a slow
    // controller, and back).
    const auto setReplyTimeout = [this](int ms) {
        CommTimeoutAdjust* dialog = openPreferences();
        auto* time = dialog ? dialog->findChild<QSpinBox*>(QStringLiteral("timeBox")) : nullptr;
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
        if (time && buttons && buttons->button(QDialogButtonBox::Ok)) {
            time->setValue(ms);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        } else if (dialog) {
            dialog->reject();
        }
        QCoreApplication::processEvents();
        dialogExpected = false;
        steps.back().notes << QStringLiteral("reply timeout %1 ms").arg(window->linkEngine()->getTimeoutTime());
    };
    setReplyTimeout(slow ? SLOW_TIMEOUT_MS : beforeCommit ? COMMIT_TIMEOUT_MS : CHAIN_TIMEOUT_MS);
    if (slow)
        simCommand(c, QStringLiteral("delay %1").arg(SLOW_REPLY_MS));
    for (int k = 0; k < chosen.size(); ++k)
        editRow({QStringLiteral("edit"), QString::number(chosen.at(k)),
                 QString::number(0.05 + 0.9 * double((n + quint32(k) * 13) % 19) / 18.0, 'f', 3)});
    const QList<std::pair<int, int>> identity = device->identityReads();
    const int whoBefore = c.who;
    const size_t from = c.sim.log().size();
    saveWith(QStringLiteral("saveParamsBasic"));
    // What the controller has seen of the Save's chain so far.
    size_t scanned = from;
    int writes = 0;
    int writesSinceIdentity = 0;
    bool lastWrite = false;
    // The request the controller saw last is one of the chain's writes, or
    // the commit's save request.
    bool atWrite = false;
    bool atSaveRequest = false;
    const auto look = [&]() {
        const std::vector<ksim::LogEntry> fresh = c.sim.logSince(scanned);
        scanned += fresh.size();
        for (const ksim::LogEntry& e : fresh) {
            atWrite = isChainWrite(e.request);
            atSaveRequest = !atWrite && e.request.size() >= 6 && e.request[1] == WRITE_FUNCTION
                            && firstAddress(e.request) == COMMIT_ADDR;
            if (std::any_of(identity.cbegin(), identity.cend(),
                            [&](const std::pair<int, int>& read) { return isRead(e.request, read); })) {
                writesSinceIdentity = 0;
            } else if (isChainWrite(e.request)) {
                ++writes;
                ++writesSinceIdentity;
                lastWrite = window->linkEngine()->getWriteQueue().isEmpty();
            }
        }
    };
    const auto chainOver = [this]() {
        KestrovaineCom* link = window->linkEngine();
        return link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty();
    };
    bool swapped = false;
    const auto swap = [&](const QString& when) {
        becomeAnotherController(c, true);
        c.sim.powerCycle();
        forgetTheUsersEditsOnceIdentified(c);
        cameUp(c);
        swapped = true;
        steps.back().notes << QStringLiteral("swapped %1 (write %2 of the chain)").arg(when).arg(writes);
    };
    // The window still waits for the reply to the write the controller saw
    // last (the link runs in the walk's own thread: nothing goes out while
    // the walk looks), so that what the walk does comes before the chain's
    // next request.
    const auto replyAwaited = [&]() {
        return c.sim.log().size() == scanned && window->linkEngine()->getMode() == KestrovaineCom::ModeWrite;
    };
    // Waits until the controller has seen what the condition asks, its
    // reply awaited (false when the chain ended first).
    const auto waitForChain = [&](const QString& what, const std::function<bool()>& condition) {
        const auto now = [&]() { return condition() && replyAwaited(); };
        waitFor(what, [&]() {
            look();
            // The chain ended (a box tells of its end, or it wrote and the
            // link rests) before it came to that.
            return now() || QApplication::activeModalWidget() || (writes > 0 && chainOver());
        }, CHAIN_WAIT_MS);
        return now();
    };
    if (savePressed && where == QLatin1String("between")) {
        if (waitForChain(QStringLiteral("the slow chain's third write"), [&]() {
                return atWrite && writesSinceIdentity >= SLOW_WRITES_BEFORE_SWAP && !lastWrite;
            }))
            swap(QStringLiteral("between two writes, past the confirmation's second"));
    } else if (savePressed && where == QLatin1String("resend")) {
        if (waitForChain(QStringLiteral("the chain's first write"),
                         [&]() { return atWrite && writes == 1 && !lastWrite; })) {
            simCommand(c, QStringLiteral("badcrc on"));
            const bool second =
                waitForChain(QStringLiteral("the chain's second write"), [&]() { return atWrite && writes == 2; });
            simCommand(c, QStringLiteral("badcrc off"));
            if (second)
                swap(QStringLiteral("after the second write's reply was spoiled"));
        }
    } else if (savePressed && where == QLatin1String("commit")) {
        if (waitForChain(QStringLiteral("the chain's last write"), [&]() { return atWrite && lastWrite; }))
            swap(QStringLiteral("at the chain's last write"));
    } else if (savePressed && where == QLatin1String("reply")) {
        if (waitForChain(QStringLiteral("the commit's save request"), [&]() { return atSaveRequest; }))
            swap(QStringLiteral("at the commit's save request"));
    }
    if (!swapped)
        steps.back().notes << QStringLiteral("no swap: the chain did not come to it");
    settle();
    if (swapped && failure.isEmpty())
        expectSwapSeen(whoBefore, QStringLiteral("inside the Save's chain (%1)").arg(where));
    if (slow)
        simCommand(c, QStringLiteral("delay 0"));
    if (failure.isEmpty())
        expectFoundAgain();
    // Preferences take no timeout below what the rate needs (a few tens of
    // milliseconds): the walk's own shorter one is set back as the walk
    // set it up.
    setReplyTimeout(WALK_TIMEOUT_MS);
    window->linkEngine()->setDefaultTimeout(WALK_TIMEOUT_MS);
}

} // namespace walk
