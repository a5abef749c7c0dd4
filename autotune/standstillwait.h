#ifndef STANDSTILLWAIT_H
#define STANDSTILLWAIT_H

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

#include "autotunecommon.h"

class Kestrovaine;
class KestrovaineCom;

// Waits, for a bounded time, until the controller reports that its motor
// discovery has ended and the motor stands. Each look reads, as one chain,
// the discovery command (481, while the link's motor state says that the
// discovery may run), the motor's RPM (263), the torque command (477) and any
// further ranges its owner asks for, and hands the owner the verdict; the
// owner decides whether to look again after a pause. The owner handles a
// failed request (the link's comError): it stops the wait, or has it look
// again when the failure was not of the wait's reads.
class StandstillWait : public QObject
{
    Q_OBJECT

public:
    // How long the wait lasts, and the pause between two looks.
    static constexpr qint64 WAIT_MS = 10000;
    static constexpr int PAUSE_MS = 200;

    // stands: the link's motor state is clear (481 read 0, then 263 read 0)
    // and 263 and 477 read 0.
    // timeUp: the motor does not stand and the wait has run out.
    // Returns true to look again after a pause.
    using Judge = std::function<bool(bool stands, bool timeUp)>;

    StandstillWait(QObject* parent, Kestrovaine* device, KestrovaineCom* link);
    ~StandstillWait() override;

    // The clock of the bounded wait; an empty function restores the system clock.
    void setClock(AutotuneClock clock);

    // alsoRead: (first register, count) read with every look.
    void start(const QList<std::pair<int, int> >& alsoRead, Judge judge);
    void stop();
    bool isWaiting() const;
    // Whether a look reads count registers from address.
    bool reads(int address, int count) const;
    // A look under way whose reads died, or whose chain ended with the
    // failure of another request, looks again (the wait's time goes on).
    void lookAgain();

private slots:
    void look();
    void chainAnswered();

private:
    Kestrovaine* device;
    KestrovaineCom* link;
    QList<std::pair<int, int> > extraReads;
    Judge judge;
    bool waiting = false;
    bool looking = false;
    qint64 waitStart = 0;
    QTimer pause;
    AutotuneClock clock;
};

#endif // STANDSTILLWAIT_H
