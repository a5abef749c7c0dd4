#include "kestrovaine.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

#include "constants.h"
#include "parameter.h"

// The words exchanged with the controller: replies stored, words read beyond
// their limits, words written and committed, and what the controller's flash
// and working memory hold by the model's record.

namespace {

// The word kept for the address in words; false when none is.
bool wordOf(const QMap<int, int>& words, int address, int& word)
{
    const auto it = words.constFind(address);
    if (it == words.cend())
        return false;
    word = it.value();
    return true;
}

} // namespace

bool Kestrovaine::isStoringReply() const
{
    return replyStoreDepth > 0;
}

void Kestrovaine::beginReplyStore()
{
    ++replyStoreDepth;
    undoIdentification.reset();
}

void Kestrovaine::endReplyStore()
{
    if (replyStoreDepth == 0)
        return;
    if (--replyStoreDepth == 0) {
        // What follows the user's own read (before the views' corrections
        // run on replyStored).
        const QList<int> usersWords = std::exchange(usersReadsStored, {});
        for (int address : usersWords)
            emit usersReadStored(address);
        // What the views correct now is the program's, not the user's.
        const ProgramsCorrection correcting(this);
        emit replyStored();
    }
}

Kestrovaine::ProgramsCorrection::ProgramsCorrection(Kestrovaine* device)
    : device(device)
{
    if (device)
        ++device->programsCorrections;
}

Kestrovaine::ProgramsCorrection::~ProgramsCorrection()
{
    if (device)
        --device->programsCorrections;
}

void Kestrovaine::storeReadWord(int address, int word)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    somethingAnswers();
    connectionNow.words.lastRead.insert(address, word);
    if (parameter == invalidParameter)
        noteRawWord(address, word);
    if (connectionNow.usersReads.remove(address) || connectionNow.usersReadAll)
        usersReadsStored.append(address);
    // A read the program started leaves the user's edit in view; the one
    // the user asked for shows the controller's word.
    const bool keepEdit = editOwners.contains(address) && !connectionNow.readReplacesEdit.contains(address);
    connectionNow.readReplacesEdit.remove(address);
    if (!keepEdit) {
        // The user's read-all may read another controller than the one the
        // edit was made for: which one it read is judged at its end.
        const auto edit = editOwners.constFind(address);
        if (edit != editOwners.cend() && connectionNow.readAllRunning && edit->owner >= 0)
            editsReadOver.insert(address, edit.value());
        editOwners.remove(address);
    }
    // The register shows its own word held to its limits: the controller's
    // word, or the user's edit kept in view.
    const int own = keepEdit ? editOwners.value(address).raw : word;
    parameter->setRegisterValue(parameter->limitedRegisterValue(own));
    // Working memory holds the word; what flash holds is not a read's to say.
    connectionNow.wordExchanged(address, word, true);
    judge(address, true);
    // The controller identified holds the user's value now, and its flash
    // too: no edit is left.
    if (keepEdit && connectionNow.identified && !unsavedValues.contains(address))
        editOwners.remove(address);
}

bool Kestrovaine::getLastReadWord(int address, int& word) const
{
    return wordOf(connectionNow.words.lastRead, address, word);
}

bool Kestrovaine::isRawRegister(int address) const
{
    const Parameter* parameter = getParameter(address);
    return parameter && parameter == invalidParameter;
}

bool Kestrovaine::getRawWord(int address, int& word) const
{
    return wordOf(connectionNow.words.raw, address, word);
}

bool Kestrovaine::getWorkingWord(int address, int& word) const
{
    return connectionNow.workingWord(address, word);
}

void Kestrovaine::noteRawWord(int address, int word)
{
    const int unsignedWord = word & 0xFFFF;
    connectionNow.words.raw.insert(address, unsignedWord);
    emit rawWordStored(address, unsignedWord);
}

bool Kestrovaine::movedByLimits(Parameter* parameter, int word) const
{
    return parameter && parameter->isWriteable() && parameter->getRegisterValue() != word
           && parameter->heldRegisterValue(word) != word;
}

std::optional<int> Kestrovaine::ownWord(int address) const
{
    const auto beingSet = valuesBeingSet.constFind(address);
    if (beingSet != valuesBeingSet.cend())
        return beingSet.value();
    const auto edit = editOwners.constFind(address);
    if (edit != editOwners.cend())
        return edit->raw;
    int word = 0;
    if (connectionNow.words.exchanged.contains(address) && connectionNow.workingWord(address, word))
        return word;
    return std::nullopt;
}

void Kestrovaine::showWorkedOutValue(int address, int raw)
{
    Parameter* parameter = getParameter(address);
    if (!parameter || parameter == invalidParameter)
        return;
    const bool before = std::exchange(programChanging, true);
    parameter->setRegisterValue(raw);
    programChanging = before;
}

void Kestrovaine::storeWrittenWord(int address, int word)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    if (parameter == invalidParameter)
        noteRawWord(address, word);
    // An edit made while the write was in flight is newer than the word and
    // stays unsaved: the value shown is compared with the record as always.
    connectionNow.wordExchanged(address, word, false);
    identityWordWritten(address);
    noteWordSent(address, word);
    judge(address, true);
    // The edit reached the controller's flash too. One that reached only its
    // working memory stays the user's until a commit holds it: a controller
    // that comes back running its flash shows it again as the user's edit.
    if (!unsavedValues.contains(address))
        editOwners.remove(address);
}

void Kestrovaine::noteWordSent(int address, int word)
{
    // The controller the write went to may report it when read again: the
    // one identified, or the one identified last when its loss came while
    // the write was out (a port change cuts a Save while a write awaits its
    // reply: the reply, or its absence, is known only after the loss).
    // Writes go to an identified controller only, so an outcome learnt
    // before anything answered after the loss is that controller's.
    ControllerRecord* record = records.currentRecord();
    const bool wentToLostController = !connectionNow.identified && records.keptThroughLoss;
    if (!record || (!connectionNow.identified && !wentToLostController))
        return;
    auto words = record->agreeingWords.find(address);
    if (words != record->agreeingWords.end() && !words->contains(word))
        words->append(word);
    // Its working memory runs the word (or may) while its flash does not
    // hold it: unsaved until the controller found is identified, as what it
    // ran uncommitted when it was lost.
    if (wentToLostController && isUncommitted(address))
        records.uncommittedAtLoss.insert(address);
}

void Kestrovaine::writeUnanswered(int address, const QList<int>& sentWords)
{
    for (int i = 0; i < sentWords.size(); ++i) {
        const int written = address + i;
        // A discovery command that may have arrived may have started one.
        if (written == MOTOR_DISCOVER_ADDR && sentWords.at(i) != 0)
            connectionNow.motor.followDiscoveryResults(written, sentWords.at(i));
        if (!activeParameters.contains(written) || isCommandRegister(written))
            continue;
        connectionNow.wordUnanswered(written, sentWords.at(i));
        noteWordSent(written, sentWords.at(i));
        judge(written, true);
    }
}

void Kestrovaine::commitConfirmed()
{
    ControllerRecord& record = records.inUse();
    if (!record.flashKnown) {
        takeFlashFromWorkingMemory();
    } else {
        const ControllerConnection::Words& words = connectionNow.words;
        for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
            if (keptInFlash(it.value()) && !words.unknown.contains(it.key()))
                record.flashWords.insert(it.key(), words.working.value(it.key(), it.value()->getRegisterValue()));
        }
    }
    judgeAll();
    dropSavedEdits();
}

void Kestrovaine::dropSavedEdits()
{
    // An edit the controller's flash holds now is no edit.
    for (auto it = editOwners.begin(); it != editOwners.end();) {
        if (unsavedValues.contains(it.key()))
            ++it;
        else
            it = editOwners.erase(it);
    }
}

bool Kestrovaine::isUncommitted(int address) const
{
    const auto flash = flashWords().constFind(address);
    if (!flashRecordInForce() || flash == flashWords().cend() || !keptInFlash(activeParameters.value(address)))
        return false;
    const ControllerConnection::Words& words = connectionNow.words;
    return words.unknown.contains(address) || words.working.value(address, flash.value()) != flash.value();
}

bool Kestrovaine::differsFromWorkingMemory(int address) const
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return false;
    const auto working = connectionNow.words.working.constFind(address);
    if (working == connectionNow.words.working.cend() || connectionNow.words.unknown.contains(address))
        return true;
    return showsOtherThan(parameter, working.value());
}

bool Kestrovaine::flashRecordInForce() const
{
    return !awaitsIdentification() || records.keptThroughLoss;
}

void Kestrovaine::somethingAnswers()
{
    // Whatever answers after a loss is not known to be the controller lost
    // until a read-all has identified it.
    if (!std::exchange(records.keptThroughLoss, false))
        return;
    if (valid)
        judgeAll();
}

bool Kestrovaine::showsOtherThan(Parameter* parameter, int word) const
{
    // A word outside the limits shows as the limit, yet no value the
    // register can take matches it: the display values are then equal
    // although the register moved (a word read outside the limits, or a
    // value that a change of another register pushed to the new limit), and
    // the controller keeps its word until Save writes the moved one.
    return movedByLimits(parameter, word) || !qFuzzyCompare(parameter->asValue(word), parameter->getValue());
}

bool Kestrovaine::keptInFlash(const Parameter* parameter) const
{
    if (!parameter || !parameter->isWriteable() || !parameter->isSavable())
        return false;
    const int address = parameter->getAddress();
    return !isCommandRegister(address) && !isRuntimeRegister(address);
}

bool Kestrovaine::referenceWord(int address, int& word) const
{
    if (flashRecordInForce() && keptInFlash(activeParameters.value(address))) {
        const auto flash = flashWords().constFind(address);
        if (flash != flashWords().cend()) {
            word = flash.value();
            return true;
        }
    }
    if (connectionNow.words.unknown.contains(address))
        return false;
    word = connectionNow.words.working.value(address, 0);
    return true;
}

void Kestrovaine::takeFlashFromWorkingMemory()
{
    ControllerRecord& record = records.inUse();
    record.flashWords.clear();
    const ControllerConnection::Words& words = connectionNow.words;
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        if (keptInFlash(it.value()) && !words.unknown.contains(it.key()))
            record.flashWords.insert(it.key(), words.working.value(it.key(), it.value()->getRegisterValue()));
    }
    record.flashKnown = true;
}

void Kestrovaine::judgeAll()
{
    // A register that was not unsaved showed what it was judged against, and
    // working memory held that too unless it differed from flash: only the
    // unsaved ones and those whose working memory differs from flash can be
    // judged otherwise.
    QSet<int> addresses(unsavedValues.keyBegin(), unsavedValues.keyEnd());
    // The user's edits too: one judged while the model was not valid (a
    // report of an unsupported controller) lost its mark then.
    for (auto it = editOwners.keyBegin(); it != editOwners.keyEnd(); ++it)
        addresses.insert(*it);
    for (auto it = flashWords().cbegin(); it != flashWords().cend(); ++it) {
        if (isUncommitted(it.key()))
            addresses.insert(it.key());
    }
    QList<int> ordered(addresses.cbegin(), addresses.cend());
    std::sort(ordered.begin(), ordered.end());
    for (int address : std::as_const(ordered))
        judge(address, true);
}
