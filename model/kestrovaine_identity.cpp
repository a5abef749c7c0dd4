#include "kestrovaine.h"

#include <algorithm>
#include <utility>

#include "constants.h"
#include "formulaparser.h"
#include "kestrovaineinternal.h"
#include "parameter.h"

// The controller connected now: its identity, the connection's start and
// end, and the record of each controller met that the identification brings
// back.

using namespace kestrovaine_internal;

namespace {

// Revisions above this one carry the model id in the high byte of the
// hardware id word.
constexpr int LAST_REVISION_WITHOUT_MODEL_ID = 5920;
// The revision whose early V5 controllers were delivered with the V4 identity.
constexpr int EARLY_V5_REVISION = 5921;

} // namespace

bool Kestrovaine::isEarlyV5Identity(int revision, int hardwareVersion, int serialNumber)
{
    const bool earlySerial = serialNumber == 1338 || serialNumber == 1532 || serialNumber == 1572
                             || serialNumber == 1613 || (serialNumber >= 1709 && serialNumber <= 1746);
    return revision == EARLY_V5_REVISION && hardwareVersion == EARLY_V5_WRONG_HARDWARE_VERSION && earlySerial;
}

int Kestrovaine::reportedWord(int address) const
{
    const auto it = connectionNow.words.working.constFind(address);
    if (it != connectionNow.words.working.cend())
        return it.value();
    const Parameter* parameter = getParameter(address);
    return parameter ? parameter->getRegisterValue() : 0;
}

double Kestrovaine::reportedValue(int address) const
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return -1.0;
    // The formulas read every register they refer to at the controller's word.
    const FormulaReferenceOverride controllersValues(
        [this](const Parameter* referred) { return referred->asValue(reportedWord(referred->getAddress())); });
    return parameter->asValue(reportedWord(address));
}

std::pair<int, int> Kestrovaine::identityRegisters() const
{
    // The generation the controller's own firmware revision names, whatever
    // model row it was shown as.
    const bool newest = reportedWord(SOFTWARE_REVISION_LEVEL_ADDR) >= FIRST_NEW_GENERATION_REVISION;
    return newest ? std::make_pair(HARDWARE_VERS_V6_L1_ADDR, SERIAL_NUM_V6_ADDR)
                  : std::make_pair(HARDWARE_VERS_ADDR, SERIAL_NUM_ADDR);
}

ControllerType Kestrovaine::modelReported() const
{
    const int revision = reportedWord(SOFTWARE_REVISION_LEVEL_ADDR);
    if (revision > LAST_REVISION_WITHOUT_MODEL_ID) {
        const std::pair<int, int> registers = identityRegisters();
        int hardwareId = reportedWord(registers.first);
        // Delivered with the V4 identity, it is the V5 its serial number says.
        if (isEarlyV5Identity(revision, hardwareId, reportedWord(registers.second)))
            hardwareId = EARLY_V5_HARDWARE_VERSION;
        const int modelId = hardwareId >> 8;
        return typeFor(isHWIDValid(modelId) ? modelId : 0);
    }
    // Older firmware carries no model id: the controller's own current
    // rating and voltage gain tell the model.
    const double rating = reportedValue(CONTROLLER_OUTPUT_CURRENT_RATING);
    const double gain = reportedValue(VOLTAGE_GAIN);
    const bool mirovanderGain = gain >= 27 && gain <= 28;
    if (rating <= 80 && mirovanderGain)
        return typeFor(-2);
    if (rating >= 100 && rating < 120 && mirovanderGain)
        return typeFor(-3);
    if (rating >= 120 && rating < 140 && gain >= 31 && gain <= 33)
        return typeFor(-1);
    return typeFor(0);
}

bool Kestrovaine::listsNewGenerationRegisters() const
{
    const ControllerRecord* identified = connectionNow.identified ? records.currentRecord() : nullptr;
    const int revision = identified ? identified->identity.revision : chosenType.firmwareRevision;
    return revision >= FIRST_NEW_GENERATION_REVISION;
}

Kestrovaine::Identity Kestrovaine::controllerIdentity() const
{
    // The words the controller reported (an unsaved edit of a register does
    // not change which controller it is, nor its model).
    const std::pair<int, int> registers = identityRegisters();
    Identity now;
    now.revision = reportedWord(SOFTWARE_REVISION_LEVEL_ADDR);
    now.hardwareIdAddress = registers.first;
    now.hardwareId = reportedWord(registers.first);
    const ControllerType model = modelReported();
    now.model = model.name;
    now.modelId = model.hwId;
    now.serialNumberAddress = registers.second;
    now.serialNumber = reportedWord(registers.second);
    return now;
}

const Kestrovaine::Identity* Kestrovaine::identityReference() const
{
    const ControllerRecord* current = connectionNow.identified ? records.currentRecord() : nullptr;
    return current ? &current->identity : nullptr;
}

QList<std::pair<int, int> > Kestrovaine::identityReads() const
{
    // Identity registers this close share one request.
    constexpr int SHARED_SPAN = 32;
    // Those of the controller identified, whatever a read since brought.
    const Identity* reference = identityReference();
    const std::pair<int, int> registers = reference ? std::make_pair(reference->hardwareIdAddress,
                                                                     reference->serialNumberAddress)
                                                    : identityRegisters();
    QList<int> addresses{ SOFTWARE_REVISION_LEVEL_ADDR, registers.first, registers.second };
    std::sort(addresses.begin(), addresses.end());
    QList<std::pair<int, int> > requests;
    for (int address : std::as_const(addresses)) {
        if (!requests.isEmpty() && address - requests.last().second < SHARED_SPAN)
            requests.last().first = address - requests.last().second + 1;
        else
            requests.append(std::make_pair(1, address));
    }
    // The firmware revision is read last: when it alone differs, the hardware
    // id and serial number read before agreed, and the controller identified
    // answers with other firmware.
    std::stable_partition(requests.begin(), requests.end(), [](const std::pair<int, int>& request) {
        return !(request.second <= SOFTWARE_REVISION_LEVEL_ADDR
                 && SOFTWARE_REVISION_LEVEL_ADDR < request.second + request.first);
    });
    return requests;
}

bool Kestrovaine::identityAgrees(const QMap<int, int>& words) const
{
    // Judged against the identity recorded when a read-all identified the
    // controller (and what was written to it since), never against the
    // words a later read brought: such a read may be another controller's.
    const Identity* reference = identityReference();
    if (!reference)
        return true;
    const std::pair<int, int> expected[] = {
        { SOFTWARE_REVISION_LEVEL_ADDR, reference->revision },
        { reference->hardwareIdAddress, reference->hardwareId },
        { reference->serialNumberAddress, reference->serialNumber },
    };
    for (const auto& [address, word] : expected) {
        const auto read = words.constFind(address);
        if (read != words.cend() && read.value() != word
            && !connectionNow.words.unanswered.value(address).contains(read.value()))
            return false;
    }
    return true;
}

bool Kestrovaine::isIdentityRegister(int address) const
{
    const Identity* reference = identityReference();
    return reference
           && (address == SOFTWARE_REVISION_LEVEL_ADDR || address == reference->hardwareIdAddress
               || address == reference->serialNumberAddress);
}

void Kestrovaine::identityWordWritten(int address)
{
    // The controller identified took a word of its identity registers: its
    // recorded identity follows what it holds now. (Reads never change it.)
    ControllerRecord* current = records.currentRecord();
    if (isIdentityRegister(address) && current)
        current->identity = controllerIdentity();
}

void Kestrovaine::identityRewritten()
{
    ControllerRecord* current = records.currentRecord();
    if (connectionNow.identified && current)
        current->identity = controllerIdentity();
}

bool Kestrovaine::isIdentified() const
{
    return connectionNow.identified;
}

bool Kestrovaine::awaitsIdentification() const
{
    return records.currentIndex() >= 0 && !connectionNow.identified;
}

bool Kestrovaine::readAllUnderWay() const
{
    return connectionNow.readAllRunning;
}

void Kestrovaine::controllerConnected()
{
    connectionNow.connected = true;
    connectionNow.rejected = false;
    somethingAnswers();
}

void Kestrovaine::readAllStarting()
{
    // An identified controller is read again: what it reports is compared
    // with what it reported so far (every read-all judges identity).
    connectionNow.readAllRunning = true;
    connectionNow.readAllRejected = false;
    editsReadOver.clear();
    somethingAnswers();
    if (!connectionNow.identified)
        return;
    connectionNow.reportedSinceLoss.clear();
    keepCurrentRecord();
}

void Kestrovaine::controllerValuesAsked(int address)
{
    if (address >= 0)
        connectionNow.usersReads.insert(address);
    else
        connectionNow.usersReadAll = true;
    if (address >= 0) {
        if (editOwners.contains(address))
            connectionNow.readReplacesEdit.insert(address);
        return;
    }
    for (auto it = editOwners.cbegin(); it != editOwners.cend(); ++it)
        connectionNow.readReplacesEdit.insert(it.key());
}

void Kestrovaine::controllerLost()
{
    const bool wasIdentified = connectionNow.identified;
    if (wasIdentified) {
        // What the controller lost last reported of itself.
        keepCurrentRecord();
        // What it ran uncommitted stays unsaved while whatever answers next
        // is read and not yet identified.
        records.uncommittedAtLoss.clear();
        for (auto it = flashWords().cbegin(); it != flashWords().cend(); ++it) {
            if (isUncommitted(it.key()))
                records.uncommittedAtLoss.insert(it.key());
        }
    }
    // The connection ends: whatever answers next is not identified, and the
    // user's reads asked the controller now gone.
    const bool rejected = connectionNow.rejected;
    connectionNow = connectionNow.afterLoss();
    emit usersReadsDropped();
    // Edits made for a controller that was never identified go with it.
    QList<int> pending;
    for (auto it = editOwners.cbegin(); it != editOwners.cend(); ++it) {
        if (it->owner == PENDING_OWNER)
            pending.append(it.key());
    }
    if (!pending.isEmpty()) {
        for (int address : std::as_const(pending))
            editOwners.remove(address);
        showWorkingWords(pending);
        emit editsPutAway(int(pending.size()), rejected ? PutAwayReason::RejectedControllerLeft
                                                        : PutAwayReason::UnidentifiedControllerLeft);
    }
    if (rejected)
        dropCorrectionsOfRejectedWords();
    // Lost again before anything was identified: what was known of the
    // controller identified last stands.
    if (!wasIdentified)
        return;
    // Until something answers, the registers are judged against the record
    // of the controller lost: a value it ran but never committed stays
    // unsaved, and the close question counts it.
    records.keptThroughLoss = true;
    if (valid)
        judgeAll();
}

void Kestrovaine::dropCorrectionsOfRejectedWords()
{
    // The program's corrections of the words a rejected controller reported
    // were for no controller it works with: the rows keep showing them (a
    // word outside its limits cannot be shown), but none counts as unsaved.
    // What a controller lost before it ran uncommitted stays marked.
    QList<int> corrected;
    for (auto it = unsavedValues.keyBegin(); it != unsavedValues.keyEnd(); ++it) {
        if (!editOwners.contains(*it) && !records.uncommittedAtLoss.contains(*it))
            corrected.append(*it);
    }
    for (int address : std::as_const(corrected)) {
        unsavedValues.remove(address);
        if (asBitVector(getParameter(address)))
            emitBitMarkers(address, 0, 0);
        emit parameterIsOriginal(address, -1, true);
    }
}

QMap<int, QList<int> > Kestrovaine::agreeingWordsNow() const
{
    QMap<int, QList<int> > agreeing;
    for (auto it = flashWords().cbegin(); it != flashWords().cend(); ++it) {
        const int address = it.key();
        // Switched off and on, it holds what its flash holds; still powered,
        // what its working memory held, or a word sent that it may have taken.
        QList<int> words{ it.value(), connectionNow.words.working.value(address, it.value()) };
        words.append(connectionNow.words.unanswered.value(address));
        agreeing.insert(address, words);
    }
    return agreeing;
}

void Kestrovaine::keepCurrentRecord()
{
    ControllerRecord* current = records.currentRecord();
    if (!current)
        return;
    // Its identity stays the one recorded (a read since that disagrees with
    // it was another controller's).
    current->agreeingWords = agreeingWordsNow();
    current->discoveryChanged = connectionNow.motor.discoveryMayHaveChanged();
}

bool Kestrovaine::reportsOtherThanCurrent() const
{
    const ControllerRecord* current = records.currentRecord();
    return current
           && (connectionNow.reportsOtherThan(*current, false)
               || !connectionNow.agreesWith(*current, connectionNow.identified));
}

void Kestrovaine::queuedReadsDied()
{
    if (connectionNow.usersReads.isEmpty() && connectionNow.readReplacesEdit.isEmpty())
        return;
    connectionNow.usersReads.clear();
    connectionNow.readReplacesEdit.clear();
    emit usersReadsDropped();
}

void Kestrovaine::readAllFailed()
{
    connectionNow.readAllRunning = false;
    const bool another = reportsOtherThanCurrent();
    setReadOverEditsAside(another);
    connectionNow.usersReadAll = false;
    // What it did read shows another controller than the one identified:
    // it is identified by the next read-all that succeeds.
    if (!connectionNow.identified || !another)
        return;
    connectionNow.identified = false;
    if (valid)
        judgeAll();
}

void Kestrovaine::showWorkingWords(const QList<int>& addresses)
{
    QMap<int, int> values;
    for (int address : addresses) {
        int word = 0;
        if (getWorkingWord(address, word))
            values.insert(address, word);
    }
    const bool before = std::exchange(programChanging, true);
    applyRegisterValues(values);
    programChanging = before;
}

Kestrovaine::EditsMoved Kestrovaine::bringRecord(int index, bool dropOwnEdits)
{
    EditsMoved moved;
    // The edits the user's read replaced, when it read another controller
    // than theirs, are kept for it.
    moved.aside += keepReadOverEdits(index);
    QList<int> outOfView;
    for (auto it = editOwners.begin(); it != editOwners.end();) {
        const int owner = it->owner;
        if (owner == PENDING_OWNER || owner == NOBODY_OWNER) {
            // Made for the controller connected, or before any: this one's.
            it->owner = index;
            ++it;
            continue;
        }
        if (owner == index && !dropOwnEdits) {
            ++it;
            continue;
        }
        if (owner == index) {
            ++moved.dropped;
        } else {
            records.setEditAside(owner, it.key(), it->raw);
            ++moved.aside;
        }
        outOfView.append(it.key());
        it = editOwners.erase(it);
    }
    // Its own edits, kept while another controller was shown, come back
    // (where the user has not edited the register for it since).
    QMap<int, int> own = records.takeEdits(index);
    if (dropOwnEdits) {
        moved.dropped += int(own.size());
        own.clear();
    }
    QMap<int, int> values;
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!editOwners.contains(it.key()))
            values.insert(it.key(), it.value());
    }
    for (int address : std::as_const(outOfView)) {
        int word = 0;
        if (!values.contains(address) && getWorkingWord(address, word))
            values.insert(address, word);
    }
    const bool before = std::exchange(programChanging, true);
    applyRegisterValues(values);
    programChanging = before;
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (values.contains(it.key()) && unsavedValues.contains(it.key()))
            editOwners.insert(it.key(), UserEdit{ index, it.value() });
    }
    return moved;
}

void Kestrovaine::identifyController()
{
    connectionNow.readAllRunning = false;
    connectionNow.usersReadAll = false;
    // What the identification changes (edits brought back or put away, and
    // what the views do about it) is the program's.
    const ProgramsCorrection correcting(this);
    if (std::exchange(connectionNow.readAllRejected, false)) {
        setReadOverEditsAside(reportsOtherThanCurrent());
        connectionNow.identified = false;
        return;
    }
    const Identity now = controllerIdentity();
    const int before = records.currentIndex();
    undoIdentification = IdentificationUndo{ before, -1, {}, false, {} };
    const ControllerRecords::Match match = records.matching(now, connectionNow, connectionNow.identified);
    int index = match.index;
    // The same controller with other firmware: its record starts afresh.
    const bool updated = index >= 0 && match.fit == ControllerRecords::Fit::FirmwareChanged;
    const bool fresh = index < 0 || updated;
    if (index >= 0) {
        // A failed check takes back what the identification changes in the
        // record of a controller met before.
        const ControllerRecord& met = records.at(index);
        undoIdentification->touchedRecord = index;
        undoIdentification->flashWords = met.flashWords;
        undoIdentification->flashKnown = met.flashKnown;
        undoIdentification->firstReadValues = met.firstReadValues;
    }
    if (index < 0)
        index = records.add();
    records.setCurrent(index);
    connectionNow.identified = true;
    connectionNow.rejected = false;
    records.keptThroughLoss = false;
    records.uncommittedAtLoss.clear();
    ControllerRecord& record = records.at(index);
    record.identity = now;
    if (fresh || !record.flashKnown) {
        // The first read of a controller tells what its flash holds, and
        // gives its Restore snapshot while Restore is offered (otherwise the
        // window's offer takes it).
        takeFlashFromWorkingMemory();
        record.firstReadValues = records.restoreOffered ? reportedWriteableValues() : QMap<int, int>();
    } else if (records.restoreOffered && record.firstReadValues.isEmpty()) {
        // Met before while Restore was not offered: what it reports now is
        // its first snapshot.
        record.firstReadValues = reportedWriteableValues();
    }
    const EditsMoved moved = bringRecord(index, updated);
    judgeAll();
    // An edit the controller holds now, in flash too, is no edit.
    dropSavedEdits();
    // What a read-all is compared with when nothing was lost before it.
    connectionNow.reportedSinceLoss.clear();
    record.agreeingWords = agreeingWordsNow();
    record.discoveryChanged = connectionNow.motor.discoveryMayHaveChanged();
    if (before >= 0 && (index != before || updated)) {
        // The connection ends: what was seen of the motor, and the reads
        // of single registers the user asked, were of the controller shown
        // before. (What this read-all brought is the new controller's, and
        // stays the user's when the user asked for it.)
        connectionNow = connectionNow.forAnotherController();
        emit anotherControllerIdentified();
    }
    if (moved.aside > 0) {
        const bool sameIdentity = before >= 0 && records.at(before).identity.sameHardware(now);
        emit editsPutAway(moved.aside,
                          sameIdentity ? PutAwayReason::SettingsDiffer : PutAwayReason::AnotherController);
    } else if (fresh && !updated && match.fit == ControllerRecords::Fit::SettingsDiffer) {
        // Edits set aside before for a controller of this identity stay
        // aside, since its settings differ from those this one reports: the
        // user is told why they do not come back.
        const int stayAside = records.editsKeptFor(now, index);
        if (stayAside > 0)
            emit editsPutAway(stayAside, PutAwayReason::SettingsDiffer);
    }
    if (moved.dropped > 0)
        emit editsPutAway(moved.dropped, PutAwayReason::FirmwareChanged);
}
