// The About window (version, channel, build date, product link) and the Help
// window with the built-in user guide.

#include "aboutprogramwindow.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "helpwindow.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"
#include "xmltranslator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTest>

namespace {

QList<HelpWindow*> openHelpWindows()
{
    QList<HelpWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* help = qobject_cast<HelpWindow*>(w); help && help->isVisible())
            found << help;
    }
    return found;
}

// The guide as the Help window shows it, one paragraph a line.
QString guideText()
{
    HelpWindow help;
    return help.findChild<QTextBrowser*>("textBrowser")->toPlainText();
}

// The paragraph of the guide that starts with the term (an entry "Term:" or
// a group heading "Term ..."); empty when there is none.
QString paragraphOf(const QString& guide, const QString& term)
{
    for (const QString& line : guide.split(QLatin1Char('\n'))) {
        if (line.startsWith(term + QLatin1Char(':')) || line.startsWith(term + QLatin1Char(' ')))
            return line;
    }
    return QString();
}

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// "File > Advanced > Show PAS Tab": where the action sits in the menus.
QString menuPath(const QList<QAction*>& actions, const QAction* wanted, const QString& prefix)
{
    for (QAction* action : actions) {
        const QString path = prefix + withoutMnemonic(action->text());
        if (action == wanted)
            return path;
        if (QMenu* menu = action->menu()) {
            const QString found = menuPath(menu->actions(), wanted, path + QStringLiteral(" > "));
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

// A default the guide states in an entry: the entry's term and the
// registers whose initial values it gives, in the order it gives them.
struct StatedDefault {
    const char* term;
    QList<int> addresses;
};

const QList<StatedDefault>& statedDefaults()
{
    static const QList<StatedDefault> defaults = {
        { "Throttle + Brake Parameters", { 247, 249 } },   // the signal sources
        { "Throttle Start Voltage", { 214 } },
        { "Throttle Max Voltage", { 213 } },
        { "Brake Start Voltage", { 216 } },
        { "Brake Max Voltage", { 215 } },
        { "Wheel Speed Sensor Pulses Per Rev", { 231 } },
        { "Pedal Speed Sensor Pulses Per Revolution", { 234 } },
        { "Controller Temperature", { 35, 36 } },   // the foldback temperatures
    };
    return defaults;
}

// "default 3.6": a number the guide gives as a default.
const QRegularExpression NUMERIC_DEFAULT(QStringLiteral("\\bdefault (-?\\d+(?:\\.\\d+)?)"));

} // namespace

class TstAboutHelp : public QObject
{
    Q_OBJECT

private slots:
    void versionText_data();
    void versionText();
    void websiteLink_data();
    void websiteLink();
    void aboutForm();
    void aboutClosesAndDeletes_data();
    void aboutClosesAndDeletes();
    void helpWindowsAreModelessAndDeleteThemselves();
    void guideHasEverySection_data();
    void guideHasEverySection();
    void guideNamesMenuEntriesWhereTheyAre_data();
    void guideNamesMenuEntriesWhereTheyAre();
    void guideMenuPathsExist();
    void guideQuotesRealButtonsAndTabs();
    void guideNamesStartStopTexts();
    void guideAssistLevelCounts();
    void guideDefaults_data();
    void guideDefaults();
    void guideStatesNoUncheckedDefault();
    void guideDescribesExport();
};

// A released or beta build shows its version, an internal build its commit.
void TstAboutHelp::versionText_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beta") << "BETA" << "v2.0.3b5 - BETA";
    QTest::newRow("internal") << "INTERNAL" << "3f2a9c1d0e - INTERNAL";
}

void TstAboutHelp::versionText()
{
    QFETCH(QString, channel);
    QFETCH(QString, expected);
    QCOMPARE(AboutProgramWindow::versionText(channel, QStringLiteral("v2.0.3b5"), QStringLiteral("3f2a9c1d0e")),
             expected);
}

void TstAboutHelp::websiteLink_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("https") << "https://www.kestrovaine.example" << "www.kestrovaine.example";
    QTest::newRow("http with path") << "http://shop.example/controllers/v6" << "shop.example/controllers/v6";
    QTest::newRow("no scheme") << "www.example.org" << "www.example.org";
    QTest::newRow("markup is escaped") << "https://a.example/?x=<b>" << "a.example/?x=&lt;b&gt;";
}

void TstAboutHelp::websiteLink()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    const QString text = AboutProgramWindow::websiteLinkText(url);
    QVERIFY2(text.startsWith(QStringLiteral("<a href=\"") + url.toHtmlEscaped() + QStringLiteral("\">")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("color:#0000ff;\">") + shown + QStringLiteral("</span></a>")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("underline")));
}

void TstAboutHelp::aboutForm()
{
    AboutProgramWindow about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Kestrovaine Suite"));
    QCOMPARE(about.size(), QSize(590, 142));
    QCOMPARE(about.windowModality(), Qt::ApplicationModal);
    QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));

    const QList<std::pair<const char*, QString>> captions = {
        {"label", QStringLiteral("Version: ")},
        {"label_2", QStringLiteral("Build Date:")},
        {"label_3", QStringLiteral("Website:")},
    };
    for (const auto& [name, text] : captions) {
        const auto* label = about.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        QCOMPARE(label->text(), text);
        QVERIFY(label->font().bold());
    }

    QCOMPARE(about.findChild<QLabel*>("version_label")->text(),
             AboutProgramWindow::versionText(QString::fromUtf8(BuildInfo::CHANNEL), QString::fromUtf8(BuildInfo::VERSION),
                                             QString::fromUtf8(BuildInfo::COMMIT_HASH)));
    const QString date = about.findChild<QLabel*>("build_date")->text();
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2} \\d{4}$")).match(date).hasMatch(),
             qPrintable(date));
    QCOMPARE(date, QString::fromLatin1(__DATE__).simplified());

    const auto* link = about.findChild<QLabel*>("label_6");
    QVERIFY(link);
    QVERIFY(link->openExternalLinks());
    QCOMPARE(link->text(), AboutProgramWindow::websiteLinkText(QString::fromUtf8(BuildInfo::WEBSITE)));
    QCOMPARE(about.findChild<QPushButton*>("pushButton")->text(), QStringLiteral("OK"));
}

// OK and the title bar's close button both close and delete the window.
void TstAboutHelp::aboutClosesAndDeletes_data()
{
    QTest::addColumn<bool>("byOk");
    QTest::newRow("OK") << true;
    QTest::newRow("close") << false;
}

void TstAboutHelp::aboutClosesAndDeletes()
{
    QFETCH(bool, byOk);
    QWidget owner;
    QPointer<AboutProgramWindow> about = new AboutProgramWindow(&owner);
    about->show();
    QVERIFY(about->isVisible());
    if (byOk)
        about->findChild<QPushButton*>("pushButton")->click();
    else
        about->close();
    QTRY_VERIFY(about.isNull());
}

// Each menu use opens another modeless Help window; each deletes itself.
void TstAboutHelp::helpWindowsAreModelessAndDeleteThemselves()
{
    MainWindow window(nullptr, false);
    QVERIFY(QMetaObject::invokeMethod(&window, "showHelpWindow", Qt::DirectConnection));
    QVERIFY(QMetaObject::invokeMethod(&window, "showHelpWindow", Qt::DirectConnection));
    const QList<HelpWindow*> open = openHelpWindows();
    QCOMPARE(open.size(), 2);
    for (HelpWindow* help : open) {
        QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
        QCOMPARE(help->windowModality(), Qt::NonModal);
        QCOMPARE(help->parent(), &window);
        QVERIFY(help->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The browser fills the window at any size.
    open.first()->resize(300, 200);
    open.first()->resize(1200, 900);
    QTRY_VERIFY(open.first()->findChild<QTextBrowser*>("textBrowser")->width() > 1000);

    QPointer<HelpWindow> first = open.at(0);
    QPointer<HelpWindow> second = open.at(1);
    first->close();
    QTRY_VERIFY(first.isNull());
    QVERIFY(!second.isNull());
    second->close();
    QTRY_VERIFY(second.isNull());
}

// The guide has a banner for each tab and an entry for each control the
// window explains, in the order of the window.
void TstAboutHelp::guideHasEverySection_data()
{
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QStringList>("terms");

    QTest::newRow("buttons above the tabs") << QString() << QStringList{"Serial Port", "Read", "Save", "Restore"};
    QTest::newRow("Basic Setup")
        << "Basic Setup"
        << QStringList{"Motor Settings", "Autotune", "Kv", "Number of Pole Pairs", "Rs", "Ls",
                       "Motor Position Sensor Type", "Fault Tolerant Hall", "Max Power Limit", "Max Phase Current",
                       "Max Regen Phase Current", "Enable Plug Braking", "Battery Settings",
                       "Max Regen Voltage (End)", "Max Regen Voltage (Start)", "Low Voltage Cutoff (Start)",
                       "Low Voltage Cutoff (End)", "Current Limits", "Max Battery Current",
                       "Max Regen Battery Current", "Feedback Bandwidth Tuning", "Current Regulator Bandwidth",
                       "Current Regulator Kp", "Current Regulator Ki", "PLL Bandwidth", "PLL Damping",
                       "Faults and Warnings", "Output Torque Ramping", "Torque up ramp", "Torque down ramp",
                       "Regen torque engage ramp", "Regen torque release ramp", "Vehicle Parameters",
                       "Wheel Diameter", "Vehicle Maximum Speed", "Regen Brake Speed Minimum", "Reverse/Walk Speed",
                       "Wheel Speed Sensor Pulses Per Rev", "Top Speed Overdrive", "Max Field Weakening Current"};
    QTest::newRow("Advanced Setup")
        << "Advanced Setup"
        << QStringList{"Throttle + Brake Parameters", "Throttle Start Voltage", "Throttle Max Voltage",
                       "Throttle Deadband Threshold", "Throttle Fault Range", "Brake Start Voltage",
                       "Brake Max Voltage", "Throttle + Brake Map", "Voltage Faults", "Fast Under Voltage Fault",
                       "Slow Under Voltage Fault", "Fast Over Voltage Fault", "Slow Over Voltage Fault",
                       "(Rated System Voltage)", "Sensorless Starting Parameters", "Alignment Hold Time",
                       "Autostart Injection Current", "Autostart Spinup Time", "Autostart Max RPM",
                       "Speed Limit Tuning Parameters", "Speed Regulator Kp", "Speed Regulator Ki",
                       "Speed Limit Ramp Time", "Engine Braking Parameters", "Engine Brake Enable",
                       "Engine Braking Torque", "Access Level 3 Parameters", "Enable Access Level 3",
                       "Voltage Feedback Filter Cutoff Frequency", "High/Lowside Turn On Voltage Test Window",
                       "Open Circuit Voltage Test Window", "Baud Rate"};
    QTest::newRow("Temperature Setup")
        << "Temperature Setup"
        << QStringList{"Motor Temperature Parameters", "Motor Temperature Sensing Enable", "Temperature Limits",
                       "Motor Over Temperature Trip Threshold", "Motor Foldback Starting Temperature",
                       "Motor Foldback Ending Temperature", "Temperature Readings", "Motor Temperature",
                       "Motor Temperature Sensor Voltage", "Refresh Motor Temperature Readings",
                       "Load Temperature Sensor Presets", "Temperature Voltage at 0C", "Temperature Voltage at 25C",
                       "Temperature Voltage at 50C", "Temperature Voltage at 75C", "Temperature Voltage at 100C",
                       "Temperature Voltage at 125C", "Temperature Voltage Map"};
    QTest::newRow("PAS Setup")
        << "PAS Setup"
        << QStringList{"Assist Level Parameters", "Using KM5S Display", "Torque Assist Multiplier",
                       "Max Throttle-Only Speed", "Maximum Throttle Speed While Pedaling", "Assist Level Chart",
                       "Number of Display Assist Levels", "System Configuration", "Load Pedal Sensor Presets",
                       "Control Command Source", "Pedal Sensor Type", "Walk Mode Enable", "Reverse/Walk Speed",
                       "Walk Mode Assist Level", "Rolling Start Enable", "Rolling Start Speed",
                       "Pedalec Positive Motoring Torque Ramp", "Pedalec Negative Motoring Torque Ramp",
                       "Torque Sensor Configuration", "Torque Sensor Symmetry", "Pedal Torque Sensor Offset",
                       "Axle Torque Sensor Offset", "Torque Sensor Gain", "PAS Configuration",
                       "Pedal Speed Sensor Pulses Per Revolution", "Pedal Sense Delay", "Pedalelec Minimum Timeout",
                       "Pedalelec Maximum Timeout"};
    QTest::newRow("Dashboard")
        << "Dashboard"
        << QStringList{"Battery Voltage", "Battery Power", "Battery Current", "Motor Current",
                       "Controller Temperature", "Motor Temperature", "Ebike Flags", "Brake", "Regen", "Throttle",
                       "Reverse Mode", "Throttle Voltage", "Throttle Setpoint", "Brake Voltage", "Motor RPM",
                       "Vehicle Speed", "Average Pedal Speed", "Average Pedal Torque", "Assist Level",
                       "Speed (Ref/Limit) Command", "Faults", "Start/Stop Graph", "Reset Graph", "Export Graph Data"};
    QTest::newRow("Dev Screen") << "Dev Screen"
                                << QStringList{"Address", "Name", "Value", "Update Firmware", "Firmware"};
}

void TstAboutHelp::guideHasEverySection()
{
    QFETCH(QString, banner);
    QFETCH(QStringList, terms);

    HelpWindow help;
    const QString text = help.findChild<QTextBrowser*>("textBrowser")->toPlainText();
    const QStringList lines = text.split(QLatin1Char('\n'));

    // The banners in order; this section runs from its banner to the next.
    const QStringList banners = {"Basic Setup", "Advanced Setup", "Temperature Setup", "PAS Setup", "Dashboard",
                                 "Dev Screen"};
    QList<int> bannerLines;
    for (const QString& name : banners) {
        const QRegularExpression re(QStringLiteral("^\\*{3,} ") + QRegularExpression::escape(name)
                                    + QStringLiteral(" \\*{3,}$"));
        int found = -1;
        for (int i = 0; i < lines.size() && found < 0; ++i) {
            if (re.match(lines.at(i)).hasMatch())
                found = i;
        }
        QVERIFY2(found >= 0, qPrintable(name));
        QVERIFY(bannerLines.isEmpty() || found > bannerLines.last());
        bannerLines << found;
    }
    const int index = banner.isEmpty() ? -1 : int(banners.indexOf(banner));
    const int begin = index < 0 ? 0 : bannerLines.at(index) + 1;
    const int end = index + 1 < banners.size() ? bannerLines.at(index + 1) : int(lines.size());

    // Every entry or group heading starts a paragraph with its term, in order.
    int at = begin;
    for (const QString& term : terms) {
        int found = -1;
        for (int i = at; i < end && found < 0; ++i) {
            if (lines.at(i).startsWith(term + QLatin1Char(':')) || lines.at(i).startsWith(term + QLatin1Char(' '))
                || lines.at(i) == term)
                found = i;
        }
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("%1 not found after line %2").arg(term).arg(at)));
        at = found + 1;
    }
}

// Each menu entry the guide explains is named by its real place in the
// window's menus.
void TstAboutHelp::guideNamesMenuEntriesWhereTheyAre_data()
{
    QTest::addColumn<QString>("action");
    for (const char* name : { "importXML", "exportXML", "importDefaultXML", "advanced_Import", "advanced_Export",
                              "show_pas_tab", "actionPreferences", "checkForUpdates", "editParameter",
                              "autotuneAction", "actionHelp", "actionAbout" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstAboutHelp::guideNamesMenuEntriesWhereTheyAre()
{
    QFETCH(QString, action);
    MainWindow window(nullptr, false);
    const auto* wanted = window.findChild<QAction*>(action);
    QVERIFY(wanted);
    const QString path = menuPath(window.menuBar()->actions(), wanted, QString());
    QVERIFY2(path.contains(QStringLiteral(" > ")), qPrintable(action));
    QVERIFY2(guideText().contains(path), qPrintable(path + QStringLiteral(" is not named in the guide")));
}

// Every menu path the guide names ("Edit > Edit Parameters...") leads
// through entries that the window's menus hold.
void TstAboutHelp::guideMenuPathsExist()
{
    MainWindow window(nullptr, false);
    const QString guide = guideText();
    QMap<QString, QMenu*> topMenus;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu())
            topMenus.insert(withoutMnemonic(action->text()), action->menu());
    }
    QCOMPARE(topMenus.keys(), QStringList({ "Edit", "File", "Help" }));

    int paths = 0;
    const QRegularExpression start(QStringLiteral("\\b(File|Edit|Help) > "));
    for (auto match = start.globalMatch(guide); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QMenu* menu = topMenus.value(found.captured(1));
        QString rest = guide.mid(found.capturedEnd());
        QString walked = found.captured(1);
        while (menu) {
            // The longest entry of this menu that the text names.
            QAction* entry = nullptr;
            QString entryText;
            for (QAction* action : menu->actions()) {
                const QString text = withoutMnemonic(action->text());
                if (!text.isEmpty() && rest.startsWith(text) && text.size() > entryText.size()) {
                    entry = action;
                    entryText = text;
                }
            }
            QVERIFY2(entry, qPrintable(QStringLiteral("\"%1 > %2\" names no entry of the menu")
                                           .arg(walked, rest.left(30))));
            walked += QStringLiteral(" > ") + entryText;
            rest = rest.mid(entryText.size());
            menu = rest.startsWith(QStringLiteral(" > ")) ? entry->menu() : nullptr;
            if (menu)
                rest = rest.mid(3);
        }
        ++paths;
    }
    QVERIFY2(paths >= 12, qPrintable(QString::number(paths)));
}

// Every button the guide quotes ("the \"Reset Graph\" button") and every
// tab it names ("the PAS Setup tab") is one of the window's.
void TstAboutHelp::guideQuotesRealButtonsAndTabs()
{
    MainWindow window(nullptr, false);
    QSet<QString> buttons;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        buttons.insert(withoutMnemonic(button->text()).trimmed());
    // All the tabs, also those the window shows only for some controllers.
    QMainWindow bare;
    Ui::MainWindow form;
    form.setupUi(&bare);
    QSet<QString> tabs;
    for (int i = 0; i < form.tabWidget->count(); ++i)
        tabs.insert(form.tabWidget->tabText(i).trimmed());

    const QString guide = guideText();
    int quoted = 0;
    const QRegularExpression buttonQuote(QStringLiteral("\"([^\"]+)\" button"));
    for (auto match = buttonQuote.globalMatch(guide); match.hasNext(); ++quoted) {
        const QString text = match.next().captured(1);
        QVERIFY2(buttons.contains(text), qPrintable(QStringLiteral("no button \"%1\"").arg(text)));
    }
    QVERIFY2(quoted >= 12, qPrintable(QString::number(quoted)));

    int named = 0;
    const QRegularExpression tabName(QStringLiteral("\\bthe ([A-Z][A-Za-z ]*?) tab\\b"));
    for (auto match = tabName.globalMatch(guide); match.hasNext(); ++named) {
        const QString text = match.next().captured(1);
        QVERIFY2(tabs.contains(text), qPrintable(QStringLiteral("no tab \"%1\"").arg(text)));
    }
    QVERIFY2(named >= 6, qPrintable(QString::number(named)));
}

// The start/pause button's texts, in the order the guide gives them: before
// the first start, while recording, while paused.
void TstAboutHelp::guideNamesStartStopTexts()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    // (The button itself is enabled only while a controller is connected.)
    QStringList texts{ ui->dashboardStartStopButton->text() };
    window.dashboard()->onGraphStartStopClicked();
    texts << ui->dashboardStartStopButton->text();
    window.dashboard()->onGraphStartStopClicked();
    texts << ui->dashboardStartStopButton->text();
    QCOMPARE(texts.size(), 3);

    const QString entry = paragraphOf(guideText(), QStringLiteral("Start/Stop Graph"));
    QStringList quoted;
    const QRegularExpression quote(QStringLiteral("\"([^\"]+)\""));
    for (auto match = quote.globalMatch(entry); match.hasNext();)
        quoted << match.next().captured(1);
    QCOMPARE(quoted, texts);
}

// The counts of display assist levels the guide names are the box's items.
void TstAboutHelp::guideAssistLevelCounts()
{
    MainWindow window(nullptr, false);
    const QComboBox* box = window.form()->numAssistLevels;
    QSet<int> items;
    for (int i = 0; i < box->count(); ++i)
        items.insert(box->itemText(i).toInt());
    QVERIFY(!items.isEmpty());

    const QString entry = paragraphOf(guideText(), QStringLiteral("Number of Display Assist Levels"));
    QVERIFY(!entry.isEmpty());
    QSet<int> named;
    const QRegularExpression number(QStringLiteral("\\b\\d+\\b"));
    for (auto match = number.globalMatch(entry); match.hasNext();)
        named.insert(match.next().captured(0).toInt());
    QCOMPARE(named, items);
    // The count the box starts at is one the guide names as such.
    QVERIFY(entry.contains(QStringLiteral("starts at ") + box->currentText()));
}

// A default the guide states is the program's initial value of the register.
void TstAboutHelp::guideDefaults_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QList<int>>("addresses");
    for (const StatedDefault& stated : statedDefaults())
        QTest::newRow(stated.term) << QString::fromLatin1(stated.term) << stated.addresses;
}

void TstAboutHelp::guideDefaults()
{
    QFETCH(QString, term);
    QFETCH(QList<int>, addresses);

    Kestrovaine device;
    XMLTranslator translator(&device);
    translator.importFromXML(QStringLiteral(":/InitialValues.xml"));

    const QString entry = paragraphOf(guideText(), term);
    QVERIFY2(!entry.isEmpty(), qPrintable(term));
    QList<double> stated;
    for (auto match = NUMERIC_DEFAULT.globalMatch(entry); match.hasNext();)
        stated << match.next().captured(1).toDouble();

    int numeric = 0;
    for (int address : addresses) {
        Parameter* parameter = device.getParameter(address);
        QVERIFY(parameter);
        const QMap<int, QString>* names = parameter->getEnumDefs();
        if (names) {
            const QString name = names->value(parameter->getRegisterValue());
            QVERIFY(!name.isEmpty());
            QVERIFY2(entry.contains(name), qPrintable(QStringLiteral("%1: %2").arg(address).arg(name)));
            continue;
        }
        QVERIFY2(numeric < stated.size(), qPrintable(QStringLiteral("no default for %1").arg(address)));
        QVERIFY2(qAbs(stated.at(numeric) - parameter->getValue()) < 0.05,
                 qPrintable(QStringLiteral("%1: the guide says %2, the initial value is %3")
                                .arg(address)
                                .arg(stated.at(numeric))
                                .arg(parameter->getValue())));
        ++numeric;
    }
    QCOMPARE(stated.size(), numeric);
}

// Every number the guide gives as a default is one that guideDefaults checks.
void TstAboutHelp::guideStatesNoUncheckedDefault()
{
    const QString guide = guideText();
    QSet<QString> checkedTerms;
    for (const StatedDefault& stated : statedDefaults())
        checkedTerms.insert(QString::fromLatin1(stated.term));
    for (const QString& line : guide.split(QLatin1Char('\n'))) {
        if (!NUMERIC_DEFAULT.match(line).hasMatch())
            continue;
        bool checked = false;
        for (const QString& term : checkedTerms)
            checked = checked || paragraphOf(line, term) == line;
        QVERIFY2(checked, qPrintable(QStringLiteral("unchecked default in: ") + line.left(80)));
    }
}

// The guide names the export's file name and kind as the export proposes them.
void TstAboutHelp::guideDescribesExport()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    QString proposed;
    QString filter;
    window.dashboard()->plot()->setSaveFileNameHook(
        [&](QWidget*, const QString&, const QString& path, const QString& kinds) {
            proposed = path;
            filter = kinds;
            return QString();   // cancelled
        });
    ui->tabWidget->setCurrentWidget(ui->dashboardScreen);
    QVERIFY(ui->dashboardExportPlot->isEnabled());
    QTest::mouseClick(ui->dashboardExportPlot, Qt::LeftButton);
    QVERIFY(!proposed.isEmpty());
    const QString suffix = QStringLiteral(".") + QFileInfo(proposed).suffix();
    QVERIFY2(filter.contains(QStringLiteral("*") + suffix), qPrintable(filter));

    const QString entry = paragraphOf(guideText(), QStringLiteral("Export Graph Data"));
    QVERIFY(entry.contains(QFileInfo(proposed).fileName()));
    QVERIFY(entry.contains(QStringLiteral("(") + suffix + QStringLiteral(")")));
    QVERIFY(entry.contains(QStringLiteral("tab-separated")));
    QVERIFY(!entry.contains(QStringLiteral("CSV")));
}

QTEST_MAIN(TstAboutHelp)
#include "tst_abouthelp.moc"
