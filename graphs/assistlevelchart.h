#ifndef ASSISTLEVELCHART_H
#define ASSISTLEVELCHART_H

#include <QObject>

class Kestrovaine;
class QWidget;

// The computed table of the pedal-assist levels on the PAS Setup tab.
//
// Placeholder: builds no table yet; the chart proper replaces this file.
class AssistLevelChart : public QObject
{
    Q_OBJECT

public:
    AssistLevelChart(QObject* parent, QWidget* container, Kestrovaine* device);
    ~AssistLevelChart() override;

    void toggleMode(bool torqueMode);
    void setNumLevels(int levels);

private:
    QWidget* m_container;
    Kestrovaine* m_device;
    bool m_torqueMode = false;
    int m_levels = 9;
};

#endif // ASSISTLEVELCHART_H
