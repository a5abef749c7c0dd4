#ifndef ASSISTLEVELCHART_H
#define ASSISTLEVELCHART_H

#include <QObject>
#include <QString>
#include <QStringList>

class Kestrovaine;
class QGridLayout;
class QLabel;
class QWidget;

// The computed table of the pedal-assist levels on the PAS Setup tab.
//
// The controller stores three anchor levels (low, mid, high); the table
// interpolates nine levels between them and shows for each the display
// setting range that selects it, the speed limit, the assist power (at low
// cadence and at the mapped cadence), the torque multiplier and the maximum
// motor torque. It fills the empty grid layout "assistLevelGridLayout1" of its
// container with labels (header row 0, level rows 1 to 9) and recomputes
// every value cell whenever one of its source registers stores a value.
//
// Three or five levels reuse rows of the nine-level table: the rows that are
// not in use lose their caption and are greyed out.
class AssistLevelChart : public QObject
{
    Q_OBJECT

public:
    enum Column {
        LevelColumn = 0,
        DisplayColumn = 1,
        SpeedColumn = 2,
        LowRpmPowerColumn = 3,
        PowerColumn = 4,
        MultiplierColumn = 5,
        TorqueColumn = 6,
    };
    static constexpr int Rows = 10;
    static constexpr int Columns = 7;

    // Fills the table of the container's grid layout, computes the values
    // and starts following the source registers.
    AssistLevelChart(QObject* parent, QWidget* container, Kestrovaine* device);
    ~AssistLevelChart() override;

    // Torque view (true): the multiplier column instead of the power column.
    void toggleMode(bool torqueMode);
    // 3, 5 or 9 levels; any other count shows the nine-level table.
    void setNumLevels(int levels);
    // Header of the low-cadence power column after the map's end cadence
    // (register 176).
    void updateMapEndLabel();

    // The value of one of nine levels (0 to 8) interpolated between the
    // low, mid and high anchors; 0 for any other level.
    static double getAssistLevelVal(int level, double low, double mid, double high);

    // The label of a cell (null outside the table).
    QLabel* cell(int row, int column) const;
    int mode() const { return m_mode; }
    int numLevels() const { return m_levels; }

public slots:
    void updateChartValues();

private:
    void updateCellValue(double value, int row, int column, int decimals);
    void updateCellValue(const QString& text, int row, int column);
    void hideColumn(int column);
    void showColumn(int column);
    void hideLevel(int row, bool hide);
    void attachParameterListeners();
    double value(int address) const;

    QWidget* m_container;
    Kestrovaine* m_device;
    QGridLayout* m_layout = nullptr;
    QLabel* m_cells[Rows][Columns] = {};
    // 0 power view, 1 torque view.
    int m_mode = 0;
    int m_levels = 9;
    QStringList m_captions;
};

#endif // ASSISTLEVELCHART_H
