#ifndef TESTSETTINGSRESTORER_H
#define TESTSETTINGSRESTORER_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <utility>

#include "autotunecommon.h"
#include "kestrovainecom.h"

class Kestrovaine;
class StandstillWait;

// Puts back what an autotune test set on the controller for itself when the
// test ends without success. At the test's start it notes, for every register
// of its ranges, the value the controller holds (the value last exchanged with
// it) and the value the device model holds.
//
// After a failure, nothing is written to a controller that may still be
// running its discovery or turning the motor: the restorer reads the
// discovery command (481, while a discovery may run), the motor's RPM (263),
// the torque command (477) and its ranges, again and again for a bounded
// time, until the discovery has reported its end and the motor stands. Then
// each range in which the controller now holds something else than before is
// written back with the words the controller held, one write per range, and
// read back. When the motor does not come to a stand in time, nothing is
// written. The device model gets its own noted values back in the end, so that
// an edit of the user's that was not saved before the test shows as unsaved
// again; such a value, and one the controller still runs something else for
// (a setting the restore could not write back), is the user's unsaved edit
// for this controller, kept with it like one typed. Nothing is committed to
// flash: what the controller keeps after a power cycle never changed. A
// restore that ends with the motor not seen to stand leaves the device
// model's motor state set (MotorState::discoveryMayRun()):
// no later write goes out before the controller reports the end of the
// discovery and a standing motor. Its writes are the program's own: a
// refusal of them ends the restore like a failed request. A refusal of
// another request (the user's, while a set-back outlives the wizard) is
// none of its business: what of its own died with it is asked again.
//
// A controller that did not answer (a request timed out, it was counted
// lost, or which controller answers could not be confirmed) gets its
// settings back as soon as it answers again: the restore ends for its owner
// at once (Outcome::AwaitingController) and waits. When the link counts the
// controller connected while the device model still holds it identified, or
// when a read-all has found and identified it again, the restore above runs
// through the write gate like any other, and lateRestoreEnded() tells how it
// ended. Another controller identified meanwhile ends the wait with nothing
// written (Outcome::Failed). The device model keeps what it shows then: an
// edit made since is the user's.
class TestSettingsRestorer : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        // The controller holds what it held before the test (apart from the
        // registers kept).
        SetBack,
        // The discovery did not report its end, or the motor did not stand,
        // in time: nothing was written.
        MotorMayRun,
        // The controller refused a request of the restore, or another
        // controller took its place before it answered again.
        Failed,
        // The controller did not answer: nothing is set back yet; that is
        // done once it answers again (lateRestoreEnded()).
        AwaitingController
    };

    // ranges: (first register, count), each written as one request.
    // commands: registers the test sets in the device model only to send
    // them (a discovery command); they are never written back, and the model
    // shows again what the controller last showed for them.
    TestSettingsRestorer(QObject* parent, Kestrovaine* device, KestrovaineCom* link,
                         QList<std::pair<int, int> > ranges, QList<int> commands = {});
    ~TestSettingsRestorer() override;

    // The clock of the bounded wait; an empty function restores the system clock.
    void setClock(AutotuneClock clock);

    // Notes the values; a restore still under way is settled first.
    void takeSnapshot();
    // controllerAnswers: false when the controller did not answer; then the
    // device model gets its noted values back at once, and the controller
    // its settings once it answers again.
    // keep: registers whose present value is the test's own result; where the
    // controller holds a new value for one, it stays there and the model shows
    // it as an unsaved edit (it is not in flash).
    // then runs once the restore has ended, or at once when it awaits the
    // controller.
    void restore(bool controllerAnswers, const QSet<int>& keep, std::function<void(Outcome)> then);
    bool isRestoring() const;
    Outcome lastOutcome() const;
    // The registers of the ranges in which the controller held, when the
    // last restore ended without setting everything back, another value than
    // before the test (the value last read or written): the test's settings
    // it still runs. Empty after a restore that set everything back.
    QList<int> settingsLeft() const;
    // The words the controller ran for settingsLeft() when the restore ended
    // (address -> word).
    QMap<int, int> settingsLeftWords() const;
    // A restore waits for the controller to answer again.
    bool awaitsController() const;
    // A restore that awaited the controller is under way: it still waits,
    // or the controller has answered and it runs. Its owner has been told
    // AwaitingController; lateRestoreEnded() tells its end.
    bool restoresLate() const;

    // Whether the controller answered the request whose failure the link
    // has just reported: it refused it, or it answered and the operation
    // failed on what it said (a commit it did not confirm). A time-out or a
    // port that could not be used means it was lost.
    static bool controllerAnswered(const KestrovaineCom* link);

signals:
    // A restore that awaited the controller has ended (SetBack, MotorMayRun
    // or Failed); settingsLeft() tells what it could not set back.
    void lateRestoreEnded(TestSettingsRestorer::Outcome outcome);

private slots:
    void chainAnswered();
    // A request failed: the controller refused one of the restore's, or
    // did not answer one (whoever's); another request refused is none of
    // the restore's.
    void chainFailed();
    void writeRefused(KestrovaineCom::Status why, bool usersRequest);
    // The connection ended (the controller lost, or another one answers).
    void connectionEnded();
    // While the restore awaits the controller: it answered a check, or a
    // read-all of it ended.
    void controllerAnswersAgain();
    void anotherControllerFound();

private:
    enum class Phase { Idle, Waiting, Writing, ReadingBack, AwaitingController };

    // The link's answers and failures go to the restore.
    void followLink();
    // The request on which the failure just reported ended its chain was
    // the restore's: one of its writes (or a read of that write's chain),
    // or a read of its wait or of its read-back.
    bool ownRequestFailed() const;
    // The wait for a standing motor, then the writes.
    void begin();
    // The controller did not answer: the restore waits for it.
    void awaitController();
    // The ranges' registers where the controller runs another word than
    // before the test (leaving out those kept when setBack).
    void noteSettingsLeft();

    // One look of the wait for a standing motor; true to look again.
    bool judgeLook(bool stands, bool timeUp);
    // The ranges in which the controller holds another value than before,
    // leaving out the registers kept.
    QList<std::pair<int, int> > movedRanges() const;
    void readRanges(const QList<std::pair<int, int> >& which);
    // The device model's own noted values (the results kept aside), and the
    // controller's for the commands.
    void applyModelValues();
    // The values put back in the device model that differ from what the
    // controller runs become the user's unsaved edits.
    void keepPutBacksAsEdits();
    void finish(Outcome outcome);
    // At the end of a restore that awaited the controller: the registers
    // that still show what they showed before the test and that the
    // controller runs again are no edit of the user's.
    void settleLateValues();
    void cutLink();

    Kestrovaine* device;
    KestrovaineCom* link;
    QList<std::pair<int, int> > ranges;
    QList<int> commands;
    QMap<int, int> controllerBefore;
    QMap<int, int> modelBefore;
    // The registers of the ranges that showed the user's unsaved edit.
    QSet<int> editedBefore;
    QSet<int> kept;
    QList<std::pair<int, int> > written;
    QList<int> left;
    QMap<int, int> leftWords;
    // The restore under way was awaiting the controller: its owner has been
    // told already, and its end is lateRestoreEnded().
    bool late = false;
    // Another controller was identified while the restore awaited the one
    // tested.
    bool otherController = false;
    Phase phase = Phase::Idle;
    StandstillWait* wait;
    Outcome outcome = Outcome::SetBack;
    std::function<void(Outcome)> whenEnded;
};

#endif // TESTSETTINGSRESTORER_H
