#include "kestrovaine.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QtGlobal>

#include <algorithm>
#include <utility>

#include "bitvector.h"
#include "constants.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "kvnumeric.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterlibrary.h"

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

// Registers above this address exist only on the newest controller generation.
constexpr int LAST_COMMON_ADDR = 511;
constexpr int FIRST_NEW_GENERATION_REVISION = 6000;
// Revisions above this one carry the model id in the high byte of the
// hardware id word.
constexpr int LAST_REVISION_WITHOUT_MODEL_ID = 5920;
constexpr int ACCESS_LEVEL_3 = 3;
constexpr int BITS_PER_REGISTER = 16;

QMap<int, Parameter*> buildParameters(ParameterLibrary* library)
{
    QMap<int, Parameter*> parameters;
    const QMap<int, ParameterDefinition*> definitions = library->getAllDefinitions();
    for (auto it = definitions.cbegin(); it != definitions.cend(); ++it) {
        ParameterDefinition* definition = it.value();
        Parameter* parameter = nullptr;
        switch (definition->getType()) {
        case ParameterDefinition::TypeBitVector:
            parameter = new BitVector(definition);
            break;
        case ParameterDefinition::TypeEnum:
            parameter = new EnumParameter(definition);
            break;
        default:
            parameter = new Parameter(definition);
            break;
        }
        parameters.insert(it.key(), parameter);
    }
    return parameters;
}

BitVector* asBitVector(Parameter* parameter)
{
    if (!parameter || parameter->getType() != ParameterDefinition::TypeBitVector)
        return nullptr;
    return dynamic_cast<BitVector*>(parameter);
}

} // namespace

Kestrovaine::Kestrovaine(QObject* parent)
    : Kestrovaine(QStringLiteral(":/BOD.json"), QStringLiteral(":/BOD_v6.json"), parent)
{
}

Kestrovaine::Kestrovaine(const QString& legacyDictionaryPath, const QString& secondDictionaryPath,
                         QObject* parent)
    : QObject(parent)
{
    fillControllerTypes();
    build(legacyDictionaryPath, secondDictionaryPath);
}

Kestrovaine::~Kestrovaine()
{
    // The active map shares the legacy map's objects.
    qDeleteAll(legacyParameters);
    qDeleteAll(secondParameters);
    delete invalidParameter;
    delete invalidDefinition;
    delete legacyLibrary;
    delete secondLibrary;
}

void Kestrovaine::fillControllerTypes()
{
    controllerTypes.clear();
    //                              name                      hwId  fw    temp   flag2  hdqLed hdqHall fixed
    controllerTypes.append(ControllerType("Controller",             0, 6000, false, false, false, false, false));
    controllerTypes.append(ControllerType("Kestrovaine",           -1, 5838, false, false, false, true,  false));
    controllerTypes.append(ControllerType("Kestrovaine",           -1, 5857, false, false, false, true,  false));
    controllerTypes.append(ControllerType("Kestrovaine",           -1, 5875, false, false, false, true,  false));
    controllerTypes.append(ControllerType("Mirovander",            -2, 5857, false, false, false, true,  false));
    controllerTypes.append(ControllerType("Mirovander L10",        -3, 5857, false, false, false, true,  false));
    controllerTypes.append(ControllerType("Mirovander V4 Z9",       1, 5921, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V4 L10",      2, 5921, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V4 DualPort", 3, 5921, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V4 TSM",      4, 5921, true,  true,  true,  false, true));
    controllerTypes.append(ControllerType("Dravenspindle L10",      5, 5931, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Dravenspindle MT",       6, 5931, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V5 L10",      7, 5921, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Kestrovaine V6 L10",     8, 6019, true,  false, false, true,  true));
    controllerTypes.append(ControllerType("Kestrovaine V6 L10",     8, 6021, true,  false, false, true,  true));
    controllerTypes.append(ControllerType("Kestrovaine V6 L10",     8, 6023, true,  false, false, true,  true));
    controllerTypes.append(ControllerType("Mirovander V6 L10",      9, 6023, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V5 Z9",      10, 5921, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Mirovander V6 Z9",      11, 6025, true,  false, true,  false, true));
    controllerTypes.append(ControllerType("Kestrovaine V6 MT",     12, 6025, true,  false, false, true,  true));
    currentType = controllerTypes.first();
    valid = false;
}

void Kestrovaine::build(const QString& legacyDictionaryPath, const QString& secondDictionaryPath)
{
    legacyLibrary = new ParameterLibrary(legacyDictionaryPath);
    legacyParameters = buildParameters(legacyLibrary);

    secondLibrary = new ParameterLibrary(secondDictionaryPath);
    secondParameters = buildParameters(secondLibrary);

    invalidDefinition = new ParameterDefinition(
        QStringLiteral("invalid"), 0, 0, QStringLiteral("1"), QString(), QString(), QString(),
        QStringLiteral("0"), 0, false, false, false, false, false, nullptr, nullptr,
        ParameterDefinition::TypeIndependent, ACCESS_LEVEL_3, 1.0, QString());
    invalidParameter = new Parameter(invalidDefinition);

    {
        FormulaParser parser(legacyParameters);
        parser.parseAllFormulas();
    }
    {
        FormulaParser parser(secondParameters);
        parser.parseAllFormulas();
    }

    activeParameters = legacyParameters;

    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        const int address = it.key();
        Parameter* parameter = it.value();
        connectionNow.words.working.insert(address, parameter->getRegisterValue());
        connect(parameter, &Parameter::valueChanged, this, [this, address]() { parameterChanged(address); });
    }
}

Parameter* Kestrovaine::getParameter(int address) const
{
    if (activeParameters.isEmpty())
        return nullptr;
    Parameter* parameter = activeParameters.value(address, nullptr);
    if (parameter && parameter->isValid())
        return parameter;
    return invalidParameter;
}

QMap<int, Parameter*> Kestrovaine::getAllParameters() const
{
    return activeParameters;
}

QMap<QString, std::pair<int, int> > Kestrovaine::getAllNames() const
{
    QMap<QString, std::pair<int, int> > names;
    const bool newGeneration = currentType.firmwareRevision >= FIRST_NEW_GENERATION_REVISION;
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        const int address = it.key();
        Parameter* parameter = it.value();
        if (address > LAST_COMMON_ADDR && !newGeneration)
            continue;
        if (BitVector* bits = asBitVector(parameter)) {
            const QMap<int, QString>* bitDefs = bits->getBitDefs();
            if (!bitDefs)
                continue;
            for (auto bit = bitDefs->cbegin(); bit != bitDefs->cend(); ++bit) {
                const QString key = parameter->getName() + QLatin1Char('[')
                                    + QStringLiteral("%1").arg(bit.key(), 2, 10, QLatin1Char('0'))
                                    + QStringLiteral("]: ") + bit.value();
                names.insert(key, std::make_pair(address, bit.key()));
            }
        } else {
            names.insert(parameter->getName(), std::make_pair(address, -1));
        }
    }
    return names;
}

QMap<int, int> Kestrovaine::getUnsavedValues() const
{
    return unsavedValues;
}

QMap<int, int> Kestrovaine::getWorkingMemoryWords() const
{
    return connectionNow.words.working;
}

double Kestrovaine::controllerDisplayValue(int address) const
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return -1.0;
    // What the controller runs where that differs from the value shown (the
    // user set it back, or edited it again), otherwise what its flash holds.
    const auto controllerRaw = [this](const Parameter* other) {
        const int otherAddress = other->getAddress();
        const int shown = other->getRegisterValue();
        const auto working = connectionNow.words.working.constFind(otherAddress);
        const bool workingKnown =
            working != connectionNow.words.working.cend() && !connectionNow.words.unknown.contains(otherAddress);
        const auto flash = flashRecordInForce() ? flashWords().constFind(otherAddress) : flashWords().cend();
        if (workingKnown && (flash == flashWords().cend() || working.value() != shown))
            return working.value();
        if (flash != flashWords().cend())
            return flash.value();
        return workingKnown ? working.value() : shown;
    };
    // The formulas read every register they refer to at the controller's value.
    const FormulaReferenceOverride controllersValues(
        [&controllerRaw](const Parameter* referred) { return referred->asValue(controllerRaw(referred)); });
    const int controllerWord = controllerRaw(parameter);
    return parameter->heldRegisterValue(controllerWord) == controllerWord ? parameter->asValue(controllerWord)
                                                                          : parameter->asValueWithoutLimits(controllerWord);
}

bool Kestrovaine::isCommandRegister(int address)
{
    return COMMAND_ADDRS.contains(address);
}

bool Kestrovaine::isRuntimeRegister(int address)
{
    return address >= RUNTIME_BLOCK_FIRST_ADDR && address <= RUNTIME_BLOCK_LAST_ADDR;
}

ControllerType Kestrovaine::getControllerType() const
{
    return currentType;
}

bool Kestrovaine::isHWIDValid(int hwId) const
{
    if (hwId < 1)
        return false;
    for (const ControllerType& type : controllerTypes) {
        if (type.hwId == hwId)
            return true;
    }
    return false;
}

bool Kestrovaine::needsTemperatureTab() const
{
    return currentType.needsTemperatureTab;
}

bool Kestrovaine::displayOnCom2() const
{
    return currentType.hwId == 3 || currentType.hwId == 8 || currentType.hwId == 9;
}

bool Kestrovaine::isValid() const
{
    return valid;
}

void Kestrovaine::setValid(bool isValid)
{
    valid = isValid;
    // The controller being read failed the firmware or model check: the
    // read-all identifies nobody.
    if (!valid && connectionNow.readAllRunning)
        connectionNow.readAllRejected = true;
    // The controller just identified failed the firmware or model check:
    // it is no controller the program works with, and what was known of the
    // one before stands.
    if (!valid && undoIdentification) {
        records.setCurrent(undoIdentification->currentRecord);
        if (undoIdentification->touchedRecord >= 0) {
            ControllerRecord& touched = records.at(undoIdentification->touchedRecord);
            touched.flashWords = undoIdentification->flashWords;
            touched.flashKnown = undoIdentification->flashKnown;
            touched.firstReadValues = undoIdentification->firstReadValues;
        }
        connectionNow.identified = false;
        undoIdentification.reset();
    }
    if (!valid && connectionNow.connected && !connectionNow.identified)
        connectionNow.rejected = true;
    // Out-of-limit reads edited while changes were not tracked (the first
    // read-all) count as unsaved from now on; they and the corrections the
    // views postpone until the model is valid are the program's.
    if (valid) {
        ++correctingReplies;
        const QList<int> addresses = outOfLimitReads.keys();
        for (int address : addresses)
            parameterChanged(address);
    }
    emit validated(valid);
    if (valid)
        endCorrectingReplyLater();
}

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
    if (replyStoreDepth == 1)
        settleOutOfLimitReads();
    if (--replyStoreDepth == 0) {
        // What follows the user's own read (before the views' corrections
        // run on replyStored).
        const QList<int> usersWords = std::exchange(usersReadsStored, {});
        for (int address : usersWords)
            emit usersReadStored(address);
        // What the views correct now is the program's, not the user's.
        ++correctingReplies;
        emit replyStored();
        correctingReadWords = true;
        editOutOfLimitReads();
        correctingReadWords = false;
        endCorrectingReplyLater();
    }
}

void Kestrovaine::endCorrectingReplyLater()
{
    // Queued after what the views queued meanwhile (the corrections
    // postponed until the model is valid run from queued calls).
    QMetaObject::invokeMethod(this, [this]() { --correctingReplies; }, Qt::QueuedConnection);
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
    const int previousStoring = storingAddress;
    storingAddress = address;
    if (!keepEdit) {
        // The user's read-all may read another controller than the one the
        // edit was made for: which one it read is judged at its end.
        const auto edit = editOwners.constFind(address);
        if (edit != editOwners.cend() && connectionNow.readAllRunning && edit->owner >= 0)
            editsReadOver.insert(address, edit.value());
        editOwners.remove(address);
        parameter->setRegisterValue(word);
    } else if (parameter->getRegisterValue() != editOwners.value(address).raw) {
        // Something of the program's moved it meanwhile (the hardware-error
        // report puts the first values read back): the edit is shown again.
        parameter->setRegisterValue(editOwners.value(address).raw);
    }
    storingAddress = previousStoring;
    // Working memory holds the word; what flash holds is not a read's to say.
    connectionNow.wordExchanged(address, word, true);
    outOfLimitReads.remove(address);
    const int shown = parameter->getRegisterValue();
    if (!keepEdit && shown != word && parameter->isWriteable())
        outOfLimitReads.insert(address, OutOfLimitRead{word, shown, false});
    judge(address, true);
    // The controller identified holds the user's value now.
    if (keepEdit && connectionNow.identified && !differsFromWorkingMemory(address))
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

void Kestrovaine::settleOutOfLimitReads()
{
    // Limits follow other registers, which may have arrived after the word
    // (later in this reply or in this one rather than an earlier one).
    const QList<int> addresses = outOfLimitReads.keys();
    for (int address : addresses)
        followLimitsWithRead(address);
}

void Kestrovaine::followLimitsWithRead(int address)
{
    // A read word held at its limits is the program's correction: unless it
    // was edited since, it stays the nearest value to the controller's word
    // the limits allow as they move (a new scale included), and is that
    // word once it fits.
    auto read = outOfLimitReads.find(address);
    if (read == outOfLimitReads.end())
        return;
    Parameter* parameter = getParameter(address);
    if (parameter->getRegisterValue() != read->shown)
        return;
    const int word = read->word;
    const int held = parameter->heldRegisterValue(word);
    if (held == word)
        outOfLimitReads.erase(read);
    else if (held != read->shown && parameter->asValue(held) != parameter->getValue())
        read->shown = held;
    else
        return;
    parameter->setRegisterValue(word);
    judge(address, true);
}

bool Kestrovaine::movedByLimits(Parameter* parameter, int word) const
{
    return parameter && parameter->isWriteable() && parameter->getRegisterValue() != word
           && parameter->heldRegisterValue(word) != word;
}

void Kestrovaine::noteMovedByReply(int address, Parameter* parameter)
{
    // Nobody edits while a reply is stored: a register other than the one
    // being stored changes only because a word its scale or limits refer to
    // arrived (or, right after, because a word outside its limits was moved
    // to them). Should that move it off the controller's value, it is a
    // correction of what was read, like a word outside the limits.
    auto read = outOfLimitReads.find(address);
    if (read != outOfLimitReads.end()) {
        if (!read->edited)
            read->shown = parameter->getRegisterValue();
        return;
    }
    // A pending edit of the user's stays the user's edit; a register the
    // controller never reported has no word to correct.
    if (unsavedValues.contains(address) || !connectionNow.words.exchanged.contains(address))
        return;
    auto working = connectionNow.words.working.constFind(address);
    if (working == connectionNow.words.working.cend() || !movedByLimits(parameter, working.value()))
        return;
    outOfLimitReads.insert(address, OutOfLimitRead{working.value(), parameter->getRegisterValue(), false});
}

void Kestrovaine::editOutOfLimitReads()
{
    const QList<int> addresses = outOfLimitReads.keys();
    for (int address : addresses) {
        auto it = outOfLimitReads.find(address);
        if (it == outOfLimitReads.end() || it->edited)
            continue;
        const int word = it->word;
        it->edited = true;
        Parameter* parameter = getParameter(address);
        parameter->setValue(parameter->asValue(word));
        it = outOfLimitReads.find(address);
        if (it != outOfLimitReads.end())
            it->shown = parameter->getRegisterValue();
    }
}

void Kestrovaine::setType(int key)
{
    currentType = typeFor(key);
}

ControllerType Kestrovaine::typeFor(int key) const
{
    for (const ControllerType& type : controllerTypes) {
        if (type.hwId == key)
            return type;
    }
    for (const ControllerType& type : controllerTypes) {
        if (type.firmwareRevision == key)
            return type;
    }
    return controllerTypes.first();
}

void Kestrovaine::emitBitMarkers(int address, int displayed, int reference)
{
    for (int bit = 0; bit < BITS_PER_REGISTER; ++bit)
        emit parameterIsOriginal(address, bit, ((displayed >> bit) & 1) == ((reference >> bit) & 1));
}

QList<int> Kestrovaine::dependencyOrder() const
{
    // Depth first, by address: a register comes once all it refers to have
    // come. The dictionary refuses formulas that refer to each other in a
    // cycle; a register met again on its own chain is simply not waited for.
    QList<int> order;
    order.reserve(activeParameters.size());
    QSet<int> placed;
    QSet<int> onChain;
    const auto references = [this](int address) {
        QList<int> referred;
        const Parameter* parameter = activeParameters.value(address);
        for (const QString& text : { parameter->getScaleFormulaString(), parameter->getOffsetString(),
                                     parameter->getMinString(), parameter->getMaxString() }) {
            for (int other : FormulaParser::referencedAddresses(text)) {
                if (other != address && activeParameters.contains(other) && !referred.contains(other))
                    referred.append(other);
            }
        }
        std::sort(referred.begin(), referred.end());
        return referred;
    };
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        if (placed.contains(it.key()))
            continue;
        // address, its references, the next one to visit
        struct Step {
            int address;
            QList<int> referred;
            int next;
        };
        QList<Step> chain{ Step{ it.key(), references(it.key()), 0 } };
        onChain.insert(it.key());
        while (!chain.isEmpty()) {
            Step& step = chain.last();
            if (step.next < step.referred.size()) {
                const int other = step.referred.at(step.next++);
                if (placed.contains(other) || onChain.contains(other))
                    continue;
                onChain.insert(other);
                chain.append(Step{ other, references(other), 0 });
                continue;
            }
            order.append(step.address);
            placed.insert(step.address);
            onChain.remove(step.address);
            chain.removeLast();
        }
    }
    return order;
}

QList<int> Kestrovaine::applyRegisterValues(const QMap<int, int>& values)
{
    QList<int> clamped;
    if (values.isEmpty())
        return clamped;
    // Each register set here holds the value it was given: none is a
    // change another register follows.
    ++settingTogether;
    const auto together = qScopeGuard([this]() { --settingTogether; });
    const QList<int> order = dependencyOrder();
    QList<int> applied;
    for (int address : order) {
        auto value = values.constFind(address);
        if (value == values.cend())
            continue;
        activeParameters.value(address)->setRegisterValue(value.value());
        applied.append(address);
    }
    // Settle: a value that a later one moved, and that fits again.
    for (int round = 0; round < 2; ++round) {
        bool moved = false;
        for (int address : std::as_const(applied)) {
            Parameter* parameter = activeParameters.value(address);
            const int wanted = values.value(address);
            if (parameter->getRegisterValue() != wanted && parameter->heldRegisterValue(wanted) == wanted) {
                parameter->setRegisterValue(wanted);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    for (int address : std::as_const(applied)) {
        if (activeParameters.value(address)->getRegisterValue() != values.value(address))
            clamped.append(address);
    }
    std::sort(clamped.begin(), clamped.end());
    return clamped;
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
    outOfLimitReads.remove(address);
    connectionNow.wordExchanged(address, word, false);
    noteWordSent(address, word);
    parameter->takeControllersWord(word);
    judge(address, true);
    // The edit reached the controller.
    if (!differsFromWorkingMemory(address))
        editOwners.remove(address);
}

void Kestrovaine::noteWordSent(int address, int word)
{
    // The controller identified may report it when read again.
    ControllerRecord* record = records.currentRecord();
    if (!connectionNow.identified || !record)
        return;
    auto words = record->agreeingWords.find(address);
    if (words != record->agreeingWords.end() && !words->contains(word))
        words->append(word);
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

std::pair<int, int> Kestrovaine::identityRegisters() const
{
    const bool newest = currentType.firmwareRevision >= FIRST_NEW_GENERATION_REVISION;
    return newest ? std::make_pair(HARDWARE_VERS_V6_L1_ADDR, SERIAL_NUM_V6_ADDR)
                  : std::make_pair(HARDWARE_VERS_ADDR, SERIAL_NUM_ADDR);
}

Kestrovaine::Identity Kestrovaine::controllerIdentity() const
{
    // The words the controller reported (an unsaved edit of a register does
    // not change which controller it is).
    const auto reported = [this](int address) {
        const auto it = connectionNow.words.working.constFind(address);
        if (it != connectionNow.words.working.cend())
            return it.value();
        const Parameter* parameter = getParameter(address);
        return parameter ? parameter->getRegisterValue() : 0;
    };
    const std::pair<int, int> registers = identityRegisters();
    Identity now;
    now.revision = reported(SOFTWARE_REVISION_LEVEL_ADDR);
    now.hardwareIdAddress = registers.first;
    now.hardwareId = reported(registers.first);
    // The model as the same words tell it: where the hardware id carries
    // the model id, a hardware id written since the model was recognised (a
    // repair of the controller's identity) changes the model with it.
    ControllerType type = currentType;
    if (now.revision > LAST_REVISION_WITHOUT_MODEL_ID) {
        const int modelId = now.hardwareId >> 8;
        type = typeFor(isHWIDValid(modelId) ? modelId : 0);
    }
    now.model = type.name;
    now.modelId = type.hwId;
    now.serialNumberAddress = registers.second;
    now.serialNumber = reported(registers.second);
    return now;
}

QList<std::pair<int, int> > Kestrovaine::identityReads() const
{
    // Identity registers this close share one request.
    constexpr int SHARED_SPAN = 32;
    const std::pair<int, int> registers = identityRegisters();
    QList<int> addresses{ SOFTWARE_REVISION_LEVEL_ADDR, registers.first, registers.second };
    std::sort(addresses.begin(), addresses.end());
    QList<std::pair<int, int> > requests;
    for (int address : std::as_const(addresses)) {
        if (!requests.isEmpty() && address - requests.last().second < SHARED_SPAN)
            requests.last().first = address - requests.last().second + 1;
        else
            requests.append(std::make_pair(1, address));
    }
    return requests;
}

bool Kestrovaine::identityAgrees(const QMap<int, int>& words) const
{
    const Identity now = controllerIdentity();
    const std::pair<int, int> expected[] = {
        { SOFTWARE_REVISION_LEVEL_ADDR, now.revision },
        { now.hardwareIdAddress, now.hardwareId },
        { now.serialNumberAddress, now.serialNumber },
    };
    for (const auto& [address, word] : expected) {
        const auto read = words.constFind(address);
        if (read != words.cend() && read.value() != word
            && !connectionNow.words.unanswered.value(address).contains(read.value()))
            return false;
    }
    return true;
}

bool Kestrovaine::isIdentified() const
{
    return connectionNow.identified;
}

bool Kestrovaine::awaitsIdentification() const
{
    return records.currentIndex() >= 0 && !connectionNow.identified;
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
        // What the controller lost last reported of itself (its identity
        // registers may have been written since it was identified).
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
    outOfLimitReads.clear();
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
    current->identity = controllerIdentity();
    current->agreeingWords = agreeingWordsNow();
    current->discoveryChanged = connectionNow.motor.discoveryMayHaveChanged();
}

bool Kestrovaine::reportsOtherThanCurrent() const
{
    const ControllerRecord* current = records.currentRecord();
    return current && connectionNow.reportsOtherThan(*current, false);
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
    // A word read while another controller's edit held its limit shows once
    // the limit allows it.
    settleOutOfLimitReads();
    programChanging = before;
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (values.contains(it.key()) && differsFromWorkingMemory(it.key()))
            editOwners.insert(it.key(), UserEdit{ index, activeParameters.value(it.key())->getRegisterValue() });
    }
    return moved;
}

void Kestrovaine::identifyController()
{
    connectionNow.readAllRunning = false;
    connectionNow.usersReadAll = false;
    // The views correct the values read once the read-all has ended.
    ++correctingReplies;
    endCorrectingReplyLater();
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
    // An edit the controller holds now is no edit.
    for (auto it = editOwners.begin(); it != editOwners.end();) {
        if (differsFromWorkingMemory(it.key()))
            ++it;
        else
            it = editOwners.erase(it);
    }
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

int Kestrovaine::editOwnerNow() const
{
    if (connectionNow.connected && !connectionNow.identified)
        return PENDING_OWNER;
    return records.currentIndex() >= 0 ? records.currentIndex() : NOBODY_OWNER;
}

bool Kestrovaine::changeIsUsers() const
{
    return replyStoreDepth == 0 && !correctingReadWords && correctingReplies == 0 && !programChanging;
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

QList<Kestrovaine::SetAsideEdits> Kestrovaine::setAsideEdits() const
{
    QList<SetAsideEdits> aside;
    for (int index = 0; index < records.count(); ++index) {
        const ControllerRecord& record = records.at(index);
        if (!record.edits.isEmpty())
            aside.append(SetAsideEdits{ record.identity, int(record.edits.size()) });
    }
    return aside;
}

void Kestrovaine::recordEdit(int address)
{
    const Parameter* parameter = activeParameters.value(address);
    if (!parameter || !parameter->isWriteable())
        return;
    if (unsavedValues.contains(address) && differsFromWorkingMemory(address))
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

void Kestrovaine::restoreLevel3FirstReadValues(const QMap<int, int>& otherValues)
{
    if (!offeredFirstReadValues())
        return;
    QMap<int, int> values =
        firstReadValuesWhere([](Parameter* parameter) { return parameter->getLevel() == ACCESS_LEVEL_3; });
    for (auto it = otherValues.cbegin(); it != otherValues.cend(); ++it) {
        Parameter* parameter = activeParameters.value(it.key());
        if (parameter && parameter->isWriteable() && parameter->getLevel() != ACCESS_LEVEL_3
            && !isCommandRegister(it.key()))
            values.insert(it.key(), it.value());
    }
    restoreTogether(values);
}

void Kestrovaine::restoreTogether(const QMap<int, int>& values)
{
    // What the controller holds decides, as for any edit: a restored value
    // that differs from it stays unsaved, one that matches it is not.
    const QList<int> unsavedBefore = unsavedValues.keys();
    ++settingTogether;
    const auto together = qScopeGuard([this]() { --settingTogether; });
    applyRegisterValues(values);
    for (int address : unsavedBefore)
        parameterChanged(address);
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

void Kestrovaine::parameterChanged(int address)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    if ((replyStoreDepth > 0 || correctingReadWords) && address != storingAddress)
        noteMovedByReply(address, parameter);
    else if (replyStoreDepth == 0 && !correctingReadWords)
        followLimitsWithRead(address);
    // No change is recorded while the model is not valid; a register
    // marked before whose value changes meanwhile (a kept edit put back to
    // the controller's word, a restore) keeps its mark only while it still
    // differs from what the controller holds.
    if (!valid) {
        if (unsavedValues.contains(address))
            judge(address, false, true);
        return;
    }
    // A command register is written only by the action that asks for it.
    if (isCommandRegister(address))
        return;
    if (valid) {
        judge(address, false);
        noteEdit(address);
    }
    if (changeIsUsers() && settingTogether == 0)
        emit usersChange(address);
}

void Kestrovaine::judge(int address, bool announceWhole, bool whileInvalid)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    const bool bitVector = asBitVector(parameter) != nullptr;
    const int displayed = KvNumeric::truncToInt(parameter->getValue());
    bool unsaved = false;
    // For a bit vector: the bits that differ.
    int differing = 0;
    if ((valid || whileInvalid) && !isCommandRegister(address)) {
        int reference = 0;
        const bool known = referenceWord(address, reference);
        const bool shownDiffers = !known || showsOtherThan(parameter, reference);
        // What the controller lost ran uncommitted counts until the one
        // found is identified.
        const bool lostUncommitted =
            awaitsIdentification() && !records.keptThroughLoss && records.uncommittedAtLoss.contains(address);
        const bool workingDiffers = isUncommitted(address) || lostUncommitted;
        unsaved = shownDiffers || workingDiffers;
        if (bitVector) {
            constexpr int ALL_BITS = (1 << BITS_PER_REGISTER) - 1;
            differing = known ? displayed ^ reference : ALL_BITS;
            if (workingDiffers) {
                const int uncommitted = connectionNow.words.working.value(address) ^ flashWords().value(address);
                differing |= connectionNow.words.unknown.contains(address) || (lostUncommitted && uncommitted == 0)
                                 ? ALL_BITS
                                 : uncommitted;
            }
        }
    }
    if (unsaved) {
        unsavedValues.insert(address, displayed);
        if (bitVector)
            emitBitMarkers(address, differing, 0);
        else
            emit parameterIsOriginal(address, -1, false);
        return;
    }
    unsavedValues.remove(address);
    if (bitVector)
        emitBitMarkers(address, 0, 0);
    if (!bitVector || announceWhole)
        emit parameterIsOriginal(address, -1, true);
}
