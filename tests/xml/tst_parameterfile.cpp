// Parameter files as the model reads and writes them: export selections and
// Notes texts, the two-pass import, controller-model overrides, item rules,
// refused documents, and the raw values that make export, import and export
// again give the same file.

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QTest>

#include "bitvector.h"
#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterfile.h"
#include "xmltestsupport.h"

using namespace xmltest;

namespace {

// One device model with the model's reader and writer.
struct Rig
{
    Kestrovaine device;

    // Reads the stored register value through the shared support helper rather than the display
    // value, so every comparison sees exactly what an import or setRaw left in the register.
    int raw(int address) { return xmltest::raw(device, address); }
    // Writes the raw register value directly, outside the file reader and its rules; tests use it
    // to build a source state or a starting state that an import must then carry, change or leave
    // alone.
    void setRaw(int address, int value) { device.getParameter(address)->setRegisterValue(value); }

    // What the program does at start.
    void loadInitialValues()
    {
        // Level 3 is allowed here so level-3 registers such as 0 take their starting values too.
        // The check of register 0 against 130 shows the resource reached the model; later tests
        // rely on these values, e.g. 4 at 1152 and 19 at 1536. A failed check returns only from
        // this helper, after recording the failure.
        QVERIFY(importFile(QStringLiteral(":/InitialValues.xml"), true));
        QCOMPARE(raw(0), 130);
    }

    // An import from a file, as the menu's import opens it.
    bool importFile(const QString& path, bool level3, QString* problem = nullptr)
    {
        QFile file(path);
        // Opened read-only in text mode, as the menu's import opens it; a path that cannot be
        // opened gives false before any reader exists, and problem is left untouched.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        // A short-lived reader on this model: level3 decides whether level-3 registers may change,
        // and problem, when given, receives the reason for a refusal.
        return ParameterFileReader(&device).read(&file, level3, problem);
    }

    // Exports into an in-memory buffer and hands back its bytes, so tests can parse them, compare
    // them or write them to a file. Mode travels as an int so data rows can carry it, and is cast
    // back to ParameterFile::ExportMode.
    QByteArray exportBytes(bool level3, int mode)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ParameterFileWriter(&device).write(&buffer, level3, ParameterFile::ExportMode(mode));
        return buffer.data();
    }

    // Asks the writer for one register's Notes text directly, so it can be compared with the text
    // the same writer puts inside an exported file.
    QString notesFor(int address) { return ParameterFileWriter(&device).notesFor(address); }
};

// Registers an import never changes.
const QList<int> kNeverImported = {67, 237, 238, 256, 480, 481, 508, 509, 510, 511,
                                   1881, 2016, 2017, 2018, 2023, 2024, 2025};

// The raw value a register would hold after its display value is stored back
// (setValue(getValue())), on a model holding the initial values.
int afterDisplayRoundTrip(int address, int raw)
{
    // A fresh model on each call, so the probe cannot disturb the caller's models; initial values
    // are loaded because a display value can depend on other registers, e.g. a scale taken from
    // another register.
    Rig rig;
    rig.loadInitialValues();
    Parameter* parameter = rig.device.getParameter(address);
    parameter->setRegisterValue(raw);
    // Stores the display value back, as an edit of the shown value would; when the display rounds,
    // the raw value moves, and rawValuesReadBack relies on exactly that for each of its rows.
    parameter->setValue(parameter->getValue());
    return parameter->getRegisterValue();
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills the table that the slot of
// the same name then reads row by row with QFETCH. m_dir holds every file the tests write, and it
// is removed together with the test object.
class TestParameterFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void exportSelections_data();
    void exportSelections();
    void roundTrip_data();
    void roundTrip();
    void rawValuesReadBack_data();
    void rawValuesReadBack();
    void documentLayout();
    void notes_data();
    void notes();

    void referredRegisterLaterInFile();
    void level3Rule();
    void controllerOverrides_data();
    void controllerOverrides();
    void itemRules_data();
    void itemRules();
    void refusedDocument_data();
    void refusedDocument();
    void unusableDevice();

private:
    QTemporaryDir m_dir;
};

void TestParameterFile::initTestCase()
{
    // Every later test writes its files under this directory, so an invalid one would make each
    // writeFile check fail for an unrelated reason.
    QVERIFY(m_dir.isValid());
    Kestrovaine device;
    // A failure in initTestCase stops the whole run, so an empty dictionary is reported once with
    // a clear message instead of as failed lookups and wrong counts in every test.
    QVERIFY2(!device.getAllParameters().isEmpty(), "the register dictionary did not load");
}

void TestParameterFile::exportSelections_data()
{
    // Each row gives an export mode, whether level 3 is allowed, the software revision the model
    // reports, the expected number of items, and addresses that must and must not appear.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("level3");
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("included");
    QTest::addColumn<QList<int>>("excluded");

    // Writeable registers and 256, without the identity and command registers.
    QTest::newRow("technician") << int(ParameterFile::ExportAll) << true << 6023 << 307
                                << QList<int>{0, 19, 256, 465, 1683, 2019}
                                << QList<int>{67, 237, 238, 257, 258, 508, 509, 510, 511, 1881, 2025};
    // The same mode without level 3 writes 273 items against 307, dropping level-3 registers such
    // as 0 and 19 that the technician export carries.
    QTest::newRow("all") << int(ParameterFile::ExportAll) << false << 6023 << 273
                         << QList<int>{4, 7, 256, 465, 2019}
                         << QList<int>{0, 1, 19, 33, 47, 508, 511};
    QTest::newRow("motor") << int(ParameterFile::ExportMotor) << false << 6023 << 45
                           << QList<int>{7, 8, 12, 13, 93, 98, 231}
                           << QList<int>{4, 76, 88, 99, 256};
    // Controller exports follow the revision: 5921 and 5999 give 175 items without 1683, while
    // 6000 and 6023 give 186 with it, so in these rows the selection changes between 5999 and
    // 6000.
    QTest::newRow("controller 5921") << int(ParameterFile::ExportController) << false << 5921 << 175
                                     << QList<int>{4, 76, 255, 256}
                                     << QList<int>{0, 7, 93, 465, 507, 1683, 2019};
    QTest::newRow("controller 6023") << int(ParameterFile::ExportController) << false << 6023 << 186
                                     << QList<int>{4, 256, 1683, 1880, 2019}
                                     << QList<int>{0, 7, 465, 507};
    QTest::newRow("controller 5999") << int(ParameterFile::ExportController) << false << 5999 << 175
                                     << QList<int>{256} << QList<int>{1683};
    QTest::newRow("controller 6000") << int(ParameterFile::ExportController) << false << 6000 << 186
                                     << QList<int>{1683} << QList<int>{465};
}

void TestParameterFile::exportSelections()
{
    QFETCH(int, mode);
    QFETCH(bool, level3);
    QFETCH(int, revision);
    QFETCH(int, count);
    QFETCH(QList<int>, included);
    QFETCH(QList<int>, excluded);

    Rig rig;
    rig.loadInitialValues();
    // The selection reads the revision from the model, so it is set after the initial values,
    // which would otherwise replace it, and before the export.
    rig.setRaw(SOFTWARE_REVISION_LEVEL_ADDR, revision);

    // addressesOf returns the Address of each item in document order, so both its size and its
    // order can be checked.
    const QList<int> addresses = addressesOf(rig.exportBytes(level3, mode));
    QCOMPARE(addresses.size(), count);
    // Items must be in ascending address order; comparing against a sorted copy catches any item
    // out of place, e.g. 2019 written before 465.
    QList<int> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(addresses, sorted);
    for (int address : included)
        QVERIFY2(addresses.contains(address), qPrintable(QString::number(address)));
    for (int address : excluded)
        QVERIFY2(!addresses.contains(address), qPrintable(QString::number(address)));
}

void TestParameterFile::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("level3");

    // Only the technician row imports with level 3 allowed; every other selection is read back by
    // an ordinary import.
    QTest::newRow("technician, advanced import") << int(ParameterFile::ExportAll) << true;
    QTest::newRow("all, ordinary import") << int(ParameterFile::ExportAll) << false;
    QTest::newRow("motor, ordinary import") << int(ParameterFile::ExportMotor) << false;
    QTest::newRow("controller, ordinary import") << int(ParameterFile::ExportController) << false;
}

// A file exported from one model and read back into another carries every
// exported value, except those an import never changes.
void TestParameterFile::roundTrip()
{
    QFETCH(int, mode);
    QFETCH(bool, level3);

    // Source and target are separate models, so anything the target holds after the import can
    // only have come from the file.
    Rig source;
    source.loadInitialValues();
    // Move the source away from the initial values in every kind of register.
    source.setRaw(0, 120);                     // level 3 rating
    source.setRaw(4, 96);                      // enumeration
    source.setRaw(7, 2048);                    // scaled: 0.5
    source.setRaw(72, 408);                    // dependent scale: 8.5 RPM/V
    source.setRaw(93, 10923);                  // thermistor, 4.0 V
    source.setRaw(212, 0x0862);                // bit vector
    source.setRaw(144, -15);                   // signed
    source.setRaw(2019, 5);                    // above 511
    // The revision lets the controller selection choose its registers, and it is checked at the
    // end to show it is exported but never imported.
    source.setRaw(SOFTWARE_REVISION_LEVEL_ADDR, 6023);

    const QByteArray bytes = source.exportBytes(level3, mode);
    const QList<int> exported = addressesOf(bytes);
    // importFile reads from a path, so the bytes go through a real file in the temporary
    // directory.
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.xml"));
    QVERIFY(writeFile(path, bytes));

    Rig target;
    target.loadInitialValues();
    // Every raw value before the import; this is the expected value for each register the file
    // does not carry.
    QMap<int, int> before;
    const QMap<int, Parameter*> all = target.device.getAllParameters();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        before.insert(it.key(), it.value()->getRegisterValue());

    QVERIFY(target.importFile(path, level3));

    int changed = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const int address = it.key();
        Parameter* parameter = it.value();
        const int now = parameter->getRegisterValue();
        // A register is expected to take the source value only if it is in the file and not on the
        // never-imported list; e.g. in the all export 4 should read 96, while 0 is not exported
        // and should stay 130.
        const bool carried = exported.contains(address) && !kNeverImported.contains(address);
        // A register whose scale or limits follow other registers is held
        // to the limits they give in the target; it surely keeps its raw
        // value only when everything it follows came along too (the
        // technician file holds every register).
        const bool follows = parameter->getScaleFormulaString().contains(QStringLiteral("p["))
            || parameter->getMinString().contains(QStringLiteral("p["))
            || parameter->getMaxString().contains(QStringLiteral("p["));
        // Registers whose scale or limits mention p[ are checked only in the technician round
        // trip; in the other rows they are skipped rather than compared.
        if (follows && !(level3 && mode == ParameterFile::ExportAll))
            continue;
        const int expected = carried ? source.raw(address) : before.value(address);
        if (now != expected)
            QFAIL(qPrintable(QStringLiteral("register %1 holds %2, expected %3").arg(address).arg(now).arg(expected)));
        // Counts the registers that actually moved during the import.
        if (now != before.value(address))
            ++changed;
    }
    // Guards against a pass in which nothing was imported at all: at least one register must
    // differ from its value before the import.
    QVERIFY(changed > 0);
    // The revision is exported but never imported.
    QCOMPARE(target.raw(SOFTWARE_REVISION_LEVEL_ADDR), 0);
}

void TestParameterFile::documentLayout()
{
    Rig rig;
    rig.loadInitialValues();
    // A motor export starts at register 7, so the head, down to the first item, can be compared
    // byte for byte, including the declaration, the root attributes and the four- and eight-space
    // indentation.
    const QByteArray bytes = rig.exportBytes(false, ParameterFile::ExportMotor);
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ArrayOfSerializableParameter xmlns:xsi=\"https://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"https://www.w3.org/2001/XMLSchema\">\n"
        "    <SerializableParameter>\n"
        "        <Address>7</Address>\n"
        "        <Value>3072</Value>\n"
        "        <Notes>Current Regulator Kp: 0.75 (scale = 4096)</Notes>\n"
        "    </SerializableParameter>\n";
    QCOMPARE(bytes.left(head.size()), head);
    // Only the beginning is fixed in full; the end is checked for the last item's close followed
    // by the root's close and a final newline.
    QVERIFY(bytes.endsWith("    </SerializableParameter>\n</ArrayOfSerializableParameter>\n"));
}

void TestParameterFile::notes_data()
{
    // Setup is a flat list of address and raw pairs, applied in order before the register under
    // test is shown.
    QTest::addColumn<QList<int>>("setup");   // address, raw, address, raw, ...
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("enumeration with units") << QList<int>{4, 1152} << 4
                                            << QStringLiteral("Baud Rate: 1152[115200 kbps]");
    QTest::newRow("enumeration") << QList<int>{11, 2} << 11
                                 << QStringLiteral("Throttle Control Mode: 2[Torque Mode With Speed Limiting]");
    // A value that has no text still gets brackets, with "not defined" in place of the text and
    // the units kept after it.
    QTest::newRow("enumeration, value without text") << QList<int>{4, 100} << 4
                                                     << QStringLiteral("Baud Rate: 100[not defined kbps]");
    QTest::newRow("scaled") << QList<int>{7, 3072} << 7
                            << QStringLiteral("Current Regulator Kp: 0.75 (scale = 4096)");
    QTest::newRow("level 3 with units") << QList<int>{0, 130} << 0
                                        << QStringLiteral("Controller Output Current Rating: 130 A Level 3");
    QTest::newRow("scale 1") << QList<int>{5, 1} << 5 << QStringLiteral("Slave ID: 1 Node #");
    QTest::newRow("scale 1 without units") << QList<int>{57, 3} << 57 << QStringLiteral("CAN ID: 3");
    // The scale is shown as its formula; with register 70 at 48, raw 360 gives 360 / 48 = 7.5.
    QTest::newRow("formula scale") << QList<int>{70, 48, 72, 360} << 72
                                   << QStringLiteral("Kv: 7.5 RPM/V (scale = p[70])");
    // 2731 / 91.0222 is about 30.0037, shown as 30.004 with three decimals, while the scale itself
    // is written as 91.0222.
    QTest::newRow("numeric scale, six digits") << QList<int>{79, 2731} << 79
                                               << QStringLiteral("Hall Offset: 30.004 deg (scale = 91.0222)");
    // The raw value is read as signed: -3200 / 64 gives -50.
    QTest::newRow("signed") << QList<int>{16, -3200} << 16
                            << QStringLiteral("Phase Current Gain Green: -50 A/V (scale = 64) Level 3");
    // Register 78 (pole pairs) still 0: the scale is 0, there is no value.
    QTest::newRow("no display value") << QList<int>{108, 46} << 108
                                      << QStringLiteral("Autostart Max RPM: -1 RPM (scale = p[78] / 60)");
    // Bits 0, 7, 8 and 11 to 15 have no text; bit 9 is followed by two
    // blanks, bit 10 by one.
    QTest::newRow("bit vector") << QList<int>{207, 0x0603} << 207
                                << QStringLiteral(
                                       "Reserved Display Parameter: "
                                       "\n\t\t\t0  - 0 []"
                                       "\n\t\t\t1  - 1 [Mode Switch Enable]"
                                       "\n\t\t\t2  - 0 [Computer Functions Enabled]"
                                       "\n\t\t\t3  - 0 [Permanent Speed Enabled]"
                                       "\n\t\t\t4  - 0 [Background Light Switching Enabled]"
                                       "\n\t\t\t5  - 0 [Locking Enabled]"
                                       "\n\t\t\t6  - 0 [Recuperation Enabled]"
                                       "\n\t\t\t7  - 0 []"
                                       "\n\t\t\t8  - 0 []"
                                       "\n\t\t\t9  - 1 [General Parameter Setting Enabled]"
                                       "\n\t\t\t10 - 1 [No Assist Enabled]"
                                       "\n\t\t\t11 - 0 []"
                                       "\n\t\t\t12 - 0 []"
                                       "\n\t\t\t13 - 0 []"
                                       "\n\t\t\t14 - 0 []"
                                       "\n\t\t\t15 - 0 []"
                                       "\n\t\t");
    // For a bit vector the header line carries no value, so the level label follows the colon
    // after two blanks; 0x8001 sets bits 0 and 15, which show 1 on their lines.
    QTest::newRow("bit vector, level 2") << QList<int>{58, 0x8001} << 58
                                         << QStringLiteral(
                                                "Communications Configuration Vector:  Level 2"
                                                "\n\t\t\t0  - 1 [Extended 29bit ID]"
                                                "\n\t\t\t1  - 0 [CAN faults]"
                                                "\n\t\t\t2  - 0 [LIN Enable]"
                                                "\n\t\t\t3  - 0 [Sleep On Sync Loss]"
                                                "\n\t\t\t4  - 0 [Auto Operational]"
                                                "\n\t\t\t5  - 0 [Reserved]"
                                                "\n\t\t\t6  - 0 [Reserved]"
                                                "\n\t\t\t7  - 0 [Reserved]"
                                                "\n\t\t\t8  - 0 [Reserved]"
                                                "\n\t\t\t9  - 0 [Reserved]"
                                                "\n\t\t\t10 - 0 [Enable Ebike]"
                                                "\n\t\t\t11 - 0 [Reserved]"
                                                "\n\t\t\t12 - 0 [Reserved]"
                                                "\n\t\t\t13 - 0 [Reserved]"
                                                "\n\t\t\t14 - 0 [Reserved]"
                                                "\n\t\t\t15 - 1 [Virtual IO For Testing]"
                                                "\n\t\t");
}

void TestParameterFile::notes()
{
    QFETCH(QList<int>, setup);
    QFETCH(int, address);
    QFETCH(QString, expected);

    Rig rig;
    // Pairs are applied in order without initial values, so a register that a scale depends on (70
    // for 72) must come first in the list; every other register keeps what a fresh model holds.
    for (int i = 0; i + 1 < setup.size(); i += 2)
        rig.setRaw(setup.at(i), setup.at(i + 1));
    QCOMPARE(rig.notesFor(address), expected);

    // The exported file carries the same text.
    QBuffer buffer;
    // The technician export holds every register used in these rows, including level-3 ones such
    // as 0 and 16.
    buffer.setData(rig.exportBytes(true, ParameterFile::ExportAll));
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    QString notes;
    // Remembers the last Address seen, so a Notes element is matched with its own item; this
    // depends on Address preceding Notes, as documentLayout shows.
    int current = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QStringLiteral("Address"))
            current = reader.readElementText().toInt();
        else if (reader.name() == QStringLiteral("Notes") && current == address)
            notes = reader.readElementText();
    }
    // A parse error ends the loop early and could leave notes empty, so it is checked before the
    // text is compared.
    QVERIFY(!reader.hasError());
    QCOMPARE(notes, expected);
}

// The limit of register 173 follows bit 6 of register 212, which comes later
// in the file: one pass gathers the values, and 212 is set before 173.
void TestParameterFile::referredRegisterLaterInFile()
{
    // Register 173 is placed before 212 in the file, so an import that applied items in a single
    // pass in file order would handle 173 before 212 had its value.
    const QByteArray bytes = document(item(0, 130) + item(71, 80) + item(173, 51) + item(212, 0x0040));

    {
        Rig rig;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&buffer);
        // readValues only gathers address and value pairs; the map is keyed by address, so it
        // comes back sorted whatever the order in the file.
        const QMap<int, int> values = ParameterFileReader(&rig.device).readValues(&reader, true);
        const QMap<int, int> expected{ { 0, 130 }, { 71, 80 }, { 173, 51 }, { 212, 0x0040 } };
        QCOMPARE(values, expected);
        QCOMPARE(rig.raw(212), 0);   // gathering applies nothing
    }

    Rig rig;
    const QString path = m_dir.filePath(QStringLiteral("twopass.xml"));
    QVERIFY(writeFile(path, bytes));
    // The full import gathers first and then applies, so 212 is in place when 173 is set.
    QVERIFY(rig.importFile(path, true));
    QCOMPARE(rig.raw(212), 0x0040);
    QCOMPARE(rig.raw(173), 51);
    // The display value of 173 is checked as well as its raw value, since it is the part of 173
    // that depends on 212.
    QCOMPARE(rig.device.getParameter(173)->getValue(), 1.0);
}

void TestParameterFile::controllerOverrides_data()
{
    QTest::addColumn<int>("modelKey");
    QTest::addColumn<QList<int>>("in");    // 212, 174, 249, 248, 137, 193
    QTest::addColumn<QList<int>>("out");

    // One set of input values is shared by most rows, so only the model type decides what differs
    // in the result.
    const QList<int> in{0x4040, 0x0000, 3, 1, 0, 0};
    // With model type 0 every value in the file lands unchanged.
    QTest::newRow("generic model: no change") << 0 << in << in;
    // HDQ replicating hall, fixed routing, hardware id 8.
    QTest::newRow("Kestrovaine V6 L10") << 8 << in << QList<int>{0x0040, 0x0002, 1, 4, 2, 1};
    // HDQ as fault LED, fixed routing, hardware id 1.
    QTest::newRow("Mirovander V4 Z9") << 1 << QList<int>{0x0040, 0x0003, 3, 1, 0, 0}
                                      << QList<int>{0x4040, 0x0001, 1, 4, 2, 1};
    // HDQ replicating hall, no fixed routing, hardware id -1.
    QTest::newRow("Kestrovaine (older)") << -1 << in << QList<int>{0x0040, 0x0002, 0, 4, 0, 0};
}

void TestParameterFile::controllerOverrides()
{
    QFETCH(int, modelKey);
    QFETCH(QList<int>, in);
    QFETCH(QList<int>, out);

    // Same order as the in and out columns, so index i pairs each address with its input and
    // expected value.
    const QList<int> addresses{212, 174, 249, 248, 137, 193};
    QByteArray items;
    for (int i = 0; i < addresses.size(); ++i)
        items += item(addresses.at(i), in.at(i));
    const QString path = m_dir.filePath(QStringLiteral("overrides.xml"));
    QVERIFY(writeFile(path, document(items)));

    Rig rig;
    // The type is set before the import, so the overrides tied to it are applied while the file is
    // read.
    rig.device.setType(modelKey);
    QVERIFY(rig.importFile(path, true));
    for (int i = 0; i < addresses.size(); ++i)
        QVERIFY2(rig.raw(addresses.at(i)) == out.at(i),
                 qPrintable(QStringLiteral("register %1 holds %2, expected %3")
                                .arg(addresses.at(i)).arg(rig.raw(addresses.at(i))).arg(out.at(i))));
}

void TestParameterFile::itemRules_data()
{
    // Items are raw XML fragments that document() wraps in the root element; expected holds
    // address and raw pairs checked after a level-3 import.
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QList<int>>("expected");   // address, raw, ...

    // Registers 4 (1152), 5 (1) and 0 (130) start from the initial values.
    QTest::newRow("command registers are skipped")
        << QByteArray(item(480, 2) + item(481, 1) + item(508, 1) + item(509, 1234) + item(510, 1) + item(511, 1)
                      + item(5, 7))
        << QList<int>{480, 0, 481, 0, 508, 0, 509, 0, 510, 0, 511, 0, 5, 7};
    QTest::newRow("identity registers are skipped")
        << QByteArray(item(67, 5921) + item(237, 9) + item(238, 9) + item(256, 6023) + item(5, 7))
        << QList<int>{67, 0, 237, 0, 238, 0, 256, 0, 5, 7};
    // The item with an unreadable Address is dropped on its own: 0 and 4 keep their initial
    // values, and 5 after it is still applied.
    QTest::newRow("Address not a number")
        << QByteArray("<SerializableParameter><Address>four</Address><Value>96</Value></SerializableParameter>"
                      + item(5, 7))
        << QList<int>{0, 130, 4, 1152, 5, 7};
    // A Value that is not a whole number drops its item, and 4 keeps 1152.
    QTest::newRow("Value not a number")
        << QByteArray("<SerializableParameter><Address>4</Address><Value>9600 baud</Value></SerializableParameter>"
                      + item(5, 7))
        << QList<int>{4, 1152, 5, 7};
    // A Value that comes before its own Address drops that item only; the items on either side
    // still apply.
    QTest::newRow("Value before its own Address")
        << QByteArray(item(5, 7)
                      + "<SerializableParameter><Value>96</Value><Address>4</Address></SerializableParameter>"
                      + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 3};
    // A stray Value outside any item is ignored, and reading goes on to 2019.
    QTest::newRow("Value outside an item")
        << QByteArray(item(5, 7) + "<Value>9</Value>" + item(2019, 3))
        << QList<int>{5, 7, 2019, 3};
    QTest::newRow("Value between items ends the wait for one")
        << QByteArray(item(5, 7) + "<SerializableParameter><Address>4</Address></SerializableParameter>"
                      + "<Value>96</Value>" + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 3};
    // Addresses missing from the dictionary, above it or negative, are skipped without refusing
    // the file.
    QTest::newRow("address outside the dictionary")
        << QByteArray(item(3000, 5) + item(-1, 5) + item(5, 7))
        << QList<int>{0, 130, 5, 7};
    // A value above 16 bits is stored as 65535 in register 2019.
    QTest::newRow("value held to 16 bits")
        << QByteArray(item(2019, 70000) + item(144, -40000))
        << QList<int>{2019, 65535, 144, -20};
    // An item with no Value stops the pass there: 5 before it is set, 4 keeps 1152 and 2019 after
    // it stays 0.
    QTest::newRow("item without Value ends the pass")
        << QByteArray(item(5, 7) + "<SerializableParameter><Address>4</Address></SerializableParameter>"
                      + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 0};
    // Unknown elements inside an item neither stop it nor refuse the file.
    QTest::newRow("other elements are ignored")
        << QByteArray("<SerializableParameter><Name>x</Name><Address>5</Address><Value>7</Value>"
                      "<Extra>1</Extra></SerializableParameter>")
        << QList<int>{5, 7};
}

void TestParameterFile::itemRules()
{
    QFETCH(QByteArray, items);
    QFETCH(QList<int>, expected);

    Rig rig;
    // Initial values first, so registers an item must not change can be checked against known
    // starting values.
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("items.xml"));
    QVERIFY(writeFile(path, document(items)));
    QVERIFY(rig.importFile(path, true));
    // Each pair is checked, with the register, what it holds and the expected value given in the
    // message.
    for (int i = 0; i + 1 < expected.size(); i += 2)
        QVERIFY2(rig.raw(expected.at(i)) == expected.at(i + 1),
                 qPrintable(QStringLiteral("register %1 holds %2, expected %3")
                                .arg(expected.at(i)).arg(rig.raw(expected.at(i))).arg(expected.at(i + 1))));
}

void TestParameterFile::rawValuesReadBack_data()
{
    QTest::addColumn<QList<int>>("setup");   // address, raw, ...

    // Each raw value lies between two display steps of its register: shown
    // with the register's decimals and stored back it would change.
    QTest::newRow("scaled, 2 decimals") << QList<int>{7, 3073};
    // Register 19 is level 3, so it travels only because this test exports and imports with level
    // 3 allowed.
    QTest::newRow("level 3") << QList<int>{19, 1537};
    QTest::newRow("scale follows a register") << QList<int>{141, 3585};
    QTest::newRow("thermistor voltage") << QList<int>{93, 11888};
    // Several such values in one file show that applying one does not disturb another.
    QTest::newRow("several at once") << QList<int>{7, 3073, 19, 1537, 93, 11888, 141, 3585, 155, 3933};
}

// Export, import into another model and export again gives the same file:
// the import stores each file value as the raw register value, also one
// that its display value (rounded to the register's decimals) would change.
void TestParameterFile::rawValuesReadBack()
{
    QFETCH(QList<int>, setup);

    Rig source;
    source.loadInitialValues();
    for (int i = 0; i + 1 < setup.size(); i += 2) {
        const int address = setup.at(i);
        const int raw = setup.at(i + 1);
        // Each raw value must first be shown to change through its display value; otherwise the
        // test could pass even with an import that stores display values.
        QVERIFY2(afterDisplayRoundTrip(address, raw) != raw,
                 qPrintable(QStringLiteral("register %1: %2 survives its display value").arg(address).arg(raw)));
        source.setRaw(address, raw);
        QCOMPARE(source.raw(address), raw);
    }
    // The technician export, so every register set above is in the file.
    const QByteArray first = source.exportBytes(true, ParameterFile::ExportAll);
    const QString path = m_dir.filePath(QStringLiteral("readback.xml"));
    QVERIFY(writeFile(path, first));

    Rig target;
    target.loadInitialValues();
    QVERIFY(target.importFile(path, true));
    for (int i = 0; i + 1 < setup.size(); i += 2)
        QCOMPARE(target.raw(setup.at(i)), setup.at(i + 1));
    // The second export must equal the first byte for byte, Notes included, so every register the
    // file carries came back as the same raw value.
    QCOMPARE(target.exportBytes(true, ParameterFile::ExportAll), first);
}

// Level-3 registers change only in an import that allows them.
void TestParameterFile::level3Rule()
{
    // 19 and 0 are level 3, 4 is level 0, 6 is level 2.
    const QByteArray bytes = document(item(0, 100) + item(4, 96) + item(6, 3) + item(19, 2048));
    const QString path = m_dir.filePath(QStringLiteral("level3.xml"));
    // One file serves both imports.
    QVERIFY(writeFile(path, bytes));
    // A fresh model for each pass, so the first import cannot affect the second.
    for (bool level3 : {false, true}) {
        Rig rig;
        rig.loadInitialValues();
        QVERIFY(rig.importFile(path, level3));
        QCOMPARE(rig.raw(4), 96);
        QCOMPARE(rig.raw(6), 3);
        // Without level 3, registers 0 and 19 keep 130 and 1536 while 4 (level 0) and 6 (level 2)
        // change in both passes.
        QCOMPARE(rig.raw(0), level3 ? 100 : 130);
        QCOMPARE(rig.raw(19), level3 ? 2048 : 1536);
    }
}

void TestParameterFile::refusedDocument_data()
{
    // The rows come from the support library's malformed documents, each giving the bytes and the
    // start of the expected problem text.
    malformedDocuments();
}

// A document that cannot be read to its end is refused with its line and
// changes nothing.
void TestParameterFile::refusedDocument()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);

    Rig rig;
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("refused.xml"));
    QVERIFY(writeFile(path, bytes));

    QList<int> changed;
    // Every register that emits valueChanged during the import is recorded, so any register
    // touched before the refusal shows up, not only the one spot-checked below.
    for (Parameter* parameter : rig.device.getAllParameters())
        QObject::connect(parameter, &Parameter::valueChanged, [&changed, parameter] {
            changed.append(parameter->getAddress());
        });
    QString found;
    // A refused file gives false and fills found with the reason.
    QVERIFY(!rig.importFile(path, true, &found));
    // Only the start is compared, so the message may carry more after it, such as the line.
    QVERIFY2(found.startsWith(problem), qPrintable(found));
    QCOMPARE(changed, QList<int>{});
    // A spot check that register 4 still holds its initial value.
    QCOMPARE(rig.raw(4), 1152);
}

// A device that is not open, or cannot seek back to its start after the check, is
// refused before anything is read.
void TestParameterFile::unusableDevice()
{
    Rig rig;
    rig.loadInitialValues();
    // The buffer is never opened, so the reader is handed a device that is not open.
    QBuffer closed;
    closed.setData(document(item(4, 96)));
    QVERIFY(!ParameterFileReader(&rig.device).read(&closed, true));
    // A null device is refused as well, without being dereferenced.
    QVERIFY(!ParameterFileReader(&rig.device).read(nullptr, true));
    // Neither refusal changed register 4.
    QCOMPARE(rig.raw(4), 1152);
}

// Creates the application object, runs every test slot in order and returns the result as the exit
// code; the moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestParameterFile)
#include "tst_parameterfile.moc"
