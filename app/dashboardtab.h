#ifndef DASHBOARDTAB_H
#define DASHBOARDTAB_H

#include <QMap>
#include <QObject>
#include <QString>

#include <utility>

namespace Ui {
class MainWindow;
}

class DashboardPlot;
class HallTable;
class MainWindow;
class QWidget;

// The Dashboard tab: the live plot with its start/pause, clear and export
// buttons, the hall-sector table and the tab's register rows.
class DashboardTab : public QObject
{
    Q_OBJECT

public:
    using WidgetMap = QMap<std::pair<int, int>, QWidget*>;

    // Creates the plot (a child widget of the window) and wires its buttons.
    explicit DashboardTab(MainWindow* window);

    // Creates the hall-sector table on the form's table widget.
    void createHallTable();

    DashboardPlot* plot() const { return dashboardPlot; }
    // The tab's rows, (address, bit or -1) -> container; filled by the window.
    WidgetMap& rows() { return dashboardWidgets; }
    // The Dashboard is the current tab.
    bool isCurrent() const;

public slots:
    void onGraphStartStopClicked();
    void setStartStopText(QString text);

private:
    MainWindow* window;
    Ui::MainWindow* ui;
    DashboardPlot* dashboardPlot = nullptr;
    HallTable* hallTable = nullptr;
    WidgetMap dashboardWidgets;
};

#endif // DASHBOARDTAB_H
