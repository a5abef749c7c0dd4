/*
 * Builds a ten-row, seven-column grid of labels for the nine pedal-assist levels and fills its
 * value cells from device registers. The constructor creates every label once: headers in row 0,
 * and captions, display ranges and zeros in rows 1 to 9. It then computes the values and connects
 * each source register, so that any stored value recomputes the whole table. Each quantity is
 * worked out at three anchors and interpolated to nine levels by getAssistLevelVal. After
 * construction, setNumLevels and toggleMode only change which labels are visible, enabled or
 * captioned, and cell() guards every access by index.
 */
#include "assistlevelchart.h"

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Torque constant of a motor in Nm/A is 60 / (2 pi Kv).
constexpr double TWO_PI = 6.283185307179586;

// One header per column, indexed by the Column enum; the "\n" breaks a header onto two lines of
// its label.
const char* const HEADERS[AssistLevelChart::Columns] = {
    "Level", "Display %", "Max Speed\n(km/h)", "Low RPM\nPower (W)", "PAS Power\n(W)", "Torque\nMultiplier",
    "Max Motor\nTorque (Nm)",
};

// Captions of rows 1 to 9. setNumLevels renames some of them for three or five levels and restores
// them from m_captions.
const char* const CAPTIONS[9] = { "1 (Low)", "2", "3", "4", "5 (Mid)", "6", "7", "8", "9 (High)" };

// Display setting ranges that select each of the nine levels; shown as fixed text and never
// recomputed.
const char* const DISPLAY_RANGES[9] = { "25-32", "33-41", "42-49", "50-57", "58-65",
                                        "66-74", "75-82", "83-90", "91-100" };

} // namespace

AssistLevelChart::AssistLevelChart(QObject* parent, QWidget* container, Kestrovaine* device)
    : QObject(parent)
    , m_container(container)
    , m_device(device)
{
    for (const char* caption : CAPTIONS)
        m_captions << QString::fromLatin1(caption);
    // m_layout stays null without a container or without a layout of that name; the labels are
    // still created, so cell() and the value updates work the same.
    if (m_container)
        m_layout = m_container->findChild<QGridLayout*>(QStringLiteral("assistLevelGridLayout1"));

    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            QString text;
            Qt::Alignment alignment = Qt::AlignCenter;
            if (row == 0) {
                text = QString::fromLatin1(HEADERS[column]);
                // The level column's header keeps only vertical centring, so it is not centred
                // horizontally like the other headers.
                if (column == LevelColumn)
                    alignment = Qt::AlignVCenter;
            } else if (column == LevelColumn) {
                text = m_captions.at(row - 1);
                alignment = Qt::AlignLeft;
            } else if (column == DisplayColumn) {
                text = QString::fromLatin1(DISPLAY_RANGES[row - 1]);
            } else {
                // Value cells start at "0" and are overwritten by updateChartValues at the end of
                // the constructor.
                text = QStringLiteral("0");
            }
            // Without the form's layout the labels still belong to the
            // container, so they never outlive the window.
            auto* label = new QLabel(text, m_layout ? nullptr : m_container);
            label->setAlignment(alignment);
            if (m_layout)
                m_layout->addWidget(label, row, column);
            m_cells[row][column] = label;
        }
    }

    // Values are computed before listeners are attached, so the table is filled even when there is
    // no device; missing registers read as 0.
    updateChartValues();
    attachParameterListeners();
}

AssistLevelChart::~AssistLevelChart() = default;

QLabel* AssistLevelChart::cell(int row, int column) const
{
    if (row < 0 || row >= Rows || column < 0 || column >= Columns)
        return nullptr;
    return m_cells[row][column];
}

double AssistLevelChart::value(int address) const
{
    // A missing device or register reads as 0. A Kv of 0 makes the torque column non-finite, and
    // its cells are then left empty.
    Parameter* parameter = m_device ? m_device->getParameter(address) : nullptr;
    return parameter ? parameter->getValue() : 0.0;
}

// Quarter steps from low to mid for levels 0 to 4 and from mid to high for levels 4 to 8. With low
// 100, mid 200 and high 400, levels 0 to 8 give 100, 125, 150, 175, 200, 250, 300, 350, 400.
double AssistLevelChart::getAssistLevelVal(int level, double low, double mid, double high)
{
    switch (level) {
    case 0:
        return low;
    case 1:
        return (3 * low + mid) / 4;
    case 2:
        return (low + mid) / 2;
    case 3:
        return (3 * mid + low) / 4;
    case 4:
        return mid;
    case 5:
        return (3 * mid + high) / 4;
    case 6:
        return (mid + high) / 2;
    case 7:
        return (3 * high + mid) / 4;
    case 8:
        return high;
    default:
        return 0;
    }
}

void AssistLevelChart::updateChartValues()
{
    const double power = value(MAX_PAS_POWER_ADDR);
    // The minimum PAS power register is taken as a percentage: 40 gives a factor of 0.4 on the
    // assist power at low cadence.
    const double mapOffset = value(MIN_PAS_POWER_ADDR) / 100;
    const double fractions[3] = { value(ASSIST_PWR_1_ADDR), value(ASSIST_PWR_2_ADDR), value(ASSIST_PWR_3_ADDR) };
    const double speeds[3] = { value(ASSIST_SPD_1_ADDR), value(ASSIST_SPD_2_ADDR), value(ASSIST_SPD_3_ADDR) };
    const double multiplier = value(PEDALEC_POWER_GAIN_ADDR);
    const double phaseCurrent = value(MAX_PHASE_CURRENT);
    const double kv = value(KV_ADDRESS);

    double assistPower[3];
    double lowCadencePower[3];
    double torqueMultiplier[3];
    double maxTorque[3];
    // Each quantity is computed at the three anchors first and only then interpolated, so every
    // level lies on straight lines between the anchor results.
    for (int i = 0; i < 3; ++i) {
        const double a = fractions[i];
        assistPower[i] = a * power;
        lowCadencePower[i] = a * power * mapOffset;
        torqueMultiplier[i] = a * multiplier;
        // The anchor fraction is capped at 1 for torque only, so an anchor above 1 gives the
        // torque at full phase current. Example: fraction 0.5, 40 A and Kv 10 give 0.5 * 40 *
        // 9.549 / 10 = 19.1 Nm.
        maxTorque[i] = std::min(1.0, a) * phaseCurrent * (60 / TWO_PI) / kv;
    }

    // Row 0 is the header, so level n (0 to 8) goes in row n + 1. Speed and torque use 1 decimal,
    // the powers 0 and the multiplier 2.
    for (int level = 0; level < 9; ++level) {
        const int row = level + 1;
        updateCellValue(getAssistLevelVal(level, speeds[0], speeds[1], speeds[2]), row, SpeedColumn, 1);
        updateCellValue(getAssistLevelVal(level, lowCadencePower[0], lowCadencePower[1], lowCadencePower[2]), row,
                        LowRpmPowerColumn, 0);
        updateCellValue(getAssistLevelVal(level, assistPower[0], assistPower[1], assistPower[2]), row, PowerColumn,
                        0);
        updateCellValue(getAssistLevelVal(level, torqueMultiplier[0], torqueMultiplier[1], torqueMultiplier[2]),
                        row, MultiplierColumn, 2);
        updateCellValue(getAssistLevelVal(level, maxTorque[0], maxTorque[1], maxTorque[2]), row, TorqueColumn, 1);
    }
}

void AssistLevelChart::updateMapEndLabel()
{
    // Rewrites the header cell of the power column, rounding the register to whole RPM: 90.4 shows
    // "90 RPM" above "Power (W)".
    updateCellValue(QString::number(value(PAS_MAP_END_ADDR), 'f', 0) + QStringLiteral(" RPM\nPower (W)"), 0,
                    PowerColumn);
}

void AssistLevelChart::updateCellValue(double value, int row, int column, int decimals)
{
    // A value that is not a number (the torque over Kv 0) leaves its cell
    // empty rather than showing "inf" or "nan".
    updateCellValue(std::isfinite(value) ? QString::number(value, 'f', decimals) : QString(), row, column);
}

void AssistLevelChart::updateCellValue(const QString& text, int row, int column)
{
    if (QLabel* label = cell(row, column))
        label->setText(text);
}

void AssistLevelChart::toggleMode(bool torqueMode)
{
    // The low-cadence power column is hidden in both views, and the torque column is shown in
    // both.
    hideColumn(LowRpmPowerColumn);
    if (torqueMode) {
        hideColumn(PowerColumn);
        showColumn(MultiplierColumn);
    } else {
        showColumn(PowerColumn);
        hideColumn(MultiplierColumn);
    }
    showColumn(TorqueColumn);
    m_mode = torqueMode ? 1 : 0;
}

void AssistLevelChart::hideColumn(int column)
{
    for (int row = 0; row < Rows; ++row) {
        if (QLabel* label = cell(row, column))
            label->setVisible(false);
    }
}

void AssistLevelChart::showColumn(int column)
{
    // Only rows in use for the current level count are made visible, header row 0 included. A
    // count other than 3, 5 or 9 leaves the list empty and shows nothing. Rows not listed keep
    // whatever visibility they had.
    QList<int> rows;
    switch (m_levels) {
    case 3:
        rows = { 0, 1, 5, 9 };
        break;
    case 5:
        rows = { 0, 1, 3, 5, 7, 9 };
        break;
    case 9:
        rows = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
        break;
    default:
        break;
    }
    for (int row : std::as_const(rows)) {
        if (QLabel* label = cell(row, column))
            label->setVisible(true);
    }
}

void AssistLevelChart::hideLevel(int row, bool hide)
{
    // An unused level hides only its caption. Its value cells stay visible but are disabled, which
    // greys them out.
    if (QLabel* caption = cell(row, LevelColumn))
        caption->setVisible(!hide);
    for (int column = DisplayColumn; column < Columns; ++column) {
        if (QLabel* label = cell(row, column))
            label->setEnabled(!hide);
    }
}

void AssistLevelChart::setNumLevels(int levels)
{
    m_levels = levels;
    // All nine rows are first re-enabled with their nine-level captions, so a switch from 3 to 5
    // levels leaves no row greyed out or renamed from before.
    for (int row = 1; row <= 9; ++row) {
        hideLevel(row, false);
        updateCellValue(m_captions.at(row - 1), row, LevelColumn);
    }
    // Three levels use rows 1, 5 and 9, numbered 1 to 3; five levels use rows 1, 3, 5, 7 and 9.
    if (levels == 3) {
        for (int row : { 2, 3, 4, 6, 7, 8 })
            hideLevel(row, true);
        updateCellValue(QStringLiteral("2 (Mid)"), 5, LevelColumn);
        updateCellValue(QStringLiteral("3 (High)"), 9, LevelColumn);
    } else if (levels == 5) {
        for (int row : { 2, 4, 6, 8 })
            hideLevel(row, true);
        updateCellValue(QStringLiteral("2"), 3, LevelColumn);
        updateCellValue(QStringLiteral("3 (Mid)"), 5, LevelColumn);
        updateCellValue(QStringLiteral("4"), 7, LevelColumn);
        updateCellValue(QStringLiteral("5 (High)"), 9, LevelColumn);
    }
    // Reapplies the current view only after m_levels is set, so showColumn picks the rows of the
    // new count.
    toggleMode(m_mode == 1);
}

void AssistLevelChart::attachParameterListeners()
{
    if (!m_device)
        return;
    // The chart is the context of every listener: when the chart goes, its
    // links go with it, even though the parameters live on.
    for (int address : { MAX_PAS_POWER_ADDR, MIN_PAS_POWER_ADDR, ASSIST_PWR_1_ADDR, ASSIST_PWR_2_ADDR,
                         ASSIST_PWR_3_ADDR, ASSIST_SPD_1_ADDR, ASSIST_SPD_2_ADDR, ASSIST_SPD_3_ADDR,
                         PEDALEC_POWER_GAIN_ADDR, MAX_PHASE_CURRENT, KV_ADDRESS }) {
        // A register the device lacks is skipped. Each stored value recomputes the whole table,
        // not only the cells it feeds.
        if (Parameter* parameter = m_device->getParameter(address))
            connect(parameter, &Parameter::valueSet, this, [this]() { updateChartValues(); });
    }
}
