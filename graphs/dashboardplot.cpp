#include "dashboardplot.h"

#include <QTimer>

DashboardPlot::DashboardPlot(QWidget* parent, KestrovaineCom* link, Kestrovaine* device, QCustomPlot* plot)
    : QWidget(parent)
    , m_link(link)
    , m_device(device)
    , m_plot(plot)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &DashboardPlot::timeout);
    emit startStopButtonText(QStringLiteral("Start Graph"));
}

DashboardPlot::~DashboardPlot() = default;

bool DashboardPlot::changedToDashboard(bool connected)
{
    m_timer->start();
    m_graphing = false;
    return connected && getTabchangeOrDisconnect();
}

bool DashboardPlot::changedFromDashboard()
{
    m_timer->stop();
    if (m_graphing)
        m_interruptedByTabChange = true;
    return m_graphing;
}

bool DashboardPlot::controllerDisconnected()
{
    if (m_graphing)
        m_interruptedByDisconnect = true;
    return m_graphing;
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

void DashboardPlot::dashboardAddRemovePlotParameter(QWidget*)
{
}

void DashboardPlot::onGraphStartStopClicked()
{
    m_interruptedByTabChange = false;
    m_interruptedByDisconnect = false;
    m_graphing = !m_graphing;
    emit startStopButtonText(m_graphing ? QStringLiteral("Pause Graphing") : QStringLiteral("Resume Graphing"));
}

void DashboardPlot::readDashboardValues()
{
}

void DashboardPlot::clearGraphData()
{
}

void DashboardPlot::exportDashboardGraphData()
{
}
