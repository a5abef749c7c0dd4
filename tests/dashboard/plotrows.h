#ifndef PLOTROWS_H
#define PLOTROWS_H

// Dashboard-like rows for driving a DashboardPlot without the main window:
// a container with an "address" property and a plot selector holding the
// three choices, and a fake clock.

#include <QComboBox>
#include <QHBoxLayout>
#include <QMap>
#include <QWidget>

#include <memory>

#include "dashboardplot.h"

class PlotRows
{
public:
    explicit PlotRows(DashboardPlot* plot) : m_plot(plot) {}

    // Sets the register's selector (0 none, 1 left, 2 right) and lets the
    // plot follow, as the window's selector link does.
    void select(int address, int choice)
    {
        QWidget* row = rowFor(address);
        row->findChild<QComboBox*>()->setCurrentIndex(choice);
        m_plot->dashboardAddRemovePlotParameter(row);
    }

    QWidget* rowFor(int address)
    {
        auto it = m_rows.find(address);
        if (it != m_rows.end())
            return it->get();
        auto row = std::make_shared<QWidget>();
        row->setProperty("address", address);
        auto* layout = new QHBoxLayout(row.get());
        auto* selector = new QComboBox(row.get());
        selector->addItems({ QStringLiteral("Don't Plot"), QStringLiteral("Left Axis"), QStringLiteral("Right Axis") });
        layout->addWidget(selector);
        m_rows.insert(address, row);
        return row.get();
    }

private:
    DashboardPlot* m_plot;
    QMap<int, std::shared_ptr<QWidget> > m_rows;
};

// Milliseconds the test moves by hand.
struct FakeClock
{
    qint64 ms = 0;
    DashboardPlot::Clock function()
    {
        return [this]() { return ms; };
    }
};

#endif // PLOTROWS_H
