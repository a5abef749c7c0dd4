/*
 * Loads the register dictionary from a JSON file when the library is built. Each top-level member
 * is one register, keyed by its name read as an address. The name, readable, writeable and saved
 * members must have the expected types, while every other member falls back to a default. Once all
 * entries are built, the formula texts are searched for reference cycles. Any failure prints a
 * line to standard output, frees every definition and leaves the library unparsed, after which
 * every lookup answers with the placeholder definition, as it does for addresses the dictionary
 * lacks.
 */
#include "parameterlibrary.h"

#include <cstdio>

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "constants.h"
#include "formulaparser.h"
#include "kvnumeric.h"
#include "parameterdefinition.h"

namespace {

// Writes one line to standard output.
void printLine(const char* text)
{
    // The output is flushed at once, so each message appears when it is printed rather than when
    // the buffer fills.
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool hasType(const QJsonValue& value, int type)
{
    // The expected type constants are compared as plain ints against the QJsonValue type, so a
    // missing member, which reads as Undefined, fails unless a constant names that type.
    return static_cast<int>(value.type()) == type;
}

// A formula text given either as text or as a number; numbers take the
// six-significant-digit %g form.
bool readFormulaText(const QJsonValue& value, int textType, int numberType, QString* out)
{
    // When the value is neither type, *out keeps what the caller put there; that is how the scale
    // keeps "1" and min and max stay empty. Example: a number 0.1 gives "0.1", and 1234567 gives
    // "1.23457e+06".
    if (hasType(value, textType)) {
        *out = value.toString();
        return true;
    }
    if (hasType(value, numberType)) {
        *out = QString::number(value.toDouble(), 'g', 6);
        return true;
    }
    return false;
}

// Decimal member names become keys (0 when not a number), values become texts
// (empty when not a string).
QMap<int, QString>* readTextMap(const QJsonObject& object)
{
    auto* map = new QMap<int, QString>();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map->insert(it.key().toInt(), it.value().toString());
    return map;
}

// A chain of formula references that comes back to where it started, as the
// list of addresses along it (the first one repeated at the end), or empty.
// Every scale, offset, minimum and maximum text counts: evaluating any of
// them reads the display values of the registers it names, which run their
// own formulas, and each register re-applies its value when one of them
// changes. References to addresses the dictionary lacks end no chain.
QList<int> findFormulaCycle(const QMap<int, ParameterDefinition*>& definitions)
{
    // Edges lead only to addresses the dictionary holds, and each target is listed once per
    // register, however many of its four texts name it.
    QHash<int, QList<int>> edges;
    for (auto it = definitions.cbegin(); it != definitions.cend(); ++it) {
        const ParameterDefinition* d = it.value();
        QList<int> targets;
        for (const QString& text : {d->getScaling(), d->getOffset(), d->getMin(), d->getMax()}) {
            for (int address : FormulaParser::referencedAddresses(text)) {
                if (definitions.contains(address) && !targets.contains(address))
                    targets.append(address);
            }
        }
        edges.insert(it.key(), targets);
    }

    // Depth-first search without recursion; the path is the grey chain.
    enum Mark : char { White, Grey, Black };
    QHash<int, Mark> marks;
    for (auto it = definitions.cbegin(); it != definitions.cend(); ++it) {
        if (marks.value(it.key(), White) != White)
            continue;
        QList<std::pair<int, int>> path;   // address, next edge to follow
        path.append({it.key(), 0});
        marks.insert(it.key(), Grey);
        while (!path.isEmpty()) {
            auto& [address, next] = path.last();
            const QList<int>& targets = edges[address];
            // When every edge of the top register has been followed, it turns black and leaves the
            // path, and the search resumes at the register below it.
            if (next >= targets.size()) {
                marks.insert(address, Black);
                path.removeLast();
                continue;
            }
            // next is advanced here, before the target may be pushed, so this register resumes at
            // its following edge when the search comes back to it.
            const int target = targets.at(next++);
            const Mark mark = marks.value(target, White);
            // A grey target lies on the current path, so the path from it onward closes a cycle.
            // Example: if 10 names 20 and 20 names 10, the path is 10, 20 and target 10 gives [10,
            // 20, 10]; 10 naming itself gives [10, 10].
            if (mark == Grey) {
                QList<int> cycle;
                bool inCycle = false;
                for (const auto& step : path) {
                    inCycle = inCycle || step.first == target;
                    if (inCycle)
                        cycle.append(step.first);
                }
                cycle.append(target);
                return cycle;
            }
            // A black target needs nothing more: it is fully explored, and no chain from it leads
            // back onto the current path.
            if (mark == White) {
                marks.insert(target, Grey);
                path.append({target, 0});
            }
        }
    }
    return {};
}

} // namespace

ParameterLibrary::ParameterLibrary(QString path, QObject* parent)
    : QObject(parent), m_path(path), m_parsed(false), m_placeholder(nullptr)
{
    // The placeholder is built before parsing, so getParameterDefinition() never returns null. It
    // is named "invalid", has level 3, scale "1" and offset "0", and is neither readable,
    // writeable nor savable.
    m_placeholder = new ParameterDefinition(
        QStringLiteral("invalid"), 0, 0, QStringLiteral("1"), QString(), QString(), QString(),
        QStringLiteral("0"), 0, false, false, false, false, false, nullptr, nullptr,
        ParameterDefinition::TypeIndependent, 3, 1.0, QString(), nullptr);
    parseJSON();
}

ParameterLibrary::~ParameterLibrary()
{
    // Definitions and the placeholder have no QObject parent, so they must be deleted here.
    qDeleteAll(m_definitions);
    m_definitions.clear();
    delete m_placeholder;
}

QMap<int, ParameterDefinition*> ParameterLibrary::getAllDefinitions() const
{
    return m_definitions;
}

ParameterDefinition* ParameterLibrary::getParameterDefinition(int address) const
{
    // Until a parse has succeeded, every address gets the placeholder.
    if (m_parsed) {
        auto it = m_definitions.constFind(address);
        if (it != m_definitions.constEnd())
            return it.value();
    }
    return m_placeholder;
}

bool ParameterLibrary::isParsed() const
{
    return m_parsed;
}

void ParameterLibrary::parseJSON()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        printLine("Could not open JSON file.");
        const QByteArray message = "Error: " + file.errorString().toLocal8Bit();
        abortParse(message.constData());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // An empty or malformed file also lands here, because fromJson() then yields a null document,
    // which is not an object.
    if (!document.isObject()) {
        abortParse("Document is not object. Abort.");
        return;
    }

    const QJsonObject root = document.object();
    // QJsonObject lists its members in ascending order of their names as text.
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        // A member name that is not a decimal number reads as address 0. Members come in text
        // order, so "020" is met before "20"; both read as 20, and the entry named "20" is the one
        // kept.
        const int address = it.key().toInt();
        if (!it.value().isObject()) {
            abortParse("Parameter is not object. Abort.");
            return;
        }
        const QJsonObject entry = it.value().toObject();

        // These four members are required. A missing one, or one of another type, aborts the whole
        // parse and drops the entries already built.
        const QJsonValue nameValue = entry.value(NAME_KEY);
        if (!hasType(nameValue, NAME_TYPE)) {
            abortParse("Incorrect parameter item type (name). Abort.");
            return;
        }
        const QJsonValue readValue = entry.value(READABLE_KEY);
        if (!hasType(readValue, READABLE_TYPE)) {
            abortParse("Incorrect parameter item type (readable). Abort.");
            return;
        }
        const QJsonValue writeValue = entry.value(WRITEABLE_KEY);
        if (!hasType(writeValue, WRITEABLE_TYPE)) {
            abortParse("Incorrect parameter item type (writeable). Abort.");
            return;
        }
        const QJsonValue savedValue = entry.value(SAVED_KEY);
        if (!hasType(savedValue, SAVED_TYPE)) {
            abortParse("Incorrect parameter item type (saved). Abort.");
            return;
        }

        int defaultValue = -1;
        const QJsonValue defaultJson = entry.value(DEFAULT_KEY);
        if (hasType(defaultJson, DEFAULT_TYPE))
            defaultValue = KvNumeric::truncToInt(defaultJson.toDouble());

        QString scale = QStringLiteral("1");
        readFormulaText(entry.value(SCALE_KEY), SCALE_TYPE1, SCALE_TYPE2, &scale);
        // Decimals follow the scale unless the entry gives its own: 0 for a scale of exactly "1",
        // otherwise 2. A numeric scale of 1 also reads as "1" here.
        int decimals = (scale == QLatin1String("1")) ? 0 : 2;

        QString units;
        const QJsonValue unitsJson = entry.value(UNITS_KEY);
        if (hasType(unitsJson, UNITS_TYPE))
            units = unitsJson.toString();

        QString min;
        readFormulaText(entry.value(MIN_KEY), MIN_TYPE1, MIN_TYPE2, &min);
        QString max;
        readFormulaText(entry.value(MAX_KEY), MAX_TYPE1, MAX_TYPE2, &max);

        QString offset = QStringLiteral("0");
        const QJsonValue offsetJson = entry.value(OFFSET_KEY);
        // Unlike scale, minimum and maximum, the offset is taken only as text, so a numeric offset
        // leaves "0".
        if (hasType(offsetJson, OFFSET_TYPE))
            offset = offsetJson.toString();

        const QJsonValue decJson = entry.value(DEC_KEY);
        if (hasType(decJson, DEC_TYPE))
            decimals = KvNumeric::truncToInt(decJson.toDouble());

        double step = 1.0;
        const QJsonValue stepJson = entry.value(SINGLE_STEP);
        if (hasType(stepJson, STEP_TYPE))
            step = stepJson.toDouble();

        QString tooltip;
        const QJsonValue tooltipJson = entry.value(TOOLTIP_KEY);
        if (hasType(tooltipJson, TOOLTIP_TYPE))
            tooltip = tooltipJson.toString();

        bool isSigned = false;
        const QJsonValue signedJson = entry.value(SIGNED_KEY);
        if (hasType(signedJson, SIGNED_TYPE))
            isSigned = signedJson.toBool();

        QMap<int, QString>* bitDefs = nullptr;
        const QJsonValue bitJson = entry.value(BIT_DEFINITION_KEY);
        if (hasType(bitJson, BIT_DEFINITION_TYPE))
            bitDefs = readTextMap(bitJson.toObject());

        QMap<int, QString>* enumDefs = nullptr;
        const QJsonValue enumJson = entry.value(ENUM_DEFINITION_KEY);
        if (hasType(enumJson, ENUM_DEFINITION_TYPE))
            enumDefs = readTextMap(enumJson.toObject());

        ParameterDefinition::Type type = ParameterDefinition::TypeIndependent;
        const QJsonValue typeJson = entry.value(TYPE_KEY);
        if (hasType(typeJson, TYPE_TYPE)) {
            const QString typeText = typeJson.toString();
            // A type text that matches none of the three names, or a missing type, leaves the
            // register independent.
            if (typeText == ENUM_TYPE)
                type = ParameterDefinition::TypeEnum;
            else if (typeText == BIT_VECTOR_TYPE)
                type = ParameterDefinition::TypeBitVector;
            else if (typeText == DEPENDENT_TYPE)
                type = ParameterDefinition::TypeDependent;
        }

        int level = 3;
        const QJsonValue levelJson = entry.value(LEVEL_KEY);
        if (hasType(levelJson, ACCESS_LEVEL_TYPE))
            level = KvNumeric::truncToInt(levelJson.toDouble());

        auto* definition = new ParameterDefinition(
            nameValue.toString(), address, defaultValue, scale, units, min, max, offset,
            decimals, isSigned, readValue.toBool(), writeValue.toBool(), savedValue.toBool(),
            true, bitDefs, enumDefs, type, level, step, tooltip, nullptr);

        // A later member whose name reads as the same address replaces the earlier one.
        auto existing = m_definitions.find(address);
        if (existing != m_definitions.end()) {
            delete existing.value();
            existing.value() = definition;
        } else {
            m_definitions.insert(address, definition);
        }
    }

    // A formula that reaches its own register would recurse without end when
    // it is evaluated or re-applied.
    const QList<int> cycle = findFormulaCycle(m_definitions);
    // This runs after the loop, so the cycle search sees the final set of definitions,
    // replacements included.
    if (!cycle.isEmpty()) {
        QByteArray message;
        // A two-element cycle is a register naming itself, such as [12, 12]; longer cycles print
        // as "10 -> 20 -> 10".
        if (cycle.size() == 2) {
            message = "Formula of register " + QByteArray::number(cycle.first())
                + " refers to its own register. Abort.";
        } else {
            QStringList steps;
            for (int address : cycle)
                steps.append(QString::number(address));
            message = "Formulas of registers refer to each other in a cycle ("
                + steps.join(QStringLiteral(" -> ")).toLatin1() + "). Abort.";
        }
        abortParse(message.constData());
        return;
    }
    m_parsed = true;
}

// A null message prints nothing. In either case every definition is freed, so a failed parse never
// leaves part of a dictionary behind.
void ParameterLibrary::abortParse(char const* message)
{
    if (message)
        printLine(message);
    m_parsed = false;
    qDeleteAll(m_definitions);
    m_definitions.clear();
}

// Meta-object code kept in this object file, so that users of this class
// link only what it needs.
#include "moc_parameterlibrary.cpp"
