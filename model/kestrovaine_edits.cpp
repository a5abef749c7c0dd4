#include "kestrovaine.h"

#include <QScopeGuard>

#include "constants.h"
#include "kestrovaineinternal.h"
#include "parameter.h"

// The user's edits and who they belong to, and the Restore snapshot of the
// values first read.

using namespace kestrovaine_internal;

int Kestrovaine::keepReadOverEdits(int except)
{
    int kept = 0;
    for (auto it = editsReadOver.cbegin(); it != editsReadOver.cend(); ++it) {
        // Its own were replaced as the user asked; one edited again since
        // is the newer edit.
        if (it->owner == except || editOwners.contains(it.key()))
            continue;
        records.setEditAside(it->owner, it.key(), it->raw);
        ++kept;
    }
    editsReadOver.clear();
    return kept;
}

void Kestrovaine::setReadOverEditsAside(bool anotherRead)
{
    if (!anotherRead) {
        editsReadOver.clear();
        return;
    }
    const int kept = keepReadOverEdits(-1);
    if (kept > 0)
        emit editsPutAway(kept, PutAwayReason::AnotherController);
}

int Kestrovaine::editOwnerNow() const
{
    if (connectionNow.connected && !connectionNow.identified)
        return PENDING_OWNER;
    return records.currentIndex() >= 0 ? records.currentIndex() : NOBODY_OWNER;
}

bool Kestrovaine::changeIsUsers() const
{
    return replyStoreDepth == 0 && programsCorrections == 0 && !programChanging && !Parameter::isFollowingLimits();
}

bool Kestrovaine::singleUsersChange() const
{
    return changeIsUsers() && settingTogether == 0;
}

void Kestrovaine::noteEdit(int address)
{
    if (changeIsUsers())
        recordEdit(address);
}

void Kestrovaine::takeAsUsersEdits(const QList<int>& addresses)
{
    if (!valid)
        return;
    for (int address : addresses) {
        if (isCommandRegister(address))
            continue;
        judge(address, false);
        recordEdit(address);
    }
}

void Kestrovaine::takeAsProgramsValues(const QList<int>& addresses)
{
    for (int address : addresses)
        editOwners.remove(address);
}

QList<Kestrovaine::SetAsideEdits> Kestrovaine::setAsideEdits() const
{
    QList<SetAsideEdits> aside;
    for (int index = 0; index < records.count(); ++index) {
        const ControllerRecord& record = records.at(index);
        if (!record.edits.isEmpty())
            aside.append(SetAsideEdits{ record.identity, changesSetAside(record) });
    }
    return aside;
}

int Kestrovaine::changesSetAside(const ControllerRecord& record) const
{
    // What the registers show once the controller is read again: its
    // flash words (it runs them), the edits in their place, each held to
    // the limits the others set.
    QMap<int, int> own = record.flashWords;
    for (auto it = record.edits.cbegin(); it != record.edits.cend(); ++it)
        own.insert(it.key(), it.value());
    const QMap<int, int> shown = wordsWorkedOut(own, false);
    int changes = int(record.edits.size());
    for (auto it = record.flashWords.cbegin(); it != record.flashWords.cend(); ++it) {
        if (!record.edits.contains(it.key()) && shown.value(it.key(), it.value()) != it.value())
            ++changes;
    }
    return changes;
}

void Kestrovaine::recordEdit(int address)
{
    const Parameter* parameter = activeParameters.value(address);
    if (!parameter || !parameter->isWriteable())
        return;
    // The value the user set is the user's while it is unsaved: until the
    // controller's flash holds it, even once its working memory runs it.
    if (unsavedValues.contains(address))
        editOwners.insert(address, UserEdit{ editOwnerNow(), parameter->getRegisterValue() });
    else
        editOwners.remove(address);
}

QMap<int, int> Kestrovaine::reportedWriteableValues() const
{
    // What the controller reported (its working memory), not what is shown:
    // an edit the user made while the values were read is no value read.
    QMap<int, int> values;
    const ControllerConnection::Words& words = connectionNow.words;
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        if (isCommandRegister(it.key()) || !it.value()->isWriteable())
            continue;
        const bool reported = words.exchanged.contains(it.key()) && !words.unknown.contains(it.key());
        values.insert(it.key(), reported ? words.working.value(it.key()) : it.value()->getRegisterValue());
    }
    return values;
}

void Kestrovaine::saveFirstReadValues()
{
    records.restoreOffered = true;
    ControllerRecord& record = records.inUse();
    // A read-all that is to identify the controller connected is ending:
    // whose values it read, the identification tells.
    if (record.firstReadValues.isEmpty() && !(connectionNow.readAllRunning && awaitsIdentification()))
        record.firstReadValues = reportedWriteableValues();
}

const QMap<int, int>* Kestrovaine::offeredFirstReadValues() const
{
    const QMap<int, int>& values = records.inUse().firstReadValues;
    return records.restoreOffered && !values.isEmpty() ? &values : nullptr;
}

bool Kestrovaine::areFirstReadValuesSaved() const
{
    return offeredFirstReadValues() != nullptr;
}

void Kestrovaine::clearFirstReadValues()
{
    records.restoreOffered = false;
    if (!records.currentRecord())
        records.inUse().firstReadValues.clear();
}

bool Kestrovaine::getFirstReadValue(int address, int& value) const
{
    const QMap<int, int>* offered = offeredFirstReadValues();
    if (!offered)
        return false;
    auto it = offered->constFind(address);
    if (it == offered->cend())
        return false;
    value = it.value();
    return true;
}

void Kestrovaine::restoreFirstReadValues()
{
    // Without a snapshot there is nothing to go back to; storing 0 into every
    // writeable register would wipe the settings shown.
    if (!offeredFirstReadValues())
        return;
    restoreTogether(firstReadValuesWhere([](Parameter*) { return true; }));
    emit resetTempSensorDropdown();
    emit resetPasDeviceDropdown();
}

void Kestrovaine::restoreTogether(const QMap<int, int>& values)
{
    // What the controller holds decides, as for any edit: a restored value
    // that differs from it stays unsaved, one that matches it is not.
    const QList<int> unsavedBefore = unsavedValues.keys();
    ++settingTogether;
    const auto together = qScopeGuard([this]() { --settingTogether; });
    applyRegisterValues(values);
    for (int address : unsavedBefore) {
        const auto edit = editOwners.constFind(address);
        const std::optional<UserEdit> editBefore =
            edit != editOwners.cend() ? std::optional<UserEdit>(*edit) : std::nullopt;
        parameterChanged(address);
        // What the register shows may be held at a limit: no fact. One the
        // restore set is the user's at the value given; one it did not set
        // stays whose it was, at the word that was set.
        if (values.contains(address)) {
            auto restored = editOwners.find(address);
            if (restored != editOwners.end())
                restored->raw = values.value(address);
        } else if (editBefore) {
            editOwners.insert(address, *editBefore);
        } else {
            editOwners.remove(address);
        }
    }
}

QMap<int, int> Kestrovaine::firstReadValuesWhere(const std::function<bool(Parameter*)>& wanted) const
{
    QMap<int, int> values;
    const QMap<int, int>* offered = offeredFirstReadValues();
    if (!offered)
        return values;
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        Parameter* parameter = it.value();
        if (isCommandRegister(it.key()) || isRuntimeRegister(it.key()) || !parameter->isWriteable()
            || !wanted(parameter))
            continue;
        auto first = offered->constFind(it.key());
        if (first != offered->cend())
            values.insert(it.key(), first.value());
    }
    return values;
}

QMap<int, int> Kestrovaine::editsSetAside(int address) const
{
    QMap<int, int> kept;
    for (int index = 0; index < records.count(); ++index) {
        const QMap<int, int>& edits = records.at(index).edits;
        auto it = edits.constFind(address);
        if (it != edits.cend())
            kept.insert(index, it.value());
    }
    return kept;
}

void Kestrovaine::setEditsSetAside(int address, const QMap<int, int>& kept)
{
    for (int index = 0; index < records.count(); ++index) {
        if (index == records.currentIndex())
            continue;
        auto it = kept.constFind(index);
        if (it != kept.cend())
            records.setEditAside(index, address, it.value());
        else
            records.at(index).edits.remove(address);
    }
}
