#ifndef TEMPERATURETAB_H
#define TEMPERATURETAB_H

#include <QObject>
#include <QString>

class MainWindow;
class QWidget;

// The Temperature tab: its page and title, kept also while the page is out
// of the tab widget.
class TemperatureTab : public QObject
{
    Q_OBJECT

public:
    // Keeps the tab's page, the third tab at construction.
    explicit TemperatureTab(MainWindow* window);

    QWidget* page() const { return temperatureTabPage; }
    QString title() const { return temperatureTabTitle; }

    // Start-up of the graph editors of the form: the throttle and brake map
    // and the sensorless starting map follow and edit their registers from
    // now on. Called once, before the window is shown.
    void initDraggableGraphs();

private:
    MainWindow* window;
    QWidget* temperatureTabPage = nullptr;
    QString temperatureTabTitle;
};

#endif // TEMPERATURETAB_H
