/*
 * Tracks TestSettingsRestorers whose late restore, waiting for the controller, outlives the wizard
 * that ran the test. follow() records such a restorer in a list of QPointers and connects to its
 * lateRestoreEnded and destroyed signals. adopt() also reparents it here. When a restore ends,
 * ended() builds the user's text from the outcome, drops the restorer and emits setBackEnded().
 * forget() emits pendingChanged(false) only when the last pending restore leaves. The static
 * helpers turn a restorer's outcome and its left-over register words into that text.
 */
#include "pendingsetbacks.h"

#include <QMap>
#include <QStringList>

#include "bitvector.h"
#include "enumparameter.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// A failed test whose set-back gave up: what the controller still runs.
const char* const SETTINGS_LEFT_TEXT =
    "Nothing was set back: the controller may still be running the motor. Until it is switched off and on, "
    "it runs these settings of the test:";
const char* const SETTINGS_LEFT_MARK_TEXT = "The window shows your own values for them, marked as unsaved (**).";
// A failed test whose controller did not answer: its settings are set back
// once it answers again.
const char* const SETTINGS_AWAITED_TEXT =
    "Nothing was set back yet: the controller did not answer. The settings the test changed are set back, "
    "without committing anything, as soon as it answers again. Until then it runs these settings of the test:";
const char* const SETTINGS_SET_BACK_LATE_TEXT =
    "The controller answered again, and the settings the test changed were set back. Nothing was committed.";
const char* const SETTINGS_NOT_SET_BACK_TEXT =
    "The settings the test changed could not be set back: the controller refused, or another controller "
    "answered in its place. Until it is switched off and on, the controller tested runs these settings of the "
    "test:";

} // namespace

PendingSetBacks::PendingSetBacks(QObject* parent, Kestrovaine* device) : QObject(parent), device(device) {}

PendingSetBacks::~PendingSetBacks()
{
    // The restorers adopted go with this object (they are its children);
    // those only followed are their tests'.
    for (const QPointer<TestSettingsRestorer>& restorer : std::as_const(followed)) {
        // Only restorers still alive are disconnected; the QPointer of one that has been destroyed
        // reads null.
        if (restorer)
            disconnect(restorer, nullptr, this, nullptr);
    }
}

void PendingSetBacks::follow(TestSettingsRestorer* restorer)
{
    // Duplicates are ignored, so each restorer has one pair of connections. A restorer that does
    // not restore late is never tracked, so the signals only ever concern waiting set-backs.
    if (!restorer || followed.contains(restorer) || !restorer->restoresLate())
        return;
    followed.append(restorer);
    connect(restorer, &TestSettingsRestorer::lateRestoreEnded, this, [this, restorer]() { ended(restorer); });
    connect(restorer, &QObject::destroyed, this, [this, restorer]() { forget(restorer); });
    // Emitted on every accepted follow, even when another set-back has already made the state
    // pending.
    emit pendingChanged(true);
}

void PendingSetBacks::adopt(TestSettingsRestorer* restorer)
{
    follow(restorer);
    // Only what follow() accepted is reparented; a refused restorer stays with its wizard.
    if (restorer && followed.contains(restorer))
        restorer->setParent(this);
}

bool PendingSetBacks::isPending() const
{
    for (const QPointer<TestSettingsRestorer>& restorer : followed) {
        // An entry stays listed until ended() or its destruction, so restoresLate() is checked
        // again instead of counting entries.
        if (restorer && restorer->restoresLate())
            return true;
    }
    return false;
}

void PendingSetBacks::ended(TestSettingsRestorer* restorer)
{
    // Outcome and text are read before forget() and deleteLater(), while the restorer still holds
    // its last restore.
    const TestSettingsRestorer::Outcome outcome = restorer->lastOutcome();
    const QString text = hasSettingsNote(restorer) ? settingsNote(restorer, device) : QString();
    forget(restorer);
    // An adopted restorer has done its work; one only followed is still
    // its test's.
    if (restorer->parent() == this)
        restorer->deleteLater();
    emit setBackEnded(outcome, text);
}

void PendingSetBacks::forget(TestSettingsRestorer* restorer)
{
    // Sampled before removal, so pendingChanged(false) fires only on the change from pending, not
    // when nothing was pending.
    const bool wasPending = isPending();
    disconnect(restorer, nullptr, this, nullptr);
    followed.removeAll(restorer);
    // Also drops entries whose restorer was destroyed and whose QPointer now reads null.
    followed.removeAll(nullptr);
    if (wasPending && !isPending())
        emit pendingChanged(false);
}

bool PendingSetBacks::hasSettingsNote(const TestSettingsRestorer* restorer)
{
    return restorer->lastOutcome() == TestSettingsRestorer::Outcome::SetBack || !restorer->settingsLeft().isEmpty();
}

QString PendingSetBacks::settingsNote(const TestSettingsRestorer* restorer, const Kestrovaine* device)
{
    // Failed keeps this head; the other outcomes either replace it or return early.
    const char* head = SETTINGS_NOT_SET_BACK_TEXT;
    switch (restorer->lastOutcome()) {
    case TestSettingsRestorer::Outcome::SetBack:
        // A late set-back that succeeded has no settings to list, so it returns without the mark
        // line.
        return QString::fromLatin1(SETTINGS_SET_BACK_LATE_TEXT);
    case TestSettingsRestorer::Outcome::MotorMayRun:
        head = SETTINGS_LEFT_TEXT;
        break;
    case TestSettingsRestorer::Outcome::AwaitingController:
        head = SETTINGS_AWAITED_TEXT;
        break;
    case TestSettingsRestorer::Outcome::Failed:
        break;
    }
    QString text = QString::fromLatin1(head);
    // A QMap iterates in ascending address order, so the listed settings follow register order,
    // each on a new line after "*".
    const QMap<int, int> words = restorer->settingsLeftWords();
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        text += QStringLiteral("\n*") + controllerSetting(device, it.key(), it.value());
    return text + QLatin1Char('\n') + QString::fromLatin1(SETTINGS_LEFT_MARK_TEXT);
}

QString PendingSetBacks::controllerSetting(const Kestrovaine* device, int address, int word)
{
    Parameter* parameter = device->getParameter(address);
    QString text = parameter->getName() + QStringLiteral(": ")
                   + QString::number(parameter->asValueWithoutLimits(word), 'g', 6);
    if (!parameter->getUnits().isEmpty())
        text += QLatin1Char(' ') + parameter->getUnits();
    QStringList meanings;
    // An enum register adds the name defined for the word, if there is one. A bit-vector register
    // adds the name of each defined bit set in the word: word 5 with bits 0 and 2 defined lists
    // both names.
    if (auto* choices = dynamic_cast<EnumParameter*>(parameter)) {
        if (choices->getEnumDefs()->contains(word))
            meanings << choices->getEnumDefs()->value(word);
    } else if (auto* bits = dynamic_cast<BitVector*>(parameter)) {
        const QMap<int, QString> defs = *bits->getBitDefs();
        for (auto it = defs.constBegin(); it != defs.constEnd(); ++it) {
            if (word & (1 << it.key()))
                meanings << it.value();
        }
    }
    if (!meanings.isEmpty())
        text += QStringLiteral(" (") + meanings.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}
