/*
 * Runs the Dashboard tab. It binds each value row to a device parameter, refreshes the rows on a
 * copy timer, queues the block read on each plot tick, and keeps the fault lamps and texts of the
 * Dashboard and Basic Setup tabs. Tab changes and the parameter editor call enter and leave. These
 * start and stop the copy timer, connect or drop the plot's timeout, and hold or release the menu
 * actions; the entered flag stops either one from running twice in a row.
 * connectDashboardParameters and connectFaultDisplay each create new timers or scenes, so each is
 * meant to run once, after the window has filled rows().
 */
#include "dashboardtab.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLCDNumber>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "bitvector.h"
#include "constants.h"
#include "dashboardplot.h"
#include "draggabletooltip.h"
#include "firmwarecheck.h"
#include "halltable.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "qled.h"
#include "ui_mainwindow.h"

namespace {

// The dashboard boxes' range: wide enough for every live value shown today,
// and widened further when a register shows more.
constexpr double VALUE_LIMIT = 9999.0;

// Plot selector items, in index order.
const char* const PLOT_CHOICES[] = { "Don't Plot", "Left Axis", "Right Axis" };

// The three analog inputs: register, the name by which the signal-source
// enumerations call the input, and the row container's object name.
struct AnalogInput {
    int address;
    const char* inputName;
    // Object name of the row, looked up under ui->dashboardParameters by updateDashboardUI.
    const char* container;
};
// updateDashboardUI compares each inputName with the enumeration text of the source registers, so
// every string must match that text exactly.
const AnalogInput ANALOG_INPUTS[] = {
    { ANALOG_1_ADDR, "Analog Input 1 (Thrt)", "dashboardAnalog1Voltage" },
    { ANALOG_2_ADDR, "Analog Input 2 (Brk1)", "dashboardAnalog2Voltage" },
    { ANALOG_3_ADDR, "Analog Input 3 (Brk2)", "dashboardAnalog3Voltage" },
};

int rowAddress(const QWidget* container)
{
    // Starts at 0, which the function returns when intProperty leaves it unset.
    int address = 0;
    ParameterBinding::intProperty(container, "address", &address);
    return address;
}

int rowBit(const QWidget* container)
{
    int bit = -1;
    // Returns -1 whenever intProperty reports failure, whatever it left in bit; -1 is also the bit
    // key that rows() uses for rows that are not lamps.
    if (!ParameterBinding::intProperty(container, "bit", &bit))
        return -1;
    return bit;
}

BitVector* asBitVector(Parameter* parameter)
{
    // Casts only after the type tag reads TypeBitVector. A null parameter or any other type gives
    // nullptr, so callers use the result as both the test and the cast.
    if (!parameter || parameter->getType() != ParameterDefinition::TypeBitVector)
        return nullptr;
    return static_cast<BitVector*>(parameter);
}

// The enumeration text of the register's raw value; empty without one.
QString enumText(Parameter* parameter)
{
    const QMap<int, QString>* defs = parameter->getEnumDefs();
    // QMap::value gives an empty string for a raw value with no entry. An unknown source therefore
    // matches no input name.
    return defs ? defs->value(parameter->getRegisterValue()) : QString();
}

// A bit of a register: through its bit definitions for a bit-vector
// register, else straight from the raw value.
bool bitIsSet(Parameter* parameter, int bit)
{
    if (BitVector* bits = asBitVector(parameter))
        return bits->getBit(bit) != 0;
    // Example: a raw value of 32 with bit 5 gives (32 >> 5) & 1 = 1, so the bit is set.
    return ((parameter->getRegisterValue() >> bit) & 1) != 0;
}

} // namespace

DashboardTab::DashboardTab(MainWindow* window)
    : QObject(window)
    , window(window)
    , ui(window->form())
    , device(window->device())
    , link(window->linkEngine())
{
    // The plot's buttons are wired here, once. Its timeout signal is linked to the tick only while
    // the tab is entered.
    dashboardPlot = new DashboardPlot(window, link, device, ui->dashboardPlot);
    connect(ui->clearGraphsButton, &QPushButton::clicked, dashboardPlot, &DashboardPlot::clearGraphData);
    connect(ui->dashboardStartStopButton, &QPushButton::clicked, this, &DashboardTab::onGraphStartStopClicked);
    connect(ui->dashboardExportPlot, &QPushButton::clicked, dashboardPlot, &DashboardPlot::exportDashboardGraphData);
    connect(dashboardPlot, &DashboardPlot::startStopButtonText, this, &DashboardTab::setStartStopText);
    connect(dashboardPlot, &DashboardPlot::errorPopup, this, &DashboardTab::showExportError);
    ui->dashboardStartStopButton->setText(MainWindow::tr("Start Graph"));
    // The page on screen when the tab is built. A later tabChanged to this same page does nothing,
    // and one to another page enters or leaves.
    shownPage = ui->tabWidget->currentWidget();
}

void DashboardTab::createHallTable()
{
    // Until this runs, hallTable is null, and enter and updateDashboardLed skip the hall table.
    hallTable = new HallTable(window, ui->hallTableWidget, device);
}

bool DashboardTab::isCurrent() const
{
    // By the page, not by its index: while a tab is inserted or removed
    // before it, the index has moved before the window's indices follow.
    return ui->tabWidget->currentWidget() == ui->dashboardScreen;
}

void DashboardTab::setMessageBoxHook(MessageBoxHook hook)
{
    messageBox = std::move(hook);
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void DashboardTab::connectDashboardParameters()
{
    // Parented to the window. A second call would leave the first timer, with its row connections,
    // running alongside the new one.
    dashboardTimer = new QTimer(window);
    dashboardTimer->setInterval(REFRESH_INTERVAL_MS);

    // Walks rows() in key order (address, bit). Rows whose address has no parameter are skipped:
    // they get no label, no plot items and no timer link.
    for (auto it = dashboardWidgets.cbegin(); it != dashboardWidgets.cend(); ++it) {
        QWidget* container = it.value();
        const int address = rowAddress(container);
        Parameter* parameter = device->getParameter(address);
        if (!parameter)
            continue;
        if (DraggableTooltipManager* tooltips = window->tooltips())
            tooltips->insertToolTipButton(container, parameter);

        if (QComboBox* selector = container->findChild<QComboBox*>()) {
            // Three items in PLOT_CHOICES order. Index 0 means the row is not plotted, and other
            // code resets selectors to 0 to drop a series.
            for (int i = 0; i < 3; ++i)
                selector->insertItem(i, MainWindow::tr(PLOT_CHOICES[i]));
            // Connected before the defaults below are set, so those setCurrentIndex calls already
            // reach dashboardAddRemovePlotParameter.
            connect(selector, &QComboBox::currentIndexChanged, dashboardPlot,
                    [this, container]() { dashboardPlot->dashboardAddRemovePlotParameter(container); });
            // Battery voltage and battery current start on the left axis (index 1), and motor RPM
            // on the right (index 2).
            if (address == BATT_VOLTAGE_ADDR || address == BATT_CURRENT_ADDR)
                selector->setCurrentIndex(1);
            else if (address == MOTOR_RPM_ADDR)
                selector->setCurrentIndex(2);
        }

        QLabel* label = container->findChild<QLabel*>();
        // Bit-vector rows are lamps. They are labelled by the bit's definition, refreshed by
        // updateDashboardLed, and get no units or range.
        if (BitVector* bits = asBitVector(parameter)) {
            if (label) {
                const QMap<int, QString>* defs = bits->getBitDefs();
                // If the bit has no definition, the label is empty.
                label->setText(defs ? defs->value(rowBit(container)) : QString());
            }
            connect(dashboardTimer, &QTimer::timeout, this, [this, container]() { updateDashboardLed(container); });
            continue;
        }
        if (label)
            label->setText(parameter->getName());
        if (QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>()) {
            connect(dashboardTimer, &QTimer::timeout, this,
                    [this, container]() { updateDashboardSpinbox(container); });
            box->setSuffix(QStringLiteral(" ") + parameter->getUnits());
            box->setDecimals(parameter->numDecimals());
            // The range starts at 0 to VALUE_LIMIT, or ±VALUE_LIMIT for signed registers.
            // updateDashboardSpinbox widens it when a value goes past either end.
            box->setMaximum(VALUE_LIMIT);
            box->setFont(window->monospaceFont());
            if (parameter->isSigned())
                box->setMinimum(-VALUE_LIMIT);
        } else if (container->findChild<QLCDNumber*>()) {
            // A row with neither a spin box nor an LCD gets no refresh link.
            connect(dashboardTimer, &QTimer::timeout, this, [this, container]() { updateDashboardLCD(container); });
        }
    }
}

// ---------------------------------------------------------------------------
// Copy tick
// ---------------------------------------------------------------------------

void DashboardTab::updateDashboardSpinbox(QWidget* container)
{
    QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>();
    if (!box)
        return;
    // Dereferenced without a null check. Only rows whose parameter was found at bind time are
    // linked to this tick.
    const double value = device->getParameter(rowAddress(container))->getValue();
    // Showing a value never clips it: a register that holds more than the
    // box's range widens the range.
    if (value > box->maximum())
        box->setMaximum(value);
    // The range is widened before setValue so the value is not clamped. Example: -12 on an
    // unsigned box (minimum 0) first lowers the minimum to -12.
    if (value < box->minimum())
        box->setMinimum(value);
    box->setValue(value);
}

void DashboardTab::updateDashboardLCD(QWidget* container)
{
    if (QLCDNumber* lcd = container->findChild<QLCDNumber*>())
        lcd->display(device->getParameter(rowAddress(container))->getValue());
}

void DashboardTab::updateDashboardLed(QWidget* container)
{
    // The LED may be missing; the hall-table update below still runs without it.
    QLed* led = container->findChild<QLed*>();
    const int address = rowAddress(container);
    const int bit = rowBit(container);
    BitVector* bits = asBitVector(device->getParameter(address));
    if (!bits)
        return;
    // For bits 0 to 2 of the digital-inputs register, each lamp's tick selects the hall column, so
    // this can run up to three times per tick.
    if (address == DIGITAL_INPUTS_ADDR && bit >= 0 && bit <= 2 && hallTable)
        hallTable->selectHallColumn(bits);
    if (led)
        led->setColor(lampColour(address, bit, bits->getBit(bit) != 0));
}

QColor DashboardTab::lampColour(int address, int bit, bool set)
{
    // Example: bit 1 of the digital inputs, when set, gives QColor(255, 255, 0, 24), a faint
    // yellow; when clear, it gives solid yellow.
    if (address == DIGITAL_INPUTS_ADDR) {
        switch (bit) {
        case 0:
            return set ? QColor(0, 255, 0, 16) : QColor(Qt::green);
        case 1:
            return set ? QColor(255, 255, 0, 24) : QColor(Qt::yellow);
        case 2:
            return set ? QColor(0, 0, 255, 16) : QColor(0, 175, 255, 255);
        default:
            break;
        }
    }
    // Every other lamp is transparent while its bit is clear.
    return set ? QColor(Qt::green) : QColor(Qt::transparent);
}

// ---------------------------------------------------------------------------
// Entering and leaving, the dashboard tick
// ---------------------------------------------------------------------------

void DashboardTab::tabChanged(int index)
{
    // The page decides, not its index. Qt reports the current index moving
    // when a tab is inserted or removed before the current one (the
    // Temperature and PAS Setup tabs come and go), and the window's indices
    // follow only afterwards: the page on screen is still the same, and so
    // is the Dashboard's state, paused by the parameter editor included.
    QWidget* const page = ui->tabWidget->widget(index);
    if (page == shownPage)
        return;
    shownPage = page;
    // A null page, when no tab is left, counts as leaving.
    if (page && page == ui->dashboardScreen)
        enter();
    else
        leave();
    // Switching to the developer screen scrolls the reply log to its end.
    if (page && page == ui->devScreen)
        ui->replyText->moveCursor(QTextCursor::End);
}

void DashboardTab::pauseForEditor()
{
    // Off the Dashboard, leave already ran at the tab change, so nothing is paused twice.
    if (isCurrent())
        leave();
}

void DashboardTab::resumeAfterEditor()
{
    // Off the Dashboard nothing resumes here; tabChanged enters when the user comes back.
    if (isCurrent())
        enter();
}

void DashboardTab::enter()
{
    // Entered already (the parameter editor closes after the user went back
    // to the Dashboard): entering again would mark running graphing as
    // stopped behind the button's back.
    if (entered)
        return;
    entered = true;
    // One link however often the tab is entered: a second one would sample
    // twice per tick.
    connect(dashboardPlot, &DashboardPlot::timeout, this, &DashboardTab::readDashboardValues, Qt::UniqueConnection);
    // Runs after entered is set, because holdMenuActions does nothing while entered is false.
    holdMenuActions();
    if (dashboardTimer)
        dashboardTimer->start();
    ui->dashboardExportPlot->setEnabled(true);
    if (hallTable)
        hallTable->calculateHallTable();
    // When changedToDashboard returns true, graphing is toggled through the same handler the
    // Start/Stop button uses.
    if (dashboardPlot->changedToDashboard(window->controllerCountsConnected()))
        onGraphStartStopClicked();
}

void DashboardTab::leave()
{
    // Cleared first, so a later holdMenuActions call made off the Dashboard no longer disables the
    // actions.
    entered = false;
    if (dashboardTimer)
        dashboardTimer->stop();
    disconnect(dashboardPlot, &DashboardPlot::timeout, this, &DashboardTab::readDashboardValues);
    // Autotune is enabled again only for a valid model; the four file actions are enabled again in
    // every case.
    if (device->isValid())
        ui->autotuneAction->setEnabled(true);
    for (QAction* action : { ui->exportXML, ui->importXML, ui->advanced_Export, ui->advanced_Import })
        action->setEnabled(true);
    // Mirrors enter: a true result from changedFromDashboard toggles graphing through the button's
    // handler.
    if (dashboardPlot->changedFromDashboard())
        onGraphStartStopClicked();
}

void DashboardTab::holdMenuActions()
{
    if (!entered)
        return;
    for (QAction* action :
         { ui->autotuneAction, ui->exportXML, ui->importXML, ui->advanced_Export, ui->advanced_Import })
        action->setEnabled(false);
}

void DashboardTab::readDashboardValues()
{
    if (!window->controllerCountsConnected())
        return;
    // While the firmware check fails, a read-all is queued. isReadAllQueued keeps each 200 ms tick
    // from queuing another one while one is waiting.
    if (!window->firmwareCheck()->isCompatible() && !link->isReadAllQueued())
        window->onReadAllClicked();
    // A fault clear's read stands in for the block read, also while it
    // waits for the clear's write to be answered.
    if (!link->isReadQueued(BLOCK_FIRST_ADDR, BLOCK_COUNT)
        && !link->isReadQueued(BLOCK_FIRST_ADDR, FAULT_CLEAR_READ_COUNT) && !link->isFaultClearWaiting())
        link->oneRead(BLOCK_FIRST_ADDR, BLOCK_COUNT);
    // The plot samples on every connected tick, whether or not a new block read was queued above.
    dashboardPlot->readDashboardValues();
}

// ---------------------------------------------------------------------------
// Analog-input and motor-temperature rows
// ---------------------------------------------------------------------------

void DashboardTab::updateDashboardUI()
{
    // Empty when the source register's value has no enumeration text; an empty text matches no
    // input name.
    const QString throttleSource = enumText(device->getParameter(THROTTLE_SENSOR_SRC_ADDR));
    const QString brakeSource = enumText(device->getParameter(REGEN_BRAKE_SRC_ADDR));
    const QString torqueSource = enumText(device->getParameter(TORQUE_SENSOR_SRC_ADDR));

    for (const AnalogInput& input : ANALOG_INPUTS) {
        QWidget* container = ui->dashboardParameters->findChild<QWidget*>(QLatin1String(input.container));
        if (!container)
            continue;
        container->show();
        const QString inputName = QLatin1String(input.inputName);
        QString name;
        // Throttle and brake on the same input get the combined name. Otherwise throttle wins over
        // brake, and brake over the torque sensor. Example: throttle and torque sensor both on
        // Analog Input 1 give "Throttle Voltage".
        if (inputName == throttleSource && inputName == brakeSource)
            name = QStringLiteral("Throttle and Brake Voltage");
        else if (inputName == throttleSource)
            name = QStringLiteral("Throttle Voltage");
        else if (inputName == brakeSource)
            name = QStringLiteral("Brake Voltage");
        else if (inputName == torqueSource)
            name = QStringLiteral("Torque Sensor Voltage");
        const bool assigned = !name.isEmpty();
        if (!assigned)
            name = inputName + QStringLiteral(" Voltage");

        Parameter* parameter = device->getParameter(input.address);
        // Compared before setName, so only an actual change of name renames the plotted series.
        const bool renamed = parameter->getName() != name;
        parameter->setName(name);
        if (QLabel* label = container->findChild<QLabel*>())
            label->setText(name);
        QComboBox* selector = container->findChild<QComboBox*>();
        if (assigned) {
            // A plotted series keeps what it recorded; only its name follows.
            if (renamed && selector && selector->currentIndex() != 0)
                dashboardPlot->renameSeries(input.address);
        } else {
            // Setting the selector to index 0 goes through the selector's currentIndexChanged link
            // to dashboardAddRemovePlotParameter. No signal fires if the index was already 0.
            container->hide();
            if (selector)
                selector->setCurrentIndex(0);
        }
    }

    // The motor-temperature row is shown only while the enable bit of the features register is
    // set. When it is hidden, its selector is reset the same way.
    if (bitIsSet(device->getParameter(FEATURES_1_ADDR), MOTOR_TEMPERATURE_ENABLE_BIT)) {
        ui->dashboardMotorTemperature->show();
    } else {
        ui->dashboardMotorTemperature->hide();
        if (QComboBox* selector = ui->dashboardMotorTemperature->findChild<QComboBox*>())
            selector->setCurrentIndex(0);
    }
}

// ---------------------------------------------------------------------------
// Fault display
// ---------------------------------------------------------------------------

void DashboardTab::connectFaultDisplay()
{
    auto* basicScene = new QGraphicsScene(window);
    auto* dashboardScene = new QGraphicsScene(window);
    // One scene per tab, so the same state is drawn as a 29-pixel lamp on Basic Setup and an
    // 18-pixel lamp on the Dashboard.
    ui->faultIndicator->setScene(basicScene);
    ui->dashboardFaultIndicator->setScene(dashboardScene);
    ui->faultIndicator->setStyleSheet(QStringLiteral("background: transparent"));
    ui->dashboardFaultIndicator->setStyleSheet(QStringLiteral("background: transparent"));
    faultCircle = basicScene->addEllipse(0, 0, 29, 29, QPen(), QBrush(Qt::green, Qt::SolidPattern));
    dashboardFaultCircle = dashboardScene->addEllipse(0, 0, 18, 18, QPen(), QBrush(Qt::green, Qt::SolidPattern));

    // Both buttons stay disabled until updateFaultStatus finds a fault bit.
    ui->clearFaults->setEnabled(false);
    ui->dashboardClearFaults->setEnabled(false);
    // A click gives a Clear Faults button the focus; remember whose it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Records only a move into a Clear Faults button from elsewhere. old may be null, and
        // setClearFaultsEnabled then clears the focus instead.
        if (now && (now == ui->clearFaults || now == ui->dashboardClearFaults) && old != now)
            focusBeforeClear = old;
    });
    // Sets the first state from the values the parameters hold now, before any displayChanged
    // signal arrives.
    updateFaultStatus(device->getParameter(FAULTS_ADDR)->getValue());

    for (int address : { FAULTS_ADDR, FAULTS_2_ADDR, WARNINGS_ADDR })
        connect(device->getParameter(address), &Parameter::displayChanged, this, &DashboardTab::updateFaultStatus);
    connect(ui->clearFaults, &QPushButton::clicked, this, &DashboardTab::onclearFaults_clicked);
    connect(ui->dashboardClearFaults, &QPushButton::clicked, this, &DashboardTab::onclearFaults_clicked);
}

QStringList DashboardTab::faultLines() const
{
    QStringList lines;
    const std::pair<int, const char*> registers[] = { { FAULTS_ADDR, "Faults[" },
                                                      { FAULTS_2_ADDR, "Faults2[" },
                                                      { WARNINGS_ADDR, "Warnings[" } };
    for (const auto& [address, prefix] : registers) {
        BitVector* bits = asBitVector(device->getParameter(address));
        const QMap<int, QString>* defs = bits ? bits->getBitDefs() : nullptr;
        // A register that is not a bit vector, or has no bit definitions, adds no lines.
        if (!defs)
            continue;
        for (auto it = defs->cbegin(); it != defs->cend(); ++it) {
            // Keys come in ascending order. Example: bit 3 of Faults set, with definition
            // "Overcurrent", gives "Faults[3]: Overcurrent".
            if (bits->getBit(it.key()))
                lines.append(QLatin1String(prefix) + QString::number(it.key()) + QStringLiteral("]: ") + it.value());
        }
    }
    return lines;
}

void DashboardTab::updateFaultStatus(double)
{
    // Returns for calls made before connectFaultDisplay created the lamps. From then on both
    // circles exist.
    if (!faultCircle)
        return;
    // int() truncates the values; any nonzero register counts.
    const int faults = int(device->getParameter(FAULTS_ADDR)->getValue());
    const int faults2 = int(device->getParameter(FAULTS_2_ADDR)->getValue());
    const int warnings = int(device->getParameter(WARNINGS_ADDR)->getValue());

    QBrush brush(Qt::green, Qt::SolidPattern);
    const bool faulted = faults != 0 || faults2 != 0;
    // A fault in either fault register gives red and enables Clear Faults. Warnings alone give
    // yellow and leave Clear Faults disabled.
    if (faulted)
        brush = QBrush(Qt::red, Qt::SolidPattern);
    else if (warnings != 0)
        brush = QBrush(Qt::yellow, Qt::SolidPattern);
    faultCircle->setBrush(brush);
    dashboardFaultCircle->setBrush(brush);
    setClearFaultsEnabled(ui->clearFaults, faulted);
    setClearFaultsEnabled(ui->dashboardClearFaults, faulted);

    // Every block read refreshes the three registers; the boxes are rebuilt
    // only when their lines change.
    const QStringList lines = faultLines();
    // faultTextShown forces the first fill, so the boxes are cleared once even when there are no
    // lines.
    if (faultTextShown && lines == shownFaultLines)
        return;
    shownFaultLines = lines;
    faultTextShown = true;
    for (QTextEdit* box : { ui->faultText, ui->dashboardFaultText }) {
        box->clear();
        for (const QString& line : lines)
            box->append(line);
    }
}

void DashboardTab::setClearFaultsEnabled(QPushButton* button, bool enabled)
{
    // Focus moves only when a focused, enabled button is being disabled. The earlier widget gets
    // the focus back only if it is in the same window, enabled, visible and focusable; otherwise
    // the focus is cleared. focusBeforeClear is reset each time.
    if (!enabled && button->isEnabled() && button->window()->focusWidget() == button) {
        QWidget* back = focusBeforeClear;
        focusBeforeClear = nullptr;
        if (back && back != button && back->window() == button->window() && back->isEnabled()
            && back->isVisible() && back->focusPolicy() != Qt::NoFocus)
            back->setFocus(Qt::OtherFocusReason);
        else
            button->clearFocus();
    }
    button->setEnabled(enabled);
}

void DashboardTab::onclearFaults_clicked()
{
    // Off the Dashboard neither timer is running, so nothing is stopped or restarted around the
    // clear.
    if (isCurrent()) {
        if (dashboardTimer)
            dashboardTimer->stop();
        dashboardPlot->enableTimerStart(false);
    }
    link->clearFaults();
    if (isCurrent()) {
        // Both intervals start anew from the click.
        if (dashboardTimer)
            dashboardTimer->start();
        dashboardPlot->enableTimerStart(true);
    }
}

// ---------------------------------------------------------------------------
// Plot buttons
// ---------------------------------------------------------------------------

void DashboardTab::onGraphStartStopClicked()
{
    dashboardPlot->onGraphStartStopClicked();
    // The export works whether graphing runs or is paused.
    ui->dashboardExportPlot->setEnabled(true);
}

void DashboardTab::setStartStopText(QString text)
{
    ui->dashboardStartStopButton->setText(text);
}

void DashboardTab::showExportError(QString title, QString text)
{
    // A hook set through setMessageBoxHook replaces QMessageBox::critical for every export error.
    if (messageBox) {
        messageBox(window, title, text);
        return;
    }
    QMessageBox::critical(window, title, text);
}
