#include "pastab.h"

#include <QDoubleSpinBox>
#include <QTabWidget>

#include "assistlevelchart.h"
#include "assistlevelgraph.h"
#include "mainwindow.h"
#include "spinboxwrapper.h"
#include "ui_mainwindow.h"

PasTab::PasTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
    , pasTabTitle(QStringLiteral("PAS Setup"))
{
    pasTabPage = ui->tabWidget->widget(window->tabIndices().pas);
}

void PasTab::initializePAS_UI()
{
    chart = new AssistLevelChart(window, pasTabPage, window->device());
    // The tab shows the assist levels as a table; the graph view stays an
    // empty, hidden view.
    if (AssistLevelGraph* graph = ui->tabWidget->findChild<AssistLevelGraph*>())
        graph->hide();
}

void PasTab::createPowerWrappers()
{
    for (QDoubleSpinBox* box : { ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                 ui->highAssistPowerPASSpinbox })
        powerWrappers.append(new SpinBoxWrapper(ui->vehicleMaxPasPowerSpinbox, box, SpinBoxWrapper::Power));
}
