// The Load Defaults dialog on a temporary application-data folder: filling
// the four boxes, when Apply is offered, the order of the imports, and the
// download button's reload after a run against a scripted server.

#include <QTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "defaultimporter.h"
#include "defaultsets.h"
#include "downloadfixture.h"
#include "firmwaredownloader.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "progressdialog.h"
#include "xmltranslator.h"

using namespace dlfixture;

namespace {

// Tests the Load Defaults dialog through its combo boxes, buttons and signals, with document
// building the parameter files it reads. Each test gets a fresh temporary XDG data home from init,
// and may fill the application-data folder through populate. It then builds a Rig whose translator
// and pedal-sensor loader receive the dialog's importFile and dataDownloaded signals, and finds
// each widget by object name. Each generated file is a serialized list of address/value items, so
// an import's effect shows up as register values on the Rig's device. cleanup clears the server
// base and data-folder overrides that tests set on DefaultSets, so none of them leaks into the
// next test.
QByteArray document(const QList<std::pair<int, int>>& values)
{
    QByteArray items;
    // Each pair becomes one SerializableParameter element with a fixed Notes text, so only address
    // and value vary; {{5,3}} gives a single item with Address 5 and Value 3.
    for (const auto& [address, value] : values)
        items += "  <SerializableParameter>\n    <Address>" + QByteArray::number(address) + "</Address>\n    <Value>"
                 + QByteArray::number(value) + "</Value>\n    <Notes>x</Notes>\n  </SerializableParameter>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSerializableParameter>\n" + items
           + "</ArrayOfSerializableParameter>\n";
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, so nested paths such as Bafang/BBS02.xml can be written into
    // a data folder that does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Success needs both the open and a full-length write; a short write returns false, so the
    // caller's QVERIFY fails at the line that wrote the file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Texts are collected in index order, so comparisons check the order as well as the content,
// including the placeholder at index 0.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// The main window's parts that the dialog's signals reach, wired as the main
// window wires them.
struct Rig
{
    // Declared before window because members are destroyed in reverse order: the window and the
    // translator it parents, which holds &device, go first and the device last.
    Kestrovaine device;
    QWidget window;
    XMLTranslator* translator;
    // The main window's pedal-sensor box; it holds a single " " item until dataDownloaded makes
    // the loader refill it.
    QComboBox* pasBox;
    PasDeviceLoader* pasLoader;
    // Texts of every message box the translator raises, captured by the hook; a non-empty list
    // means an import complained.
    QStringList translatorBoxes;
    // Every path carried by importFile, in emission order, whether or not the import succeeded.
    QStringList importedPaths;

    Rig()
        : translator(new XMLTranslator(&device, &window)),
          pasBox(new QComboBox(&window))
    {
        translator->setMessageBoxHook([this](QMessageBox* box) { translatorBoxes.append(box->text()); });
        // The " " entry at index 0 gives a count of 1 before any refresh, which
        // downloadReloadsOnce checks before the download and then expects 3 after it.
        pasBox->insertItem(0, QStringLiteral(" "));
        pasLoader = new PasDeviceLoader(&window, pasBox, translator);
    }
    // pasLoader is deleted explicitly here, before the members go, while the window, box and
    // translator it was given still exist.
    ~Rig() { delete pasLoader; }
    void wire(DefaultImporter& dialog)
    {
        // Connected before importFromXML, so for each emission the path is recorded before the
        // translator runs, because Qt calls slots in connection order.
        QObject::connect(&dialog, &DefaultImporter::importFile, &window,
                         [this](const QString& path) { importedPaths.append(path); });
        QObject::connect(&dialog, &DefaultImporter::importFile, translator,
                         qOverload<QString>(&XMLTranslator::importFromXML));
        QObject::connect(&dialog, &DefaultImporter::dataDownloaded, pasLoader, &PasDeviceLoader::refreshPasDeviceList);
    }
    // Current register value of one device parameter; tests read it before and after an apply to
    // see which file's value won.
    int value(int address) { return device.getParameter(address)->getRegisterValue(); }
};

} // namespace

class TstDefaultImporter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void noDataFolder_data();
    void noDataFolder();
    void boxesFilled();
    void manufacturerLists();
    void applyRule_data();
    void applyRule();
    void importOrder_data();
    void importOrder();
    void failedImportDoesNotStopOthers();
    void cancelImportsNothing();
    void downloadReloadsOnce_data();
    void downloadReloadsOnce();
    void reloadWithManufacturerGone();

private:
    QString dataPath(const QString& relative = QString()) const;
    void populate();
    static QComboBox* box(DefaultImporter& dialog, const char* name);

    // Recreated in every init, so files written by one test never reach another.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TstDefaultImporter::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The share folder is not created here, so the application-data folder does not exist until
    // something writes it, which noDataFolder relies on.
    qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("share")).toLocal8Bit());
}

void TstDefaultImporter::cleanup()
{
    // Both overrides are static state on DefaultSets and would otherwise carry over into the next
    // test.
    DefaultSets::setServerBase(QUrl());
    DefaultSets::setDataFolder(std::nullopt);
    // The temporary folder and everything in it is removed last, after the overrides no longer
    // point into it.
    m_home.reset();
}

QString TstDefaultImporter::dataPath(const QString& relative) const
{
    // On Unix-like systems this location lies under XDG_DATA_HOME, so it resolves inside the
    // per-test temporary folder set in init.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty relative path gives the base folder itself, which noDataFolder uses to check that
    // opening the dialog created nothing.
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QComboBox* TstDefaultImporter::box(DefaultImporter& dialog, const char* name)
{
    auto* found = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    // A renamed widget stops the run with its name, instead of crashing on a null pointer further
    // on.
    if (!found)
        qFatal("no box %s", name);
    return found;
}

// Motor files set registers 5 and 19, controller and PAS files register 5.
void TstDefaultImporter::populate()
{
    // The mixed-case names test list order: the model list expects Archive, bbs01.xml, BBS02.xml,
    // which is case-insensitive order, since plain byte order would put BBS02.xml before
    // bbs01.xml.
    QVERIFY(writeAll(dataPath("Bafang/BBS02.xml"), document({ { 5, 3 }, { 19, 2048 } })));
    QVERIFY(writeAll(dataPath("Bafang/bbs01.xml"), document({ { 5, 2 } })));
    // An empty folder: it still appears as a model, and failedImportDoesNotStopOthers imports it
    // to make one import fail.
    QVERIFY(QDir().mkpath(dataPath("Bafang/Archive")));
    // The hidden file must not appear among Bafang's models.
    QVERIFY(writeAll(dataPath("Bafang/.hidden.xml"), document({ { 5, 9 } })));
    QVERIFY(writeAll(dataPath("cycleAnalyst/x.xml"), document({ { 5, 8 } })));
    QVERIFY(writeAll(dataPath("Controller/Mirovander 72V.xml"), document({ { 5, 4 } })));
    QVERIFY(writeAll(dataPath("PAS/Sempu_T4.xml"), document({ { 5, 7 } })));
    // A folder holding only a text file is still offered as a manufacturer named "data".
    QVERIFY(writeAll(dataPath("data/local_firmwares.txt"), "x.xml"));
    QVERIFY(writeAll(dataPath("qx/generic.xml"), document({ { 5, 6 } })));
    // A loose file at the top level is offered as a manufacturer, but it has no models.
    QVERIFY(writeAll(dataPath("loose.xml"), document({ { 5, 6 } })));
}

void TstDefaultImporter::form()
{
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Load Defaults"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    // The size is checked exactly, so changing the form's geometry changes this expectation.
    QCOMPARE(dialog.size(), QSize(636, 326));
    QCOMPARE(dialog.parentWidget(), &rig.window);
    const QList<std::pair<const char*, QString>> texts{
        { "networkCommTitle", QStringLiteral("Load Motor Defaults") },
        { "controllerLabel", QStringLiteral("Load Controller Defaults") },
        { "pasLabel", QStringLiteral("Load PAS Device Defaults") },
        { "label", QStringLiteral("Manufacturer:") },
        { "label_2", QStringLiteral("Model:") },
        { "label_4", QStringLiteral("Controller Type:") },
        { "label_pas_device", QStringLiteral("PAS Device:") },
        { "label_3", QStringLiteral("Click the \"Download Latest Defaults\" button to get the most current default "
                                    "files from Vesk's Server.") },
        { "pasInstructions", QStringLiteral("To load presets for a particular PAS Device that is being connected "
                                            "directly to the controller, select it from the dropdown below.") },
    };
    for (const auto& [name, text] : texts) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(label, name);
        QCOMPARE(label->text(), text);
    }
    QVERIFY(dialog.findChild<QLabel*>("selectionInstructions")->text().endsWith(QStringLiteral("as-is.  ")));
    QVERIFY(dialog.findChild<QLabel*>("controllerInstructions")->text().endsWith(QStringLiteral("performance.  ")));
    const QFont title = dialog.findChild<QLabel*>("networkCommTitle")->font();
    QCOMPARE(title.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(title.pointSize(), 14);
    QVERIFY(!title.bold());
    QCOMPARE(dialog.findChild<QLabel*>("pasInstructions")->font().pointSize(), 12);
    auto* download = dialog.findChild<QPushButton*>("downloadButton");
    QCOMPARE(download->text(), QStringLiteral("Download Latest Defaults from Vesk"));
    QVERIFY(!download->autoDefault());
    QCOMPARE(dialog.findChild<QPushButton*>("cancelButton")->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.findChild<QPushButton*>("applyButton")->text(), QStringLiteral("Apply"));
    // Widths are checked only after the dialog is shown, because the layout gives buttons their
    // final sizes when the dialog is first laid out.
    dialog.show();
    QTRY_VERIFY(dialog.isVisible());
    QCOMPARE(download->width(), 300);
    QCOMPARE(dialog.findChild<QPushButton*>("applyButton")->width(), 100);
    QCOMPARE(box(dialog, "manufacturerBox")->maximumWidth(), 170);
    QCOMPARE(box(dialog, "pasBox")->maximumWidth(), 300);
    // The downloader belongs to the dialog.
    QCOMPARE(dialog.downloader()->parent(), &dialog);
    // The progress window is parented to the dialog, so it closes and is deleted along with it.
    QCOMPARE(dialog.downloader()->progressWindow()->parentWidget(), &dialog);
}

void TstDefaultImporter::noDataFolder_data()
{
    QTest::addColumn<bool>("emptyLocation");
    // The location is known but nothing has been written under it yet.
    QTest::newRow("folder not made yet") << false;
    // The data folder is overridden with an empty string; cleanup restores it with std::nullopt.
    QTest::newRow("no location known") << true;
}

void TstDefaultImporter::noDataFolder()
{
    QFETCH(bool, emptyLocation);
    // The working directory holds entries that must not be offered.
    QVERIFY(writeAll(QDir::current().filePath(QStringLiteral("Working/x.xml")), "x"));
    if (emptyLocation)
        DefaultSets::setDataFolder(QString());

    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    QCOMPARE(itemsOf(box(dialog, "manufacturerBox")), QStringList{ "<Select Manufacturer>" });
    QCOMPARE(itemsOf(box(dialog, "modelBox")), QStringList{ "<Select Model>" });
    QCOMPARE(itemsOf(box(dialog, "controllerBox")), QStringList{ "<Select Controller>" });
    QCOMPARE(itemsOf(box(dialog, "pasBox")), QStringList{ "<Select PAS Device>" });
    QVERIFY(!dialog.findChild<QPushButton*>("applyButton")->isEnabled());
    // Merely opening the dialog must not create the data folder.
    QVERIFY(!QDir(dataPath()).exists());
    // The file lies outside the temporary folder, so this test removes it itself.
    QDir(QDir::current().filePath(QStringLiteral("Working"))).removeRecursively();
}

void TstDefaultImporter::boxesFilled()
{
    populate();
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);

    // Controller and PAS are kept out of the manufacturer list, as is the hidden file; folders and
    // loose files are listed alike, again in case-insensitive order (Bafang before cycleAnalyst).
    QCOMPARE(itemsOf(box(dialog, "manufacturerBox")),
             (QStringList{ "<Select Manufacturer>", "Bafang", "cycleAnalyst", "data", "loose.xml", "qx" }));
    // Models stay empty until a manufacturer is picked.
    QCOMPARE(itemsOf(box(dialog, "modelBox")), QStringList{ "<Select Model>" });
    // Controller and PAS entries keep their .xml extension, and the names are used as-is when
    // building import paths.
    QCOMPARE(itemsOf(box(dialog, "controllerBox")), (QStringList{ "<Select Controller>", "Mirovander 72V.xml" }));
    QCOMPARE(itemsOf(box(dialog, "pasBox")), (QStringList{ "<Select PAS Device>", "Sempu_T4.xml" }));
    QVERIFY(!dialog.findChild<QPushButton*>("applyButton")->isEnabled());
}

void TstDefaultImporter::manufacturerLists()
{
    populate();
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    QComboBox* manufacturer = box(dialog, "manufacturerBox");
    QComboBox* model = box(dialog, "modelBox");
    auto* apply = dialog.findChild<QPushButton*>("applyButton");

    // setCurrentText picks an existing item and fires the change that refills the model box.
    manufacturer->setCurrentText(QStringLiteral("Bafang"));
    QCOMPARE(itemsOf(model), (QStringList{ "<Select Model>", "Archive", "bbs01.xml", "BBS02.xml" }));
    // A manufacturer alone offers nothing to apply.
    QVERIFY(!apply->isEnabled());
    // A file has no models, so the list falls back to the placeholder alone.
    manufacturer->setCurrentText(QStringLiteral("loose.xml"));
    QCOMPARE(itemsOf(model), QStringList{ "<Select Model>" });
    manufacturer->setCurrentText(QStringLiteral("Bafang"));
    model->setCurrentText(QStringLiteral("BBS02.xml"));
    QVERIFY(apply->isEnabled());
    // Going back to the placeholder clears the models, and with them the selection that enabled
    // Apply.
    manufacturer->setCurrentIndex(0);
    QCOMPARE(itemsOf(model), QStringList{ "<Select Model>" });
    QVERIFY(!apply->isEnabled());
}

void TstDefaultImporter::applyRule_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("controller");
    QTest::addColumn<QString>("pas");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("nothing") << QString() << QString() << QString() << false;
    QTest::newRow("model") << "BBS02.xml" << QString() << QString() << true;
    QTest::newRow("controller") << QString() << "Mirovander 72V.xml" << QString() << true;
    QTest::newRow("pas") << QString() << QString() << "Sempu_T4.xml" << true;
    QTest::newRow("all") << "BBS02.xml" << "Mirovander 72V.xml" << "Sempu_T4.xml" << true;
}

void TstDefaultImporter::applyRule()
{
    QFETCH(QString, model);
    QFETCH(QString, controller);
    QFETCH(QString, pas);
    QFETCH(bool, enabled);

    populate();
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    // Bafang is always picked first so that the model rows have a filled model list to choose
    // from.
    box(dialog, "manufacturerBox")->setCurrentText(QStringLiteral("Bafang"));
    // An empty column leaves that box at its placeholder.
    if (!model.isEmpty())
        box(dialog, "modelBox")->setCurrentText(model);
    if (!controller.isEmpty())
        box(dialog, "controllerBox")->setCurrentText(controller);
    if (!pas.isEmpty())
        box(dialog, "pasBox")->setCurrentText(pas);
    QCOMPARE(dialog.findChild<QPushButton*>("applyButton")->isEnabled(), enabled);
    // Going back to a placeholder withdraws the offer.
    box(dialog, "modelBox")->setCurrentIndex(0);
    box(dialog, "controllerBox")->setCurrentIndex(0);
    box(dialog, "pasBox")->setCurrentIndex(0);
    QVERIFY(!dialog.findChild<QPushButton*>("applyButton")->isEnabled());
}

void TstDefaultImporter::importOrder_data()
{
    QTest::addColumn<bool>("model");
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("pas");
    QTest::addColumn<QList<int>>("values");  // register 5 after each import
    QTest::addColumn<int>("register19");

    // Register 19 is set only by BBS02.xml, so 0 here means "expect it unchanged".
    QTest::newRow("pas only") << false << false << true << QList<int>{ 7 } << 0;
    QTest::newRow("motor and controller") << true << true << false << QList<int>{ 3, 4 } << 2048;
    // Each import overwrites register 5, so the sequence 3, 4, 7 shows the order motor, then
    // controller, then PAS, with the PAS value left last.
    QTest::newRow("all three, PAS last") << true << true << true << QList<int>{ 3, 4, 7 } << 2048;
    QTest::newRow("motor only") << true << false << false << QList<int>{ 3 } << 2048;
}

void TstDefaultImporter::importOrder()
{
    QFETCH(bool, model);
    QFETCH(bool, controller);
    QFETCH(bool, pas);
    QFETCH(QList<int>, values);
    QFETCH(int, register19);

    populate();
    Rig rig;
    // Read before any import so the rows without a motor file can check that register 19 was left
    // alone.
    const int before19 = rig.value(19);
    QList<int> seen;
    // Note each new value once.
    QObject::connect(rig.device.getParameter(5), &Parameter::valueSet, &rig.window, [&] {
        // Repeated signals with the same value are folded together, e.g. two valueSet emissions
        // while the value is 3 leave seen as {3}.
        if (seen.isEmpty() || seen.last() != rig.value(5))
            seen.append(rig.value(5));
    });

    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    box(dialog, "manufacturerBox")->setCurrentText(QStringLiteral("Bafang"));
    if (model)
        box(dialog, "modelBox")->setCurrentText(QStringLiteral("BBS02.xml"));
    if (controller)
        box(dialog, "controllerBox")->setCurrentText(QStringLiteral("Mirovander 72V.xml"));
    if (pas)
        box(dialog, "pasBox")->setCurrentText(QStringLiteral("Sempu_T4.xml"));
    dialog.show();
    // The spy is made before the click so the finished emission from Apply is counted.
    QSignalSpy finished(&dialog, &QDialog::finished);
    // The checks below follow the click with no waiting, so all imports have to complete within
    // the click itself.
    dialog.findChild<QPushButton*>("applyButton")->click();

    QStringList paths;
    if (model)
        paths.append(dataPath("Bafang/BBS02.xml"));
    if (controller)
        paths.append(dataPath("Controller/Mirovander 72V.xml"));
    if (pas)
        paths.append(dataPath("PAS/Sempu_T4.xml"));
    QCOMPARE(rig.importedPaths, paths);
    QCOMPARE(seen, values);
    // The value of the last file imported is the one the device keeps.
    QCOMPARE(rig.value(5), values.last());
    // A row value of 0 means register 19 must keep the value it had before the apply.
    QCOMPARE(rig.value(19), register19 ? register19 : before19);
    QVERIFY(rig.translatorBoxes.isEmpty());
    QVERIFY(!dialog.isVisible());
    // Apply closes the dialog exactly once, however many files it imported.
    QCOMPARE(finished.count(), 1);
}

void TstDefaultImporter::failedImportDoesNotStopOthers()
{
    populate();
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    box(dialog, "manufacturerBox")->setCurrentText(QStringLiteral("Bafang"));
    box(dialog, "modelBox")->setCurrentText(QStringLiteral("Archive"));  // a folder
    box(dialog, "pasBox")->setCurrentText(QStringLiteral("Sempu_T4.xml"));
    dialog.show();
    dialog.findChild<QPushButton*>("applyButton")->click();

    // The folder's path is still emitted, and the PAS path after it, so one failed import does not
    // end the sequence.
    QCOMPARE(rig.importedPaths,
             (QStringList{ dataPath("Bafang/Archive"), dataPath("PAS/Sempu_T4.xml") }));
    // Only the folder import complains; the PAS file after it imports cleanly and sets register 5
    // to 7.
    QCOMPARE(rig.translatorBoxes.size(), 1);
    QCOMPARE(rig.value(5), 7);
    QVERIFY(!dialog.isVisible());
}

void TstDefaultImporter::cancelImportsNothing()
{
    populate();
    Rig rig;
    const int before = rig.value(5);
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    // A PAS file is selected, so Apply would have something to import; Cancel must still import
    // nothing.
    box(dialog, "pasBox")->setCurrentText(QStringLiteral("Sempu_T4.xml"));
    dialog.show();
    dialog.findChild<QPushButton*>("cancelButton")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(rig.value(5), before);
    QVERIFY(rig.importedPaths.isEmpty());
    QVERIFY(rig.translatorBoxes.isEmpty());
}

void TstDefaultImporter::downloadReloadsOnce_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TstDefaultImporter::downloadReloadsOnce()
{
    QFETCH(bool, https);

    TestCertificate certificate;
    QTemporaryDir certificateDir;
    // For the https row a certificate is generated and added as a trusted CA on DefaultSets, so
    // the dialog's downloader accepts the fixture's TLS certificate.
    if (https) {
        QString problem;
        QVERIFY2(certificate.generate(certificateDir.path(), &problem), qPrintable(problem));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(certificate.certificate);
        DefaultSets::setTlsConfiguration(tls);
    }
    FixtureServer fixture(https ? &certificate : nullptr);
    QVERIFY(fixture.start());
    DefaultSets::setServerBase(fixture.base());
    // All routes hang below the listing root that DefaultSets builds from the server base, so they
    // follow any change in how that root is formed.
    const QByteArray r = DefaultSets::listingRoot().path().toUtf8();
    fixture.setBody(r, apacheListing(QString(), { "Bafang/", "Controller/", "PAS/" }));
    fixture.setBody(r + "Bafang/", apacheListing("Bafang", { "BBS02.xml", "BBSHD.xml" }));
    fixture.setBody(r + "Controller/", apacheListing("Controller", { "Mirovander 72V.xml" }));
    fixture.setBody(r + "PAS/", apacheListing("PAS", { "Sempu_T4.xml", "Bafang_Torque.xml" }));
    fixture.setBody(r + "Bafang/BBS02.xml", document({ { 5, 3 } }));
    fixture.setBody(r + "Bafang/BBSHD.xml", document({ { 5, 3 } }));
    // The space in the file name is percent-encoded in the route key, since that is how the
    // request path arrives.
    fixture.setBody(r + "Controller/Mirovander%2072V.xml", document({ { 5, 4 } }));
    fixture.setBody(r + "PAS/Sempu_T4.xml", document({ { 5, 7 } }));
    fixture.setBody(r + "PAS/Bafang_Torque.xml", document({ { 5, 7 } }));
    // Only BBS02.xml exists locally before the run, so the controller box starts empty and the
    // model list grows by BBSHD.xml afterwards.
    QVERIFY(writeAll(dataPath("Bafang/BBS02.xml"), document({ { 5, 3 } })));

    // Created before the dialog so it catches the completion message box the run shows.
    BoxRecorder boxes;
    Rig rig;
    QCOMPARE(rig.pasBox->count(), 1);
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    QSignalSpy downloaded(&dialog, &DefaultImporter::dataDownloaded);
    box(dialog, "manufacturerBox")->setCurrentText(QStringLiteral("Bafang"));
    box(dialog, "modelBox")->setCurrentText(QStringLiteral("BBS02.xml"));
    QCOMPARE(itemsOf(box(dialog, "controllerBox")), QStringList{ "<Select Controller>" });

    auto* download = dialog.findChild<QPushButton*>("downloadButton");
    download->click();
    // A second click during the run starts nothing; this is confirmed by a single root request and
    // a single dataDownloaded.
    download->click();  // while the run is going: no second run
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.downloader()->isRunning(), 30000);

    QCOMPARE(boxes.titles(), QStringList{ QStringLiteral("Parameter Files Download Complete") });
    QCOMPARE(downloaded.count(), 1);
    QCOMPARE(fixture.requestCount(r), 1);
    // The reload keeps the chosen manufacturer but puts the model back on its placeholder, which
    // disables Apply.
    QCOMPARE(box(dialog, "manufacturerBox")->currentText(), QStringLiteral("Bafang"));
    QCOMPARE(itemsOf(box(dialog, "modelBox")), (QStringList{ "<Select Model>", "BBS02.xml", "BBSHD.xml" }));
    QCOMPARE(box(dialog, "modelBox")->currentIndex(), 0);
    QCOMPARE(itemsOf(box(dialog, "controllerBox")), (QStringList{ "<Select Controller>", "Mirovander 72V.xml" }));
    // Downloaded PAS files are listed in name order, with Bafang_Torque.xml before Sempu_T4.xml.
    QCOMPARE(itemsOf(box(dialog, "pasBox")), (QStringList{ "<Select PAS Device>", "Bafang_Torque.xml", "Sempu_T4.xml" }));
    QVERIFY(!dialog.findChild<QPushButton*>("applyButton")->isEnabled());
    // The main window's pedal-sensor box was refilled.
    QCOMPARE(rig.pasBox->count(), 3);
    // The main window box holds " " plus the two sensors, with Sempu_T4.xml at index 2 after
    // Bafang_Torque.xml.
    QCOMPARE(rig.pasBox->itemData(2).toString(), QStringLiteral("Sempu_T4.xml"));

    // A later success without a click reloads nothing.
    box(dialog, "pasBox")->setCurrentIndex(1);
    // The signal is emitted by hand with no click, to show that the dialog reloads only after a
    // run it started itself.
    emit dialog.downloader()->updateSuccess();
    QCOMPARE(downloaded.count(), 1);
    // With no reload, the PAS selection made just before is kept.
    QCOMPARE(box(dialog, "pasBox")->currentIndex(), 1);
}

void TstDefaultImporter::reloadWithManufacturerGone()
{
    populate();
    Rig rig;
    DefaultImporter dialog(&rig.window);
    rig.wire(dialog);
    QSignalSpy downloaded(&dialog, &DefaultImporter::dataDownloaded);
    box(dialog, "manufacturerBox")->setCurrentText(QStringLiteral("cycleAnalyst"));
    // The folder of the current manufacturer is removed from disk before reloading, so the
    // selection no longer matches any entry.
    QVERIFY(QDir(dataPath("cycleAnalyst")).removeRecursively());
    dialog.reloadBrands();
    // A vanished manufacturer falls back to the placeholder instead of keeping a stale selection.
    QCOMPARE(box(dialog, "manufacturerBox")->currentIndex(), 0);
    QCOMPARE(itemsOf(box(dialog, "modelBox")), QStringList{ "<Select Model>" });
    // reloadBrands itself emits dataDownloaded once, even without a download run.
    QCOMPARE(downloaded.count(), 1);
}

QTEST_MAIN(TstDefaultImporter)
#include "tst_defaultimporter.moc"
