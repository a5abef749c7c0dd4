#include "kestrovaine.h"

#include <QtGlobal>

#include <algorithm>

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
        workingWords.insert(address, parameter->getRegisterValue());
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
    return workingWords;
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
        const auto working = workingWords.constFind(otherAddress);
        const bool workingKnown = working != workingWords.cend() && !workingUnknown.contains(otherAddress);
        const auto flash = flashRecordInForce() ? flashWords.constFind(otherAddress) : flashWords.cend();
        if (workingKnown && (flash == flashWords.cend() || working.value() != shown))
            return working.value();
        if (flash != flashWords.cend())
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
    // The controller just identified failed the firmware or model check:
    // it is no controller the program works with, and what was known of the
    // one before stands.
    if (!valid && undoIdentification) {
        identity = undoIdentification->identity;
        identityKnown = undoIdentification->identityKnown;
        flashWords = undoIdentification->flashWords;
        flashKnown = undoIdentification->flashKnown;
        identified = false;
        undoIdentification.reset();
    }
    // Out-of-limit reads edited while changes were not tracked (the first
    // read-all) count as unsaved from now on.
    if (valid) {
        const QList<int> addresses = outOfLimitReads.keys();
        for (int address : addresses)
            parameterChanged(address);
    }
    emit validated(valid);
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
        emit replyStored();
        correctingReadWords = true;
        editOutOfLimitReads();
        correctingReadWords = false;
    }
}

void Kestrovaine::storeReadWord(int address, int word)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    lastReadWords.insert(address, word);
    if (parameter == invalidParameter)
        noteRawWord(address, word);
    const int previousStoring = storingAddress;
    storingAddress = address;
    parameter->setRegisterValue(word);
    storingAddress = previousStoring;
    // Working memory holds the word; what flash holds is not a read's to say.
    workingWords.insert(address, word);
    workingUnknown.remove(address);
    unansweredWords.remove(address);
    reportedSinceLoss.insert(address);
    noteDiscoveryWord(address, word);
    exchangedAddresses.insert(address);
    outOfLimitReads.remove(address);
    const int shown = parameter->getRegisterValue();
    if (shown != word && parameter->isWriteable())
        outOfLimitReads.insert(address, OutOfLimitRead{word, shown, false});
    judge(address, true);
}

bool Kestrovaine::getLastReadWord(int address, int& word) const
{
    return wordOf(lastReadWords, address, word);
}

bool Kestrovaine::isRawRegister(int address) const
{
    const Parameter* parameter = getParameter(address);
    return parameter && parameter == invalidParameter;
}

bool Kestrovaine::getRawWord(int address, int& word) const
{
    return wordOf(rawWords, address, word);
}

bool Kestrovaine::getWorkingWord(int address, int& word) const
{
    return !workingUnknown.contains(address) && wordOf(workingWords, address, word);
}

void Kestrovaine::noteRawWord(int address, int word)
{
    const int unsignedWord = word & 0xFFFF;
    rawWords.insert(address, unsignedWord);
    emit rawWordStored(address, unsignedWord);
}

void Kestrovaine::noteDiscoveryWord(int address, int word)
{
    if (address == MOTOR_DISCOVER_ADDR) {
        discoveryMayRun = word != 0;
        if (discoveryMayRun) {
            for (int changed : DISCOVERY_RESULT_ADDRS)
                discoveryMayChange.insert(changed);
        }
    } else if (!discoveryMayRun) {
        // Reported once the discovery ended: what it left is known.
        discoveryMayChange.remove(address);
    }
}

void Kestrovaine::settleOutOfLimitReads()
{
    // Limits follow other registers, which may have arrived after the word
    // (later in this reply or in this one rather than an earlier one). A word
    // that fits now is what the register shows, unless it was edited since.
    const QList<int> addresses = outOfLimitReads.keys();
    for (int address : addresses) {
        const OutOfLimitRead read = outOfLimitReads.value(address);
        Parameter* parameter = getParameter(address);
        if (parameter->heldRegisterValue(read.word) != read.word || parameter->getRegisterValue() != read.shown)
            continue;
        outOfLimitReads.remove(address);
        parameter->setRegisterValue(read.word);
        judge(address, true);
    }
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
    if (unsavedValues.contains(address) || !exchangedAddresses.contains(address))
        return;
    auto working = workingWords.constFind(address);
    if (working == workingWords.cend() || !movedByLimits(parameter, working.value()))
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
    for (const ControllerType& type : controllerTypes) {
        if (type.hwId == key) {
            currentType = type;
            return;
        }
    }
    for (const ControllerType& type : controllerTypes) {
        if (type.firmwareRevision == key) {
            currentType = type;
            return;
        }
    }
    currentType = controllerTypes.first();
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
    workingWords.insert(address, word);
    workingUnknown.remove(address);
    unansweredWords.remove(address);
    noteDiscoveryWord(address, word);
    exchangedAddresses.insert(address);
    judge(address, true);
}

void Kestrovaine::writeUnanswered(int address, const QList<int>& sentWords)
{
    for (int i = 0; i < sentWords.size(); ++i) {
        const int written = address + i;
        // A discovery command that may have arrived may have started one.
        if (written == MOTOR_DISCOVER_ADDR && sentWords.at(i) != 0)
            noteDiscoveryWord(written, sentWords.at(i));
        if (!activeParameters.contains(written) || isCommandRegister(written))
            continue;
        workingUnknown.insert(written);
        unansweredWords[written].append(sentWords.at(i));
        judge(written, true);
    }
}

void Kestrovaine::commitConfirmed()
{
    if (!flashKnown) {
        takeFlashFromWorkingMemory();
    } else {
        for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
            if (keptInFlash(it.value()) && !workingUnknown.contains(it.key()))
                flashWords.insert(it.key(), workingWords.value(it.key(), it.value()->getRegisterValue()));
        }
    }
    judgeAll();
}

bool Kestrovaine::isUncommitted(int address) const
{
    const auto flash = flashWords.constFind(address);
    if (!flashRecordInForce() || flash == flashWords.cend() || !keptInFlash(activeParameters.value(address)))
        return false;
    return workingUnknown.contains(address) || workingWords.value(address, flash.value()) != flash.value();
}

bool Kestrovaine::differsFromWorkingMemory(int address) const
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return false;
    const auto working = workingWords.constFind(address);
    if (working == workingWords.cend() || workingUnknown.contains(address))
        return true;
    return showsOtherThan(parameter, working.value());
}

bool Kestrovaine::flashRecordInForce() const
{
    return !awaitsIdentification();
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
        const auto flash = flashWords.constFind(address);
        if (flash != flashWords.cend()) {
            word = flash.value();
            return true;
        }
    }
    if (workingUnknown.contains(address))
        return false;
    word = workingWords.value(address, 0);
    return true;
}

void Kestrovaine::takeFlashFromWorkingMemory()
{
    flashWords.clear();
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        if (keptInFlash(it.value()) && !workingUnknown.contains(it.key()))
            flashWords.insert(it.key(), workingWords.value(it.key(), it.value()->getRegisterValue()));
    }
    flashKnown = true;
}

void Kestrovaine::judgeAll()
{
    // A register that was not unsaved showed what it was judged against, and
    // working memory held that too unless it differed from flash: only the
    // unsaved ones and those whose working memory differs from flash can be
    // judged otherwise.
    QSet<int> addresses(unsavedValues.keyBegin(), unsavedValues.keyEnd());
    for (auto it = flashWords.cbegin(); it != flashWords.cend(); ++it) {
        if (isUncommitted(it.key()))
            addresses.insert(it.key());
    }
    QList<int> ordered(addresses.cbegin(), addresses.cend());
    std::sort(ordered.begin(), ordered.end());
    for (int address : std::as_const(ordered))
        judge(address, true);
}

bool Kestrovaine::Identity::operator==(const Identity& other) const
{
    return model == other.model && modelId == other.modelId && revision == other.revision
           && hardwareIdAddress == other.hardwareIdAddress && hardwareId == other.hardwareId
           && serialNumberAddress == other.serialNumberAddress && serialNumber == other.serialNumber;
}

std::pair<int, int> Kestrovaine::identityRegisters() const
{
    const bool newest = currentType.firmwareRevision >= FIRST_NEW_GENERATION_REVISION;
    return newest ? std::make_pair(HARDWARE_VERS_V6_L1_ADDR, SERIAL_NUM_V6_ADDR)
                  : std::make_pair(HARDWARE_VERS_ADDR, SERIAL_NUM_ADDR);
}

QString Kestrovaine::identityKey() const
{
    const Identity now = controllerIdentity();
    return QStringLiteral("%1/%2/%3/%4:%5/%6:%7")
        .arg(now.model)
        .arg(now.modelId)
        .arg(now.revision)
        .arg(now.hardwareIdAddress)
        .arg(now.hardwareId)
        .arg(now.serialNumberAddress)
        .arg(now.serialNumber);
}

Kestrovaine::Identity Kestrovaine::controllerIdentity() const
{
    // The words the controller reported (an unsaved edit of a register does
    // not change which controller it is).
    const auto reported = [this](int address) {
        const auto it = workingWords.constFind(address);
        if (it != workingWords.cend())
            return it.value();
        const Parameter* parameter = getParameter(address);
        return parameter ? parameter->getRegisterValue() : 0;
    };
    const std::pair<int, int> registers = identityRegisters();
    Identity now;
    now.model = currentType.name;
    now.modelId = currentType.hwId;
    now.revision = reported(SOFTWARE_REVISION_LEVEL_ADDR);
    now.hardwareIdAddress = registers.first;
    now.hardwareId = reported(registers.first);
    now.serialNumberAddress = registers.second;
    now.serialNumber = reported(registers.second);
    return now;
}

bool Kestrovaine::isIdentified() const
{
    return identified;
}

bool Kestrovaine::awaitsIdentification() const
{
    return identityKnown && !identified;
}

void Kestrovaine::controllerLost()
{
    reportedSinceLoss.clear();
    // Lost again before anything was identified: what was known of the
    // controller identified last stands.
    if (!identified)
        return;
    // What the controller lost last reported of itself (its identity
    // registers may have been written since it was identified).
    identity = controllerIdentity();
    identified = false;
    discoveryChangedAtLoss = discoveryMayChange;
    agreeingWords.clear();
    for (auto it = flashWords.cbegin(); it != flashWords.cend(); ++it) {
        const int address = it.key();
        // Switched off and on, it holds what its flash holds; still powered,
        // what its working memory held, or a word sent that it may have taken.
        QList<int> words{ it.value(), workingWords.value(address, it.value()) };
        words.append(unansweredWords.value(address));
        agreeingWords.insert(address, words);
    }
    if (valid)
        judgeAll();
}

bool Kestrovaine::reportsAnotherController() const
{
    if (!awaitsIdentification())
        return false;
    const auto reportedOtherThan = [this](int address, int word) {
        return reportedSinceLoss.contains(address) && workingWords.value(address) != word;
    };
    if (reportedOtherThan(SOFTWARE_REVISION_LEVEL_ADDR, identity.revision)
        || reportedOtherThan(identity.hardwareIdAddress, identity.hardwareId)
        || reportedOtherThan(identity.serialNumberAddress, identity.serialNumber))
        return true;
    for (auto it = agreeingWords.cbegin(); it != agreeingWords.cend(); ++it) {
        if (discoveryChangedAtLoss.contains(it.key()))
            continue;
        if (reportedSinceLoss.contains(it.key()) && !it.value().contains(workingWords.value(it.key())))
            return true;
    }
    return false;
}

void Kestrovaine::identifyController()
{
    const Identity now = controllerIdentity();
    undoIdentification = IdentificationUndo{ identity, identityKnown, flashWords, flashKnown };
    const bool found = !identified;
    const bool another = awaitsIdentification() && (now != identity || reportsAnotherController());
    const bool first = !identityKnown;
    identity = now;
    identityKnown = true;
    identified = true;
    // The first read of a controller tells what its flash holds; nothing
    // known of the one before says anything about another one.
    if (first || another || !flashKnown)
        takeFlashFromWorkingMemory();
    if (found)
        judgeAll();
    if (another)
        emit anotherControllerIdentified();
}

void Kestrovaine::saveFirstReadValues()
{
    if (!firstReadValues.isEmpty())
        return;
    // What the controller reported (its working memory), not what is shown:
    // an edit the user made while the values were read is no value read.
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        if (isCommandRegister(it.key()) || !it.value()->isWriteable())
            continue;
        const bool reported = exchangedAddresses.contains(it.key()) && !workingUnknown.contains(it.key());
        firstReadValues.insert(it.key(), reported ? workingWords.value(it.key()) : it.value()->getRegisterValue());
    }
}

bool Kestrovaine::areFirstReadValuesSaved() const
{
    return !firstReadValues.isEmpty();
}

void Kestrovaine::clearFirstReadValues()
{
    firstReadValues.clear();
}

bool Kestrovaine::getFirstReadValue(int address, int& value) const
{
    auto it = firstReadValues.constFind(address);
    if (it == firstReadValues.cend())
        return false;
    value = it.value();
    return true;
}

void Kestrovaine::restoreFirstReadValues()
{
    // Without a snapshot there is nothing to go back to; storing 0 into every
    // writeable register would wipe the settings shown.
    if (firstReadValues.isEmpty())
        return;
    restoreTogether(firstReadValuesWhere([](Parameter*) { return true; }));
    emit resetTempSensorDropdown();
    emit resetPasDeviceDropdown();
}

void Kestrovaine::restoreLevel3FirstReadValues(const QMap<int, int>& otherValues)
{
    if (firstReadValues.isEmpty())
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
    applyRegisterValues(values);
    for (int address : unsavedBefore)
        parameterChanged(address);
}

QMap<int, int> Kestrovaine::firstReadValuesWhere(const std::function<bool(Parameter*)>& wanted) const
{
    QMap<int, int> values;
    for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
        Parameter* parameter = it.value();
        if (isCommandRegister(it.key()) || isRuntimeRegister(it.key()) || !parameter->isWriteable()
            || !wanted(parameter))
            continue;
        auto first = firstReadValues.constFind(it.key());
        if (first != firstReadValues.cend())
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
    // A command register is written only by the action that asks for it.
    if (!valid || isCommandRegister(address))
        return;
    judge(address, false);
}

void Kestrovaine::judge(int address, bool announceWhole)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
    const bool bitVector = asBitVector(parameter) != nullptr;
    const int displayed = KvNumeric::truncToInt(parameter->getValue());
    bool unsaved = false;
    // For a bit vector: the bits that differ.
    int differing = 0;
    if (valid && !isCommandRegister(address)) {
        int reference = 0;
        const bool known = referenceWord(address, reference);
        const bool shownDiffers = !known || showsOtherThan(parameter, reference);
        const bool workingDiffers = isUncommitted(address);
        unsaved = shownDiffers || workingDiffers;
        if (bitVector) {
            constexpr int ALL_BITS = (1 << BITS_PER_REGISTER) - 1;
            differing = known ? displayed ^ reference : ALL_BITS;
            if (workingDiffers) {
                differing |= workingUnknown.contains(address)
                                 ? ALL_BITS
                                 : workingWords.value(address) ^ flashWords.value(address);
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
