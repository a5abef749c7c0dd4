// The Dashboard's live plot: start, pause, resume and clear with a fake
// clock, interruption markers, series and colours, and the tab-separated
// export through a fake save-file chooser, byte for byte.

#include <QSignalSpy>
#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "dashboardplot.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "plotrows.h"
#include "qcustomplot.h"

namespace {

constexpr int RPM = 263;              // Motor RPM, scale 1, signed
constexpr int BATTERY_VOLTAGE = 265;  // scale 32
constexpr int BATTERY_CURRENT = 266;  // scale 32, signed
constexpr int ANALOG_1 = 270;         // scale 4096
constexpr int PEDAL_TORQUE = 332;     // scale 64

// The dashboard's eighteen rows, in the form's order.
const int DASHBOARD_ROWS[] = { 265, 268, 266, 262, 259, 261, 270, 325, 271,
                               272, 263, 260, 331, 332, 339, 501, 500, 337 };

// A plot on its own QCustomPlot with a fake clock and a fake save-file
// chooser that answers with chosenPath and records what it was asked.
struct PlotFixture
{
    Kestrovaine device;
    QCustomPlot customPlot;
    DashboardPlot plot{ nullptr, nullptr, &device, &customPlot };
    FakeClock clock;
    PlotRows rows{ &plot };
    QString chosenPath;
    QStringList dialogQuestion;   // caption, proposed path, filter
    std::unique_ptr<QSignalSpy> captions;
    std::unique_ptr<QSignalSpy> errors;

    PlotFixture()
    {
        plot.setClock(clock.function());
        plot.setSaveFileNameHook([this](QWidget*, const QString& caption, const QString& path, const QString& filter) {
            dialogQuestion = { caption, path, filter };
            return chosenPath;
        });
        captions = std::make_unique<QSignalSpy>(&plot, &DashboardPlot::startStopButtonText);
        errors = std::make_unique<QSignalSpy>(&plot, &DashboardPlot::errorPopup);
    }

    void setRaw(int address, int raw) { device.getParameter(address)->setRegisterValue(raw); }
    void tickAt(qint64 ms)
    {
        clock.ms = ms;
        plot.readDashboardValues();
    }
    void clickAt(qint64 ms)
    {
        clock.ms = ms;
        plot.onGraphStartStopClicked();
    }
    QStringList captionTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& c : *captions)
            texts.append(c.at(0).toString());
        return texts;
    }
    QByteArray exportText() const
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const bool ok = plot.writeExport(&buffer);
        return ok ? buffer.data() : QByteArray("write failed");
    }
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A device whose writes fail after the given number of bytes.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        if (m_room <= 0)
            return -1;
        const qint64 n = qMin(len, m_room);
        m_room -= n;
        return n;
    }

private:
    qint64 m_room;
};

} // namespace

class TstDashboardPlot : public QObject
{
    Q_OBJECT

private slots:
    void constructionState();
    void exportTimeline();
    void seriesAddedMidRun();
    void noSeries();
    void numberFormats_data();
    void numberFormats();
    void clearGraphData_data();
    void clearGraphData();
    void interruptionFlags_data();
    void interruptionFlags();
    void coloursInOrder();
    void fifteenthSeries();
    void hideShowAndMoveAxis();
    void renameKeepsSamples();
    void axesGrowWithSamples();
    void markerInLegend();
    void exportDialog();
    void exportErrors_data();
    void exportErrors();
    void writeFailureReported();
    void longRunExportEqualsPlainLoop();
};

void TstDashboardPlot::constructionState()
{
    Kestrovaine device;
    QCustomPlot customPlot;
    DashboardPlot plot(nullptr, nullptr, &device, &customPlot);
    QCOMPARE(plot.samplingTimer()->interval(), 200);
    QVERIFY(!plot.samplingTimer()->isActive());
    QVERIFY(!plot.isGraphing());
    QCOMPARE(plot.colourPool(), DashboardPlot::standardColours());
    QCOMPARE(DashboardPlot::standardColours().size(), 14);
    QVERIFY(customPlot.yAxis2->visible());
    QCOMPARE(customPlot.yAxis->range(), QCPRange(0, 1));
    QCOMPARE(customPlot.yAxis2->range(), QCPRange(0, 1));
    QVERIFY(customPlot.legend->visible());
    // The hidden interruption series, first graph, out of the legend.
    QCOMPARE(customPlot.graphCount(), 1);
    QCPGraph* interruption = customPlot.graph(0);
    QCOMPARE(interruption->name(), QStringLiteral("Interruption"));
    QVERIFY(!interruption->visible());
    QCOMPARE(interruption->lineStyle(), QCPGraph::lsImpulse);
    QCOMPARE(interruption->pen().style(), Qt::DashLine);
    QCOMPARE(interruption->pen().color(), QColor(Qt::black));
    QVERIFY(!customPlot.legend->hasItemWithPlottable(interruption));
    QVERIFY(plot.plottedAddresses().isEmpty());
}

// Start, two ticks, pause, a tick while paused, resume ten seconds later, a
// tick that draws the marker, a series added, a tick: captions and export.
void TstDashboardPlot::exportTimeline()
{
    PlotFixture f;
    f.clock.ms = 1000;
    f.rows.select(RPM, 1);
    f.clickAt(1000);
    f.setRaw(RPM, 100);
    f.tickAt(1000);
    f.setRaw(RPM, 150);
    f.tickAt(1200);
    f.clickAt(1300);
    f.tickAt(1400);   // paused: no sample
    f.clickAt(11300);
    f.tickAt(11400);
    f.setRaw(BATTERY_VOLTAGE, 1680);   // 52.5 V
    f.rows.select(BATTERY_VOLTAGE, 2);
    f.setRaw(RPM, -7);
    f.tickAt(11600);

    QCOMPARE(f.captionTexts(),
             QStringList({ "Pause Graphing", "Resume Graphing", "Pause Graphing" }));
    QCOMPARE(f.plot.markerCount(), 1);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\t\n"
                                        "0\t0\t100\t\t\n"
                                        "0.2\t0\t150\t\t\n"
                                        "0.4\t1\t150\t\t\n"
                                        "0.6\t0\t-7\t52.5\t\n"));
}

void TstDashboardPlot::seriesAddedMidRun()
{
    PlotFixture f;
    f.clickAt(0);
    f.tickAt(0);
    f.rows.select(BATTERY_CURRENT, 1);
    f.setRaw(BATTERY_CURRENT, 100);   // 3.125 A, shown with two decimals
    f.tickAt(200);
    f.rows.select(RPM, 2);
    f.setRaw(RPM, 42);
    f.tickAt(400);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Current(A)\t\n"
                                        "0\t0\t\t\t\n"
                                        "0.2\t0\t\t3.13\t\n"
                                        "0.4\t0\t42\t3.13\t\n"));
}

void TstDashboardPlot::noSeries()
{
    PlotFixture f;
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\t\n"));
    f.clickAt(500);
    f.tickAt(500);
    f.tickAt(700);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\t\n0\t0\t\n0.2\t0\t\n"));
    // Without a series the time axis stays as it was.
    QCOMPARE(f.customPlot.xAxis->range(), QCPRange(0, 5));
}

void TstDashboardPlot::numberFormats_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("tenths, whole number") << qint64(200) << RPM << 100 << QByteArray("0.2\t0\t100\t\n");
    QTest::newRow("negative") << qint64(12500) << BATTERY_CURRENT << -96 << QByteArray("12.5\t0\t-3\t\n");
    QTest::newRow("six digits of a value") << qint64(1000) << PEDAL_TORQUE << 65535
                                           << QByteArray("1\t0\t1023.98\t\n");
    // A day in, the time keeps its millisecond (six digits would give 86399.8).
    QTest::newRow("a day in") << qint64(86399812) << RPM << 32767 << QByteArray("86399.812\t0\t32767\t\n");
    QTest::newRow("two weeks in") << qint64(1234567891) << RPM << 0 << QByteArray("1234567.891\t0\t0\t\n");
}

void TstDashboardPlot::numberFormats()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(QByteArray, line);

    PlotFixture f;
    f.rows.select(address, 1);
    f.clickAt(5000);
    f.setRaw(address, raw);
    f.tickAt(5000 + elapsedMs);
    const QByteArray text = f.exportText();
    QCOMPARE(text.mid(text.indexOf('\n') + 1), line);
}

void TstDashboardPlot::clearGraphData_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("while paused") << false;
    QTest::newRow("while running") << true;
}

void TstDashboardPlot::clearGraphData()
{
    QFETCH(bool, running);

    PlotFixture f;
    f.rows.select(RPM, 1);
    f.rows.select(BATTERY_VOLTAGE, 2);
    f.setRaw(RPM, 3000);
    f.setRaw(BATTERY_VOLTAGE, 1680);
    f.clickAt(0);
    f.tickAt(0);
    f.clickAt(100);   // pause: a marker is pending
    f.clickAt(200);
    f.tickAt(400);    // the marker
    QCOMPARE(f.plot.markerCount(), 1);
    if (!running)
        f.clickAt(500);
    f.captions->clear();

    f.clock.ms = 1000;
    f.plot.clearGraphData();
    QCOMPARE(f.captionTexts(), running ? QStringList() : QStringList({ "Start Graph" }));
    QCOMPARE(f.plot.sampleCount(), 0);
    QCOMPARE(f.plot.markerCount(), 0);
    QVERIFY(!f.plot.isMarkerPending());
    QCOMPARE(f.customPlot.itemCount(), 0);
    QVERIFY(!f.customPlot.legend->hasItemWithPlottable(f.plot.series(DashboardPlot::INTERRUPTION_KEY)));
    // The series stay, empty; the axes go back to their first ranges.
    QCOMPARE(f.plot.plottedAddresses(), QList<int>({ RPM, BATTERY_VOLTAGE }));
    QCOMPARE(f.plot.series(RPM)->dataCount(), 0);
    QCOMPARE(f.plot.series(BATTERY_VOLTAGE)->dataCount(), 0);
    QCOMPARE(f.customPlot.xAxis->range(), QCPRange(0, 5));
    QCOMPARE(f.customPlot.yAxis->range(), QCPRange(0, 1));
    QCOMPARE(f.customPlot.yAxis2->range(), QCPRange(0, 1));
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\t\n"));

    // Running: the time axis starts again at the clear. Paused: the next
    // click starts a fresh axis at 0, without a marker.
    if (!running) {
        QCOMPARE(f.plot.isGraphing(), false);
        f.clickAt(4000);
        QCOMPARE(f.captionTexts(), QStringList({ "Start Graph", "Pause Graphing" }));
    }
    f.tickAt(running ? 1600 : 4600);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\t\n"
                                        "0.6\t0\t3000\t52.5\t\n"));
}

void TstDashboardPlot::interruptionFlags_data()
{
    QTest::addColumn<QString>("event");        // "tab" or "disconnect"
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("connectedOnReturn");
    QTest::addColumn<bool>("reported");         // the call returned true
    QTest::addColumn<bool>("resume");           // changedToDashboard's answer

    QTest::newRow("tab left while running") << "tab" << true << true << true << true;
    QTest::newRow("tab left while running, back disconnected") << "tab" << true << false << true << false;
    QTest::newRow("tab left while paused") << "tab" << false << true << false << false;
    QTest::newRow("disconnect while running") << "disconnect" << true << true << true << true;
    QTest::newRow("disconnect while paused") << "disconnect" << false << true << false << false;
}

void TstDashboardPlot::interruptionFlags()
{
    QFETCH(QString, event);
    QFETCH(bool, running);
    QFETCH(bool, connectedOnReturn);
    QFETCH(bool, reported);
    QFETCH(bool, resume);

    PlotFixture f;
    f.plot.changedToDashboard(true);
    QVERIFY(f.plot.samplingTimer()->isActive());
    if (running)
        f.clickAt(0);
    const bool answer = event == QLatin1String("tab") ? f.plot.changedFromDashboard()
                                                      : f.plot.controllerDisconnected();
    QCOMPARE(answer, reported);
    QCOMPARE(f.plot.samplingTimer()->isActive(), event != QLatin1String("tab"));
    QCOMPARE(f.plot.getTabchangeOrDisconnect(), reported);
    // The window pauses a running graph; the interruption survives that.
    if (answer)
        f.clickAt(1000);
    QCOMPARE(f.plot.getTabchangeOrDisconnect(), reported);
    QCOMPARE(f.plot.changedToDashboard(connectedOnReturn), resume);
    QVERIFY(f.plot.samplingTimer()->isActive());
    // Resuming forgets the interruption.
    if (resume) {
        f.clickAt(2000);
        QVERIFY(f.plot.isGraphing());
        QVERIFY(!f.plot.getTabchangeOrDisconnect());
    }
}

void TstDashboardPlot::coloursInOrder()
{
    PlotFixture f;
    // The window's start-up selections, in ascending register order.
    f.rows.select(RPM, 2);
    f.rows.select(BATTERY_VOLTAGE, 1);
    f.rows.select(BATTERY_CURRENT, 1);
    QCOMPARE(f.plot.series(RPM)->pen().color(), QColor(Qt::red));
    QCOMPARE(f.plot.series(BATTERY_VOLTAGE)->pen().color(), QColor(Qt::blue));
    QCOMPARE(f.plot.series(BATTERY_CURRENT)->pen().color(), QColor(Qt::green));
    QCOMPARE(f.plot.series(RPM)->valueAxis(), f.customPlot.yAxis2);
    QCOMPARE(f.plot.series(BATTERY_VOLTAGE)->valueAxis(), f.customPlot.yAxis);
    QCOMPARE(f.plot.series(RPM)->pen().width(), 1);
    QCOMPARE(f.plot.series(RPM)->pen().style(), Qt::SolidLine);
    QCOMPARE(f.plot.series(RPM)->name(), QStringLiteral("Motor RPM"));
    QCOMPARE(f.plot.colourPool().first(), QColor(Qt::cyan));
    QCOMPARE(f.plot.colourPool().size(), 11);
}

// Eighteen rows share fourteen colours: the fifteenth series and later ones
// take the colours again in order, and a colour handed out twice goes back
// to the pool once.
void TstDashboardPlot::fifteenthSeries()
{
    PlotFixture f;
    const QList<QColor> standard = DashboardPlot::standardColours();
    for (int i = 0; i < 18; ++i)
        f.rows.select(DASHBOARD_ROWS[i], 1 + i % 2);
    QCOMPARE(f.plot.plottedAddresses().size(), 18);
    for (int i = 0; i < 18; ++i)
        QCOMPARE(f.plot.series(DASHBOARD_ROWS[i])->pen().color(), standard.at(i % 14));
    QVERIFY(f.plot.colourPool().isEmpty());

    f.clickAt(0);
    f.tickAt(0);
    QCOMPARE(f.plot.sampleCount(), 1);

    // Rows 0 and 14 both draw in red, rows 1 and 15 in blue.
    f.rows.select(DASHBOARD_ROWS[0], 0);
    f.rows.select(DASHBOARD_ROWS[14], 0);
    QCOMPARE(f.plot.colourPool(), QList<QColor>({ QColor(Qt::red) }));
    f.rows.select(DASHBOARD_ROWS[15], 0);
    f.rows.select(DASHBOARD_ROWS[1], 0);
    QCOMPARE(f.plot.colourPool(), QList<QColor>({ QColor(Qt::blue), QColor(Qt::red) }));
    f.rows.select(DASHBOARD_ROWS[0], 2);
    QCOMPARE(f.plot.series(DASHBOARD_ROWS[0])->pen().color(), QColor(Qt::blue));
}

void TstDashboardPlot::hideShowAndMoveAxis()
{
    PlotFixture f;
    f.rows.select(RPM, 1);
    f.rows.select(BATTERY_VOLTAGE, 1);
    f.clickAt(0);
    f.setRaw(RPM, 10);
    f.tickAt(0);
    f.tickAt(200);

    // Moving to the right axis drops what was recorded and keeps the colour
    // (given back and taken again at once).
    f.rows.select(RPM, 2);
    QCOMPARE(f.plot.series(RPM)->valueAxis(), f.customPlot.yAxis2);
    QCOMPARE(f.plot.series(RPM)->pen().color(), QColor(Qt::red));
    QCOMPARE(f.plot.series(RPM)->dataCount(), 0);
    f.tickAt(400);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\t\n"
                                        "0\t0\t\t0\t\n"
                                        "0.2\t0\t\t0\t\n"
                                        "0.4\t0\t10\t0\t\n"));

    // Hidden, the series leaves the plot and the export; shown again it
    // starts empty in the colour it gave back.
    f.rows.select(BATTERY_VOLTAGE, 0);
    QVERIFY(!f.plot.hasSeries(BATTERY_VOLTAGE));
    QCOMPARE(f.customPlot.graphCount(), 2);
    QCOMPARE(f.plot.colourPool().first(), QColor(Qt::blue));
    f.rows.select(BATTERY_VOLTAGE, 1);
    QCOMPARE(f.plot.series(BATTERY_VOLTAGE)->pen().color(), QColor(Qt::blue));
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\t\n"
                                        "0\t0\t\t\t\n"
                                        "0.2\t0\t\t\t\n"
                                        "0.4\t0\t10\t\t\n"));
}

void TstDashboardPlot::renameKeepsSamples()
{
    PlotFixture f;
    f.rows.select(ANALOG_1, 1);
    f.clickAt(0);
    f.setRaw(ANALOG_1, 4096);
    f.tickAt(0);
    f.tickAt(200);
    Parameter* analog = f.device.getParameter(ANALOG_1);
    const QString original = analog->getName();
    analog->setName(QStringLiteral("Throttle Voltage"));
    f.plot.renameSeries(ANALOG_1);
    QCOMPARE(f.plot.series(ANALOG_1)->name(), QStringLiteral("Throttle Voltage"));
    QCOMPARE(f.plot.series(ANALOG_1)->dataCount(), 2);
    QCOMPARE(f.exportText(), QByteArray("Time(s)\tInterrupted\tThrottle Voltage(V)\t\n0\t0\t1\t\n0.2\t0\t1\t\n"));
    analog->setName(original);   // the dictionary entry is shared
}

// The axes take in every new sample without a rescale over the history.
void TstDashboardPlot::axesGrowWithSamples()
{
    PlotFixture f;
    f.rows.select(RPM, 2);
    f.rows.select(BATTERY_CURRENT, 1);
    f.clickAt(0);
    f.setRaw(RPM, 3000);
    f.setRaw(BATTERY_CURRENT, -320);   // -10 A
    f.tickAt(0);
    f.setRaw(RPM, 500);
    f.tickAt(7000);
    QCOMPARE(f.customPlot.xAxis->range(), QCPRange(0, 7));
    QCOMPARE(f.customPlot.yAxis->range(), QCPRange(-10, 1));
    QCOMPARE(f.customPlot.yAxis2->range(), QCPRange(0, 3000));

    // A new selection rescales to the data of all graphs.
    f.rows.select(BATTERY_VOLTAGE, 1);
    QCOMPARE(f.customPlot.xAxis->range(), QCPRange(0, 7));
    QCOMPARE(f.customPlot.yAxis2->range(), QCPRange(500, 3000));
    // A single value keeps the axis' span, centred on the value.
    QCOMPARE(f.customPlot.yAxis->range(), QCPRange(-15.5, -4.5));
}

void TstDashboardPlot::markerInLegend()
{
    PlotFixture f;
    f.rows.select(RPM, 1);
    f.rows.select(BATTERY_VOLTAGE, 1);
    f.clickAt(0);
    f.tickAt(0);
    f.clickAt(100);
    f.clickAt(300);
    QVERIFY(f.plot.isMarkerPending());
    f.tickAt(500);
    QVERIFY(!f.plot.isMarkerPending());
    QCPGraph* interruption = f.plot.series(DashboardPlot::INTERRUPTION_KEY);
    QCPLegend* legend = f.customPlot.legend;
    QVERIFY(legend->hasItemWithPlottable(interruption));
    QCOMPARE(legend->item(0), legend->itemWithPlottable(interruption));
    QCOMPARE(legend->itemCount(), 3);
    QCOMPARE(f.customPlot.itemCount(), 1);
    auto* marker = qobject_cast<QCPItemStraightLine*>(f.customPlot.item(0));
    QVERIFY(marker);
    QCOMPARE(marker->point1->coords(), QPointF(0.3, 0));
    QCOMPARE(marker->point2->coords(), QPointF(0.3, 2));
    QCOMPARE(marker->pen().style(), Qt::DashLine);

    // A second marker adds no second legend entry.
    f.clickAt(600);
    f.clickAt(700);
    f.tickAt(900);
    QCOMPARE(f.plot.markerCount(), 2);
    QCOMPARE(legend->itemCount(), 3);
}

void TstDashboardPlot::exportDialog()
{
    QTemporaryDir dir;
    PlotFixture f;
    f.plot.setExportFolder(dir.path());

    // Cancelled: nothing written, the folder stays.
    f.chosenPath.clear();
    f.plot.exportDashboardGraphData();
    QCOMPARE(f.dialogQuestion,
             QStringList({ "Export to Tab Separated Values File", dir.path() + QDir::separator() + "KestrovainePlot.txt",
                           "Text files (*.txt);" }));
    QCOMPARE(f.plot.exportFolder(), dir.path());
    QVERIFY(QDir(dir.path()).isEmpty());

    // Chosen: the file holds the export, the next dialog starts in its folder.
    QVERIFY(QDir(dir.path()).mkpath("plots"));
    f.rows.select(RPM, 1);
    f.clickAt(0);
    f.setRaw(RPM, 12);
    f.tickAt(0);
    f.chosenPath = dir.filePath("plots/run.txt");
    f.plot.exportDashboardGraphData();
    QCOMPARE(readFile(f.chosenPath), f.exportText());
    QCOMPARE(f.plot.exportFolder(), dir.filePath("plots"));
    QCOMPARE(f.errors->size(), 0);

    // Exported again over the same file: replaced, not appended.
    f.tickAt(200);
    f.plot.exportDashboardGraphData();
    QCOMPARE(readFile(f.chosenPath), QByteArray("Time(s)\tInterrupted\tMotor RPM(RPM)\t\n0\t0\t12\t\n0.2\t0\t12\t\n"));
}

void TstDashboardPlot::exportErrors_data()
{
    QTest::addColumn<QString>("target");   // relative to the temporary folder
    QTest::addColumn<QString>("folder");   // the export folder afterwards

    QTest::newRow("folder missing") << "missing/plot.txt" << "missing";
    QTest::newRow("a folder of that name") << "taken" << "";
}

void TstDashboardPlot::exportErrors()
{
    QFETCH(QString, target);
    QFETCH(QString, folder);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("taken"));
    PlotFixture f;
    f.chosenPath = dir.filePath(target);
    f.plot.exportDashboardGraphData();
    QCOMPARE(f.errors->size(), 1);
    QCOMPARE(f.errors->at(0).at(0).toString(), QStringLiteral("Export Error"));
    QCOMPARE(f.errors->at(0).at(1).toString(), QStringLiteral("Failed to open file"));
    QCOMPARE(f.plot.exportFolder(), folder.isEmpty() ? dir.path() : dir.filePath(folder));
    QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
}

// A write that fails part way (the file-size limit stands in for a full
// disk) is reported, and the file that was there stays as it was.
void TstDashboardPlot::writeFailureReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the previous export\n");
    }

    for (const int samples : { 40, 20000 }) {   // one buffered piece, and many
        PlotFixture f;
        f.rows.select(RPM, 1);
        f.clickAt(0);
        for (int i = 0; i < samples; ++i)
            f.tickAt(200 * i);
        QVERIFY(f.exportText().size() > 300);
        FailingDevice full(100);
        QVERIFY(!f.plot.writeExport(&full));

        f.chosenPath = path;
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 200;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        f.plot.exportDashboardGraphData();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        QCOMPARE(f.errors->size(), 1);
        QCOMPARE(f.errors->at(0).at(0).toString(), QStringLiteral("Export Error"));
        QCOMPARE(f.errors->at(0).at(1).toString(), QStringLiteral("Failed to write file"));
        QCOMPARE(readFile(path), QByteArray("the previous export\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "plot.txt" }));
    }
}

// Hours of samples: the graphs keep a bounded drawing while the export still
// writes every sample, exactly as a plain loop over the samples would.
void TstDashboardPlot::longRunExportEqualsPlainLoop()
{
    PlotFixture f;
    f.rows.select(RPM, 2);
    f.rows.select(BATTERY_VOLTAGE, 1);
    f.clickAt(0);

    struct Sample {
        double t;
        bool interrupted;
        int rpm;
        double volts;
        bool hasCurrent;
        double amps;
    };
    QVector<Sample> expected;
    const int total = 60000;   // 3 h 20 min at 5 samples a second
    qint64 ms = 0;
    bool currentShown = false;
    bool interruptedNext = false;
    for (int i = 0; i < total; ++i) {
        if (i == total / 3) {
            f.clickAt(ms + 50);   // pause for 40 s
            ms += 40000;
            f.clickAt(ms + 50);
            interruptedNext = true;
        }
        if (i == total / 2) {
            f.rows.select(BATTERY_CURRENT, 1);
            currentShown = true;
        }
        ms += 200 + (i % 7);   // the timer's jitter, in whole milliseconds
        const int rpm = (i * 37) % 4000 - 500;
        const int voltsRaw = 1500 + (i * 13) % 400;
        const int ampsRaw = (i * 29) % 900 - 300;
        f.setRaw(RPM, rpm);
        f.setRaw(BATTERY_VOLTAGE, voltsRaw);
        f.setRaw(BATTERY_CURRENT, ampsRaw);
        f.tickAt(ms);
        expected.append(Sample{ 0, interruptedNext, rpm, f.device.getParameter(BATTERY_VOLTAGE)->getValue(),
                                currentShown, f.device.getParameter(BATTERY_CURRENT)->getValue() });
        interruptedNext = false;
    }
    // The times, as the plot measures them: the pause cut out.
    qint64 elapsed = 0;
    for (int i = 0; i < total; ++i) {
        elapsed += 200 + (i % 7);
        expected[i].t = double(elapsed) / 1000.0;
    }

    QString plain = QStringLiteral("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\tBattery Current(A)\t\n");
    for (const Sample& s : std::as_const(expected)) {
        plain += QString::number(s.t, 'g', 10) + '\t' + (s.interrupted ? "1" : "0") + '\t'
                 + QString::number(s.rpm, 'g', 6) + '\t' + QString::number(s.volts, 'g', 6) + '\t'
                 + (s.hasCurrent ? QString::number(s.amps, 'g', 6) : QString()) + "\t\n";
    }
    QTemporaryDir dir;
    f.chosenPath = dir.filePath("long.txt");
    f.plot.exportDashboardGraphData();
    QCOMPARE(f.errors->size(), 0);
    const QByteArray written = readFile(f.chosenPath);
    QCOMPARE(written.size(), plain.toUtf8().size());
    QVERIFY(written == plain.toUtf8());

    // The drawing stays short and keeps the extremes.
    QVERIFY2(f.plot.series(RPM)->dataCount() <= 4 * 2048, qPrintable(QString::number(f.plot.series(RPM)->dataCount())));
    bool found = false;
    const QCPRange rpmRange = f.plot.series(RPM)->data()->valueRange(found);
    QVERIFY(found);
    QCOMPARE(rpmRange.lower, -500.0);
    QCOMPARE(rpmRange.upper, 3499.0);
}

QTEST_MAIN(TstDashboardPlot)
#include "tst_dashboardplot.moc"
