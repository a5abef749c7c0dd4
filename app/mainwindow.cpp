#include "mainwindow.h"
#include "aboutprogramwindow.h"
#include "autotunewizard.h"
#include "defaultimporter.h"
#include "helpwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSerialPort>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "assistlevelchart.h"
#include "commtimeoutadjust.h"
#include "constants.h"
#include "customparameteredit.h"
#include "dashboardplot.h"
#include "draggabletooltip.h"
#include "firmwaredownloader.h"
#include "firmwareupdater.h"
#include "halltable.h"
#include "kestrovaine.h"
#include "kestrovaine_build.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "spinboxwrapper.h"
#include "updatechecker.h"
#include "voltagecutoffslider.h"
#include "xmltranslator.h"

namespace {

// The command-line mode bounds each of its two full reads by this much.
constexpr int WINDOWLESS_FULL_READ_LIMIT_MS = 5000;
// ... and reports its request at the latest this long after sending it.
constexpr int WINDOWLESS_REQUEST_LIMIT_MS = 5000;

const char* const PORT_HELP_TEXT =
    "<p>You must select the communications port that is associated with the cable that is plugged "
    "into the Kestrovaine.</p><p>The software automatically scans for available COM ports, so if you "
    "are not sure you can unplug and then replug your USB->TTL Serial cable to see that a new COM port "
    "shows up in the dropdown menu, and then select this port.</p><p>If you do not see any COM ports "
    "show up, make sure you have the appropriate FTDI VCP drivers installed on your machine (see "
    "<a href='https://ftdichip.com/drivers/vcp-drivers/'>https://ftdichip.com/drivers/vcp-drivers/</a>)</p>";

const char* const DOWNLOAD_PAGE = "https://www.veskte.ch/kestrovaine-suite";
const char* const SUPPORT_EMAIL = "support@veskte.ch";
const char* const SUPPORT_PHONE = "+1 555 0100";

// Standard output of the command-line mode: one line, flushed at once so
// that the lines stay in order with anything the process prints later.
void printLine(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

const char* const MainWindow::SETTINGS_PATH = "resources/preferences.ini";

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

MainWindow::MainWindow(QWidget* parent, bool windowedStart)
    : QMainWindow(parent)                                   // 1
    , ui(new Ui::MainWindow)                                // 2
    , temperatureTabTitle(QStringLiteral("Temperature"))
    , pasTabTitle(QStringLiteral("PAS Setup"))
    , windowedStart(windowedStart)
{
    ui->setupUi(this);                                      // 3
    openSettings();                                         // 4
    buildRowAboveTabs();                                    // 5, 6
    createTooltipManager();                                 // 7
    createDeviceModel();                                    // 8
    createPortListener();                                   // 9
    createLink();                                           // 10
    createParameterEditor();                                // 11
    createTranslator();                                     // 12
    connectCommands();                                      // 13
    createDashboardPlot();                                  // 14
    hideFirmwareVersionMenu();                              // 15
    connectMenus();                                         // 16
    setUpUpdateCheck();                                     // 17
    connectDevScreenAndStatus();                            // 18
    startDevScreen();                                       // 19
    connectWindowSignals();                                 // 20
    setInitialControlStates();                              // 21
    fillWidgetMaps();                                       // 22
    startFirstRunDownload();                                // 23
    applyCommTimeout();                                     // 24
    applyCommBaudrate();                                    // 25
    keepRemovableTabPages();                                // 26
    bindTabs();                                             // 27
    initVoltageCutoffSlider();                              // 28
    loadInitialValues();                                    // 29
    connectMotorTempButton();                               // 30
    connectRevisionHandlers();                              // 31
    connectPasHandlers();                                   // 32
    createSpinBoxWrappers();                                // 33
    connectMaxPowerHandler();                               // 34
    createHallTable();                                      // 35
    connectDashboardLabelHandlers();                        // 36
    createFirmwareUpdater();                                // 37
    updateDashboardUI();                                    // 38
    menuBar()->raise();                                     // 39
}

MainWindow::~MainWindow()
{
    delete ui;
    ui = nullptr;
}

void MainWindow::openSettings()
{
    settings = new QSettings(QString::fromLatin1(SETTINGS_PATH), QSettings::IniFormat);
}

void MainWindow::buildRowAboveTabs()
{
    logoLabel = new QLabel(this);
    const QPixmap logoPixmap(QStringLiteral(":/vesk_logo_revised.png"));
    if (logoPixmap.isNull())
        qDebug() << "nullptr logo pixmap! Bad resource?";
    else
        logoLabel->setPixmap(logoPixmap);
    logoLabel->resize(logoLabel->sizeHint());
    logoLabel->show();

    const QString portHelp = QString::fromLatin1(PORT_HELP_TEXT);
    portBox = new QComboBox(this);
    portBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    portBox->setToolTip(portHelp);
    portBox->show();

    portLabel = new QLabel(tr("Serial Port:"), this);
    portLabel->setToolTip(portHelp);
    portLabel->resize(portLabel->sizeHint());
    portLabel->show();

    const int monoId = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    const QStringList monoFamilies = monoId >= 0 ? QFontDatabase::applicationFontFamilies(monoId) : QStringList();
    monoFont = ui->replyText->document()->defaultFont();
    monoFont.setFamily(monoFamilies.isEmpty() ? QString() : monoFamilies.first());

    statusLabel = new QLabel(this);
    statusLabel->setFont(QFont(QStringLiteral("Liberation Sans"), 13));
    statusLabel->setText(QStringLiteral("V4 Mirovander Dualport is connected"));
    statusLabel->resize(statusLabel->sizeHint());
    statusLabel->setText(QString());
    statusLabel->show();

    // 6
    ignorePortErrors = false;
    ui->replyText->setReadOnly(true);
    ui->replyText->setMaximumBlockCount(10000);
}

void MainWindow::createTooltipManager()
{
    tooltipManager = new DraggableTooltipManager(this);
}

void MainWindow::createDeviceModel()
{
    deviceModel = new Kestrovaine();
    connect(deviceModel, &Kestrovaine::parameterIsOriginal, this, &MainWindow::markModifiedParameter);
}

void MainWindow::createPortListener()
{
    portListener = new SerialPortListener();
    connect(portListener, &SerialPortListener::onDevicesConnected, this, &MainWindow::onDevicesConnected);
    connect(portListener, &SerialPortListener::onDevicesDisconnected, this, &MainWindow::onDevicesDisconnected);
    portListener->setIgnoreBluetooth(false);
    portBox->setCurrentIndex(0);
}

void MainWindow::createLink()
{
    link = new KestrovaineCom(deviceModel);
    connect(portBox, &QComboBox::currentIndexChanged, this, [this]() { controllerDisconnected(); });
    connect(portBox, &QComboBox::currentTextChanged, link, &KestrovaineCom::setCurrentPortName);
    connect(link, &KestrovaineCom::replyProcessed, this, &MainWindow::updateReplyStatus);
    connect(link, &KestrovaineCom::replyMessageCreated, this, &MainWindow::setDevReplyText);
    connect(link, &KestrovaineCom::errorMessage, this, &MainWindow::errorPopup);
    connect(link, &KestrovaineCom::comConnectError, this, &MainWindow::comConnectError);
    connect(link, &KestrovaineCom::motorRunning, this, &MainWindow::motorRunningError);
    link->setCurrentPortName(portBox->currentText());
}

void MainWindow::createParameterEditor()
{
    parameterEditor = new CustomParameterEdit(deviceModel, this);
    connect(parameterEditor, &CustomParameterEdit::write, link, &KestrovaineCom::writeAll);
    connect(parameterEditor, &CustomParameterEdit::read, link, &KestrovaineCom::readAll);
    connect(parameterEditor, &QDialog::finished, this, &MainWindow::cpel_closed);
}

void MainWindow::createTranslator()
{
    translator = new XMLTranslator(deviceModel, this);
}

void MainWindow::connectCommands()
{
    connect(this, &MainWindow::read, link, [this](int address) { link->oneRead(address); });
    connect(this, &MainWindow::write, link, [this](int address) { link->oneWrite(address); });
    connect(ui->read, &QPushButton::clicked, this, &MainWindow::onReadClicked);
    connect(ui->write, &QPushButton::clicked, this, &MainWindow::onWriteClicked);

    for (QPushButton* b : { ui->readAll, ui->readAllDev, ui->readAllAdvanced, ui->readAllTemperature,
                            ui->readAllPedalAssist })
        connect(b, &QPushButton::clicked, this, &MainWindow::onReadAllClicked);
    for (QPushButton* b : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsTemperature,
                            ui->saveParamsPedalAssist, ui->writeAllDev })
        connect(b, &QPushButton::clicked, link, &KestrovaineCom::writeAll);
    for (QPushButton* b : { ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist })
        connect(b, &QPushButton::clicked, this, &MainWindow::onRestoreClicked);
    for (QPushButton* b : { ui->importDefaultsButton, ui->importAdvancedDefaultsButton,
                            ui->importDefaultsButtonTemperature, ui->importPedalAssistDefaultsButton })
        connect(b, &QPushButton::clicked, this, &MainWindow::launchDefaultChecker);

    connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::disable_level_3_checkbox);
    connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::updateDashboardUI);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::disable_level_3_checkbox);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::updateDashboardUI);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::updateTemperatureTabVisibility);
    connect(link, &KestrovaineCom::readAllComplete, this, &MainWindow::enableFirmwareUpdate);
    connect(ui->hexCheckbox, &QCheckBox::clicked, link, &KestrovaineCom::showHexMessage);
}

void MainWindow::createDashboardPlot()
{
    dashboardPlot = new DashboardPlot(this, link, deviceModel, ui->dashboardPlot);
    connect(ui->clearGraphsButton, &QPushButton::clicked, dashboardPlot, &DashboardPlot::clearGraphData);
    connect(ui->dashboardStartStopButton, &QPushButton::clicked, this, &MainWindow::onGraphStartStopClicked);
    connect(ui->dashboardExportPlot, &QPushButton::clicked, dashboardPlot, &DashboardPlot::exportDashboardGraphData);
    connect(dashboardPlot, &DashboardPlot::startStopButtonText, this, &MainWindow::setStartStopText);
    ui->dashboardStartStopButton->setText(tr("Start Graph"));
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
    connect(ui->show_pas_tab, &QAction::triggered, this, &MainWindow::updatePASTabVisibility);
    connect(ui->factory_Mode, &QAction::triggered, this, &MainWindow::launchFactoryModePasswordPrompt);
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

void MainWindow::connectDevScreenAndStatus()
{
    connect(ui->autotuneAction, &QAction::triggered, this, &MainWindow::launchAutotune);
    connect(ui->autotuneWizard, &QPushButton::clicked, this, &MainWindow::launchAutotune);
    connect(ui->addressInput, &QSpinBox::valueChanged, this, &MainWindow::addressChanged);
    connect(ui->valueDisplay, &QDoubleSpinBox::valueChanged, this, &MainWindow::devValueSet);
    connect(ui->clearButton, &QPushButton::clicked, this, &MainWindow::clearDevReplyText);
    connect(link, &KestrovaineCom::timeoutOccured, this, &MainWindow::updateReplyStatus);
    connect(link, &KestrovaineCom::comError, this, &MainWindow::updateReplyStatus);
}

void MainWindow::startDevScreen()
{
    devParameter = deviceModel->getParameter(ui->addressInput->value());
    addressChanged(ui->addressInput->value());
    connectDevHWIDParameters();
    ui->FWVersDisplay->setPrefix(QStringLiteral("v"));
}

void MainWindow::connectWindowSignals()
{
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAboutProgramWindow);
    connect(ui->actionHelp, &QAction::triggered, this, &MainWindow::showHelpWindow);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabChanged);
    connect(deviceModel, &Kestrovaine::validated, this, &MainWindow::runnerValid);
    connect(link, &KestrovaineCom::enableSaveButtons, this, &MainWindow::runnerValid);
}

void MainWindow::setInitialControlStates()
{
    runnerValid(false);
    isConnected = true;
    controllerConnectHelper(false, false, false);
    for (QPushButton* b : { ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist })
        b->setEnabled(false);
}

void MainWindow::fillWidgetMaps()
{
    fillTabWithBitAwareSettings(ui->displayParameters->findChildren<QFrame*>(), &displayedWidgets);
    fillTabWithBitAwareSettings(ui->advancedParameters->findChildren<QFrame*>(), &advancedWidgets);
    fillTabWithBitAwareSettings(ui->dashboardParameters->findChildren<QFrame*>(), &dashboardWidgets);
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
    firstRunDownloader = new FirmwareDownloader(this, false);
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

void MainWindow::keepRemovableTabPages()
{
    temperatureTabPage = ui->tabWidget->widget(2);
    pasTabPage = ui->tabWidget->widget(pasTabIndex);
    ui->factory_Mode->setChecked(false);
}

void MainWindow::bindTabs()
{
    connectDisplayedParameters();
    connectAdvancedParameters();
    connectDashboardParameters();
    connectPedalAssistParameters();
    connectTemperatureParameters();
    connectFaultDisplay();
    connectAccessLevelBox();
    initializePAS_UI();
}

namespace {

// The slider's binding step is called when the slider class offers it; a
// slider without one stays an unbound view.
template <typename Slider>
auto initializeSlider(Slider* slider, Kestrovaine* device, int) -> decltype(slider->initialize(device), void())
{
    slider->initialize(device);
}

template <typename Slider>
void initializeSlider(Slider*, Kestrovaine*, long)
{
}

} // namespace

void MainWindow::initVoltageCutoffSlider()
{
    // Binds the four thumbs to registers 142, 141, 194 and 195.
    if (VoltageCutoffSlider* slider = ui->tabWidget->findChild<VoltageCutoffSlider*>())
        initializeSlider(slider, deviceModel, 0);
}

void MainWindow::loadInitialValues()
{
    translator->importFromXML(QStringLiteral(":/InitialValues.xml"));
}

void MainWindow::connectMotorTempButton()
{
    connect(ui->readMotorTemp, &QPushButton::clicked, this, &MainWindow::readMotorTemp);
}

void MainWindow::connectRevisionHandlers()
{
    Parameter* revision = deviceModel->getParameter(SOFTWARE_REVISION_LEVEL_ADDR);
    connect(revision, &Parameter::valueSet, this, [this, revision]() { ensureHWCompatible(revision); });
    connect(revision, &Parameter::valueSet, this, [this]() { disableAccessLevelFrame(); });
    connect(revision, &Parameter::valueSet, this, [this]() { enableEngineBrakeFrame(); });
    connect(revision, &Parameter::valueSet, this, [this]() { disablePlugBrakingCheckbox(); });
    connect(revision, &Parameter::valueSet, this, [this]() { hideLowThrottleFaultCheckbox(); });
}

void MainWindow::connectPasHandlers()
{
    connect(deviceModel->getParameter(208), &Parameter::displayChanged, this, [this]() { autoPASTabVisibility(); });
    connect(deviceModel->getParameter(210), &Parameter::valueSet, this, [this]() { updateAssistLevelEditable(); });
}

void MainWindow::createSpinBoxWrappers()
{
    for (QDoubleSpinBox* box : { ui->doubleSpinBox_6, ui->doubleSpinBox_7, ui->doubleSpinBox_18,
                                 ui->doubleSpinBox_23, ui->doubleSpinBox_27 })
        torqueWrappers.append(new SpinBoxWrapper(ui->KvValue, box, SpinBoxWrapper::Torque));
    for (QDoubleSpinBox* box : { ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                 ui->highAssistPowerPASSpinbox })
        powerWrappers.append(new SpinBoxWrapper(ui->vehicleMaxPasPowerSpinbox, box, SpinBoxWrapper::Power));
}

void MainWindow::connectMaxPowerHandler()
{
    connect(deviceModel->getParameter(73), &Parameter::valueSet, this, [this]() { updateMaxPasPowerValue(); });
}

void MainWindow::createHallTable()
{
    hallTable = new HallTable(this, ui->hallTableWidget, deviceModel);
}

void MainWindow::connectDashboardLabelHandlers()
{
    for (int address : { 247, 249, 242 })
        connect(deviceModel->getParameter(address), &Parameter::valueSet, this, [this]() { updateDashboardUI(); });
}

void MainWindow::createFirmwareUpdater()
{
    firmwareUpdater = new FirmwareUpdater(this, link);
    if (QPushButton* button = ui->devScreen->findChild<QPushButton*>(QStringLiteral("FWUpdateButton")))
        connect(button, &QPushButton::clicked, this, &MainWindow::launchFirmwareUpdater);
}

// ---------------------------------------------------------------------------
// High-density screens
// ---------------------------------------------------------------------------

double MainWindow::highDpiWidthFactor(double dpi)
{
    if (dpi > 120)
        return 1.5;
    if (dpi > 96)
        return 1.3;
    return 1.0;
}

int MainWindow::highDpiWidth(int width, double dpi)
{
    return static_cast<int>(highDpiWidthFactor(dpi) * width);
}

// ---------------------------------------------------------------------------
// Row above the tabs
// ---------------------------------------------------------------------------

void MainWindow::emitResizeEvent()
{
    resizeEvent(nullptr);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (event)
        QMainWindow::resizeEvent(event);
    if (!ui || !portBox || !portLabel || !logoLabel || !statusLabel)
        return;

    static int maxCommMessageWidth = 0;
    maxCommMessageWidth = qMax(maxCommMessageWidth, statusLabel->width());

    const QRect tabBarGeometry = ui->tabWidget->tabBar()->geometry();
    const int needed = tabBarGeometry.width() + maxCommMessageWidth + 25 + portBox->width() + portLabel->width()
                       + logoLabel->width();

    const QRect tabGeometry = ui->tabWidget->geometry();
    const int boxWidth = portBox->geometry().width();
    const int boxHeight = portBox->geometry().height();
    const QRect menuGeometry = menuBar()->geometry();
    const int top = menuGeometry.y() + menuGeometry.height() - 1 + 4;
    const int labelWidth = portLabel->geometry().width();
    const int logoWidth = logoLabel->geometry().width();

    int statusX = 0;
    int spacerHeight = 0;
    if (centralWidget()->geometry().width() < needed) {
        statusX = portLabel->geometry().left() - maxCommMessageWidth - 5;
        spacerHeight = boxHeight + 1;
    } else {
        statusX = tabBarGeometry.width() + 20;
        spacerHeight = 0;
    }

    const int right = tabGeometry.x() + tabGeometry.width();
    logoLabel->move(right - logoWidth, top);
    portBox->move(right - boxWidth - logoWidth, top);

    const int labelX = right - boxWidth - logoWidth - labelWidth - 5;
    if (baudAlert && !isConnected) {
        portLabel->setText(QStringLiteral("Serial Port:\nAlert: ") + QString::number(link->getBaud())
                           + QStringLiteral(" baud"));
        portLabel->resize(portLabel->sizeHint());
        portLabel->move(labelX, top + boxHeight / 4 - 5);
    } else {
        portLabel->setText(tr("Serial Port:"));
        portLabel->resize(portLabel->sizeHint());
        portLabel->move(labelX, top + boxHeight / 4);
    }

    ui->spacer_aboveTabs->changeSize(0, spacerHeight, QSizePolicy::Minimum, QSizePolicy::Minimum);
    ui->layout_aboveTabs->invalidate();

    statusLabel->move(statusX, top + boxHeight / 4);
}

// ---------------------------------------------------------------------------
// Command-line mode
// ---------------------------------------------------------------------------

void MainWindow::exitWith(int code)
{
    // Also when no event loop runs yet (a request that fails while it is
    // being sent): the exit then takes effect as soon as main's loop starts.
    QCoreApplication::exit(code);
    QMetaObject::invokeMethod(qApp, [code]() { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

QString MainWindow::windowlessFailLine(const QString& statusText) const
{
    return QStringLiteral("Fail with error: '") + statusText + QStringLiteral("', last message: '")
           + link->getReplyText() + QStringLiteral("'");
}

bool MainWindow::runWindowlessFullRead()
{
    QEventLoop loop;
    bool done = false;
    bool succeeded = false;
    const auto finish = [&](bool ok) {
        if (done)
            return;
        done = true;
        succeeded = ok;
        loop.quit();
    };
    const QMetaObject::Connection onSuccess =
        connect(link, &KestrovaineCom::comSuccess, &loop, [&]() { finish(true); });
    const QMetaObject::Connection onError =
        connect(link, &KestrovaineCom::comError, &loop, [&]() { finish(false); });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&]() { finish(false); });
    limit.start(WINDOWLESS_FULL_READ_LIMIT_MS);

    link->readAll();
    if (!done)
        loop.exec();
    disconnect(onSuccess);
    disconnect(onError);

    if (!succeeded) {
        printLine(windowlessFailLine(KestrovaineCom::getStatusString(link->getStatus())));
        link->clearCloseIfOpen();
    }
    return succeeded;
}

void MainWindow::failWindowlessRun(const QString& reason)
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    printLine(windowlessFailLine(reason));
    exitWith(-1);
}

int MainWindow::windowlessRun(QCommandLineParser* parser)
{
    windowlessMode = true;
    ui->read->setEnabled(true);
    ui->write->setEnabled(true);

    // Everything that does not need the controller is checked first, so that
    // a mistyped command line is refused before any traffic.

    // Baud rate
    const QString baudText = parser->value(QStringLiteral("baud"));
    if (!baudText.isEmpty()) {
        bool isNumber = false;
        const qint64 rate = baudText.toLongLong(&isNumber, 10);
        if (!isNumber) {
            printLine(QStringLiteral("Unable to interpret baud rate (\"") + baudText + QStringLiteral("\")"));
            return -1;
        }
        bool accepted = rate > 0 && rate <= std::numeric_limits<qint32>::max();
        if (accepted) {
            link->setBaud(static_cast<QSerialPort::BaudRate>(rate));
            accepted = link->getBaud() == rate;
        }
        if (!accepted) {
            printLine(QStringLiteral("Unable to set baud rate (to \"") + baudText + QStringLiteral("\")"));
            return -1;
        }
    }

    // Address (checked before the port, whose message it wins over)
    const QString addressText = parser->value(QStringLiteral("addr"));
    if (addressText.isEmpty()) {
        printLine(QStringLiteral("No address found"));
        return -1;
    }
    bool addressIsNumber = false;
    int address = addressText.toInt(&addressIsNumber, 10);
    if (!addressIsNumber)
        address = 0;
    ui->addressInput->setValue(address);
    if (!addressIsNumber || ui->addressInput->value() != address) {
        printLine(QStringLiteral("Invalid address ") + QString::number(address));
        return -1;
    }

    // Port: applied before the full reads, so that they reach the controller.
    const QString portName = parser->value(QStringLiteral("serial"));
    if (!portName.isEmpty()) {
        int index = -1;
        for (int i = 0; i < portBox->count(); ++i) {
            if (portBox->itemText(i) == portName) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            printLine(QStringLiteral("Could not find port ") + portName);
            return -1;
        }
        portBox->setCurrentIndex(index);
        link->setCurrentPortName(portBox->currentText());
    }

    // Command: -r wins over -w.
    const bool readRequest = parser->isSet(QStringLiteral("read"));
    const QString writeText = parser->value(QStringLiteral("write"));
    if (!readRequest && writeText.isEmpty()) {
        printLine(QStringLiteral("Missing recognized command"));
        return -1;
    }
    double writeValue = 0;
    if (!readRequest) {
        bool valueIsNumber = false;
        writeValue = writeText.toDouble(&valueIsNumber);
        if (!valueIsNumber || !std::isfinite(writeValue)) {
            printLine(QStringLiteral("Unable to interpret write value (\"") + writeText + QStringLiteral("\")"));
            return -1;
        }
        if (!deviceModel->getAllParameters().contains(address)) {
            printLine(QStringLiteral("Unable to write address ") + QString::number(address)
                      + QStringLiteral(" (not in the register dictionary)"));
            return -1;
        }
        if (!deviceModel->getParameter(address)->isWriteable()) {
            printLine(QStringLiteral("Unable to write address ") + QString::number(address)
                      + QStringLiteral(" (not writeable)"));
            return -1;
        }
    }

    // Two full reads, each bounded; the firmware check runs within them.
    for (int pass = 0; pass < 2; ++pass) {
        if (!runWindowlessFullRead())
            return -1;
    }

    // Request
    windowlessReadRequest = readRequest;
    if (readRequest) {
        connect(link, &KestrovaineCom::replyProcessed, this, &MainWindow::finishWindowlessRun);
        connect(link, &KestrovaineCom::errorMessage, this, [this](const QString&, const QString&) {
            failWindowlessRun(KestrovaineCom::getStatusString(link->getStatus()));
        });
        ui->read->click();
    } else {
        connect(link, &KestrovaineCom::flashSaveComplete, this, &MainWindow::finishWindowlessRun);
        connect(link, &KestrovaineCom::motorRunning, this,
                [this]() { failWindowlessRun(QStringLiteral("Save refused: the motor is running")); });
        connect(link, &KestrovaineCom::errorMessage, this, [this](const QString& title, const QString&) {
            // A failed commit leaves the status of its last good read.
            failWindowlessRun(link->getStatus() == KestrovaineCom::StatusSuccess
                                  ? title
                                  : KestrovaineCom::getStatusString(link->getStatus()));
        });
        ui->valueDisplay->setValue(writeValue);
        ui->write->click();
    }
    QTimer::singleShot(WINDOWLESS_REQUEST_LIMIT_MS, this, &MainWindow::finishWindowlessRun);
    return 0;
}

void MainWindow::finishWindowlessRun()
{
    if (windowlessFinished)
        return;
    windowlessFinished = true;
    if (link->getStatus() == KestrovaineCom::StatusSuccess) {
        if (windowlessReadRequest)
            printLine(QString::number(ui->valueDisplay->value(), 'g', 6));
        else
            printLine(QStringLiteral("Write success"));
        exitWith(0);
    } else {
        printLine(windowlessFailLine(KestrovaineCom::getStatusString(link->getStatus())));
        exitWith(-1);
    }
}

// ---------------------------------------------------------------------------
// Connection monitor, status line, error boxes, port box
// ---------------------------------------------------------------------------

void MainWindow::initControllerConnectionMonitor()
{
    connect(link, &KestrovaineCom::controllerConnected, this, &MainWindow::controllerConnected);
    connect(link, &KestrovaineCom::controllerDisconnected, this, &MainWindow::controllerDisconnected);
    monitorTimer = new QTimer(this);
    connect(monitorTimer, &QTimer::timeout, link, &KestrovaineCom::checkConnection);
    isConnected = false;
    monitorTimer->start(1000);
}

void MainWindow::controllerConnected()
{
    if (isConnected)
        return;
    controllerConnectHelper(true, deviceModel->isValid(), true);
    onReadAllClicked();
    if (dashboardPlot->getTabchangeOrDisconnect() && ui->tabWidget->currentIndex() == dashboardTabIndex)
        onGraphStartStopClicked();
    format_baud_label(true);
}

void MainWindow::controllerDisconnected()
{
    hwCompatible = false;
    controllerConnectHelper(false, false, true);
    if (dashboardPlot && dashboardPlot->controllerDisconnected())
        onGraphStartStopClicked();
    statusLabel->setText(tr("Controller is not connected"));
    deviceModel->setType(0);
    if (link)
        format_baud_label(link->getBaud() == 115200);
}

void MainWindow::controllerConnectHelper(bool connected, bool valid, bool refreshFaults)
{
    if (connected == isConnected)
        return;
    isConnected = connected;
    ui->dashboardStartStopButton->setEnabled(connected);
    if (refreshFaults)
        updateFaultStatus(deviceModel->getParameter(FAULTS_ADDR)->getValue());
    ui->autotuneAction->setEnabled(valid);
    ui->autotuneWizard->setEnabled(valid);
    for (QPushButton* b : { ui->readAll, ui->readAllAdvanced, ui->readAllTemperature, ui->readAllPedalAssist,
                            ui->readAllDev, ui->read })
        b->setEnabled(connected);
    for (QPushButton* b : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsTemperature,
                            ui->saveParamsPedalAssist, ui->writeAllDev })
        b->setEnabled(valid);
    ui->write->setEnabled(connected);
    ui->fw_v59xx->setEnabled(!connected);
    ui->fw_v60xx->setEnabled(!connected);
}

void MainWindow::updateReplyStatus()
{
    const QString connectedText = deviceModel->getControllerType().name + QStringLiteral(" is connected");
    const bool onDashboard = ui->tabWidget->currentIndex() == dashboardTabIndex;
    switch (link->getStatus()) {
    case KestrovaineCom::StatusSuccess:
        statusLabel->setText(onDashboard ? connectedText : tr("Success"));
        break;
    case KestrovaineCom::StatusInvalidSerialPort: {
        const QString text = onDashboard ? tr("Controller is not connected") : tr("Invalid address or params");
        setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case KestrovaineCom::StatusTimeout:
        setDevReplyText(QStringLiteral("\n") + tr("Communicating..."));
        statusLabel->setText(tr("Communicating..."));
        break;
    case KestrovaineCom::StatusSendFailed: {
        const QString text = onDashboard ? tr("Controller is not connected") : tr("Message could not be sent");
        setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case KestrovaineCom::StatusControllerConnected:
        statusLabel->setText(connectedText);
        break;
    case KestrovaineCom::StatusControllerDisconnected:
        if (isConnected)
            controllerDisconnected();
        setDevReplyText(tr("Controller is not connected"));
        statusLabel->setText(tr("Controller is not connected"));
        break;
    }
}

void MainWindow::errorPopup(QString title, QString text)
{
    if (hwErrorPending || windowlessMode || ui->tabWidget->currentIndex() == dashboardTabIndex)
        return;
    errorPopupHelper(title, text);
}

void MainWindow::errorPopupHelper(QString title, QString text)
{
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    if (monitorTimer)
        monitorTimer->stop();
    if (box.exec() == QMessageBox::Ok && monitorTimer)
        monitorTimer->start(1000);
}

// comConnectError: mainwindow_menus.cpp

void MainWindow::motorRunningError()
{
    deviceModel->setUnsavedToFlashRecovery();
    // The command-line mode reports the refused commit on standard output
    // instead (no box can be answered there).
    if (windowlessMode)
        return;
    QMessageBox box(this);
    box.setWindowTitle(tr("Save Error"));
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Save Error: The motor is currently running and you are trying to save values to the "
                   "Kestrovaine.")
                + tr("\n\nWhile the values update the Kestrovaine's current state, they will not be "
                     "permanently saved to the controller. You must")
                + tr(" ensure the motor is not running before a permenant save can occur.")
                + tr("\n\nPlease try again when the motor is not running."));
    box.exec();
}

void MainWindow::onDevicesConnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        addPortToDropdown(port);
}

void MainWindow::onDevicesDisconnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        removePortFromDropdown(port);
}

void MainWindow::addPortToDropdown(SerialPortEntry port)
{
    for (int i = 0; i < portBox->count(); ++i) {
        if (portBox->itemText(i) == port.portName)
            return;
    }
    portBox->insertItem(0, port.portName);
    if (!hwErrorPending)
        portBox->setCurrentIndex(0);
}

void MainWindow::removePortFromDropdown(SerialPortEntry port)
{
    for (int i = 0; i < portBox->count(); ++i) {
        if (portBox->itemText(i) == port.portName) {
            portBox->removeItem(i);
            return;
        }
    }
}

void MainWindow::fileDialogOpened(bool open)
{
    link->ignoreConnectionFails(open);
}

void MainWindow::format_baud_label(bool standard)
{
    if (standard) {
        baudAlert = false;
        portLabel->setToolTip(QString::fromLatin1(PORT_HELP_TEXT));
        portLabel->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    } else {
        baudAlert = true;
        portLabel->setToolTip(
            QStringLiteral("<p>The software is currently configured to use a non-standard (")
            + QString::number(link->getBaud())
            + QStringLiteral(" bits/s) baudrate on the serial port.</p><p>If this was done deliberately to "
                             "communicate with a controller that has been set to a different baudrate then "
                             "that is no problem.</p><p>Otherwise it it should be set back to the default of "
                             "115200 bit/s from File->Preferences->Communication Speed in order to communicate "
                             "with stock controllers.</p>"));
        portLabel->setStyleSheet(QStringLiteral("QLabel {color: red;}"));
    }
    emitResizeEvent();
    emitResizeEvent();
}

// ---------------------------------------------------------------------------
// Firmware check
// ---------------------------------------------------------------------------

bool MainWindow::checkHWCompatible(int address, int value)
{
    if (ui->factory_Mode->isChecked())
        return true;
    if (address == HARDWARE_VERS_ADDR)
        return deviceModel->isHWIDValid(value >> 8);
    if (address != SOFTWARE_REVISION_LEVEL_ADDR)
        return true;
    switch (value) {
    case 5838:
    case 5857:
    case 5875:
    case 5921:
    case 5931:
        return true;
    default:
        return value > 6000;
    }
}

void MainWindow::ensureHWCompatible(Parameter* revision)
{
    if (!revision)
        return;
    const int rev = revision->getRegisterValue();
    if (!checkHWCompatible(SOFTWARE_REVISION_LEVEL_ADDR, rev)) {
        hwCompatible = false;
        incompatibleHW();
        return;
    }
    if (rev == 5921 || rev == 5931) {
        // The one-time device fix-ups of these revisions are linked here by
        // the fix-up work; the model-id test stands already.
        if (!checkHWCompatible(HARDWARE_VERS_ADDR, deviceModel->getParameter(HARDWARE_VERS_ADDR)->getRegisterValue())) {
            incompatibleHW();
            return;
        }
    }
    hwCompatible = true;
}

void MainWindow::incompatibleHW()
{
    deviceModel->setValid(false);
    if (hwErrorPending)
        return;
    hwErrorPending = true;
    if (windowlessMode) {
        printLine(QStringLiteral("Controller error"));
        std::exit(255);
    }
    QTimer::singleShot(link->getTimeoutTime() + 10, this, &MainWindow::incompatibleHWHelper);
}

void MainWindow::incompatibleHWHelper()
{
    controllerDisconnected();
    portBox->setCurrentIndex(-1);
    link->clearCloseIfOpen();

    const auto hex = [this](int address) {
        return QString::asprintf("%04X ", static_cast<unsigned int>(deviceModel->getParameter(address)->getRegisterValue()));
    };
    QString code = QStringLiteral("D00D ");
    for (int address : { 455, 256, 67, 453, 454, 14, 16 })
        code += hex(address);
    code += QStringLiteral("D0FF");
    const int rev = deviceModel->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue();
    if (rev > 5999) {
        code += QStringLiteral("\n");
        for (int address : { 1881, 2016, 2017, 2018, 2023, 2024, 2025 })
            code += hex(address);
        code += QStringLiteral("4BID");
    }
    code = code.toUpper();
    const int modelId = deviceModel->getParameter(HARDWARE_VERS_ADDR)->getRegisterValue() >> 8;

    deviceModel->restoreFirstReadValues();

    if ((rev == 5921 || rev == 5931) && modelId >= 1 && modelId <= 20) {
        errorPopupHelper(
            tr("Hardware Error"),
            tr("Unrecognized controller detected. If this is a Mirovander or Kestrovaine device, it is likely "
               "that your version of this software is out of date and needs to be updated to the latest version "
               "to be compatible with your controller. Please download the latest version at: ")
                + QStringLiteral("\n\n") + QString::fromLatin1(DOWNLOAD_PAGE) + QStringLiteral("\n\n")
                + tr("Error code: ") + QStringLiteral("\n") + code);
    } else {
        errorPopupHelper(
            tr("Hardware Error v1.8.4beta"),
            tr("Non-compatible Tovrek controller detected. If this is a Mirovander or Kestrovaine device, please "
               "contact Vesk Technologies at ")
                + QString::fromLatin1(SUPPORT_EMAIL) + tr(" or ") + QString::fromLatin1(SUPPORT_PHONE)
                + tr(" with the product serial number, the source of purchase, and the error code below, and we "
                     "will get it resolved.")
                + QStringLiteral("\n\n") + tr("Error code: ") + QStringLiteral("\n") + code);
    }
    hwErrorPending = false;
}

// ---------------------------------------------------------------------------
// Dev Screen
// ---------------------------------------------------------------------------

void MainWindow::setDevReplyText(QString text)
{
    static QString prev_message;
    const QString notConnected = QStringLiteral("Controller is not connected");
    if (!(text == notConnected && prev_message == notConnected)) {
        ui->replyText->appendPlainText(text);
        ui->replyText->document()->setDefaultFont(monoFont);
    }
    prev_message = text;
}

void MainWindow::onReadClicked()
{
    emit read(ui->addressInput->value());
}

void MainWindow::onWriteClicked()
{
    emit write(ui->addressInput->value());
}

void MainWindow::addressChanged(int address)
{
    if (devParameter)
        disconnect(devParameter, nullptr, ui->valueDisplay, nullptr);
    devParameter = deviceModel->getParameter(address);
    ui->name->setText(devParameter->getName());
    ui->valueDisplay->setSuffix(devParameter->getUnits());
    const int decimals = devParameter->numDecimals();
    if (decimals != 0) {
        ui->valueDisplay->setDecimals(decimals);
        ui->valueDisplay->setValue(devParameter->getValue());
    } else {
        ui->valueDisplay->setValue(devParameter->getValue());
        ui->valueDisplay->setDecimals(0);
    }
    connect(devParameter, SIGNAL(displayChanged(double)), ui->valueDisplay, SLOT(setValue(double)));
}

void MainWindow::devValueSet(double value)
{
    deviceModel->getParameter(ui->addressInput->value())->setValue(value);
}

void MainWindow::connectDevHWIDParameters()
{
    connect(link, SIGNAL(readAllComplete()), this, SLOT(displayHWIDDev()));
    for (int address : { 256, 237, 238, 2017, 1881 })
        connect(deviceModel->getParameter(address), SIGNAL(valueSet()), this, SLOT(displayHWIDDev()));
}

void MainWindow::displayHWIDDev()
{
    const bool newest = deviceModel->getControllerType().firmwareRevision > 5999;
    const int idValue = deviceModel->getParameter(newest ? 1881 : 237)->getRegisterValue();
    const int serialValue = deviceModel->getParameter(newest ? 2017 : 238)->getRegisterValue();
    ui->HWID_Display->setValue(idValue >> 8);
    ui->batchDisplay->setValue(idValue & 0xFF);
    ui->serialNumDisplay->setValue(serialValue);
    ui->FWVersDisplay->setValue(deviceModel->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue());
}

void MainWindow::clearDevReplyText()
{
    ui->replyText->clear();
}

// ---------------------------------------------------------------------------
// Filled in by the work on the other window behaviours. Each body below is a
// deliberate minimum so that the constructor's order and connections stand.
// ---------------------------------------------------------------------------

void MainWindow::fillTabWithBitAwareSettings(QList<QFrame*> frames, WidgetMap* map)
{
    ParameterBinding::fillMap(frames, map);
}
void MainWindow::connectParameters(WidgetMap& map)
{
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
    if (tooltipManager)
        tooltipManager->insertToolTipButton(container, parameter);
    ParameterBinding::connectParameter(container, parameter, monoFont);
}
void MainWindow::setLabel(QWidget* container, int address, bool unsaved)
{
    ParameterBinding::setLabel(container, deviceModel->getParameter(address), unsaved);
}
void MainWindow::connectDisplayedParameters() { connectParameters(displayedWidgets); }
void MainWindow::connectAdvancedParameters()
{
    connectParameters(advancedWidgets);
    connect(deviceModel->getParameter(ParameterBinding::CURRENT_REGULATOR_BANDWIDTH_ADDR), SIGNAL(valueChanged()),
            this, SLOT(currentBWChanged()));
    currentBWChanged();
}
void MainWindow::connectDashboardParameters() {}
void MainWindow::connectPedalAssistParameters() { connectParameters(pedalAssistWidgets); }
void MainWindow::connectTemperatureParameters() { connectParameters(temperatureWidgets); }
void MainWindow::connectFaultDisplay() {}
void MainWindow::connectAccessLevelBox() {}

void MainWindow::initializePAS_UI()
{
    assistLevelChart = new AssistLevelChart(this, pasTabPage, deviceModel);
}

void MainWindow::launchAutotune()
{
    auto *wizard = new AutotuneWizard(deviceModel, link, this);
    wizard->exec();
}
void MainWindow::launchCommSpeedAdjust()
{
    CommTimeoutAdjust* dialog = new CommTimeoutAdjust(link, deviceModel, portListener, settings, nullptr);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}
void MainWindow::launchDefaultChecker()
{
    DefaultImporter importer(this, translator, pasDeviceLoader);
    importer.exec();
}

void MainWindow::showAboutProgramWindow()
{
    auto *about = new AboutProgramWindow(this);
    about->show();
}

void MainWindow::showHelpWindow()
{
    auto *help = new HelpWindow(this);
    help->show();
}
// launchCustomParameterEdit, cpel_closed, launchFirmwareUpdater,
// enableFirmwareUpdate, switchToFWVersion5View/6View, onReadAllClicked,
// onRestoreClicked, CheckForUpdates: mainwindow_menus.cpp

void MainWindow::markModifiedParameter(int address, int bit, bool original)
{
    ParameterBinding::markModified(ui, deviceModel,
                                   { &displayedWidgets, &advancedWidgets, &pedalAssistWidgets, &temperatureWidgets },
                                   address, bit, original);
}
void MainWindow::runnerValid(bool valid)
{
    ParameterBinding::applyEditingGate(ui, deviceModel, isConnected, valid);
}
void MainWindow::currentBWChanged()
{
    ParameterBinding::applyCurrentRegulatorGate(ui, deviceModel);
}
void MainWindow::updateEnumParameter(QWidget* container)
{
    ParameterBinding::storeEnum(container, deviceModel);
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
    ParameterBinding::enableUnlessUnchecked(ui->doubleSpinBox_3, state);
}
void MainWindow::on_checkBox_stateChanged(int state)
{
    ParameterBinding::enableUnlessUnchecked(ui->doubleSpinBox_27, state);
}

void MainWindow::launchFactoryModePasswordPrompt() {}
void MainWindow::updateAccessLevelBox() {}
void MainWindow::disableAccessLevelFrame() {}
void MainWindow::enableEngineBrakeFrame() {}
void MainWindow::changeParameterAccessLevel(int) {}
void MainWindow::setLevel3Modifyable(bool) {}
void MainWindow::setLevel3ModifyableHelper(QMap<std::pair<int, int>, QWidget*>, bool) {}
void MainWindow::disablePlugBrakingCheckbox() {}
void MainWindow::hideLowThrottleFaultCheckbox() {}
void MainWindow::disable_level_3_checkbox() {}

void MainWindow::detectProblematicV4Qiv() {}
void MainWindow::fixSerialNum(int) {}
void MainWindow::fixV5Qiv_HWID() {}
void MainWindow::detectWrongABMSGain() {}
void MainWindow::detectWrongCurrentRatingV4Qiv() {}
void MainWindow::verifyCurrentRatingV4Qiv(int) {}

void MainWindow::tabChanged(int) {}
void MainWindow::readDashboardValues() {}
void MainWindow::updateDashboardLed(QWidget*) {}
void MainWindow::updateDashboardSpinbox(QWidget*) {}
void MainWindow::updateDashboardLCD(QWidget*) {}
void MainWindow::onGraphStartStopClicked()
{
    dashboardPlot->onGraphStartStopClicked();
}
void MainWindow::setStartStopText(QString text)
{
    ui->dashboardStartStopButton->setText(text);
}
void MainWindow::onclearFaults_clicked() {}
void MainWindow::updateFaultStatus(double) {}
void MainWindow::updateDashboardUI() {}

void MainWindow::on_list_unsaved_clicked() {}

void MainWindow::updatePASTabVisibility() {}
void MainWindow::autoPASTabVisibility() {}
void MainWindow::updatePASTabUI() {}
void MainWindow::updateAssistLevelEditable() {}
void MainWindow::resetPasDeviceDropdown() {}
void MainWindow::numAssistLevelsChanged(QString) {}
void MainWindow::KM5SCheckboxChanged(int) {}
void MainWindow::KM5SValueChanged() {}
void MainWindow::updateMaxPasPowerValue() {}

void MainWindow::initDraggableGraphs() {}
void MainWindow::showTempSensorControllerVals() {}
void MainWindow::updateTemperatureTabVisibility() {}
void MainWindow::readMotorTemp() {}
void MainWindow::tempSensorTypeChanged(int) {}
void MainWindow::on_TempSensingBox_stateChanged(int) {}
