// What the tests of the autotune wizard opened from the main window share:
// running test steps inside the wizard's own event loop, clicking its
// buttons, and the writes the simulator saw.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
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

#include "autotunewizard.h"
#include "ksim.h"
#include "mainwindow.h"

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
// single writes of the register given (-1: none left out).
inline QStringList writesSeen(const ksim::Simulator& sim, int leftOut = -1)
{
    QStringList out;
    for (const ksim::LogEntry& entry : sim.log()) {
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

} // namespace wizardtest
