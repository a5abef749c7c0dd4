#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include <utility>

#include "kestrovainecom.h"
#include "serialportlistener.h"
#include "statuslabel.h"

namespace Ui {
class MainWindow;
}

class AccessLevel;
class CustomParameterEdit;
class DashboardTab;
class DevScreen;
class DraggableTooltipManager;
class FirmwareCheck;
class FirmwareDownloader;
class FirmwareUpdater;
class Kestrovaine;
class KestrovaineCom;
class Parameter;
class PasTab;
class PendingSetBacks;
class HeldLevel3Notice;
class EditsPutAway;
class QCloseEvent;
class QCommandLineParser;
class QComboBox;
class QFrame;
class QLabel;
class QResizeEvent;
class QSettings;
class QTimer;
class SpinBoxWrapper;
class TemperatureTab;
class XMLTranslator;

// Where the tabs after the removable ones stand now. The Temperature and PAS
// Setup tabs can be taken out of the tab widget and put back; whoever does
// so shifts these indices with it.
struct TabIndices
{
    int pas = 3;
    int dashboard = 4;
    int devScreen = 5;
};

// The program's one window and the owner of every long-lived object.
//
// MainWindow builds the objects, wires them and keeps the row above the tabs,
// the connection monitor with its status line and error boxes, the menus and
// launchers, the binding of the tabs' register rows and the command-line
// mode. The behaviour of each tab or feature lives in a class of its own,
// created and owned (Qt parent) by the window:
//
//   DevScreen       Dev Screen tab                      devscreen.h
//   DashboardTab    Dashboard tab                       dashboardtab.h
//   PasTab          PAS Setup tab                       pastab.h
//   TemperatureTab  Temperature tab                     temperaturetab.h
//   AccessLevel     access level 3 and factory mode     accesslevel.h
//   FirmwareCheck   supported-firmware check and hardware-error report
//                                                       firmwarecheck.h
//   EditsPutAway    the box when edits go out of view    editsputaway.h
//
// The constructor builds everything in a fixed order (the private
// construction methods below, called in sequence); later steps rely on what
// earlier ones created, and the order of the connections is the order in
// which the receivers of one signal run. Slots that other objects or tests
// reach by name stay on MainWindow and forward to the owning class.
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

    // Access for the start-up code, the tab classes and tests.
    KestrovaineCom* linkEngine() const { return link; }
    Kestrovaine* device() const { return deviceModel; }
    QSettings* settingsFile() const { return settings; }
    QComboBox* portSelector() const { return portBox; }
    QLabel* portSelectorLabel() const { return portLabel; }
    StatusLabel* statusLine() const { return statusLabel; }
    QLabel* logo() const { return logoLabel; }
    Ui::MainWindow* form() const { return ui; }
    XMLTranslator* xmlTranslator() const { return translator; }
    bool isWindowless() const { return windowlessMode; }
    bool controllerCountsConnected() const { return isConnected; }
    TabIndices& tabIndices() { return tabs; }
    // The bound rows of the Basic Setup and Advanced Setup tabs.
    const WidgetMap& displayedRows() const { return displayedWidgets; }
    const WidgetMap& advancedRows() const { return advancedWidgets; }
    DraggableTooltipManager* tooltips() const { return tooltipManager; }
    // Font of the Dev Screen's reply text and of the bound spin boxes.
    const QFont& monospaceFont() const { return monoFont; }

    DevScreen* devScreen() const { return devScreenTab; }
    DashboardTab* dashboard() const { return dashboardTab; }
    PasTab* pasSetup() const { return pasTab; }
    TemperatureTab* temperature() const { return temperatureTab; }
    AccessLevel* accessLevel() const { return accessLevelControl; }
    FirmwareCheck* firmwareCheck() const { return firmwareChecker; }

    // Firmware revision and model check of the connected controller
    // (FirmwareCheck).
    bool checkHWCompatible(int address, int value);
    // Drops the first values read (and disables Restore): they belong to the
    // connection that has ended.
    void forgetFirstReadValues();

    // Start-up of the form's graph editors (TemperatureTab); called once by
    // the start-up code before the window is shown.
    void initDraggableGraphs();

    // Widget-to-register binding of the tabs.
    void fillTabWithBitAwareSettings(QList<QFrame*> frames, WidgetMap* map);
    void connectParameters(WidgetMap& map);
    void connectParameter(QWidget* container, Parameter* parameter);
    void setLabel(QWidget* container, int address, bool unsaved);
    void connectDisplayedParameters();
    void connectAdvancedParameters();
    void connectPedalAssistParameters();
    void connectTemperatureParameters();

public slots:
    // Command-line mode
    void finishWindowlessRun();
    // Row above the tabs
    void emitResizeEvent();

    // Connection monitor, status line, error boxes, port box
    void initControllerConnectionMonitor();
    void controllerConnected();
    void controllerDisconnected();
    // refreshFaults: a real change of the connection state also refreshes
    // the fault display.
    void controllerConnectHelper(bool connected, bool valid, bool refreshFaults = false);
    // A controller found whose read-all has not succeeded yet is read again.
    void readAgainIfOwed();
    void readAllEnded();
    void updateReplyStatus();
    void errorPopup(QString title, QString text);
    void errorPopupHelper(QString title, QString text);
    // The link's gate refused a write: the status line says why, and a
    // request of the user's gets one box that says why (not the program's
    // own writes), worded here (WriteRefusal).
    void writeRefused(KestrovaineCom::Status why, bool usersRequest);
    // The same box for a request the link was not asked to send (the
    // wizard's Launch, the firmware update's boot entry).
    void showWriteRefusal(KestrovaineCom::Status why);
    // Save left access-level-3 edits out: one box that says so.
    void level3EditsHeld(const QList<int>& addresses, const QList<int>& following);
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
    void launchCommSpeedAdjust();
    void launchDefaultChecker();
    void launchFirmwareUpdater();
    // A stretch of time the connection checks did not watch has ended.
    void controllerUnwatched();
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

    // Dashboard (DashboardTab)
    void setStartStopText(QString text);
    void tabChanged(int index);
    void updateDashboardUI();
    // The custom parameter editor closed: the Dashboard, when current, is
    // entered again.
    void cpel_closed();

    // Access level 3 and factory mode (AccessLevel)
    void disable_level_3_checkbox();
    void launchFactoryModePasswordPrompt();

    // Dev Screen (DevScreen)
    void on_list_unsaved_clicked();

    // PAS Setup (PasTab) and Temperature (TemperatureTab)
    void numAssistLevelsChanged(QString text);
    void on_TempSensingBox_stateChanged(int state);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Asks before unsaved changes are lost (CloseQuestion).
    void closeEvent(QCloseEvent* event) override;

private:
    // True when the program may end: nothing unsaved would be lost, or the
    // user chose to discard it (CloseQuestion); false keeps it running.
    bool mayEndWithUnsaved();

    // Construction steps, in the order the constructor runs them.
    void openSettings();
    void buildRowAboveTabs();
    void createTooltipManager();
    void createDeviceModel();
    void createFirmwareCheck();
    void createPortListener();
    void createLink();
    void createEditsPutAway();
    // The owner of failed autotune tests' set-backs that outlive the wizard.
    void createPendingSetBacks();
    void createParameterEditor();
    void createTranslator();
    void connectCommands();
    void createDashboard();
    void hideFirmwareVersionMenu();
    void connectMenus();
    void setUpUpdateCheck();
    void connectStatusUpdates();
    void createDevScreen();
    void connectWindowSignals();
    void setInitialControlStates();
    void fillWidgetMaps();
    void startFirstRunDownload();
    void applyCommTimeout();
    void applyCommBaudrate();
    void createTabFeatures();
    void bindTabs();
    void initVoltageCutoffSlider();
    void loadInitialValues();
    void connectRevisionHandlers();
    void createSpinBoxWrappers();
    void createFirmwareUpdater();

    // Command-line mode helpers.
    bool runWindowlessFullRead();
    void storeWindowlessReadAgain();
    void failWindowlessRun(const QString& reason, const QString& note = QString(),
                           const QString& lastMessage = QString());
    // The line of a request that reached the controller and failed; the
    // last message is the link's last reply text unless one is given.
    QString windowlessFailLine(const QString& statusText, const QString& lastMessage = QString()) const;
    // Why a controller refused the write of this register, when the refusal
    // tells it (empty otherwise); follows the fail line.
    QString windowlessWriteRefusalNote(int address) const;
    // What that line says of the link's state after a failed transaction.
    QString windowlessStatusText() const;
    // ... and once the value was written: its save to flash failed, and why.
    QString windowlessNotSavedText() const;
    // The last message of a save refused because the motor turns.
    QString windowlessMotorRunningReply() const;
    // What the command-line mode prints for the register it read.
    QString windowlessReadText() const;

    Ui::MainWindow* ui;
    QSettings* settings = nullptr;
    QLabel* logoLabel = nullptr;
    QComboBox* portBox = nullptr;
    QLabel* portLabel = nullptr;
    StatusLabel* statusLabel = nullptr;
    QFont monoFont;
    SerialPortListener* portListener = nullptr;
    KestrovaineCom* link = nullptr;
    Kestrovaine* deviceModel = nullptr;
    WidgetMap displayedWidgets;
    WidgetMap advancedWidgets;
    WidgetMap pedalAssistWidgets;
    WidgetMap temperatureWidgets;
    CustomParameterEdit* parameterEditor = nullptr;
    XMLTranslator* translator = nullptr;
    QList<SpinBoxWrapper*> torqueWrappers;
    TabIndices tabs;
    FirmwareUpdater* firmwareUpdater = nullptr;
    FirmwareDownloader* firstRunDownloader = nullptr;
    QTimer* monitorTimer = nullptr;
    bool isConnected = false;
    bool ignorePortErrors = false;
    // A read-all that failed is followed by the access gate's closing write:
    // its success must not replace the failure on the status line.
    bool keepFailureLine = false;
    // Error boxes open at the moment: the status line keeps their failure.
    int errorBoxesOpen = 0;
    // A parameter file's dialog is open.
    bool fileDialogOpen = false;
    // A loss was seen while a box or a file dialog was open: it is handled
    // when the last of them closes.
    bool lossWhileDialogOpen = false;
    // A box or a file dialog is open: the connection checks go on, but what
    // they find is handled once it closes (no box over another).
    bool dialogHoldsConnectionEvents() const { return errorBoxesOpen > 0 || fileDialogOpen; }
    // The last box or file dialog closed: a loss seen meanwhile is handled.
    void handleLossSeenWhileDialogOpen();
    bool baudAlert = false;
    bool windowlessMode = false;
    // The controller was found and no read-all has succeeded since.
    bool readAllOwed = false;
    // The read-all under way is one of readAgainIfOwed().
    bool readingAgain = false;
    // The error report under way is that of a read-all read again: no box.
    bool quietReadFailure = false;
    DraggableTooltipManager* tooltipManager = nullptr;
    QObject* updater = nullptr;

    DevScreen* devScreenTab = nullptr;
    DashboardTab* dashboardTab = nullptr;
    PasTab* pasTab = nullptr;
    TemperatureTab* temperatureTab = nullptr;
    AccessLevel* accessLevelControl = nullptr;
    FirmwareCheck* firmwareChecker = nullptr;
    EditsPutAway* editsPutAwayNotice = nullptr;
    // Set-backs of failed autotune tests still waiting for their controller
    // when the wizard closed; destroyed before the link and device model
    // they use.
    PendingSetBacks* pendingSetBacks = nullptr;
    // The box of the level-3 edits a Save left out, shown when Save's writes end.
    HeldLevel3Notice* heldLevel3Notice = nullptr;
    // The port selected last was the user's pick in the port box.
    bool portPickedByUser = false;
    // The program selects a port in the box now (one that appeared, the
    // neighbour of one that went, the command line's): no pick of the
    // user's. Every other change of the box's port is the user's, whatever
    // way it was made in the box.
    bool programSelectsPort = false;
    // The failure being shown on the status line ended a request because
    // the port selection changed under it.
    bool failureByPortChange = false;

    bool windowedStart;
    // The command-line request's result has been reported.
    bool windowlessFinished = false;
    // The command-line request is a read (else a write).
    bool windowlessReadRequest = false;
    // The command-line write's value was answered: the controller runs it.
    bool windowlessValueWritten = false;
};

#endif // MAINWINDOW_H
