#include "pastab.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>

#include "assistlevelchart.h"
#include "assistlevelgraph.h"
#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "registerbinding.h"
#include "spinboxwrapper.h"
#include "ui_mainwindow.h"

namespace {

// Pedal Sensor Type (211): the cadence sensors and the wheel torque sensor.
constexpr int WHEEL_TORQUE_SENSOR = 5;
// Control Command Source (208).
constexpr int THROTTLE_COMMAND = 1;
constexpr int FIRST_PEDAL_COMMAND = 2;
// Display protocol "KM5S" and assist mode source "Display".
constexpr int KM5S_DISPLAY = 8;
constexpr int ASSIST_FROM_DISPLAY = 2;
// Features (212): Disable KM5 Speed Limits.
constexpr int DISABLE_KM5_SPEED_LIMITS = 1 << 15;

} // namespace

PasTab::PasTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
    , pasTabTitle(QStringLiteral("PAS Setup"))
{
    pasTabPage = ui->tabWidget->widget(window->tabIndices().pas);
}

int PasTab::raw(int address) const
{
    Parameter* parameter = window->device()->getParameter(address);
    return parameter ? parameter->getRegisterValue() : 0;
}

bool PasTab::isCadenceSensor(int pedalSensorType)
{
    return pedalSensorType == 0 || pedalSensorType == 1 || pedalSensorType == 4 || pedalSensorType == 6;
}

bool PasTab::isWheelTorqueSensor(int pedalSensorType)
{
    return pedalSensorType == WHEEL_TORQUE_SENSOR;
}

bool PasTab::isThrottleCommand(int commandSource)
{
    return commandSource == THROTTLE_COMMAND;
}

bool PasTab::isPedalCommand(int commandSource)
{
    return commandSource >= FIRST_PEDAL_COMMAND;
}

int PasTab::displayRegister() const
{
    return window->device()->displayOnCom2() ? ALTERNATE_DISPLAY_PROTOCOL_2_ADDR : ALTERNATE_DISPLAY_PROTOCOL_ADDR;
}

bool PasTab::isKM5SConfiguration() const
{
    return raw(displayRegister()) == KM5S_DISPLAY && raw(ASSIST_MODE_SRC_ADDR) == ASSIST_FROM_DISPLAY;
}

bool PasTab::isPresent() const
{
    return ui->tabWidget->indexOf(pasTabPage) > 0;
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void PasTab::initializePAS_UI()
{
    Kestrovaine* device = window->device();
    KestrovaineCom* link = window->linkEngine();

    // The Dashboard's pedal rows show while the tab is present, from the
    // start as after the tab came back.
    showDashboardPedalRows(isPresent());

    ui->pedal_assist_type->insertItem(0, QStringLiteral(" "));
    // The loader applies a preset file only when the user picks one; the
    // blank item 0 applies nothing.
    pasDeviceLoader = new PasDeviceLoader(window, ui->pedal_assist_type, window->xmlTranslator());
    pasDeviceLoader->setParent(this);
    connect(link, &KestrovaineCom::readAllComplete, this, &PasTab::resetPasDeviceDropdown);
    connect(link, &KestrovaineCom::flashSaveComplete, this, &PasTab::resetPasDeviceDropdown);
    connect(device, &Kestrovaine::resetPasDeviceDropdown, this, &PasTab::resetPasDeviceDropdown);

    chart = new AssistLevelChart(window, ui->assistLevelChart1, device);

    connect(device->getParameter(CONTROL_COMMAND_SRC_ADDR), &Parameter::displayChanged, this,
            &PasTab::updatePASTabUI);
    connect(device->getParameter(PEDAL_SENSOR_TYPE_ADDR), &Parameter::displayChanged, this,
            &PasTab::updatePASTabUI);
    connect(link, &KestrovaineCom::readAllComplete, this, &PasTab::updatePASTabUI);

    updateAssistLevelEditable();

    ui->numAssistLevels->insertItem(0, QStringLiteral("5"));
    ui->numAssistLevels->insertItem(1, QStringLiteral("9"));
    connect(ui->numAssistLevels, &QComboBox::currentTextChanged, this, &PasTab::numAssistLevelsChanged);
    ui->numAssistLevels->setCurrentIndex(ui->numAssistLevels->count() - 1);

    connect(ui->usingKM5S, &QCheckBox::stateChanged, this, &PasTab::KM5SCheckboxChanged);
    for (int address : { ALTERNATE_DISPLAY_PROTOCOL_ADDR, ALTERNATE_DISPLAY_PROTOCOL_2_ADDR, ASSIST_MODE_SRC_ADDR })
        connect(device->getParameter(address), &Parameter::displayChanged, this, &PasTab::KM5SValueChanged);
}

void PasTab::connectRegisterHandlers()
{
    Kestrovaine* device = window->device();
    connect(device->getParameter(CONTROL_COMMAND_SRC_ADDR), &Parameter::displayChanged, this,
            [this]() { autoPASTabVisibility(); });
    connect(device->getParameter(ASSIST_MODE_SRC_ADDR), &Parameter::valueSet, this,
            [this]() { updateAssistLevelEditable(); });
}

void PasTab::createPowerWrappers()
{
    for (QDoubleSpinBox* box : { ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                 ui->highAssistPowerPASSpinbox })
        powerWrappers.append(new SpinBoxWrapper(ui->vehicleMaxPasPowerSpinbox, box, SpinBoxWrapper::Power, this));

    // From now on the layout refresh (register 208 or 211, every read-all)
    // switches them with the sensor type.
    updateAssistWrappers();
}

void PasTab::updateAssistWrappers()
{
    const bool cadence = isCadenceSensor(raw(PEDAL_SENSOR_TYPE_ADDR));
    for (SpinBoxWrapper* wrapper : std::as_const(powerWrappers)) {
        if (cadence)
            wrapper->changeWrapperType(SpinBoxWrapper::Power, ui->vehicleMaxPasPowerSpinbox);
        else
            wrapper->changeWrapperType(SpinBoxWrapper::Multiplier, ui->torque_pedalgain_spinbox);
    }
}

void PasTab::connectMaxPowerFollower()
{
    Kestrovaine* device = window->device();
    // 122 follows only what the user does to 73, on the controller whose
    // values are shown: an edit (at once), or the user's own read of it
    // (once the reply has been stored; in a read-all, once it has
    // identified the controller). A read the program starts, a
    // restore of the program's, or edits set aside and brought back move 73
    // alone.
    connect(device, &Kestrovaine::usersChange, this, [this](int address) {
        if (address == MAX_POWER_ADDR)
            updateMaxPasPowerValue();
    });
    connect(device, &Kestrovaine::usersReadStored, this, [this](int address) {
        if (address == MAX_POWER_ADDR)
            maxPowerReadPending = true;
    });
    // A read of the controller left is no read of the one found next.
    connect(device, &Kestrovaine::usersReadsDropped, this, [this]() { maxPowerReadPending = false; });
    maxPowerBinding = new RegisterBinding(this);
    maxPowerBinding->attach(device, [this]() {
        if (maxPowerReadPending)
            updateMaxPasPowerValue();
    });
    // The user's read-all follows once it has judged which controller it
    // read: 122 then follows as an edit of that controller. A read-all that
    // identified none moves nothing.
    connect(window->linkEngine(), &KestrovaineCom::readAllComplete, this, [this]() {
        if (!maxPowerReadPending)
            return;
        if (window->device()->isIdentified())
            updateMaxPasPowerValue();
        else
            maxPowerReadPending = false;
    });
}

// ---------------------------------------------------------------------------
// The tab in the tab widget
// ---------------------------------------------------------------------------

void PasTab::showDashboardPedalRows(bool show)
{
    for (QWidget* row : { ui->dashboardAveragePedalTorque, ui->dashboardAssistLevel, ui->dashboardSpeedRef })
        row->setHidden(!show);
}

void PasTab::togglePASTab(bool show)
{
    const bool present = isPresent();
    TabIndices& indices = window->tabIndices();
    if (show && !present) {
        ui->show_pas_tab->setChecked(true);
        ui->tabWidget->insertTab(indices.pas, pasTabPage, pasTabTitle);
        showDashboardPedalRows(true);
        ++indices.dashboard;
        ++indices.devScreen;
        window->emitResizeEvent();
        window->emitResizeEvent();
    } else if (!show && present) {
        ui->show_pas_tab->setChecked(false);
        ui->tabWidget->removeTab(indices.pas);
        showDashboardPedalRows(false);
        --indices.dashboard;
        --indices.devScreen;
    }
}

void PasTab::updatePASTabVisibility()
{
    togglePASTab(ui->show_pas_tab->isChecked());
}

void PasTab::autoPASTabVisibility()
{
    if (isPedalCommand(raw(CONTROL_COMMAND_SRC_ADDR)) && !ui->show_pas_tab->isChecked())
        togglePASTab(true);
}

void PasTab::resetPasDeviceDropdown()
{
    ui->pedal_assist_type->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------
// Layout by sensor type
// ---------------------------------------------------------------------------

void PasTab::updatePASTabUI()
{
    const int sensorType = raw(PEDAL_SENSOR_TYPE_ADDR);
    const bool cadence = isCadenceSensor(sensorType);
    const bool wheelTorque = isWheelTorqueSensor(sensorType);
    const bool throttle = isThrottleCommand(raw(CONTROL_COMMAND_SRC_ADDR));

    if (AssistLevelGraph* graph = ui->tabWidget->findChild<AssistLevelGraph*>())
        graph->hide();
    if (chart)
        chart->toggleMode(!cadence);
    ui->pasConfigFrame->setHidden(wheelTorque);
    ui->torqueSensorConfigFrame->setHidden(cadence);
    ui->pedal_torque_offset->setHidden(wheelTorque);
    ui->axle_torque_offset->setHidden(!(wheelTorque || throttle));
    // The row of register 179, Torque Assist Multiplier.
    ui->torque_pedalgain->setHidden(cadence && !throttle);

    updateAssistWrappers();

    numAssistLevelsChanged(ui->numAssistLevels->currentText());
}

void PasTab::numAssistLevelsChanged(const QString& text)
{
    const int levels = text.toInt();
    const QString prefix = ui->pedal_sensor_type->currentText().contains(QStringLiteral("Torque"))
        ? QStringLiteral("Torque Assist Multiplier ")
        : QStringLiteral("Max PAS Power ");

    Kestrovaine* device = window->device();
    const struct
    {
        int address;
        QLabel* label;
        const char* level;
    } assistLevels[] = {
        { ASSIST_PWR_1_ADDR, ui->lowAssistPowerLabel, "(Low)" },
        { ASSIST_PWR_2_ADDR, ui->medAssistPowerLabel, "(Mid)" },
        { ASSIST_PWR_3_ADDR, ui->highAssistPowerPASLabel, "(High)" },
    };
    // A renamed row keeps its "**" while its register is unsaved.
    const QMap<int, int> unsaved = device->getUnsavedValues();
    for (const auto& assist : assistLevels) {
        const QString name = prefix + QLatin1String(assist.level);
        device->getParameter(assist.address)->setName(name);
        assist.label->setText(unsaved.contains(assist.address) ? name + QStringLiteral("**") : name);
    }
    const QString throttleSpeed = QStringLiteral("Max Throttle-Only Speed");
    ui->highAssistSpeedTorqueThrottleLabel->setText(unsaved.contains(MAX_SPEED_ADDR) ? throttleSpeed + QStringLiteral("**")
                                                                                       : throttleSpeed);

    if (chart)
        chart->setNumLevels(levels);
}

// ---------------------------------------------------------------------------
// KM5S display
// ---------------------------------------------------------------------------

void PasTab::updateAssistLevelEditable()
{
    const bool editable = isKM5SConfiguration();
    for (QDoubleSpinBox* box : { ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                 ui->highAssistPowerPASSpinbox, ui->lowAssistSpeedSpinbox,
                                 ui->medAssistSpeedSpinbox, ui->highAssistSpeedPASSpinbox })
        box->setEnabled(editable);
}

void PasTab::KM5SCheckboxChanged(int state)
{
    Kestrovaine* device = window->device();
    if (state == Qt::Checked) {
        device->getParameter(displayRegister())->setValue(KM5S_DISPLAY);
        device->getParameter(ASSIST_MODE_SRC_ADDR)->setValue(ASSIST_FROM_DISPLAY);
        Parameter* features = device->getParameter(FEATURES_1_ADDR);
        features->setValue(features->getRegisterValue() | DISABLE_KM5_SPEED_LIMITS);
        return;
    }
    for (int address : { ASSIST_MODE_SRC_ADDR, ALTERNATE_DISPLAY_PROTOCOL_ADDR, ALTERNATE_DISPLAY_PROTOCOL_2_ADDR })
        device->getParameter(address)->setValue(0);
}

void PasTab::KM5SValueChanged()
{
    // The box only shows the registers here: its link to the writing
    // handler is cut while it follows them.
    const bool checked = isKM5SConfiguration();
    disconnect(ui->usingKM5S, &QCheckBox::stateChanged, this, &PasTab::KM5SCheckboxChanged);
    ui->usingKM5S->setChecked(checked);
    connect(ui->usingKM5S, &QCheckBox::stateChanged, this, &PasTab::KM5SCheckboxChanged);
}

// ---------------------------------------------------------------------------
// Reference PAS power
// ---------------------------------------------------------------------------

void PasTab::updateMaxPasPowerValue()
{
    Kestrovaine* device = window->device();
    // Nothing is written while a read reply is being stored: the binding's
    // correction step runs this again once the reply is in. Nothing either
    // when 122 already shows the power limit.
    if (device->isStoringReply()) {
        maxPowerReadPending = true;
        return;
    }
    // Nor while the user's read-all is under way: it may have read another
    // controller than the one identified, whose edit this would become.
    if (device->readAllUnderWay() && maxPowerReadPending)
        return;
    maxPowerReadPending = false;
    if (!maxPowerBinding)
        return;
    maxPowerBinding->writeBack(device->getParameter(MAX_PAS_POWER_ADDR),
                               device->getParameter(MAX_POWER_ADDR)->getValue());
    // Following the user's change, it is the user's edit: kept through the
    // program's reads, set aside with the controller's other edits, or none
    // where it now matches what the controller holds.
    device->takeAsUsersEdits({ MAX_PAS_POWER_ADDR });
}
