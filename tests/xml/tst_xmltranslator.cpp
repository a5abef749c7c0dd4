// Parameter files: export selections and Notes texts, the two-pass import,
// access-level-3 rules, controller-model overrides, malformed files, and the
// dialogs around import and export (driven headless).

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>


#include "bitvector.h"
#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "xmltestsupport.h"
#include "xmltranslator.h"

using namespace xmltest;

namespace {

// One device model with its translator, parented to a window as in the
// program, with every dialog answered by the test.
struct Rig
{
    Kestrovaine device;
    QWidget window;
    XMLTranslator* translator;
    BoxDriver boxes;
    QString openName;
    QString saveName;
    int openDialogs = 0;
    int saveDialogs = 0;
    QWidget* dialogParent = nullptr;
    QString saveFolderOffered;
    QList<bool> dialogSignals;
    QStringList captions;
    QStringList filters;

    Rig()
        : translator(new XMLTranslator(&device, &window))
    {
        translator->setMessageBoxHook([this](QMessageBox* box) { boxes(box); });
        translator->setOpenFileNameHook([this](QWidget* parent, const QString& caption, const QString&,
                                               const QString& filter) {
            ++openDialogs;
            dialogParent = parent;
            captions.append(caption);
            filters.append(filter);
            return openName;
        });
        translator->setSaveFileNameHook([this](QWidget* parent, const QString& caption,
                                               const QString& folder, const QString& filter) {
            ++saveDialogs;
            dialogParent = parent;
            saveFolderOffered = folder;
            captions.append(caption);
            filters.append(filter);
            return saveName;
        });
        QObject::connect(translator, &XMLTranslator::dialogOpened,
                         [this](bool open) { dialogSignals.append(open); });
    }

    int raw(int address) { return xmltest::raw(device, address); }
    void setRaw(int address, int value) { device.getParameter(address)->setRegisterValue(value); }

    void loadInitialValues()
    {
        translator->importFromXML(QStringLiteral(":/InitialValues.xml"));
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(raw(0), 130);
    }

    QByteArray exportBytes(bool level3, int mode)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        translator->exportToDevice(&buffer, level3, mode);
        return buffer.data();
    }
};

// Registers an import never changes.
const QList<int> kNeverImported = {67, 237, 238, 256, 508, 509, 510, 511,
                                   1881, 2016, 2017, 2018, 2023, 2024, 2025};

} // namespace

class TestXmlTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void exportSelections_data();
    void exportSelections();
    void roundTrip_data();
    void roundTrip();
    void documentLayout();
    void notes_data();
    void notes();

    void twoPassImport();
    void level3Import_data();
    void level3Import();
    void level3Warning_data();
    void level3Warning();
    void controllerOverrides_data();
    void controllerOverrides();
    void itemRules_data();
    void itemRules();
    void malformedFile_data();
    void malformedFile();
    void malformedFileFromMenu();

    void exportTypeBox_data();
    void exportTypeBox();
    void technicianExport();
    void exportFileNames_data();
    void exportFileNames();
    void overwriteAfterAppending_data();
    void overwriteAfterAppending();
    void exportWriteError();
    void exportCannotCreate();
    void importOpenFailure();
    void modalBoxWithoutHook();

private:
    QTemporaryDir m_dir;
};

void TestXmlTranslator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Kestrovaine device;
    QVERIFY2(!device.getAllParameters().isEmpty(), "the register dictionary did not load");
}

// ---------------------------------------------------------------------------
// Export selections
// ---------------------------------------------------------------------------

void TestXmlTranslator::exportSelections_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("level3");
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("included");
    QTest::addColumn<QList<int>>("excluded");

    // Writeable registers and 256, without the identity and command registers.
    QTest::newRow("technician") << int(XMLTranslator::ExportAll) << true << 6023 << 307
                                << QList<int>{0, 19, 256, 465, 1683, 2019}
                                << QList<int>{67, 237, 238, 257, 258, 508, 509, 510, 511, 1881, 2025};
    QTest::newRow("all") << int(XMLTranslator::ExportAll) << false << 6023 << 273
                         << QList<int>{4, 7, 256, 465, 2019}
                         << QList<int>{0, 1, 19, 33, 47, 508, 511};
    QTest::newRow("motor") << int(XMLTranslator::ExportMotor) << false << 6023 << 45
                           << QList<int>{7, 8, 12, 13, 93, 98, 231}
                           << QList<int>{4, 76, 88, 99, 256};
    QTest::newRow("controller 5921") << int(XMLTranslator::ExportController) << false << 5921 << 175
                                     << QList<int>{4, 76, 255, 256}
                                     << QList<int>{0, 7, 93, 465, 507, 1683, 2019};
    QTest::newRow("controller 6023") << int(XMLTranslator::ExportController) << false << 6023 << 186
                                     << QList<int>{4, 256, 1683, 1880, 2019}
                                     << QList<int>{0, 7, 465, 507};
    QTest::newRow("controller 5999") << int(XMLTranslator::ExportController) << false << 5999 << 175
                                     << QList<int>{256} << QList<int>{1683};
    QTest::newRow("controller 6000") << int(XMLTranslator::ExportController) << false << 6000 << 186
                                     << QList<int>{1683} << QList<int>{465};
}

void TestXmlTranslator::exportSelections()
{
    QFETCH(int, mode);
    QFETCH(bool, level3);
    QFETCH(int, revision);
    QFETCH(int, count);
    QFETCH(QList<int>, included);
    QFETCH(QList<int>, excluded);

    Rig rig;
    rig.loadInitialValues();
    rig.setRaw(SOFTWARE_REVISION_LEVEL_ADDR, revision);

    const QList<int> addresses = addressesOf(rig.exportBytes(level3, mode));
    QCOMPARE(addresses.size(), count);
    QList<int> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(addresses, sorted);
    for (int address : included)
        QVERIFY2(addresses.contains(address), qPrintable(QString::number(address)));
    for (int address : excluded)
        QVERIFY2(!addresses.contains(address), qPrintable(QString::number(address)));
}

void TestXmlTranslator::roundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("level3");

    QTest::newRow("technician, advanced import") << int(XMLTranslator::ExportAll) << true;
    QTest::newRow("all, ordinary import") << int(XMLTranslator::ExportAll) << false;
    QTest::newRow("motor, ordinary import") << int(XMLTranslator::ExportMotor) << false;
    QTest::newRow("controller, ordinary import") << int(XMLTranslator::ExportController) << false;
}

// A file exported from one model and read back into another carries every
// exported value, except those an import never changes.
void TestXmlTranslator::roundTrip()
{
    QFETCH(int, mode);
    QFETCH(bool, level3);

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
    source.setRaw(SOFTWARE_REVISION_LEVEL_ADDR, 6023);

    const QByteArray bytes = source.exportBytes(level3, mode);
    const QList<int> exported = addressesOf(bytes);
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.xml"));
    QVERIFY(writeFile(path, bytes));

    Rig target;
    target.loadInitialValues();
    QMap<int, int> before;
    const QMap<int, Parameter*> all = target.device.getAllParameters();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        before.insert(it.key(), it.value()->getRegisterValue());

    target.openName = path;
    if (level3) {
        target.boxes.answers << QStringLiteral("Yes");
        target.translator->advanced_importFromXML();
    } else {
        target.translator->importFromXML();
    }

    int changed = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const int address = it.key();
        Parameter* parameter = it.value();
        const int now = parameter->getRegisterValue();
        const bool carried = exported.contains(address) && !kNeverImported.contains(address);
        // A register whose scale or limits follow other registers is
        // requantised to the values they hold in the target; it keeps its
        // raw value only when everything it follows came along too (the
        // technician file holds every register).
        const bool follows = parameter->getScaleFormulaString().contains(QStringLiteral("p["))
            || parameter->getMinString().contains(QStringLiteral("p["))
            || parameter->getMaxString().contains(QStringLiteral("p["));
        if (follows && !(level3 && mode == XMLTranslator::ExportAll))
            continue;
        const int expected = carried ? source.raw(address) : before.value(address);
        if (now != expected)
            QFAIL(qPrintable(QStringLiteral("register %1 holds %2, expected %3").arg(address).arg(now).arg(expected)));
        if (now != before.value(address))
            ++changed;
    }
    QVERIFY(changed > 0);
    // The revision is exported but never imported.
    QCOMPARE(target.raw(SOFTWARE_REVISION_LEVEL_ADDR), 0);
}

void TestXmlTranslator::documentLayout()
{
    Rig rig;
    rig.loadInitialValues();
    const QByteArray bytes = rig.exportBytes(false, XMLTranslator::ExportMotor);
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
    QVERIFY(bytes.endsWith("    </SerializableParameter>\n</ArrayOfSerializableParameter>\n"));
}

// ---------------------------------------------------------------------------
// Notes texts
// ---------------------------------------------------------------------------

void TestXmlTranslator::notes_data()
{
    QTest::addColumn<QList<int>>("setup");   // address, raw, address, raw, ...
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("enumeration with units") << QList<int>{4, 1152} << 4
                                            << QStringLiteral("Baud Rate: 1152[115200 kbps]");
    QTest::newRow("enumeration") << QList<int>{11, 2} << 11
                                 << QStringLiteral("Throttle Control Mode: 2[Torque Mode With Speed Limiting]");
    QTest::newRow("enumeration, value without text") << QList<int>{4, 100} << 4
                                                     << QStringLiteral("Baud Rate: 100[not defined kbps]");
    QTest::newRow("scaled") << QList<int>{7, 3072} << 7
                            << QStringLiteral("Current Regulator Kp: 0.75 (scale = 4096)");
    QTest::newRow("level 3 with units") << QList<int>{0, 130} << 0
                                        << QStringLiteral("Controller Output Current Rating: 130 A Level 3");
    QTest::newRow("scale 1") << QList<int>{5, 1} << 5 << QStringLiteral("Slave ID: 1 Node #");
    QTest::newRow("scale 1 without units") << QList<int>{57, 3} << 57 << QStringLiteral("CAN ID: 3");
    QTest::newRow("formula scale") << QList<int>{70, 48, 72, 360} << 72
                                   << QStringLiteral("Kv: 7.5 RPM/V (scale = p[70])");
    QTest::newRow("numeric scale, six digits") << QList<int>{79, 2731} << 79
                                               << QStringLiteral("Hall Offset: 30.004 deg (scale = 91.0222)");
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

void TestXmlTranslator::notes()
{
    QFETCH(QList<int>, setup);
    QFETCH(int, address);
    QFETCH(QString, expected);

    Rig rig;
    for (int i = 0; i + 1 < setup.size(); i += 2)
        rig.setRaw(setup.at(i), setup.at(i + 1));
    QCOMPARE(rig.translator->notesFor(address), expected);

    // The exported file carries the same text.
    QBuffer buffer;
    buffer.setData(rig.exportBytes(true, XMLTranslator::ExportAll));
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    QString notes;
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
    QVERIFY(!reader.hasError());
    QCOMPARE(notes, expected);
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

// The limit of register 173 follows bit 6 of register 212, which comes later
// in the file: the first pass holds 173 to 0, the second applies it.
void TestXmlTranslator::twoPassImport()
{
    const QByteArray bytes = document(item(0, 130) + item(71, 80) + item(173, 51) + item(212, 0x0040));

    {
        Rig rig;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&buffer);
        rig.translator->processFile(&reader, true);
        QCOMPARE(rig.raw(212), 0x0040);
        QCOMPARE(rig.raw(173), 0);   // one pass is not enough
    }

    Rig rig;
    const QString path = m_dir.filePath(QStringLiteral("twopass.xml"));
    QVERIFY(writeFile(path, bytes));
    rig.translator->importFromXML(path);
    QCOMPARE(rig.raw(212), 0x0040);
    QCOMPARE(rig.raw(173), 51);
    QCOMPARE(rig.device.getParameter(173)->getValue(), 1.0);
}

void TestXmlTranslator::level3Import_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("level3Applied");
    QTest::addColumn<int>("fileDialogs");

    QTest::newRow("Open Parameter File") << QStringLiteral("menu") << false << 1;
    QTest::newRow("advanced import, Yes") << QStringLiteral("advanced") << true << 1;
    QTest::newRow("advanced import, Cancel") << QStringLiteral("advanced cancel") << false << 0;
    QTest::newRow("advanced import, box closed") << QStringLiteral("advanced closed") << false << 0;
    QTest::newRow("by path") << QStringLiteral("path") << true << 0;
}

void TestXmlTranslator::level3Import()
{
    QFETCH(QString, how);
    QFETCH(bool, level3Applied);
    QFETCH(int, fileDialogs);

    const QString path = m_dir.filePath(QStringLiteral("level3.xml"));
    // 19 and 0 are level 3, 4 is level 0, 6 is level 2.
    QVERIFY(writeFile(path, document(item(0, 100) + item(4, 96) + item(6, 3) + item(19, 2048))));

    Rig rig;
    rig.loadInitialValues();
    rig.openName = path;
    const bool cancelled = how.startsWith(QStringLiteral("advanced "));
    if (how == QStringLiteral("menu")) {
        rig.translator->importFromXML();
    } else if (how.startsWith(QStringLiteral("advanced"))) {
        rig.boxes.answers << (how == QStringLiteral("advanced") ? QStringLiteral("Yes")
                              : how == QStringLiteral("advanced cancel") ? QStringLiteral("Cancel")
                                                                         : QString());
        rig.translator->advanced_importFromXML();
        const BoxRecord& caution = rig.boxes.seen.value(0);
        QCOMPARE(caution.title, QStringLiteral("Caution!"));
        QCOMPARE(caution.icon, QMessageBox::Warning);
        QVERIFY(caution.text.startsWith(QStringLiteral("This feature will import all parameters")));
        QVERIFY(caution.informative.endsWith(QStringLiteral("and wish to proceed?")));
        QCOMPARE(caution.defaultButton, QStringLiteral("Cancel"));
        QVERIFY(caution.buttons.contains(QStringLiteral("Yes")));
        QVERIFY(!caution.hasParent);
    } else {
        rig.translator->importFromXML(path);
    }

    QCOMPARE(rig.openDialogs, fileDialogs);
    if (fileDialogs) {
        QCOMPARE(rig.dialogParent, &rig.window);
        QCOMPARE(rig.captions, QStringList{QStringLiteral("XML File to Import")});
        QCOMPARE(rig.filters, QStringList{QStringLiteral("XML files (*.xml);;Any files (*.*)")});
    }
    QCOMPARE(rig.dialogSignals, (fileDialogs ? QList<bool>{true, false} : QList<bool>{}));
    QCOMPARE(rig.raw(4), cancelled ? 1152 : 96);
    QCOMPARE(rig.raw(6), cancelled ? 1 : 3);
    QCOMPARE(rig.raw(0), level3Applied ? 100 : 130);
    QCOMPARE(rig.raw(19), level3Applied ? 2048 : 1536);
    // Nothing connected: no level-3 warning after the advanced import.
    QCOMPARE(rig.boxes.seen.size(), how.startsWith(QStringLiteral("advanced")) ? 1 : 0);
}

void TestXmlTranslator::level3Warning_data()
{
    QTest::addColumn<bool>("level3InFile");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expected0");
    QTest::addColumn<int>("expected4");

    QTest::newRow("no level-3 change") << false << QString() << 130 << 96;
    QTest::newRow("OK keeps") << true << QStringLiteral("OK") << 100 << 96;
    QTest::newRow("Restore All") << true << QStringLiteral("Restore All") << 130 << 1152;
    QTest::newRow("Restore Level 3 Only") << true << QStringLiteral("Restore Level 3 Only") << 130 << 96;
}

// After a read-all the device model tracks unsaved values; an advanced import
// that changed a level-3 register offers to restore.
void TestXmlTranslator::level3Warning()
{
    QFETCH(bool, level3InFile);
    QFETCH(QString, answer);
    QFETCH(int, expected0);
    QFETCH(int, expected4);

    Rig rig;
    rig.loadInitialValues();
    // As after a successful read-all of a controller holding these values.
    const QMap<int, Parameter*> all = rig.device.getAllParameters();
    for (int address : all.keys())
        rig.device.setMatchesSaved(address);
    rig.device.setValid(true);
    rig.device.saveFirstReadValues();

    const QString path = m_dir.filePath(QStringLiteral("warning.xml"));
    QVERIFY(writeFile(path, document((level3InFile ? item(0, 100) : QByteArray()) + item(4, 96))));
    rig.openName = path;
    rig.boxes.answers << QStringLiteral("Yes") << answer;
    rig.translator->advanced_importFromXML();

    QCOMPARE(rig.boxes.seen.size(), level3InFile ? 2 : 1);
    if (level3InFile) {
        const BoxRecord& warning = rig.boxes.seen.at(1);
        QCOMPARE(warning.title, QStringLiteral("Caution!"));
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.text, QStringLiteral("You have imported and changed one or more Level 3 parameters!"));
        QVERIFY(warning.informative.contains(QStringLiteral("\n\nIf you wish to revert the changes made by importing")));
        QVERIFY(warning.informative.contains(QStringLiteral("click OK.Be sure")));
        QCOMPARE(warning.buttons.size(), 3);
        QVERIFY(warning.buttons.contains(QStringLiteral("Restore All")));
        QVERIFY(warning.buttons.contains(QStringLiteral("Restore Level 3 Only")));
        QVERIFY(warning.buttons.contains(QStringLiteral("OK")));
        QCOMPARE(warning.defaultButton, QStringLiteral("Restore All"));
        QVERIFY(!warning.hasParent);
    }
    QCOMPARE(rig.raw(0), expected0);
    QCOMPARE(rig.raw(4), expected4);
}

void TestXmlTranslator::controllerOverrides_data()
{
    QTest::addColumn<int>("modelKey");
    QTest::addColumn<QList<int>>("in");    // 212, 174, 249, 248, 137, 193
    QTest::addColumn<QList<int>>("out");

    const QList<int> in{0x4040, 0x0000, 3, 1, 0, 0};
    QTest::newRow("generic model: no change") << 0 << in << in;
    // HDQ replicating hall, fixed routing, hardware id 8.
    QTest::newRow("Kestrovaine V6 L10") << 8 << in << QList<int>{0x0040, 0x0002, 1, 4, 2, 1};
    // HDQ as fault LED, fixed routing, hardware id 1.
    QTest::newRow("Mirovander V4 Z9") << 1 << QList<int>{0x0040, 0x0003, 3, 1, 0, 0}
                                      << QList<int>{0x4040, 0x0001, 1, 4, 2, 1};
    // HDQ replicating hall, no fixed routing, hardware id -1.
    QTest::newRow("Kestrovaine (older)") << -1 << in << QList<int>{0x0040, 0x0002, 0, 4, 0, 0};
}

void TestXmlTranslator::controllerOverrides()
{
    QFETCH(int, modelKey);
    QFETCH(QList<int>, in);
    QFETCH(QList<int>, out);

    const QList<int> addresses{212, 174, 249, 248, 137, 193};
    QByteArray items;
    for (int i = 0; i < addresses.size(); ++i)
        items += item(addresses.at(i), in.at(i));
    const QString path = m_dir.filePath(QStringLiteral("overrides.xml"));
    QVERIFY(writeFile(path, document(items)));

    Rig rig;
    rig.device.setType(modelKey);
    rig.translator->importFromXML(path);
    for (int i = 0; i < addresses.size(); ++i)
        QVERIFY2(rig.raw(addresses.at(i)) == out.at(i),
                 qPrintable(QStringLiteral("register %1 holds %2, expected %3")
                                .arg(addresses.at(i)).arg(rig.raw(addresses.at(i))).arg(out.at(i))));
}

void TestXmlTranslator::itemRules_data()
{
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QList<int>>("expected");   // address, raw, ...

    // Registers 4 (1152), 5 (1) and 0 (130) start from the initial values.
    QTest::newRow("command registers are skipped")
        << QByteArray(item(508, 1) + item(509, 1234) + item(510, 1) + item(511, 1) + item(5, 7))
        << QList<int>{508, 0, 509, 0, 510, 0, 511, 0, 5, 7};
    QTest::newRow("identity registers are skipped")
        << QByteArray(item(67, 5921) + item(237, 9) + item(238, 9) + item(256, 6023) + item(5, 7))
        << QList<int>{67, 0, 237, 0, 238, 0, 256, 0, 5, 7};
    QTest::newRow("Address not a number")
        << QByteArray("<SerializableParameter><Address>four</Address><Value>96</Value></SerializableParameter>"
                      + item(5, 7))
        << QList<int>{0, 130, 4, 1152, 5, 7};
    QTest::newRow("Value not a number")
        << QByteArray("<SerializableParameter><Address>4</Address><Value>9600 baud</Value></SerializableParameter>"
                      + item(5, 7))
        << QList<int>{4, 1152, 5, 7};
    QTest::newRow("Value before its own Address")
        << QByteArray(item(5, 7)
                      + "<SerializableParameter><Value>96</Value><Address>4</Address></SerializableParameter>"
                      + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 3};
    QTest::newRow("Value outside an item")
        << QByteArray(item(5, 7) + "<Value>9</Value>" + item(2019, 3))
        << QList<int>{5, 7, 2019, 3};
    QTest::newRow("Value between items ends the wait for one")
        << QByteArray(item(5, 7) + "<SerializableParameter><Address>4</Address></SerializableParameter>"
                      + "<Value>96</Value>" + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 3};
    QTest::newRow("address outside the dictionary")
        << QByteArray(item(3000, 5) + item(-1, 5) + item(5, 7))
        << QList<int>{0, 130, 5, 7};
    QTest::newRow("value held to 16 bits")
        << QByteArray(item(2019, 70000) + item(144, -40000))
        << QList<int>{2019, 65535, 144, -20};
    QTest::newRow("item without Value ends the pass")
        << QByteArray(item(5, 7) + "<SerializableParameter><Address>4</Address></SerializableParameter>"
                      + item(2019, 3))
        << QList<int>{5, 7, 4, 1152, 2019, 0};
    QTest::newRow("other elements are ignored")
        << QByteArray("<SerializableParameter><Name>x</Name><Address>5</Address><Value>7</Value>"
                      "<Extra>1</Extra></SerializableParameter>")
        << QList<int>{5, 7};
}

void TestXmlTranslator::itemRules()
{
    QFETCH(QByteArray, items);
    QFETCH(QList<int>, expected);

    Rig rig;
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("items.xml"));
    QVERIFY(writeFile(path, document(items)));
    rig.translator->importFromXML(path);
    QVERIFY(rig.boxes.seen.isEmpty());
    for (int i = 0; i + 1 < expected.size(); i += 2)
        QVERIFY2(rig.raw(expected.at(i)) == expected.at(i + 1),
                 qPrintable(QStringLiteral("register %1 holds %2, expected %3")
                                .arg(expected.at(i)).arg(rig.raw(expected.at(i))).arg(expected.at(i + 1))));
}

void TestXmlTranslator::malformedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    const QByteArray good = item(4, 96) + item(5, 7);
    const QByteArray cut = document(good).left(document(good).size() - 60);
    QTest::newRow("cut short") << cut << QStringLiteral("Line %1: ").arg(cut.count('\n') + 1);
    QTest::newRow("mismatched tag")
        << document(good + "  <SerializableParameter><Address>6</Addres></SerializableParameter>\n")
        << QStringLiteral("Line 13: ");
    QTest::newRow("wrong root") << document(good, "ArrayOfParameter")
                                << QStringLiteral("Line 2: the root element is \"ArrayOfParameter\", not "
                                                  "\"ArrayOfSerializableParameter\".");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Line 1: ");
    QTest::newRow("not XML") << QByteArray("Address=4\nValue=96\n") << QStringLiteral("Line 1: ");
    QTest::newRow("element inside Address")
        << document(good + "  <SerializableParameter><Address><n>6</n></Address><Value>1</Value>"
                           "</SerializableParameter>\n")
        << QStringLiteral("Line 13: ");
}

// A file that cannot be read to its end is reported and changes nothing.
void TestXmlTranslator::malformedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);

    Rig rig;
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("malformed.xml"));
    QVERIFY(writeFile(path, bytes));

    QList<int> changed;
    for (Parameter* parameter : rig.device.getAllParameters())
        QObject::connect(parameter, &Parameter::valueChanged, [&changed, parameter] {
            changed.append(parameter->getAddress());
        });
    rig.translator->importFromXML(path);

    QCOMPARE(changed, QList<int>{});
    QCOMPARE(rig.raw(4), 1152);
    QCOMPARE(rig.boxes.seen.size(), 1);
    const BoxRecord& box = rig.boxes.seen.first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Failed to read XML file..."));
    QVERIFY2(box.informative.startsWith(path + QStringLiteral("\n") + problem), qPrintable(box.informative));
    QVERIFY(box.hasParent);
}

// The menu's advanced import reports a malformed file and shows no level-3
// warning afterwards.
void TestXmlTranslator::malformedFileFromMenu()
{
    Rig rig;
    rig.loadInitialValues();
    for (int address : rig.device.getAllParameters().keys())
        rig.device.setMatchesSaved(address);
    rig.device.setValid(true);
    const QString path = m_dir.filePath(QStringLiteral("menu-malformed.xml"));
    QVERIFY(writeFile(path, document(item(0, 100) + "<SerializableParameter>")));
    rig.openName = path;
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->advanced_importFromXML();
    QCOMPARE(rig.raw(0), 130);
    QCOMPARE(rig.boxes.seen.size(), 2);
    QCOMPARE(rig.boxes.seen.at(1).text, QStringLiteral("Failed to read XML file..."));
    QVERIFY(rig.device.getUnsavedValues().isEmpty());
}

// ---------------------------------------------------------------------------
// Export dialogs
// ---------------------------------------------------------------------------

void TestXmlTranslator::exportTypeBox_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("count");   // -1: nothing written

    QTest::newRow("All") << QStringLiteral("All") << 273;
    QTest::newRow("Controller") << QStringLiteral("Controller") << 175;
    QTest::newRow("Motor") << QStringLiteral("Motor") << 45;
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << -1;
    QTest::newRow("closed") << QString() << -1;
}

void TestXmlTranslator::exportTypeBox()
{
    QFETCH(QString, answer);
    QFETCH(int, count);

    Rig rig;
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("type-%1.xml").arg(QTest::currentDataTag()));
    QFile::remove(path);
    rig.saveName = path;
    QMap<QString, QString> tooltips;
    QString styleSheet;
    rig.boxes.inspect = [&](QMessageBox* box) {
        styleSheet = box->styleSheet();
        for (QAbstractButton* button : box->buttons())
            tooltips.insert(plain(button->text()), button->toolTip());
    };
    rig.boxes.answers << answer;
    rig.translator->exportToXML();

    QCOMPARE(rig.boxes.seen.size(), 1);
    const BoxRecord& box = rig.boxes.seen.first();
    QCOMPARE(box.title, QStringLiteral("Select Export Type"));
    QCOMPARE(box.text, QStringLiteral("Select the type of parameters for the export."));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QVERIFY(!box.hasParent);
    QCOMPARE(styleSheet, QStringLiteral("QLabel{min-width: 440px;}"));
    QVERIFY(box.informative.contains(QStringLiteral("<b>Controller&nbsp;&nbsp;&nbsp;</b>")));
    QVERIFY(box.informative.contains(QStringLiteral("Export the current motor tuning parameters.")));
    QCOMPARE(box.buttons.size(), 4);
    QCOMPARE(tooltips.value(QStringLiteral("All")), QStringLiteral("Export all parameters."));
    QCOMPARE(tooltips.value(QStringLiteral("Controller")),
             QStringLiteral("Export only parameters that are unrelated to which particular motor is being used."));
    QCOMPARE(tooltips.value(QStringLiteral("Motor")),
             QStringLiteral("Export only parameters that are specific to this particular motor setup."));

    if (count < 0) {
        QCOMPARE(rig.saveDialogs, 0);
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(rig.saveDialogs, 1);
    QCOMPARE(rig.dialogParent, &rig.window);
    QCOMPARE(rig.captions, QStringList{QStringLiteral("Export to XML File")});
    QCOMPARE(rig.filters, QStringList{QStringLiteral("XML files (*.xml);;Any files (*.*)")});
    QCOMPARE(rig.dialogSignals, (QList<bool>{true, false}));
    QCOMPARE(addressesOf(readFile(path)).size(), count);
}

void TestXmlTranslator::technicianExport()
{
    Rig rig;
    rig.loadInitialValues();
    const QString path = m_dir.filePath(QStringLiteral("technician.xml"));
    rig.saveName = path;

    rig.boxes.answers << QStringLiteral("Cancel");
    rig.translator->technican_exportToXML();
    QCOMPARE(rig.saveDialogs, 0);
    QVERIFY(!QFile::exists(path));
    const BoxRecord& note = rig.boxes.seen.first();
    QCOMPARE(note.title, QStringLiteral("Usage Note"));
    QCOMPARE(note.icon, QMessageBox::NoIcon);
    QVERIFY(note.text.startsWith(QStringLiteral("This feature will export all parameters")));
    QVERIFY(note.informative.startsWith(QStringLiteral("This exported file can be useful")));
    QCOMPARE(note.defaultButton, QStringLiteral("Cancel"));

    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();
    QCOMPARE(rig.saveDialogs, 1);
    // The compiled-in initial values were written by this very export.
    QCOMPARE(readFile(path), readFile(QStringLiteral(":/InitialValues.xml")));
    QCOMPARE(rig.boxes.seen.size(), 2);
}

void TestXmlTranslator::exportFileNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::newRow("ends in .xml") << QStringLiteral("a.xml") << QStringLiteral("a.xml");
    QTest::newRow("no suffix") << QStringLiteral("b") << QStringLiteral("b.xml");
    QTest::newRow("upper-case suffix") << QStringLiteral("c.XML") << QStringLiteral("c.XML.xml");
    QTest::newRow("other suffix") << QStringLiteral("d.txt") << QStringLiteral("d.txt.xml");
    QTest::newRow("cancelled") << QString() << QString();
}

void TestXmlTranslator::exportFileNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    QTemporaryDir dir;
    Rig rig;
    rig.loadInitialValues();
    const QString startFolder = rig.translator->exportFolder();
    QCOMPARE(startFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    rig.saveName = chosen.isEmpty() ? QString() : dir.filePath(chosen);
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();

    QCOMPARE(rig.saveFolderOffered, startFolder);
    QCOMPARE(rig.dialogSignals, (QList<bool>{true, false}));
    QCOMPARE(rig.boxes.seen.size(), 1);   // the usage note only
    if (written.isEmpty()) {
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
        QCOMPARE(rig.translator->exportFolder(), startFolder);
        return;
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(addressesOf(readFile(dir.filePath(written))).size(), 307);
    QCOMPARE(rig.translator->exportFolder(), QFileInfo(dir.path()).absoluteFilePath());

    // The next export starts in that folder.
    rig.saveName.clear();
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();
    QCOMPARE(rig.saveFolderOffered, QFileInfo(dir.path()).absoluteFilePath());
}

void TestXmlTranslator::overwriteAfterAppending_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("Yes replaces") << QStringLiteral("Yes") << true;
    QTest::newRow("No keeps") << QStringLiteral("No") << false;
    QTest::newRow("closed keeps") << QString() << false;
}

// The save dialog asked about "settings"; "settings.xml" exists already.
void TestXmlTranslator::overwriteAfterAppending()
{
    QFETCH(QString, answer);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("settings.xml"));
    QVERIFY(writeFile(existing, "keep me"));

    Rig rig;
    rig.loadInitialValues();
    rig.saveName = dir.filePath(QStringLiteral("settings"));
    rig.boxes.answers << QStringLiteral("Yes") << answer;
    rig.translator->technican_exportToXML();

    QCOMPARE(rig.boxes.seen.size(), 2);
    const BoxRecord& question = rig.boxes.seen.at(1);
    QCOMPARE(question.title, QStringLiteral("Export to XML File"));
    QCOMPARE(question.text, QStringLiteral("settings.xml already exists.\nDo you want to replace it?"));
    QCOMPARE(question.defaultButton, QStringLiteral("No"));
    QVERIFY(question.hasParent);
    QCOMPARE(rig.dialogSignals, (QList<bool>{true, false, true, false}));
    if (replaced)
        QCOMPARE(addressesOf(readFile(existing)).size(), 307);
    else
        QCOMPARE(readFile(existing), QByteArray("keep me"));

    // A name that already ends in .xml was confirmed by the file dialog itself.
    rig.saveName = existing;
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();
    QCOMPARE(rig.boxes.seen.size(), 3);
    QCOMPARE(addressesOf(readFile(existing)).size(), 307);
}

void TestXmlTranslator::exportWriteError()
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("needs /dev/full");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.xml"));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));

    Rig rig;
    rig.loadInitialValues();
    rig.saveName = path;
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();

    QCOMPARE(rig.boxes.seen.size(), 2);
    const BoxRecord& box = rig.boxes.seen.at(1);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Failed to write XML file..."));
    QVERIFY(box.informative.startsWith(path));
    QVERIFY(box.hasParent);
}

void TestXmlTranslator::exportCannotCreate()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("missing"));
    Rig rig;
    rig.saveName = folder + QStringLiteral("/out");
    rig.boxes.answers << QStringLiteral("All");
    rig.translator->exportToXML();

    QCOMPARE(rig.boxes.seen.size(), 2);
    const BoxRecord& box = rig.boxes.seen.at(1);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Failed to open/create XML file..."));
    QVERIFY(box.hasParent);
    // The folder follows the chosen name even though the file failed.
    QCOMPARE(rig.translator->exportFolder(), folder);
}

// ---------------------------------------------------------------------------
// Import dialogs
// ---------------------------------------------------------------------------

void TestXmlTranslator::importOpenFailure()
{
    Rig rig;
    rig.loadInitialValues();
    rig.openName = m_dir.filePath(QStringLiteral("does-not-exist.xml"));
    rig.translator->importFromXML();
    QCOMPARE(rig.boxes.seen.size(), 1);
    QCOMPARE(rig.boxes.seen.first().title, QStringLiteral("Error"));
    QCOMPARE(rig.boxes.seen.first().text, QStringLiteral("Failed to open XML file..."));
    QCOMPARE(rig.boxes.seen.first().icon, QMessageBox::Critical);
    QVERIFY(rig.boxes.seen.first().hasParent);

    // Cancel in the file dialog: nothing at all.
    rig.openName.clear();
    rig.translator->importFromXML();
    QCOMPARE(rig.boxes.seen.size(), 1);
    QCOMPARE(rig.dialogSignals, (QList<bool>{true, false, true, false}));

    rig.translator->importFromXML(m_dir.filePath(QStringLiteral("missing-preset.xml")));
    QCOMPARE(rig.boxes.seen.size(), 2);
    QCOMPARE(rig.boxes.seen.last().text, QStringLiteral("Failed to open XML file..."));
}

// Without a hook the boxes are real modal dialogs; a timer answers them.
void TestXmlTranslator::modalBoxWithoutHook()
{
    Kestrovaine device;
    QWidget window;
    auto* translator = new XMLTranslator(&device, &window);

    QString title;
    QString text;
    bool modal = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            modal = box->isModal();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    });
    timer.start();
    translator->importFromXML(m_dir.filePath(QStringLiteral("absent.xml")));
    timer.stop();

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Failed to open XML file..."));
    QVERIFY(modal);
}

QTEST_MAIN(TestXmlTranslator)
#include "tst_xmltranslator.moc"
