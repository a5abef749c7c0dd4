// The main window's construction, settings file, port box and the row of
// loose widgets above the tabs, on Qt's offscreen platform.

#include <QTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <memory>

#include "commtimeoutadjust.h"
#include "defaultimporter.h"
#include "defaultsets.h"
#include "downloadfixture.h"
#include "firmwaredownloader.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pathcombobox.h"
#include "ui_mainwindow.h"

// Each test starts a MainWindow in its own temporary current folder, with an empty extra-port
// list, application data redirected into that folder and a local download server.
class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRun_data();
    void firstRun();
    void firstRunDownloadsFromServer();
    void loadDefaultsApplies();
    void commSettings_data();
    void commSettings();
    void formAndDevScreenAtStart();
    void embeddedResources();
    void portBoxFirstState();
    void portBoxShowsWholePath_data();
    void portBoxShowsWholePath();
    void rowAboveTabs();
    void statusFollowsEachResize_data();
    void statusFollowsEachResize();
    void baudAlertLabel();
    void highDpiWidening_data();
    void highDpiWidening();
    void firmwareCheck_data();
    void firmwareCheck();

private:
    void writeSettings(const QString& content);
    QString settingsPath() const;

    // Holds both the settings file and the redirected data folder, so nothing leaks between tests.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    // The first-run download of every window goes to this server; its
    // boxes are recorded.
    std::unique_ptr<dlfixture::FixtureServer> m_downloads;
    std::unique_ptr<dlfixture::BoxRecorder> m_downloadBoxes;
};

void TstMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // Clears any ports a previous test added through this variable.
    qputenv("KESTROVAINE_EXTRA_PORTS", QByteArray());
    // Moves the writable application-data location into the temporary folder, so downloads and
    // preset files land there.
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("share")).toLocal8Bit());
    m_downloads = std::make_unique<dlfixture::FixtureServer>();
    QVERIFY(m_downloads->start());
    // Points DefaultSets at the local server, so first-run downloads never leave the test machine.
    DefaultSets::setServerBase(m_downloads->base());
    // By default the root listing is empty, so a first-run download finds nothing to fetch; tests
    // that need files replace this body.
    m_downloads->setBody(DefaultSets::listingRoot().path().toUtf8(), dlfixture::apacheListing(QString(), {}));
    m_downloadBoxes = std::make_unique<dlfixture::BoxRecorder>();
}

void TstMainWindow::cleanup()
{
    // The recorder and server go first, and the server base is cleared, so no later window reaches
    // a server that has stopped.
    m_downloadBoxes.reset();
    m_downloads.reset();
    DefaultSets::setServerBase(QUrl());
    // The old folder is restored before the temporary one is deleted.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

QString TstMainWindow::settingsPath() const
{
    return m_dir->filePath(QStringLiteral("resources/preferences.ini"));
}

void TstMainWindow::writeSettings(const QString& content)
{
    // A null string means no settings file at all, which differs from an empty string, which
    // writes an empty file.
    if (content.isNull())
        return;
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("resources")));
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
}

void TstMainWindow::firstRun_data()
{
    QTest::addColumn<QString>("initial");       // null: no settings file
    QTest::addColumn<bool>("windowedStart");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QVariant>("storedAfter");  // invalid: key absent

    // On a windowed first start one FirmwareDownloader child is created and firstRun is stored as
    // false.
    QTest::newRow("first start") << QString() << true << 1 << QVariant(false);
    QTest::newRow("first run pending") << QStringLiteral("[General]\nfirstRun=true\n") << true << 1 << QVariant(false);
    QTest::newRow("later start") << QStringLiteral("[General]\nfirstRun=false\n") << true << 0 << QVariant(false);
    // A command-line start with no file downloads nothing and leaves the key unwritten.
    QTest::newRow("command-line start, no file") << QString() << false << 0 << QVariant();
    // A command-line start leaves a pending firstRun=true for the next windowed start.
    QTest::newRow("command-line start, pending")
        << QStringLiteral("[General]\nfirstRun=true\n") << false << 0 << QVariant(true);
}

void TstMainWindow::firstRun()
{
    QFETCH(QString, initial);
    QFETCH(bool, windowedStart);
    QFETCH(int, downloads);
    QFETCH(QVariant, storedAfter);

    writeSettings(initial);
    {
        MainWindow window(nullptr, windowedStart);
        // The number of FirmwareDownloader children shows whether a first-run download was
        // started.
        QCOMPARE(window.findChildren<FirmwareDownloader*>().size(), downloads);
        // Writes the settings to disk while the window still exists, so the fresh QSettings below
        // reads what the window stored.
        window.settingsFile()->sync();
    }
    QSettings stored(settingsPath(), QSettings::IniFormat);
    if (storedAfter.isValid())
        QCOMPARE(stored.value(QStringLiteral("firstRun")).toBool(), storedAfter.toBool());
    else
        QVERIFY(!stored.contains(QStringLiteral("firstRun")));
}

// A first start mirrors the download server into the application-data
// folder, without waiting for it.
void TstMainWindow::firstRunDownloadsFromServer()
{
    const QByteArray root = DefaultSets::listingRoot().path().toUtf8();
    // Builds a two-level listing: the root lists the folder PAS/, and that folder lists the one
    // preset file.
    m_downloads->setBody(root, dlfixture::apacheListing(QString(), { "PAS/" }));
    m_downloads->setBody(root + "PAS/", dlfixture::apacheListing(QStringLiteral("PAS"), { "Sempu_T4.xml" }));
    m_downloads->setBody(root + "PAS/Sempu_T4.xml", "<sempu/>");
    const QString preset =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PAS/Sempu_T4.xml");

    MainWindow window;
    // No request has been made when the constructor returns; the download starts later from the
    // event loop.
    QVERIFY(m_downloads->requests().isEmpty());
    // Runs the event loop until exactly one message box with this title has been recorded, for up
    // to 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_downloadBoxes->titles(), QStringList{ QStringLiteral("Parameter Files Download Complete") },
                              30000);
    QFile file(preset);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("<sempu/>"));
    // The root listing is requested exactly once.
    QCOMPARE(m_downloads->requestCount(root), 1);
    QCOMPARE(window.findChildren<FirmwareDownloader*>().size(), 1);
}

// Load Default Parameters: the dialog's chosen files reach the device model
// through the window's translator, the PAS file after the motor file.
void TstMainWindow::loadDefaultsApplies()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Writes a parameter file holding a single entry, address 78, with the given value; it returns
    // true only if the file opened and some bytes were written.
    const auto write = [](const QString& path, int poles) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly)
               && file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSerializableParameter>\n"
                             "  <SerializableParameter>\n    <Address>78</Address>\n    <Value>"
                             + QByteArray::number(poles)
                             + "</Value>\n    <Notes>x</Notes>\n  </SerializableParameter>\n"
                               "</ArrayOfSerializableParameter>\n")
                      > 0;
    };
    // The motor file sets 78 to 8 and the PAS file sets it to 10, so the final 10 shows that the
    // PAS file was applied second.
    QVERIFY(write(data + QStringLiteral("/Bafang/BBS02.xml"), 8));
    QVERIFY(write(data + QStringLiteral("/PAS/Sempu_T4.xml"), 10));

    MainWindow window(nullptr, false);
    bool chosen = false;
    // The zero-delay timer fires from the event loop that runs while launchDefaultChecker is
    // active, which lets it find the dialog, choose the files and click apply.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = window.findChild<DefaultImporter*>();
        // If no dialog exists, chosen stays false and the check after the call fails.
        if (!dialog)
            return;
        dialog->findChild<QComboBox*>(QStringLiteral("manufacturerBox"))->setCurrentText(QStringLiteral("Bafang"));
        dialog->findChild<QComboBox*>(QStringLiteral("modelBox"))->setCurrentText(QStringLiteral("BBS02.xml"));
        dialog->findChild<QComboBox*>(QStringLiteral("pasBox"))->setCurrentText(QStringLiteral("Sempu_T4.xml"));
        chosen = true;
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    });
    // A direct invocation runs the slot synchronously, so the checks below see its result.
    QVERIFY(QMetaObject::invokeMethod(&window, "launchDefaultChecker", Qt::DirectConnection));
    QVERIFY(chosen);
    QCOMPARE(window.device()->getParameter(78)->getRegisterValue(), 10);
    // The dialog no longer exists as a child after it has been applied.
    QVERIFY(window.findChildren<DefaultImporter*>().isEmpty());
}

void TstMainWindow::commSettings_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("baud");

    // Without a settings file the defaults are a 100 ms timeout and 115200 baud.
    QTest::newRow("no file") << QString() << 100 << 115200;
    QTest::newRow("both set") << QStringLiteral("[General]\ncommTimeout=300\ncommBaudrate=9600\n") << 300 << 9600;
    // Zero, negative and non-numeric values are rejected and the default is kept.
    QTest::newRow("timeout 0 keeps the default") << QStringLiteral("[General]\ncommTimeout=0\n") << 100 << 115200;
    QTest::newRow("negative timeout") << QStringLiteral("[General]\ncommTimeout=-40\n") << 100 << 115200;
    QTest::newRow("text values") << QStringLiteral("[General]\ncommTimeout=fast\ncommBaudrate=slow\n") << 100
                                 << 115200;
    // An oversized timeout is clamped to MAX_COMM_TIMEOUT_MS instead of being replaced by the
    // default.
    QTest::newRow("huge timeout is bounded")
        << QStringLiteral("[General]\ncommTimeout=99999999999\n") << MAX_COMM_TIMEOUT_MS << 115200;
    QTest::newRow("rate 0") << QStringLiteral("[General]\ncommBaudrate=0\n") << 100 << 115200;
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits; the default is kept instead.
    QTest::newRow("rate beyond 32 bits") << QStringLiteral("[General]\ncommBaudrate=4294967297\n") << 100 << 115200;
}

void TstMainWindow::commSettings()
{
    QFETCH(QString, initial);
    QFETCH(int, timeout);
    QFETCH(int, baud);

    writeSettings(initial);
    MainWindow window;
    QCOMPARE(window.linkEngine()->getTimeoutTime(), timeout);
    QCOMPARE(int(window.linkEngine()->getBaud()), baud);

}

void TstMainWindow::formAndDevScreenAtStart()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    // Six tabs exist, but only four titles are checked by name.
    QCOMPARE(ui->tabWidget->count(), 6);
    QStringList titles;
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        titles << ui->tabWidget->tabText(i);
    for (const char* title : { "Temperature", "PAS Setup", "Dashboard", "Dev Screen" })
        QVERIFY2(titles.contains(QString::fromLatin1(title)), qPrintable(titles.join(QLatin1Char(','))));

    // The Dev Screen starts on register 229 and shows the initial value
    // loaded after it was bound (8192 at scale 256).
    QCOMPARE(ui->addressInput->value(), 229);
    QCOMPARE(ui->name->text(), QStringLiteral("Maximum Speed"));
    QCOMPARE(ui->valueDisplay->value(), 32.0);
    // The firmware-version display shows its number after a "v" prefix.
    QCOMPARE(ui->FWVersDisplay->prefix(), QStringLiteral("v"));

    // Disconnected controls; the hidden firmware-version menu.
    QVERIFY(!ui->read->isEnabled());
    QVERIFY(!ui->write->isEnabled());
    QVERIFY(!ui->readAll->isEnabled());
    QVERIFY(!ui->restore->isEnabled());
    QVERIFY(!ui->menuFWVersion->menuAction()->isVisible());
    // Before any port is chosen the controller counts as disconnected, matching the disabled read,
    // write, read-all and restore buttons.
    QVERIFY(!window.controllerCountsConnected());
    QCOMPARE(ui->dashboardStartStopButton->text(), QStringLiteral("Start Graph"));

    // The status label is as wide as the longest model text, but empty.
    QLabel reference;
    // A plain label with the same font and the longest status text gives the width that the status
    // label is expected to have.
    reference.setFont(QFont(QStringLiteral("Liberation Sans"), 13));
    reference.setText(QStringLiteral("V4 Mirovander Dualport is connected"));
    QCOMPARE(window.statusLine()->width(), reference.sizeHint().width());
    QVERIFY(window.statusLine()->text().isEmpty());
}

void TstMainWindow::embeddedResources()
{
    // addApplicationFont returns -1 on failure, so a value of zero or more means the embedded font
    // loaded.
    const int sans = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
    QVERIFY(sans >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(sans).value(0), QStringLiteral("Liberation Sans"));
    const int mono = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    QVERIFY(mono >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(mono).value(0), QStringLiteral("Liberation Mono"));
    QVERIFY(!QIcon(QStringLiteral(":/icon_windows.ico")).pixmap(32, 32).isNull());

    // The logo is shown in the row above the tabs.
    MainWindow window;
    QVERIFY(!window.logo()->pixmap().isNull());
    // The logo is sized exactly to its size hint.
    QCOMPARE(window.logo()->size(), window.logo()->sizeHint());
}

void TstMainWindow::portBoxFirstState()
{
    // Each simulator creates a port at a path inside the temporary folder.
    ksim::Simulator first;
    ksim::Simulator second;
    const QString firstPath = m_dir->filePath(QStringLiteral("ttyA"));
    const QString secondPath = m_dir->filePath(QStringLiteral("ttyB"));
    std::string error;
    QVERIFY2(first.start(firstPath.toStdString(), &error), error.c_str());
    QVERIFY2(second.start(secondPath.toStdString(), &error), error.c_str());
    // Several extra ports are given as one colon-separated list.
    qputenv("KESTROVAINE_EXTRA_PORTS", (firstPath + QLatin1Char(':') + secondPath).toLocal8Bit());

    MainWindow window;
    QComboBox* box = window.portSelector();
    // At least the empty item and the two simulated ports must be listed.
    QVERIFY(box->count() >= 3);
    QCOMPARE(box->itemText(0), QString());
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(window.linkEngine()->getPortName(), QString());
    const int firstIndex = box->findText(firstPath);
    const int secondIndex = box->findText(secondPath);
    // An index above 0 means the port was found and is not the leading empty item.
    QVERIFY(firstIndex > 0);
    QVERIFY(secondIndex > 0);

    // Choosing a port hands its name to the link; the empty item stops it.
    box->setCurrentIndex(firstIndex);
    QCOMPARE(window.linkEngine()->getPortName(), firstPath);
    QVERIFY(!window.controllerCountsConnected());
    box->setCurrentIndex(0);
    QCOMPARE(window.linkEngine()->getPortName(), QString());

    // A port that vanishes leaves the box at the next poll.
    second.stop();
    // The port list is polled, so the removal may take until the next poll; the check waits for up
    // to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(box->findText(secondPath), -1, 5000);
    QCOMPARE(box->itemText(0), QString());
}

void TstMainWindow::portBoxShowsWholePath_data()
{
    // Folders between the test's folder and the port.
    QTest::addColumn<QString>("folders");
    QTest::addColumn<bool>("elided");

    QTest::newRow("short path") << QString() << false;
    QTest::newRow("long path") << QStringLiteral("a-folder-with-a-rather-long-name-for-a-serial-adapter/"
                                                 "and-another-one-below-it-that-is-no-shorter")
                               << true;
}

// The port chosen in the Serial Port box is seen whole: the box grows with
// its ports (and the row above the tabs is placed again), and a path wider
// than the box may grow is shown elided in the middle, its start and its
// file name visible, never cut off after its first characters. The tooltip
// leads with the whole path. A port that goes lets the box shrink again.
void TstMainWindow::portBoxShowsWholePath()
{
    QFETCH(QString, folders);
    QFETCH(bool, elided);

    // The short case puts the port directly in the temporary folder; the long case nests it under
    // two long folder names.
    const QString folder = folders.isEmpty() ? m_dir->path() : m_dir->filePath(folders);
    QVERIFY(QDir().mkpath(folder));
    const QString name = QStringLiteral("ttyKV0");
    const QString path = folder + QLatin1Char('/') + name;
    auto sim = std::make_unique<ksim::Simulator>();
    std::string error;
    QVERIFY2(sim->start(path.toStdString(), &error), error.c_str());
    qputenv("KESTROVAINE_EXTRA_PORTS", path.toLocal8Bit());

    MainWindow window;
    window.resize(1200, 940);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* box = qobject_cast<PathComboBox*>(window.portSelector());
    QVERIFY(box);
    QLabel* portLabel = window.portSelectorLabel();
    QLabel* logo = window.logo();
    // The width is measured before a port is chosen, for comparison with the width after the box
    // has grown.
    const int emptyWidth = box->minimumWidth();

    const int index = box->findText(path);
    QVERIFY(index > 0);
    box->setCurrentIndex(index);
    // Lets the box resize and the row be placed again before anything is measured.
    QCoreApplication::processEvents();

    const QString shown = box->shownText();
    if (elided) {
        QCOMPARE(box->width(), box->maximumWidth());
        // U+2026 is the ellipsis; an index above 0 means text precedes it, so the path is not cut
        // at its start.
        const int mark = int(shown.indexOf(QChar(0x2026)));
        QVERIFY2(mark > 0, qPrintable(shown));
        // The text before the ellipsis is a prefix of the path and the text after it a suffix, so
        // the elision is in the middle.
        QVERIFY2(path.startsWith(shown.left(mark)), qPrintable(shown));
        QVERIFY2(path.endsWith(shown.mid(mark + 1)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char('/') + name), qPrintable(shown));
        QVERIFY2(shown.startsWith(QDir::rootPath()), qPrintable(shown));
    } else {
        QCOMPARE(shown, path);
        QVERIFY(box->width() > emptyWidth);
        QVERIFY(box->width() < box->maximumWidth());
    }
    // The shown text, elided or not, fits inside the box.
    QVERIFY(box->fontMetrics().horizontalAdvance(shown) < box->width());
    // The tooltip is the HTML-escaped path in a paragraph, followed by the port label's own
    // tooltip.
    QCOMPARE(box->toolTip(), QStringLiteral("<p>") + path.toHtmlEscaped() + QStringLiteral("</p>") + portLabel->toolTip());

    // The row is placed for the box's new width: beside the logo, the label
    // to its left.
    QCOMPARE(box->geometry().right(), logo->x() - 1);
    // The label sits 5 pixels to the left of the box.
    QCOMPARE(portLabel->x(), box->x() - portLabel->width() - 5);

    // The port goes: the box returns to its width without it.
    sim->stop();
    QTRY_COMPARE_WITH_TIMEOUT(box->findText(path), -1, 5000);
    // Once the port is gone the box shrinks below its maximum and the row is placed against the
    // logo again.
    QVERIFY(box->width() < box->maximumWidth());
    QCOMPARE(box->geometry().right(), logo->x() - 1);
    QCOMPARE(portLabel->x(), box->x() - portLabel->width() - 5);
}

void TstMainWindow::rowAboveTabs()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QLabel* status = window.statusLine();
    QLabel* portLabel = window.portSelectorLabel();
    QComboBox* box = window.portSelector();
    QLabel* logo = window.logo();
    // The row above the tabs starts 4 pixels below the menu bar.
    const auto top = [&]() { return window.menuBar()->geometry().bottom() + 4; };
    // Resizes the window, lets the events settle, then makes the window handle its resize logic
    // twice before anything is measured.
    const auto layOut = [&](int width) {
        window.resize(width, 940);
        QCoreApplication::processEvents();
        window.emitResizeEvent();
        window.emitResizeEvent();
    };
    // The row's one-line width: tab bar, status, box, label and logo, plus 25 pixels of gaps,
    // which are the 20 pixels before the status and the 5 before the box.
    const int needed = ui->tabWidget->tabBar()->geometry().width() + status->width() + 25 + box->width()
                       + portLabel->width() + logo->width();

    // Wide: no band above the tabs, status right of the tab bar.
    layOut(needed + 200);
    QVERIFY(window.centralWidget()->width() >= needed);
    // A spacer height of 0 means no band opens above the tabs.
    QCOMPARE(ui->spacer_aboveTabs->sizeHint().height(), 0);
    QCOMPARE(status->x(), ui->tabWidget->tabBar()->geometry().width() + 20);
    const QRect tabs = ui->tabWidget->geometry();
    // The logo's right edge lines up with the tab widget's right edge.
    QCOMPARE(logo->geometry().right(), tabs.x() + tabs.width() - 1);
    QCOMPARE(box->geometry().right(), logo->x() - 1);
    QCOMPARE(logo->y(), top());
    QCOMPARE(box->y(), top());
    QCOMPARE(portLabel->text(), QStringLiteral("Serial Port:"));
    // The label is lowered by a quarter of the box height, so it is centred against the box.
    QCOMPARE(portLabel->y(), top() + box->height() / 4);
    QCOMPARE(portLabel->x(), box->x() - portLabel->width() - 5);

    // Narrow: a band of the port box's height + 1 opens, and the status label
    // moves left of the port label.
    layOut(needed - 150);
    // The window's minimum width may keep it at least as wide as the row; then the narrow layout
    // cannot be reached and the test is skipped.
    if (window.centralWidget()->width() >= needed)
        QSKIP("the window cannot be made narrower than its row above the tabs here");
    // The band is one pixel taller than the port box.
    QCOMPARE(ui->spacer_aboveTabs->sizeHint().height(), box->height() + 1);
    QCOMPARE(status->x(), portLabel->x() - status->width() - 5);
    QCOMPARE(status->y(), top() + box->height() / 4);

    // Wide again closes the band.
    layOut(needed + 200);
    QCOMPARE(ui->spacer_aboveTabs->sizeHint().height(), 0);
    QCOMPARE(status->x(), ui->tabWidget->tabBar()->geometry().width() + 20);
}

void TstMainWindow::statusFollowsEachResize_data()
{
    // Widths relative to what the row above the tabs needs in one line.
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("shrink") << QList<int>{ 200, -150 };
    QTest::newRow("shrink twice") << QList<int>{ 200, -100, -300 };
    QTest::newRow("narrow, then wider but still narrow") << QList<int>{ -300, -100 };
    QTest::newRow("widen and narrow again") << QList<int>{ -150, 200, -150 };
    QTest::newRow("to 1024 wide and back") << QList<int>{ 0, 1024, 1600 };
}

// One resize, as a user's drag gives it, places the status text beside the
// row's other widgets as they stand after that resize: never on the port
// label or the port box, never off the window's left edge.
void TstMainWindow::statusFollowsEachResize()
{
    QFETCH(QList<int>, widths);
    MainWindow window;
    window.resize(1600, 940);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Gives the status label text, so its visibility and position can be checked.
    window.statusLine()->setText(QStringLiteral("Controller is not connected"));

    QLabel* status = window.statusLine();
    QLabel* portLabel = window.portSelectorLabel();
    QComboBox* box = window.portSelector();
    QLabel* logo = window.logo();
    const int needed = window.form()->tabWidget->tabBar()->geometry().width() + status->width() + 25
                       + box->width() + portLabel->width() + logo->width();
    for (int i = 0; i < widths.size(); ++i) {
        // 1024 and 1600 are absolute widths; the others are offsets from
        // what the row needs.
        const int width = widths.at(i) >= 1024 ? widths.at(i) : needed + widths.at(i);
        // Odd steps also change the height (700 against 940), so each resize changes both
        // dimensions.
        window.resize(width, i % 2 ? 700 : 940);
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("width %1 (step %2)").arg(width).arg(i);
        // Only a plain resize and processEvents run here, unlike rowAboveTabs, so the window's own
        // resize handling must place the label correctly on its own.
        QVERIFY2(status->x() >= 0, qPrintable(at));
        QVERIFY2(status->geometry().right() < portLabel->x(), qPrintable(at));
        QVERIFY2(!status->geometry().intersects(box->geometry()), qPrintable(at));
        QVERIFY2(status->geometry().bottom() < window.height(), qPrintable(at));
        QVERIFY2(status->isVisible(), qPrintable(at));
    }
}

void TstMainWindow::baudAlertLabel()
{
    // 9600 differs from the 115200 default, so the window has a non-default rate to report.
    writeSettings(QStringLiteral("[General]\ncommBaudrate=9600\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* portLabel = window.portSelectorLabel();
    const int top = window.menuBar()->geometry().bottom() + 4;
    const int boxHeight = window.portSelector()->height();

    // With false the label gets a second line with the alert, turns red and its tooltip names the
    // rate.
    window.format_baud_label(false);
    QCOMPARE(portLabel->text(), QStringLiteral("Serial Port:\nAlert: 9600 baud"));
    QCOMPARE(portLabel->styleSheet(), QStringLiteral("QLabel {color: red;}"));
    QVERIFY(portLabel->toolTip().contains(QStringLiteral("non-standard (9600 bits/s)")));
    // The two-line label is raised 5 pixels above its usual quarter-box offset.
    QCOMPARE(portLabel->y(), top + boxHeight / 4 - 5);

    // With true the label returns to one line, black text and its usual position.
    window.format_baud_label(true);
    QCOMPARE(portLabel->text(), QStringLiteral("Serial Port:"));
    QCOMPARE(portLabel->styleSheet(), QStringLiteral("QLabel {color: black;}"));
    // The port help, which the port box's tooltip ends with.
    QCOMPARE(portLabel->toolTip(), qobject_cast<PathComboBox*>(window.portSelector())->helpToolTip());
    QCOMPARE(portLabel->y(), top + boxHeight / 4);
}

void TstMainWindow::highDpiWidening_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("width");

    // Up to 96 dpi the factor is 1.0; above 96 up to 120 it is 1.3; above 120 it is 1.5. The width
    // is 1200 times the factor, for example 1.3 × 1200 = 1560.
    QTest::newRow("72") << 72.0 << 1.0 << 1200;
    QTest::newRow("96") << 96.0 << 1.0 << 1200;
    QTest::newRow("96.5") << 96.5 << 1.3 << 1560;
    QTest::newRow("97") << 97.0 << 1.3 << 1560;
    QTest::newRow("120") << 120.0 << 1.3 << 1560;
    QTest::newRow("121") << 121.0 << 1.5 << 1800;
    QTest::newRow("192") << 192.0 << 1.5 << 1800;
}

void TstMainWindow::highDpiWidening()
{
    QFETCH(double, dpi);
    QFETCH(double, factor);
    QFETCH(int, width);
    QCOMPARE(MainWindow::highDpiWidthFactor(dpi), factor);
    QCOMPARE(MainWindow::highDpiWidth(1200, dpi), width);
    // Integer part, not rounding: 1.3 x 1001 = 1301.3.
    QCOMPARE(MainWindow::highDpiWidth(1001, 110), 1301);
    // At 130 dpi the factor is 1.5, and 1.5 × 1001 = 1501.5 is cut to 1501.
    QCOMPARE(MainWindow::highDpiWidth(1001, 130), 1501);
}

void TstMainWindow::firmwareCheck_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("supported");

    // Register 256 values that must pass; the next list holds values that must fail. The rule is
    // not a single range: 5900 fails between 5875 and 5921, and 6000 fails next to 6001.
    for (int rev : { 5838, 5857, 5875, 5921, 5931, 6001, 6025 })
        QTest::addRow("revision %d", rev) << 256 << rev << true;
    for (int rev : { 0, 5837, 5900, 5920, 5999, 6000 })
        QTest::addRow("revision %d", rev) << 256 << rev << false;
    // For register 237, 0x0101 passes while 0x00FF and 0x7F00 fail.
    QTest::newRow("model id 1") << 237 << 0x0101 << true;
    QTest::newRow("model id 0") << 237 << 0x00FF << false;
    QTest::newRow("model id not in the table") << 237 << 0x7F00 << false;
    // A register other than 256 or 237 always passes.
    QTest::newRow("other register") << 100 << 12345 << true;
}

void TstMainWindow::firmwareCheck()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(bool, supported);

    MainWindow window;
    QCOMPARE(window.checkHWCompatible(address, value), supported);
    // Factory mode lets every controller pass.
    window.form()->factory_Mode->setChecked(true);
    QVERIFY(window.checkHWCompatible(address, value));
}

// QTEST_MAIN creates a full application object, which the widget tests need.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
