// The compiled-in ":/InitialValues.xml": written from the table in
// tools/initialvalues by the program's own exporter, it reads back byte for
// byte, and its values are sound for the dictionary.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "constants.h"
#include "initialvaluestable.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterfile.h"
#include "xmltestsupport.h"

using namespace xmltest;

namespace {

const QString kResource = QStringLiteral(":/InitialValues.xml");

QString tablePath()
{
    // When KV_SOURCE_DIR is unset, qEnvironmentVariable yields an empty string and the path falls
    // back to the filesystem root, so matchesTable then fails on the existence check with the path
    // printed.
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/initialvalues/initial_values.txt");
}

// Address -> value of every item of a document.
QMap<int, int> valuesOf(const QByteArray& bytes)
{
    QMap<int, int> values;
    // Static, so the pattern is compiled once across calls; it only pairs an Address element
    // directly followed, past whitespace, by a Value element, and a repeated address keeps the
    // value seen last.
    static const QRegularExpression pattern(
        QStringLiteral("<Address>(-?\\d+)</Address>\\s*<Value>(-?\\d+)</Value>"));
    auto it = pattern.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext()) {
        const auto match = it.next();
        values.insert(match.captured(1).toInt(), match.captured(2).toInt());
    }
    return values;
}

// What the program does at start: apply the file to the model.
bool importResource(Kestrovaine* device)
{
    QFile file(kResource);
    // The && short-circuits, so the reader runs only on a file that opened.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) && ParameterFileReader(device).read(&file, true);
}

} // namespace

// Test cases run by QTEST_MAIN; tableChecks takes one row per case from tableChecks_data, and most
// others build a fresh Kestrovaine from the resource.
class TestInitialValues : public QObject
{
    Q_OBJECT

private slots:
    void readsBackByteForByte();
    void matchesTable();
    void knownValues();
    void valuesAreSound();
    void thermistorPreset();
    void tableChecks_data();
    void tableChecks();
};

// What the program does at start: apply the file to a fresh model. Exporting
// all registers again gives the same bytes.
void TestInitialValues::readsBackByteForByte()
{
    const QByteArray file = readFile(kResource);
    QVERIFY(!file.isEmpty());

    Kestrovaine device;
    QVERIFY(importResource(&device));

    const QByteArray again = exportTechnicianFile(&device);
    // On a mismatch the files are compared line by line first, so the failure names the first
    // differing line instead of two whole byte arrays.
    if (again != file) {
        const QList<QByteArray> a = file.split('\n');
        const QList<QByteArray> b = again.split('\n');
        // Runs to the longer list; QList::value returns an empty line past the end, so a trailing
        // extra or missing line still shows up as a difference.
        for (int i = 0; i < qMax(a.size(), b.size()); ++i)
            QCOMPARE(QString::fromUtf8(b.value(i)), QString::fromUtf8(a.value(i)));
    }
    // Final byte-exact check, which also covers differences a line-wise comparison does not stop
    // on.
    QCOMPARE(again, file);
}

void TestInitialValues::matchesTable()
{
    QVERIFY2(QFile::exists(tablePath()), qPrintable(tablePath()));
    QStringList problems;
    const QByteArray generated = generateInitialValues(tablePath(), &problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The committed file is what the table gives (cmake target update_initial_values).
    QCOMPARE(generated, readFile(kResource));
}

void TestInitialValues::knownValues()
{
    const QMap<int, int> values = valuesOf(readFile(kResource));
    // Counts distinct addresses, since valuesOf keys a QMap by address.
    QCOMPARE(values.size(), 307);
    // The default of -1 makes an absent address fail the comparison rather than read as zero.
    QCOMPARE(values.value(0, -1), 130);
    QCOMPARE(values.value(4, -1), 1152);
    QCOMPARE(values.value(7, -1), 3072);
    QCOMPARE(values.value(11, -1), 2);
    QCOMPARE(values.value(256, -1), 0);
    const QByteArray file = readFile(kResource);
    QVERIFY(file.contains("<Notes>Throttle Control Mode: 2[Torque Mode With Speed Limiting]</Notes>"));
    QVERIFY(file.contains("<Notes>Baud Rate: 1152[115200 kbps]</Notes>"));
    QVERIFY(file.contains("<Notes>Current Regulator Kp: 0.75 (scale = 4096)</Notes>"));
    QVERIFY(file.contains("<Notes>Controller Output Current Rating: 130 A Level 3</Notes>"));
}

// Every value lies within its limits (nothing is held to a limit when it is
// applied), enumerations are on defined keys, bit vectors set defined bits,
// and the registers other scales divide by are not zero.
void TestInitialValues::valuesAreSound()
{
    Kestrovaine device;
    QVERIFY(importResource(&device));

    const QMap<int, int> values = valuesOf(readFile(kResource));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        Parameter* parameter = device.getParameter(it.key());
        // The object returned for address -1 is treated as the no-such-register result, so an
        // address the dictionary lacks fails here with its number.
        QVERIFY2(parameter && parameter != device.getParameter(-1), qPrintable(QString::number(it.key())));
        // Compares the register after import with the file's value, so any import that moves the
        // value is reported with both numbers.
        QVERIFY2(parameter->getRegisterValue() == it.value(),
                 qPrintable(QStringLiteral("register %1 was held from %2 to %3")
                                .arg(it.key()).arg(it.value()).arg(parameter->getRegisterValue())));
        if (parameter->getType() == ParameterDefinition::TypeEnum)
            QVERIFY2(parameter->getEnumDefs()->contains(it.value()), qPrintable(QString::number(it.key())));
        // A shown value of -1.0 fails for every register except the software revision level.
        QVERIFY2(parameter->getValue() != -1.0 || it.key() == SOFTWARE_REVISION_LEVEL_ADDR,
                 qPrintable(QString::number(it.key())));
    }
    // These registers must show a value above zero.
    for (int address : {19, 70, 71, 72, 73, 78, 124})
        QVERIFY2(device.getParameter(address)->getValue() > 0, qPrintable(QString::number(address)));
}

void TestInitialValues::thermistorPreset()
{
    QFile json(QStringLiteral(":/temperature_voltage_map.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject presets = QJsonDocument::fromJson(json.readAll()).object();
    QJsonObject preset;
    // Scans every preset; if several share the name the last one wins, and if none matches the
    // preset stays empty and the size check below fails.
    for (const QString& key : presets.keys()) {
        if (presets.value(key).toObject().value(QStringLiteral("name")).toString()
            == QStringLiteral("10k ntc, B=3950"))
            preset = presets.value(key).toObject().value(QStringLiteral("mappings")).toObject();
    }
    QCOMPARE(preset.size(), 6);

    Kestrovaine device;
    QVERIFY(importResource(&device));
    const QStringList temperatures{"0", "25", "50", "75", "100", "125"};
    for (int i = 0; i < 6; ++i) {
        const double wanted = preset.value(temperatures.at(i)).toDouble();
        // Registers 93 to 98 pair in order with the temperatures above, so i = 2 compares register
        // 95 with the "50" mapping, within an absolute 0.0005.
        const double shown = device.getParameter(93 + i)->getValue();
        QVERIFY2(std::fabs(shown - wanted) < 0.0005,
                 qPrintable(QStringLiteral("register %1 shows %2, preset %3").arg(93 + i).arg(shown).arg(wanted)));
    }
}

void TestInitialValues::tableChecks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("problem");

    // Each row gives a table line, its replacement and a substring one reported problem must
    // contain; here a table value of 120 for register 71 would be shown as 96.
    QTest::newRow("beyond a limit") << QStringLiteral("71    80        Max Phase Current")
                                    << QStringLiteral("71    120       Max Phase Current")
                                    << QStringLiteral("(register 71): shows 96, not 120");
    QTest::newRow("undefined key") << QStringLiteral("184   265       Datalog Channel 1 Select")
                                   << QStringLiteral("184   306       Datalog Channel 1 Select")
                                   << QStringLiteral("(register 184): 306 is not a defined value");
    QTest::newRow("undefined bit") << QStringLiteral("207   0x0000    Reserved Display Parameter")
                                   << QStringLiteral("207   0x0001    Reserved Display Parameter")
                                   << QStringLiteral("(register 207): sets bits without a meaning");
    QTest::newRow("wrong name") << QStringLiteral("5     1         Slave ID")
                                << QStringLiteral("6     1         Slave ID")
                                << QStringLiteral("(register 6): the dictionary names it \"HW Configuration Vector\"");
    // An empty replacement deletes the row outright.
    QTest::newRow("missing row") << QStringLiteral("2019  0         Vesk Param 4") << QString()
                                 << QStringLiteral("register 2019 (Vesk Param 4) has no row");
    // Keeps the original row and appends a row for register 511, which the tool must reject.
    QTest::newRow("not exported") << QStringLiteral("2019  0         Vesk Param 4")
                                  << QStringLiteral("2019  0         Vesk Param 4\n511   0         Write Parameters to Flash")
                                  << QStringLiteral("register 511 is not exported");
    // A non-numeric value must fail the row format check.
    QTest::newRow("not a row") << QStringLiteral("2019  0         Vesk Param 4")
                               << QStringLiteral("2019  zero      Vesk Param 4")
                               << QStringLiteral("expected \"address value name\"");
}

// The tool refuses tables that would give an unsound file.
void TestInitialValues::tableChecks()
{
    QFETCH(QString, line);
    QFETCH(QString, replacement);
    QFETCH(QString, problem);

    QString table = QString::fromUtf8(readFile(tablePath()));
    // Ensures the row still exists, since replace would otherwise change nothing and leave the
    // case testing an unedited table.
    QVERIFY(table.contains(line));
    table.replace(line, replacement);
    // The directory and its file are removed when dir goes out of scope at the end of this
    // function.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.txt"));
    QVERIFY(writeFile(path, table.toUtf8()));

    QStringList problems;
    // The generated bytes are ignored; only the problem list is checked.
    generateInitialValues(path, &problems);
    bool found = false;
    // A substring match on any single problem is enough; on failure every problem is printed.
    for (const QString& text : problems)
        found = found || text.contains(problem);
    QVERIFY2(found, qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestInitialValues)
#include "tst_initialvalues.moc"
