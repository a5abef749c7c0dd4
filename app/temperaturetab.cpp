#include "temperaturetab.h"

#include <QTabWidget>

#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

// Position of the Temperature tab while it is in the tab widget.
constexpr int TEMPERATURE_TAB_INDEX = 2;

} // namespace

TemperatureTab::TemperatureTab(MainWindow* window)
    : QObject(window)
    , temperatureTabTitle(QStringLiteral("Temperature"))
{
    temperatureTabPage = window->form()->tabWidget->widget(TEMPERATURE_TAB_INDEX);
}
