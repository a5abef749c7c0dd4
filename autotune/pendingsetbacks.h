#ifndef PENDINGSETBACKS_H
#define PENDINGSETBACKS_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "testsettingsrestorer.h"

class Kestrovaine;

// Owns the set-backs of failed autotune tests that still wait for their
// controller to answer again when the wizard that ran the tests closes, so
// that closing the wizard does not drop them. Each goes on as its
// TestSettingsRestorer runs it (the same standstill wait and write gate,
// nothing committed): it is set back once the controller tested answers
// again, and another controller identified meanwhile ends it with nothing
// written. Once the wizard is closed, nobody's page tells how it ended:
// setBackEnded() carries the words for the user. While one is pending, no
// new test may start (the wizard's Launch stays disabled): the two would
// take each other's answers of the link.
//
// Made once by the window that opens the wizards and handed to each. It
// must be destroyed before the link and the device model its restorers use.
class PendingSetBacks : public QObject
{
    Q_OBJECT

public:
    PendingSetBacks(QObject* parent, Kestrovaine* device);
    ~PendingSetBacks() override;

    // The wizard that ran the restorer's test closes: a set-back of it that
    // awaited the controller and is still under way is told by
    // setBackEnded() from now on. Anything else is left alone.
    void follow(TestSettingsRestorer* restorer);
    // The wizard goes: such a set-back becomes this object's, and goes on.
    void adopt(TestSettingsRestorer* restorer);
    // A set-back followed is still under way.
    bool isPending() const;

    // What the user is told of a failed test's settings after the
    // restorer's last restore (AwaitingController, MotorMayRun, Failed, or
    // SetBack after a wait): the head, and for a restore that did not set
    // everything back, the test's settings the controller still runs.
    static QString settingsNote(const TestSettingsRestorer* restorer, const Kestrovaine* device);
    // Whether settingsNote() has something to tell: the last restore set
    // back what awaited the controller, or left settings on it.
    static bool hasSettingsNote(const TestSettingsRestorer* restorer);
    // A register's name and the value of a word of it.
    static QString controllerSetting(const Kestrovaine* device, int address, int word);

signals:
    // isPending() has changed.
    void pendingChanged(bool pending);
    // A set-back followed has ended; text is empty when nothing is left to
    // tell (it found the controller holding what it held before the test).
    void setBackEnded(TestSettingsRestorer::Outcome outcome, const QString& text);

private:
    void ended(TestSettingsRestorer* restorer);
    void forget(TestSettingsRestorer* restorer);

    Kestrovaine* device;
    QList<QPointer<TestSettingsRestorer> > followed;
};

#endif // PENDINGSETBACKS_H
