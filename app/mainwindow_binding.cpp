// Binding of the tabs' register rows to their parameters, and the change
// markers and editing controls that follow the device model. The work itself
// is ParameterBinding's (parameterbinding.h); these are the window's entry
// points to it.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QFrame>

#include "dashboardtab.h"
#include "draggabletooltip.h"
#include "firmwarecheck.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "typedvalueentry.h"

void MainWindow::fillTabWithBitAwareSettings(QList<QFrame*> frames, WidgetMap* map)
{
    ParameterBinding::fillMap(frames, map);
}

void MainWindow::connectParameters(WidgetMap& map)
{
    // Each row's "address" property picks its parameter from the device model; a row whose address
    // has no parameter is skipped and stays unbound, with no marker width reserved and no signals
    // connected.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        int address = 0;
        ParameterBinding::intProperty(it.value(), "address", &address);
        Parameter* parameter = deviceModel->getParameter(address);
        if (!parameter)
            continue;
        ParameterBinding::reserveMarkerWidth(it.value(), parameter);
        connectParameter(it.value(), parameter);
    }
}

void MainWindow::connectParameter(QWidget* container, Parameter* parameter)
{
    // The tooltip manager may not exist yet; a row bound then gets no tooltip button, though it is
    // still connected to its parameter.
    if (tooltipManager)
        tooltipManager->insertToolTipButton(container, parameter);
    ParameterBinding::connectParameter(container, parameter, monoFont);
}

void MainWindow::setLabel(QWidget* container, int address, bool unsaved)
{
    ParameterBinding::setLabel(container, deviceModel->getParameter(address), unsaved);
}

void MainWindow::connectDisplayedParameters()
{
    connectParameters(displayedWidgets);
    // A number being typed belongs to the controller it was typed for:
    // another controller identified drops it, as it sets the other edits
    // aside for the controller they were made for.
    connect(deviceModel, &Kestrovaine::anotherControllerIdentified, this, []() { TypedValueEntry::dropTypedValues(); });
}

void MainWindow::connectAdvancedParameters()
{
    connectParameters(advancedWidgets);
    // This is a string-based connection, so the signal and slot names are checked only at run
    // time.
    connect(deviceModel->getParameter(ParameterBinding::CURRENT_REGULATOR_BANDWIDTH_ADDR), SIGNAL(valueChanged()),
            this, SLOT(currentBWChanged()));
    // Called once here so the current-regulator gate matches the value the parameter holds now,
    // before any change signals it.
    currentBWChanged();
}

void MainWindow::connectPedalAssistParameters()
{
    connectParameters(pedalAssistWidgets);
}

void MainWindow::connectTemperatureParameters()
{
    connectParameters(temperatureWidgets);
}

void MainWindow::markModifiedParameter(int address, int bit, bool original)
{
    // One change is looked up in all four row maps, since the same register can appear on more
    // than one tab.
    ParameterBinding::markModified(ui, deviceModel,
                                   { &displayedWidgets, &advancedWidgets, &pedalAssistWidgets, &temperatureWidgets },
                                   address, bit, original);
}

void MainWindow::runnerValid(bool valid)
{
    // The editing gate combines the connection state, the runner's validity and whether the
    // firmware check still allows the first-read snapshot.
    ParameterBinding::applyEditingGate(ui, deviceModel, isConnected, valid,
                                       firmwareChecker->allowsFirstReadSnapshot());
    // Only when the Dashboard has been created.
    if (dashboardTab)
        dashboardTab->holdMenuActions();
}

void MainWindow::currentBWChanged()
{
    ParameterBinding::applyCurrentRegulatorGate(ui, deviceModel);
}

void MainWindow::updateEnumParameter(QWidget* container)
{
    ParameterBinding::storeEnum(container, deviceModel);
}

void MainWindow::forgetFirstReadValues()
{
    ParameterBinding::forgetFirstRead(ui, deviceModel);
    // The firmware check is told after the binding drops the values, so its later
    // allowsFirstReadSnapshot() answers reflect the drop.
    firmwareChecker->firstReadSnapshotDropped();
}

void MainWindow::updateEnumDisplay(QWidget* container)
{
    ParameterBinding::showEnum(container, deviceModel);
}

void MainWindow::updateBitParameter(QWidget* container)
{
    ParameterBinding::storeBit(container, deviceModel);
}

void MainWindow::updateBitDisplay(QWidget* container)
{
    ParameterBinding::showBit(container, deviceModel);
}

void MainWindow::on_ratedSystemVoltageCheckBox_stateChanged(int state)
{
    // The spin box stays enabled in every state of the check box except unchecked.
    ParameterBinding::enableUnlessUnchecked(ui->doubleSpinBox_3, state);
}

void MainWindow::on_checkBox_stateChanged(int state)
{
    ParameterBinding::enableUnlessUnchecked(ui->doubleSpinBox_27, state);
}
