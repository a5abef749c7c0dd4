// The sensorless starting map, the analog brake map and the assist level
// graph on the real dictionary: placement from the registers, what their
// bindings write for edits and drags, and the values that must never reach a
// register (divisions by zero, values written while placing).

#include <QTest>

#include <QSignalSpy>

#include <cmath>
#include <memory>

#include "assistlevelgraph.h"
#include "brakinggraph.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"

using namespace GraphTest;

namespace {

constexpr int RPM = 108;
constexpr int SPINUP = 109;
constexpr int HOLD = 110;

using Registers = QList<std::pair<int, double> >;

// Counts every change signal of the given registers.
class WriteCounter : public QObject
{
public:
    WriteCounter(Kestrovaine* device, const QList<int>& addresses)
    {
        for (int a : addresses)
            connect(device->getParameter(a), &Parameter::valueChanged, this, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

class TestCurveEditors : public QObject
{
    Q_OBJECT

    std::unique_ptr<Kestrovaine> device;

    void makeDevice(const Registers& values)
    {
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (const auto& v : values)
            p(device.get(), v.first)->setValue(v.second);
    }

private slots:
    void cleanup()
    {
        device.reset();
    }

    // --- Sensorless starting map ------------------------------------------

    void sensorlessPlacement()
    {
        makeDevice({{HOLD, 100}, {SPINUP, 500}, {RPM, 26}});
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        QCOMPARE(graph.getTitle(), QStringLiteral("Sensorless Starting Map"));
        QCOMPARE(graph.getDomain(), 2);
        QCOMPARE(graph.getRange(), 50);
        QVERIFY(!graph.originNode()->isNodeVisible());
        QVERIFY(near(graph.node1()->getX(), 0.1, 1e-9));
        QCOMPARE(graph.node1()->getY(), 0.0);
        QVERIFY(near(graph.node2()->getX(), 0.6, 1e-9));
        QVERIFY(near(graph.node2()->getY(), value(device.get(), RPM), 1e-9));
        QVERIFY(near(value(device.get(), RPM), 26, 0.5));
        // Bands: alignment 0 to 0.1 s, ramp 0.1 to 0.6 s, closed loop from 0.6 s.
        QCOMPARE(graph.alignmentShading()->xStartPixel(), 0);
        QCOMPARE(graph.alignmentShading()->xEndPixel(), 19);
        QCOMPARE(graph.rampShading()->xStartPixel(), 19);
        QCOMPARE(graph.rampShading()->xEndPixel(), 114);
        QCOMPARE(graph.closedLoopShading()->xStartPixel(), 114);
        QCOMPARE(graph.closedLoopShading()->xEndPixel(), 380);
        QCOMPARE(graph.closedLoopShading()->labelStartPixel(), 253);
        QCOMPARE(graph.closedLoopShading()->labelRect().height(), 10);
        // The edge from the undrawn origin starts at the origin itself.
        QCOMPARE(graph.originNode()->edges().first()->sourcePoint(), QPointF(0, 0));
    }

    // Times beyond the plot are shown beyond it, not cut to 2 s and written
    // back as 2000 ms.
    void sensorlessBeyondThePlot()
    {
        makeDevice({{HOLD, 2500}, {SPINUP, 1000}, {RPM, 120}});
        const int holdRaw = raw(device.get(), HOLD);
        const int rpmRaw = raw(device.get(), RPM);
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        QCOMPARE(raw(device.get(), HOLD), holdRaw);
        QCOMPARE(raw(device.get(), SPINUP), 1000);
        QCOMPARE(raw(device.get(), RPM), rpmRaw);
        QVERIFY(near(graph.node1()->getX(), 2.5, 1e-9));
        QVERIFY(near(graph.node2()->getX(), 3.5, 1e-9));
        // Ramp band ends at the plot edge, the closed-loop band is empty.
        QCOMPARE(graph.rampShading()->xEndPixel(), 380);
        QCOMPARE(graph.closedLoopShading()->xStartPixel(), 380);
        QCOMPARE(graph.alignmentShading()->xEndPixel(), 380);
    }

    void sensorlessEdits_data()
    {
        QTest::addColumn<Registers>("edits");
        QTest::addColumn<QPointF>("node1");
        QTest::addColumn<QPointF>("node2");
        QTest::newRow("hold time 300") << Registers{{HOLD, 300}} << QPointF(0.3, 0) << QPointF(0.8, -1);
        QTest::newRow("spin-up 0") << Registers{{SPINUP, 0}} << QPointF(0.1, 0) << QPointF(0.1, -1);
        QTest::newRow("beyond the plot") << Registers{{HOLD, 1500}, {SPINUP, 1000}} << QPointF(1.5, 0)
                                         << QPointF(2.5, -1);
    }

    void sensorlessEdits()
    {
        QFETCH(Registers, edits);
        QFETCH(QPointF, node1);
        QFETCH(QPointF, node2);
        makeDevice({{HOLD, 100}, {SPINUP, 500}, {RPM, 26}});
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        for (const auto& e : edits)
            p(device.get(), e.first)->setValue(e.second);
        for (const auto& e : edits)
            QCOMPARE(value(device.get(), e.first), e.second);
        QVERIFY(near(graph.node1()->getX(), node1.x(), 1e-9));
        QVERIFY(near(graph.node2()->getX(), node2.x(), 1e-9));
        QVERIFY(graph.deepestSlotNesting() < 16);
    }

    // Node 1 dragged: 110 follows, node 2 keeps the spin-up time.
    void sensorlessDragHoldTime()
    {
        makeDevice({{HOLD, 100}, {SPINUP, 500}, {RPM, 26}});
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        bool held = false;
        connect(graph.node1(), &DraggableGraphNode::xChanged, this, [&] { held = held || graph.isHoldTimeHeld(); });
        drag(&graph, graph.node1(), QPointF(57, 0));   // 0.3 s
        QVERIFY(held);
        QVERIFY(!graph.isHoldTimeHeld());
        QCOMPARE(value(device.get(), HOLD), 300.0);
        QCOMPARE(value(device.get(), SPINUP), 500.0);
        QVERIFY(near(graph.node2()->getX(), 0.8, 1e-9));
    }

    // Node 2 stops at node 1 (spin-up 0 ms); speed snaps to whole RPM.
    void sensorlessDragRampEnd()
    {
        makeDevice({{HOLD, 100}, {SPINUP, 500}, {RPM, 26}});
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        drag(&graph, graph.node2(), QPointF(0, -79.2));   // far left, 26.4 RPM
        QCOMPARE(value(device.get(), SPINUP), 0.0);
        QCOMPARE(value(device.get(), HOLD), 100.0);
        QCOMPARE(raw(device.get(), RPM), rawOf(device.get(), RPM, 26));
        QVERIFY(near(graph.node2()->getY(), value(device.get(), RPM), 1e-9));
        QVERIFY(near(graph.node2()->getX(), graph.node1()->getX(), 1e-9));
    }

    void sensorlessValidReadUntouched()
    {
        makeDevice({{HOLD, 100}, {SPINUP, 500}, {RPM, 26}});
        SensorlessStartingGraph graph;
        graph.initialize(device.get());
        device->setValid(true);
        storeReply(device.get(), {{RPM, 53}, {SPINUP, 2200}, {HOLD, 40}});
        QCoreApplication::processEvents();
        QCOMPARE(raw(device.get(), RPM), 53);
        QCOMPARE(raw(device.get(), SPINUP), 2200);
        QCOMPARE(raw(device.get(), HOLD), 40);
        QVERIFY(device->getUnsavedValues().isEmpty());
        QVERIFY(near(graph.node2()->getX(), 2.24, 1e-9));
    }

    // --- Analog brake map --------------------------------------------------

    void brakingGraph()
    {
        makeDevice({{216, 6.0}, {215, 1.0}});
        BrakingGraph graph;
        graph.initialize(device.get());
        QCOMPARE(graph.getTitle(), QStringLiteral("Analog Brake Map"));
        QCOMPARE(value(device.get(), 216), 5.0);   // written back at the plot edge
        QVERIFY(near(graph.node1()->getX(), 5.0, 1e-9));
        QVERIFY(near(graph.node2()->getX(), 1.0, 1e-3));
        QCOMPARE(graph.node2()->getY(), 100.0);
        // Node 2 may go below node 1.
        graph.node2()->setXPosition(0.5);
        QCOMPARE(value(device.get(), 215), 0.5);
        p(device.get(), 216)->setValue(2.0);
        QVERIFY(near(graph.node1()->getX(), 2.0, 1e-9));
        // A read stores values as they are, then the one outside is corrected.
        device->setValid(true);
        storeReply(device.get(), {{215, 24576}, {216, 4096}});
        QCOMPARE(value(device.get(), 216), 1.0);
        QCOMPARE(value(device.get(), 215), 5.0);
        QCOMPARE(device->getUnsavedValues().keys(), QList<int>{215});
    }

    // --- Assist level graph ------------------------------------------------

    void assistLevelDormant()
    {
        AssistLevelGraph graph;
        QCOMPARE(graph.minimumSize(), QSize(420, 250));
        QVERIFY(graph.scene()->items().isEmpty());
        QVERIFY(graph.getTitle().isEmpty());
        QCOMPARE(graph.numLevels(), 5);
        // Nothing happens without the device model.
        graph.changePedalAssistType(false);
        graph.updateNodesX();
        graph.updateNodesY();
        QVERIFY(graph.scene()->items().isEmpty());
    }

    void assistLevelCadenceLayout()
    {
        makeDevice({{122, 500}, {219, 0.2}, {245, 0.6}, {250, 1.0}, {176, 60}, {175, 50}});
        AssistLevelGraph graph;
        graph.initialize(device.get());
        QCOMPARE(graph.getTitle(), QStringLiteral("Assist Level Graph"));
        QCOMPARE(graph.getDomain(), 150);
        QCOMPARE(graph.getRange(), 2000);
        const double expected[] = {100, 150, 200, 250, 300, 350, 400, 450, 500};
        for (int l = 1; l <= 9; ++l) {
            QVERIFY(graph.node(l) && graph.node(l + 9) && graph.node(l + 18));
            QVERIFY(near(graph.node(l)->getX(), 60, 1e-9));
            QVERIFY2(near(graph.node(l)->getY(), expected[l - 1], 0.1), qPrintable(QString::number(l)));
            QVERIFY(near(graph.node(l + 9)->getX(), 150, 1e-9));
            QVERIFY(near(graph.node(l + 9)->getY(), graph.node(l)->getY(), 1e-9));
            QCOMPARE(graph.node(l + 18)->getX(), 0.0);
            QVERIFY(near(graph.node(l + 18)->getY(), expected[l - 1] / 2, 0.1));
        }
        QCOMPARE(graph.node(0), nullptr);
        // Draggable: knee nodes 1, 5, 9 and the y of start node 27.
        for (int i : {1, 5, 9})
            QVERIFY(graph.node(i)->isNodeVisible() && !graph.node(i)->isXFixed() && !graph.node(i)->isYFixed());
        QVERIFY(!graph.node(2)->isNodeVisible());
        QVERIFY(graph.node(27)->isNodeVisible() && graph.node(27)->isXFixed() && !graph.node(27)->isYFixed());
    }

    void assistLevelEdgeColours_data()
    {
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QList<QColor> >("colours");   // levels 1 to 9
        const QColor g(Qt::darkGreen), b(Qt::black), t(Qt::transparent);
        QTest::newRow("5") << "5" << QList<QColor>{g, t, b, t, g, t, b, t, g};
        QTest::newRow("3") << "3" << QList<QColor>{g, t, t, t, g, t, t, t, g};
        QTest::newRow("4") << "4" << QList<QColor>{g, t, t, t, g, t, b, t, g};
        QTest::newRow("9") << "9" << QList<QColor>{g, b, b, b, g, b, b, b, g};
        QTest::newRow("7 keeps the colours") << "7" << QList<QColor>{g, t, b, t, g, t, b, t, g};
    }

    void assistLevelEdgeColours()
    {
        QFETCH(QString, levels);
        QFETCH(QList<QColor>, colours);
        makeDevice({{122, 500}, {219, 0.2}, {245, 0.6}, {250, 1.0}, {176, 60}, {175, 50}});
        AssistLevelGraph graph;
        graph.initialize(device.get());
        graph.changeNumAssistLevels(levels);
        for (int l = 1; l <= 9; ++l) {
            QCOMPARE(graph.startEdge(l)->color(), colours[l - 1]);
            QCOMPARE(graph.endEdge(l)->color(), colours[l - 1]);
            QCOMPARE(graph.startEdge(l)->scene(), graph.scene());
        }
    }

    // Placing the nodes from the registers writes no register.
    void assistLevelShowingWritesNothing()
    {
        makeDevice({{122, 500}, {219, 0.2}, {245, 0.6}, {250, 1.0}, {176, 60}, {175, 50}, {73, 1000},
                    {71, 40}, {72, 10}, {75, 100}, {214, 1.0}, {213, 4.0}});
        const QList<int> registers{122, 219, 245, 250, 175, 176, 213, 214, 73};
        AssistLevelGraph graph;
        WriteCounter writes(device.get(), registers);
        graph.initialize(device.get());
        graph.recalculateRPM(80);
        QCOMPARE(writes.count, 0);
        graph.changePedalAssistType(false);
        graph.updateNodesX();
        graph.updateNodesY();
        QCOMPARE(writes.count, 0);
        // The torque layout's top level is the power limit; 122 keeps 500 W.
        QCOMPARE(value(device.get(), 122), 500.0);
        QVERIFY(near(graph.node(18)->getY(), 1000, 1e-9));
        // A register change moves the nodes and writes nothing else.
        p(device.get(), 73)->setValue(1500);
        QCOMPARE(writes.count, 1);
        QVERIFY(near(graph.node(18)->getY(), 1500, 1e-9));
        QCOMPARE(value(device.get(), 122), 500.0);
    }

    // Knee node 5 dragged sideways moves the knee cadence and every knee node;
    // the level fractions are not rewritten.
    void assistLevelDragKnee()
    {
        makeDevice({{122, 500}, {219, 0.2}, {245, 0.6}, {250, 1.0}, {176, 60}, {175, 50}});
        AssistLevelGraph graph;
        graph.initialize(device.get());
        const int midRaw = raw(device.get(), 245);
        graph.node(5)->setXPosition(90);
        QCOMPARE(value(device.get(), 176), 90.0);
        for (int l = 1; l <= 9; ++l)
            QVERIFY(near(graph.node(l)->getX(), 90, 1e-9));
        QCOMPARE(raw(device.get(), 245), midRaw);
        // Up and down: the level's fraction of the reference power.
        graph.node(5)->setYPosition(400);
        QVERIFY(near(value(device.get(), 245), 0.8, 1e-3));
        // Knee 9 dragged to 0 W writes nothing to 250.
        const int highRaw = raw(device.get(), 250);
        graph.node(9)->setYPosition(0);
        QCOMPARE(raw(device.get(), 250), highRaw);
        // Start node 27: the power at 0 RPM in percent of level 9.
        graph.node(27)->setYPosition(125);
        QVERIFY(near(value(device.get(), 175), 25, 0.5));
    }

    // No division by zero or value that is not a number reaches a register.
    void assistLevelZeroDivisors()
    {
        makeDevice({{122, 0}, {219, 0.2}, {245, 0.6}, {250, 0.0}, {176, 60}, {175, 50}});
        AssistLevelGraph graph;
        graph.initialize(device.get());
        for (int i = 1; i <= 27; ++i)
            QVERIFY2(graph.node(i), qPrintable(QString::number(i)));
        const int low = raw(device.get(), 219);
        const int mid = raw(device.get(), 245);
        const int offset = raw(device.get(), 175);
        graph.node(1)->setYPosition(300);   // P = 0
        graph.node(5)->setYPosition(300);
        graph.node(27)->setYPosition(300);  // aH * P = 0
        QCOMPARE(raw(device.get(), 219), low);
        QCOMPARE(raw(device.get(), 245), mid);
        QCOMPARE(raw(device.get(), 175), offset);
    }

    void assistLevelTorqueKneePoint_data()
    {
        QTest::addColumn<Registers>("registers");
        QTest::addColumn<int>("cadence");
        QTest::addColumn<double>("knee");
        // Imax 40 A from 1.0 V to 3.0 V: 20 A per volt, -20 A at 0 V.
        const Registers base{{214, 1.0}, {71, 40}, {72, 10}, {75, 100}, {73, 200}};
        // No back voltage: I = sqrt(P / R) = sqrt(200 / 0.2) = 31.62 A.
        QTest::newRow("cadence 0") << base << 0 << 2.581;
        // V = 100 / 10 = 10: I = (sqrt(0.8 P + 100) - 10) / 0.4 = 15.31 A.
        QTest::newRow("cadence 100") << base << 100 << 1.766;
        // Above the top: held at 179.
        QTest::newRow("capped") << (Registers(base) << std::pair<int, double>{73, 1000}) << 0 << 3.0;
        // Rs 0: I = P / V = 20 A.
        QTest::newRow("no resistance") << (Registers(base) << std::pair<int, double>{75, 0}) << 100 << 2.0;
        // Rs 0 and no back voltage: no limit, capped at the top.
        QTest::newRow("no resistance, cadence 0") << (Registers(base) << std::pair<int, double>{75, 0}) << 0 << 3.0;
    }

    void assistLevelTorqueKneePoint()
    {
        QFETCH(Registers, registers);
        QFETCH(int, cadence);
        QFETCH(double, knee);
        makeDevice(registers);
        // The top of the throttle range, 179, after 71 and 72 (its scale uses them).
        p(device.get(), 179)->setValue(3.0);
        AssistLevelGraph graph;
        graph.initialize(device.get());
        graph.recalculateRPM(cadence);
        QVERIFY2(near(graph.getKneePointThrottle(), knee, 0.005),
                 qPrintable(QString::number(graph.getKneePointThrottle())));
        graph.changePedalAssistType(false);
        QVERIFY(graph.node(0) && graph.node(1) && graph.node(18));
        QVERIFY(near(graph.node(1)->getX(), knee, 0.005));
        QVERIFY(!graph.node(19));
    }

    // A throttle range of zero width or a slope of zero gives a finite knee
    // point, and the nodes exist.
    void assistLevelDegenerateThrottle_data()
    {
        QTest::addColumn<double>("top");
        QTest::newRow("top equals start") << 1.0;
        QTest::newRow("top below start") << 0.5;
    }

    void assistLevelDegenerateThrottle()
    {
        QFETCH(double, top);
        makeDevice({{214, 1.0}, {71, 40}, {72, 10}, {75, 0}, {73, 200}});
        p(device.get(), 179)->setValue(top);
        AssistLevelGraph graph;
        graph.initialize(device.get());
        graph.changePedalAssistType(false);
        QVERIFY(std::isfinite(graph.getKneePointThrottle()));
        for (int i = 0; i <= 18; ++i)
            QVERIFY2(graph.node(i), qPrintable(QString::number(i)));
        QVERIFY(std::isfinite(graph.node(1)->getX()));
        graph.changePedalAssistType(true);
        QCOMPARE(graph.getDomain(), 150);
        QVERIFY(graph.node(27));
        QVERIFY(!graph.node(0));
    }
};

QTEST_MAIN(TestCurveEditors)
#include "tst_curveeditors.moc"
