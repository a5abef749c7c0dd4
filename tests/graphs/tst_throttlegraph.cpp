// The throttle and brake map on the real dictionary: where the nodes stand
// for given registers, what the bindings write for edits (tables of register
// values -> node positions and register results), the hold states of a
// mouse drag, the low fault zone switch, and the reads that must leave valid
// values exactly as read.

#include <QTest>

#include <QSignalSpy>

#include <memory>

#include "bitvector.h"
#include "constants.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "throttlegraph.h"

using namespace GraphTest;

namespace {

constexpr int DEADBAND = 151;
constexpr int FAULT = 152;
constexpr int MAX = 213;
constexpr int START = 214;
constexpr int BRAKE_MAX = 215;
constexpr int BRAKE_START = 216;

using Registers = QList<std::pair<int, double> >;
using RawValues = QList<std::pair<int, int> >;

} // namespace

class TestThrottleGraph : public QObject
{
    Q_OBJECT

    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<ThrottleGraph> graph;

    // The device model with these display values, then the graph on it.
    void build(const Registers& values)
    {
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (const auto& v : values)
            p(device.get(), v.first)->setValue(v.second);
        graph = std::make_unique<ThrottleGraph>();
        graph->initialize(device.get());
    }

    static Registers typical()
    {
        return {{START, 1.2}, {MAX, 3.6}, {DEADBAND, 0.1}, {FAULT, 0.5}, {BRAKE_START, 0.8}, {BRAKE_MAX, 0.2}};
    }

    QList<double> throttleNodes() const
    {
        QList<double> x;
        for (int i = 0; i < 6; ++i)
            x << graph->node(i)->getX();
        return x;
    }

private slots:
    void cleanup()
    {
        graph.reset();
        device.reset();
    }

    void initializeBuildsTheMap()
    {
        build(typical());
        QCOMPARE(graph->getTitle(), QStringLiteral("Throttle + Brake Map"));
        QCOMPARE(graph->getDomain(), 5);
        QCOMPARE(graph->getRange(), 100);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(graph->node(i));
            QCOMPARE(graph->node(i)->getY(), i < 3 ? 0.0 : 100.0);
            QVERIFY(!graph->node(i)->isXFixed());
            QVERIFY(graph->node(i)->isYFixed());
        }
        QCOMPARE(graph->brakeNode1()->getY(), 0.0);
        QCOMPARE(graph->brakeNode2()->getY(), 100.0);
        QCOMPARE(graph->highFaultShading()->label(), QStringLiteral("Fault"));
        QCOMPARE(graph->throttleActiveShading()->label(), QStringLiteral("Throttle\nActive"));
        QCOMPARE(graph->brakeActiveShading()->label(), QStringLiteral("Brake\nActive"));
        QVERIFY(graph->brakeSaturationShading()->label().isEmpty());
        QCOMPARE(graph->lowFaultShading()->color(), QColor(255, 0, 0, 70));
        QCOMPARE(graph->node(0)->edges().size(), 1);
        QCOMPARE(graph->node(0)->edges().first()->zValue(), 1.0);
        QCOMPARE(graph->node(1)->edges().size(), 2);
    }

    // Registers -> node positions, and initialising writes nothing back.
    void placement_data()
    {
        QTest::addColumn<Registers>("registers");
        QTest::addColumn<QList<double> >("throttle");   // nodes 0 to 5
        QTest::addColumn<QList<double> >("brake");      // brake nodes 1, 2
        QTest::newRow("1.0 to 4.0, deadband 0.1, fault 0.5")
            << Registers{{START, 1.0}, {MAX, 4.0}, {DEADBAND, 0.1}, {FAULT, 0.5}, {BRAKE_START, 0.8}, {BRAKE_MAX, 0.0}}
            << QList<double>{0.5, 1.0, 1.1, 3.9, 4.0, 4.5} << QList<double>{0.8, 0.0};
        QTest::newRow("typical") << typical() << QList<double>{0.7, 1.2, 1.3, 3.5, 3.6, 4.1}
                                 << QList<double>{0.8, 0.2};
        QTest::newRow("reversed brake")
            << Registers{{START, 1.5}, {MAX, 3.0}, {DEADBAND, 0.2}, {FAULT, 1.0}, {BRAKE_START, 3.5}, {BRAKE_MAX, 4.5}}
            << QList<double>{0.5, 1.5, 1.7, 2.8, 3.0, 4.0} << QList<double>{3.5, 4.5};
    }

    void placement()
    {
        QFETCH(Registers, registers);
        QFETCH(QList<double>, throttle);
        QFETCH(QList<double>, brake);
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (const auto& v : registers)
            p(device.get(), v.first)->setValue(v.second);
        QMap<int, int> before;
        for (int a : {START, MAX, DEADBAND, FAULT, BRAKE_START, BRAKE_MAX})
            before.insert(a, raw(device.get(), a));
        graph = std::make_unique<ThrottleGraph>();
        graph->initialize(device.get());

        const QList<double> nodes = throttleNodes();
        for (int i = 0; i < 6; ++i)
            QVERIFY2(near(nodes[i], throttle[i], 1e-3), qPrintable(QString("node %1 at %2").arg(i).arg(nodes[i])));
        QVERIFY(near(graph->brakeNode1()->getX(), brake[0], 1e-3));
        QVERIFY(near(graph->brakeNode2()->getX(), brake[1], 1e-3));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(raw(device.get(), it.key()), it.value());
    }

    // Edits after set-up: (edits in order) -> registers and nodes afterwards.
    void edits_data()
    {
        QTest::addColumn<Registers>("edits");
        QTest::addColumn<Registers>("expected");   // display values, to 0.005
        QTest::newRow("maximum above the plot")
            << Registers{{MAX, 6.0}} << Registers{{MAX, 5.0}, {FAULT, 0.5}, {DEADBAND, 0.1}, {START, 1.2}};
        QTest::newRow("start edit keeps fault range and deadband")
            << Registers{{START, 2.0}} << Registers{{START, 2.0}, {FAULT, 0.5}, {DEADBAND, 0.1}, {MAX, 3.6}};
        QTest::newRow("start edit down") << Registers{{START, 0.4}}
                                         << Registers{{START, 0.4}, {FAULT, 0.5}, {DEADBAND, 0.1}};
        QTest::newRow("start above the maximum")
            << Registers{{START, 4.5}} << Registers{{START, 3.4}, {FAULT, 0.5}, {MAX, 3.6}, {DEADBAND, 0.1}};
        QTest::newRow("deadband 0.3 widens the gap to 0.6")
            << Registers{{DEADBAND, 0.3}, {START, 3.3}} << Registers{{START, 3.0}, {DEADBAND, 0.3}, {MAX, 3.6}};
        QTest::newRow("fault range 0 stays 0") << Registers{{FAULT, 0.0}} << Registers{{FAULT, 0.0}, {START, 1.2}};
        QTest::newRow("fault range 3") << Registers{{FAULT, 3.0}} << Registers{{FAULT, 3.0}, {MAX, 3.6}};
        QTest::newRow("brake start above the plot") << Registers{{BRAKE_START, 6.0}} << Registers{{BRAKE_START, 5.0}};
        QTest::newRow("brake pair closer than 0.2")
            << Registers{{BRAKE_START, 2.0}, {BRAKE_MAX, 2.1}} << Registers{{BRAKE_START, 2.0}, {BRAKE_MAX, 2.2}};
        QTest::newRow("brake pair at the top")
            << Registers{{BRAKE_START, 4.9}, {BRAKE_MAX, 4.95}} << Registers{{BRAKE_START, 4.8}, {BRAKE_MAX, 5.0}};
        QTest::newRow("brake maximum below start")
            << Registers{{BRAKE_START, 2.0}, {BRAKE_MAX, 1.0}} << Registers{{BRAKE_START, 2.0}, {BRAKE_MAX, 1.0}};
        QTest::newRow("brake pair reversed and close")
            << Registers{{BRAKE_START, 3.0}, {BRAKE_MAX, 2.9}} << Registers{{BRAKE_START, 3.1}, {BRAKE_MAX, 2.9}};
    }

    void edits()
    {
        QFETCH(Registers, edits);
        QFETCH(Registers, expected);
        build(typical());
        for (const auto& e : edits)
            p(device.get(), e.first)->setValue(e.second);
        for (const auto& e : expected)
            QVERIFY2(near(value(device.get(), e.first), e.second, 0.005),
                     qPrintable(QString("register %1 is %2").arg(e.first).arg(value(device.get(), e.first))));

        // The checks that follow every read reply leave the edited values
        // alone, to the raw word.
        QMap<int, int> words;
        for (int a : {START, MAX, DEADBAND, FAULT, BRAKE_START, BRAKE_MAX})
            words.insert(a, raw(device.get(), a));
        device->setValid(true);
        storeReply(device.get(), {{FEATURES_3_ADDR, raw(device.get(), FEATURES_3_ADDR)}});
        QCoreApplication::processEvents();
        for (auto it = words.cbegin(); it != words.cend(); ++it)
            QVERIFY2(raw(device.get(), it.key()) == it.value(),
                     qPrintable(QString("register %1 went from %2 to %3 after a read")
                                    .arg(it.key()).arg(it.value()).arg(raw(device.get(), it.key()))));

        // The nodes show the registers (node 4 and the brakes within the plot).
        const double start = value(device.get(), START);
        const double max = value(device.get(), MAX);
        QVERIFY(near(graph->node(1)->getX(), start, 1.0 / 64));
        QVERIFY(near(graph->node(4)->getX(), max, 1.0 / 64));
        QVERIFY(near(graph->node(0)->getX(), start - value(device.get(), FAULT), 1.0 / 64));
        QVERIFY(near(graph->node(2)->getX(), start + value(device.get(), DEADBAND), 1.0 / 64));
        QVERIFY(near(graph->node(3)->getX(), max - value(device.get(), DEADBAND), 1.0 / 64));
        QVERIFY(near(graph->node(5)->getX(), max + value(device.get(), FAULT), 1.0 / 64));
        QVERIFY(near(graph->brakeNode1()->getX(), value(device.get(), BRAKE_START), 1e-3));
        QVERIFY(near(graph->brakeNode2()->getX(), value(device.get(), BRAKE_MAX), 1e-3));
        // Every correction settled well inside the nesting bound.
        QVERIFY2(graph->deepestSlotNesting() < 24, qPrintable(QString::number(graph->deepestSlotNesting())));
    }

    void bands()
    {
        build(typical());
        // Throttle active from node 1 to node 5, high fault from node 5 on.
        QCOMPARE(graph->throttleActiveShading()->xStartPixel(), 76);   // 1.2 V
        QCOMPARE(graph->throttleActiveShading()->xEndPixel(), 262);    // 4.1 V
        QCOMPARE(graph->highFaultShading()->xStartPixel(), 262);
        QCOMPARE(graph->highFaultShading()->xEndPixel(), 320);
        QCOMPARE(graph->lowFaultShading()->xEndPixel(), 44);           // 0.7 V
        QCOMPARE(graph->brakeActiveShading()->xStartPixel(), 51);      // 0.8 V
        QCOMPARE(graph->brakeActiveShading()->xEndPixel(), 12);        // 0.2 V
        // Brake maximum below start: saturation from 0 V to the maximum.
        QCOMPARE(graph->brakeSaturationShading()->xStartPixel(), 0);
        QCOMPARE(graph->brakeSaturationShading()->xEndPixel(), 12);

        // Node 5 beyond the plot: the fault band is empty, the active band
        // ends at the plot edge.
        p(device.get(), MAX)->setValue(4.8);
        QVERIFY(graph->node(5)->getX() > 5.0);
        QCOMPARE(graph->highFaultShading()->xStartPixel(), 320);
        QCOMPARE(graph->throttleActiveShading()->xEndPixel(), 320);

        // Brake maximum above start: saturation from the maximum to 5 V.
        p(device.get(), BRAKE_MAX)->setValue(2.0);
        QCOMPARE(graph->brakeSaturationShading()->xStartPixel(), 128);
        QCOMPARE(graph->brakeSaturationShading()->xEndPixel(), 320);
    }

    void lowFaultZoneSwitch()
    {
        build(typical());
        auto* features = dynamic_cast<BitVector*>(p(device.get(), FEATURES_3_ADDR));
        QVERIFY(features);
        DraggableGraphEdge* edge = graph->node(0)->edges().first();
        QVERIFY(graph->node(0)->isVisible());
        QVERIFY(edge->isEdgeVisible());

        features->setBit(IGNORE_LOW_THROTTLE_BIT);
        QVERIFY(!graph->node(0)->isVisible());
        QVERIFY(!edge->isEdgeVisible());
        QCOMPARE(graph->lowFaultShading()->xEndPixel(), 0);

        features->unsetBit(IGNORE_LOW_THROTTLE_BIT);
        QVERIFY(graph->node(0)->isVisible());
        QVERIFY(edge->isEdgeVisible());
        QCOMPARE(graph->lowFaultShading()->xEndPixel(), 44);
        QCOMPARE(raw(device.get(), FEATURES_3_ADDR), 0);
    }

    // Node 1 dragged: nodes 0 and 2 follow it and 151, 152 keep their values;
    // on release nodes 2 and 3 are placed from the registers.
    void dragStartVoltage()
    {
        build(typical());
        graph->show();
        QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
        const int deadbandRaw = raw(device.get(), DEADBAND);
        const int faultRaw = raw(device.get(), FAULT);
        QSignalSpy presses(graph->node(1), &DraggableGraphNode::clicked);
        bool heldDuringDrag = false;
        connect(graph->node(1), &DraggableGraphNode::xChanged, this,
                [&] { heldDuringDrag = heldDuringDrag || graph->isThrottleHeld(); });

        drag(graph.get(), graph->node(1), QPointF(128, 0));   // to 2.0 V

        QCOMPARE(presses.size(), 1);
        QVERIFY(heldDuringDrag);
        QVERIFY(!graph->isThrottleHeld());
        QVERIFY(near(value(device.get(), START), 2.0, 0.02));
        QCOMPARE(raw(device.get(), DEADBAND), deadbandRaw);
        QCOMPARE(raw(device.get(), FAULT), faultRaw);
        const double start = value(device.get(), START);
        QVERIFY(near(graph->node(0)->getX(), start - 0.5, 1.0 / 64));
        QVERIFY(near(graph->node(2)->getX(), start + value(device.get(), DEADBAND), 1e-6));
        QVERIFY(near(graph->node(1)->getX(), start, 1e-9));
    }

    // The start voltage cannot be dragged closer than the gap to the maximum.
    void dragStartStopsAtGap()
    {
        build(typical());
        graph->show();
        QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
        drag(graph.get(), graph->node(1), QPointF(300, 0));
        QVERIFY(value(device.get(), START) <= 3.4 + 1e-9);
        QVERIFY(value(device.get(), START) > 3.3);
        QVERIFY(near(value(device.get(), MAX), 3.6, 1e-3));
    }

    // A brake node may be dragged through the other; the gap is restored on
    // release.
    void dragBrakeThroughTheOther()
    {
        build(typical());   // brake start 0.8, maximum 0.2
        graph->show();
        QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
        QWidget* viewport = graph->viewport();
        const QPoint from = graph->mapFromScene(graph->brakeNode2()->scenePos());
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        const QPoint through = graph->mapFromScene(QPointF(52, -120));   // 0.81 V, next to brake start
        QMouseEvent move(QEvent::MouseMove, through, viewport->mapToGlobal(through), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        // While held the pair may stand closer than 0.2 V.
        QVERIFY(std::fabs(value(device.get(), BRAKE_MAX) - value(device.get(), BRAKE_START)) < 0.2);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, through);
        QVERIFY(std::fabs(value(device.get(), BRAKE_MAX) - value(device.get(), BRAKE_START)) >= 0.2 - 1e-3);
        QVERIFY(near(value(device.get(), BRAKE_START), 0.8, 1e-3));
    }

    // A read of valid values leaves them exactly as read, nothing unsaved,
    // also when the graph stood far from the new values (stale neighbours).
    void validReadLeavesValuesAlone_data()
    {
        QTest::addColumn<Registers>("before");
        QTest::addColumn<RawValues >("reply");   // raw values
        QTest::newRow("raw values between the display steps")
            << typical()
            << RawValues{{DEADBAND, 411}, {FAULT, 2049}, {MAX, 14745}, {START, 4917},
                                          {BRAKE_MAX, 819}, {BRAKE_START, 3277}};
        QTest::newRow("start and maximum far below the old ones")
            << Registers{{START, 4.0}, {MAX, 4.6}, {DEADBAND, 0.1}, {FAULT, 0.3}, {BRAKE_START, 4.0}, {BRAKE_MAX, 4.5}}
            << RawValues{{DEADBAND, 410}, {FAULT, 2048}, {MAX, 12288}, {START, 4096},
                                          {BRAKE_MAX, 2048}, {BRAKE_START, 1229}};
        QTest::newRow("start and maximum far above the old ones")
            << Registers{{START, 0.5}, {MAX, 1.0}, {DEADBAND, 0.05}, {FAULT, 0.1}, {BRAKE_START, 0.2}, {BRAKE_MAX, 0.5}}
            << RawValues{{DEADBAND, 1229}, {FAULT, 4096}, {MAX, 19661}, {START, 12288},
                                          {BRAKE_MAX, 18432}, {BRAKE_START, 16384}};
    }

    void validReadLeavesValuesAlone()
    {
        QFETCH(Registers, before);
        QFETCH(RawValues, reply);
        build(before);
        device->setValid(true);
        storeReply(device.get(), reply);
        QCoreApplication::processEvents();
        for (const auto& rv : reply)
            QCOMPARE(raw(device.get(), rv.first), rv.second);
        QVERIFY2(device->getUnsavedValues().isEmpty(),
                 qPrintable(unsavedText(device.get())));
        // And the nodes show what was read.
        QVERIFY(near(graph->node(1)->getX(), value(device.get(), START), 1e-9));
        QVERIFY(near(graph->node(4)->getX(), value(device.get(), MAX), 1e-9));
        QVERIFY(near(graph->node(3)->getX(), value(device.get(), MAX) - value(device.get(), DEADBAND), 1e-9));
        QVERIFY(near(graph->node(0)->getX(), value(device.get(), START) - value(device.get(), FAULT), 1e-9));
    }

    // A raw value the program stores itself (restoring the first values
    // read, a parameter file) is shown, not rounded to the display step.
    void storedRawValuesAreNotRequantised()
    {
        build(typical());
        const RawValues words{{DEADBAND, 411}, {FAULT, 2049}, {MAX, 14745}, {START, 4917}, {BRAKE_MAX, 819},
                              {BRAKE_START, 3279}};
        for (const auto& w : words)
            p(device.get(), w.first)->setRegisterValue(w.second);
        for (const auto& w : words)
            QCOMPARE(raw(device.get(), w.first), w.second);
        QVERIFY(near(graph->node(1)->getX(), value(device.get(), START), 1e-9));
        QVERIFY(near(graph->brakeNode1()->getX(), value(device.get(), BRAKE_START), 1e-9));
    }

    // While the reply is stored nothing is written; afterwards the values the
    // graph cannot show are corrected as unsaved edits.
    void readOutsideThePlotIsCorrectedAfterwards()
    {
        build(typical());
        device->setValid(true);
        int writesDuringStore = 0;
        for (int a : {START, MAX, DEADBAND, FAULT, BRAKE_START, BRAKE_MAX}) {
            connect(p(device.get(), a), &Parameter::valueChanged, this, [&] {
                if (device->isStoringReply())
                    ++writesDuringStore;
            });
        }
        // 213 at 6.0 V, 216 at 5.5 V; 215 at 5.45 V is closer than 0.2 V to it.
        storeReply(device.get(), {{MAX, 24576}, {BRAKE_MAX, 22323}, {BRAKE_START, 22528}});
        QCOMPARE(writesDuringStore, 3);   // the three stored words, nothing else
        QVERIFY(near(value(device.get(), MAX), 5.0, 1e-3));
        QVERIFY(near(value(device.get(), BRAKE_START), 5.0, 1e-3) || near(value(device.get(), BRAKE_MAX), 5.0, 1e-3));
        QVERIFY(std::fabs(value(device.get(), BRAKE_START) - value(device.get(), BRAKE_MAX)) >= 0.2 - 1e-3);
        const QList<int> unsaved = device->getUnsavedValues().keys();
        QVERIFY(unsaved.contains(MAX));
        QVERIFY(unsaved.contains(BRAKE_START) || unsaved.contains(BRAKE_MAX));
        QVERIFY(!unsaved.contains(START));
        QVERIFY(!unsaved.contains(DEADBAND));
        QVERIFY(!unsaved.contains(FAULT));
    }

    // The first read-all of a connection is stored while the model is not
    // valid yet; the corrections wait for it, so they are recorded unsaved.
    void correctionsWaitForTheValidModel()
    {
        build(typical());
        QVERIFY(!device->isValid());
        storeReply(device.get(), {{MAX, 24576}});
        QCOMPARE(raw(device.get(), MAX), 24576);
        device->setValid(true);
        QTRY_VERIFY(device->getUnsavedValues().contains(MAX));
        QVERIFY(near(value(device.get(), MAX), 5.0, 1e-3));
    }
};

QTEST_MAIN(TestThrottleGraph)
#include "tst_throttlegraph.moc"
