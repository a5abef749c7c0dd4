#include "kestrovaine.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

#include "bitvector.h"
#include "constants.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "kestrovaineinternal.h"
#include "kvnumeric.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterlibrary.h"

// The device model's dictionaries, lookups and the judging of each change.
// What it exchanged with the controller, the controller's identity and the
// user's edits are in the files kestrovaine_words.cpp,
// kestrovaine_identity.cpp and kestrovaine_edits.cpp.

using namespace kestrovaine_internal;

namespace {

// Registers above this address exist only on the newest controller generation.
constexpr int LAST_COMMON_ADDR = 511;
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
    chosenType = controllerTypes.first();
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
        // A register whose limits or scale move shows its own word held to
        // the new limits, worked out from the facts.
        parameter->setOwnWordSource([this, address]() { return ownWord(address); });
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
    const bool newGeneration = listsNewGenerationRegisters();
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
    // Kept once, in the identified controller's record: the model its words
    // told when it was identified (or its identity was last rewritten).
    const ControllerRecord* identified = connectionNow.identified ? records.currentRecord() : nullptr;
    return identified ? typeFor(identified->identity.modelId) : chosenType;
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
    return getControllerType().needsTemperatureTab;
}

bool Kestrovaine::displayOnCom2() const
{
    const int hwId = getControllerType().hwId;
    return hwId == 3 || hwId == 8 || hwId == 9;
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
    // Words held at their limits while changes were not judged (the first
    // read-all) count as unsaved from now on; they and the corrections the
    // views postpone until the model is valid are the program's.
    std::optional<ProgramsCorrection> correcting;
    if (valid) {
        correcting.emplace(this);
        for (auto it = activeParameters.cbegin(); it != activeParameters.cend(); ++it) {
            int word = 0;
            if (connectionNow.words.exchanged.contains(it.key()) && getWorkingWord(it.key(), word)
                && it.value()->getRegisterValue() != word)
                parameterChanged(it.key());
        }
    }
    emit validated(valid);
}

void Kestrovaine::setType(int key)
{
    chosenType = typeFor(key);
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
    const auto references = [this](int address) { return referencesOf(address); };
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

QList<int> Kestrovaine::referencesOf(int address) const
{
    QList<int> referred;
    const Parameter* parameter = activeParameters.value(address);
    if (!parameter)
        return referred;
    for (const QString& text : { parameter->getScaleFormulaString(), parameter->getOffsetString(),
                                 parameter->getMinString(), parameter->getMaxString() }) {
        for (int other : FormulaParser::referencedAddresses(text)) {
            if (other != address && activeParameters.contains(other) && !referred.contains(other))
                referred.append(other);
        }
    }
    std::sort(referred.begin(), referred.end());
    return referred;
}

QMap<int, int> Kestrovaine::wordsWorkedOut(const QMap<int, int>& own, bool followers) const
{
    QMap<int, int> words;
    // A formula reads a register worked out at the word worked out, at the
    // scale its own formulas give it then.
    const FormulaReferenceOverride workedOut([&words](const Parameter* referred) {
        const auto word = words.constFind(referred->getAddress());
        return referred->asValue(word != words.cend() ? word.value() : referred->getRegisterValue());
    });
    const QList<int> order = dependencyOrder();
    for (int address : order) {
        Parameter* parameter = activeParameters.value(address);
        const auto given = own.constFind(address);
        if (given != own.cend()) {
            words.insert(address, parameter->limitedRegisterValue(given.value()));
            continue;
        }
        if (!followers)
            continue;
        const QList<int> referred = referencesOf(address);
        if (std::none_of(referred.cbegin(), referred.cend(), [&words](int other) { return words.contains(other); }))
            continue;
        words.insert(address, parameter->limitedRegisterValue(ownWord(address).value_or(parameter->getRegisterValue())));
    }
    return words;
}

QList<int> Kestrovaine::valuesFollowing(const QList<int>& withheld) const
{
    // The words the controller keeps running for the registers withheld.
    QMap<int, int> controllers;
    for (int address : withheld) {
        int word = 0;
        if (activeParameters.contains(address) && connectionNow.workingWord(address, word))
            controllers.insert(address, word);
    }
    if (controllers.isEmpty())
        return {};
    QList<int> following;
    const QMap<int, int> words = wordsWorkedOut(controllers, true);
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (!controllers.contains(it.key()) && unsavedValues.contains(it.key())
            && activeParameters.value(it.key())->getRegisterValue() != it.value())
            following.append(it.key());
    }
    return following;
}

QList<int> Kestrovaine::applyRegisterValues(const QMap<int, int>& values)
{
    QList<int> clamped;
    if (values.isEmpty())
        return clamped;
    // Each register set here holds the value it was given: none is a
    // change another register follows. While the others are set, what each
    // shows is worked out from the value it was given.
    ++settingTogether;
    const QMap<int, int> outerValues = std::exchange(valuesBeingSet, values);
    for (auto it = outerValues.cbegin(); it != outerValues.cend(); ++it) {
        if (!valuesBeingSet.contains(it.key()))
            valuesBeingSet.insert(it.key(), it.value());
    }
    const auto together = qScopeGuard([this, &outerValues]() {
        valuesBeingSet = outerValues;
        --settingTogether;
    });
    const QList<int> order = dependencyOrder();
    QList<int> applied;
    for (int address : order) {
        auto value = values.constFind(address);
        if (value == values.cend())
            continue;
        Parameter* parameter = activeParameters.value(address);
        parameter->setRegisterValue(parameter->limitedRegisterValue(value.value()));
        applied.append(address);
    }
    // Settle: a value that a later one moved, and that fits again.
    for (int round = 0; round < 2; ++round) {
        bool moved = false;
        for (int address : std::as_const(applied)) {
            Parameter* parameter = activeParameters.value(address);
            const int shown = parameter->limitedRegisterValue(values.value(address));
            if (parameter->getRegisterValue() != shown) {
                parameter->setRegisterValue(shown);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    for (int address : std::as_const(applied)) {
        if (activeParameters.value(address)->getRegisterValue() != values.value(address))
            clamped.append(address);
        // What the user set is the value given, wherever the limits hold it.
        auto edit = editOwners.find(address);
        if (edit != editOwners.end())
            edit->raw = values.value(address);
    }
    std::sort(clamped.begin(), clamped.end());
    return clamped;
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

void Kestrovaine::parameterChanged(int address)
{
    Parameter* parameter = getParameter(address);
    if (!parameter)
        return;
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
