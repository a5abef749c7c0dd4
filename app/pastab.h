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
class QWidget;
class SpinBoxWrapper;

// The PAS Setup tab: its page and title (kept also while the page is out of
// the tab widget), the assist-level table and the derived-power suffixes of
// the three assist-level boxes.
class PasTab : public QObject
{
    Q_OBJECT

public:
    // Keeps the tab's page, the one at the PAS index at construction.
    explicit PasTab(MainWindow* window);

    // Fills the tab's assist-level table (after the tab's rows are bound)
    // and hides the assist-level graph, which is never initialised.
    void initializePAS_UI();
    // The derived-value suffixes of the low, medium and high assist boxes;
    // they follow the pedal sensor type from then on.
    void createPowerWrappers();
    // The assist boxes show watts of the reference PAS power for a cadence
    // sensor, multiples of the torque assist multiplier for any other.
    void updateAssistWrappers();
    // Pedal sensor types (register 211) that only count pedal turns.
    static bool isCadenceSensor(int sensorType);

    QWidget* page() const { return pasTabPage; }
    QString title() const { return pasTabTitle; }
    AssistLevelChart* assistLevelChart() const { return chart; }
    const QList<SpinBoxWrapper*>& assistWrappers() const { return powerWrappers; }

private:
    MainWindow* window;
    Ui::MainWindow* ui;
    QWidget* pasTabPage = nullptr;
    QString pasTabTitle;
    AssistLevelChart* chart = nullptr;
    QList<SpinBoxWrapper*> powerWrappers;
};

#endif // PASTAB_H
