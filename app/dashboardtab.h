#ifndef DASHBOARDTAB_H
#define DASHBOARDTAB_H

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace Ui {
class MainWindow;
}

class DashboardPlot;
class HallTable;
class Kestrovaine;
class KestrovaineCom;
class MainWindow;
class QGraphicsEllipseItem;
class QPushButton;
class QTimer;
class QWidget;

// The Dashboard tab and the fault display it shares with Basic Setup.
//
// While the Dashboard is current two 200 ms timers run: the plot's sampling
// timer drives the dashboard tick (one block read of registers 258 to 339,
// a read-all while the controller has not passed the firmware check, one
// plot sample), and the copy tick copies the values the parameters hold into
// the value rows and lamps. The tab also names and hides the analog-input
// rows by the configured signal sources, keeps the fault lamps and texts of
// both tabs, clears faults, and owns the live plot and the hall table.
class DashboardTab : public QObject
{
    Q_OBJECT

public:
    using WidgetMap = QMap<std::pair<int, int>, QWidget*>;
    // Shows an error box: (parent, title, text).
    using MessageBoxHook = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    // The dashboard block read on every tick, and the read that ends a
    // fault clear (a tick queues nothing while either is waiting).
    static constexpr int BLOCK_FIRST_ADDR = 258;
    static constexpr int BLOCK_COUNT = 82;
    static constexpr int FAULT_CLEAR_READ_COUNT = 42;
    static constexpr int REFRESH_INTERVAL_MS = 200;
    static constexpr int DIGITAL_INPUTS_ADDR = 276;
    static constexpr int MOTOR_TEMPERATURE_ENABLE_BIT = 5;

    // Creates the plot (a child widget of the window) and wires its buttons.
    explicit DashboardTab(MainWindow* window);

    // Creates the hall-sector table on the form's table widget.
    void createHallTable();
    // Binds the tab's rows once: labels, plot selectors, copy tick.
    void connectDashboardParameters();
    // Sets up the fault lamps, texts and Clear Faults buttons of both tabs.
    void connectFaultDisplay();

    DashboardPlot* plot() const { return dashboardPlot; }
    HallTable* hall() const { return hallTable; }
    // The copy tick's timer (null until the rows are bound).
    QTimer* refreshTimer() const { return dashboardTimer; }
    QGraphicsEllipseItem* faultLamp() const { return faultCircle; }
    QGraphicsEllipseItem* dashboardFaultLamp() const { return dashboardFaultCircle; }
    // The tab's rows, (address, bit or -1) -> container; filled by the window.
    WidgetMap& rows() { return dashboardWidgets; }
    // The Dashboard is the current tab.
    bool isCurrent() const;
    // The Dashboard was entered and not left since: it is current and not
    // paused by the parameter editor. Its timers run only then.
    bool isEntered() const { return entered; }
    // While the Dashboard is entered, the autotune and parameter-file actions
    // stay disabled; run after anything that enables them by the model's or
    // the connection's state.
    void holdMenuActions();

    // Colour of a dashboard lamp for its bit's state: the hall inputs show
    // their own colour while they read 0 and a faint tint while they read 1;
    // every other lamp is lit green while its bit is set.
    static QColor lampColour(int address, int bit, bool set);
    // The fault lines of registers 258, 299 and 277, as shown in both boxes.
    QStringList faultLines() const;

    void setMessageBoxHook(MessageBoxHook hook);

public slots:
    // The tab widget's current tab changed (its currentChanged signal).
    void tabChanged(int index);
    // The parameter editor opens over the window, or closes: the Dashboard,
    // when current, pauses until the editor closes or the user changes tabs.
    void pauseForEditor();
    void resumeAfterEditor();
    // The dashboard tick.
    void readDashboardValues();
    void updateDashboardSpinbox(QWidget* container);
    void updateDashboardLed(QWidget* container);
    void updateDashboardLCD(QWidget* container);
    // Names, shows and hides the analog-input rows and the motor-temperature
    // row by the configured signal sources and sensing.
    void updateDashboardUI();
    void updateFaultStatus(double unused = 0.0);
    void onclearFaults_clicked();
    void onGraphStartStopClicked();
    void setStartStopText(QString text);
    // A failed export, shown as a critical box.
    void showExportError(QString title, QString text);

private:
    void enter();
    void leave();
    // Enables or disables a Clear Faults button. A focused button that is
    // disabled would pass the focus on to the next widget in the chain, and
    // the tab's scroll area would scroll to that widget: the focus goes back
    // to where it was before the button took it, or nowhere.
    void setClearFaultsEnabled(QPushButton* button, bool enabled);

    MainWindow* window;
    Ui::MainWindow* ui;
    Kestrovaine* device;
    KestrovaineCom* link;
    DashboardPlot* dashboardPlot = nullptr;
    HallTable* hallTable = nullptr;
    QTimer* dashboardTimer = nullptr;
    QGraphicsEllipseItem* faultCircle = nullptr;
    QGraphicsEllipseItem* dashboardFaultCircle = nullptr;
    // What the fault boxes show now; they are refilled only when it changes.
    QStringList shownFaultLines;
    bool faultTextShown = false;
    bool entered = false;
    // The widget that had the focus before a Clear Faults button took it.
    QPointer<QWidget> focusBeforeClear;
    // The page the last tab change showed.
    QPointer<QWidget> shownPage;
    WidgetMap dashboardWidgets;
    MessageBoxHook messageBox;
};

#endif // DASHBOARDTAB_H
