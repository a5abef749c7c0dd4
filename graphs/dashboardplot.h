#ifndef DASHBOARDPLOT_H
#define DASHBOARDPLOT_H

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class Kestrovaine;
class KestrovaineCom;
class EnvelopeGraph;
class QCPGraph;
class QCPItemStraightLine;
class QCustomPlot;
class QIODevice;
class QTimer;

// Drives the Dashboard's live plot on the form's QCustomPlot: the 200 ms
// sampling timer, one time series per chosen register on the left or right
// value axis, start, pause and resume with the paused time cut out of the
// time axis, a dashed marker where graphing resumed, clearing, and the
// tab-separated export of everything recorded.
//
// Values come from the device model only; the main window keeps them fresh
// by reading the dashboard block on every tick. The recording keeps every
// sample for the export, while the graphs draw a decimated envelope of it
// (EnvelopeGraph), so a tick costs the same after hours as after seconds.
class DashboardPlot : public QWidget
{
    Q_OBJECT

public:
    // Monotonic milliseconds. The time axis is measured with it.
    using Clock = std::function<qint64()>;
    // Asks for the export file: (parent, caption, proposed path, filter) ->
    // chosen path, empty when cancelled.
    using SaveFileNameHook =
        std::function<QString(QWidget* parent, const QString& caption, const QString& path, const QString& filter)>;

    // Key of the interruption series among the series and the recordings.
    static constexpr int INTERRUPTION_KEY = -1;
    static constexpr int SAMPLING_INTERVAL_MS = 200;

    DashboardPlot(QWidget* parent, KestrovaineCom* link, Kestrovaine* device, QCustomPlot* plot);
    ~DashboardPlot() override;

    // Starts the sampling timer and marks graphing as not running; true when
    // graphing was interrupted (tab change or disconnect) and the controller
    // counts as connected, i.e. graphing should resume.
    bool changedToDashboard(bool connected);
    // Stops the sampling timer; remembers a running graph as interrupted by
    // the tab change. Returns whether graphing runs.
    bool changedFromDashboard();
    // Remembers a running graph as interrupted by the disconnect. Returns
    // whether graphing runs.
    bool controllerDisconnected();
    // Either interruption is remembered.
    bool getTabchangeOrDisconnect() const;
    void enableTimerStart(bool start);
    // Takes one sample of every plotted register (only while graphing runs).
    void readDashboardValues();

    // The register's series takes the register's current name, keeping what
    // it recorded.
    void renameSeries(int address);

    // The standard pen colours, in the order new series take them.
    static QList<QColor> standardColours();

    // Writes the export (header and one line per sample) to an open device;
    // false when a write fails.
    bool writeExport(QIODevice* device) const;

    // State, for the window and for tests.
    bool isGraphing() const { return m_running; }
    bool isMarkerPending() const { return m_markerPending; }
    bool hasSeries(int address) const;
    QCPGraph* series(int address) const;
    // Plotted registers in ascending order (the interruption series left out).
    QList<int> plottedAddresses() const;
    qsizetype sampleCount() const { return m_sampleTimes.size(); }
    QList<QColor> colourPool() const { return m_colourPool; }
    int markerCount() const { return int(m_markers.size()); }
    QString exportFolder() const { return m_exportFolder; }
    QTimer* samplingTimer() const { return m_timer; }
    QCustomPlot* customPlot() const { return m_plot; }

    // Test hooks: an empty function restores the default (the monotonic
    // clock started with the plot, the platform's save dialog).
    void setClock(Clock clock);
    void setSaveFileNameHook(SaveFileNameHook hook);
    void setExportFolder(const QString& folder) { m_exportFolder = folder; }

signals:
    void timeout();
    void startStopButtonText(QString text);
    // An export could not be written.
    void errorPopup(QString title, QString text);

public slots:
    void onGraphStartStopClicked();
    void clearGraphData();
    void exportDashboardGraphData();
    // Shows, moves or hides the row's register by the row's plot selector
    // (0 none, 1 left axis, 2 right axis). Moving or hiding drops what the
    // series recorded.
    void dashboardAddRemovePlotParameter(QWidget* row);
    void handleTimeout();

protected:
    // Passes wheel events over the plot on to the page (see the constructor).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What one register's series recorded: a value for every sample from
    // firstSample on (series sample every tick from the moment they exist).
    struct Recording {
        qsizetype firstSample = 0;
        QVector<double> values;
    };

    qint64 now() const;
    void showDashParameter(int address, EnvelopeGraph* graph);
    void hideDashParameter(int address);
    QColor takeColour();
    void giveColourBack(const QColor& colour);
    void drawMarker(double t);
    void resetAxes();

    KestrovaineCom* m_link;
    Kestrovaine* m_device;
    QCustomPlot* m_plot;
    QTimer* m_timer;

    bool m_running = false;
    bool m_markerPending = false;
    bool m_interruptedByDisconnect = false;
    bool m_interruptedByTabChange = false;
    // Graphing has started since construction or the last clear while
    // paused; m_startTime is valid only then.
    bool m_started = false;
    qint64 m_startTime = 0;
    qint64 m_pauseTime = 0;

    QMap<int, QCPGraph*> m_series;
    QMap<int, Recording> m_recordings;
    // The register series' graphs (the interruption series left out).
    QMap<int, EnvelopeGraph*> m_envelopes;
    QVector<double> m_sampleTimes;
    // Samples at which an interruption marker was drawn, ascending.
    QVector<qsizetype> m_interruptedSamples;
    QList<QCPItemStraightLine*> m_markers;
    QList<QColor> m_colourPool;
    // Next standard colour handed out while the pool is empty.
    int m_cycledColour = 0;
    QString m_exportFolder;

    QElapsedTimer m_monotonic;
    Clock m_clock;
    SaveFileNameHook m_saveFileName;
};

#endif // DASHBOARDPLOT_H
