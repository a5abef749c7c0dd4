// Register dictionary loader: required and optional keys, defaults, number
// texts, type texts, member order and the all-or-nothing failure rule.

#include <QTest>

#include "modelfixture.h"

namespace {

// Builds one register entry that has the four keys every entry needs, so each row only adds the
// key it tests. A non-empty extra is joined after a comma before the closing brace: for example,
// extra "\"units\": \"A\"" gives {"name": "Reg", "read": true, "write": true, "saved": false,
// "units": "A"}.
QByteArray entry(const QByteArray& extra)
{
    QByteArray e = R"({"name": "Reg", "read": true, "write": true, "saved": false)";
    if (!extra.isEmpty())
        e += ", " + extra;
    return e + "}";
}

// Renders one field of a definition as text, so that a single data table of strings can check
// fields of any type. Booleans become "true" or "false" and numbers go through QString::number. An
// unknown field name yields "?", which no expected value matches.
QString fieldOf(const ParameterDefinition* d, const QString& field)
{
    if (field == "name") return d->getName();
    if (field == "address") return QString::number(d->getAddress());
    if (field == "scale") return d->getScaling();
    if (field == "decimals") return QString::number(d->numDecimals());
    if (field == "offset") return d->getOffset();
    if (field == "units") return d->getUnits();
    if (field == "min") return d->getMin();
    if (field == "max") return d->getMax();
    if (field == "type") return QString::number(d->getType());
    if (field == "level") return QString::number(d->getLevel());
    if (field == "step") return QString::number(d->getSingleStep());
    if (field == "signed") return d->isSigned() ? "true" : "false";
    if (field == "writeable") return d->isWriteable() ? "true" : "false";
    if (field == "savable") return d->isSavable() ? "true" : "false";
    if (field == "tooltip") return d->getTooltip();
    // Bit and enum maps print as {key=value,...} in the QMap's ascending key order. They print as
    // "null" when the definition holds no map, which tells an absent map apart from an empty one,
    // "{}".
    if (field == "bitDefs" || field == "enumDefs") {
        const QMap<int, QString>* m = field == "bitDefs" ? d->getBitDefs() : d->getEnumDefs();
        if (!m) return "null";
        QStringList parts;
        for (auto it = m->constBegin(); it != m->constEnd(); ++it)
            parts << QString::number(it.key()) + "=" + it.value();
        return "{" + parts.join(",") + "}";
    }
    return "?";
}

} // namespace

class TestModelLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Each row adds one key to an otherwise valid entry, names the field to read back and gives
    // the text that field must render as.
    void readsFields_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("required flags") << QByteArray(R"("saved": true)") << "savable" << "true";
        // Decimals follow the scale unless "decimals" is given: an absent scale or the number 1
        // gives 0 decimals, while any other number or any text gives 2.
        QTest::newRow("scale absent -> 1") << QByteArray() << "scale" << "1";
        QTest::newRow("scale absent -> 0 decimals") << QByteArray() << "decimals" << "0";
        QTest::newRow("scale number 1 -> 0 decimals") << QByteArray(R"("scale": 1)") << "decimals" << "0";
        QTest::newRow("scale text 1.0 -> 2 decimals") << QByteArray(R"("scale": "1.0")") << "decimals" << "2";
        QTest::newRow("scale number 1000 -> 2 decimals") << QByteArray(R"("scale": 1000)") << "decimals" << "2";
        // An empty scale text is stored as "1" but still counts as text, so it keeps 2 decimals.
        QTest::newRow("empty scale stored as 1") << QByteArray(R"("scale": "")") << "scale" << "1";
        QTest::newRow("empty scale -> 2 decimals") << QByteArray(R"("scale": "")") << "decimals" << "2";
        QTest::newRow("explicit decimals win") << QByteArray(R"("scale": 1, "decimals": 3)") << "decimals" << "3";
        // Number scales are stored in %g form with six significant digits, so 91.02222222 becomes
        // "91.0222" and 123456789 becomes "1.23457e+08". A text scale keeps every digit, and a
        // scale of any other JSON type falls back to "1".
        QTest::newRow("scale %g 91.0222") << QByteArray(R"("scale": 91.02222222)") << "scale" << "91.0222";
        QTest::newRow("scale text keeps digits") << QByteArray(R"("scale": "91.02222222")") << "scale" << "91.02222222";
        QTest::newRow("scale %g 4096") << QByteArray(R"("scale": 4096)") << "scale" << "4096";
        QTest::newRow("scale %g 0.75") << QByteArray(R"("scale": 0.75)") << "scale" << "0.75";
        QTest::newRow("scale %g exponent") << QByteArray(R"("scale": 0.00001)") << "scale" << "1e-05";
        QTest::newRow("scale %g big exponent") << QByteArray(R"("scale": 123456789)") << "scale" << "1.23457e+08";
        QTest::newRow("scale of other type") << QByteArray(R"("scale": true)") << "scale" << "1";
        // Minimum and maximum accept numbers or text formulas; any other type leaves them empty.
        QTest::newRow("min number") << QByteArray(R"("min": 0)") << "min" << "0";
        QTest::newRow("min formula") << QByteArray(R"("min": "p[3] * 2")") << "min" << "p[3] * 2";
        QTest::newRow("min absent") << QByteArray() << "min" << "";
        QTest::newRow("max number") << QByteArray(R"("max": 65.5)") << "max" << "65.5";
        QTest::newRow("max of other type") << QByteArray(R"("max": [1])") << "max" << "";
        QTest::newRow("offset text") << QByteArray(R"("offset": "p[1]")") << "offset" << "p[1]";
        // Offset is taken only from text, and a number leaves the default "0".
        QTest::newRow("offset number ignored") << QByteArray(R"("offset": 5)") << "offset" << "0";
        QTest::newRow("offset absent") << QByteArray() << "offset" << "0";
        // Decimals and access level are read only from numbers and are cut toward zero, so 1.9
        // gives 1 and 1.7 gives 1. Text is ignored and leaves the fallback: 2 decimals from the
        // text scale "2", and level 3.
        QTest::newRow("decimals cut") << QByteArray(R"("decimals": 1.9)") << "decimals" << "1";
        QTest::newRow("decimals text ignored") << QByteArray(R"("scale": "2", "decimals": "1")") << "decimals" << "2";
        QTest::newRow("units as written") << QByteArray(R"("units": " A")") << "units" << " A";
        QTest::newRow("units number ignored") << QByteArray(R"("units": 5)") << "units" << "";
        QTest::newRow("step") << QByteArray(R"("singleStep": 0.5)") << "step" << "0.5";
        QTest::newRow("step absent") << QByteArray() << "step" << "1";
        QTest::newRow("tooltip") << QByteArray(R"("tooltip": "help")") << "tooltip" << "help";
        QTest::newRow("signed") << QByteArray(R"("isSigned": true)") << "signed" << "true";
        QTest::newRow("signed number ignored") << QByteArray(R"("isSigned": 1)") << "signed" << "false";
        QTest::newRow("level absent -> 3") << QByteArray() << "level" << "3";
        QTest::newRow("level cut") << QByteArray(R"("accessLevel": 1.7)") << "level" << "1";
        QTest::newRow("level text ignored") << QByteArray(R"("accessLevel": "0")") << "level" << "3";
        // Type texts are compared exactly: "dependent" gives 1, "enum" gives 2 and "bit vector"
        // gives 3. Any other text, a different letter case or a number gives 0.
        QTest::newRow("type absent") << QByteArray() << "type" << "0";
        QTest::newRow("type enum") << QByteArray(R"("type": "enum")") << "type" << "2";
        QTest::newRow("type bit vector") << QByteArray(R"("type": "bit vector")") << "type" << "3";
        QTest::newRow("type dependent") << QByteArray(R"("type": "dependent")") << "type" << "1";
        QTest::newRow("type case-sensitive") << QByteArray(R"("type": "Bit vector")") << "type" << "0";
        QTest::newRow("type number ignored") << QByteArray(R"("type": 2)") << "type" << "0";
        // Bit definitions are read only from a JSON object, and its members end up sorted by
        // numeric key, so "10" comes after "2".
        QTest::newRow("bitDefs absent -> null") << QByteArray() << "bitDefs" << "null";
        QTest::newRow("bitDefs array -> null") << QByteArray(R"("bitDefs": ["a"])") << "bitDefs" << "null";
        QTest::newRow("bitDefs empty object") << QByteArray(R"("bitDefs": {})") << "bitDefs" << "{}";
        QTest::newRow("bitDefs in key order") << QByteArray(R"("bitDefs": {"10": "ten", "2": "two"})") << "bitDefs" << "{2=two,10=ten}";
        // A key that is not a number reads as 0, and a value that is not text reads as empty.
        QTest::newRow("enumDefs odd member") << QByteArray(R"("enumDefs": {"x": 5})") << "enumDefs" << "{0=}";
    }

    // The entry sits at address 5. The name check proves that this address got the entry rather
    // than the "invalid" placeholder.
    void readsFields()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, field);
        QFETCH(QString, expected);

        ModelFixture f("{\"5\": " + entry(extra) + "}", false);
        QVERIFY(f.library->isParsed());
        ParameterDefinition* d = f.library->getParameterDefinition(5);
        QCOMPARE(d->getName(), QString("Reg"));
        QCOMPARE(fieldOf(d, field), expected);
    }

    // Each row is a document the loader must refuse, together with the single line it must print.
    void rejectsDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");

        const QByteArray good = "\"1\": " + entry(QByteArray());
        // The whole document must be a JSON object: an array, cut-off JSON and an empty file all
        // fail at this first check.
        QTest::newRow("array") << QByteArray("[1, 2]") << "Document is not object. Abort.";
        QTest::newRow("not json") << QByteArray("{\"1\": ") << "Document is not object. Abort.";
        QTest::newRow("empty file") << QByteArray() << "Document is not object. Abort.";
        QTest::newRow("member not object")
            << "{" + good + ", \"2\": 5}" << "Parameter is not object. Abort.";
        // The four required keys must have the right types, with name as text and the three flags
        // as booleans. A missing key fails just like a wrong type.
        QTest::newRow("name is number")
            << QByteArray(R"({"1": {"name": 3, "read": true, "write": true, "saved": true}})")
            << "Incorrect parameter item type (name). Abort.";
        QTest::newRow("read is text")
            << QByteArray(R"({"1": {"name": "a", "read": "yes", "write": true, "saved": true}})")
            << "Incorrect parameter item type (readable). Abort.";
        QTest::newRow("write missing")
            << QByteArray(R"({"1": {"name": "a", "read": true, "saved": true}})")
            << "Incorrect parameter item type (writeable). Abort.";
        // An error that comes after valid entries still fails the whole load.
        QTest::newRow("saved missing after good entries")
            << "{" + good + R"(, "3": {"name": "a", "read": true, "write": true}})"
            << "Incorrect parameter item type (saved). Abort.";
        // Keys are checked in the order name, read, write, saved, so only the first bad key is
        // reported.
        QTest::newRow("name checked before saved")
            << QByteArray(R"({"1": {"read": true, "write": true}})")
            << "Incorrect parameter item type (name). Abort.";

        // Formulas that reach their own register would recurse without end.
        QTest::newRow("scale refers to itself")
            << "{" + reg(0, R"("scale": "p[0]")") + "}"
            << "Formula of register 0 refers to its own register. Abort.";
        // References are found even with blanks inside the brackets and with leading zeros, so
        // "p[0004]" counts as register 4.
        QTest::newRow("scale refers to itself with blanks")
            << "{" + reg(3, R"("scale": "2 * p [ 3 ]")") + "}"
            << "Formula of register 3 refers to its own register. Abort.";
        QTest::newRow("offset refers to itself")
            << "{" + good + "," + reg(4, R"("offset": "p[1] + p[0004]")") + "}"
            << "Formula of register 4 refers to its own register. Abort.";
        // The message lists the path around the cycle and ends at the register where it began.
        QTest::newRow("scale and maximum refer to each other")
            << "{" + reg(0, R"("scale": "p[71]")") + "," + reg(71, R"("max": "0.75 * p[0] - 1")") + "}"
            << "Formulas of registers refer to each other in a cycle (0 -> 71 -> 0). Abort.";
        // Register 8 points into the cycle without being part of it and does not appear in the
        // path. The reference inside "p[5] b 1" is found even though that text is not valid
        // arithmetic.
        QTest::newRow("cycle through three minimums")
            << "{" + reg(5, R"("min": "p[6]")") + "," + reg(6, R"j("min": "(p[7] * 2)")j") + ","
                   + reg(7, R"("min": "p[5] b 1")") + "," + reg(8, R"("scale": "p[5]")") + "}"
            << "Formulas of registers refer to each other in a cycle (5 -> 6 -> 7 -> 5). Abort.";
    }

    void acceptsChainsWithoutCycle()
    {
        // 72 follows 70, 179 follows 72 and 70; an unknown address is left to
        // the formula parser.
        StdoutCapture out;
        ModelFixture f("{" + reg(70, "") + "," + reg(72, R"("scale": "p[70]")") + ","
                           + reg(179, R"("scale": "p[72] * p[70]", "max": "p[999]")") + "}",
                       false);
        // All three registers load and nothing is printed, so chains and shared references pass as
        // long as they do not loop.
        QVERIFY(f.library->isParsed());
        QCOMPARE(f.library->getAllDefinitions().size(), 3);
        QCOMPARE(out.text(), QString());
    }

    // A refused load keeps no definition at all, and the message with its newline is the only
    // stdout output.
    void rejectsDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);

        StdoutCapture out;
        ModelFixture f(json, false);
        const QString printed = out.text();

        QVERIFY(!f.library->isParsed());
        QVERIFY(f.library->getAllDefinitions().isEmpty());
        QCOMPARE(printed, message + "\n");
        // Every address, also one read before the error, answers the placeholder.
        QCOMPARE(f.library->getParameterDefinition(1)->getName(), QString("invalid"));
    }

    void missingFile()
    {
        StdoutCapture out;
        // The path does not exist, so the constructor reports the open failure instead of parsing.
        ParameterLibrary library(QStringLiteral("/nonexistent/dictionary.json"));
        const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);

        QVERIFY(!library.isParsed());
        // Exactly two lines are expected: a fixed one, then "Error: " (7 characters) followed by a
        // non-empty reason, hence the check that the size exceeds 7.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QString("Could not open JSON file."));
        QVERIFY(lines.at(1).startsWith("Error: "));
        QVERIFY(lines.at(1).size() > 7);
    }

    // An empty object is a valid, empty dictionary and prints nothing.
    void emptyObjectIsParsed()
    {
        StdoutCapture out;
        ModelFixture f("{}", false);
        QVERIFY(f.library->isParsed());
        QVERIFY(f.library->getAllDefinitions().isEmpty());
        QCOMPARE(out.text(), QString());
    }

    void laterMemberWinsSameAddress()
    {
        // "07" sorts before "7", so the entry named by "7" is read last.
        ModelFixture f(R"({"7": {"name": "seven", "read": true, "write": true, "saved": true},
                           "07": {"name": "oh-seven", "read": true, "write": true, "saved": true},
                           "x": {"name": "not a number", "read": true, "write": false, "saved": false}})",
                       false);
        QVERIFY(f.library->isParsed());
        const QMap<int, ParameterDefinition*> all = f.library->getAllDefinitions();
        // Member keys are read as numbers, so "7" and "07" both name address 7 and "x" names
        // address 0. The later member replaces the earlier one, and the stored address is the
        // number 7, not the key text.
        QCOMPARE(all.keys(), (QList<int>{0, 7}));
        QCOMPARE(all.value(7)->getName(), QString("seven"));
        QCOMPARE(all.value(7)->getAddress(), 7);
        QCOMPARE(all.value(0)->getName(), QString("not a number"));
    }

    // Any address without an entry returns a non-null placeholder with fixed defaults. It is a
    // separate object, never the definition of another address.
    void placeholderForUnknownAddress()
    {
        ModelFixture f("{\"4\": " + entry(R"("scale": 10)") + "}", false);
        ParameterDefinition* p = f.library->getParameterDefinition(9);
        QVERIFY(p);
        QCOMPARE(p->getName(), QString("invalid"));
        QCOMPARE(p->getAddress(), 0);
        QVERIFY(!p->isWriteable());
        QVERIFY(!p->isSavable());
        QVERIFY(!p->isSigned());
        QCOMPARE(p->getScaling(), QString("1"));
        QCOMPARE(p->getOffset(), QString("0"));
        QCOMPARE(p->getMin(), QString());
        QCOMPARE(p->getMax(), QString());
        QCOMPARE(p->numDecimals(), 0);
        QCOMPARE(p->getLevel(), 3);
        QCOMPARE(p->getSingleStep(), 1.0);
        QCOMPARE(p->getType(), ParameterDefinition::TypeIndependent);
        QVERIFY(!p->getBitDefs());
        QVERIFY(!p->getEnumDefs());
        QVERIFY(p != f.library->getParameterDefinition(4));
    }

    // The parameter and the library hold the same definition object, so edits made through f[4]
    // show up both in getParameterDefinition and in getAllDefinitions.
    void definitionsAreShared()
    {
        ModelFixture f("{\"4\": " + entry(R"("max": "10")") + "}", false);
        Parameter* p = f[4];
        p->setName("Renamed");
        p->setMax("20");
        QCOMPARE(f.library->getParameterDefinition(4)->getName(), QString("Renamed"));
        QCOMPARE(f.library->getAllDefinitions().value(4)->getMax(), QString("20"));
    }
};

QTEST_MAIN(TestModelLibrary)
#include "tst_model_library.moc"
