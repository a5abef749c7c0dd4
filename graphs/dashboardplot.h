#ifndef DASHBOARDPLOT_H
#define DASHBOARDPLOT_H

#include <QString>
#include <QWidget>

class Kestrovaine;
class KestrovaineCom;
class QCustomPlot;
class QTimer;

// Drives the Dashboard's live plot: the 200 ms sampling timer, the plotted
// series and their export.
//
// Placeholder: keeps the timer and the graphing state but plots nothing yet;
// the live plot proper replaces this file. The interface is final.
class DashboardPlot : public QWidget
{
    Q_OBJECT

public:
    DashboardPlot(QWidget* parent, KestrovaineCom* link, Kestrovaine* device, QCustomPlot* plot);
    ~DashboardPlot() override;

    bool changedToDashboard(bool connected);
    bool changedFromDashboard();
    bool controllerDisconnected();
    bool getTabchangeOrDisconnect() const;
    void enableTimerStart(bool start);
    void dashboardAddRemovePlotParameter(QWidget* container);

signals:
    void timeout();
    void startStopButtonText(QString text);

public slots:
    void onGraphStartStopClicked();
    void readDashboardValues();
    void clearGraphData();
    void exportDashboardGraphData();

private:
    KestrovaineCom* m_link;
    Kestrovaine* m_device;
    QCustomPlot* m_plot;
    QTimer* m_timer;
    bool m_graphing = false;
    bool m_interruptedByTabChange = false;
    bool m_interruptedByDisconnect = false;
};

#endif // DASHBOARDPLOT_H
