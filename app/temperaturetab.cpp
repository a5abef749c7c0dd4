#include "temperaturetab.h"

#include <QTabWidget>

#include "mainwindow.h"
#include "sensorlessstartinggraph.h"
#include "throttlegraph.h"
#include "ui_mainwindow.h"

namespace {

// Position of the Temperature tab while it is in the tab widget.
constexpr int TEMPERATURE_TAB_INDEX = 2;

} // namespace

TemperatureTab::TemperatureTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , temperatureTabTitle(QStringLiteral("Temperature"))
{
    temperatureTabPage = window->form()->tabWidget->widget(TEMPERATURE_TAB_INDEX);
}

void TemperatureTab::initDraggableGraphs()
{
    QTabWidget* tabs = window->form()->tabWidget;
    if (ThrottleGraph* throttle = tabs->findChild<ThrottleGraph*>())
        throttle->initialize(window->device());
    if (SensorlessStartingGraph* starting = tabs->findChild<SensorlessStartingGraph*>())
        starting->initialize(window->device());
}
