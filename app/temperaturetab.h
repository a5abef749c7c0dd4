#ifndef TEMPERATURETAB_H
#define TEMPERATURETAB_H

#include <QList>
#include <QObject>
#include <QString>

namespace Ui {
class MainWindow;
}

class MainWindow;
class QComboBox;
class QWidget;
class TemperatureVoltageMapping;

// The Temperature tab and the start-up of the form's graph editors:
//
// - the thermistor presets: a box listing the compiled-in sensor curves and
//   "Current Values" (the controller's own curve); choosing one writes its
//   six voltages into registers 93 to 98, which the curve plot follows;
// - the sensing switch (bit 5 of register 212), which enables the tab's
//   limits, reading and preset box; switching it on by hand applies the
//   selected preset, while a read or another update of the register only
//   shows it;
// - reading the motor temperature on request;
// - the tab itself: present for controller models that need it, or in
//   factory mode.
class TemperatureTab : public QObject
{
    Q_OBJECT

public:
    // Keeps the tab's page, the third tab at construction.
    explicit TemperatureTab(MainWindow* window);

    QWidget* page() const { return temperatureTabPage; }
    QString title() const { return temperatureTabTitle; }
    // The tab is in the tab widget.
    bool isPresent() const;

    // Start-up of the graph editors of the form: the throttle and brake map,
    // the sensorless starting map and the thermistor curve follow and edit
    // their registers from now on; the preset box is filled. Called once,
    // before the window is shown.
    void initDraggableGraphs();
    // The read button of the motor temperature.
    void connectReadButton();

    // The thermistor presets (null before the start-up).
    TemperatureVoltageMapping* mapping() const { return temperatureMapping; }
    QComboBox* presetBox() const;
    // The value boxes of registers 93 to 98.
    QList<QWidget*> voltageBoxes() const;

public slots:
    void tempSensorTypeChanged(int index);
    void showTempSensorControllerVals();
    void on_TempSensingBox_stateChanged(int state);
    void readMotorTemp();
    void updateTemperatureTabVisibility();

private:
    void enableVoltageBoxes(int index);
    QWidget* findInParameters(const char* name) const;

    MainWindow* window;
    Ui::MainWindow* ui;
    QWidget* temperatureTabPage = nullptr;
    QString temperatureTabTitle;
    TemperatureVoltageMapping* temperatureMapping = nullptr;
};

#endif // TEMPERATURETAB_H
