// The About window (version, channel, build date, product link) and the Help
// window with the built-in user guide.

#include "aboutprogramwindow.h"
#include "accesslevel.h"
#include "assistlevelchart.h"
#include "connectedwindow.h"
#include "constants.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "helpwindow.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "pastab.h"
#include "ui_mainwindow.h"
#include "xmltranslator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTest>

#include <memory>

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

// The guide's sections as the window has them: each tab's banner, the tab's
// page and its group boxes, each with the entries the guide gives it, in the
// guide's order. The guide itself does not mark where a group ends; this
// table does.
struct GuideGroup {
    QString heading;     // a group heading of the guide; empty: no group box
    QStringList terms;   // its entries
    bool onScreen = true;  // false: a part of the guide that is no group of the window
};

struct GuideSection {
    QString banner;  // empty: the part before the first banner
    QString page;    // object name of the tab's page; empty: the whole window
    QList<GuideGroup> groups;
};

const QList<GuideSection>& guideSections()
{
    static const QList<GuideSection> sections = {
        { QString(), QString(),
          { { QStringLiteral("Getting started"), {}, false },
            { QString(), { "Serial Port", "Read", "Save", "Restore" } } } },
        { QStringLiteral("Basic Setup"), QStringLiteral("releaseScreen"),
          { { QStringLiteral("Motor Settings"),
              { "Autotune", "Kv", "Number of Pole Pairs", "Rs", "Ls", "Motor Position Sensor Type",
                "Fault tolerant hall (fallback to sensorless)", "Max Power Limit", "Max Phase Current",
                "Max Regen Phase Current", "Enable Plug Braking" } },
            { QStringLiteral("Battery Limits"),
              { "Max Battery Current", "Max Regen Battery Current", "Max Regen Voltage (End)",
                "Max Regen Voltage (Start)", "Low Voltage Cutoff (Start)", "Low Voltage Cutoff (End)" } },
            { QStringLiteral("Feedback Bandwidth Tuning"),
              { "Current Regulator Bandwidth", "Current Regulator Kp", "Current Regulator Ki", "PLL Bandwidth",
                "PLL Damping" } },
            { QStringLiteral("Faults and Warnings"), {} },
            { QStringLiteral("Output Torque Ramping"),
              { "Torque Up Ramp", "Torque Down Ramp", "Regen Torque Engage Ramp", "Regen Torque Release Ramp" } },
            { QStringLiteral("Virtual Electronic Freewheeling"),
              { "Enable Virtual Freewheeling", "Electronic Freewheeling Current", "Motor Stall Timeout" } },
            { QStringLiteral("Vehicle Parameters"),
              { "Wheel Diameter", "Maximum Speed", "Regen Brake Speed Minimum", "Reverse/Walk Speed",
                "Wheel Sp. Sensor Pulses Per Rev" } },
            { QStringLiteral("Top Speed Overdrive"), { "Max Field Weakening Current" } } } },
        { QStringLiteral("Advanced Setup"), QStringLiteral("advancedScreen"),
          { { QStringLiteral("Throttle + Brake Parameters"),
              { "Throttle Start Voltage", "Throttle Max Voltage", "Throttle Deadband Threshold",
                "Throttle Fault Range", "Brake Start Voltage", "Brake Max Voltage", "Throttle + Brake Map" } },
            { QStringLiteral("Voltage Faults"),
              { "Fast Under Voltage Fault", "Slow Under Voltage Fault", "Fast Over Voltage Fault",
                "Slow Over Voltage Fault", "Rated System Voltage (generally leave as-is)" } },
            { QStringLiteral("Sensorless Starting Parameters"),
              { "Alignment Hold Time", "Autostart Injection Current", "Autostart Spinup Time",
                "Autostart Max RPM" } },
            { QStringLiteral("Speed Limit Tuning Parameters"),
              { "Speed Regulator Kp", "Speed Regulator Ki", "Speed Limit Ramp Time" } },
            { QStringLiteral("Engine Braking Parameters"), { "Engine Braking Enable", "Engine Braking Torque" } },
            { QStringLiteral("Access Level 3 Parameters"),
              { "Enable Access Level 3", "High/Lowside Turn On Voltage Test Window",
                "POST - Open Circuit Voltage Test Window" } } } },
        { QStringLiteral("Temperature"), QStringLiteral("temperatureScreen"),
          { { QStringLiteral("Motor Temperature Parameters"), { "Motor Temperature Sensing Enable" } },
            { QStringLiteral("Temperature Limits"),
              { "Motor Over Temperature Trip Threshold", "Motor Foldback Starting Temperature",
                "Motor Foldback Ending Temperature" } },
            { QStringLiteral("Temperature Readings"),
              { "Motor Temperature", "Motor Temperature Sensor Voltage", "Refresh Motor Temperature Readings" } },
            { QStringLiteral("Load Temperature Sensor Presets"),
              { "Temperature Voltage at 0C", "Temperature Voltage at 25C", "Temperature Voltage at 50C",
                "Temperature Voltage at 75C", "Temperature Voltage at 100C", "Temperature Voltage at 125C",
                "Temperature Voltage Map" } } } },
        { QStringLiteral("PAS Setup"), QStringLiteral("pasScreen"),
          { { QStringLiteral("Assist Level Parameters"),
              { "Using KM5S Display", "Torque Assist Multiplier", "Max Throttle-Only Speed",
                "Maximum Throttle Speed While Pedaling" } },
            { QStringLiteral("Assist Level Chart"), { "Number of Display Assist Levels" } },
            { QStringLiteral("System Configuration"),
              { "Load Pedal Sensor Presets", "Control Command Source", "Pedal Sensor Type", "Walk Mode Enable",
                "Reverse/Walk Speed", "Walk Mode Assist Level", "Rolling Start Enable", "Rolling Start Speed",
                "Pedalec Positive Motoring Torque Ramp", "Pedalec Negative Motoring Torque Ramp" } },
            { QStringLiteral("Torque Sensor Configuration"),
              { "Torque Sensor Symmetry", "Pedal Torque Sensor Offset", "Axle Torque Sensor Offset",
                "Torque Sensor Gain" } },
            { QStringLiteral("PAS Configuration"),
              { "Pedal Speed Sensor Pulses Per Revolution", "Pedal Sense Delay", "Pedalelec Minimum Timeout",
                "Pedalelec Maximum Timeout" } } } },
        { QStringLiteral("Dashboard"), QStringLiteral("dashboardScreen"),
          { { QString(),
              { "Battery Voltage", "Battery Power", "Battery Current", "Motor Current", "Controller Temperature",
                "Motor Temperature" } },
            { QStringLiteral("Ebike Flags"), { "Brake", "Regen", "Throttle", "Reverse" } },
            { QString(),
              { "Throttle Voltage", "Throttle Setpoint", "Brake Voltage", "Motor RPM", "Vehicle Speed",
                "Average Pedal Speed", "Average Pedal Torque", "Assist Level", "Speed (Ref/Limit) Command",
                "Faults", "Start/Stop Graph", "Reset Graph", "Export Graph Data" } } } },
        { QStringLiteral("Dev Screen"), QStringLiteral("devScreen"),
          { { QString(), { "Address", "Name", "Value", "Update Firmware", "Firmware" } },
            { QStringLiteral("Troubleshooting"),
              { "Controller is not connected", "Communicating...", "Message could not be sent",
                "Read Fail, Write Fail, Save to Flash Fail", "Failed to read XML file...",
                "Invalid address or params", "Communication error", "Hardware Error", "Save Error", "Not Written",
                "Motor May Be Running", "Level 3 Parameters Not Written" },
              false } } },
    };
    return sections;
}

// Entries that describe a control whose own text is not the entry's term:
// the term and the object name of the control.
const QHash<QString, QString>& namedControls()
{
    static const QHash<QString, QString> controls = {
        { QStringLiteral("Read"), QStringLiteral("readAll") },
        { QStringLiteral("Save"), QStringLiteral("saveParamsBasic") },
        { QStringLiteral("Restore"), QStringLiteral("restore") },
        { QStringLiteral("Throttle + Brake Map"), QStringLiteral("widget_36") },
        { QStringLiteral("Temperature Voltage Map"), QStringLiteral("widget_temperatureSetpointsGraph") },
        { QStringLiteral("Start/Stop Graph"), QStringLiteral("dashboardStartStopButton") },
    };
    return controls;
}

// The guide's structure as its formats give it, one list per section (in
// the order of guideSections()): "# Heading" for a bold underlined group
// heading, the term (without its colon) for an entry, a paragraph that starts
// with a bold term ending in a colon. Tables and lists are left out.
QList<QStringList> guideStructure()
{
    HelpWindow help;
    const QTextDocument* document = help.findChild<QTextBrowser*>("textBrowser")->document();
    const QRegularExpression banner(QStringLiteral("^\\*{3,} (.+) \\*{3,}$"));
    QList<QStringList> sections{ QStringList() };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList() || QTextCursor(block).currentTable())
            continue;
        const QTextBlock::iterator first = block.begin();
        if (first.atEnd())
            continue;
        const QTextCharFormat format = first.fragment().charFormat();
        if (format.fontWeight() < QFont::DemiBold)
            continue;
        const QString bold = first.fragment().text();
        if (banner.match(block.text()).hasMatch())
            sections << QStringList();
        else if (format.fontUnderline())
            sections.last() << QStringLiteral("# ") + bold.trimmed();
        else if (bold.endsWith(QLatin1Char(':')))
            sections.last() << bold.chopped(1);
    }
    return sections;
}

// The text a widget shows as its name: a label's plain text or a button's,
// without a trailing colon or the mnemonic.
QString shownName(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                    : label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text().remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// The widgets below root that show the name (or, for the named controls,
// that control).
QList<QWidget*> widgetsNamed(QWidget* root, const QString& name)
{
    QList<QWidget*> found;
    const QString object = namedControls().value(name);
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (object.isEmpty() ? shownName(widget) == name : widget->objectName() == object)
            found << widget;
    }
    return found;
}

// The group box of a group heading's label: its nearest plain QFrame.
QWidget* groupBoxOf(QWidget* heading)
{
    for (QWidget* parent = heading->parentWidget(); parent; parent = parent->parentWidget()) {
        if (QByteArray(parent->metaObject()->className()) == "QFrame")
            return parent;
    }
    return nullptr;
}

// The row that binds a label to a register: its nearest container with an
// "address" property; (address, bit), or (-1, -1) when there is none.
std::pair<int, int> boundRegister(const QWidget* label)
{
    for (const QWidget* w = label->parentWidget(); w; w = w->parentWidget()) {
        const QVariant address = w->property("address");
        if (address.isValid()) {
            const QVariant bit = w->property("bit");
            return { address.toInt(), bit.isValid() ? bit.toInt() : -1 };
        }
    }
    return { -1, -1 };
}

// The paragraph of the guide that describes what a menu path does: from the
// path's first mention in the paragraph that starts with start to the next
// menu path.
QString menuSegment(const QString& guide, const QString& start, const QString& path)
{
    const QString paragraph = paragraphOf(guide, start);
    const qsizetype at = paragraph.indexOf(path);
    if (at < 0)
        return QString();
    const QRegularExpression nextPath(QStringLiteral("\\b(File|Edit|Help) > "));
    const QRegularExpressionMatch next = nextPath.match(paragraph, at + path.size());
    return paragraph.mid(at, next.hasMatch() ? next.capturedStart() - at : -1);
}

// The addresses a parameter file holds.
QList<int> addressesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<int> addresses;
    const QRegularExpression item(QStringLiteral("<Address>(\\d+)</Address>"));
    for (auto match = item.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();)
        addresses << match.next().captured(1).toInt();
    return addresses;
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
        { "Wheel Sp. Sensor Pulses Per Rev", { 231 } },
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
    void init();
    void cleanupTestCase();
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
    void guideTermsAreWhereTheGuidePlacesThem_data();
    void guideTermsAreWhereTheGuidePlacesThem();
    void guideListsEveryRowOfTheGroup_data();
    void guideListsEveryRowOfTheGroup();
    void guideNamesSettingsShownTwice_data();
    void guideNamesSettingsShownTwice();
    void guideMissesNoSettingShownTwice();
    void guideSaysWhichEditsNeedLevel3_data();
    void guideSaysWhichEditsNeedLevel3();
    void guidePlacesTheVoltageSlider();
    void guideDescribesParameterFiles_data();
    void guideDescribesParameterFiles();
    void guideNamesWhatActsAtOnce_data();
    void guideNamesWhatActsAtOnce();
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
    void guidePlacesThePedalRows();
    void guideSaysWhenUpdatesAreOffered();
    void guideKeepsFewerAssistLevelsGreyed();
    void guideTooltipsOnLabelAndValueBox();

private:
    // The controller and window of guideDescribesParameterFiles' rows.
    std::unique_ptr<kvtest::ControllerFixture> filesFx;
    std::unique_ptr<MainWindow> filesWindow;
};

// The controller and window that guideDescribesParameterFiles' rows share
// live through those rows only.
void TstAboutHelp::init()
{
    if (qstrcmp(QTest::currentTestFunction(), "guideDescribesParameterFiles") != 0)
        cleanupTestCase();
}

void TstAboutHelp::cleanupTestCase()
{
    filesWindow.reset();
    filesFx.reset();
}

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
    // The library that shows the date may have been compiled a day before
    // this test (a build that ran past midnight), never after it.
    const QLocale c = QLocale::c();
    const QDate shown = c.toDate(date, QStringLiteral("MMM d yyyy"));
    const QDate testBuilt = c.toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    QVERIFY2(shown.isValid() && testBuilt.isValid(), qPrintable(date));
    QVERIFY2(shown.daysTo(testBuilt) == 0 || shown.daysTo(testBuilt) == 1, qPrintable(date));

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
    for (const GuideSection& section : guideSections()) {
        QStringList terms;
        for (const GuideGroup& group : section.groups) {
            if (!group.heading.isEmpty())
                terms << group.heading;
            terms << group.terms;
        }
        QTest::newRow(section.banner.isEmpty() ? "buttons above the tabs" : qPrintable(section.banner))
            << section.banner << terms;
    }
}

void TstAboutHelp::guideHasEverySection()
{
    QFETCH(QString, banner);
    QFETCH(QStringList, terms);

    HelpWindow help;
    const QString text = help.findChild<QTextBrowser*>("textBrowser")->toPlainText();
    const QStringList lines = text.split(QLatin1Char('\n'));

    // The banners in order; this section runs from its banner to the next.
    QStringList banners;
    for (const GuideSection& section : guideSections()) {
        if (!section.banner.isEmpty())
            banners << section.banner;
    }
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

    // And the guide has no other entry or group heading there: each one it
    // has is one of these, in this order (a name the window does not show,
    // or a control it lacks, would be an entry too many).
    QStringList expected;
    for (const GuideSection& section : guideSections()) {
        if (section.banner != banner)
            continue;
        for (const GuideGroup& group : section.groups) {
            if (!group.heading.isEmpty())
                expected << QStringLiteral("# ") + group.heading;
            expected << group.terms;
        }
    }
    const QList<QStringList> structure = guideStructure();
    QCOMPARE(structure.size(), guideSections().size());
    QCOMPARE(structure.at(index + 1), expected);
}

// Every group heading the guide gives on a tab is a group box of that tab,
// and every entry under it names a control in that group box: the label of
// a row (as the window shows it, the dictionary's name), a button's text, or
// for a graph or a button of changing text that control. Entries outside a
// group are somewhere on the tab.
void TstAboutHelp::guideTermsAreWhereTheGuidePlacesThem_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("terms");
    for (const GuideSection& section : guideSections()) {
        for (const GuideGroup& group : section.groups) {
            if (!group.onScreen)
                continue;
            const QString where = section.banner.isEmpty() ? QStringLiteral("window") : section.banner;
            QTest::addRow("%s: %s", qPrintable(where),
                          group.heading.isEmpty() ? "no group" : qPrintable(group.heading))
                << section.page << group.heading << group.terms;
        }
    }
}

void TstAboutHelp::guideTermsAreWhereTheGuidePlacesThem()
{
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QFETCH(QStringList, terms);

    MainWindow window(nullptr, false);
    QWidget* root = page.isEmpty() ? static_cast<QWidget*>(&window) : window.findChild<QWidget*>(page);
    QVERIFY2(root, qPrintable(page));

    QWidget* box = root;
    if (!heading.isEmpty()) {
        const QList<QWidget*> headings = widgetsNamed(root, heading);
        QCOMPARE(headings.size(), 1);
        box = groupBoxOf(headings.first());
        QVERIFY2(box, qPrintable(heading));
        // The heading is the group box's own: the first name in it.
        QList<QLabel*> labels = box->findChildren<QLabel*>();
        QVERIFY(!labels.isEmpty());
        QCOMPARE(shownName(labels.first()), heading);
    }
    for (const QString& term : terms) {
        const QList<QWidget*> found = widgetsNamed(box, term);
        QVERIFY2(!found.isEmpty(), qPrintable(QStringLiteral("no \"%1\" in %2").arg(term, box->objectName())));
    }
}

// Where a group's every row is explained, the guide's entries are the group
// box's rows, in order; a level-3 group holds level-3 registers only (and
// the box that opens them), the others none.
void TstAboutHelp::guideListsEveryRowOfTheGroup_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("level3");
    const struct {
        const char* page;
        const char* heading;
        bool level3;
    } groups[] = {
        { "advancedScreen", "Access Level 3 Parameters", true },
        { "advancedScreen", "Voltage Faults", false },
        { "advancedScreen", "Speed Limit Tuning Parameters", false },
        { "advancedScreen", "Sensorless Starting Parameters", false },
        { "releaseScreen", "Battery Limits", false },
        { "releaseScreen", "Feedback Bandwidth Tuning", false },
        { "releaseScreen", "Output Torque Ramping", false },
        { "releaseScreen", "Virtual Electronic Freewheeling", false },
        { "temperatureScreen", "Temperature Limits", false },
    };
    for (const auto& group : groups)
        QTest::newRow(group.heading) << QString::fromLatin1(group.page) << QString::fromLatin1(group.heading)
                                     << group.level3;
}

void TstAboutHelp::guideListsEveryRowOfTheGroup()
{
    QFETCH(QString, page);
    QFETCH(QString, heading);
    QFETCH(bool, level3);

    QStringList guided;
    for (const GuideSection& section : guideSections()) {
        for (const GuideGroup& group : section.groups) {
            if (section.page == page && group.heading == heading)
                guided = group.terms;
        }
    }
    QVERIFY(!guided.isEmpty());

    MainWindow window(nullptr, false);
    QWidget* root = window.findChild<QWidget*>(page);
    const QList<QWidget*> headings = widgetsNamed(root, heading);
    QCOMPARE(headings.size(), 1);
    QWidget* box = groupBoxOf(headings.first());
    QVERIFY(box);
    QStringList rows;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label != headings.first() && !shownName(label).isEmpty())
            rows << shownName(label);
    }
    QCOMPARE(guided, rows);

    int bound = 0;
    for (QWidget* container : box->findChildren<QWidget*>()) {
        const QVariant address = container->property("address");
        if (!address.isValid())
            continue;
        ++bound;
        QCOMPARE(container->property("level3access").toBool(), level3);
        QCOMPARE(window.device()->getParameter(address.toInt())->getLevel() == 3, level3);
    }
    QVERIFY(bound > 0);
}

// A setting shown on two tabs is one register: the guide says so in both
// entries, naming the other tab (and the other name where it differs), and
// gives no figure for it in one entry that the other does not give.
void TstAboutHelp::guideNamesSettingsShownTwice_data()
{
    QTest::addColumn<QString>("termA");
    QTest::addColumn<QString>("pageA");
    QTest::addColumn<QString>("termB");
    QTest::addColumn<QString>("pageB");
    QTest::newRow("Maximum Speed") << "Maximum Speed" << "releaseScreen" << "Max Throttle-Only Speed" << "pasScreen";
    QTest::newRow("Reverse/Walk Speed") << "Reverse/Walk Speed" << "releaseScreen" << "Reverse/Walk Speed"
                                        << "pasScreen";
}

void TstAboutHelp::guideNamesSettingsShownTwice()
{
    QFETCH(QString, termA);
    QFETCH(QString, pageA);
    QFETCH(QString, termB);
    QFETCH(QString, pageB);

    MainWindow window(nullptr, false);
    const QList<QWidget*> a = widgetsNamed(window.findChild<QWidget*>(pageA), termA);
    const QList<QWidget*> b = widgetsNamed(window.findChild<QWidget*>(pageB), termB);
    QCOMPARE(a.size(), 1);
    QCOMPARE(b.size(), 1);
    const std::pair<int, int> bindingA = boundRegister(a.first());
    QVERIFY(bindingA.first >= 0);
    QCOMPARE(boundRegister(b.first()), bindingA);
    Parameter* parameter = window.device()->getParameter(bindingA.first);
    QVERIFY(parameter->isWriteable());

    // The two sections of the guide, by their tabs' names.
    QMainWindow bare;
    Ui::MainWindow form;
    form.setupUi(&bare);
    const QString tabA = form.tabWidget->tabText(form.tabWidget->indexOf(bare.findChild<QWidget*>(pageA))).trimmed();
    const QString tabB = form.tabWidget->tabText(form.tabWidget->indexOf(bare.findChild<QWidget*>(pageB))).trimmed();
    const QString guide = guideText();
    const QStringList lines = guide.split(QLatin1Char('\n'));
    const auto entryIn = [&](const QString& banner, const QString& term) {
        bool inSection = false;
        for (const QString& line : lines) {
            if (line.contains(QStringLiteral("* ") + banner + QStringLiteral(" *")))
                inSection = true;
            else if (line.startsWith(QStringLiteral("*****")))
                inSection = false;
            else if (inSection && line.startsWith(term + QLatin1Char(':')))
                return line;
        }
        return QString();
    };
    const QString entryA = entryIn(tabA, termA);
    const QString entryB = entryIn(tabB, termB);
    QVERIFY2(!entryA.isEmpty() && !entryB.isEmpty(), qPrintable(termA + QStringLiteral(" / ") + termB));
    QVERIFY2(entryA.contains(QStringLiteral("the ") + tabB + QStringLiteral(" tab")), qPrintable(entryA));
    QVERIFY2(entryB.contains(QStringLiteral("the ") + tabA + QStringLiteral(" tab")), qPrintable(entryB));
    if (termA != termB) {
        QVERIFY2(entryA.contains(termB), qPrintable(entryA));
        QVERIFY2(entryB.contains(termA), qPrintable(entryB));
    }
    const QRegularExpression figure(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*")
                                    + QRegularExpression::escape(parameter->getUnits()));
    const auto figures = [&](const QString& entry) {
        QSet<QString> found;
        for (auto match = figure.globalMatch(entry); match.hasNext();)
            found.insert(match.next().captured(1));
        return found;
    };
    QCOMPARE(figures(entryA), figures(entryB));
}

// Every setting that two tabs' entries of the guide show is one of the rows
// above.
void TstAboutHelp::guideMissesNoSettingShownTwice()
{
    MainWindow window(nullptr, false);
    QMap<std::pair<int, int>, QStringList> shownAt;
    for (const GuideSection& section : guideSections()) {
        if (section.page.isEmpty())
            continue;
        QWidget* root = window.findChild<QWidget*>(section.page);
        for (const GuideGroup& group : section.groups) {
            for (const QString& term : group.terms) {
                for (QWidget* widget : widgetsNamed(root, term)) {
                    const std::pair<int, int> binding = boundRegister(widget);
                    if (binding.first >= 0 && window.device()->getParameter(binding.first)->isWriteable())
                        shownAt[binding] << section.page + QLatin1Char('/') + term;
                }
            }
        }
    }
    QStringList twice;
    for (auto it = shownAt.cbegin(); it != shownAt.cend(); ++it) {
        if (it.value().size() > 1)
            twice << it.value().join(QStringLiteral(" = "));
    }
    QCOMPARE(twice, QStringList({ "releaseScreen/Maximum Speed = pasScreen/Max Throttle-Only Speed",
                                  "releaseScreen/Reverse/Walk Speed = pasScreen/Reverse/Walk Speed" }));
}

// Where the guide says Edit > Edit Parameters... can change registers, it
// says so of level-3 registers only together with the access they need.
void TstAboutHelp::guideSaysWhichEditsNeedLevel3_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QList<int>>("addresses");
    QTest::newRow("foldback temperatures") << "Controller Temperature" << QList<int>{ 35, 36 };
    QTest::newRow("signal sources") << "Throttle + Brake Parameters" << QList<int>{ 247, 249 };
}

void TstAboutHelp::guideSaysWhichEditsNeedLevel3()
{
    QFETCH(QString, term);
    QFETCH(QList<int>, addresses);

    Kestrovaine device;
    bool level3 = false;
    for (int address : addresses)
        level3 = level3 || device.getParameter(address)->getLevel() == 3;
    const QString entry = paragraphOf(guideText(), term);
    QVERIFY(entry.contains(QStringLiteral("Edit > Edit Parameters...")));
    QCOMPARE(entry.contains(QStringLiteral("Enable Access Level 3")), level3);
}

// The voltage slider of the battery limits sits to the right of their
// fields, as the guide says.
void TstAboutHelp::guidePlacesTheVoltageSlider()
{
    QVERIFY(paragraphOf(guideText(), QStringLiteral("Battery Limits"))
                .contains(QStringLiteral("The slider to the right of the fields")));
    MainWindow window(nullptr, false);
    window.resize(1600, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Ui::MainWindow* ui = window.form();
    QWidget* box = ui->batteryParams;
    const QRect slider(ui->voltageCutoffSlider->mapTo(box, QPoint(0, 0)), ui->voltageCutoffSlider->size());
    int fields = 0;
    for (QDoubleSpinBox* field : box->findChildren<QDoubleSpinBox*>()) {
        const QRect rect(field->mapTo(box, QPoint(0, 0)), field->size());
        QVERIFY2(slider.left() >= rect.right(), qPrintable(field->objectName()));
        QVERIFY(slider.bottom() >= rect.top() && slider.top() <= rect.bottom() + 200);
        ++fields;
    }
    QCOMPARE(fields, 6);
}

// The parameter-file entries of the File menu do what the guide says they
// do: the box they show (its title and the answer quoted), what the file
// written holds or what a file read changes, and the protected level-3
// values.
void TstAboutHelp::guideDescribesParameterFiles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("titles");   // the boxes shown, in order
    QTest::addColumn<QStringList>("answers");  // the button pressed in each
    QTest::addColumn<QList<int>>("present");   // in the file written, or changed by the file read
    QTest::addColumn<QList<int>>("absent");
    QTest::addColumn<QString>("quoted");       // what the guide quotes for the entry
    QTest::addColumn<QString>("level3Text");   // and what it says of level 3

    // 72 Kv (motor tuning), 229 Maximum Speed (controller), 47 a level-3
    // register, 509 the access code (a command register).
    const QStringList exportBox{ QStringLiteral("Select Export Type") };
    const QString exportLeavesOut = QStringLiteral("never holds the protected level 3 values");
    QTest::newRow("Save Parameter File, All") << "exportXML" << exportBox << QStringList{ "All" }
                                              << QList<int>{ 72, 229 } << QList<int>{ 47, 509 } << "\"All\""
                                              << exportLeavesOut;
    QTest::newRow("Save Parameter File, Motor") << "exportXML" << exportBox << QStringList{ "Motor" }
                                                << QList<int>{ 72 } << QList<int>{ 229, 47 } << "\"Motor\""
                                                << exportLeavesOut;
    QTest::newRow("Save Parameter File, Controller")
        << "exportXML" << exportBox << QStringList{ "Controller" } << QList<int>{ 229 } << QList<int>{ 72, 47 }
        << "\"Controller\"" << exportLeavesOut;
    QTest::newRow("Advanced Export") << "advanced_Export" << QStringList{ "Usage Note" } << QStringList{ "Yes" }
                                     << QList<int>{ 72, 229, 47 } << QList<int>{ 509 } << "\"Usage Note\""
                                     << "the protected level 3 values included";
    QTest::newRow("Open Parameter File") << "importXML" << QStringList() << QStringList() << QList<int>{ 229 }
                                         << QList<int>{ 47 } << QString()
                                         << "it leaves out the protected level 3 values";
    QTest::newRow("Advanced Import") << "advanced_Import" << QStringList{ "Caution!", "Caution!" }
                                     << QStringList{ "Yes", "OK" } << QList<int>{ 229, 47 } << QList<int>()
                                     << "\"Caution!\"" << "the protected level 3 values included";
}

void TstAboutHelp::guideDescribesParameterFiles()
{
    QFETCH(QString, action);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, absent);
    QFETCH(QString, quoted);
    QFETCH(QString, level3Text);

    // One controller and window serve every row (connecting takes a while):
    // each row starts from the values it finds.
    if (!filesWindow) {
        filesFx = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(filesFx->start(kvtest::uniquePortName(QStringLiteral("ttyHelp"))));
        filesWindow = std::make_unique<MainWindow>();
        QVERIFY(filesFx->connectWindow(*filesWindow, kvtest::Ready::ValuesValid));
    }
    kvtest::ControllerFixture& fx = *filesFx;
    MainWindow& window = *filesWindow;
    Kestrovaine* device = window.device();
    XMLTranslator* translator = window.xmlTranslator();
    const bool reading = action.contains(QStringLiteral("mport"));

    // A file to read: each register at a value it does not hold now.
    const QString path = fx.folder.filePath(QStringLiteral("parameters.xml"));
    QMap<int, int> before;
    for (int address : { 72, 229, 47 })
        before.insert(address, device->getParameter(address)->getRegisterValue());
    if (reading) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n");
        for (int address : { 229, 47 }) {
            // The nearest word above that shows as another value.
            Parameter* parameter = device->getParameter(address);
            int raw = before.value(address) + 1;
            while (parameter->asValue(raw) == parameter->getValue() && raw < before.value(address) + 1000)
                ++raw;
            QCOMPARE(parameter->heldRegisterValue(raw), raw);
            xml += QStringLiteral("<SerializableParameter><Address>%1</Address><Value>%2</Value><Notes/>"
                                  "</SerializableParameter>\n")
                       .arg(address)
                       .arg(raw);
        }
        file.write((xml + QStringLiteral("</ArrayOfSerializableParameter>\n")).toUtf8());
    }

    QStringList shown;
    translator->setMessageBoxHook([&](QMessageBox* box) {
        shown << box->windowTitle();
        const QString answer = answers.value(int(shown.size()) - 1);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == answer) {
                button->click();
                return;
            }
        }
        box->reject();
    });
    const auto chosen = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    translator->setOpenFileNameHook(chosen);
    translator->setSaveFileNameHook(chosen);

    auto* menuAction = window.findChild<QAction*>(action);
    QVERIFY(menuAction);
    QVERIFY(menuAction->isEnabled());
    menuAction->trigger();
    translator->setMessageBoxHook({});
    translator->setOpenFileNameHook({});
    translator->setSaveFileNameHook({});
    QCOMPARE(shown, titles);

    if (reading) {
        for (int address : present)
            QVERIFY2(device->getParameter(address)->getRegisterValue() != before.value(address),
                     qPrintable(QString::number(address)));
        for (int address : absent)
            QCOMPARE(device->getParameter(address)->getRegisterValue(), before.value(address));
    } else {
        const QList<int> written = addressesIn(path);
        for (int address : present)
            QVERIFY2(written.contains(address), qPrintable(QString::number(address)));
        for (int address : absent)
            QVERIFY2(!written.contains(address), qPrintable(QString::number(address)));
    }

    // The guide: the entry's description quotes the box and says it.
    const QString where = menuPath(window.menuBar()->actions(), menuAction, QString());
    const QString segment = menuSegment(guideText(), QStringLiteral("The File menu holds"), where);
    QVERIFY2(!segment.isEmpty(), qPrintable(where));
    if (!quoted.isEmpty())
        QVERIFY2(segment.contains(quoted), qPrintable(segment));
    QVERIFY2(segment.contains(level3Text), qPrintable(segment));
}

// The controls that the guide says act on the controller at once, without
// Save, do: clicking them writes their register straight away.
void TstAboutHelp::guideNamesWhatActsAtOnce_data()
{
    QTest::addColumn<QString>("control");    // as the guide names it
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("faults");         // fault bits the controller reports first
    QTest::newRow("Enable Access Level 3") << "Enable Access Level 3" << "AccessLevelBox" << 509 << 0;
    QTest::newRow("Clear Faults") << "Clear Faults" << "clearFaults" << 508 << 0x0002;
}

void TstAboutHelp::guideNamesWhatActsAtOnce()
{
    QFETCH(QString, control);
    QFETCH(QString, widget);
    QFETCH(int, address);
    QFETCH(int, faults);

    const QString intro = guideText().section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(intro.contains(QStringLiteral("act on the controller at once, without Save")), qPrintable(intro));
    QVERIFY2(intro.contains(control), qPrintable(intro));

    kvtest::ControllerFixture fx;
    QVERIFY(fx.start(kvtest::uniquePortName(QStringLiteral("ttyHelp"))));
    if (faults)
        fx.sim.setReg(FAULTS_ADDR, uint16_t(faults));
    MainWindow window;
    QVERIFY(fx.connectWindow(window, kvtest::Ready::ValuesValid));
    KestrovaineCom* link = window.linkEngine();
    QVERIFY(QTest::qWaitFor([link] { return link->getMode() == KestrovaineCom::ModeIdle; }, 10000));
    auto* button = window.findChild<QAbstractButton*>(widget);
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    fx.sim.clearLog();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::requestsCovering(fx.sim, 0x10, address), 1, 5000);
    if (address == AccessLevel::ACCESS_CODE_ADDR)
        QCOMPARE(int(fx.sim.reg(address)), AccessLevel::DEFAULT_ACCESS_CODE);
    // Nothing else was sent: no Save, no commit.
    QCOMPARE(kvtest::requestsCovering(fx.sim, 0x10, SAVE_PARAMS_ADDR), 0);
    QCOMPARE(window.form()->saveParamsBasic->text(), QStringLiteral("Save Parameters"));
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

// The Dashboard's pedal rows are there while the PAS Setup tab is, from the
// start as after the tab came back, as the guide says.
void TstAboutHelp::guidePlacesThePedalRows()
{
    const QString entry = paragraphOf(guideText(), QStringLiteral("Average Pedal Torque"));
    QVERIFY(entry.contains(QStringLiteral("the next two are shown while the PAS Setup tab is in the window")));
    QCOMPARE(paragraphOf(guideText(), QStringLiteral("Assist Level")).isEmpty(), false);

    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    const QList<QWidget*> rows{ ui->dashboardAveragePedalTorque, ui->dashboardAssistLevel, ui->dashboardSpeedRef };
    const auto shown = [&rows]() {
        QList<bool> visible;
        for (QWidget* row : rows)
            visible << !row->isHidden();
        return visible;
    };
    QVERIFY(window.pasSetup()->isPresent());
    QCOMPARE(shown(), (QList<bool>{ true, true, true }));
    ui->show_pas_tab->trigger();
    QVERIFY(!window.pasSetup()->isPresent());
    QCOMPARE(shown(), (QList<bool>{ false, false, false }));
    ui->show_pas_tab->trigger();
    QCOMPARE(shown(), (QList<bool>{ true, true, true }));
}

// Check For Updates: greyed out in a beta or internal build, as the guide
// says, and offered in a release build.
void TstAboutHelp::guideSaysWhenUpdatesAreOffered()
{
    const QString guide = guideText();
    const int at = guide.indexOf(QStringLiteral("Check For Updates asks"));
    QVERIFY(at >= 0);
    const QString statement = guide.mid(at, guide.indexOf(QLatin1Char('.'), guide.indexOf(QStringLiteral("b5"), at) + 3) - at);
    QVERIFY2(statement.contains(QStringLiteral("in a beta build")) && statement.contains(QStringLiteral("greyed out")),
             qPrintable(statement));

    MainWindow window(nullptr, false);
    const QString version = QString::fromUtf8(BuildInfo::VERSION);
    const bool release = QRegularExpression(QStringLiteral("v\\d\\.\\d\\.\\d")).match(version).hasMatch()
                         && !version.contains(QLatin1Char('a')) && !version.contains(QLatin1Char('b'));
    QCOMPARE(window.form()->checkForUpdates->isEnabled(), release);
}

// With fewer assist levels than nine, the rows of the levels the display
// cannot select stay in the chart, greyed out and without a level number.
void TstAboutHelp::guideKeepsFewerAssistLevelsGreyed()
{
    const QString entry = paragraphOf(guideText(), QStringLiteral("Number of Display Assist Levels"));
    QVERIFY(entry.contains(QStringLiteral("stay in the chart, greyed out and without a level number")));

    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    AssistLevelChart* chart = window.pasSetup()->assistLevelChart();
    ui->numAssistLevels->setCurrentText(QStringLiteral("5"));
    QCOMPARE(chart->numLevels(), 5);
    for (int row = 1; row <= 9; ++row) {
        const bool inUse = row % 2 == 1;
        QCOMPARE(chart->cell(row, AssistLevelChart::LevelColumn)->isHidden(), !inUse);
        for (int column : { AssistLevelChart::DisplayColumn, AssistLevelChart::SpeedColumn,
                            AssistLevelChart::TorqueColumn }) {
            QLabel* cell = chart->cell(row, column);
            QVERIFY2(!cell->isHidden(), qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
            QCOMPARE(cell->isEnabled(), inUse);
        }
    }
}

// Rest the mouse on a setting's label or on its value box: both show the
// setting's tooltip, on every editable tab (a box the form gives a tooltip of
// its own keeps that one).
void TstAboutHelp::guideTooltipsOnLabelAndValueBox()
{
    QVERIFY(guideText().contains(
        QStringLiteral("rest the mouse on a setting's label or on its value box to read a short explanation")));

    QMainWindow bare;
    Ui::MainWindow form;
    form.setupUi(&bare);
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    const auto valueWidget = [](const QWidget* container) -> QWidget* {
        if (auto* box = container->findChild<QDoubleSpinBox*>())
            return box;
        if (auto* box = container->findChild<QComboBox*>())
            return box;
        return container->findChild<QCheckBox*>();
    };
    int rows = 0;
    for (QWidget* content : { ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                              ui->temperatureParameters }) {
        for (QWidget* container : content->findChildren<QWidget*>()) {
            std::pair<int, int> key;
            if (!ParameterBinding::containerKey(container, &key))
                continue;
            const QLabel* label = ParameterBinding::nameLabel(container);
            const QWidget* value = valueWidget(container);
            if (!label || !value || label->toolTip().isEmpty())
                continue;
            ++rows;
            const QWidget* asFormed = bare.findChild<QWidget*>(value->objectName());
            QVERIFY(asFormed);
            const QString expected = asFormed->toolTip().isEmpty() ? label->toolTip() : asFormed->toolTip();
            QVERIFY2(value->toolTip() == expected, qPrintable(container->objectName()));
        }
    }
    QVERIFY(rows > 100);
}

QTEST_MAIN(TstAboutHelp)
#include "tst_abouthelp.moc"
