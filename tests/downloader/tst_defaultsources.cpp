// Where the main window gets its default parameter sets: the first start and
// the Load Defaults dialog with and without a download server (chosen by the
// settings file or the environment), and the sample collection that `make
// run` serves (tools/sample-defaults): read by the program's own importer,
// mirrored by a first start, listed, applied and saved to the simulated
// controller.

#include <QTest>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

#include "connectedwindow.h"
#include "constants.h"
#include "defaultimporter.h"
#include "defaultsets.h"
#include "downloadfixture.h"
#include "firmwaredownloader.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "mainwindow.h"
#include "parameter.h"
#include "progressdialog.h"
#include "ui_mainwindow.h"
#include "xmltranslator.h"

using namespace dlfixture;

namespace {

// Tests real MainWindow instances over a per-test WorkingFolder whose share folder becomes the XDG
// data home, with a FixtureServer that has empty listings at /downloads/qx/ and /qx/ and a
// BoxRecorder that collects message-box titles. A download server can come from a settings line,
// from the KESTROVAINE_DOWNLOAD_SERVER variable or from DefaultSets::setServerBase; init and
// cleanup clear the last two, so each test starts with neither set. SAMPLES is the sample
// collection folder given by the build. sampleRecords lists it as sorted folder/file records,
// which copyCollection copies into a data folder and firstStartMirrorsSamples serves over routes.
// withLoadDefaults opens the dialog through the window's own slot and runs a check inside it,
// while itemsOf reads a file's address/value pairs apart from the program's importer, so imported
// values can be compared against it.
const QString SAMPLES = QStringLiteral(KV_SAMPLE_DEFAULTS_DIR);
// Set per row in firstStart, and unset in both init and cleanup so that no row inherits it.
const char* const ENVIRONMENT = "KESTROVAINE_DOWNLOAD_SERVER";
// Address checked against the pole-pair value in sampleFileImports.
const int WHEEL_SENSOR_PULSES_ADDR = 231;
// %1 is replaced with the data folder path before the note's text is compared.
const QString NO_SERVER_TEXT = QStringLiteral(
    "No download server is configured (setting \"downloadServer\" in resources/preferences.ini), so the latest "
    "defaults cannot be downloaded. The lists show the default files already in \"%1\".");

// Record names ("folder/file") of the sample collection, sorted.
QStringList sampleRecords()
{
    QStringList records;
    const QDir root(SAMPLES);
    // Only top-level folders are walked; files lying directly in the root are not records, and
    // sampleCollectionLayout checks that there are none.
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // AllEntries also takes subfolders and hidden files, so a nested folder becomes a record
        // and then fails the isFile check in sampleCollectionLayout.
        for (const QString& file : QDir(root.filePath(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            records.append(folder + QLatin1Char('/') + file);
    }
    // Sorting whole records orders by folder and then by file, which gives the data rows a stable
    // order.
    records.sort();
    return records;
}

// The (address, value) items of a parameter file, read on their own.
QList<std::pair<int, int>> itemsOf(const QString& path)
{
    QList<std::pair<int, int>> items;
    QFile file(path);
    // An unreadable file yields an empty list, which fails the size check in sampleFileImports.
    if (!file.open(QIODevice::ReadOnly))
        return items;
    QXmlStreamReader xml(&file);
    // Each Value pairs with the most recent Address, e.g. Address 5 followed by Value 3 gives (5,
    // 3); a Value before any Address gets -1.
    int address = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Address"))
            address = xml.readElementText().toInt();
        else if (xml.name() == QLatin1String("Value"))
            items.append({ address, xml.readElementText().toInt() });
    }
    // Any XML error drops every item, so a broken file is never compared on the part that was read
    // before the error.
    return xml.hasError() ? QList<std::pair<int, int>>() : items;
}

bool copyCollection(const QString& target)
{
    for (const QString& record : sampleRecords()) {
        // Each record's folder is made first, because QFile::copy does not create missing
        // directories.
        QDir().mkpath(QFileInfo(target + QLatin1Char('/') + record).path());
        // QFile::copy does not overwrite, so copying into a folder that already holds a record
        // returns false.
        if (!QFile::copy(SAMPLES + QLatin1Char('/') + record, target + QLatin1Char('/') + record))
            return false;
    }
    return true;
}

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// Runs the window's Load Default Parameters; inspect runs inside the dialog's
// event loop and must end it.
bool withLoadDefaults(MainWindow& window, const std::function<void(DefaultImporter*)>& inspect)
{
    bool reached = false;
    // Queued before the slot is invoked, so it runs once the dialog's event loop starts processing
    // events.
    QTimer::singleShot(0, &window, [&] {
        // Without a dialog, reached stays false and the whole call reports failure.
        if (auto* dialog = window.findChild<DefaultImporter*>()) {
            reached = true;
            inspect(dialog);
            // If inspect left the dialog open, reject closes it so that the slot can return; Apply
            // closes it already.
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    // DirectConnection calls the slot in place, so reached is read only after the slot, and the
    // timer inside it, have finished.
    return QMetaObject::invokeMethod(&window, "launchDefaultChecker", Qt::DirectConnection) && reached;
}

} // namespace

class TstDefaultSources : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStart_data();
    void firstStart();
    void loadDefaultsSaysWhetherAServerIsConfigured_data();
    void loadDefaultsSaysWhetherAServerIsConfigured();

    void sampleCollectionLayout();
    void sampleFileImports_data();
    void sampleFileImports();
    void firstStartMirrorsSamples();
    void samplesAppliedAndSavedToSimulator();

private:
    // Follows XDG_DATA_HOME, so it lies inside whichever working folder the test has pointed that
    // variable at.
    QString dataFolder() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    // samplesAppliedAndSavedToSimulator resets it and uses the controller fixture's own folder
    // instead.
    std::unique_ptr<kvtest::WorkingFolder> m_folder;
    std::unique_ptr<FixtureServer> m_server;
    std::unique_ptr<BoxRecorder> m_boxes;
};

void TstDefaultSources::init()
{
    m_folder = std::make_unique<kvtest::WorkingFolder>();
    QVERIFY(m_folder->isValid());
    qputenv("XDG_DATA_HOME", m_folder->filePath(QStringLiteral("share")).toLocal8Bit());
    qunsetenv(ENVIRONMENT);
    DefaultSets::setServerBase(QUrl());
    m_server = std::make_unique<FixtureServer>();
    QVERIFY(m_server->start());
    // Empty listings, so a download that does start finds nothing new to fetch.
    m_server->setBody(QByteArray("/downloads/qx/"), apacheListing(QString(), {}));
    m_server->setBody(QByteArray("/qx/"), apacheListing(QString(), {}));
    m_boxes = std::make_unique<BoxRecorder>();
}

void TstDefaultSources::cleanup()
{
    // Torn down in reverse order of init, with the working folder removed last.
    m_boxes.reset();
    m_server.reset();
    qunsetenv(ENVIRONMENT);
    DefaultSets::setServerBase(QUrl());
    m_folder.reset();
}

void TstDefaultSources::firstStart_data()
{
    QTest::addColumn<QString>("lines");        // settings; "{server}" is the fixture's address
    QTest::addColumn<QString>("environment");  // KESTROVAINE_DOWNLOAD_SERVER; null: unset
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<QString>("warning");

    // A null string writes no settings file at all; the row is skipped when the build itself names
    // a server.
    QTest::newRow("no setting, the build names no server") << QString() << QString() << false << QString();
    QTest::newRow("empty setting") << "downloadServer=" << QString() << false << QString();
    // The missing colon in http// makes the value malformed: it logs the expected warning and no
    // server is used.
    QTest::newRow("malformed setting") << "downloadServer=http//{host}" << QString() << false
                                       << "Settings: \"downloadServer\" is not an http or https address; no "
                                          "download server is used";
    QTest::newRow("setting names the server") << "downloadServer={server}" << QString() << true << QString();
    // The variable is used when the setting is empty.
    QTest::newRow("environment names the server") << "downloadServer=" << "{server}" << true << QString();
    // An empty variable is set but ignored, so the setting's server is used.
    QTest::newRow("environment empty: the setting") << "downloadServer={server}" << "" << true << QString();
}

// A first start with a server mirrors it; without one it sends nothing and
// shows nothing, and "firstRun" is stored either way.
void TstDefaultSources::firstStart()
{
    QFETCH(QString, lines);
    QFETCH(QString, environment);
    QFETCH(bool, downloads);
    QFETCH(QString, warning);

    // Without a settings file, a server named by the build would start a download and break the
    // no-download expectation.
    if (lines.isNull() && !QString::fromUtf8(BuildInfo::DOWNLOAD_SERVER).isEmpty())
        QSKIP("this build names a download server");
    const QString server = m_server->base().toString();
    const QString host = m_server->base().authority();
    // {server} and {host} become the fixture's base URL and its host:port, so the rows stay
    // independent of the port.
    lines.replace(QStringLiteral("{server}"), server).replace(QStringLiteral("{host}"), host);
    environment.replace(QStringLiteral("{server}"), server);
    if (!lines.isNull())
        QVERIFY(m_folder->writeSettings(QStringLiteral("[General]\n") + lines + QLatin1Char('\n')));
    // isNull and isEmpty are told apart here: a null string leaves the variable unset, while an
    // empty one sets it to "".
    if (!environment.isNull())
        qputenv(ENVIRONMENT, environment.toLocal8Bit());
    // Registered before the window is built, because the warning is logged while the window
    // starts.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    {
        MainWindow window(nullptr, true);
        const QList<FirmwareDownloader*> running = window.findChildren<FirmwareDownloader*>();
        if (downloads) {
            // With empty listings the run ends in a "No new firmware versions" box after a single
            // request.
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes->titles(), QStringList{ QStringLiteral("No new firmware versions") },
                                      30000);
            QCOMPARE(m_server->requests().size(), 1);
        } else {
            for (const FirmwareDownloader* downloader : running)
                QVERIFY(!downloader->isRunning());
            // The short wait gives a late-starting download time to show up in the box titles or
            // the request log.
            QTest::qWait(300);
            QCOMPARE(m_boxes->titles(), QStringList());
            QVERIFY(m_server->requests().isEmpty());
        }
        // Flushed inside the scope so the file read below already holds firstRun.
        window.settingsFile()->sync();
    }
    QSettings stored(m_folder->filePath(QStringLiteral("resources/preferences.ini")), QSettings::IniFormat);
    QVERIFY(stored.contains(QStringLiteral("firstRun")));
    QVERIFY(!stored.value(QStringLiteral("firstRun")).toBool());
}

void TstDefaultSources::loadDefaultsSaysWhetherAServerIsConfigured_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("configured");

    QTest::newRow("empty setting") << "downloadServer=" << false;
    // With no scheme the value is malformed, so it counts as no server and logs a warning about
    // downloadServer.
    QTest::newRow("malformed setting") << "downloadServer=mirror.example.net" << false;
    QTest::newRow("server") << "downloadServer=http://127.0.0.1:9" << true;
}

// Without a server the dialog says so in place of the download hint and
// offers no download; the lists show the data folder's sets all the same.
void TstDefaultSources::loadDefaultsSaysWhetherAServerIsConfigured()
{
    QFETCH(QString, lines);
    QFETCH(bool, configured);

    // firstRun=false keeps the window from starting a download of its own, so only the dialog is
    // tested.
    QVERIFY(m_folder->writeSettings(QStringLiteral("[General]\nfirstRun=false\n") + lines + QLatin1Char('\n')));
    QVERIFY(copyCollection(dataFolder()));
    if (lines.contains(QStringLiteral("mirror")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("downloadServer")));

    MainWindow window(nullptr, false);
    bool inspected = false;
    QVERIFY(withLoadDefaults(window, [&](DefaultImporter* dialog) {
        auto* note = dialog->findChild<QLabel*>(QStringLiteral("noServerLabel"));
        auto* hint = dialog->findChild<QLabel*>(QStringLiteral("label_3"));
        auto* download = dialog->findChild<QPushButton*>(QStringLiteral("downloadButton"));
        QVERIFY(note && hint && download);
        // isVisibleTo is relative to the dialog, so the note and the hint are judged apart from
        // whether the dialog itself is on screen.
        QCOMPARE(note->isVisibleTo(dialog), !configured);
        QCOMPARE(hint->isVisibleTo(dialog), configured);
        QCOMPARE(download->isEnabled(), configured);
        if (!configured)
            QCOMPARE(note->text(), NO_SERVER_TEXT.arg(dataFolder()));
        QCOMPARE(itemsOf(dialog->findChild<QComboBox*>(QStringLiteral("manufacturerBox"))),
                 (QStringList{ "<Select Manufacturer>", "Sample Hub Motors", "Sample Mid Drives" }));
        QCOMPARE(itemsOf(dialog->findChild<QComboBox*>(QStringLiteral("controllerBox"))),
                 (QStringList{ "<Select Controller>", "Sample 36V 10S Street Controller.xml",
                               "Sample 48V 13S Controller.xml", "Sample 52V 14S Off-Road Controller.xml" }));
        QCOMPARE(itemsOf(dialog->findChild<QComboBox*>(QStringLiteral("pasBox"))),
                 (QStringList{ "<Select PAS Device>", "Sample_Cadence_12_Pulse.xml", "Sample_Pulse_Width_Cadence.xml",
                               "Sample_Two_Wire_Torque.xml" }));
        inspected = true;
    }));
    QVERIFY(inspected);
    // Opening the dialog, with or without a server, shows no message box.
    QCOMPARE(m_boxes->titles(), QStringList());
}

// A few motors, controllers and pedal sensors, every name marked "Sample",
// in the mirror's layout (one level of folders) and in names the downloader
// accepts.
void TstDefaultSources::sampleCollectionLayout()
{
    const QDir root(SAMPLES);
    QVERIFY2(root.exists(), qPrintable(SAMPLES));
    // No loose files may sit at the root, hidden ones included.
    QCOMPARE(root.entryList(QDir::Files | QDir::Hidden), QStringList());
    int motors = 0;
    int controllers = 0;
    int sensors = 0;
    for (const QString& record : sampleRecords()) {
        const QString folder = record.section(QLatin1Char('/'), 0, 0);
        const QString file = record.section(QLatin1Char('/'), 1);
        QVERIFY2(file.endsWith(QStringLiteral(".xml")) && QFileInfo(SAMPLES + QLatin1Char('/') + record).isFile(),
                 qPrintable(record));
        QVERIFY2(file.contains(QStringLiteral("Sample")), qPrintable(record));
        // Both parts of each name must pass the downloader's own name check, or a mirror of the
        // collection would refuse them.
        QVERIFY(FirmwareDownloader::isSafeName(folder) && FirmwareDownloader::isSafeName(file));
        // Controller and PAS are fixed folder names; every other folder counts as a motor
        // manufacturer and must carry "Sample" in its name.
        if (folder == QLatin1String("Controller")) {
            ++controllers;
        } else if (folder == QLatin1String("PAS")) {
            ++sensors;
        } else {
            QVERIFY2(folder.contains(QStringLiteral("Sample")), qPrintable(folder));
            ++motors;
        }
    }
    QVERIFY(motors >= 2 && motors <= 4);
    QVERIFY(controllers >= 2 && controllers <= 3);
    QVERIFY(sensors >= 2 && sensors <= 3);
}

void TstDefaultSources::sampleFileImports_data()
{
    QTest::addColumn<QString>("record");
    // One data row per record, named after it, so a failing file is named in the report.
    for (const QString& record : sampleRecords())
        QTest::newRow(qPrintable(record)) << record;
}

// Each file goes through the program's importer over the initial values
// without a complaint, and every value it holds is taken as it is: within the
// register's limits, none of them a level-3 register.
void TstDefaultSources::sampleFileImports()
{
    QFETCH(QString, record);
    const QString path = SAMPLES + QLatin1Char('/') + record;

    Kestrovaine device;
    XMLTranslator translator(&device);
    QStringList boxes;
    translator.setMessageBoxHook([&](QMessageBox* box) { boxes.append(box->text()); });
    // The initial values are imported first, so each sample applies over a complete set of
    // registers.
    translator.importFromXML(QStringLiteral(":/InitialValues.xml"));
    translator.importFromXML(path);
    QCOMPARE(boxes, QStringList());

    const QList<std::pair<int, int>> items = itemsOf(path);
    // At least four items ensures the file was actually parsed and is not close to empty.
    QVERIFY(items.size() >= 4);

    for (const auto& [address, value] : items) {
        Parameter* parameter = device.getParameter(address);
        // An address that resolves to the same parameter as address -1 is treated as unknown to
        // the device.
        QVERIFY2(parameter && parameter != device.getParameter(-1), qPrintable(QString::number(address)));
        QVERIFY2(parameter->getLevel() < 3, qPrintable(QString::number(address)));
        // heldRegisterValue returning the value unchanged shows that the value lies within the
        // register's limits.
        QVERIFY2(parameter->heldRegisterValue(value) == value, qPrintable(QString::number(address)));
        QCOMPARE(parameter->getRegisterValue(), value);
    }

    // A motor set that fits a wheel-speed sensor gives it a wheel sensor's
    // pulses per revolution, not the motor's pole-pair count.
    QMap<int, int> values;
    for (const auto& [address, value] : items)
        values.insert(address, value);
    // The check applies only when the set holds both registers and the pole-pair value is above 1.
    if (values.contains(POLE_PAIRS_ADDR) && values.contains(WHEEL_SENSOR_PULSES_ADDR)
        && values.value(POLE_PAIRS_ADDR) > 1)
        QVERIFY2(values.value(WHEEL_SENSOR_PULSES_ADDR) != values.value(POLE_PAIRS_ADDR),
                 "wheel speed sensor pulses per revolution set to the pole-pair count");
}

// A first start against a server of the collection mirrors all of it with
// the progress window, and the pedal-sensor presets list the new files.
void TstDefaultSources::firstStartMirrorsSamples()
{
    DefaultSets::setServerBase(m_server->base());
    const QByteArray root = DefaultSets::listingRoot().path().toUtf8();
    QMap<QString, QStringList> folders;
    for (const QString& record : sampleRecords()) {
        const QString folder = record.section(QLatin1Char('/'), 0, 0);
        const QString file = record.section(QLatin1Char('/'), 1);
        folders[folder].append(file);
        QFile sample(SAMPLES + QLatin1Char('/') + record);
        QVERIFY(sample.open(QIODevice::ReadOnly));
        // Each file answers after 100 ms, so the run lasts long enough for the progress window to
        // be seen.
        Route route;
        route.body = sample.readAll();
        route.delayMs = 100;
        // Folder and file names are percent-encoded, matching request paths for names that contain
        // spaces.
        m_server->setRoute(root + QUrl::toPercentEncoding(folder) + '/' + QUrl::toPercentEncoding(file), route);
    }
    QStringList rootNames;
    // Per-folder listings, in the QMap's sorted key order, give the root listing its folder
    // entries.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        rootNames.append(it.key() + QLatin1Char('/'));
        m_server->setBody(root + QUrl::toPercentEncoding(it.key()) + '/', apacheListing(it.key(), it.value()));
    }
    m_server->setBody(root, apacheListing(QString(), rootNames));

    MainWindow window(nullptr, true);
    QComboBox* presets = window.form()->pedal_assist_type;
    // Before the mirror arrives, the presets box holds only its blank entry.
    QCOMPARE(presets->count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<FirmwareDownloader*>()->progressWindow()->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->titles(), QStringList{ QStringLiteral("Parameter Files Download Complete") },
                              30000);

    for (const QString& record : sampleRecords()) {
        QFile mirrored(dataFolder() + QLatin1Char('/') + record);
        QFile sample(SAMPLES + QLatin1Char('/') + record);
        QVERIFY2(mirrored.open(QIODevice::ReadOnly) && sample.open(QIODevice::ReadOnly), qPrintable(record));
        QCOMPARE(mirrored.readAll(), sample.readAll());
    }
    // Presets drop the .xml extension and show underscores as spaces, e.g.
    // Sample_Cadence_12_Pulse.xml becomes "Sample Cadence 12 Pulse".
    QCOMPARE(itemsOf(presets), (QStringList{ " ", "Sample Cadence 12 Pulse", "Sample Pulse Width Cadence",
                                             "Sample Two Wire Torque" }));
    // Listing them applies nothing.
    QCOMPARE(presets->currentIndex(), 0);
}

// Load Defaults with a motor, a controller and a pedal sensor of the
// collection: the values become the window's unsaved edits, and Save writes
// them to the simulated controller.
void TstDefaultSources::samplesAppliedAndSavedToSimulator()
{
    m_folder.reset();  // the controller fixture brings its own working folder
    kvtest::ControllerFixture controller;
    QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("sample"))));
    // Pointed into the controller fixture's folder, since the per-test working folder was removed
    // above.
    qputenv("XDG_DATA_HOME", controller.folder.filePath(QStringLiteral("share")).toLocal8Bit());
    QVERIFY(copyCollection(dataFolder()));
    const QStringList chosen{ QStringLiteral("Sample Hub Motors/Sample 250W Geared Hub.xml"),
                              QStringLiteral("Controller/Sample 52V 14S Off-Road Controller.xml"),
                              QStringLiteral("PAS/Sample_Two_Wire_Torque.xml") };
    QList<std::pair<int, int>> expected;
    for (const QString& record : chosen)
        expected += itemsOf(SAMPLES + QLatin1Char('/') + record);
    // More than 30 items across the three files, so the apply touches a large share of the
    // registers.
    QVERIFY(expected.size() > 30);

    MainWindow window(nullptr, false);
    QVERIFY(controller.connectWindow(window, kvtest::Ready::ValuesValid));
    // The three files change much of this controller's set-up.
    int differing = 0;
    for (const auto& [address, value] : expected)
        differing += int(controller.sim.reg(address)) != value;
    // At least 20 registers have to differ, or the test could pass without the files changing
    // anything.
    QVERIFY(differing >= 20);

    QVERIFY(withLoadDefaults(window, [&](DefaultImporter* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("manufacturerBox"))->setCurrentText(QStringLiteral("Sample Hub Motors"));
        dialog->findChild<QComboBox*>(QStringLiteral("modelBox"))->setCurrentText(QStringLiteral("Sample 250W Geared Hub.xml"));
        dialog->findChild<QComboBox*>(QStringLiteral("controllerBox"))->setCurrentText(QStringLiteral("Sample 52V 14S Off-Road Controller.xml"));
        dialog->findChild<QComboBox*>(QStringLiteral("pasBox"))->setCurrentText(QStringLiteral("Sample_Two_Wire_Torque.xml"));
        // Apply closes the dialog, so withLoadDefaults has nothing left to reject.
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    }));
    for (const auto& [address, value] : expected)
        QCOMPARE(window.device()->getParameter(address)->getRegisterValue(), value);
    // Applied, not sent: the controller still holds its own values.
    QCOMPARE(int(controller.sim.reg(71)), 80);
    // The leading asterisks mark unsaved edits; after the save the text goes back to the plain
    // label.
    QCOMPARE(window.form()->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));

    kvtest::ModalCloser closer;
    window.form()->saveParamsBasic->click();
    for (const auto& [address, value] : expected)
        QTRY_COMPARE_WITH_TIMEOUT(int(controller.sim.reg(address)), value, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.form()->saveParamsBasic->text(), QStringLiteral("Save Parameters"), 10000);
    // The save must complete without any modal dialog appearing along the way.
    QCOMPARE(closer.titles, QStringList());
    QCOMPARE(m_boxes ? m_boxes->titles() : QStringList(), QStringList());
}

QTEST_MAIN(TstDefaultSources)
#include "tst_defaultsources.moc"
