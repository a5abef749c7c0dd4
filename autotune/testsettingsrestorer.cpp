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

bool TestSettingsRestorer::controllerAnswered(const KestrovaineCom* link)
{
    const KestrovaineCom::Status status = link->getStatus();
    return link->getExceptionCode() >= 0 || status == KestrovaineCom::StatusSuccess
           || status == KestrovaineCom::StatusNotSaved || status == KestrovaineCom::StatusMotorMayRun;
}

void TestSettingsRestorer::takeSnapshot()
{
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
}

void TestSettingsRestorer::restore(bool controllerAnswers, const QSet<int>& keep, std::function<void(Outcome)> then)
{
    if (isRestoring())
        finish(Outcome::Failed);
    whenEnded = std::move(then);
    kept = keep;
    written.clear();
    if (!controllerAnswers) {
        finish(Outcome::Failed);
        return;
    }
    connect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::chainAnswered, Qt::UniqueConnection);
    connect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::chainFailed, Qt::UniqueConnection);
    connect(link, &KestrovaineCom::writeRefused, this, &TestSettingsRestorer::chainFailed, Qt::UniqueConnection);
    phase = Phase::Waiting;
    // Each look reads the ranges too: what the controller holds now.
    wait->start(ranges, [this](bool stands, bool timeUp) { return judgeLook(stands, timeUp); });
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
        break;
    }
}

void TestSettingsRestorer::connectionEnded()
{
    // What answers now may be another controller: nothing is set back on it.
    if (isRestoring())
        finish(Outcome::Failed);
}

void TestSettingsRestorer::chainFailed()
{
    // The link has dropped what waited behind the failed request.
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

void TestSettingsRestorer::finish(Outcome result)
{
    cutLink();
    wait->stop();
    phase = Phase::Idle;
    outcome = result;
    left.clear();
    if (result != Outcome::SetBack) {
        const QMap<int, int> workingMemory = device->getWorkingMemoryWords();
        for (auto it = controllerBefore.cbegin(); it != controllerBefore.cend(); ++it) {
            if (workingMemory.value(it.key(), it.value()) != it.value())
                left.append(it.key());
        }
    }
    // Nothing may be written to a controller that may still run the
    // discovery or turn the motor, until it reports that it does not.
    if (result == Outcome::MotorMayRun)
        device->motorState().discoveryMayRun();
    applyModelValues();
    keepPutBacksAsEdits();
    kept.clear();
    if (const std::function<void(Outcome)> then = std::exchange(whenEnded, nullptr))
        then(result);
}

void TestSettingsRestorer::cutLink()
{
    disconnect(link, &KestrovaineCom::comSuccess, this, &TestSettingsRestorer::chainAnswered);
    disconnect(link, &KestrovaineCom::comError, this, &TestSettingsRestorer::chainFailed);
    disconnect(link, &KestrovaineCom::writeRefused, this, &TestSettingsRestorer::chainFailed);
}
