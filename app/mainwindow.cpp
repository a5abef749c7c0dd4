// Construction of the main window: every long-lived object is created and
// wired here, in a fixed order.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QMenuBar>
#include <QPushButton>
#include <QSerialPort>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include "accesslevel.h"
#include "bootloadersettings.h"
#include "closequestion.h"
#include "commtimeoutadjust.h"
#include "constants.h"
#include "customparameteredit.h"
#include "dashboardtab.h"
#include "defaultsets.h"
#include "devscreen.h"
#include "downloadserversettings.h"
#include "draggabletooltip.h"
#include "firmwarecheck.h"
#include "firmwaredownloader.h"
#include "firmwareupdater.h"
#include "heldlevel3notice.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "pagewheel.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "pastab.h"
#include "pendingsetbacks.h"
#include "editsputaway.h"
#include "spinboxwrapper.h"
#include "temperaturetab.h"
#include "updatechecker.h"
#include "voltagecutoffslider.h"
#include "xmltranslator.h"

const char* const MainWindow::SETTINGS_PATH = "resources/preferences.ini";

MainWindow::MainWindow(QWidget* parent, bool windowedStart)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , windowedStart(windowedStart)
{
    // The wheel scrolls the pages; a value box takes it only with the focus.
    PageWheel::install();
    ui->setupUi(this);
    openSettings();
    buildRowAboveTabs();
    createTooltipManager();
    createDeviceModel();
    createFirmwareCheck();
    createPortListener();
    createLink();
    createEditsPutAway();
    createPendingSetBacks();
    createParameterEditor();
    createTranslator();
    connectCommands();
    createDashboard();
    hideFirmwareVersionMenu();
    connectMenus();
    setUpUpdateCheck();
    connectStatusUpdates();
    createDevScreen();
    connectWindowSignals();
    setInitialControlStates();
    fillWidgetMaps();
    startFirstRunDownload();
    applyCommTimeout();
    applyCommBaudrate();
    createTabFeatures();
    bindTabs();
    initVoltageCutoffSlider();
    loadInitialValues();
    temperatureTab->connectReadButton();
    connectRevisionHandlers();
    pasTab->connectRegisterHandlers();
    createSpinBoxWrappers();
    pasTab->connectMaxPowerFollower();
    dashboardTab->createHallTable();
    for (int address : { THROTTLE_SENSOR_SRC_ADDR, REGEN_BRAKE_SRC_ADDR, TORQUE_SENSOR_SRC_ADDR })
        connect(deviceModel->getParameter(address), &Parameter::valueSet, this, &MainWindow::updateDashboardUI);
    createFirmwareUpdater();
    updateDashboardUI();
    menuBar()->raise();
}

MainWindow::~MainWindow()
{
    // Its restorers use the link and the device model, children of the
    // window destroyed after this body.
    delete pendingSetBacks;
    pendingSetBacks = nullptr;
    delete ui;
    ui = nullptr;
}

void MainWindow::openSettings()
{
    settings = new QSettings(QString::fromLatin1(SETTINGS_PATH), QSettings::IniFormat, this);
    DownloadServerSettings::apply(*settings);
}

void MainWindow::createTooltipManager()
{
    tooltipManager = new DraggableTooltipManager(this, this);
}

void MainWindow::createDeviceModel()
{
    deviceModel = new Kestrovaine(this);
    connect(deviceModel, &Kestrovaine::parameterIsOriginal, this, &MainWindow::markModifiedParameter);
}

void MainWindow::createFirmwareCheck()
{
    firmwareChecker = new FirmwareCheck(this);
}

void MainWindow::createPortListener()
{
    portListener = new SerialPortListener();
    portListener->setParent(this);
    connect(portListener, &SerialPortListener::onDevicesConnected, this, &MainWindow::onDevicesConnected);
    connect(portListener, &SerialPortListener::onDevicesDisconnected, this, &MainWindow::onDevicesDisconnected);
    portListener->setIgnoreBluetooth(false);
    portBox->setCurrentIndex(0);
}

void MainWindow::createLink()
{
    link = new KestrovaineCom(deviceModel);
    link->setParent(this);
    // A port the program selects (one that appeared, the neighbour of one
    // gone, the command line's) is not the user's pick; any other is. The
    // pick is known as the port changes, before anything it ends reports.
    // Only another port is a port change: a port listed above the chosen one
    // that goes moves its index, not the port. (A port that appears is
    // listed first and made current: that is a port change.)
    connect(portBox, &QComboBox::currentIndexChanged, this, [this]() {
        if (portBox->currentText() == link->getPortName())
            return;
        portPickedByUser = !programSelectsPort;
        controllerDisconnected();
    });
    connect(portBox, &QComboBox::currentTextChanged, link, &KestrovaineCom::setCurrentPortName);
    // The end of every chain (the gate's write too) releases the line.
    connect(link, &KestrovaineCom::comSuccess, this, [this]() { keepFailureLine = false; });
    connect(link, &KestrovaineCom::comError, this, [this]() { keepFailureLine = false; });
    connect(link, &KestrovaineCom::replyProcessed, this, &MainWindow::updateReplyStatus);
    connect(link, &KestrovaineCom::errorMessage, this, &MainWindow::errorPopup);
    connect(link, &KestrovaineCom::writeRefused, this, &MainWindow::writeRefused);
    heldLevel3Notice = new HeldLevel3Notice(
        link, [this](const QString& title, const QString& text) { errorPopupHelper(title, text); }, this);
    connect(link, &KestrovaineCom::level3EditsHeld, this, &MainWindow::level3EditsHeld);
    connect(link, &KestrovaineCom::comConnectError, this, &MainWindow::comConnectError);
    connect(link, &KestrovaineCom::motorRunning, this, &MainWindow::motorRunningError);
    link->setCurrentPortName(portBox->currentText());
}

void MainWindow::createEditsPutAway()
{
    // Its boxes are error boxes like every other: one at a time, and the
    // connection events wait while one is open.
    editsPutAwayNotice = new EditsPutAway(
        deviceModel, this, [this]() { return windowlessMode; }, [this]() { return dialogHoldsConnectionEvents(); },
        [this](const QString& title, const QString& text) { errorPopupHelper(title, text); });
}

void MainWindow::createPendingSetBacks()
{
    pendingSetBacks = new PendingSetBacks(this, deviceModel);
    // The wizard that told of the set-back is closed: a box tells how it
    // ended, once the link's answer that ended it has been handled.
    connect(pendingSetBacks, &PendingSetBacks::setBackEnded, this,
            [this](TestSettingsRestorer::Outcome outcome, const QString& text) {
                if (windowlessMode || text.isEmpty())
                    return;
                const QString title = outcome == TestSettingsRestorer::Outcome::SetBack
                                          ? tr("Test Settings Set Back")
                                          : tr("Test Settings Not Set Back");
                QTimer::singleShot(0, this, [this, title, text]() { errorPopupHelper(title, text); });
            });
}

void MainWindow::createParameterEditor()
{
    parameterEditor = new CustomParameterEdit(deviceModel, this);
    connect(parameterEditor, &CustomParameterEdit::write, link, &KestrovaineCom::writeAll);
    connect(parameterEditor, &CustomParameterEdit::read, link, &KestrovaineCom::readAll);
    // The user asks for the controller's values: they replace the edits.
    connect(parameterEditor, &CustomParameterEdit::read, deviceModel, [this]() { deviceModel->controllerValuesAsked(); });
    connect(parameterEditor, &QDialog::finished, this, &MainWindow::cpel_closed);
}

void MainWindow::createTranslator()
{
    translator = new XMLTranslator(deviceModel, this);
}

void MainWindow::connectCommands()
{
    for (QPushButton* b : { ui->readAll, ui->readAllDev, ui->readAllAdvanced, ui->readAllTemperature,
                            ui->readAllPedalAssist }) {
        // The user asks for the controller's values: they replace the edits.
        connect(b, &QPushButton::clicked, deviceModel, [this]() { deviceModel->controllerValuesAsked(); });
        connect(b, &QPushButton::clicked, this, &MainWindow::onReadAllClicked);
    }
    for (QPushButton* b : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsTemperature,
                            ui->saveParamsPedalAssist, ui->writeAllDev })
        connect(b, &QPushButton::clicked, link, &KestrovaineCom::writeAll);
    for (QPushButton* b : { ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist })
        connect(b, &QPushButton::clicked, this, &MainWindow::onRestoreClicked);
    for (QPushButton* b : { ui->importDefaultsButton, ui->importAdvancedDefaultsButton,
                            ui->importDefaultsButtonTemperature, ui->importPedalAssistDefaultsButton })
        connect(b, &QPushButton::clicked, this, &MainWindow::launchDefaultChecker);

    connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::disable_level_3_checkbox);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::disable_level_3_checkbox);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::readAllEnded);
    // The tab objects are made later; these run in the order connected here.
    // Only a read-all that found the controller's model decides whether the
    // Temperature tab shows: one cut short (a lost port, a refusal) leaves
    // the tabs as they are rather than judging a model it never read.
    connect(link, &KestrovaineCom::readAllComplete, this, [this]() {
        if (link->lastReadAllSucceeded())
            temperatureTab->updateTemperatureTabVisibility();
    });
    connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::updateDashboardUI);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::updateDashboardUI);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::enableFirmwareUpdate);
}

void MainWindow::createDashboard()
{
    dashboardTab = new DashboardTab(this);
}

void MainWindow::hideFirmwareVersionMenu()
{
    ui->menuFWVersion->menuAction()->setVisible(false);
}

void MainWindow::connectMenus()
{
    connect(ui->editParameter, &QAction::triggered, this, &MainWindow::launchCustomParameterEdit);
    connect(ui->importXML, &QAction::triggered, translator, qOverload<>(&XMLTranslator::importFromXML));
    connect(ui->importDefaultXML, &QAction::triggered, this, &MainWindow::launchDefaultChecker);
    connect(ui->advanced_Import, &QAction::triggered, translator, &XMLTranslator::advanced_importFromXML);
    connect(ui->factory_Mode, &QAction::triggered, this, &MainWindow::launchFactoryModePasswordPrompt);
    connect(ui->show_pas_tab, &QAction::triggered, this, [this]() { pasTab->updatePASTabVisibility(); });
    connect(ui->exportXML, &QAction::triggered, translator, &XMLTranslator::exportToXML);
    connect(ui->advanced_Export, &QAction::triggered, translator, &XMLTranslator::technican_exportToXML);
    connect(translator, &XMLTranslator::dialogOpened, this, &MainWindow::fileDialogOpened);
    connect(ui->fw_v59xx, &QAction::triggered, this, &MainWindow::switchToFWVersion5View);
    connect(ui->fw_v60xx, &QAction::triggered, this, &MainWindow::switchToFWVersion6View);
    connect(ui->actionPreferences, &QAction::triggered, this, &MainWindow::launchCommSpeedAdjust);
    connect(ui->exit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::setUpUpdateCheck()
{
    // Only a release version ("v2.0.3", no alpha or beta mark) is offered the
    // update check.
    if (UpdateChecker::isReleaseVersion(QString::fromUtf8(BuildInfo::VERSION))) {
        connect(ui->checkForUpdates, &QAction::triggered, this, &MainWindow::CheckForUpdates);
        updater = new UpdateChecker(this, this);
    } else {
        ui->checkForUpdates->setEnabled(false);
    }
}

void MainWindow::connectStatusUpdates()
{
    connect(ui->autotuneAction, &QAction::triggered, this, &MainWindow::launchAutotune);
    connect(ui->autotuneWizard, &QPushButton::clicked, this, &MainWindow::launchAutotune);
    connect(link, &KestrovaineCom::timeoutOccured, this, &MainWindow::updateReplyStatus);
    // A failure the link reports: what ended it is known by now.
    connect(link, &KestrovaineCom::comError, this, [this]() {
        const QScopedValueRollback<bool> byPortChange(failureByPortChange, link->lastFailureWasPortChange());
        updateReplyStatus();
    });
}

void MainWindow::createDevScreen()
{
    devScreenTab = new DevScreen(this, monoFont);
}

void MainWindow::connectWindowSignals()
{
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAboutProgramWindow);
    connect(ui->actionHelp, &QAction::triggered, this, &MainWindow::showHelpWindow);
    // Only a successful read-all validates the model: its values may become
    // the next first-read snapshot (told before runnerValid takes it).
    connect(deviceModel, &Kestrovaine::validated, this, [this](bool valid) {
        if (valid && firmwareChecker)
            firmwareChecker->readAllSucceeded();
    });
    connect(deviceModel, &Kestrovaine::validated, this, &MainWindow::runnerValid);
    connect(link, &KestrovaineCom::enableSaveButtons, this, &MainWindow::runnerValid);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabChanged);
}

void MainWindow::setInitialControlStates()
{
    runnerValid(false);
    isConnected = true;
    controllerConnectHelper(false, false);
    for (QPushButton* b : { ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist })
        b->setEnabled(false);
}

void MainWindow::fillWidgetMaps()
{
    fillTabWithBitAwareSettings(ui->displayParameters->findChildren<QFrame*>(), &displayedWidgets);
    fillTabWithBitAwareSettings(ui->advancedParameters->findChildren<QFrame*>(), &advancedWidgets);
    fillTabWithBitAwareSettings(ui->dashboardParameters->findChildren<QFrame*>(), &dashboardTab->rows());
    fillTabWithBitAwareSettings(ui->pedalAssistParameters->findChildren<QFrame*>(), &pedalAssistWidgets);
    fillTabWithBitAwareSettings(ui->temperatureParameters->findChildren<QFrame*>(), &temperatureWidgets);
}

void MainWindow::startFirstRunDownload()
{
    // The command-line mode must not start the download: its progress window
    // is modal, and the run leaves "firstRun" as it found it.
    if (!windowedStart)
        return;
    const QVariant firstRun = settings->value(QStringLiteral("firstRun"));
    if (firstRun.isValid() && !firstRun.toBool())
        return;
    settings->setValue(QStringLiteral("firstRun"), false);
    // Without a download server there is nothing to fetch: no request, no
    // box; the sets already in the data folder stay what is offered.
    if (!DefaultSets::serverConfigured())
        return;
    firstRunDownloader = new FirmwareDownloader(this, false);
    // The pedal-sensor presets list what the run brought (the tab is made
    // after this step; the run ends later, in the event loop).
    connect(firstRunDownloader, &FirmwareDownloader::updateSuccess, this, [this]() {
        if (pasTab && pasTab->deviceLoader())
            pasTab->deviceLoader()->refreshPasDeviceList();
    });
    firstRunDownloader->getFirmware();
}

void MainWindow::applyCommTimeout()
{
    const int timeout = boundedCommTimeout(settings->value(QStringLiteral("commTimeout"), 100).toLongLong());
    if (timeout >= 1)
        link->setDefaultTimeout(timeout);
}

void MainWindow::applyCommBaudrate()
{
    const int rate = sanitizedBaudRate(settings->value(QStringLiteral("commBaudrate"), 115200).toLongLong());
    link->setBaud(static_cast<QSerialPort::BaudRate>(rate));
}

void MainWindow::createTabFeatures()
{
    temperatureTab = new TemperatureTab(this);
    pasTab = new PasTab(this);
    accessLevelControl = new AccessLevel(this);
}

void MainWindow::bindTabs()
{
    connectDisplayedParameters();
    connectAdvancedParameters();
    dashboardTab->connectDashboardParameters();
    connectPedalAssistParameters();
    connectTemperatureParameters();
    accessLevelControl->connectAccessLevelBox();
    dashboardTab->connectFaultDisplay();
    pasTab->initializePAS_UI();
}

void MainWindow::initVoltageCutoffSlider()
{
    // Binds the four thumbs to registers 142, 141, 194 and 195.
    if (VoltageCutoffSlider* slider = ui->tabWidget->findChild<VoltageCutoffSlider*>())
        slider->initialize(deviceModel);
}

void MainWindow::initDraggableGraphs()
{
    temperatureTab->initDraggableGraphs();
}

void MainWindow::loadInitialValues()
{
    translator->importFromXML(QStringLiteral(":/InitialValues.xml"));
}

void MainWindow::connectRevisionHandlers()
{
    // Every read of the firmware revision runs the firmware check first,
    // then the widgets that depend on the revision follow.
    firmwareChecker->connectLink();
    Parameter* revision = deviceModel->getParameter(SOFTWARE_REVISION_LEVEL_ADDR);
    connect(revision, &Parameter::valueSet, firmwareChecker,
            [this, revision]() { firmwareChecker->ensureHWCompatible(revision); });
    accessLevelControl->connectRevisionHandlers(revision);
}

void MainWindow::createSpinBoxWrappers()
{
    for (QDoubleSpinBox* box : { ui->doubleSpinBox_6, ui->doubleSpinBox_7, ui->doubleSpinBox_18,
                                 ui->doubleSpinBox_23, ui->doubleSpinBox_27 })
        torqueWrappers.append(new SpinBoxWrapper(ui->KvValue, box, SpinBoxWrapper::Torque, this));
    pasTab->createPowerWrappers();
}

void MainWindow::createFirmwareUpdater()
{
    firmwareUpdater = new FirmwareUpdater(this, link, deviceModel);
    BootloaderSettings::apply(*settings, firmwareUpdater);
    if (QPushButton* button = ui->devScreen->findChild<QPushButton*>(QStringLiteral("FWUpdateButton")))
        connect(button, &QPushButton::clicked, this, &MainWindow::launchFirmwareUpdater);
}

bool MainWindow::checkHWCompatible(int address, int value)
{
    return firmwareChecker->checkHWCompatible(address, value);
}

void MainWindow::numAssistLevelsChanged(QString text)
{
    pasTab->numAssistLevelsChanged(text);
}

void MainWindow::on_TempSensingBox_stateChanged(int state)
{
    // Auto-connected by the form; the first state changes come once the
    // tab objects exist (the initial register values).
    if (temperatureTab)
        temperatureTab->on_TempSensingBox_stateChanged(state);
}

void MainWindow::setStartStopText(QString text)
{
    dashboardTab->setStartStopText(text);
}

void MainWindow::disable_level_3_checkbox()
{
    // Connected to the end of a read-all and of a flash save: only a
    // read-all can have ended in failure here.
    if (link && link->getStatus() != KestrovaineCom::StatusSuccess && !link->lastReadAllSucceeded())
        keepFailureLine = true;
    if (accessLevelControl)
        accessLevelControl->disable_level_3_checkbox();
}

void MainWindow::launchFactoryModePasswordPrompt()
{
    if (accessLevelControl)
        accessLevelControl->launchFactoryModePasswordPrompt();
}

void MainWindow::tabChanged(int index)
{
    dashboardTab->tabChanged(index);
}

void MainWindow::updateDashboardUI()
{
    dashboardTab->updateDashboardUI();
}

void MainWindow::cpel_closed()
{
    dashboardTab->resumeAfterEditor();
}

void MainWindow::on_list_unsaved_clicked()
{
    devScreenTab->listUnsaved();
}

bool MainWindow::mayEndWithUnsaved()
{
    // The command-line mode shows no window and has nobody to ask.
    if (windowlessMode)
        return true;
    // Like every box, the question holds the connection events while it is
    // open: what it counts is not set aside or brought back under it.
    ++errorBoxesOpen;
    const bool mayEnd = CloseQuestion::mayClose(this, deviceModel, pendingSetBacks);
    --errorBoxesOpen;
    handleLossSeenWhileDialogOpen();
    return mayEnd;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!mayEndWithUnsaved()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
