#include "pastab.h"

#include <QDoubleSpinBox>
#include <QTabWidget>

#include "assistlevelchart.h"
#include "assistlevelgraph.h"
#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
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
        powerWrappers.append(new SpinBoxWrapper(ui->vehicleMaxPasPowerSpinbox, box, SpinBoxWrapper::Power, this));

    Parameter* sensorType = window->device()->getParameter(PEDAL_SENSOR_TYPE_ADDR);
    connect(sensorType, &Parameter::displayChanged, this, &PasTab::updateAssistWrappers);
    connect(window->linkEngine(), &KestrovaineCom::readAllComplete, this, &PasTab::updateAssistWrappers);
    updateAssistWrappers();
}

bool PasTab::isCadenceSensor(int sensorType)
{
    return sensorType == 0 || sensorType == 1 || sensorType == 4 || sensorType == 6;
}

void PasTab::updateAssistWrappers()
{
    const int sensorType = window->device()->getParameter(PEDAL_SENSOR_TYPE_ADDR)->getRegisterValue();
    for (SpinBoxWrapper* wrapper : powerWrappers) {
        if (isCadenceSensor(sensorType))
            wrapper->changeWrapperType(SpinBoxWrapper::Power, ui->vehicleMaxPasPowerSpinbox);
        else
            wrapper->changeWrapperType(SpinBoxWrapper::Multiplier, ui->torque_pedalgain_spinbox);
    }
}
