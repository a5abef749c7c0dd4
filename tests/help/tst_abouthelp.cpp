// The About window (version, channel, build date, product link) and the Help
// window with the built-in user guide.

#include "aboutprogramwindow.h"
#include "helpwindow.h"
#include "kestrovaine_build.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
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

QTEST_MAIN(TstAboutHelp)
#include "tst_abouthelp.moc"
