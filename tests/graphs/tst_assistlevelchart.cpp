// The assist level table on the real dictionary: the nine interpolated levels
// of every value column, the interpolation itself, the rows and columns shown
// for 3, 5 and 9 levels in both views, and its listeners' lifetime.

#include <QTest>

#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "assistlevelchart.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "parameter.h"

using namespace GraphTest;

namespace {

using Registers = QList<std::pair<int, double> >;

// Number of receivers of a signal (QObject::receivers is protected).
class ReceiverCount : public QObject
{
public:
    static int of(const QObject* sender, const char* signal)
    {
        return static_cast<const ReceiverCount*>(sender)->receivers(signal);
    }
};

// P = 500 W, offset 50 %, anchors 0.2 / 0.6 / 1.0, speeds 10 / 20 / 30 km/h
// (stored relative to 40 km/h in register 124), torque assist multiplier 2
// (scaled by Kv and phase current), 40 A phase current, Kv 10 RPM/V.
const Registers FIXTURE = {
    {124, 40},  {71, 40},   {72, 10},  {122, 500}, {175, 50}, {219, 0.2},
    {245, 0.6}, {250, 1.0}, {241, 10}, {246, 20},  {251, 30}, {179, 2.0},
};
constexpr int HIGH_ANCHOR = 7;

} // namespace

class TestAssistLevelChart : public QObject
{
    Q_OBJECT

    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<QWidget> container;
    AssistLevelChart* chart = nullptr;

    void makeChart(const Registers& values)
    {
        chart = nullptr;
        container.reset();
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (const auto& v : values) {
            p(device.get(), v.first)->setValue(v.second);
            // Each value to its register's resolution.
            QVERIFY2(near(value(device.get(), v.first), v.second, 0.002 * std::max(1.0, v.second)),
                     qPrintable(QStringLiteral("register %1 holds %2").arg(v.first).arg(value(device.get(), v.first))));
        }
        container = std::make_unique<QWidget>();
        auto* inner = new QWidget(container.get());
        auto* grid = new QGridLayout(inner);
        grid->setObjectName(QStringLiteral("assistLevelGridLayout1"));
        chart = new AssistLevelChart(container.get(), inner, device.get());
    }

    QString text(int row, int column) const
    {
        QLabel* label = chart->cell(row, column);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Visible as far as the label itself says (the container is not shown).
    bool shown(int row, int column) const { return !chart->cell(row, column)->isHidden(); }

private slots:
    void valuesOfEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("speed") << int(AssistLevelChart::SpeedColumn)
                               << QStringList{"10.0", "12.5", "15.0", "17.5", "20.0", "22.5", "25.0", "27.5", "30.0"};
        QTest::newRow("low cadence power")
            << int(AssistLevelChart::LowRpmPowerColumn)
            << QStringList{"50", "75", "100", "125", "150", "175", "200", "225", "250"};
        QTest::newRow("assist power") << int(AssistLevelChart::PowerColumn)
                                      << QStringList{"100", "150", "200", "250", "300", "350", "400", "450", "500"};
        QTest::newRow("multiplier") << int(AssistLevelChart::MultiplierColumn)
                                    << QStringList{"0.40", "0.60", "0.80", "1.00", "1.20", "1.40", "1.60", "1.80", "2.00"};
        // 40 A x 60 / (2 pi x 10 RPM/V) = 38.197 Nm at full assist.
        QTest::newRow("max torque") << int(AssistLevelChart::TorqueColumn)
                                    << QStringList{"7.6", "11.5", "15.3", "19.1", "22.9", "26.7", "30.6", "34.4", "38.2"};
        QTest::newRow("display range")
            << int(AssistLevelChart::DisplayColumn)
            << QStringList{"25-32", "33-41", "42-49", "50-57", "58-65", "66-74", "75-82", "83-90", "91-100"};
    }

    void valuesOfEveryColumn()
    {
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        makeChart(FIXTURE);
        QStringList actual;
        for (int row = 1; row <= 9; ++row)
            actual << text(row, column);
        QCOMPARE(actual, expected);
    }

    void headersAndCaptions()
    {
        makeChart(FIXTURE);
        const QStringList headers = {"Level", "Display %", "Max Speed\n(km/h)", "Low RPM\nPower (W)", "PAS Power\n(W)",
                                     "Torque\nMultiplier", "Max Motor\nTorque (Nm)"};
        for (int column = 0; column < AssistLevelChart::Columns; ++column)
            QCOMPARE(text(0, column), headers.at(column));
        QCOMPARE(text(1, 0), QStringLiteral("1 (Low)"));
        QCOMPARE(text(5, 0), QStringLiteral("5 (Mid)"));
        QCOMPARE(text(9, 0), QStringLiteral("9 (High)"));
        QCOMPARE(chart->cell(0, 0)->alignment(), Qt::Alignment(Qt::AlignVCenter));
        QCOMPARE(chart->cell(3, 0)->alignment(), Qt::Alignment(Qt::AlignLeft));
        QCOMPARE(chart->cell(3, 4)->alignment(), Qt::Alignment(Qt::AlignCenter));
        // Every label lives in the container's grid.
        QCOMPARE(chart->cell(4, 6)->parentWidget(), container->findChild<QWidget*>());
        QVERIFY(!chart->cell(10, 0));
        QVERIFY(!chart->cell(0, 7));
    }

    // An anchor above 1 raises the power but not the torque: the torque
    // constant is taken at full current at most.
    void torqueCapsTheFraction()
    {
        Registers values = FIXTURE;
        values[HIGH_ANCHOR] = {250, 1.5};
        makeChart(values);
        QCOMPARE(text(9, AssistLevelChart::PowerColumn), QStringLiteral("750"));
        QCOMPARE(text(9, AssistLevelChart::TorqueColumn), QStringLiteral("38.2"));
    }

    // Kv 0 (and with it a phase current of 0) makes the torque no number:
    // its cells stay empty, the other columns keep their values, and a Kv
    // stored later brings the torque back.
    void torqueOverZeroKv_data()
    {
        QTest::addColumn<double>("phaseCurrent");
        QTest::newRow("infinite torque") << 40.0;
        QTest::newRow("torque not a number") << 0.0;
    }

    void torqueOverZeroKv()
    {
        QFETCH(double, phaseCurrent);
        makeChart(FIXTURE);
        p(device.get(), 71)->setValue(phaseCurrent);
        p(device.get(), 72)->setValue(0);
        QCOMPARE(value(device.get(), 72), 0.0);
        for (int row = 1; row <= 9; ++row)
            QCOMPARE(text(row, AssistLevelChart::TorqueColumn), QString());
        QCOMPARE(text(9, AssistLevelChart::PowerColumn), QStringLiteral("500"));
        p(device.get(), 71)->setValue(40);
        p(device.get(), 72)->setValue(10);
        QCOMPARE(text(9, AssistLevelChart::TorqueColumn), QStringLiteral("38.2"));
    }

    // Every stored value of a source register recomputes the table; other
    // registers do not.
    void followsItsSourceRegisters()
    {
        makeChart(FIXTURE);
        p(device.get(), 122)->setValue(1000);
        QCOMPARE(text(9, AssistLevelChart::PowerColumn), QStringLiteral("1000"));
        QCOMPARE(text(1, AssistLevelChart::PowerColumn), QStringLiteral("200"));
        p(device.get(), 246)->setValue(24);
        QCOMPARE(text(5, AssistLevelChart::SpeedColumn), QStringLiteral("24.0"));
        // Register 176 feeds only the header, and only on request.
        p(device.get(), 176)->setValue(60);
        QCOMPARE(text(0, AssistLevelChart::PowerColumn), QStringLiteral("PAS Power\n(W)"));
        chart->updateMapEndLabel();
        QCOMPARE(text(0, AssistLevelChart::PowerColumn),
                 QString::number(value(device.get(), 176), 'f', 0) + QStringLiteral(" RPM\nPower (W)"));
    }

    void interpolation_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("expected");
        const double expected[] = {2, 3, 4, 5, 6, 8, 10, 12, 14};
        for (int level = 0; level < 9; ++level)
            QTest::addRow("level %d", level) << level << expected[level];
        QTest::newRow("below") << -1 << 0.0;
        QTest::newRow("above") << 9 << 0.0;
    }

    void interpolation()
    {
        QFETCH(int, level);
        QFETCH(double, expected);
        QCOMPARE(AssistLevelChart::getAssistLevelVal(level, 2, 6, 14), expected);
    }

    void levelsAndModes_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("torque");
        QTest::addColumn<QList<int> >("rowsInUse");
        QTest::addColumn<QStringList>("captions");
        const QList<int> three = {1, 5, 9};
        const QList<int> five = {1, 3, 5, 7, 9};
        const QList<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const QStringList captions3 = {"1 (Low)", "2 (Mid)", "3 (High)"};
        const QStringList captions5 = {"1 (Low)", "2", "3 (Mid)", "4", "5 (High)"};
        const QStringList captions9 = {"1 (Low)", "2", "3", "4", "5 (Mid)", "6", "7", "8", "9 (High)"};
        QTest::newRow("3 power") << 3 << false << three << captions3;
        QTest::newRow("3 torque") << 3 << true << three << captions3;
        QTest::newRow("5 power") << 5 << false << five << captions5;
        QTest::newRow("5 torque") << 5 << true << five << captions5;
        QTest::newRow("9 power") << 9 << false << nine << captions9;
        QTest::newRow("9 torque") << 9 << true << nine << captions9;
    }

    void levelsAndModes()
    {
        QFETCH(int, levels);
        QFETCH(bool, torque);
        QFETCH(QList<int>, rowsInUse);
        QFETCH(QStringList, captions);
        makeChart(FIXTURE);
        // From the nine-level power view, as the window starts.
        chart->setNumLevels(9);
        chart->toggleMode(torque);
        chart->setNumLevels(levels);
        QCOMPARE(chart->mode(), torque ? 1 : 0);
        QCOMPARE(chart->numLevels(), levels);

        QStringList shownCaptions;
        for (int row = 1; row <= 9; ++row) {
            const bool inUse = rowsInUse.contains(row);
            QCOMPARE(shown(row, AssistLevelChart::LevelColumn), inUse);
            if (inUse)
                shownCaptions << text(row, AssistLevelChart::LevelColumn);
            // Rows out of use stay in place, greyed.
            for (int column = AssistLevelChart::DisplayColumn; column < AssistLevelChart::Columns; ++column)
                QCOMPARE(chart->cell(row, column)->isEnabled(), inUse);
        }
        QCOMPARE(shownCaptions, captions);

        // The low-cadence column is always hidden, the torque column always
        // shown in the rows in use, and one of power or multiplier.
        const int valueColumn = torque ? AssistLevelChart::MultiplierColumn : AssistLevelChart::PowerColumn;
        const int otherColumn = torque ? AssistLevelChart::PowerColumn : AssistLevelChart::MultiplierColumn;
        for (int row = 0; row <= 9; ++row)
            QVERIFY(!shown(row, AssistLevelChart::LowRpmPowerColumn));
        for (int row : rowsInUse + QList<int>{0}) {
            QVERIFY(shown(row, AssistLevelChart::TorqueColumn));
            QVERIFY(shown(row, valueColumn));
            QVERIFY(!shown(row, otherColumn));
        }
        // The kept rows show the nine-level values of their position.
        QCOMPARE(text(5, AssistLevelChart::PowerColumn), QStringLiteral("300"));
        QCOMPARE(text(3, AssistLevelChart::SpeedColumn), QStringLiteral("15.0"));
    }

    // Back to nine levels every caption and row returns.
    void nineAgainRestoresEverything()
    {
        makeChart(FIXTURE);
        chart->toggleMode(false);
        chart->setNumLevels(3);
        chart->setNumLevels(9);
        for (int row = 1; row <= 9; ++row) {
            QVERIFY(shown(row, AssistLevelChart::LevelColumn));
            QVERIFY(chart->cell(row, AssistLevelChart::SpeedColumn)->isEnabled());
            QVERIFY(shown(row, AssistLevelChart::PowerColumn));
        }
        QCOMPARE(text(5, AssistLevelChart::LevelColumn), QStringLiteral("5 (Mid)"));
        QCOMPARE(text(9, AssistLevelChart::LevelColumn), QStringLiteral("9 (High)"));
    }

    // A count that is no table size (a box text that is not a number gives
    // 0) shows no row of the value columns that become visible.
    void otherCountShowsNoNewColumnRows()
    {
        makeChart(FIXTURE);
        chart->toggleMode(false);
        chart->setNumLevels(0);
        QCOMPARE(chart->numLevels(), 0);
        for (int row = 0; row <= 9; ++row)
            QVERIFY(!shown(row, AssistLevelChart::MultiplierColumn));
        chart->toggleMode(true);
        for (int row = 0; row <= 9; ++row)
            QVERIFY(!shown(row, AssistLevelChart::MultiplierColumn));
    }

    // The listeners go with the chart: a register change after the chart was
    // deleted reaches nothing.
    void listenersEndWithTheChart()
    {
        makeChart(FIXTURE);
        Parameter* power = p(device.get(), 122);
        const int before = ReceiverCount::of(power, SIGNAL(valueSet()));
        delete chart;
        chart = nullptr;
        QCOMPARE(ReceiverCount::of(power, SIGNAL(valueSet())), before - 1);
        for (int address : {122, 175, 219, 245, 250, 241, 246, 251, 179, 71, 72})
            p(device.get(), address)->setValue(value(device.get(), address) + 1);
    }
};

QTEST_MAIN(TestAssistLevelChart)
#include "tst_assistlevelchart.moc"
