// What the tests of the autotune wizard opened from the main window share:
// running test steps inside the wizard's own event loop, clicking its
// buttons, and the writes the simulator saw.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "autotunecommon.h"
#include "autotunewizard.h"
#include "ksim.h"
#include "mainwindow.h"
#include "requestlog.h"

namespace wizardtest {

// Opens the wizard from the window (its dialog runs its own event loop) and
// runs body in it from a timer; the wizard is closed afterwards, also when
// body fails. The test fails when body never ran; a caller that goes on
// afterwards checks QTest::currentTestFailed().
inline void inWizard(MainWindow& window, const std::function<void(AutotuneWizard*)>& body)
{
    QPointer<AutotuneWizard> wizard;
    bool done = false;
    QTimer::singleShot(0, &window, [&]() {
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

// Clicks the visible, enabled button below root with the given text.
inline bool press(QWidget* root, const QString& text)
{
    // A page put into the frame is shown by the event loop.
    QCoreApplication::processEvents();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        QString label = button->text();
        label.remove(QLatin1Char('&'));
        if (button->isVisible() && button->isEnabled() && label == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// The writes the simulator saw, as "first register, count", leaving out
// single writes of the register given (-1: none left out); the same frame
// twice in a row counts once, always, so that counts taken before and after
// a resend compare (kvtest::withoutResends).
inline QStringList writesSeen(const ksim::Simulator& sim, int leftOut = -1)
{
    QStringList out;
    for (const ksim::LogEntry& entry : kvtest::withoutResends(sim.log())) {
        const std::vector<uint8_t>& r = entry.request;
        if (r.size() < 6 || r[1] != 0x10)
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        if (first == leftOut && count == 1)
            continue;
        out << QStringLiteral("%1 %2").arg(first).arg(count);
    }
    return out;
}

// The writes ("first count") that went out while the controller's last
// answers said that a motor discovery may still run (481 not back to 0; a
// discovery command it took counts as 481 read non-zero) or that the motor
// turned (263 not 0). A frame sent again right after itself is the link's
// resend of a request whose answer came too late, not a new write: it is
// not counted; nor is the close of the access level (0 to 509 alone), which
// always goes. identityReads: the reads (count, first register) of the
// controller's identity that the link makes before it sends a write again;
// a write sent again after them is the same request too.
inline QStringList writesWhileDiscoveryMayRun(const ksim::Simulator& sim,
                                              const QList<std::pair<int, int> >& identityReads = {})
{
    constexpr int DISCOVERY = 481;
    constexpr int SPEED = 263;
    QStringList out;
    QMap<int, int> last;
    const std::vector<uint8_t>* previous = nullptr;
    for (const ksim::LogEntry& entry : sim.log()) {
        const std::vector<uint8_t>& r = entry.request;
        if (r.size() >= 6 && r[1] == 0x03 && previous
            && identityReads.contains(std::pair<int, int>((r[4] << 8) | r[5], (r[2] << 8) | r[3])))
            continue;
        const bool resent = previous && *previous == r;
        previous = &r;
        if (r.size() < 6)
            continue;
        const int first = (r[2] << 8) | r[3];
        const int count = (r[4] << 8) | r[5];
        const std::vector<uint8_t>& reply = entry.reply;
        if (r[1] == 0x03 && reply.size() >= size_t(3 + 2 * count) && reply[1] == 0x03) {
            for (int i = 0; i < count; ++i)
                last.insert(first + i, (reply[3 + 2 * i] << 8) | reply[4 + 2 * i]);
            continue;
        }
        if (r[1] != 0x10)
            continue;
        const bool closesAccessLevel = first == 509 && count == 1 && r.size() >= 9 && r[7] == 0 && r[8] == 0;
        if (!resent && !closesAccessLevel && (last.value(DISCOVERY) != 0 || last.value(SPEED) != 0))
            out << QStringLiteral("%1 %2").arg(first).arg(count);
        if (first <= DISCOVERY && DISCOVERY < first + count && reply.size() > 1 && reply[1] == 0x10)
            last.insert(DISCOVERY, 1);
    }
    return out;
}

// The text of the one test log of the kind in the working folder, which is
// then removed; empty when there is not exactly one.
inline QString takeTestLog(bool spinning)
{
    const QStringList files = QDir(QStringLiteral("logs")).entryList(
        {spinning ? QStringLiteral("* Dynamic.txt") : QStringLiteral("* Static.txt")}, QDir::Files);
    if (files.size() != 1)
        return QString();
    QFile file(QStringLiteral("logs/") + files.first());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    file.remove();
    return text;
}

// A clock for the tests' time limits that runs factor times as fast as the
// system's, so that a limit of seconds runs out in a fraction of that.
inline AutotuneClock fastClock(int factor)
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    return [start, factor]() { return start + (QDateTime::currentMSecsSinceEpoch() - start) * factor; };
}

} // namespace wizardtest
