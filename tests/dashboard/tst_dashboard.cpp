// The Dashboard tab against the simulated controller: the tick's frames, the
// read queue, Clear Faults, lamps, fault texts, the analog rows, the hall
// table, pausing on tab changes and disconnects, and the export buttons.

#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QWheelEvent>

#include <memory>

#include "accesslevel.h"
#include "connectedwindow.h"
#include "dashboardplot.h"
#include "dashboardtab.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "qcustomplot.h"
#include "qled.h"
#include "temperaturetab.h"
#include "ui_mainwindow.h"

namespace {

using Frame = std::vector<uint8_t>;

// The dashboard's block read (82 registers from 258), the fault clear's
// write of 1 to register 508 and its read of 42 registers from 258.
const Frame BLOCK_READ = { 0x01, 0x03, 0x01, 0x02, 0x00, 0x52 };
const Frame FAULT_CLEAR_WRITE = { 0x01, 0x10, 0x01, 0xFC, 0x00, 0x01, 0x02, 0x00, 0x01 };
const Frame FAULT_CLEAR_READ = { 0x01, 0x03, 0x01, 0x02, 0x00, 0x2A };

const int DASHBOARD = 4;
const int DEV_SCREEN = 5;

// Positions in the simulator's log of the requests that start with prefix;
// without the link's resends (kvtest::requestsSent) where asked for: a
// poll's repeats look the same.
enum class Resends { Counted, Left };
QList<int> requestsStarting(const ksim::Simulator& sim, const Frame& prefix, Resends resends = Resends::Counted)
{
    QList<int> positions;
    const std::vector<ksim::LogEntry> log = sim.log();
    for (size_t i = 0; i < log.size(); ++i) {
        if (resends == Resends::Left && kvtest::linkResends() > 0 && kvtest::isResend(log, i))
            continue;
        const Frame& request = log[i].request;
        if (request.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), request.begin()))
            positions.append(int(i));
    }
    return positions;
}

int countRequests(const ksim::Simulator& sim, const Frame& prefix)
{
    return int(requestsStarting(sim, prefix).size());
}

QColor lampColourOf(QGraphicsView* view)
{
    for (QGraphicsItem* item : view->scene()->items()) {
        if (auto* circle = dynamic_cast<QGraphicsEllipseItem*>(item))
            return circle->brush().color();
    }
    return QColor();
}

// Answers message boxes and records them.
class BoxAnswerer : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
        int icon;
    };
    BoxAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last)
                return;
            last = box;
            seen.append(Seen{ box->windowTitle(), box->text(), int(box->icon()) });
            box->accept();
        });
        timer.start(10);
    }
    QList<Seen> seen;

private:
    QTimer timer;
    QPointer<QMessageBox> last;
};

} // namespace

class TstDashboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpSelections();
    void tickFramesOnlyWhileConnectedAndCurrent();
    void neverTwoBlockReadsQueued();
    void clearFaultsFrames();
    void clearFaultsDuringBlockRead();
    void clearFaultsKeepsPageAndFocus_data();
    void clearFaultsKeepsPageAndFocus();
    void wheelOverPlotScrollsPage();
    void lampColours_data();
    void lampColours();
    void faultDisplay_data();
    void faultDisplay();
    void analogRowNames_data();
    void analogRowNames();
    void renamedRowKeepsSeries();
    void hallTable();
    void tabChangeActions();
    void actionsStayOffWhileOnDashboard();
    void graphingPausesAndResumes();
    void editorOverDashboard();
    void tabsComingAndGoing_data();
    void tabsComingAndGoing();
    void exportButton();
    void valuesBeyondTheBoxRange();
    void devScreenLinesShownLater();

private:
    void writeSettings(const QString& content);
    // Monitor running, the simulator's port chosen, first read-all done.
    void connectWindow(MainWindow& window);
    void waitForBlockReads(int more);
    // Connected, on the Dashboard, graphing started and sampled that often.
    void startGraphing(MainWindow& window, int samples);
    // The port deselected and chosen again.
    void reconnect(MainWindow& window);
    // The window shown at 1024 x 700 and active, connected, on the tab.
    void showConnected(MainWindow& window, int tab);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstDashboard::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyDash"))));
}

void TstDashboard::cleanup()
{
    fx.reset();
}

void TstDashboard::writeSettings(const QString& content)
{
    QVERIFY(fx->folder.writeSettings(content));
}

void TstDashboard::connectWindow(MainWindow& window)
{
    QVERIFY(fx->connectWindow(window));
}

void TstDashboard::waitForBlockReads(int more)
{
    const int target = countRequests(fx->sim, BLOCK_READ) + more;
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(fx->sim, BLOCK_READ) >= target, 10000);
}

void TstDashboard::startGraphing(MainWindow& window, int samples)
{
    connectWindow(window);
    window.form()->tabWidget->setCurrentIndex(DASHBOARD);
    QTest::mouseClick(window.form()->dashboardStartStopButton, Qt::LeftButton);
    QCOMPARE(window.form()->dashboardStartStopButton->text(), QStringLiteral("Pause Graphing"));
    QTRY_VERIFY_WITH_TIMEOUT(window.dashboard()->plot()->sampleCount() >= samples, 5000);
}

void TstDashboard::reconnect(MainWindow& window)
{
    window.portSelector()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 5000);
    window.portSelector()->setCurrentIndex(window.portSelector()->findText(fx->port));
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), 5000);
}

void TstDashboard::showConnected(MainWindow& window, int tab)
{
    window.resize(1024, 700);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    connectWindow(window);
    window.form()->tabWidget->setCurrentIndex(tab);
    QApplication::processEvents();
}

QScrollArea* scrollAreaOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    }
    return nullptr;
}

// Right after construction the plot holds the three default series.
void TstDashboard::startUpSelections()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    DashboardPlot* plot = window.dashboard()->plot();
    QCOMPARE(plot->plottedAddresses(), QList<int>({ 263, 265, 266 }));
    QCOMPARE(plot->series(263)->valueAxis(), ui->dashboardPlot->yAxis2);
    QCOMPARE(plot->series(265)->valueAxis(), ui->dashboardPlot->yAxis);
    QCOMPARE(plot->series(266)->valueAxis(), ui->dashboardPlot->yAxis);
    QCOMPARE(plot->series(263)->pen().color(), QColor(Qt::red));
    QCOMPARE(plot->series(265)->pen().color(), QColor(Qt::blue));
    QCOMPARE(plot->series(266)->pen().color(), QColor(Qt::green));
    QCOMPARE(plot->colourPool().first(), QColor(Qt::cyan));
    QCOMPARE(ui->comboBox_10->currentText(), QStringLiteral("Right Axis"));
    QCOMPARE(ui->comboBox_7->currentText(), QStringLiteral("Left Axis"));
    QCOMPARE(ui->comboBox_2->currentText(), QStringLiteral("Left Axis"));
    QCOMPARE(ui->comboBox_8->count(), 3);
    QCOMPARE(ui->comboBox_8->itemText(0), QStringLiteral("Don't Plot"));
    QCOMPARE(ui->comboBox_8->itemText(2), QStringLiteral("Right Axis"));
    QCOMPARE(ui->comboBox_8->currentIndex(), 0);
    // Value rows: name, units suffix, decimals; lamps: the bit's text.
    QCOMPARE(ui->label_18->text(), QStringLiteral("Battery Voltage"));
    QCOMPARE(ui->doubleSpinBox_13->suffix(), QStringLiteral(" V"));
    QCOMPARE(ui->doubleSpinBox_13->maximum(), 9999.0);
    QCOMPARE(ui->doubleSpinBox_12->minimum(), -9999.0);   // signed
    QCOMPARE(ui->label_hall1->text(), QStringLiteral("Green Hall"));
    QCOMPARE(ui->label_54->text(), QStringLiteral("Throttle"));
    QCOMPARE(ui->label_36->text(), QStringLiteral("Reverse"));
    // Faults all clear: green lamps, empty texts, buttons off.
    QCOMPARE(lampColourOf(ui->faultIndicator), QColor(Qt::green));
    QCOMPARE(lampColourOf(ui->dashboardFaultIndicator), QColor(Qt::green));
    QVERIFY(!ui->clearFaults->isEnabled());
    QVERIFY(!ui->dashboardClearFaults->isEnabled());
    QVERIFY(!window.dashboard()->refreshTimer()->isActive());
    QVERIFY(!plot->samplingTimer()->isActive());
}

void TstDashboard::tickFramesOnlyWhileConnectedAndCurrent()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();

    // On the Dashboard without a controller: timers run, no read, no sample.
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QVERIFY(window.dashboard()->refreshTimer()->isActive());
    QVERIFY(window.dashboard()->plot()->samplingTimer()->isActive());
    window.dashboard()->onGraphStartStopClicked();
    QTest::qWait(700);
    QCOMPARE(fx->sim.log().size(), size_t(0));
    QCOMPARE(window.dashboard()->plot()->sampleCount(), 0);
    window.dashboard()->onGraphStartStopClicked();
    ui->tabWidget->setCurrentIndex(0);

    connectWindow(window);
    QTest::qWait(1000);
    QCOMPARE(countRequests(fx->sim, BLOCK_READ), 0);

    ui->tabWidget->setCurrentIndex(DASHBOARD);
    waitForBlockReads(3);

    // Leaving stops the ticks (a read already queued may still go out).
    ui->tabWidget->setCurrentIndex(1);
    QVERIFY(!window.dashboard()->refreshTimer()->isActive());
    const int atLeave = countRequests(fx->sim, BLOCK_READ);
    // That read is sent again when its reply comes late (a busy machine).
    QSignalSpy resent(window.linkEngine(), &KestrovaineCom::timeoutOccured);
    QTest::qWait(1200);
    QVERIFY(countRequests(fx->sim, BLOCK_READ) <= atLeave + 1 + resent.size());

    // Back on the Dashboard, then the controller is let go: no more reads.
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    waitForBlockReads(2);
    window.portSelector()->setCurrentIndex(0);
    QVERIFY(!window.controllerCountsConnected());
    QTest::qWait(300);
    const int atDisconnect = countRequests(fx->sim, BLOCK_READ);
    QTest::qWait(1200);
    QCOMPARE(countRequests(fx->sim, BLOCK_READ), atDisconnect);
}

// Each transaction lasts the reply timeout; at 300 ms the ticks come faster
// than the reads end, and still the queue never holds two block reads.
void TstDashboard::neverTwoBlockReadsQueued()
{
    writeSettings(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=300\n"));
    MainWindow window;
    connectWindow(window);
    KestrovaineCom* link = window.linkEngine();
    int ticks = 0;
    int worst = 0;
    bool blockAfterClearRead = false;
    window.form()->tabWidget->setCurrentIndex(DASHBOARD);
    // Connected after the tab's own link: runs right after each tick.
    connect(window.dashboard()->plot(), &DashboardPlot::timeout, this, [&]() {
        ++ticks;
        const QList<std::pair<int, int> > queue = link->getReadQueue();
        worst = qMax(worst, int(queue.count(std::make_pair(82, 258))));
        const int clearRead = int(queue.indexOf(std::make_pair(42, 258)));
        if (clearRead >= 0 && queue.indexOf(std::make_pair(82, 258), clearRead) > clearRead)
            blockAfterClearRead = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 15, 10000);
    QCOMPARE(worst, 1);
    // A fault clear's read stands in for the block read while it waits.
    const int clearsBefore = countRequests(fx->sim, FAULT_CLEAR_READ);
    link->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(fx->sim, FAULT_CLEAR_READ) > clearsBefore, 10000);
    const int after = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= after + 5, 10000);
    QCOMPARE(worst, 1);
    QVERIFY(!blockAfterClearRead);
}

void TstDashboard::clearFaultsFrames()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    fx->sim.setReg(258, 0x0002);
    QTRY_VERIFY_WITH_TIMEOUT(ui->dashboardClearFaults->isEnabled(), 5000);
    QCOMPARE(lampColourOf(ui->dashboardFaultIndicator), QColor(Qt::red));
    QCOMPARE(lampColourOf(ui->faultIndicator), QColor(Qt::red));
    QVERIFY(ui->clearFaults->isEnabled());

    // (The read-all at connection reads the same 42 registers.)
    const int readsBefore = countRequests(fx->sim, FAULT_CLEAR_READ);
    QTest::mouseClick(ui->dashboardClearFaults, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(fx->sim, FAULT_CLEAR_READ) > readsBefore, 5000);
    const QList<int> writes = requestsStarting(fx->sim, FAULT_CLEAR_WRITE, Resends::Left);
    const QList<int> reads = requestsStarting(fx->sim, FAULT_CLEAR_READ);
    QCOMPARE(writes.size(), 1);
    QVERIFY(reads.last() > writes.first());
    // Whole frames, CRC included.
    QCOMPARE(fx->sim.log().at(writes.first()).request.size(), size_t(11));
    QCOMPARE(fx->sim.log().at(reads.last()).request.size(), size_t(8));
    QCOMPARE(fx->sim.reg(258), uint16_t(0));

    QTRY_COMPARE_WITH_TIMEOUT(lampColourOf(ui->dashboardFaultIndicator), QColor(Qt::green), 5000);
    QVERIFY(!ui->dashboardClearFaults->isEnabled());
    QVERIFY(ui->dashboardFaultText->toPlainText().isEmpty());
    // The Dashboard keeps polling after the clear.
    waitForBlockReads(2);
}

// Clear Faults pressed while a block read is out: the write of 1 to
// register 508 goes out and is answered before the read of the 42 fault
// registers, which therefore shows the cleared faults.
void TstDashboard::clearFaultsDuringBlockRead()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    connectWindow(window);
    fx->sim.setReg(258, 0x0002);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QTRY_VERIFY_WITH_TIMEOUT(ui->dashboardClearFaults->isEnabled(), 5000);
    // The connection checks, which run between the Dashboard's reads, read
    // the same 42 registers: stopped here (one already due runs before the
    // next block read), every read of them after the block read is the
    // clear's.
    kvtest::connectionMonitor(window)->stop();

    // Wait, with the event loop held, until the simulator has answered a
    // block read: its reply is then still to be judged, the read in flight.
    int blockRead = -1;
    for (int attempt = 0; attempt < 50 && blockRead < 0; ++attempt) {
        QCoreApplication::processEvents();
        const size_t before = fx->sim.log().size();
        if (!fx->sim.waitForLog(before + 1, 1000))
            continue;
        const std::vector<ksim::LogEntry> log = fx->sim.log();
        const Frame& request = log.back().request;
        if (log.size() == before + 1 && request.size() >= BLOCK_READ.size()
            && std::equal(BLOCK_READ.begin(), BLOCK_READ.end(), request.begin()))
            blockRead = int(before);
    }
    QVERIFY(blockRead >= 0);
    ui->dashboardClearFaults->click();

    QTRY_VERIFY_WITH_TIMEOUT(!requestsStarting(fx->sim, FAULT_CLEAR_WRITE).isEmpty()
                                 && requestsStarting(fx->sim, FAULT_CLEAR_READ).last() > blockRead,
                             5000);
    // The first read of the fault registers after the block read is the
    // clear's.
    int clearRead = -1;
    for (int at : requestsStarting(fx->sim, FAULT_CLEAR_READ)) {
        if (at > blockRead) {
            clearRead = at;
            break;
        }
    }
    const QList<int> writes = requestsStarting(fx->sim, FAULT_CLEAR_WRITE, Resends::Left);
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first() < clearRead,
             qPrintable(QStringLiteral("write at %1, read at %2").arg(writes.first()).arg(clearRead)));
    QVERIFY(fx->sim.log().at(size_t(writes.first())).answered);
    QCOMPARE(fx->sim.reg(258), uint16_t(0));
    QTRY_COMPARE_WITH_TIMEOUT(lampColourOf(ui->dashboardFaultIndicator), QColor(Qt::green), 5000);
    // The Dashboard keeps polling after the clear.
    waitForBlockReads(2);
}

// Clear Faults at the bottom of a tab: the fault clears, the button goes
// grey, and the page stays where it was, with the focus back on the widget
// that had it before the click (or on none), not on the tab's first box.
void TstDashboard::clearFaultsKeepsPageAndFocus_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("focusBefore");   // empty: no widget has the focus

    QTest::newRow("Dashboard, a plot selector focused") << DASHBOARD << "dashboardClearFaults" << "comboBox_10";
    QTest::newRow("Dashboard, nothing focused") << DASHBOARD << "dashboardClearFaults" << "";
    QTest::newRow("Basic Setup, nothing focused") << 0 << "clearFaults" << "";
}

void TstDashboard::clearFaultsKeepsPageAndFocus()
{
    QFETCH(int, tab);
    QFETCH(QString, button);
    QFETCH(QString, focusBefore);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    showConnected(window, tab);
    auto* clear = window.findChild<QPushButton*>(button);
    QVERIFY(clear);
    QScrollArea* area = scrollAreaOf(clear);
    QVERIFY(area);
    QScrollBar* bar = area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);

    fx->sim.setReg(258, 0x0002);
    QTRY_VERIFY_WITH_TIMEOUT(clear->isEnabled(), 5000);
    if (focusBefore.isEmpty()) {
        if (QWidget* focused = window.focusWidget())
            focused->clearFocus();
    } else {
        window.findChild<QWidget*>(focusBefore)->setFocus(Qt::OtherFocusReason);
    }
    QWidget* const focused = window.focusWidget();
    QCOMPARE(focused ? focused->objectName() : QString(), focusBefore);

    // As far down as the page goes with the button still in view.
    bar->setValue(bar->maximum());
    if (clear->visibleRegion().boundingRect() != clear->rect())
        bar->setValue(clear->mapTo(area->widget(), QPoint(0, 0)).y() - 10);
    QApplication::processEvents();
    QCOMPARE(clear->visibleRegion().boundingRect(), clear->rect());
    const int scrolled = bar->value();
    QVERIFY(scrolled > 0);

    QTest::mouseClick(clear, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!clear->isEnabled(), 5000);
    QCOMPARE(fx->sim.reg(258), uint16_t(0));
    QApplication::processEvents();
    QCOMPARE(bar->value(), scrolled);
    QWidget* const after = window.focusWidget();
    QCOMPARE(after ? after->objectName() : QString(), focusBefore);
    QVERIFY(!ui->doubleSpinBox_13->hasFocus());
}

// The wheel over the plot scrolls the Dashboard page (the plot does not
// zoom), so Start, Reset and Export below it are reached at 1024 x 700.
void TstDashboard::wheelOverPlotScrollsPage()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    showConnected(window, DASHBOARD);
    QScrollBar* bar = ui->scrollArea_3->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(0);
    // Scrolled until the plot is under the pointer in the middle of the page.
    QCustomPlot* plot = ui->dashboardPlot;
    const QPoint middle = ui->scrollArea_3->viewport()->rect().center();
    for (int tries = 0; tries < 100 && !plot->geometry().contains(plot->parentWidget()->mapFrom(
                                               ui->scrollArea_3->viewport(), middle));
         ++tries)
        bar->setValue(bar->value() + bar->singleStep());
    const QPoint local = plot->mapFrom(ui->scrollArea_3->viewport(), middle);
    QVERIFY(plot->rect().contains(local));
    QVERIFY(!ui->dashboardExportPlot->visibleRegion().boundingRect().contains(
        ui->dashboardExportPlot->rect()));

    const int before = bar->value();
    for (int notch = 0; notch < 20 && bar->value() < bar->maximum(); ++notch) {
        // Over the plot while it is under the pointer, then over what moved there.
        QWidget* target = ui->scrollArea_3->viewport()->childAt(middle);
        QVERIFY(target);
        QWheelEvent event(QPointF(target->mapFrom(ui->scrollArea_3->viewport(), middle)),
                          QPointF(ui->scrollArea_3->viewport()->mapToGlobal(middle)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        if (notch == 0)
            QCOMPARE(target, static_cast<QWidget*>(plot));
        // Delivered as the window system delivers it, as a spontaneous event.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(target, &event);
        if (notch == 0)
            QVERIFY2(bar->value() > before, "the wheel over the plot did not scroll the page");
    }
    QCOMPARE(bar->value(), bar->maximum());
    // The buttons under the plot are on screen now.
    for (QPushButton* button : { ui->dashboardStartStopButton, ui->clearGraphsButton, ui->dashboardExportPlot })
        QCOMPARE(button->visibleRegion().boundingRect(), button->rect());
}

void TstDashboard::lampColours_data()
{
    QTest::addColumn<int>("inputs");   // register 276
    QTest::addColumn<int>("flags");    // register 327
    QTest::addColumn<QList<QColor> >("colours");

    const QColor green(0, 255, 0, 255), yellow(255, 255, 0, 255), blue(0, 175, 255, 255);
    const QColor greenTint(0, 255, 0, 16), yellowTint(255, 255, 0, 24), blueTint(0, 0, 255, 16);
    const QColor off(Qt::transparent), lit(Qt::green);
    // Order: halls green, yellow, blue; PAS 1, PAS 2, wheel speed; throttle,
    // brake, regen, reverse.
    QTest::newRow("all clear") << 0 << 0
                               << QList<QColor>({ green, yellow, blue, off, off, off, off, off, off, off });
    QTest::newRow("all set") << 0x7F << 0x191
                             << QList<QColor>({ greenTint, yellowTint, blueTint, lit, lit, lit, lit, lit, lit, lit });
    QTest::newRow("green and blue hall, throttle") << 0b101 << 0x80
                                                   << QList<QColor>({ greenTint, yellow, blueTint, off, off, off, lit,
                                                                      off, off, off });
}

void TstDashboard::lampColours()
{
    QFETCH(int, inputs);
    QFETCH(int, flags);
    QFETCH(QList<QColor>, colours);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    fx->sim.setReg(276, uint16_t(inputs));
    fx->sim.setReg(327, uint16_t(flags));
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    waitForBlockReads(1);
    const QList<QLed*> lamps = { ui->widget_hallLED1, ui->widget_hallLED2, ui->widget_hallLED3,
                                 ui->widget_47,       ui->widget_pas2_led, ui->widget_wheelspeed_led,
                                 ui->widget_43,       ui->widget_38,       ui->widget_40,
                                 ui->widget_12 };
    for (int i = 0; i < lamps.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(lampColourOf(lamps.at(i)), colours.at(i), 3000);
}

void TstDashboard::faultDisplay_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("faults2");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QColor>("lamp");
    QTest::addColumn<QString>("text");

    QTest::newRow("clear") << 0 << 0 << 0 << QColor(Qt::green) << QString();
    QTest::newRow("fault") << 0x0002 << 0 << 0 << QColor(Qt::red)
                           << QStringLiteral("Faults[1]: Filtered phase over current (flash code 1,2)");
    QTest::newRow("fault 2") << 0 << 0x0001 << 0 << QColor(Qt::red)
                             << QStringLiteral("Faults2[0]: Parameter CRC (flash code 3,1)");
    QTest::newRow("warnings only") << 0 << 0 << 0b101 << QColor(Qt::yellow)
                                   << QStringLiteral("Warnings[0]: Communication Timeout\nWarnings[2]: Hall Stall");
    QTest::newRow("fault and warning") << 0x0001 << 0 << 0x0002 << QColor(Qt::red)
                                       << QStringLiteral("Faults[0]: Controller over voltage (flash code 1,1)\n"
                                                         "Warnings[1]: Hall Sensor");
}

void TstDashboard::faultDisplay()
{
    QFETCH(int, faults);
    QFETCH(int, faults2);
    QFETCH(int, warnings);
    QFETCH(QColor, lamp);
    QFETCH(QString, text);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    fx->sim.setReg(258, uint16_t(faults));
    fx->sim.setReg(299, uint16_t(faults2));
    fx->sim.setReg(277, uint16_t(warnings));
    waitForBlockReads(2);
    QTRY_COMPARE_WITH_TIMEOUT(ui->dashboardFaultText->toPlainText(), text, 3000);
    QCOMPARE(ui->faultText->toPlainText(), text);
    QCOMPARE(lampColourOf(ui->dashboardFaultIndicator), lamp);
    QCOMPARE(lampColourOf(ui->faultIndicator), lamp);
    const bool faulted = faults != 0 || faults2 != 0;
    QCOMPARE(ui->clearFaults->isEnabled(), faulted);
    QCOMPARE(ui->dashboardClearFaults->isEnabled(), faulted);

    // A disconnect refreshes the display from the values held.
    window.portSelector()->setCurrentIndex(0);
    QCOMPARE(ui->faultText->toPlainText(), text);
    QCOMPARE(lampColourOf(ui->faultIndicator), lamp);
}

void TstDashboard::analogRowNames_data()
{
    QTest::addColumn<int>("throttle");   // register 247
    QTest::addColumn<int>("brake");      // register 249
    QTest::addColumn<int>("torque");     // register 242
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool> >("hidden");

    QTest::newRow("one role each") << 0 << 0 << 1
                                   << QStringList({ "Throttle Voltage", "Torque Sensor Voltage", "Brake Voltage" })
                                   << QList<bool>({ false, false, false });
    QTest::newRow("throttle and brake on input 2")
        << 1 << 1 << 0
        << QStringList({ "Torque Sensor Voltage", "Throttle and Brake Voltage", "Analog Input 3 (Brk2) Voltage" })
        << QList<bool>({ false, false, true });
    QTest::newRow("none on an analog input")
        << 3 << 2 << 3
        << QStringList({ "Analog Input 1 (Thrt) Voltage", "Analog Input 2 (Brk1) Voltage",
                         "Analog Input 3 (Brk2) Voltage" })
        << QList<bool>({ true, true, true });
}

void TstDashboard::analogRowNames()
{
    QFETCH(int, throttle);
    QFETCH(int, brake);
    QFETCH(int, torque);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, hidden);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    // The rows shown at start (inputs 1 and 3: throttle and brake) plotted
    // before the controller is read; input 2 is hidden and unplotted.
    QVERIFY(ui->dashboardAnalog2Voltage->isHidden());
    ui->comboBox_11->setCurrentIndex(1);
    ui->comboBox_9->setCurrentIndex(1);
    fx->sim.setReg(247, uint16_t(throttle));
    fx->sim.setReg(249, uint16_t(brake));
    fx->sim.setReg(242, uint16_t(torque));
    connectWindow(window);

    const QList<QWidget*> rows = { ui->dashboardAnalog1Voltage, ui->dashboardAnalog2Voltage,
                                   ui->dashboardAnalog3Voltage };
    const QList<QLabel*> labels = { ui->label_analog_1, ui->label_analog_2, ui->label_analog_3 };
    const QList<QComboBox*> selectors = { ui->comboBox_11, ui->comboBox_13, ui->comboBox_9 };
    DashboardPlot* plot = window.dashboard()->plot();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(window.device()->getParameter(270 + i)->getName(), names.at(i));
        QCOMPARE(labels.at(i)->text(), names.at(i));
        QCOMPARE(rows.at(i)->isHidden(), hidden.at(i));
        // An unassigned row leaves the plot; an assigned one stays, renamed.
        const bool plotted = i != 1 && !hidden.at(i);
        QCOMPARE(plot->hasSeries(270 + i), plotted);
        QCOMPARE(selectors.at(i)->currentIndex(), plotted ? 1 : 0);
        if (plotted)
            QCOMPARE(plot->series(270 + i)->name(), names.at(i));
    }
}

// A read-all after the recording began: a row whose name stays keeps its
// series and samples, a renamed row keeps them under its new name.
void TstDashboard::renamedRowKeepsSeries()
{
    MainWindow window;
    // The torque sensor on input 1 with the throttle (the profile has it on input 3).
    fx->sim.setReg(242, 0);
    Ui::MainWindow* ui = window.form();
    connectWindow(window);
    DashboardPlot* plot = window.dashboard()->plot();
    KestrovaineCom* link = window.linkEngine();
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    ui->comboBox_11->setCurrentIndex(1);   // register 270, "Throttle Voltage"
    QCOMPARE(plot->series(270)->name(), QStringLiteral("Throttle Voltage"));
    QTest::mouseClick(ui->dashboardStartStopButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(plot->series(270)->dataCount() >= 3, 5000);

    // What the series holds right after the window handled the read-all.
    int countAfter = -1;
    QString nameAfter;
    connect(link, &KestrovaineCom::readAllComplete, this, [&]() {
        countAfter = plot->series(270) ? plot->series(270)->dataCount() : -1;
        nameAfter = plot->series(270) ? plot->series(270)->name() : QString();
    });

    int countBefore = plot->series(270)->dataCount();
    window.onReadAllClicked();
    QTRY_VERIFY_WITH_TIMEOUT(countAfter >= 0, 10000);
    QVERIFY2(countAfter >= countBefore, qPrintable(QStringLiteral("%1 < %2").arg(countAfter).arg(countBefore)));
    QCOMPARE(nameAfter, QStringLiteral("Throttle Voltage"));

    // The throttle moves to input 2: input 1 is now the torque sensor's.
    fx->sim.setReg(247, 1);
    countAfter = -1;
    countBefore = plot->series(270)->dataCount();
    window.onReadAllClicked();
    QTRY_VERIFY_WITH_TIMEOUT(countAfter >= 0, 10000);
    QVERIFY2(countAfter >= countBefore, qPrintable(QStringLiteral("%1 < %2").arg(countAfter).arg(countBefore)));
    QCOMPARE(nameAfter, QStringLiteral("Torque Sensor Voltage"));
    QCOMPARE(ui->comboBox_11->currentIndex(), 1);

    // The export names the column by the new name and keeps the first samples.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(plot->writeExport(&buffer));
    const QList<QByteArray> lines = buffer.data().split('\n');
    QVERIFY(lines.first().contains("Torque Sensor Voltage(V)"));
    QCOMPARE(lines.at(1).split('\t').size(), lines.first().split('\t').size());
    const int column = int(lines.first().split('\t').indexOf("Torque Sensor Voltage(V)"));
    QVERIFY(column > 0);
    QVERIFY(!lines.at(1).split('\t').at(column).isEmpty());
}

void TstDashboard::hallTable()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    const uint16_t sectors[] = { 15, 0, 2, 1, 4, 5, 3, 15 };
    for (int s = 0; s < 8; ++s)
        fx->sim.setReg(80 + s, sectors[s]);
    fx->sim.setReg(276, 0b101);   // Green and Blue: state 5, sector 5
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QTableWidget* table = ui->hallTableWidget;
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 8);
    QStringList codes;
    for (int c = 0; c < 8; ++c)
        codes.append(table->item(1, c)->text());
    QCOMPARE(codes, QStringList({ "001", "011", "010", "110", "100", "101", "000", "111" }));
    const auto selected = [table]() {
        QList<int> columns;
        for (const QModelIndex& index : table->selectionModel()->selectedColumns())
            columns.append(index.column());
        return columns;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selected(), QList<int>({ 5 }), 3000);
    fx->sim.setReg(276, 0b011);   // state 3, sector 1
    QTRY_COMPARE_WITH_TIMEOUT(selected(), QList<int>({ 1 }), 3000);
}

void TstDashboard::tabChangeActions()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    const QList<QAction*> files = { ui->exportXML, ui->importXML, ui->advanced_Export, ui->advanced_Import };

    // No valid model yet: leaving enables the file actions, not autotune.
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    for (QAction* action : files)
        QVERIFY(!action->isEnabled());
    QVERIFY(!ui->autotuneAction->isEnabled());
    QVERIFY(ui->dashboardExportPlot->isEnabled());
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setCurrentIndex(1);
    for (QAction* action : files)
        QVERIFY(action->isEnabled());
    QVERIFY(!ui->autotuneAction->isEnabled());

    connectWindow(window);
    QVERIFY(window.device()->isValid());
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QVERIFY(!ui->autotuneAction->isEnabled());
    ui->tabWidget->setCurrentIndex(0);
    QVERIFY(ui->autotuneAction->isEnabled());
    for (QAction* action : files)
        QVERIFY(action->isEnabled());
}

// Connecting and reading the model while the Dashboard is shown must not
// bring back the actions the Dashboard holds off.
void TstDashboard::actionsStayOffWhileOnDashboard()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    const QList<QAction*> held = { ui->autotuneAction, ui->exportXML, ui->importXML, ui->advanced_Export,
                                   ui->advanced_Import };
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    connectWindow(window);
    QVERIFY(window.device()->isValid());
    for (QAction* action : held)
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    // A second read-all validates the model again.
    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    window.onReadAllClicked();
    QTRY_VERIFY_WITH_TIMEOUT(readDone.size() >= 1, 10000);
    for (QAction* action : held)
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    ui->tabWidget->setCurrentIndex(0);
    for (QAction* action : held)
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
}

void TstDashboard::graphingPausesAndResumes()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    DashboardPlot* plot = window.dashboard()->plot();
    startGraphing(window, 2);

    // Another tab pauses; coming back resumes with a marker.
    ui->tabWidget->setCurrentIndex(0);
    QVERIFY(!plot->isGraphing());
    QCOMPARE(ui->dashboardStartStopButton->text(), QStringLiteral("Resume Graphing"));
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QVERIFY(plot->isGraphing());
    QCOMPARE(ui->dashboardStartStopButton->text(), QStringLiteral("Pause Graphing"));
    QTRY_COMPARE_WITH_TIMEOUT(plot->markerCount(), 1, 5000);

    // The parameter editor pauses too, and its closing resumes.
    window.launchCustomParameterEdit();
    QVERIFY(!plot->isGraphing());
    QVERIFY(!window.dashboard()->refreshTimer()->isActive());
    window.findChild<QDialog*>()->done(1);
    QVERIFY(plot->isGraphing());
    QVERIFY(window.dashboard()->refreshTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(plot->markerCount(), 2, 5000);

    // Losing the controller pauses; getting it back resumes.
    window.portSelector()->setCurrentIndex(0);
    QVERIFY(!plot->isGraphing());
    QVERIFY(!ui->dashboardStartStopButton->isEnabled());
    reconnect(window);
    QVERIFY(plot->isGraphing());
    QTRY_COMPARE_WITH_TIMEOUT(plot->markerCount(), 3, 5000);
}

// The parameter editor pauses the Dashboard while it is open. Whatever
// happens meanwhile (the user goes back to the Dashboard, the controller is
// lost and found again), after it closes graphing runs and samples.
void TstDashboard::editorOverDashboard()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    DashboardPlot* plot = window.dashboard()->plot();
    startGraphing(window, 1);
    QDialog* editor = nullptr;
    const auto samplesGrow = [&]() {
        const qsizetype before = plot->sampleCount();
        QTRY_VERIFY_WITH_TIMEOUT(plot->sampleCount() >= before + 2, 5000);
    };

    // Back to the Dashboard by another tab while the editor is open.
    window.launchCustomParameterEdit();
    editor = window.findChild<QDialog*>();
    QVERIFY(editor && !plot->isGraphing());
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QVERIFY(plot->isGraphing());
    editor->done(1);
    QVERIFY(plot->isGraphing());
    QCOMPARE(ui->dashboardStartStopButton->text(), QStringLiteral("Pause Graphing"));
    samplesGrow();

    // The controller lost and found while the editor is open: graphing
    // resumes when the editor closes, not before.
    window.launchCustomParameterEdit();
    QVERIFY(!plot->isGraphing());
    reconnect(window);
    QVERIFY(!plot->isGraphing());
    editor->done(1);
    QVERIFY(plot->isGraphing());
    QCOMPARE(ui->dashboardStartStopButton->text(), QStringLiteral("Pause Graphing"));
    samplesGrow();
}

// A tab inserted or removed before the Dashboard moves its index while it
// stays on screen: it keeps refreshing, its values follow the controller.
void TstDashboard::tabsComingAndGoing_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("controller without the Temperature tab connected")
        << QStringLiteral("model_kestrovaine_5857.txt") << QStringLiteral("connect");
    QTest::newRow("Show PAS Tab unticked") << QStringLiteral("default.txt") << QStringLiteral("pas");
    QTest::newRow("factory mode turned on") << QStringLiteral("model_kestrovaine_5857.txt")
                                            << QStringLiteral("factory on");
    QTest::newRow("factory mode turned off") << QStringLiteral("model_kestrovaine_5857.txt")
                                             << QStringLiteral("factory off");
}

void TstDashboard::tabsComingAndGoing()
{
    QFETCH(QString, profile);
    QFETCH(QString, trigger);
    // A fixture of its own for the profile; the first one goes first, since
    // it takes the working directory back with it.
    fx.reset();
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyDashTabs")), kvtest::profilePath(profile)));
    writeSettings(kvtest::FIRST_RUN_DONE + QStringLiteral("factoryPassword=dash-tabs\n"));
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    QTabWidget* tabs = ui->tabWidget;
    QWidget* temperaturePage = window.temperature()->page();
    window.accessLevel()->setPasswordPrompt([](QWidget*) { return QStringLiteral("dash-tabs"); });
    const int pagesBefore = tabs->count();

    if (trigger == QLatin1String("connect")) {
        tabs->setCurrentWidget(ui->dashboardScreen);
        connectWindow(window);
        // The read-all at connection took the Temperature tab away.
        QCOMPARE(tabs->indexOf(temperaturePage), -1);
        QCOMPARE(tabs->count(), pagesBefore - 1);
    } else {
        connectWindow(window);
        tabs->setCurrentWidget(ui->dashboardScreen);
        waitForBlockReads(2);
        const int pages = tabs->count();
        if (trigger == QLatin1String("pas")) {
            QVERIFY(ui->show_pas_tab->isChecked());
            ui->show_pas_tab->trigger();
            QCOMPARE(tabs->indexOf(ui->pasScreen), -1);
            QCOMPARE(tabs->count(), pages - 1);
        } else {
            QCOMPARE(tabs->indexOf(temperaturePage), -1);
            ui->factory_Mode->trigger();
            QVERIFY(window.accessLevel()->isFactoryMode());
            QVERIFY(tabs->indexOf(temperaturePage) >= 0);
            QCOMPARE(tabs->count(), pages + 1);
            if (trigger == QLatin1String("factory off")) {
                waitForBlockReads(2);
                // This controller has no temperature sensing: the tab goes.
                ui->factory_Mode->trigger();
                QVERIFY(!window.accessLevel()->isFactoryMode());
                QCOMPARE(tabs->indexOf(temperaturePage), -1);
                QCOMPARE(tabs->count(), pages);
            }
        }
    }

    QCOMPARE(tabs->currentWidget(), ui->dashboardScreen);
    QCOMPARE(tabs->currentIndex(), window.tabIndices().dashboard);
    QVERIFY(window.dashboard()->isEntered());
    QVERIFY(window.dashboard()->refreshTimer()->isActive());
    QVERIFY(window.dashboard()->plot()->samplingTimer()->isActive());
    // New reads arrive and the rows show them.
    waitForBlockReads(3);
    fx->sim.setReg(263, 4321);   // Motor RPM
    QTRY_COMPARE_WITH_TIMEOUT(ui->doubleSpinBox_38->value(), 4321.0, 5000);
}

void TstDashboard::exportButton()
{
    MainWindow window;
    fx->sim.setReg(266, 0);   // no battery current
    Ui::MainWindow* ui = window.form();
    DashboardPlot* plot = window.dashboard()->plot();
    startGraphing(window, 3);
    QTest::mouseClick(ui->dashboardStartStopButton, Qt::LeftButton);

    QString answer = fx->folder.filePath(QStringLiteral("plot.txt"));
    plot->setSaveFileNameHook([&](QWidget*, const QString&, const QString&, const QString&) { return answer; });
    QTest::mouseClick(ui->dashboardExportPlot, Qt::LeftButton);
    QFile file(answer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("Time(s)\tInterrupted\tMotor RPM(RPM)\tBattery Voltage(V)\tBattery Current(A)\t\n"));
    QCOMPARE(text.count('\n'), int(plot->sampleCount()) + 1);
    // The default profile's battery (raw 1677: 52.41 V), no current.
    QVERIFY(text.split('\n').at(1).endsWith("\t52.41\t0\t"));

    // A file that cannot be written: a critical box says so.
    BoxAnswerer boxes;
    answer = fx->folder.filePath(QStringLiteral("no such folder/plot.txt"));
    QTest::mouseClick(ui->dashboardExportPlot, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Export Error"));
    QCOMPARE(boxes.seen.first().text, QStringLiteral("Failed to open file"));
    QCOMPARE(boxes.seen.first().icon, int(QMessageBox::Critical));
}

// Showing a value never clips it: a box widens its range for a register
// that holds more.
void TstDashboard::valuesBeyondTheBoxRange()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    fx->sim.setReg(263, 12000);                     // Motor RPM
    fx->sim.setReg(268, uint16_t(int16_t(-15000)));  // Battery Power, signed
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    QTRY_COMPARE_WITH_TIMEOUT(ui->doubleSpinBox_38->value(), 12000.0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(ui->doubleSpinBox_batpow->value(), -15000.0, 3000);
    // An unsigned register's box keeps the form's minimum.
    QCOMPARE(ui->doubleSpinBox_13->minimum(), 0.0);
    // The box never writes back.
    QCOMPARE(window.device()->getParameter(263)->getRegisterValue(), 12000);
}

// While the window is shown on the Dashboard, the reply lines wait; the Dev
// Screen shows them, newest last, when it is opened.
void TstDashboard::devScreenLinesShownLater()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    connectWindow(window);
    ui->tabWidget->setCurrentIndex(DASHBOARD);
    waitForBlockReads(1);
    const QString before = ui->replyText->toPlainText();
    waitForBlockReads(3);
    QCOMPARE(ui->replyText->toPlainText(), before);

    ui->tabWidget->setCurrentIndex(DEV_SCREEN);
    const QString shown = ui->replyText->toPlainText();
    QVERIFY(shown.size() > before.size());
    QVERIFY(shown.contains(QStringLiteral("Addr: 339")));
    QVERIFY(ui->replyText->blockCount() <= 10000);
    QVERIFY(ui->replyText->textCursor().atEnd());
}

QTEST_MAIN(TstDashboard)
#include "tst_dashboard.moc"
