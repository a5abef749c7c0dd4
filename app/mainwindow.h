#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMetaObject>
#include <QString>

#include <utility>

#include "serialportlistener.h"

namespace Ui {
class MainWindow;
}

class AssistLevelChart;
class BitVector;
class CustomParameterEdit;
class DashboardPlot;
class DraggableTooltipManager;
class FirmwareDownloader;
class FirmwareUpdater;
class HallTable;
class Kestrovaine;
class KestrovaineCom;
class Parameter;
class PasDeviceLoader;
class QCommandLineParser;
class QComboBox;
class QFrame;
class QLabel;
class QResizeEvent;
class QSettings;
class QTimer;
class SpinBoxWrapper;
class TemperatureVoltageMapping;
class XMLTranslator;

// The program's one window and the owner of every long-lived object.
//
// The constructor builds everything in a fixed order (each step is one of
// the private construction methods below, called in sequence); later steps
// rely on what earlier ones created, and the order of the connections is the
// order in which receivers of one signal run.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using WidgetMap = QMap<std::pair<int, int>, QWidget*>;

    // windowedStart is false when the program was started for the command-line
    // mode (or only to print its usage or an error): then the first-run
    // download is not started and "firstRun" is left as it is.
    explicit MainWindow(QWidget* parent = nullptr, bool windowedStart = true);
    ~MainWindow() override;

    // Path of the settings file, relative to the working directory.
    static const char* const SETTINGS_PATH;
    // Width factor for a screen of the given logical dots per inch: 1.0 up
    // to 96, 1.3 up to 120, 1.5 above.
    static double highDpiWidthFactor(double dpi);
    // The window's width after widening for that screen (integer part).
    static int highDpiWidth(int width, double dpi);

    // The command-line mode (-i): 0 when a request was sent and its result
    // will be reported, -1 when the mode failed first (message printed).
    int windowlessRun(QCommandLineParser* parser);
    // Ends the application's event loop with the given exit code.
    void exitWith(int code);

    // Access for the start-up code and for tests.
    KestrovaineCom* linkEngine() const { return link; }
    Kestrovaine* device() const { return deviceModel; }
    QSettings* settingsFile() const { return settings; }
    QComboBox* portSelector() const { return portBox; }
    QLabel* portSelectorLabel() const { return portLabel; }
    QLabel* statusLine() const { return statusLabel; }
    QLabel* logo() const { return logoLabel; }
    Ui::MainWindow* form() const { return ui; }
    bool isWindowless() const { return windowlessMode; }
    bool controllerCountsConnected() const { return isConnected; }

    // Dev Screen hardware-id connections, made once by the constructor.
    void connectDevHWIDParameters();

    // Firmware revision and model check of the connected controller.
    bool checkHWCompatible(int address, int value);
    void ensureHWCompatible(Parameter* revision);
    void incompatibleHW();

    // Widget-to-register binding of the tabs.
    void fillTabWithBitAwareSettings(QList<QFrame*> frames, WidgetMap* map);
    void connectParameters(WidgetMap& map);
    void connectParameter(QWidget* container, Parameter* parameter);
    void setLabel(QWidget* container, int address, bool unsaved);
    void connectDisplayedParameters();
    void connectAdvancedParameters();
    void connectDashboardParameters();
    void connectPedalAssistParameters();
    void connectTemperatureParameters();
    void connectFaultDisplay();
    void connectAccessLevelBox();
    void initializePAS_UI();

signals:
    void read(int address);
    void write(int address);

public slots:
    // Command-line mode
    void finishWindowlessRun();
    // Row above the tabs
    void emitResizeEvent();

    // Connection monitor, status line, error boxes, port box
    void initControllerConnectionMonitor();
    void controllerConnected();
    void controllerDisconnected();
    void controllerConnectHelper(bool connected, bool valid, bool refreshFaults);
    void updateReplyStatus();
    void errorPopup(QString title, QString text);
    void errorPopupHelper(QString title, QString text);
    void comConnectError(int code, QString text);
    void motorRunningError();
    void onDevicesConnected(QList<SerialPortEntry> ports);
    void onDevicesDisconnected(QList<SerialPortEntry> ports);
    void addPortToDropdown(SerialPortEntry port);
    void removePortFromDropdown(SerialPortEntry port);
    void fileDialogOpened(bool open);
    void format_baud_label(bool standard);

    // Menus and launchers
    void launchAutotune();
    void launchCustomParameterEdit();
    void cpel_closed();
    void launchCommSpeedAdjust();
    void launchDefaultChecker();
    void launchFirmwareUpdater();
    void enableFirmwareUpdate();
    void switchToFWVersion5View();
    void switchToFWVersion6View();
    void onReadAllClicked();
    void onRestoreClicked();
    void showAboutProgramWindow();
    void showHelpWindow();
    void CheckForUpdates();

    // Binding and change markers
    void markModifiedParameter(int address, int bit, bool original);
    void runnerValid(bool valid);
    void currentBWChanged();
    void updateEnumParameter(QWidget* container);
    void updateEnumDisplay(QWidget* container);
    void updateBitParameter(QWidget* container);
    void updateBitDisplay(QWidget* container);
    void on_ratedSystemVoltageCheckBox_stateChanged(int state);
    void on_checkBox_stateChanged(int state);

    // Access level 3, factory mode, firmware-dependent widgets
    void launchFactoryModePasswordPrompt();
    void updateAccessLevelBox();
    void disableAccessLevelFrame();
    void enableEngineBrakeFrame();
    void changeParameterAccessLevel(int state);
    void setLevel3Modifyable(bool modifyable);
    void setLevel3ModifyableHelper(QMap<std::pair<int, int>, QWidget*> map, bool modifyable);
    void disablePlugBrakingCheckbox();
    void hideLowThrottleFaultCheckbox();
    void disable_level_3_checkbox();

    // Firmware check report and device fix-ups
    void incompatibleHWHelper();
    void detectProblematicV4Qiv();
    void fixSerialNum(int oldValue);
    void fixV5Qiv_HWID();
    void detectWrongABMSGain();
    void detectWrongCurrentRatingV4Qiv();
    void verifyCurrentRatingV4Qiv(int oldValue);

    // Dashboard
    void tabChanged(int index);
    void readDashboardValues();
    void updateDashboardLed(QWidget* container);
    void updateDashboardSpinbox(QWidget* container);
    void updateDashboardLCD(QWidget* container);
    void onGraphStartStopClicked();
    void setStartStopText(QString text);
    void onclearFaults_clicked();
    void updateFaultStatus(double faults);
    void updateDashboardUI();

    // Dev Screen
    void setDevReplyText(QString text);
    void onReadClicked();
    void onWriteClicked();
    void addressChanged(int address);
    void devValueSet(double value);
    void displayHWIDDev();
    void clearDevReplyText();
    void on_list_unsaved_clicked();

    // PAS tab
    void updatePASTabVisibility();
    void autoPASTabVisibility();
    void updatePASTabUI();
    void updateAssistLevelEditable();
    void resetPasDeviceDropdown();
    void numAssistLevelsChanged(QString levels);
    void KM5SCheckboxChanged(int state);
    void KM5SValueChanged();
    void updateMaxPasPowerValue();

    // Temperature tab and graph editors
    void initDraggableGraphs();
    void showTempSensorControllerVals();
    void updateTemperatureTabVisibility();
    void readMotorTemp();
    void tempSensorTypeChanged(int index);
    void on_TempSensingBox_stateChanged(int state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Construction steps, in the order the constructor runs them.
    void openSettings();                      // 4
    void buildRowAboveTabs();                 // 5, 6
    void createTooltipManager();              // 7
    void createDeviceModel();                 // 8
    void createPortListener();                // 9
    void createLink();                        // 10
    void createParameterEditor();             // 11
    void createTranslator();                  // 12
    void connectCommands();                   // 13
    void createDashboardPlot();               // 14
    void hideFirmwareVersionMenu();           // 15
    void connectMenus();                      // 16
    void setUpUpdateCheck();                  // 17
    void connectDevScreenAndStatus();         // 18
    void startDevScreen();                    // 19
    void connectWindowSignals();              // 20
    void setInitialControlStates();           // 21
    void fillWidgetMaps();                    // 22
    void startFirstRunDownload();             // 23
    void applyCommTimeout();                  // 24
    void applyCommBaudrate();                 // 25
    void keepRemovableTabPages();             // 26
    void bindTabs();                          // 27
    void initVoltageCutoffSlider();           // 28
    void loadInitialValues();                 // 29
    void connectMotorTempButton();            // 30
    void connectRevisionHandlers();           // 31
    void connectPasHandlers();                // 32
    void createSpinBoxWrappers();             // 33
    void connectMaxPowerHandler();            // 34
    void createHallTable();                   // 35
    void connectDashboardLabelHandlers();     // 36
    void createFirmwareUpdater();             // 37

    // Command-line mode helpers.
    bool runWindowlessFullRead();
    void failWindowlessRun(const QString& reason);
    QString windowlessFailLine(const QString& statusText) const;

    Ui::MainWindow* ui;
    QSettings* settings = nullptr;
    QLabel* logoLabel = nullptr;
    QComboBox* portBox = nullptr;
    QLabel* portLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QFont monoFont;
    SerialPortListener* portListener = nullptr;
    KestrovaineCom* link = nullptr;
    Kestrovaine* deviceModel = nullptr;
    Parameter* devParameter = nullptr;
    HallTable* hallTable = nullptr;
    WidgetMap displayedWidgets;
    WidgetMap advancedWidgets;
    WidgetMap pedalAssistWidgets;
    WidgetMap temperatureWidgets;
    WidgetMap dashboardWidgets;
    CustomParameterEdit* parameterEditor = nullptr;
    XMLTranslator* translator = nullptr;
    QList<SpinBoxWrapper*> torqueWrappers;
    QList<SpinBoxWrapper*> powerWrappers;
    QWidget* temperatureTabPage = nullptr;
    QWidget* pasTabPage = nullptr;
    QString temperatureTabTitle;
    QString pasTabTitle;
    int pasTabIndex = 3;
    int dashboardTabIndex = 4;
    int devScreenTabIndex = 5;
    PasDeviceLoader* pasDeviceLoader = nullptr;
    AssistLevelChart* assistLevelChart = nullptr;
    FirmwareUpdater* firmwareUpdater = nullptr;
    TemperatureVoltageMapping* temperatureMapping = nullptr;
    FirmwareDownloader* firstRunDownloader = nullptr;
    DashboardPlot* dashboardPlot = nullptr;
    QTimer* monitorTimer = nullptr;
    QTimer* dashboardTimer = nullptr;
    bool isConnected = false;
    bool ignorePortErrors = false;
    bool hwCompatible = false;
    bool hwErrorPending = false;
    bool baudAlert = false;
    bool windowlessMode = false;
    DraggableTooltipManager* tooltipManager = nullptr;
    QObject* updater = nullptr;

    // One-shot links of the read-back fix-ups.
    QMetaObject::Connection fixSerialNumConnection;
    QMetaObject::Connection verifyCurrentRatingConnection;

    bool windowedStart;
    // The command-line request's result has been reported.
    bool windowlessFinished = false;
    // The command-line request is a read (else a write).
    bool windowlessReadRequest = false;
};

#endif // MAINWINDOW_H
