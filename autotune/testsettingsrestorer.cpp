#include "testsettingsrestorer.h"

#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "standstillwait.h"

TestSettingsRestorer::TestSettingsRestorer(QObject* parent, Kestrovaine* device, KestrovaineCom* link,
                                           QList<std::pair<int, int> > ranges, QList<int> commands)
    : QObject(parent)
    , device(device)
    , link(link)
    , ranges(std::move(ranges))
    , commands(std::move(commands))
    , wait(new StandstillWait(this, device, link))
{
    connect(link, &KestrovaineCom::controllerDisconnected, this, &TestSettingsRestorer::connectionEnded);
}

TestSettingsRestorer::~TestSettingsRestorer()
{
    cutLink();
}

void TestSettingsRestorer::setClock(AutotuneClock newClock)
{
    wait->setClock(std::move(newClock));
}

bool TestSettingsRestorer::isRestoring() const
{
    return phase != Phase::Idle;
}

TestSettingsRestorer::Outcome TestSettingsRestorer::lastOutcome() const
{
    return outcome;
}

QList<int> TestSettingsRestorer::settingsLeft() const
{
    return left;
}

QMap<int, int> TestSettingsRestorer::settingsLeftWords() const
{
    return leftWords;
}

bool TestSettingsRestorer::awaitsController() const
{
    return phase == Phase::AwaitingController;
}

bool TestSettingsRestorer::restoresLate() const
{
    return late && phase != Phase::Idle;
}

bool TestSettingsRestorer::controllerAnswered(const KestrovaineCom* link)
{
    const KestrovaineCom::Status status = link->getStatus();
    return link->getExceptionCode() >= 0 || status == KestrovaineCom::StatusSuccess
           || status == KestrovaineCom::StatusNotSaved || status == KestrovaineCom::StatusMotorMayRun;
}

void TestSettingsRestorer::takeSnapshot()
{
    // A restore that still awaits the controller gives way to the new test,
    // which notes for those settings what the controller held before the
    // last one: its failure puts them back.
    QMap<int, int> stillAwaited;
    if (awaitsController()) {
        for (int address : std::as_const(left))
            stillAwaited.insert(address, controllerBefore.value(address));
    }
    // One under way ends; one that awaited the controller leaves the device
    // model as it is (what it shows now is what the new test sends).
    if (isRestoring())
        finish(Outcome::Failed);
    const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
    const QList<int> usersEdits = device->usersEdits();
    controllerBefore.clear();
    modelBefore.clear();
    editedBefore.clear();
    for (const auto& range : ranges) {
        for (int address = range.first; address < range.first + range.second; ++address) {
            const int held = device->getParameter(address)->getRegisterValue();
            modelBefore.insert(address, held);
            controllerBefore.insert(address, workingMemory.value(address, held));
            if (usersEdits.contains(address))
                editedBefore.insert(address);
        }
    }
    for (auto it = stillAwaited.cbegin(); it != stillAwaited.cend(); ++it)
        controllerBefore.insert(it.key(), it.value());
}

void TestSettingsRestorer::restore(bool controllerAnswers, const QSet<int>& keep, std::function<void(Outcome)> then)
{
    if (isRestoring())
        finish(Outcome::Failed);
    whenEnded = std::move(then);
    kept = keep;
    late = false;
    if (!controllerAnswers) {
        awaitController();
        return;
    }
    begin();
}

void TestSettingsRestorer::followLink()
{
    connect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::chainAnswered, Qt::UniqueConnection);
    connect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::chainFailed, Qt::UniqueConnection);
    connect(link, &KestrovaineCom::writeRefused, this, &TestSettingsRestorer::writeRefused, Qt::UniqueConnection);
}

void TestSettingsRestorer::begin()
{
    cutLink();
    written.clear();
    followLink();
    phase = Phase::Waiting;
    // Each look reads the ranges too: what the controller holds now.
    wait->start(ranges, [this](bool stands, bool timeUp) { return judgeLook(stands, timeUp); });
}

void TestSettingsRestorer::awaitController()
{
    cutLink();
    wait->stop();
    written.clear();
    if (!late) {
        // The owner learns now what the controller may still run; the
        // device model shows what it showed before the test.
        noteSettingsLeft();
        if (left.isEmpty()) {
            finish(Outcome::SetBack);
            return;
        }
        outcome = Outcome::AwaitingController;
        applyModelValues();
        keepPutBacksAsEdits();
        late = true;
        phase = Phase::AwaitingController;
        if (const std::function<void(Outcome)> then = std::exchange(whenEnded, nullptr))
            then(Outcome::AwaitingController);
    }
    phase = Phase::AwaitingController;
    connect(link, &KestrovaineCom::controllerConnected, this, &TestSettingsRestorer::controllerAnswersAgain,
            Qt::UniqueConnection);
    connect(link, &KestrovaineCom::readAllComplete, this, &TestSettingsRestorer::controllerAnswersAgain,
            Qt::UniqueConnection);
    connect(device, &Kestrovaine::anotherControllerIdentified, this, &TestSettingsRestorer::anotherControllerFound,
            Qt::UniqueConnection);
}

void TestSettingsRestorer::controllerAnswersAgain()
{
    // Only the controller identified when the test ran, read whole since it
    // was found again (or never counted lost), gets anything; the write
    // gate reads its identity again before the writes. Another controller
    // read and identified meanwhile has ended the wait.
    if (phase != Phase::AwaitingController || !device->isIdentified() || !device->isValid()
        || link->isReadAllQueued())
        return;
    begin();
}

void TestSettingsRestorer::anotherControllerFound()
{
    // The controller tested is not the one that answers: nothing of the
    // test goes to this one.
    if (isRestoring()) {
        otherController = true;
        finish(Outcome::Failed);
    }
}

void TestSettingsRestorer::readRanges(const QList<std::pair<int, int> >& which)
{
    for (const auto& range : which)
        link->oneRead(range.first, range.second);
}

QList<std::pair<int, int> > TestSettingsRestorer::movedRanges() const
{
    QList<std::pair<int, int> > moved;
    const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
    for (const auto& range : ranges) {
        for (int address = range.first; address < range.first + range.second; ++address) {
            const int before = controllerBefore.value(address);
            if (!kept.contains(address) && workingMemory.value(address, before) != before) {
                moved.append(range);
                break;
            }
        }
    }
    return moved;
}

bool TestSettingsRestorer::judgeLook(bool stands, bool timeUp)
{
    const QList<std::pair<int, int> > moved = movedRanges();
    if (moved.isEmpty()) {
        finish(stands ? Outcome::SetBack : Outcome::MotorMayRun);
        return false;
    }
    if (stands) {
        // The words the controller held go out as they were, kept results
        // as the controller holds them now.
        phase = Phase::Writing;
        written = moved;
        const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
        for (const auto& range : moved) {
            QList<int> words;
            for (int address = range.first; address < range.first + range.second; ++address) {
                const int before = controllerBefore.value(address);
                words.append(kept.contains(address) ? workingMemory.value(address, before) : before);
            }
            link->oneWriteWordsUncommitted(range.first, words, KestrovaineCom::WriteOrigin::AutotuneTest);
        }
        return false;
    }
    if (timeUp) {
        finish(Outcome::MotorMayRun);
        return false;
    }
    return true;
}

void TestSettingsRestorer::chainAnswered()
{
    if (!link->getReadQueue().isEmpty() || !link->getWriteQueue().isEmpty()
        || link->getMode() != KestrovaineCom::ModeIdle)
        return;
    switch (phase) {
    case Phase::Writing:
        // What the controller now holds is recorded as it reports it (a
        // word outside the limits of the moment included).
        phase = Phase::ReadingBack;
        readRanges(written);
        break;
    case Phase::ReadingBack:
        finish(Outcome::SetBack);
        break;
    case Phase::Idle:
    case Phase::Waiting:
    case Phase::AwaitingController:
        break;
    }
}

void TestSettingsRestorer::connectionEnded()
{
    // What answers now may be another controller: nothing is set back
    // before it has been read and identified as the controller tested.
    if (isRestoring() && phase != Phase::AwaitingController)
        awaitController();
}

void TestSettingsRestorer::chainFailed()
{
    // A request that went unanswered, or a port that could not be used,
    // tells of the controller, whoever asked: the link has dropped what
    // waited behind it, and the restore waits for the controller.
    if (!controllerAnswered(link)) {
        awaitController();
        return;
    }
    if (ownRequestFailed()) {
        finish(Outcome::Failed);
        return;
    }
    // The controller refused another request (a set-back outlives the
    // wizard: the user may write or Save while it waits). That is none of
    // the restore's; but the requests of its own queued behind the refused
    // one died with it, and a chain that ended so ends without its
    // completion: the step under way is taken again.
    switch (phase) {
    case Phase::Waiting:
        wait->lookAgain();
        break;
    case Phase::Writing:
    case Phase::ReadingBack:
        // What the controller holds now decides what is still written.
        begin();
        break;
    case Phase::Idle:
    case Phase::AwaitingController:
        break;
    }
}

bool TestSettingsRestorer::ownRequestFailed() const
{
    const KestrovaineCom::FailedRequest failed = link->lastFailedRequest();
    // The restore commits nothing.
    if (failed.commit)
        return false;
    // Its writes: a range each, not the user's; one still queued from a
    // step taken again is its own too.
    if (failed.write)
        return !failed.byUser && ranges.contains(std::make_pair(failed.address, failed.count));
    // Its reads: the wait's looks, and the read-back of what it wrote. A
    // read of the same registers asked by anyone else meanwhile is the
    // same request to the controller.
    return (phase == Phase::Waiting || phase == Phase::ReadingBack) && wait->reads(failed.address, failed.count);
}

void TestSettingsRestorer::writeRefused(KestrovaineCom::Status why, bool usersRequest)
{
    // A write of the user's refused meanwhile (a set-back outlives the
    // wizard, so the user may Save while it waits) is none of the
    // set-back's: the box the user gets says why.
    if (usersRequest)
        return;
    // Held back until the controller answering is known to be the one
    // tested: it is set back once it answers and is.
    if (why == KestrovaineCom::StatusNotIdentified || why == KestrovaineCom::StatusIdentityUnconfirmed)
        awaitController();
    else
        finish(Outcome::Failed);
}

void TestSettingsRestorer::applyModelValues()
{
    const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
    QMap<int, int> values = modelBefore;
    // Results the controller holds now but not in flash stay as the model
    // shows them: the device model's record counts them unsaved, since the
    // controller's flash holds something else.
    for (int address : std::as_const(kept)) {
        const auto before = controllerBefore.constFind(address);
        if (before != controllerBefore.cend() && workingMemory.value(address, before.value()) != before.value())
            values.remove(address);
    }
    device->applyRegisterValues(values);
    for (int address : commands) {
        const auto it = workingMemory.constFind(address);
        if (it != workingMemory.cend())
            device->getParameter(address)->setRegisterValue(it.value());
    }
}

void TestSettingsRestorer::keepPutBacksAsEdits()
{
    // The value shown where the user's edit stood before the test, or where
    // the controller still runs the test's setting, is the user's own that
    // only a Save sends: it belongs to this controller like an edit typed,
    // set aside and brought back with it, and counted when the window closes.
    // What the test set for itself and put back is the program's: no edit
    // of the user's, whatever the controller ran of it meanwhile.
    QList<int> usersValues;
    QList<int> programsValues;
    for (auto it = modelBefore.cbegin(); it != modelBefore.cend(); ++it) {
        if (editedBefore.contains(it.key()) || left.contains(it.key()))
            usersValues.append(it.key());
        else
            programsValues.append(it.key());
    }
    device->takeAsProgramsValues(programsValues);
    device->takeAsUsersEdits(usersValues);
}

void TestSettingsRestorer::noteSettingsLeft()
{
    left.clear();
    leftWords.clear();
    const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
    for (auto it = controllerBefore.cbegin(); it != controllerBefore.cend(); ++it) {
        // A word the controller may hold after a write that went unanswered
        // is not known: the model's, which the write sent, is the one it may
        // run.
        const auto known = workingMemory.constFind(it.key());
        const int word = known != workingMemory.cend() ? known.value()
                                                        : device->getParameter(it.key())->getRegisterValue();
        if (word != it.value()) {
            left.append(it.key());
            leftWords.insert(it.key(), word);
        }
    }
}

void TestSettingsRestorer::finish(Outcome result)
{
    cutLink();
    wait->stop();
    phase = Phase::Idle;
    outcome = result;
    // The words of another controller tell nothing of the one tested: what
    // it was last known to run stays listed.
    const bool anotherController = std::exchange(otherController, false);
    if (!anotherController) {
        noteSettingsLeft();
        if (result == Outcome::SetBack) {
            left.clear();
            leftWords.clear();
        }
    }
    // Nothing may be written to a controller that may still run the
    // discovery or turn the motor, until it reports that it does not.
    if (result == Outcome::MotorMayRun)
        device->motorState().discoveryMayRun();
    if (std::exchange(late, false)) {
        // The model got its noted values back when the controller did not
        // answer; what shows them still and now matches the controller is
        // the program's again.
        if (!anotherController)
            settleLateValues();
        kept.clear();
        emit lateRestoreEnded(result);
        return;
    }
    applyModelValues();
    keepPutBacksAsEdits();
    kept.clear();
    if (const std::function<void(Outcome)> then = std::exchange(whenEnded, nullptr))
        then(result);
}

void TestSettingsRestorer::settleLateValues()
{
    QList<int> programsValues;
    for (auto it = modelBefore.cbegin(); it != modelBefore.cend(); ++it) {
        if (!editedBefore.contains(it.key()) && !left.contains(it.key())
            && device->getParameter(it.key())->getRegisterValue() == it.value())
            programsValues.append(it.key());
    }
    device->takeAsProgramsValues(programsValues);
}

void TestSettingsRestorer::cutLink()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::chainAnswered);
    disconnect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::chainFailed);
    disconnect(link, &KestrovaineCom::writeRefused, this, &TestSettingsRestorer::writeRefused);
    disconnect(link, &KestrovaineCom::controllerConnected, this, &TestSettingsRestorer::controllerAnswersAgain);
    disconnect(link, &KestrovaineCom::readAllComplete, this, &TestSettingsRestorer::controllerAnswersAgain);
    disconnect(device, &Kestrovaine::anotherControllerIdentified, this, &TestSettingsRestorer::anotherControllerFound);
}
