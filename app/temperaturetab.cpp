#include "temperaturetab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include "accesslevel.h"
#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "registerbinding.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "temperaturesensor.h"
#include "temperaturevoltagemapping.h"
#include "throttlegraph.h"
#include "ui_mainwindow.h"

namespace {

// Position of the Temperature tab while it is in the tab widget.
constexpr int TEMPERATURE_TAB_INDEX = 2;

// The value boxes of registers 93 to 98.
const char* const VOLTAGE_BOXES[] = { "volts_0_deg",  "volts_25_deg",  "volts_50_deg",
                                      "volts_75_deg", "volts_100_deg", "volts_125_deg" };
// What the sensing switch enables besides the voltages.
const char* const SENSING_WIDGETS[] = { "temperature_trip_threshold", "temperature_foldback_start",
                                        "temperature_foldback_end", "motor_temperature",
                                        "comboBox_tempSensorType" };

} // namespace

TemperatureTab::TemperatureTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
    , temperatureTabTitle(QStringLiteral("Temperature"))
{
    temperatureTabPage = ui->tabWidget->widget(TEMPERATURE_TAB_INDEX);
}

bool TemperatureTab::isPresent() const
{
    return ui->tabWidget->indexOf(temperatureTabPage) > 0;
}

QWidget* TemperatureTab::findInParameters(const char* name) const
{
    return ui->temperatureParameters->findChild<QWidget*>(QString::fromLatin1(name));
}

QComboBox* TemperatureTab::presetBox() const
{
    return ui->temperatureParameters->findChild<QComboBox*>(QStringLiteral("comboBox_tempSensorType"));
}

QList<QWidget*> TemperatureTab::voltageBoxes() const
{
    QList<QWidget*> boxes;
    for (const char* name : VOLTAGE_BOXES) {
        if (QWidget* box = findInParameters(name))
            boxes << box;
    }
    return boxes;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TemperatureTab::initDraggableGraphs()
{
    Kestrovaine* device = window->device();
    QTabWidget* tabs = ui->tabWidget;
    if (ThrottleGraph* throttle = tabs->findChild<ThrottleGraph*>())
        throttle->initialize(device);
    if (SensorlessStartingGraph* starting = tabs->findChild<SensorlessStartingGraph*>())
        starting->initialize(device);
    if (TemperatureFeedbackGraph* curve = tabs->findChild<TemperatureFeedbackGraph*>())
        curve->initialize(device);

    QComboBox* box = presetBox();
    if (!box || temperatureMapping)
        return;

    temperatureMapping = new TemperatureVoltageMapping(device, this);
    temperatureMapping->importFromJSON();
    temperatureMapping->importFromController();
    for (int i = 0; i < temperatureMapping->count(); ++i)
        box->insertItem(i, temperatureMapping->sensor(i)->getName());
    // The first insertion selected the first preset before this link
    // existed: nothing has been written.
    connect(box, &QComboBox::currentIndexChanged, this, &TemperatureTab::tempSensorTypeChanged);
    box->setMinimumSize(box->minimumSizeHint());

    KestrovaineCom* link = window->linkEngine();
    connect(link, &KestrovaineCom::readAllComplete, this, &TemperatureTab::showTempSensorControllerVals);
    connect(link, &KestrovaineCom::flashSaveComplete, this, &TemperatureTab::showTempSensorControllerVals);
    connect(device, &Kestrovaine::resetTempSensorDropdown, this, &TemperatureTab::showTempSensorControllerVals);
}

void TemperatureTab::connectReadButton()
{
    connect(ui->readMotorTemp, &QPushButton::clicked, this, &TemperatureTab::readMotorTemp);
}

// ---------------------------------------------------------------------------
// Thermistor presets
// ---------------------------------------------------------------------------

void TemperatureTab::tempSensorTypeChanged(int index)
{
    TemperatureSensor* sensor = temperatureMapping ? temperatureMapping->sensor(index) : nullptr;
    if (!sensor)
        return;
    const float* voltages = sensor->getMapping();
    Kestrovaine* device = window->device();
    for (int i = 0; i < TemperatureSensor::NUM_POINTS; ++i) {
        Parameter* parameter = device->getParameter(TEMPERATURE_VOLTAGE_ADDRS[i]);
        if (!parameter)
            continue;
        const double voltage = voltages[i];
        // A register that already shows the voltage is left alone, so that
        // choosing the curve it holds writes nothing.
        if (RegisterBinding::sameValue(parameter->roundValue(voltage), parameter->getValue()))
            continue;
        parameter->setValue(voltage);
    }
    enableVoltageBoxes(index);
}

// Only the controller's own curve can be edited value by value.
void TemperatureTab::enableVoltageBoxes(int index)
{
    QComboBox* box = presetBox();
    const bool editable = box && index == box->count() - 1;
    for (QWidget* voltage : voltageBoxes())
        voltage->setEnabled(editable);
}

void TemperatureTab::showTempSensorControllerVals()
{
    QComboBox* box = presetBox();
    if (!temperatureMapping || !box)
        return;
    temperatureMapping->importFromController();
    box->setCurrentIndex(box->count() - 1);
}

// ---------------------------------------------------------------------------
// Sensing switch, reading, tab
// ---------------------------------------------------------------------------

void TemperatureTab::on_TempSensingBox_stateChanged(int state)
{
    const bool on = state != Qt::Unchecked;
    for (const char* name : SENSING_WIDGETS) {
        if (QWidget* widget = findInParameters(name))
            widget->setEnabled(on);
    }
    if (!on) {
        for (QWidget* voltage : voltageBoxes())
            voltage->setEnabled(false);
        return;
    }

    QComboBox* box = presetBox();
    if (!temperatureMapping || !box)
        return;
    // Switched on by the user: the selected preset is applied. Switched on
    // because register 212 was read or otherwise updated: the registers
    // keep what they hold and only the boxes follow.
    if (ParameterBinding::isShowing(ui->TempSensingBox))
        enableVoltageBoxes(box->currentIndex());
    else
        tempSensorTypeChanged(box->currentIndex());
}

void TemperatureTab::readMotorTemp()
{
    KestrovaineCom* link = window->linkEngine();
    link->oneRead(MOTOR_TEMPERATURE_ADDR, 1);
    link->oneRead(MOTOR_TMP_SENSOR_VOLTAGE_ADDR, 1);
}

void TemperatureTab::updateTemperatureTabVisibility()
{
    TabIndices& indices = window->tabIndices();
    QTabWidget* tabs = ui->tabWidget;
    if (!window->device()->needsTemperatureTab()) {
        const int index = tabs->indexOf(temperatureTabPage);
        const bool factoryMode = window->accessLevel() && window->accessLevel()->isFactoryMode();
        if (!factoryMode && index > 0) {
            tabs->removeTab(index);
            --indices.pas;
            --indices.dashboard;
            --indices.devScreen;
        }
        return;
    }
    if (tabs->indexOf(temperatureTabPage) < 0) {
        tabs->insertTab(TEMPERATURE_TAB_INDEX, temperatureTabPage, temperatureTabTitle);
        ++indices.pas;
        ++indices.dashboard;
        ++indices.devScreen;
        window->emitResizeEvent();
        window->emitResizeEvent();
    }
}
