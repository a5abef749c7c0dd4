/*
 * Records chosen device registers while graphing runs, one sample per readDashboardValues call.
 * Each value goes into a per-register Recording and into an EnvelopeGraph on the left or right
 * axis; every series shares one vector of sample times. Pausing and resuming moves m_startTime
 * forward by the paused span, so time continues from where it stopped. The first sample after a
 * resume draws a dashed marker and stores its sample index. The interruption series, keyed
 * INTERRUPTION_KEY, sits in m_series and m_recordings from construction but never gets values. It
 * gives the legend an entry and the export a column.
 */
#include "dashboardplot.h"

#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include "kestrovaine.h"
#include "parameter.h"
#include "envelopegraph.h"
#include "pagewheel.h"
#include "qcustomplot.h"

namespace {

const char* const EXPORT_CAPTION = "Export to Tab Separated Values File";
const char* const EXPORT_FILE_NAME = "KestrovainePlot.txt";
const char* const EXPORT_FILTER = "Text files (*.txt);";
const char* const EXPORT_ERROR_TITLE = "Export Error";

// The export is written in pieces of about this size.
constexpr qsizetype EXPORT_CHUNK_BYTES = 1 << 16;
// Significant digits of the time column and of the values. Ten keep the
// millisecond of a sample after days of recording.
constexpr int TIME_DIGITS = 10;
constexpr int VALUE_DIGITS = 6;

// Width 0 is Qt's cosmetic pen, one pixel at any zoom; markers copy this pen from the hidden
// interruption graph.
QPen interruptionPen()
{
    return QPen(QBrush(Qt::black), 0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

DashboardPlot::DashboardPlot(QWidget* parent, KestrovaineCom* link, Kestrovaine* device, QCustomPlot* plot)
    : QWidget(parent)
    , m_link(link)
    , m_device(device)
    , m_plot(plot)
    , m_timer(new QTimer(this))
{
    // now() counts from here unless a clock hook is set.
    m_monotonic.start();
    m_timer->setInterval(SAMPLING_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, &DashboardPlot::handleTimeout);

    // The pool starts with all 14 standard colours; takeColour removes from its front.
    m_colourPool = standardColours();

    m_plot->yAxis2->setVisible(true);
    // Both value axes start at 0..1; sampling only ever widens them.
    m_plot->yAxis->setRange(0, 1);
    m_plot->yAxis2->setRange(0, 1);
    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    // A hidden graph with no data: its pen styles the markers, and its legend entry is shown once
    // the first marker exists.
    QCPGraph* interruption = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
    interruption->setName(QStringLiteral("Interruption"));
    interruption->setLineStyle(QCPGraph::lsImpulse);
    interruption->setPen(interruptionPen());
    interruption->setVisible(false);
    interruption->removeFromLegend();
    m_series.insert(INTERRUPTION_KEY, interruption);
    // This Recording stays empty; the export takes the interruption flags from
    // m_interruptedSamples instead.
    m_recordings.insert(INTERRUPTION_KEY, Recording());

    m_exportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    // The plot neither zooms nor pans, yet QCustomPlot accepts every wheel
    // event: the wheel over it would not scroll the page it sits on.
    m_plot->installEventFilter(this);

    emit startStopButtonText(QStringLiteral("Start Graph"));
}

DashboardPlot::~DashboardPlot() = default;

bool DashboardPlot::eventFilter(QObject* watched, QEvent* event)
{
    // QCustomPlot does not pass mouse events on to its parents: the wheel
    // scrolls the page as if the pointer were over the page beside the plot.
    if (watched == m_plot && event->type() == QEvent::Wheel
        && PageWheel::passToPage(m_plot, static_cast<QWheelEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

QList<QColor> DashboardPlot::standardColours()
{
    return { QColor(Qt::red),      QColor(Qt::blue),     QColor(Qt::green),       QColor(Qt::cyan),
             QColor(Qt::magenta),  QColor(Qt::yellow),   QColor(Qt::black),       QColor(Qt::darkRed),
             QColor(Qt::darkGreen), QColor(Qt::darkBlue), QColor(Qt::darkCyan),    QColor(Qt::darkMagenta),
             QColor(Qt::darkYellow), QColor(Qt::gray) };
}

void DashboardPlot::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DashboardPlot::setSaveFileNameHook(SaveFileNameHook hook)
{
    m_saveFileName = std::move(hook);
}

qint64 DashboardPlot::now() const
{
    // An empty std::function tests false, so setClock with an empty function falls back to the
    // elapsed time since construction.
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

// ---------------------------------------------------------------------------
// Tab changes, connection changes and the sampling timer
// ---------------------------------------------------------------------------

bool DashboardPlot::changedToDashboard(bool connected)
{
    m_timer->start();
    // Graphing is not running on arrival; the caller decides from the return value whether to
    // resume it.
    m_running = false;
    return getTabchangeOrDisconnect() && connected;
}

bool DashboardPlot::changedFromDashboard()
{
    m_timer->stop();
    // Only a graph that was running counts as interrupted.
    if (m_running)
        m_interruptedByTabChange = true;
    return m_running;
}

bool DashboardPlot::controllerDisconnected()
{
    if (m_running)
        m_interruptedByDisconnect = true;
    return m_running;
}

bool DashboardPlot::getTabchangeOrDisconnect() const
{
    return m_interruptedByTabChange || m_interruptedByDisconnect;
}

void DashboardPlot::enableTimerStart(bool start)
{
    if (start)
        m_timer->start();
    else
        m_timer->stop();
}

void DashboardPlot::handleTimeout()
{
    emit timeout();
}

// ---------------------------------------------------------------------------
// Start, pause, resume, clear
// ---------------------------------------------------------------------------

void DashboardPlot::onGraphStartStopClicked()
{
    // Example: start at 1000 ms, pause at 6000 ms (t = 5 s), resume at 9000 ms. m_startTime
    // becomes 4000, so a sample at 9200 ms gets t = 5.2 s.
    const bool wasRunning = m_running;
    m_running = !m_running;
    QString caption;
    if (wasRunning) {
        // The marker is drawn at the first sample after resuming, not at the moment of pausing.
        m_markerPending = true;
        m_pauseTime = now();
        caption = QStringLiteral("Resume Graphing");
    } else {
        // The interruptions are forgotten only here, so that one survives
        // the pause the window makes right after reporting it.
        m_interruptedByDisconnect = false;
        m_interruptedByTabChange = false;
        if (m_started) {
            m_startTime += now() - m_pauseTime;
        } else {
            m_startTime = now();
            m_started = true;
        }
        caption = QStringLiteral("Pause Graphing");
    }
    emit startStopButtonText(caption);
}

void DashboardPlot::clearGraphData()
{
    if (!m_running)
        emit startStopButtonText(QStringLiteral("Start Graph"));

    for (QCPItemStraightLine* marker : std::as_const(m_markers))
        m_plot->removeItem(marker);
    m_markers.clear();
    // Without this reset, a clear during a pause would draw a marker at the first sample of the
    // new recording.
    m_markerPending = false;
    // drawMarker puts the entry back when the next first marker is drawn.
    m_series.value(INTERRUPTION_KEY)->removeFromLegend();

    for (EnvelopeGraph* graph : std::as_const(m_envelopes))
        graph->clearSamples();
    // The keys stay and each firstSample returns to 0, matching the emptied m_sampleTimes.
    for (auto it = m_recordings.begin(); it != m_recordings.end(); ++it)
        it.value() = Recording();
    m_interruptedSamples = QVector<qsizetype>();
    m_sampleTimes = QVector<double>();

    resetAxes();

    // Running: time restarts at zero. Paused: the next resume starts a new clock instead of adding
    // the pause span.
    if (m_running) {
        m_startTime = now();
    } else {
        m_started = false;
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void DashboardPlot::resetAxes()
{
    m_plot->yAxis->setRange(0, 1);
    m_plot->yAxis2->setRange(0, 1);
    m_plot->xAxis->setRange(0, 5);
}

// ---------------------------------------------------------------------------
// Sampling
// ---------------------------------------------------------------------------

void DashboardPlot::readDashboardValues()
{
    if (!m_running)
        return;

    // Seconds since the start, with the paused spans left out.
    const double t = double(now() - m_startTime) / 1000.0;
    m_sampleTimes.append(t);
    const qsizetype index = m_sampleTimes.size() - 1;

    // The index lets the export set the Interrupted flag on exactly this sample.
    if (m_markerPending) {
        drawMarker(t);
        m_interruptedSamples.append(index);
        m_markerPending = false;
    }

    // The axes only ever grow to take in the new sample, as a rescale of
    // every graph that may only enlarge would do, without looking at the
    // samples that came before.
    bool anySeries = false;
    for (auto it = m_series.cbegin(); it != m_series.cend(); ++it) {
        if (it.key() == INTERRUPTION_KEY)
            continue;
        anySeries = true;
        const double value = m_device->getParameter(it.key())->getValue();
        m_envelopes.value(it.key())->addSample(t, value);
        m_recordings[it.key()].values.append(value);
        QCPAxis* valueAxis = it.value()->valueAxis();
        QCPRange range = valueAxis->range();
        // expand only grows the range to include the value. Example: 0..1 with value 42 becomes
        // 0..42.
        range.expand(value);
        valueAxis->setRange(range);
    }
    // The time axis grows only when a register is plotted.
    if (anySeries) {
        QCPRange range = m_plot->xAxis->range();
        range.expand(t);
        m_plot->xAxis->setRange(range);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void DashboardPlot::drawMarker(double t)
{
    QCPGraph* interruption = m_series.value(INTERRUPTION_KEY);
    auto* marker = new QCPItemStraightLine(m_plot);
    marker->point1->setAxes(m_plot->xAxis, m_plot->yAxis);
    marker->point2->setAxes(m_plot->xAxis, m_plot->yAxis);
    marker->point1->setCoords(t, 0);
    // A straight line runs endlessly through both points; the same X makes it vertical, and the
    // two Y values only fix its direction.
    marker->point2->setCoords(t, 2);
    marker->setPen(interruption->pen());
    m_markers.append(marker);

    if (m_markers.size() == 1) {
        // The legend names the markers from the first one on, in a row of
        // its own above the series.
        interruption->addToLegend();
        // The legend entry is moved into a new top row; simplify then removes the cell it left
        // empty.
        if (QCPAbstractLegendItem* item = m_plot->legend->itemWithPlottable(interruption)) {
            m_plot->legend->insertRow(0);
            m_plot->legend->addElement(0, 0, item);
            m_plot->legend->simplify();
        }
    }
}

// ---------------------------------------------------------------------------
// Series
// ---------------------------------------------------------------------------

void DashboardPlot::dashboardAddRemovePlotParameter(QWidget* row)
{
    if (!row)
        return;
    const int address = row->property("address").toInt();
    QComboBox* selector = row->findChild<QComboBox*>();

    // Hiding first means a new choice always drops the old graph and its recording. Choice 0, or a
    // row without a combo box, leaves the register hidden.
    hideDashParameter(address);
    const int choice = selector ? selector->currentIndex() : 0;
    if (choice == 1)
        showDashParameter(address, new EnvelopeGraph(m_plot->xAxis, m_plot->yAxis));
    else if (choice == 2)
        showDashParameter(address, new EnvelopeGraph(m_plot->xAxis, m_plot->yAxis2));

    m_plot->replot(QCustomPlot::rpQueuedReplot);
    // The replot is queued, so it draws with the ranges this rescale sets.
    m_plot->rescaleAxes();
}

void DashboardPlot::showDashParameter(int address, EnvelopeGraph* graph)
{
    graph->setName(m_device->getParameter(address)->getName());
    graph->setPen(QPen(takeColour(), 1));
    graph->setLineStyle(QCPGraph::lsLine);
    m_series.insert(address, graph);
    Recording recording;
    // Example: after 30 samples, firstSample is 30, so values[0] belongs to sample 30.
    recording.firstSample = m_sampleTimes.size();
    m_recordings.insert(address, recording);
    m_envelopes.insert(address, graph);
}

void DashboardPlot::hideDashParameter(int address)
{
    if (address == INTERRUPTION_KEY)
        return;
    QCPGraph* graph = m_series.value(address);
    if (!graph)
        return;
    // The colour is read before removeGraph, which deletes the graph. The envelope entry points to
    // the same object, so it goes too.
    giveColourBack(graph->pen().color());
    m_envelopes.remove(address);
    m_recordings.remove(address);
    m_series.remove(address);
    m_plot->removeGraph(graph);
}

void DashboardPlot::renameSeries(int address)
{
    if (address == INTERRUPTION_KEY)
        return;
    if (QCPGraph* graph = m_series.value(address)) {
        graph->setName(m_device->getParameter(address)->getName());
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

QColor DashboardPlot::takeColour()
{
    // Example: the 15th series finds the pool empty, gets red, and m_cycledColour moves to 1.
    if (!m_colourPool.isEmpty())
        return m_colourPool.takeFirst();
    // More series than colours: the standard colours are used again, in
    // order.
    const QList<QColor> colours = standardColours();
    const QColor colour = colours.at(m_cycledColour);
    m_cycledColour = (m_cycledColour + 1) % int(colours.size());
    return colour;
}

// Prepending makes a returned colour the next one handed out.
void DashboardPlot::giveColourBack(const QColor& colour)
{
    // A colour handed out twice comes back once.
    if (!m_colourPool.contains(colour))
        m_colourPool.prepend(colour);
}

bool DashboardPlot::hasSeries(int address) const
{
    return address != INTERRUPTION_KEY && m_series.contains(address);
}

QCPGraph* DashboardPlot::series(int address) const
{
    return m_series.value(address);
}

QList<int> DashboardPlot::plottedAddresses() const
{
    // QMap keys come in ascending order.
    QList<int> addresses = m_series.keys();
    addresses.removeAll(INTERRUPTION_KEY);
    return addresses;
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

bool DashboardPlot::writeExport(QIODevice* device) const
{
    QByteArray chunk;
    // The extra room holds the line that pushes the chunk past the flush threshold.
    chunk.reserve(EXPORT_CHUNK_BYTES + 1024);
    auto flush = [&]() {
        // A short write counts as failure, the same as an error.
        if (!chunk.isEmpty() && device->write(chunk) != chunk.size())
            return false;
        chunk.clear();
        return true;
    };

    // Every column, the last included, ends with a tab.
    chunk += "Time(s)\t";
    // INTERRUPTION_KEY is -1, so it sorts first: the Interrupted column always follows Time.
    for (auto it = m_recordings.cbegin(); it != m_recordings.cend(); ++it) {
        if (it.key() == INTERRUPTION_KEY) {
            chunk += "Interrupted\t";
        } else {
            const Parameter* parameter = m_device->getParameter(it.key());
            chunk += (parameter->getName() + QLatin1Char('(') + parameter->getUnits() + QStringLiteral(")\t")).toUtf8();
        }
    }
    chunk += '\n';

    // Columns in header order; the interruption column holds a flag for
    // every sample, a register's column its values from its first sample.
    struct Column {
        const Recording* recording;
        bool interruption;
    };
    QVector<Column> columns;
    // The pointers stay valid: the map is not changed while this const method runs.
    for (auto it = m_recordings.cbegin(); it != m_recordings.cend(); ++it)
        columns.append(Column{ &it.value(), it.key() == INTERRUPTION_KEY });

    // Cursor into the ascending m_interruptedSamples; it advances past each marked sample.
    // Example: {3, 7} flags samples 3 and 7 only.
    qsizetype nextInterruption = 0;
    for (qsizetype sample = 0; sample < m_sampleTimes.size(); ++sample) {
        chunk += QByteArray::number(m_sampleTimes.at(sample), 'g', TIME_DIGITS);
        chunk += '\t';
        for (const Column& column : std::as_const(columns)) {
            if (column.interruption) {
                const bool marked = nextInterruption < m_interruptedSamples.size()
                                    && m_interruptedSamples.at(nextInterruption) == sample;
                chunk += marked ? '1' : '0';
            } else {
                // Example: firstSample 30 and sample 10 give i = -20, so the cell is empty, but
                // its tab keeps the columns aligned.
                const qsizetype i = sample - column.recording->firstSample;
                if (i >= 0 && i < column.recording->values.size())
                    chunk += QByteArray::number(column.recording->values.at(i), 'g', VALUE_DIGITS);
            }
            chunk += '\t';
        }
        chunk += '\n';
        if (nextInterruption < m_interruptedSamples.size() && m_interruptedSamples.at(nextInterruption) == sample)
            ++nextInterruption;
        if (chunk.size() >= EXPORT_CHUNK_BYTES && !flush())
            return false;
    }
    // Writes the rest; an empty chunk returns true without writing.
    return flush();
}

void DashboardPlot::exportDashboardGraphData()
{
    const QString caption = tr(EXPORT_CAPTION);
    const QString proposed = m_exportFolder + QDir::separator() + QLatin1String(EXPORT_FILE_NAME);
    const QString filter = tr(EXPORT_FILTER);
    // The test hook replaces the platform dialog when set; an empty path means cancelled.
    const QString path = m_saveFileName ? m_saveFileName(parentWidget(), caption, proposed, filter)
                                        : QFileDialog::getSaveFileName(parentWidget(), caption, proposed, filter);
    if (path.isEmpty())
        return;
    // The folder is remembered even if the export below fails.
    m_exportFolder = QFileInfo(path).absolutePath();

    // Written to a temporary file that replaces the chosen one only when
    // complete: a failed export leaves an existing file as it was. Unbuffered,
    // every piece's write is checked (a buffered flush on commit can lose the
    // end of the file without reporting it).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        emit errorPopup(tr(EXPORT_ERROR_TITLE), tr("Failed to open file"));
        return;
    }
    if (!writeExport(&file)) {
        file.cancelWriting();
        emit errorPopup(tr(EXPORT_ERROR_TITLE), tr("Failed to write file"));
        return;
    }
    // commit can still fail when the temporary file replaces the chosen one.
    if (!file.commit())
        emit errorPopup(tr(EXPORT_ERROR_TITLE), tr("Failed to write file"));
}
