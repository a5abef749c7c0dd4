// Invariants of the compiled-in register dictionaries (":/BOD.json",
// ":/BOD_v6.json") and of the thermistor presets, checked through the same
// loader and formula parser the program uses.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

#include "bitvector.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterlibrary.h"

namespace {

using Type = ParameterDefinition::Type;

// Builds the expected key list of the active dictionary in ascending order: 0 to 511, eleven
// scattered addresses, then 2016 to 2025, which gives 512 + 11 + 10 = 533 entries. The order
// matters because dictionariesLoad compares this list with QMap keys, which always come back
// sorted.
QList<int> activeAddresses()
{
    QList<int> out;
    for (int a = 0; a < 512; ++a)
        out << a;
    out << 1683 << 1880 << 1881 << 1919 << 1928 << 1936 << 1952 << 1953 << 1974 << 1987
        << 1988;
    for (int a = 2016; a <= 2025; ++a)
        out << a;
    return out;
}

// These are the addresses the active dictionary has and the v6 dictionary lacks. There are twelve
// of them, so the v6 count is 533 - 12 = 521. Each one also appears in activeAddresses, so the
// filter in dictionariesLoad removes it there.
const QSet<int> kV6Missing = {1683, 1880, 1936, 1952, 1953, 1974,
                              1987, 1988, 2019, 2020, 2021, 2022};

// Parameters built the way the device model builds them, owned by the holder.
struct ParameterSet
{
    // Maps each address to a Parameter that the constructor allocates on the heap and the
    // destructor deletes. FormulaParser is handed this map by reference in parse().
    QMap<int, Parameter*> map;

    // The definition type picks the class: bit vectors get BitVector, enumerations get
    // EnumParameter, and every other type gets the base Parameter. The keys are copied from the
    // library's map, so each parameter sits under the same address as its definition.
    explicit ParameterSet(const ParameterLibrary& library)
    {
        const auto defs = library.getAllDefinitions();
        for (auto it = defs.cbegin(); it != defs.cend(); ++it) {
            ParameterDefinition* def = it.value();
            Parameter* p = nullptr;
            if (def->getType() == ParameterDefinition::TypeBitVector)
                p = new BitVector(def);
            else if (def->getType() == ParameterDefinition::TypeEnum)
                p = new EnumParameter(def);
            else
                p = new Parameter(def);
            map.insert(it.key(), p);
        }
    }
    // qDeleteAll frees every value. Copying is deleted, so two holders can never delete the same
    // pointers.
    ~ParameterSet() { qDeleteAll(map); }
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // Builds a new parser over the finished map on each call. Its boolean result is what the
    // formula tests verify first, before they inspect any Formula.
    bool parse()
    {
        FormulaParser parser(map);
        return parser.parseAllFormulas();
    }
};

// Registers reached by the reference nodes of a formula tree; a reference
// that found no register is reported as -1.
void collectReferences(FormulaNode* node, QSet<int>& out)
{
    // A null node ends the recursion, so an operator whose left or right child is null adds
    // nothing.
    if (!node)
        return;
    // Node type 0 is treated as an operator with two subtrees and type 2 as a register reference.
    // Every other node type adds no register.
    switch (node->getNodeType()) {
    case 0: {
        auto* op = qobject_cast<FormulaNodeMathOp*>(node);
        // A failing QVERIFY returns only from this helper. The failure is still recorded against
        // the running test, and the recursion stops at this node.
        QVERIFY(op);
        collectReferences(op->getLeft(), out);
        collectReferences(op->getRight(), out);
        break;
    }
    case 2: {
        auto* var = qobject_cast<FormulaNodeVar*>(node);
        QVERIFY(var);
        // A reference whose parameter pointer is null is stored as -1 rather than dropped, so
        // formulaReferences can tell that it went unresolved.
        out.insert(var->getParameter() ? var->getParameter()->getAddress() : -1);
        break;
    }
    default:
        break;
    }
}

// Returns an empty object on any failure: a file that cannot be opened, malformed JSON, or a
// top-level array. Callers then fail their size or key comparisons instead of reading garbage.
QJsonObject readJsonObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

} // namespace

// QTest runs these private slots in declaration order, with initTestCase first. Each slot ending
// in _data supplies the rows for the slot of the same name without the suffix, and that slot runs
// once per row.
class TestDictionary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dictionariesLoad_data();
    void dictionariesLoad();
    void registerClasses();
    void accessLevels();
    void kindsAndTexts();
    void valueTexts_data();
    void valueTexts();
    void bitTexts_data();
    void bitTexts();
    void datalogSelectors();
    void helpTexts_data();
    void helpTexts();
    void rawDocument();

    void formulasParse_data();
    void formulasParse();
    void formulaReferences_data();
    void formulaReferences();
    void formulaValues_data();
    void formulaValues();

    void spotChecks_data();
    void spotChecks();

    void thermistorPresets();

private:
    // Both libraries are loaded once in initTestCase and read by every test. Tests that set
    // register values do so on the Parameters of their own ParameterSet, not on these definitions.
    std::unique_ptr<ParameterLibrary> m_active;
    std::unique_ptr<ParameterLibrary> m_v6;
};

void TestDictionary::initTestCase()
{
    // The paths start with ":/", so these are the dictionaries compiled into the binary as Qt
    // resources. If either one fails to parse, initTestCase fails and QTest runs none of the other
    // tests.
    m_active = std::make_unique<ParameterLibrary>(QStringLiteral(":/BOD.json"));
    m_v6 = std::make_unique<ParameterLibrary>(QStringLiteral(":/BOD_v6.json"));
    QVERIFY2(m_active->isParsed(), ":/BOD.json did not load");
    QVERIFY2(m_v6->isParsed(), ":/BOD_v6.json did not load");
}

void TestDictionary::dictionariesLoad_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("count");
    // The counts follow from the lists above: 533 for the active set and 533 minus the twelve
    // kV6Missing addresses, 521, for v6.
    QTest::newRow("BOD.json") << true << 533;
    QTest::newRow("BOD_v6.json") << false << 521;
}

void TestDictionary::dictionariesLoad()
{
    QFETCH(bool, active);
    QFETCH(int, count);
    const ParameterLibrary& lib = active ? *m_active : *m_v6;
    const auto defs = lib.getAllDefinitions();
    QCOMPARE(defs.size(), count);

    // For the v6 row, the kV6Missing addresses are dropped from the expected list; for the active
    // row nothing is dropped. One QCOMPARE of the two lists then checks membership and order
    // together.
    QList<int> expected;
    for (int a : activeAddresses()) {
        if (active || !kV6Missing.contains(a))
            expected << a;
    }
    QCOMPARE(defs.keys(), expected);

    // Every definition sits under its own address, and nothing outside the
    // set resolves to anything but the placeholder.
    for (auto it = defs.cbegin(); it != defs.cend(); ++it)
        QCOMPARE(it.value()->getAddress(), it.key());
    // These probes sit just outside the populated ranges: 512 is one past the first block, 1682
    // one below the lowest high address, 2026 one past the last, and -1 is negative. The test
    // dereferences each result directly, so every lookup must return the "invalid" placeholder
    // rather than null.
    for (int a : {512, 1682, 2026, -1}) {
        QCOMPARE(lib.getParameterDefinition(a)->getName(), QStringLiteral("invalid"));
        QVERIFY(!lib.getParameterDefinition(a)->isWriteable());
    }
}

void TestDictionary::registerClasses()
{
    // ws counts writeable savable registers, wn writeable non-savable, rs read-only savable and rn
    // read-only non-savable. The expected totals 306 + 6 + 16 + 205 add up to 533, so each
    // definition is counted exactly once.
    int ws = 0, wn = 0, rs = 0, rn = 0;
    const auto defs = m_active->getAllDefinitions();
    for (ParameterDefinition* d : defs) {
        if (d->isWriteable())
            (d->isSavable() ? ws : wn)++;
        else
            (d->isSavable() ? rs : rn)++;
    }
    QCOMPARE(ws, 306);
    QCOMPARE(wn, 6);
    QCOMPARE(rs, 16);
    QCOMPARE(rn, 205);

    // The writeable registers the controller does not keep in flash.
    QList<int> volatileWrites;
    // QMap iteration runs in ascending address order, so the list can be compared with a sorted
    // literal. Its six entries match the wn count above.
    for (ParameterDefinition* d : defs) {
        if (d->isWriteable() && !d->isSavable())
            volatileWrites << d->getAddress();
    }
    QCOMPARE(volatileWrites, (QList<int>{480, 481, 508, 509, 510, 511}));
}

void TestDictionary::accessLevels()
{
    // A histogram of access levels: 489 + 2 + 7 + 35 = 533. The elevated list collects levels 1
    // and 2 only, which gives nine addresses, the 2 + 7 of the histogram.
    QMap<int, int> levels;
    QList<int> elevated;
    const auto defs = m_active->getAllDefinitions();
    for (ParameterDefinition* d : defs) {
        levels[d->getLevel()]++;
        if (d->getLevel() == 1 || d->getLevel() == 2)
            elevated << d->getAddress();
    }
    QCOMPARE(levels, (QMap<int, int>{{0, 489}, {1, 2}, {2, 7}, {3, 35}}));
    QCOMPARE(elevated, (QList<int>{6, 12, 13, 23, 24, 25, 58, 1880, 1881}));
}

void TestDictionary::kindsAndTexts()
{
    // Counts definitions per type, keyed by the enum value as an int. The expected 455 + 23 + 35 +
    // 20 add up to 533.
    QMap<int, int> kinds;
    int enumTexts = 0, bitTexts = 0;
    const auto defs = m_active->getAllDefinitions();
    for (ParameterDefinition* d : defs) {
        kinds[d->getType()]++;
        const bool isEnum = d->getType() == ParameterDefinition::TypeEnum;
        const bool isBits = d->getType() == ParameterDefinition::TypeBitVector;
        // Exactly the enumerations carry value texts, exactly the bit vectors bit texts.
        QVERIFY2((d->getEnumDefs() != nullptr) == isEnum, qPrintable(d->getName()));
        // Both equivalences are checked for every definition, so a non-enum that carries value
        // texts fails just as an enum without them does.
        QVERIFY2((d->getBitDefs() != nullptr) == isBits, qPrintable(d->getName()));
        if (isEnum) {
            QVERIFY(!d->getEnumDefs()->isEmpty());
            // Summed over all 35 enumerations; with the datalog selectors included the total is
            // 175 + 510 + 1536 = 2221.
            enumTexts += d->getEnumDefs()->size();
        }
        if (isBits) {
            QVERIFY(!d->getBitDefs()->isEmpty());
            bitTexts += d->getBitDefs()->size();
            for (auto it = d->getBitDefs()->cbegin(); it != d->getBitDefs()->cend(); ++it) {
                // Bit keys must lie in 0 to 15, the sixteen bit positions, and no bit text may be
                // empty. This caps each bit vector at sixteen texts.
                QVERIFY(it.key() >= 0 && it.key() <= 15);
                QVERIFY(!it.value().isEmpty());
            }
        }
    }
    // 257 "Controller Status" is typed "Bit vector", which reads as an ordinary register.
    QCOMPARE(kinds, (QMap<int, int>{{ParameterDefinition::TypeIndependent, 455},
                                    {ParameterDefinition::TypeDependent, 23},
                                    {ParameterDefinition::TypeEnum, 35},
                                    {ParameterDefinition::TypeBitVector, 20}}));
    // 31 listed enumerations (175 texts) + four datalog selectors (510 + 3 x 512).
    QCOMPARE(enumTexts, 175 + 510 + 3 * 512);
    // Summed over the 20 bit vectors. The range check above allows at most 20 x 16 = 320.
    QCOMPARE(bitTexts, 274);
}

void TestDictionary::valueTexts_data()
{
    // Each row gives a register, its number of value texts, one key and that key's text. Keys are
    // not positions 0 to count-1: address 4 has six texts but uses keys 12 and 1152, and 476 has
    // two texts, one of them under key 2.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("4 first") << 4 << 6 << 12 << "1200";
    QTest::newRow("4 last") << 4 << 6 << 1152 << "115200";
    QTest::newRow("11") << 11 << 3 << 2 << "Torque Mode With Speed Limiting";
    QTest::newRow("64") << 64 << 6 << 576 << "57600";
    QTest::newRow("66") << 66 << 10 << 9 << "Big Stone";
    QTest::newRow("76") << 76 << 10 << 1 << "SWCLD open 9 mode";
    QTest::newRow("77") << 77 << 3 << 1 << "Hall sensor start and sensorless run";
    QTest::newRow("112 upper case") << 112 << 5 << 2 << "ENGLISH - km";
    // Keys 2 and 3 of register 112 hold texts that differ only in letter case. Both must survive
    // loading as separate entries.
    QTest::newRow("112 mixed case") << 112 << 5 << 3 << "English - km";
    QTest::newRow("137") << 137 << 4 << 2 << "Analog Input 4 (BMS)";
    QTest::newRow("140") << 140 << 6 << 5 << "Remote Speed";
    QTest::newRow("178") << 178 << 3 << 1 << "Both Cranks (Default)";
    QTest::newRow("208") << 208 << 6 << 0 << "Serial (ie. commands over network)";
    QTest::newRow("209") << 209 << 6 << 2
                         << "Analogue 10V with 0V = 0% and 10V = 100% state of charge";
    QTest::newRow("210") << 210 << 20 << 19 << "Reserved";
    QTest::newRow("211") << 211 << 10 << 9 << "Dyname Torque";
    QTest::newRow("247") << 247 << 7 << 5 << "Network voltage";
    QTest::newRow("249") << 249 << 5 << 4 << "Bidirectional Throttle";
    QTest::newRow("476") << 476 << 2 << 2 << "RUN";
    QTest::newRow("481") << 481 << 7 << 6 << "Check motor phase connections";
    QTest::newRow("489") << 489 << 6 << 5 << "BMS Bootload";
    QTest::newRow("493") << 493 << 3 << 0 << "OFF";
    QTest::newRow("1928") << 1928 << 2 << 1 << "Cruise";
    QTest::newRow("1936") << 1936 << 5 << 4 << "Bidirectional Throttle";
}

void TestDictionary::valueTexts()
{
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, key);
    QFETCH(QString, text);
    // getEnumDefs can be null for a non-enum, so the QVERIFY comes first. contains is checked
    // before value because value returns an empty string for a missing key, and that failure would
    // otherwise look like a wrong text.
    QMap<int, QString>* defs = m_active->getParameterDefinition(address)->getEnumDefs();
    QVERIFY(defs);
    QCOMPARE(defs->size(), count);
    QVERIFY(defs->contains(key));
    QCOMPARE(defs->value(key), text);
}

void TestDictionary::bitTexts_data()
{
    // A count below 16 marks a bit vector with gaps or fewer bits. Register 207 has eight texts
    // and none for bit 0, and 403 has three.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QString>("text");
    QTest::newRow("6") << 6 << 16 << 14 << "Current scaling x8";
    QTest::newRow("58") << 58 << 16 << 15 << "Virtual IO For Testing";
    QTest::newRow("127") << 127 << 16 << 0 << "Swap motor phase Blue & Green";
    QTest::newRow("174") << 174 << 16 << 3 << "Enable Plug Braking";
    QTest::newRow("207 (no bit 0)") << 207 << 8 << 10 << "No Assist Enabled";
    QTest::newRow("212") << 212 << 16 << 6 << "Enable Virtual Freewheeling";
    QTest::newRow("258") << 258 << 16 << 15
                         << "Instantaneous controller under voltage (flash code 2,8)";
    QTest::newRow("269") << 269 << 16 << 5 << "Motor Hall sensor fault";
    QTest::newRow("276") << 276 << 14 << 13 << "Remote Spd Rating SW";
    QTest::newRow("277") << 277 << 16 << 15 << "Throttle Fault converted to Warning";
    QTest::newRow("295") << 295 << 16 << 11 << "Brake light";
    QTest::newRow("299") << 299 << 16 << 10
                         << "Dyname Torque Sensor Voltage Outside Range (flash code 4,3)";
    QTest::newRow("327") << 327 << 16 << 7 << "Throttle";
    QTest::newRow("403") << 403 << 3 << 2 << "POD Bottom Button";
    QTest::newRow("418") << 418 << 7 << 6 << "Hall Stall";
    QTest::newRow("488") << 488 << 2 << 1 << "Cruise Enable";
    QTest::newRow("496") << 496 << 16 << 9 << "HDQ";
    QTest::newRow("1880") << 1880 << 16 << 4 << "Charge Bootstrap Cap";
    QTest::newRow("1919") << 1919 << 16 << 7 << "Ignore Low Throttle Outside Range Fault";
    QTest::newRow("1974") << 1974 << 16 << 2
                          << "Throttle=Speed mode, Pedal=Torque with speed limiting";
}

void TestDictionary::bitTexts()
{
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, bit);
    QFETCH(QString, text);
    QMap<int, QString>* defs = m_active->getParameterDefinition(address)->getBitDefs();
    QVERIFY(defs);
    QCOMPARE(defs->size(), count);
    // There is no contains check here: value returns an empty string for a missing bit, which can
    // never equal the non-empty expected text, so a missing bit still fails.
    QCOMPARE(defs->value(bit), text);
}

void TestDictionary::datalogSelectors()
{
    // The value texts of the four datalog selectors name registers: value v is labelled with the
    // name of register v.
    for (int selector : {184, 185, 186, 187}) {
        ParameterDefinition* def = m_active->getParameterDefinition(selector);
        QCOMPARE(def->getType(), ParameterDefinition::TypeEnum);
        QMap<int, QString>* texts = def->getEnumDefs();
        QVERIFY(texts);
        QCOMPARE(texts->size(), selector == 184 ? 510 : 512);
        // A map of 512 keys bounded by 0 and 511 has no gaps. For 184, the 510 keys in the same
        // bounds leave exactly two gaps, the ones checked below.
        QCOMPARE(texts->firstKey(), 0);
        QCOMPARE(texts->lastKey(), 511);
        for (int v = 0; v < 512; ++v) {
            // Values 306 and 307 are the only ones missing from selector 184, which is where 512 -
            // 2 = 510 comes from.
            if (selector == 184 && (v == 306 || v == 307)) {
                QVERIFY(!texts->contains(v));
                continue;
            }
            // Value 70 is the one exception to the name rule. Its text is "(Rated System
            // Voltage)", while register 70's name in spotChecks is "Rated System Voltage
            // (generally leave as-is)".
            const QString expected = v == 70 ? QStringLiteral("(Rated System Voltage)")
                                             : m_active->getParameterDefinition(v)->getName();
            QCOMPARE(texts->value(v), expected);
        }
    }
}

void TestDictionary::helpTexts_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("has");

    // Row labels of the setup tabs and the motion-fault page that take their
    // tooltip from the dictionary.
    const QList<int> shown = {
        7,   8,   9,   10,  47,  48,  51,  52,  53,  63,  70,  71,  72,  73,  74,  75,
        77,  78,  90,  91,  92,  93,  94,  95,  96,  97,  98,  106, 108, 109, 110, 122,
        124, 127, 129, 141, 142, 147, 148, 149, 150, 151, 152, 154, 155, 156, 173, 175,
        176, 177, 178, 179, 180, 181, 182, 183, 194, 195, 205, 206, 208, 211, 213, 214,
        215, 216, 219, 220, 221, 222, 223, 224, 225, 227, 228, 229, 230, 231, 232, 233,
        234, 235, 241, 245, 246, 250, 251, 253, 254, 261, 349, 398};
    // addRow formats the row names, for example "7 has", and these names must be unique. The "has
    // none" list shares no address with this one.
    for (int a : shown)
        QTest::addRow("%d has", a) << a << true;
    // Rows whose form tooltip must stay visible.
    for (int a : {99, 100, 101, 102, 103, 104, 105, 298, 174, 212, 1919})
        QTest::addRow("%d has none", a) << a << false;
}

void TestDictionary::helpTexts()
{
    QFETCH(int, address);
    QFETCH(bool, has);
    // A tooltip must be non-empty exactly when the row expects one. A present tooltip also may not
    // have leading or trailing whitespace or contain a double space.
    const QString tip = m_active->getParameterDefinition(address)->getTooltip();
    QCOMPARE(!tip.isEmpty(), has);
    if (has) {
        QVERIFY2(tip == tip.trimmed(), qPrintable(tip));
        QVERIFY2(!tip.contains(QStringLiteral("  ")), qPrintable(tip));
    }

    // The total is checked once.
    if (address == 7) {
        // Address 7 is the first data row, so this dictionary-wide count runs exactly once. The
        // shown list holds 92 addresses against a total of 96, so four registers outside the list
        // also carry help text.
        int count = 0;
        const auto defs = m_active->getAllDefinitions();
        for (ParameterDefinition* d : defs)
            count += d->getTooltip().isEmpty() ? 0 : 1;
        QCOMPARE(count, 96);
    }
}

// What the loader cannot show: the JSON types as written.
void TestDictionary::rawDocument()
{
    // Reads the resource directly rather than through ParameterLibrary, so the JSON value types
    // can be checked. The top-level keys are the addresses as strings, and there must be as many
    // as the loader reports.
    const QJsonObject doc = readJsonObject(QStringLiteral(":/BOD.json"));
    QCOMPARE(doc.size(), 533);
    for (auto it = doc.constBegin(); it != doc.constEnd(); ++it) {
        const QJsonObject e = it.value().toObject();
        const QByteArray where = it.key().toUtf8();
        // Each entry must carry "read" as a JSON boolean set to true; a number or a string fails
        // the isBool check.
        QVERIFY2(e.value("read").isBool() && e.value("read").toBool(), where);
        // The access level is written for every register, level 0 included.
        QVERIFY2(e.value("accessLevel").isDouble(), where);
        QVERIFY2(e.value("type").isString(), where);
        // No entry writes an "offset" key. The loader still reports an offset of "0" everywhere,
        // as formulasParse and spotChecks require.
        QVERIFY2(!e.contains("offset"), where);
        // toInt(-1) turns a missing or non-integer "address" field into -1, and -1 cannot equal
        // any of the numeric keys.
        QCOMPARE(e.value("address").toInt(-1), it.key().toInt());
    }

    // A number for "scale" becomes its six-digit text, a string stays as written.
    struct ScaleForm
    {
        int address;
        bool isString;
    };
    // Registers stored with a numeric scale and with a string scale. Taken with spotChecks, 79 is
    // stored as a number and loads as "91.0222", while 130 is stored as text and keeps
    // "91.02222222".
    const ScaleForm forms[] = {{7, false},   {79, false},  {130, true},  {131, true},
                               {132, true},  {137, true},  {196, true},  {197, true},
                               {205, true},  {206, true},  {213, false}, {278, false},
                               {460, false}, {33, true},   {1683, false}};
    for (const ScaleForm& f : forms) {
        // A missing register yields an undefined value whose toObject is empty, so its scale is
        // neither a string nor a double and the check fails.
        const QJsonValue scale = doc.value(QString::number(f.address)).toObject().value("scale");
        QVERIFY2(f.isString ? scale.isString() : scale.isDouble(),
                 qPrintable(QString::number(f.address)));
    }

    // The second dictionary follows the same rules.
    const QJsonObject v6 = readJsonObject(QStringLiteral(":/BOD_v6.json"));
    // The raw v6 document must hold the same 521 entries the loader reports.
    QCOMPARE(v6.size(), 521);
    for (auto it = v6.constBegin(); it != v6.constEnd(); ++it)
        QVERIFY2(it.value().toObject().value("accessLevel").isDouble(), it.key().toUtf8());
}

void TestDictionary::formulasParse_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("BOD.json") << true;
    QTest::newRow("BOD_v6.json") << false;
}

void TestDictionary::formulasParse()
{
    QFETCH(bool, active);
    // Each row builds and parses its own set, and the set is destroyed when the function returns.
    ParameterSet set(active ? *m_active : *m_v6);
    QVERIFY(set.parse());

    // std::as_const keeps the range-for from detaching the QMap.
    for (Parameter* p : std::as_const(set.map)) {
        const QByteArray where = QByteArray::number(p->getAddress());
        // Scale and offset formulas must exist for every parameter, even when the texts are just
        // "1" and "0". A min or max formula must exist exactly when its text is non-empty, so an
        // empty bound produces no formula at all.
        QVERIFY2(p->getScaleFormula(), where);
        QVERIFY2(p->getOffsetFormula(), where);
        QCOMPARE(p->getOffsetString(), QStringLiteral("0"));
        QCOMPARE(p->getMinFormula() != nullptr, !p->getMinString().isEmpty());
        QCOMPARE(p->getMaxFormula() != nullptr, !p->getMaxString().isEmpty());
        // No text needs the exponent form, which the formula language cannot read.
        for (const QString& text : {p->getScaleFormulaString(), p->getMinString(),
                                    p->getMaxString()})
            QVERIFY2(!text.contains(QLatin1Char('e')), qPrintable(text));
    }
}

void TestDictionary::formulaReferences_data()
{
    // Reuses the two rows of formulasParse, so both dictionaries are walked.
    formulasParse_data();
}

void TestDictionary::formulaReferences()
{
    QFETCH(bool, active);
    ParameterSet set(active ? *m_active : *m_v6);
    QVERIFY(set.parse());

    // Every reference reaches a register of the dictionary (the texts' p[N] and
    // the parsed trees agree), and no register depends on itself.
    static const QRegularExpression refPattern(QStringLiteral("p\\[(\\d{1,4})\\]"));
    QMap<int, QSet<int>> graph;
    for (Parameter* p : std::as_const(set.map)) {
        QSet<int> fromTrees;
        // All four formula roles contribute. Min and max may be null, hence the check before
        // walking.
        for (Formula* f : {p->getScaleFormula(), p->getOffsetFormula(), p->getMinFormula(),
                           p->getMaxFormula()}) {
            if (f)
                collectReferences(f->getRootTree(), fromTrees);
        }
        QSet<int> fromTexts;
        for (const QString& text : {p->getScaleFormulaString(), p->getOffsetString(),
                                    p->getMinString(), p->getMaxString()}) {
            auto it = refPattern.globalMatch(text);
            while (it.hasNext())
                fromTexts.insert(it.next().captured(1).toInt());
        }
        // -1 comes from collectReferences and marks a reference node that found no register.
        QVERIFY2(!fromTrees.contains(-1), qPrintable(QString::number(p->getAddress())));
        // Comparing sets makes repeats collapse, so "40.96 * 100 * p[70] / p[73]" yields {70, 73}
        // on both sides.
        QCOMPARE(fromTrees, fromTexts);
        for (int ref : fromTexts)
            QVERIFY2(set.map.contains(ref), qPrintable(QStringLiteral("%1 -> p[%2]")
                                                           .arg(p->getAddress())
                                                           .arg(ref)));
        // Each register maps to the registers its formulas read. These edges feed the cycle search
        // and the final union.
        graph.insert(p->getAddress(), fromTexts);
    }

    // Depth-first search for a cycle.
    QMap<int, int> state; // 1 visiting, 2 done
    QString cycle;
    // The lambda is stored in a std::function so it can call itself. Meeting a neighbour still
    // marked 1 means a back edge, that is a cycle, and that edge is saved for the failure message.
    std::function<bool(int)> visit = [&](int a) {
        state[a] = 1;
        for (int b : graph.value(a)) {
            if (state.value(b) == 1) {
                cycle = QStringLiteral("%1 -> %2").arg(a).arg(b);
                return false;
            }
            if (state.value(b) == 0 && !visit(b))
                return false;
        }
        state[a] = 2;
        return true;
    };
    // Starting from every unvisited register reaches disconnected parts of the graph. state
    // persists across starts, so each register is expanded only once overall.
    for (int a : graph.keys()) {
        if (state.value(a) == 0)
            QVERIFY2(visit(a), qPrintable(cycle));
    }

    // The registers the formulas depend on, as a whole.
    QSet<int> referenced;
    for (const QSet<int>& refs : std::as_const(graph))
        referenced.unite(refs);
    // These ten registers must be the complete set that any formula reads, and the same set for
    // both dictionaries, since both rows run this comparison.
    QCOMPARE(referenced, (QSet<int>{0, 15, 19, 70, 71, 72, 73, 78, 124, 212}));
}

void TestDictionary::formulaValues_data()
{
    // Each row sets the registers in setAddresses to the raws at the same index, then evaluates
    // the scale or max formula of one other register.
    QTest::addColumn<QList<int>>("setAddresses");
    QTest::addColumn<QList<int>>("setRaws");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("role");
    QTest::addColumn<double>("expected");

    using L = QList<int>;
    // "p[15] > 30 * 30 + 60": 90 V controllers above a voltage gain of 30, else 60 V.
    QTest::newRow("147 max, high gain") << L{15} << L{31 * 256} << 147 << "max" << 90.0;
    // Raws are written as gain x 256. The expected 90 and 60 hold only if the comparison is
    // applied before the product: (31 > 30) * 30 + 60 = 90 and (20 > 30) * 30 + 60 = 60.
    QTest::newRow("147 max, low gain") << L{15} << L{20 * 256} << 147 << "max" << 60.0;
    QTest::newRow("194 max, high gain") << L{15} << L{40 * 256} << 194 << "max" << 90.0;
    // "p[212] b 6 * 5": 5 A only with virtual freewheeling enabled.
    QTest::newRow("173 max, bit 6 set") << L{212} << L{0x40} << 173 << "max" << 5.0;
    // 0x40 is bit 6 alone and 0xBF is every other bit of the low byte, so "b" picks one bit: 1 x 5
    // = 5 when it is set and 0 x 5 = 0 when it is clear.
    QTest::newRow("173 max, bit 6 clear") << L{212} << L{0xBF} << 173 << "max" << 0.0;
    // "0.75 * p[0] - 1"
    QTest::newRow("71 max") << L{0} << L{100} << 71 << "max" << 74.0;
    // Register 0 has scale "1", so with raw 100 the bound is 0.75 x 100 - 1 = 74, and with raw 60
    // it is 0.75 x 60 - 1 = 44.
    QTest::newRow("155 max") << L{0} << L{60} << 155 << "max" << 44.0;
    // "40.96 * 100 / p[70]"
    QTest::newRow("141 scale") << L{70} << L{48} << 141 << "scale" << 4096.0 / 48.0;
    // "(40.96 * 100 / p[70])"
    QTest::newRow("194 scale") << L{70} << L{48} << 194 << "scale" << 4096.0 / 48.0;
    // "40.96 * 100 * p[70] / p[73]"
    QTest::newRow("155 scale") << L{70, 73} << L{48, 1000} << 155 << "scale"
                               << 4096.0 * 48.0 / 1000.0;
    // "p[78] / 60"
    QTest::newRow("108 scale") << L{78} << L{6} << 108 << "scale" << 0.1;
    // "40.96 * 100 / p[19]" with "BMS Gain" 1024 * 2 (2 V/V)
    QTest::newRow("93 scale") << L{19} << L{2048} << 93 << "scale" << 2048.0;
    // "1024 * 16 * 6.283 * p[72] / 15 / p[71]"; Kv is scaled by p[70], and the
    // phase current is held below 0.75 * p[0] - 1, so the rating comes first.
    QTest::newRow("179 scale") << L{0, 70, 71, 72} << L{100, 48, 60, 48 * 10} << 179 << "scale"
                               << 1024.0 * 16 * 6.283 * 10.0 / 15.0 / 60.0;
    // The expected 4096 / 32 = 128 requires p[124] to read 32 from the raw 256 x 32.
    QTest::newRow("251 scale") << L{124} << L{256 * 32} << 251 << "scale" << 4096.0 / 32.0;
}

void TestDictionary::formulaValues()
{
    QFETCH(QList<int>, setAddresses);
    QFETCH(QList<int>, setRaws);
    QFETCH(int, address);
    QFETCH(QString, role);
    QFETCH(double, expected);

    // A fresh set per row keeps register values set in one row out of the next.
    ParameterSet set(*m_active);
    QVERIFY(set.parse());
    // The referenced registers are set before evaluate() is called, so the result is computed from
    // these raws.
    for (int i = 0; i < setAddresses.size(); ++i)
        set.map.value(setAddresses.at(i))->setRegisterValue(setRaws.at(i));

    Parameter* p = set.map.value(address);
    QVERIFY(p);
    // Any role other than "max" selects the scale formula; the rows use only "max" and "scale".
    Formula* f = role == QLatin1String("max") ? p->getMaxFormula() : p->getScaleFormula();
    QVERIFY(f);
    const double got = f->evaluate();
    // The tolerance is relative, 1e-9 times the magnitude of the expected value, but never below
    // an absolute 1e-9, which is what the 0.0 row of 173 relies on. The message prints both values
    // to 12 significant digits.
    QVERIFY2(qAbs(got - expected) < 1e-9 * qMax(1.0, qAbs(expected)),
             qPrintable(QStringLiteral("%1, expected %2").arg(got, 0, 'g', 12).arg(expected, 0, 'g', 12)));
}

void TestDictionary::spotChecks_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<bool>("writeable");
    QTest::addColumn<bool>("savable");
    QTest::addColumn<int>("level");

    // The type column is an int, so the enum values are stored as ints and spotChecks casts
    // getType() to int before comparing.
    const int I = ParameterDefinition::TypeIndependent;
    const int D = ParameterDefinition::TypeDependent;
    const int E = ParameterDefinition::TypeEnum;
    const int B = ParameterDefinition::TypeBitVector;
    // none is a null QString standing for an absent min or max, and q wraps the bounds that are
    // present.
    const QString none;
    const bool t = true, f = false;

    // The row name is the address, and the values are appended in the order the columns were
    // declared; each QFETCH relies on that order and on the column types.
    auto row = [&](int a, const char* name, const char* units, int type, const char* scale,
                   int dec, const QString& min, const QString& max, double step, bool sgn,
                   bool w, bool s, int level) {
        QTest::addRow("%d", a) << a << QString::fromUtf8(name) << QString::fromUtf8(units)
                               << type << QString::fromUtf8(scale) << dec << min << max << step
                               << sgn << w << s << level;
    };
    const auto q = [](const char* s) { return QString::fromUtf8(s); };

    row(0, "Controller Output Current Rating", "A", I, "1", 0, none, none, 1, f, t, t, 3);
    row(4, "Baud Rate", "kbps", E, "1", 0, none, none, 1, f, t, t, 0);
    row(6, "HW Configuration Vector", "", B, "1", 0, none, none, 1, f, t, t, 2);
    row(16, "Phase Current Gain Green", "A/V", I, "64", 2, none, none, 1, t, t, t, 3);
    // Every dependent row here has a scale that reads some p[N]. A referencing scale does not make
    // a register dependent, though: 93, 179 and 251 are independent.
    row(33, "DC Voltage Trip Clear Hysterisis", "V", D, "40.96 * 100 / p[70]", 2, none, none,
        1, f, t, t, 3);
    row(47, "POST - Open Circuit Voltage Test Window", "V (norm)", I, "4096", 2, q("0"),
        q("0.5"), 0.01, f, t, t, 3);
    row(48, "High/Lowside Turn On Voltage Test Window", "V (norm)", I, "4096", 2, q("0"),
        q("0.15"), 0.01, f, t, t, 3);
    row(55, "PLL Ki", "", I, "0.03125", 2, none, none, 1, f, t, t, 0);
    row(63, "Motor Stall Timeout", "ms", I, "1", 0, q("100"), q("5000"), 10, f, t, t, 0);
    row(67, "Saved Software Revision", "", I, "1000", 3, none, none, 1, f, f, t, 0);
    row(70, "Rated System Voltage (generally leave as-is)", "V", I, "1", 0, q("28"), q("84"),
        0.2, f, t, t, 0);
    row(71, "Max Phase Current", "A", I, "1", 0, q("25"), q("0.75 * p[0] - 1"), 1, f, t, t, 0);
    row(72, "Kv", "RPM/V", D, "p[70]", 2, none, none, 1, f, t, t, 0);
    row(79, "Hall Offset", "deg", I, "91.0222", 3, none, none, 1, f, t, t, 0);
    row(80, "Hall Sector[0]", "", I, "1", 0, none, none, 1, t, t, t, 0);
    row(86, "Hall Sector[6]", "", I, "1", 0, none, none, 1, f, t, t, 0);
    row(93, "Temperature Voltage at 0C", "V", I, "40.96 * 100 / p[19]", 3, none, none, 0.01,
        f, t, t, 0);
    row(98, "Temperature Voltage at 125C", "V", I, "40.96 * 100 / p[19]", 3, none, none, 0.01,
        f, t, t, 0);
    row(106, "Autostart Injection Current", "A", D, "4096 / p[71]", 1, none, none, 1, f, t, t,
        0);
    row(108, "Autostart Max RPM", "RPM", D, "p[78] / 60", 0, none, none, 1, f, t, t, 0);
    row(129, "Max Field Weakening Current", "A", D, "40.96 * 100 / p[71]", 2, q("0"),
        q("0.75 * p[0] - 1"), 0.1, f, t, t, 0);
    row(130, "Spare L0 Parameter", "", I, "91.02222222", 2, none, none, 1, f, t, t, 0);
    row(131, "Rated Motor Power (Street mode Throttle power)", "W", I, "1", 0, none, none, 1,
        f, t, t, 0);
    row(132, "Pedalec Sensorless Open Loop Starting Current", "pu A", I, "4096", 2, none, none,
        1, f, t, t, 0);
    row(137, "Motor Temperature Source", "", E, "1", 0, none, none, 1, f, t, t, 0);
    row(143, "Cold Battery Foldback Starting Temperature", "deg C", I, "1", 0, q("-20"),
        q("100"), 1, t, t, t, 0);
    row(147, "Fast Over Voltage Fault", "V", D, "40.96 * 100 / p[70]", 2, q("19"),
        q("p[15] > 30 * 30 + 60"), 0.2, f, t, t, 0);
    row(155, "Max Battery Current", "A", D, "40.96 * 100 * p[70] / p[73]", 1, q("0"),
        q("0.75 * p[0] - 1"), 1, f, t, t, 0);
    row(173, "Electronic Freewheeling Current", "A", D, "4096 / p[71]", 2, none,
        q("p[212] b 6 * 5"), 0.1, f, t, t, 0);
    row(175, "Pedal Speed Map Offset", "%", I, "40.96", 0, none, none, 1, f, t, t, 0);
    row(179, "Torque Assist Multiplier", "X", I, "1024 * 16 * 6.283 * p[72] / 15 / p[71]", 2,
        none, none, 0.5, f, t, t, 0);
    row(183, "Torque Sensor Gain", "Nm/V", I, "1", 0, q("-200"), none, 1, t, t, t, 0);
    row(187, "Datalog Channel 4 Select", "", E, "1", 0, none, none, 1, f, t, t, 0);
    row(194, "Max Regen Voltage (Start)", "V", D, "(40.96 * 100 / p[70])", 1, q("19"),
        q("p[15] > 30 * 30 + 60"), 0.2, f, t, t, 0);
    row(205, "Rolling Start Speed ", "km/h", I, "256", 2, none, none, 1, f, t, t, 0);
    row(206, "Regen Brake Speed Minimum", "km/h", I, "256", 1, none, none, 1, f, t, t, 0);
    row(219, "Assist Level Low", "", I, "40.96 * 100", 2, none, none, 0.1, f, t, t, 0);
    row(222, "Pedalec Positive Motoring Torque Ramp", "ms", I, "1", 0, none, q("4000"), 1, f,
        t, t, 0);
    row(227, "Wheel Diameter", "inch", I, "25.4", 1, none, none, 1, f, t, t, 0);
    row(229, "Maximum Speed", "km/h", I, "256", 1, none, q("128"), 1, f, t, t, 0);
    row(237, "Hardware Version V4/V5", "", I, "1", 0, none, none, 1, f, t, t, 3);
    row(251, "Max PAS Speed (High)", "km/h", I, "40.96 * 100 / p[124]", 1, none, none, 1, f,
        t, t, 0);
    row(256, "Software Revision Level", "", I, "1000", 3, none, none, 1, f, f, t, 0);
    // 257 has the units text "Bit vector" but is typed independent, which agrees with the type
    // counts in kindsAndTexts.
    row(257, "Controller Status", "Bit vector", I, "1", 0, none, none, 1, f, f, f, 0);
    row(258, "Faults", "", B, "1", 0, none, none, 1, f, f, f, 0);
    row(260, "Vehicle Speed", "km/h", I, "256", 2, none, q("128"), 1, t, f, f, 0);
    row(269, "Last Fault", "", B, "1", 0, none, none, 1, f, f, t, 0);
    row(278, "Rotor Angle", "deg", I, "182.044", 2, none, none, 1, f, f, f, 0);
    row(288, "Bootloader Software Revision", "", I, "1000", 2, none, none, 1, f, f, t, 0);
    row(317, "Low Voltage Foldback Gain", "per unit", I, "4096", 2, q("0"), q("1"), 1, f, f,
        t, 0);
    row(330, "Sensorless State", "enum", I, "1", 0, none, none, 1, f, f, f, 0);
    row(339, "Assist Level", "per unit", I, "4096", 2, none, none, 1, f, f, f, 0);
    row(395, "Open Loop Angle", "deg", I, "91.0222", 2, none, none, 1, f, f, f, 0);
    row(398, "Motor Temperature Sensor Voltage", "V", I, "40.96 * 100 / p[19]", 2, none, none,
        1, f, f, f, 0);
    row(425, "Autotune Rs", "mohms", I, "1", 0, q("0"), none, 1, f, f, f, 0);
    row(434, "Ic RMS", "Arms", I, "32", 2, none, none, 1, f, f, f, 0);
    row(460, "Autotune Hall Offset", "", I, "91.0222", 3, none, none, 1, f, f, f, 0);
    row(461, "Depricated Autotune Kv Always 1", "per unit", I, "4096", 2, none, none, 1, f, f,
        f, 0);
    row(462, "Autotune Rated Kv", "RPM/V", D, "p[70]", 3, none, none, 1, f, f, f, 0);
    row(465, "OTP Serial Number 0", "", I, "1", 0, none, none, 1, f, t, t, 0);
    row(480, "Test Mode", "", E, "1", 0, none, none, 1, f, t, f, 0);
    row(484, "Open Loop Frequemcy", "Hz", I, "16", 2, none, none, 1, f, t, t, 0);
    row(499, "Bidirectional Torque Command", "", I, "10000", 2, none, none, 1, f, t, t, 0);
    row(504, "Remote Battery Temperature", "C", I, "1", 0, none, none, 1, f, t, t, 0);
    row(511, "Write Parameters to Flash", "", I, "1", 0, none, none, 1, f, t, f, 0);
    // 1683, 1952 and 2019 are in kV6Missing, so for them spotChecks only checks that v6 returns
    // the placeholder.
    row(1683, "Motor Discovery Speed", "", I, "4096", 2, none, none, 1, f, t, t, 0);
    row(1880, "Level 1 Features", "", B, "1", 0, none, none, 1, f, t, t, 1);
    row(1881, "Hardware Version", "", I, "1", 0, none, none, 1, f, f, t, 1);
    row(1919, "Features 3", "", B, "1", 0, none, none, 1, f, t, t, 0);
    row(1928, "Dual Speed Sensor Primary Pulse Source", "", E, "1", 0, none, none, 1, f, t, t,
        0);
    row(1952, "Analog Brake Deadband Range", "", I, "4096", 2, none, none, 1, f, t, t, 0);
    row(1988, "Bidirectional Throttle Deadband", "V", I, "4096", 2, none, none, 1, f, t, t, 0);
    row(2016, "Hardware Version Backup", "", I, "1", 0, none, none, 1, f, f, t, 0);
    row(2019, "Vesk Param 4", "", I, "1", 0, none, none, 1, f, t, t, 0);
    row(2025, "Digest Backup", "", I, "1", 0, none, none, 1, f, f, t, 0);
}

void TestDictionary::spotChecks()
{
    QFETCH(int, address);
    QFETCH(QString, name);
    QFETCH(QString, units);
    QFETCH(int, type);
    QFETCH(QString, scale);
    QFETCH(int, decimals);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(double, step);
    QFETCH(bool, isSigned);
    QFETCH(bool, writeable);
    QFETCH(bool, savable);
    QFETCH(int, level);

    // Every field goes through the loader's accessors. The step is compared as a double against
    // literal values, and the offset must be "0" for every row.
    const ParameterDefinition* d = m_active->getParameterDefinition(address);
    QCOMPARE(d->getAddress(), address);
    QCOMPARE(d->getName(), name);
    QCOMPARE(d->getUnits(), units);
    QCOMPARE(int(d->getType()), type);
    QCOMPARE(d->getScaling(), scale);
    QCOMPARE(d->numDecimals(), decimals);
    QCOMPARE(d->getMin(), min);
    QCOMPARE(d->getMax(), max);
    QCOMPARE(d->getOffset(), QStringLiteral("0"));
    QCOMPARE(d->getSingleStep(), step);
    QCOMPARE(d->isSigned(), isSigned);
    QCOMPARE(d->isWriteable(), writeable);
    QCOMPARE(d->isSavable(), savable);
    QCOMPARE(d->getLevel(), level);

    // The second dictionary agrees wherever it has the register.
    if (!kV6Missing.contains(address)) {
        // Only the name, scale, decimals and max are compared with v6; the other fields are not
        // checked there.
        const ParameterDefinition* v = m_v6->getParameterDefinition(address);
        QCOMPARE(v->getName(), name);
        QCOMPARE(v->getScaling(), scale);
        QCOMPARE(v->numDecimals(), decimals);
        QCOMPARE(v->getMax(), max);
    } else {
        QCOMPARE(m_v6->getParameterDefinition(address)->getName(), QStringLiteral("invalid"));
    }
}

void TestDictionary::thermistorPresets()
{
    // Reads the thermistor preset resource directly. QJsonObject keys come back sorted, so exactly
    // "0", "1" and "2" must be present.
    const QJsonObject doc = readJsonObject(QStringLiteral(":/temperature_voltage_map.json"));
    QCOMPARE(doc.keys(), (QStringList{"0", "1", "2"}));

    struct Preset
    {
        const char* name;
        double volts[6];
    };
    // The expected voltages of each preset at 0, 25, 50, 75, 100 and 125 °C, matched by array
    // index j to the key 25 x j.
    const Preset presets[] = {
        {"10k ntc, B=3950", {4.353, 3.333, 2.088, 1.147, 0.611, 0.334}},
        {"10k ntc, B=3450", {4.262, 3.333, 2.247, 1.374, 0.816, 0.492}},
        {"10k ntc, Bafang", {4.482, 3.750, 2.752, 1.812, 1.132, 0.703}},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject sensor = doc.value(QString::number(i)).toObject();
        QCOMPARE(sensor.value("name").toString(), QString::fromUtf8(presets[i].name));
        const QJsonObject mappings = sensor.value("mappings").toObject();
        QCOMPARE(mappings.size(), 6);
        // previous starts at 5.0, so the first voltage must also be below 5 V. After that, each
        // reading must fall strictly below the one before it.
        double previous = 5.0;
        for (int j = 0; j < 6; ++j) {
            // The program looks the voltages up under "0", "25", ... "125".
            const QJsonValue v = mappings.value(QString::number(25 * j));
            QVERIFY(v.isDouble());
            // For doubles, QCOMPARE uses a fuzzy comparison, so the literals match to within
            // rounding.
            QCOMPARE(v.toDouble(), presets[i].volts[j]);
            // An NTC thermistor's voltage falls as it warms, within 0 to 5 V.
            QVERIFY(v.toDouble() < previous && v.toDouble() > 0.0);
            previous = v.toDouble();
        }
    }
}

// Runs with a QCoreApplication, so the test needs no display. The moc include supplies the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDictionary)
#include "test_dictionary.moc"
