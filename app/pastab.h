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
    // The " (... W)" suffixes of the low, medium and high assist boxes.
    void createPowerWrappers();

    QWidget* page() const { return pasTabPage; }
    QString title() const { return pasTabTitle; }
    AssistLevelChart* assistLevelChart() const { return chart; }

private:
    MainWindow* window;
    Ui::MainWindow* ui;
    QWidget* pasTabPage = nullptr;
    QString pasTabTitle;
    AssistLevelChart* chart = nullptr;
    QList<SpinBoxWrapper*> powerWrappers;
};

#endif // PASTAB_H
