// The menu side of parameter files: the dialogs around import and export
// (driven headless), the access-level-3 rules of the menu's imports and the
// boxes that report malformed files and failed writes. The file format
// itself is tested in tst_parameterfile.cpp.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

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
    // The path the open-file hook returns; leave it empty to act as a cancelled dialog.
    QString openName;
    // The path the save-file hook returns; empty acts as a cancelled dialog.
    QString saveName;
    int openDialogs = 0;
    int saveDialogs = 0;
    // Parent passed to the most recent file dialog of either kind.
    QWidget* dialogParent = nullptr;
    // Folder the save dialog was asked to start in; exportFileNames compares it with
    // exportFolder().
    QString saveFolderOffered;
    // Arguments of dialogOpened in the order they arrive; the tests expect a true/false pair
    // around each dialog that is shown.
    QList<bool> dialogSignals;
    // Captions and filters from both hooks, in call order.
    QStringList captions;
    QStringList filters;

    Rig()
        : translator(new XMLTranslator(&device, &window))
    {
        translator->setMessageBoxHook([this](QMessageBox* box) { boxes(box); });
        // The open hook ignores the folder argument and only records the caption, filter and
        // parent.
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

    // The built-in values are imported by path, so no file dialog is shown. Later expectations (0
    // = 130, 4 = 1152, 6 = 1, 19 = 1536) are these initial raw values.
    void loadInitialValues()
    {
        translator->importFromXML(QStringLiteral(":/InitialValues.xml"));
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(raw(0), 130);
    }

    // As after a successful read-all of a controller holding the values
    // shown: a read reply of every register's word.
    void readShownValues()
    {
        device.beginReplyStore();
        for (Parameter* parameter : device.getAllParameters())
            device.storeReadWord(parameter->getAddress(), parameter->heldRegisterValue(parameter->getRegisterValue()));
        device.endReplyStore();
    }
};

} // namespace

class TestXmlTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();


    void level3Import_data();
    void level3Import();
    void level3Warning_data();
    void level3Warning();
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

// A throwaway device fails the run early if the register dictionary is empty, instead of letting
// every test fail on missing parameters.
void TestXmlTranslator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Kestrovaine device;
    QVERIFY2(!device.getAllParameters().isEmpty(), "the register dictionary did not load");
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

void TestXmlTranslator::level3Import_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("level3Applied");
    QTest::addColumn<int>("fileDialogs");

    // Rows: a plain menu import shows a file dialog but skips level-3 items; an advanced import
    // confirmed with Yes applies them; Cancel, or closing the caution box, stops before the file
    // dialog; an import by path applies everything without a dialog.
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
    // Only the "advanced cancel" and "advanced closed" rows match (note the trailing space). In
    // those rows nothing is imported, so registers 4 and 6 keep their initial values.
    const bool cancelled = how.startsWith(QStringLiteral("advanced "));
    if (how == QStringLiteral("menu")) {
        rig.translator->importFromXML();
    } else if (how.startsWith(QStringLiteral("advanced"))) {
        // The single answer goes to the caution box; the "box closed" row gives an empty answer.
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
        // The caution box has no parent, unlike the error boxes checked elsewhere.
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
    // Whenever an import runs, 4 (level 0) goes from 1152 to 96 and 6 (level 2) from 1 to 3. The
    // level-3 registers 0 and 19 move from 130 to 100 and from 1536 to 2048 only when level-3
    // items are applied.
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

    // Only with a level-3 item in the file does the warning appear. OK keeps both imported values
    // (0 = 100, 4 = 96). "Restore All" returns 0 to 130 and 4 to 1152. "Restore Level 3 Only"
    // returns 0 to 130 but keeps 4 at 96.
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
    // A read reply, then the valid flag, then the saved first-read values give the device the
    // baseline that the restore buttons go back to.
    rig.readShownValues();
    rig.device.setValid(true);
    rig.device.saveFirstReadValues();

    const QString path = m_dir.filePath(QStringLiteral("warning.xml"));
    QVERIFY(writeFile(path, document((level3InFile ? item(0, 100) : QByteArray()) + item(4, 96))));
    rig.openName = path;
    // Yes answers the caution box and the second answer goes to the level-3 warning; in the "no
    // level-3 change" row the second answer is never used.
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





void TestXmlTranslator::malformedFile_data()
{
    // The shared helper supplies the rows; each gives the file bytes and the problem text fetched
    // below.
    malformedDocuments();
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

    // Connected after the initial import, so only changes made by the malformed file would be
    // recorded.
    QList<int> changed;
    for (Parameter* parameter : rig.device.getAllParameters())
        QObject::connect(parameter, &Parameter::valueChanged, [&changed, parameter] {
            changed.append(parameter->getAddress());
        });
    rig.translator->importFromXML(path);

    QCOMPARE(changed, QList<int>{});
    // Register 4 keeps its initial 1152, so no item before the fault was applied either.
    QCOMPARE(rig.raw(4), 1152);
    QCOMPARE(rig.boxes.seen.size(), 1);
    const BoxRecord& box = rig.boxes.seen.first();
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Failed to read XML file..."));
    // The informative text is the path, a newline, then the problem; on failure the actual text is
    // printed.
    QVERIFY2(box.informative.startsWith(path + QStringLiteral("\n") + problem), qPrintable(box.informative));
    QVERIFY(box.hasParent);
}

// The menu's advanced import reports a malformed file and shows no level-3
// warning afterwards.
void TestXmlTranslator::malformedFileFromMenu()
{
    Rig rig;
    rig.loadInitialValues();
    rig.readShownValues();
    rig.device.setValid(true);
    const QString path = m_dir.filePath(QStringLiteral("menu-malformed.xml"));
    // A valid item for register 0 is followed by an unclosed element. Register 0 staying at 130
    // shows that the valid item was not applied before the error.
    QVERIFY(writeFile(path, document(item(0, 100) + "<SerializableParameter>")));
    rig.openName = path;
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->advanced_importFromXML();
    QCOMPARE(rig.raw(0), 130);
    // The two boxes are the caution box and the read error; there is no level-3 warning, and no
    // unsaved values are recorded.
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

    // The counts are the addresses found in the written file for each export type; the Cancel and
    // closed rows never reach the save dialog.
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
    // Each row writes its own file, named after the data tag, and any earlier copy is removed so
    // the existence check means something.
    const QString path = m_dir.filePath(QStringLiteral("type-%1.xml").arg(QTest::currentDataTag()));
    QFile::remove(path);
    rig.saveName = path;
    QMap<QString, QString> tooltips;
    QString styleSheet;
    // The inspector sees the live box before it is answered and records its style sheet and each
    // button's tooltip, keyed by the plain button text.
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
    // Four buttons: the three export types plus Cancel.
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
    // The usage note comes first; answering Cancel ends the export before the save dialog, so no
    // file is written.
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
    // ".xml" is appended unless the chosen name already ends in lower-case ".xml", so "c.XML"
    // becomes "c.XML.xml". A cancelled dialog writes nothing and leaves the export folder
    // unchanged.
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
    // Before any export, the offered folder is the user's Documents location.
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
    // After a successful export, the export folder becomes the absolute folder of the written
    // file.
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
    // The dialog returns a name without a suffix. The translator appends ".xml", finds the
    // existing file, and asks about replacing it, since the file dialog only confirmed "settings".
    rig.saveName = dir.filePath(QStringLiteral("settings"));
    rig.boxes.answers << QStringLiteral("Yes") << answer;
    rig.translator->technican_exportToXML();

    QCOMPARE(rig.boxes.seen.size(), 2);
    const BoxRecord& question = rig.boxes.seen.at(1);
    QCOMPARE(question.title, QStringLiteral("Export to XML File"));
    QCOMPARE(question.text, QStringLiteral("settings.xml already exists.\nDo you want to replace it?"));
    QCOMPARE(question.defaultButton, QStringLiteral("No"));
    QVERIFY(question.hasParent);
    // The replace question also emits its own true/false pair of dialogOpened, after the pair from
    // the save dialog.
    QCOMPARE(rig.dialogSignals, (QList<bool>{true, false, true, false}));
    if (replaced)
        QCOMPARE(addressesOf(readFile(existing)).size(), 307);
    else
        QCOMPARE(readFile(existing), QByteArray("keep me"));

    // A name that already ends in .xml was confirmed by the file dialog itself.
    rig.saveName = existing;
    rig.boxes.answers << QStringLiteral("Yes");
    rig.translator->technican_exportToXML();
    // The third box is only the usage note; no replace question is asked.
    QCOMPARE(rig.boxes.seen.size(), 3);
    QCOMPARE(addressesOf(readFile(existing)).size(), 307);
}

void TestXmlTranslator::exportWriteError()
{
    // /dev/full opens for writing but every write fails. A symlink to it makes the export's write
    // fail after a successful open; the test is skipped where it is missing.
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
    // The "missing" folder is never created, so creating the file fails and the open/create error
    // is shown.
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
    // A path that does not exist gives the open error; no read is attempted.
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

    // An import by path of a missing file gives the same open error without any file dialog.
    rig.translator->importFromXML(m_dir.filePath(QStringLiteral("missing-preset.xml")));
    QCOMPARE(rig.boxes.seen.size(), 2);
    QCOMPARE(rig.boxes.seen.last().text, QStringLiteral("Failed to open XML file..."));
}

// Without a hook the boxes are real modal dialogs; a timer answers them.
void TestXmlTranslator::modalBoxWithoutHook()
{
    // No hooks are set. The translator is owned by the window and its boxes are real QMessageBox
    // dialogs.
    Kestrovaine device;
    QWidget window;
    auto* translator = new XMLTranslator(&device, &window);

    QString title;
    QString text;
    bool modal = false;
    QTimer timer;
    timer.setInterval(20);
    // Every 20 ms the timer looks for an active modal message box, records it, and clicks OK (or
    // rejects it), so the blocked importFromXML call can return.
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
