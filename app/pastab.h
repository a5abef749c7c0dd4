#ifndef PASTAB_H
#define PASTAB_H

#include <QList>
#include <QObject>
#include <QString>

namespace Ui {
class MainWindow;
}

class AssistLevelChart;
class MainWindow;
class PasDeviceLoader;
class RegisterBinding;
class QWidget;
class SpinBoxWrapper;

// The PAS Setup tab, shaped around the configured pedal hardware:
//
// - the tab itself: present while "Show PAS Tab" is checked; it comes back by
//   itself when register 208 (Control Command Source) names a pedal-based
//   source, and leaves only through the menu action;
// - the pedal-sensor preset box (files of the folder "PAS", applied when the
//   user picks one) and the assist-level table;
// - the layout by pedal sensor type (register 211) and command source: which
//   frames and rows show, and whether the table and the assist-level boxes
//   speak of power (cadence sensors) or of torque multipliers;
// - the number of assist levels in the table and the names of the three
//   assist-level registers;
// - the KM5S display check box, which writes a fixed display configuration,
//   and the rule that the assist-level boxes are editable only with it;
// - the reference PAS power (122), which follows the maximum power (73).
class PasTab : public QObject
{
    Q_OBJECT

public:
    // Keeps the tab's page, the one at the PAS index at construction.
    explicit PasTab(MainWindow* window);

    // Set-up once the tab's rows are bound: the preset box, the assist-level
    // table and the handlers that follow registers 66, 76, 208, 210 and 211.
    void initializePAS_UI();
    // Register 208 brings the tab back; register 210 decides whether the
    // assist-level boxes are editable. Connected after the initial values.
    void connectRegisterHandlers();
    // The derived-value suffixes of the low, medium and high assist boxes.
    void createPowerWrappers();
    // The assist boxes show watts of the reference PAS power for a cadence
    // sensor, multiples of the torque assist multiplier for any other.
    void updateAssistWrappers();
    // Register 122 follows register 73 from now on, where the user changed
    // 73: at once after the user's edit, after the reply for the user's own
    // read (as the user's unsaved edit when they differ).
    void connectMaxPowerFollower();

    QWidget* page() const { return pasTabPage; }
    QString title() const { return pasTabTitle; }
    AssistLevelChart* assistLevelChart() const { return chart; }
    PasDeviceLoader* deviceLoader() const { return pasDeviceLoader; }
    const QList<SpinBoxWrapper*>& assistWrappers() const { return powerWrappers; }
    // The tab is in the tab widget.
    bool isPresent() const;

    // The conditions the layout is made of (raw register values).
    static bool isCadenceSensor(int pedalSensorType);
    static bool isWheelTorqueSensor(int pedalSensorType);
    static bool isThrottleCommand(int commandSource);
    static bool isPedalCommand(int commandSource);
    // The display protocol register of the current model (76 on models that
    // drive the display from their second port, else 66).
    int displayRegister() const;
    // The display register is "KM5S" and the assist mode source "Display".
    bool isKM5SConfiguration() const;

public slots:
    void togglePASTab(bool show);
    void updatePASTabVisibility();
    void autoPASTabVisibility();
    void resetPasDeviceDropdown();
    void updatePASTabUI();
    void numAssistLevelsChanged(const QString& text);
    void updateAssistLevelEditable();
    void KM5SCheckboxChanged(int state);
    void KM5SValueChanged();
    void updateMaxPasPowerValue();

private:
    int raw(int address) const;
    // The Dashboard rows of the pedal sensor's values (pedal torque, assist
    // level, speed command).
    void showDashboardPedalRows(bool show);

    MainWindow* window;
    Ui::MainWindow* ui;
    QWidget* pasTabPage = nullptr;
    QString pasTabTitle;
    AssistLevelChart* chart = nullptr;
    PasDeviceLoader* pasDeviceLoader = nullptr;
    RegisterBinding* maxPowerBinding = nullptr;
    // Register 73 was read for the user and 122 has not followed yet.
    bool maxPowerReadPending = false;
    QList<SpinBoxWrapper*> powerWrappers;
};

#endif // PASTAB_H
