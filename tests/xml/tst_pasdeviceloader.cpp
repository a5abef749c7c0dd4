// Pedal-sensor presets: the listing of the "PAS" folder of the application-data
// folder (a temporary one here), the labels, and applying the chosen file.

#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

#include "kestrovaine.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "xmltestsupport.h"
#include "xmltranslator.h"

using namespace xmltest;

namespace {

// Holds one device model, a window that owns the translator and the combo box, the recorder for
// message boxes, and the addresses whose values changed. Tests prepare the PAS folder before
// building the rig and loader, because the box is checked right after the loader is constructed.
struct PasRig
{
    Kestrovaine device;
    QWidget window;
    XMLTranslator* translator;
    QComboBox* box;
    BoxDriver boxes;
    // Addresses in the order valueChanged fired; an empty list shows that nothing was applied to
    // the device.
    QList<int> changed;

    PasRig()
        : translator(new XMLTranslator(&device, &window)),
          box(new QComboBox(&window))
    {
        // Every message box the translator raises goes to boxes, so tests can check which boxes
        // appeared by reading boxes.seen.
        translator->setMessageBoxHook([this](QMessageBox* b) { boxes(b); });
        // As the main window does before it creates the loader.
        box->insertItem(0, QStringLiteral(" "));
        // These connections are made before any loader exists, so any value written while listing
        // or selecting a preset is recorded in changed.
        for (Parameter* parameter : device.getAllParameters())
            QObject::connect(parameter, &Parameter::valueChanged,
                             [this, parameter] { changed.append(parameter->getAddress()); });
    }

    // Lists every item label in box order, including the blank item at index 0.
    QStringList texts() const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    }

    // Gives the item data as strings; the blank item has no data, so it shows up as an empty
    // string.
    QStringList data() const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemData(i).toString());
        return list;
    }
};

} // namespace

class TestPasDeviceLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void folderLocation();
    void noFolder();
    void emptyFolder();
    void listing();
    void labels_data();
    void labels();
    void applyPreset();
    void presetFailures_data();
    void presetFailures();
    void refreshReplacesItems();

private:
    QString pasFolder() const;
    void addFile(const QString& name, const QByteArray& bytes = document(item(211, 3)));

    // Becomes XDG_DATA_HOME for the whole run, so the PAS folder is created inside it and removed
    // with it.
    QTemporaryDir m_dataHome;
};

// The variable must be set before the first pasFolder() lookup, so that QStandardPaths resolves
// the application-data folder under m_dataHome; folderLocation checks this.
void TestPasDeviceLoader::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    // The per-user data folder of this run only.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
}

void TestPasDeviceLoader::init()
{
    // Each test starts with no PAS folder, so files from earlier tests never show up in a listing;
    // noFolder depends on the folder being absent.
    QDir(pasFolder()).removeRecursively();
}

QString TestPasDeviceLoader::pasFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PAS");
}

// mkpath creates PAS when needed and also succeeds if it exists. The default content is a valid
// document with the single item 211 = 3.
void TestPasDeviceLoader::addFile(const QString& name, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(pasFolder()));
    QVERIFY(writeFile(pasFolder() + QLatin1Char('/') + name, bytes));
}

void TestPasDeviceLoader::folderLocation()
{
    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    QCOMPARE(loader.folder(), QDir(pasFolder()).absolutePath());
    QVERIFY(loader.folder().startsWith(m_dataHome.path()));
    QVERIFY(loader.folder().endsWith(QDir::separator() + QStringLiteral("PAS")));
    // The loader has no QObject parent; it lives only as long as the test's stack frame.
    QCOMPARE(loader.parent(), nullptr);
}

void TestPasDeviceLoader::noFolder()
{
    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    QCOMPARE(rig.texts(), QStringList{QStringLiteral(" ")});
    QCOMPARE(loader.fileNames(), QStringList{});
}

void TestPasDeviceLoader::emptyFolder()
{
    QVERIFY(QDir().mkpath(pasFolder()));
    PasRig rig;
    rig.box->addItem(QStringLiteral("left over"));
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    // An empty folder leaves the box as it was.
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("left over")}));
}

void TestPasDeviceLoader::listing()
{
    // The listing mixes suffix case, a .XML.bak file, a hidden file and a subfolder. The hidden
    // file is left out; the subfolder and the .bak file are listed.
    addFile(QStringLiteral("b_sensor.xml"));
    addFile(QStringLiteral("A_Torque.XML"));
    addFile(QStringLiteral("c.XML.bak"));
    addFile(QStringLiteral(".hidden.xml"));
    QVERIFY(QDir().mkpath(pasFolder() + QStringLiteral("/x_y")));

    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    // Items are sorted case-insensitively ("A Torque" before "b sensor"). Labels turn underscores
    // into spaces and drop ".xml" in any case, e.g. "c.XML.bak" becomes "c.bak". The item data
    // keeps the exact file name.
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("A Torque"), QStringLiteral("b sensor"),
                                       QStringLiteral("c.bak"), QStringLiteral("x y")}));
    QCOMPARE(rig.data(), (QStringList{QString(), QStringLiteral("A_Torque.XML"), QStringLiteral("b_sensor.xml"),
                                      QStringLiteral("c.XML.bak"), QStringLiteral("x_y")}));
    QVERIFY(!rig.box->itemData(0).isValid());
    // Four entries: the two .xml files, c.XML.bak and the x_y folder.
    QCOMPARE(loader.fileNames().size(), 4);
    // Listing applies nothing.
    QCOMPARE(rig.box->currentIndex(), 0);
    QCOMPARE(rig.changed, QList<int>{});
    QVERIFY(rig.boxes.seen.isEmpty());
}

void TestPasDeviceLoader::labels_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("label");

    // Every ".xml" is removed, wherever it appears and in any case ("my.xml.xml" becomes "my").
    // Names without it are only changed by the underscore rule.
    QTest::newRow("underscores") << QStringLiteral("Torque_Sensor_A.xml") << QStringLiteral("Torque Sensor A");
    QTest::newRow("upper case inside") << QStringLiteral("a.XML.bak") << QStringLiteral("a.bak");
    QTest::newRow("twice") << QStringLiteral("my.xml.xml") << QStringLiteral("my");
    QTest::newRow("mixed case") << QStringLiteral("Cadence.Xml") << QStringLiteral("Cadence");
    QTest::newRow("folder") << QStringLiteral("x_y") << QStringLiteral("x y");
    QTest::newRow("other suffix") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt");
}

void TestPasDeviceLoader::labels()
{
    QFETCH(QString, fileName);
    QFETCH(QString, label);
    QCOMPARE(PasDeviceLoader::labelFor(fileName), label);

    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    // No PAS folder exists here, so the box holds the blank item and then this appended item,
    // which is read back as the last one.
    loader.addDeviceToDropdown(fileName);
    QCOMPARE(rig.box->itemText(rig.box->count() - 1), label);
    QCOMPARE(rig.box->itemData(rig.box->count() - 1).toString(), fileName);
}

void TestPasDeviceLoader::applyPreset()
{
    // Pedal sensor type (level 0) and BMS gain (level 3): presets apply both.
    addFile(QStringLiteral("Torque_Sensor_A.xml"), document(item(211, 3) + item(19, 2048)));
    addFile(QStringLiteral("Cadence.xml"), document(item(211, 1)));

    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    // Sorting puts "Cadence" at index 1 and "Torque Sensor A" at index 2.
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("Cadence"),
                                       QStringLiteral("Torque Sensor A")}));

    // A change of current index applies the chosen file at once, with both its items and no
    // message box.
    rig.box->setCurrentIndex(2);
    QCOMPARE(raw(rig.device, 211), 3);
    QCOMPARE(raw(rig.device, 19), 2048);

    // The blank item applies nothing.
    rig.box->setCurrentIndex(0);
    QCOMPARE(raw(rig.device, 211), 3);

    rig.box->setCurrentIndex(1);
    QCOMPARE(raw(rig.device, 211), 1);

    // Choosing the current item again does nothing; another item in between
    // lets the same preset apply again.
    rig.device.getParameter(211)->setRegisterValue(5);
    rig.box->setCurrentIndex(1);
    QCOMPARE(raw(rig.device, 211), 5);
    rig.box->setCurrentIndex(0);
    rig.box->setCurrentIndex(1);
    QCOMPARE(raw(rig.device, 211), 1);
    QVERIFY(rig.boxes.seen.isEmpty());
}

void TestPasDeviceLoader::presetFailures_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // With folder set, x_y is a subfolder: it is listed but fails to open. The other rows write
    // x_y.xml, either with non-parameter content or with the first 80 bytes of a valid document.
    QTest::newRow("sub-folder") << true << QByteArray() << QStringLiteral("Failed to open XML file...");
    QTest::newRow("not a parameter file") << false << QByteArray("<html><body>404</body></html>")
                                          << QStringLiteral("Failed to read XML file...");
    QTest::newRow("cut short") << false << document(item(211, 3)).left(80)
                               << QStringLiteral("Failed to read XML file...");
}

void TestPasDeviceLoader::presetFailures()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    if (folder)
        QVERIFY(QDir().mkpath(pasFolder() + QStringLiteral("/x_y")));
    else
        addFile(QStringLiteral("x_y.xml"), bytes);

    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    // The subfolder x_y and the file x_y.xml both get the label "x y".
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("x y")}));
    rig.box->setCurrentIndex(1);

    QCOMPARE(rig.boxes.seen.size(), 1);
    QCOMPARE(rig.boxes.seen.first().title, QStringLiteral("Error"));
    QCOMPARE(rig.boxes.seen.first().text, text);
    QCOMPARE(rig.boxes.seen.first().icon, QMessageBox::Critical);
    // A failed preset shows a single Critical box and changes no parameter, not even when part of
    // the file could be read.
    QCOMPARE(rig.changed, QList<int>{});
}

void TestPasDeviceLoader::refreshReplacesItems()
{
    addFile(QStringLiteral("one.xml"));
    PasRig rig;
    PasDeviceLoader loader(&rig.window, rig.box, rig.translator);
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("one")}));

    // A download added two files and removed one.
    addFile(QStringLiteral("two.xml"));
    addFile(QStringLiteral("Three.xml"));
    QVERIFY(QFile::remove(pasFolder() + QStringLiteral("/one.xml")));
    // The slot is called by name through the meta-object, so refreshPasDeviceList must be a slot
    // or be invokable.
    QMetaObject::invokeMethod(&loader, "refreshPasDeviceList");

    // Refreshing replaces the old items instead of adding to them: "one" is gone, and the new
    // names sort case-insensitively, so "Three" comes before "two".
    QCOMPARE(rig.texts(), (QStringList{QStringLiteral(" "), QStringLiteral("Three"), QStringLiteral("two")}));
    QCOMPARE(loader.fileNames(), (QStringList{QStringLiteral("Three.xml"), QStringLiteral("two.xml")}));
    // After a refresh the blank item is current and nothing has been applied.
    QCOMPARE(rig.box->currentIndex(), 0);
    QCOMPARE(rig.changed, QList<int>{});
    QVERIFY(rig.boxes.seen.isEmpty());
}

QTEST_MAIN(TestPasDeviceLoader)
#include "tst_pasdeviceloader.moc"
