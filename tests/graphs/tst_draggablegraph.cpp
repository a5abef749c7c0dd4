// The draggable graph framework: sizes and the value-to-pixel mapping of the
// editors, axes (labels, grid), the creators and their refusals, node bounds
// and fixed axes, edges and their inset, bands, value boxes and fonts.

#include <QTest>

#include <QFontInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cmath>
#include <type_traits>

#include "assistlevelgraph.h"
#include "brakinggraph.h"
#include "draggablegraph.h"
#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "graphfonts.h"
#include "sensorlessstartinggraph.h"
#include "throttlegraph.h"

// Names that hide non-virtual members of QGraphicsItem would let a call
// through a base pointer reach another function than a call on the class:
// the node and the edge keep QGraphicsItem's own visibility functions.
static_assert(std::is_same_v<decltype(&DraggableGraphEdge::setVisible), void (QGraphicsItem::*)(bool)>,
              "DraggableGraphEdge must not hide QGraphicsItem::setVisible");
// Taking the address of an inherited member gives a pointer to a member of the class that declares
// it, so this type only matches if DraggableGraphNode declares no isVisible of its own and the
// call resolves to QGraphicsItem's.
static_assert(std::is_same_v<decltype(&DraggableGraphNode::isVisible), bool (QGraphicsItem::*)() const>,
              "DraggableGraphNode must not hide QGraphicsItem::isVisible");

namespace {

// A graph of any size, for the geometry tests.
class SizedGraph : public DraggableGraph
{
public:
    // Passes the geometry on with no parent. The plot is the width less two margins by the height
    // less the header and two margins, so 400, 280, 40, 40 gives a 320 x 160 plot, the same as the
    // default graph in sizes().
    SizedGraph(int width, int height, int margin, int header)
        : DraggableGraph(nullptr, width, height, margin, header)
    {
    }
};

// Draws the whole scene rect onto an image of the same size. Image pixel (0, 0) is therefore the
// scene rect's top-left corner, and pixelAt() turns scene points into image pixels against that
// corner.
QImage render(QGraphicsScene* scene)
{
    QImage image(scene->sceneRect().size().toSize(), QImage::Format_ARGB32);
    // Starts from white so that areas the scene leaves unpainted compare equal to Qt::white in the
    // pixel checks.
    image.fill(Qt::white);
    QPainter painter(&image);
    // An empty target rect means the whole image, so the scene rect fills it one to one with no
    // scaling.
    scene->render(&painter, QRectF(), scene->sceneRect());
    return image;
}

// Pixel of the rendered scene at a scene point.
QColor pixelAt(const QImage& image, QGraphicsScene* scene, QPointF scenePoint)
{
    // For example, with the scene rect (-40, -240, 400, 280), scene point (160, -80) becomes image
    // pixel (200, 160).
    const QPointF at = scenePoint - scene->sceneRect().topLeft();
    return image.pixelColor(at.toPoint());
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Every test builds its own graph on the stack, so no state carries from
// one test to the next.
class TestDraggableGraph : public QObject
{
    Q_OBJECT

private slots:
    // The scene rect is (-margin, margin - height, width, height), which puts scene (0, 0) at the
    // plot's bottom-left corner with y negative upwards. For example, throttle is 400 x 250 with
    // margin 40 and a 50 px header: 320 x 120 plot, rect top -210.
    void sizes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("sceneRect");
        QTest::addColumn<QSize>("plot");
        QTest::newRow("default") << "default" << QRect(-40, -240, 400, 280) << QSize(320, 160);
        QTest::newRow("throttle") << "throttle" << QRect(-40, -210, 400, 250) << QSize(320, 120);
        QTest::newRow("sensorless") << "sensorless" << QRect(-40, -210, 460, 250) << QSize(380, 150);
        QTest::newRow("braking") << "braking" << QRect(-40, -210, 400, 250) << QSize(320, 170);
        QTest::newRow("assist level") << "assist" << QRect(-40, -210, 420, 250) << QSize(340, 170);
    }

    void sizes()
    {
        QFETCH(QString, kind);
        QFETCH(QRect, sceneRect);
        QFETCH(QSize, plot);
        std::unique_ptr<DraggableGraph> graph;
        // Each editor is default-constructed and never initialized, so none has a scale yet; this
        // is why domain and range read -1 below.
        if (kind == "default")
            graph = std::make_unique<DraggableGraph>();
        else if (kind == "throttle")
            graph = std::make_unique<ThrottleGraph>();
        else if (kind == "sensorless")
            graph = std::make_unique<SensorlessStartingGraph>();
        else if (kind == "braking")
            graph = std::make_unique<BrakingGraph>();
        else
            graph = std::make_unique<AssistLevelGraph>();
        QCOMPARE(graph->scene()->sceneRect(), QRectF(sceneRect));
        QCOMPARE(QSize(graph->plotWidth(), graph->plotHeight()), plot);
        // The widget cannot shrink below the scene, which is also why both scroll bars can stay
        // off.
        QCOMPARE(graph->minimumSize(), sceneRect.size());
        QCOMPARE(graph->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(graph->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(graph->getDomain(), -1);
        QCOMPARE(graph->getRange(), -1);
        // The title is empty before initialization even though the window title is already set at
        // construction, as windowTitles() shows.
        QVERIFY(graph->getTitle().isEmpty());
    }

    void windowTitles()
    {
        // Temporaries are enough: these titles exist right after construction, with no device and
        // no initialize call.
        QCOMPARE(ThrottleGraph().windowTitle(), QStringLiteral("Throttle + Brake Map"));
        QCOMPARE(SensorlessStartingGraph().windowTitle(), QStringLiteral("Sensorless Starting Map"));
        QCOMPARE(BrakingGraph().windowTitle(), QStringLiteral("Analog Brake Map"));
        QCOMPARE(AssistLevelGraph().windowTitle(), QStringLiteral("Assist Level Graph"));
    }

    // Value -> pixel -> value through a node of each editor's geometry.
    void mapping_data()
    {
        // The four geometry values in the order the SizedGraph constructor takes them.
        QTest::addColumn<QList<int> >("geometry");   // width, height, margin, header
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("range");
        QTest::addColumn<QPointF>("value");
        QTest::addColumn<QPointF>("pixel");
        // Plot 320 x 120 with domain 5 and range 100 gives 64 px per volt and 1.2 px per percent:
        // 1 V is x 64, and 100 % is y -120, the plot top.
        QTest::newRow("throttle 1 V 100 %") << QList<int>{400, 250, 40, 50} << 5 << 100 << QPointF(1, 100)
                                             << QPointF(64, -120);
        QTest::newRow("throttle 2.5 V 50 %") << QList<int>{400, 250, 40, 50} << 5 << 100 << QPointF(2.5, 50)
                                              << QPointF(160, -60);
        // Plot 380 x 150: 0.1 / 2 * 380 = 19 px, and 26 / 50 * 150 = 78 px upwards, so y is -78.
        QTest::newRow("sensorless 0.1 s 26 RPM") << QList<int>{460, 250, 40, 20} << 2 << 50 << QPointF(0.1, 26)
                                                  << QPointF(19, -78);
        // Plot 380 x 120 with no header: 25 / 125 * 380 = 76, and 2 / 5 * 120 = 48, so y is -48.
        QTest::newRow("thermistor 25 C 2 V") << QList<int>{460, 200, 40, 0} << 125 << 5 << QPointF(25, 2)
                                              << QPointF(76, -48);
        QTest::newRow("origin") << QList<int>{400, 280, 40, 40} << 10 << 10 << QPointF(0, 0) << QPointF(0, 0);
    }

    void mapping()
    {
        QFETCH(QList<int>, geometry);
        QFETCH(int, domain);
        QFETCH(int, range);
        QFETCH(QPointF, value);
        QFETCH(QPointF, pixel);
        SizedGraph graph(geometry[0], geometry[1], geometry[2], geometry[3]);
        // The last two arguments are the grid divisions on each axis; a null return would mean the
        // scale was refused.
        QVERIFY(graph.setScale(domain, range, "x", 0, "y", 0, 10, 10));
        // By comparison with the other tests, the booleans are x fixed, y fixed, drawn and diamond
        // shape; this node is free on both axes and drawn as a square.
        DraggableGraphNode* node = graph.addNode(value.x(), value.y(), Qt::red, Qt::darkRed, false, false, true,
                                                 false);
        QVERIFY(node);
        QVERIFY(std::fabs(node->pos().x() - pixel.x()) < 1e-9);
        QVERIFY(std::fabs(node->pos().y() - pixel.y()) < 1e-9);
        // Adding 1 to both sides lets qFuzzyCompare, which is relative and fails against exact
        // zero, also check the origin row.
        QVERIFY(qFuzzyCompare(1 + node->getX(), 1 + value.x()));
        QVERIFY(qFuzzyCompare(1 + node->getY(), 1 + value.y()));
    }

    void setScaleOnce()
    {
        DraggableGraph graph;
        DraggableGraphAxes* axes = graph.setScale(5, 100, "Volts", 0, "Percent", 0, 10, 10);
        QVERIFY(axes);
        QCOMPARE(graph.getDomain(), 5);
        QCOMPARE(graph.getRange(), 100);
        // A second scale is refused while the first axes item is in the scene, and the first
        // domain and range stay.
        QCOMPARE(graph.setScale(7, 50, "a", 0, "b", 0, 5, 5), nullptr);
        QCOMPARE(graph.getDomain(), 5);
        QCOMPARE(graph.getRange(), 100);
        // The axes item is the only thing setScale puts in the scene.
        QCOMPARE(graph.scene()->items().size(), 1);

        // Removing the axes item resets the scale to unset (-1), which is what lets the next
        // setScale succeed.
        graph.removeSceneItem(axes);
        QCOMPARE(graph.getDomain(), -1);
        QVERIFY(graph.scene()->items().isEmpty());
        DraggableGraphAxes* second = graph.setScale(7, 50, "a", 0, "b", 0, 5, 5);
        QVERIFY(second);
        QCOMPARE(graph.getDomain(), 7);
        QCOMPARE(graph.getRange(), 50);
        // Removing an axes item that is not in the scene changes nothing.
        graph.removeSceneItem(axes);
        QCOMPARE(graph.getDomain(), 7);
    }

    void creatorsNeedTheScale()
    {
        DraggableGraph graph;
        // Every creator that maps values to pixels refuses to work before a scale exists and
        // returns nullptr.
        QCOMPARE(graph.addNode(1, 1, Qt::red, Qt::darkRed, false, false, true, false), nullptr);
        QCOMPARE(graph.addShading(0, 0, 1, 1, Qt::red, "a", 0, 1), nullptr);
        QCOMPARE(graph.addSpinbox(1, 60, 20), nullptr);
        QCOMPARE(graph.addText(0, 0, 1, 1, "t", Qt::AlignCenter), nullptr);
        // Edges need no scale.
        QVERIFY(graph.addEdge(nullptr, nullptr, Qt::black, 3));

        QVERIFY(graph.setScale(5, 100, "x", 0, "y", 0, 10, 10));
        // The same calls succeed once the scale is set, so the refusals above come from the
        // missing scale alone.
        QVERIFY(graph.addShading(0, 0, 1, 1, Qt::red, "a", 0, 1));
        QVERIFY(graph.addSpinbox(1, 60, 20));
        QVERIFY(graph.addText(0, 0, 1, 1, "t", Qt::AlignCenter));
    }

    void addNodeClamps_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QPointF>("placed");
        QTest::newRow("inside") << 2.0 << 40.0 << true << QPointF(2, 40);
        QTest::newRow("x beyond the domain") << 7.0 << 40.0 << true << QPointF(5, 40);
        // x outside [0, domain] is clamped onto the axis rather than refused.
        QTest::newRow("x below 0") << -3.0 << 40.0 << true << QPointF(0, 40);
        QTest::newRow("y above the range") << 2.0 << 250.0 << true << QPointF(2, 100);
        QTest::newRow("y at 0") << 2.0 << 0.0 << true << QPointF(2, 0);
        // Unlike x, a y below 0 gives no node at all, while a y above the range is clamped to it.
        QTest::newRow("y below 0") << 2.0 << -0.5 << false << QPointF();
        QTest::newRow("x not a number") << qQNaN() << 40.0 << false << QPointF();
        QTest::newRow("y not a number") << 2.0 << qQNaN() << false << QPointF();
        // Infinity is clamped like any large x, whereas NaN on either axis is refused.
        QTest::newRow("x infinite") << qInf() << 40.0 << true << QPointF(5, 40);
    }

    void addNodeClamps()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, made);
        QFETCH(QPointF, placed);
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* node = graph.addNode(x, y, Qt::red, Qt::darkRed, false, false, true, false);
        QCOMPARE(node != nullptr, made);
        if (node) {
            QVERIFY(qFuzzyCompare(1 + node->getX(), 1 + placed.x()));
            QVERIFY(qFuzzyCompare(1 + node->getY(), 1 + placed.y()));
            QCOMPARE(node->scene(), graph.scene());
            // Stacking order across the items: bands 1, nodes 2, edges and text 3.
            QCOMPARE(node->zValue(), 2.0);
        }
    }

    // Label i is i * range / divisions. firstX is the first label's x offset left of the y axis
    // and grows with the label's width: "1" and "5" sit at -9, "10" at -18 and "200" at -27.
    void yLabels_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("firstX");
        QTest::newRow("100 in 10") << 100 << 10
                                   << QStringList{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"} << -18;
        // When the step is not a whole number, every label gets one decimal, including whole
        // values such as "1.0" and "5.0".
        QTest::newRow("5 in 10") << 5 << 10
                                 << QStringList{"0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5", "5.0"}
                                 << -20;
        QTest::newRow("5 in 5") << 5 << 5 << QStringList{"1", "2", "3", "4", "5"} << -9;
        QTest::newRow("50 in 10") << 50 << 10 << QStringList{"5", "10", "15", "20", "25", "30", "35", "40", "45", "50"}
                                  << -9;
        QTest::newRow("2000 in 10") << 2000 << 10
                                    << QStringList{"200", "400", "600", "800", "1000", "1200", "1400", "1600", "1800",
                                                   "2000"}
                                    << -27;
    }

    void yLabels()
    {
        QFETCH(int, range);
        QFETCH(int, divisions);
        QFETCH(QStringList, labels);
        QFETCH(int, firstX);
        QStringList got;
        for (int i = 1; i <= divisions; ++i)
            got << DraggableGraphAxes::yLabel(i, range, divisions);
        QCOMPARE(got, labels);
        QCOMPARE(DraggableGraphAxes::yLabelX(labels.first(), range, divisions), firstX);
    }

    // Unlike the y labels, x labels drop a trailing ".0": 5 in 10 gives "1", not "1.0", beside
    // "1.5".
    void xLabels_data()
    {
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("5 in 10") << 5 << 10
                                 << QStringList{"0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"};
        QTest::newRow("2 in 10") << 2 << 10
                                 << QStringList{"0.2", "0.4", "0.6", "0.8", "1", "1.2", "1.4", "1.6", "1.8", "2"};
        QTest::newRow("125 in 5") << 125 << 5 << QStringList{"25", "50", "75", "100", "125"};
        QTest::newRow("150 in 10") << 150 << 10
                                   << QStringList{"15", "30", "45", "60", "75", "90", "105", "120", "135", "150"};
    }

    void xLabels()
    {
        QFETCH(int, domain);
        QFETCH(int, divisions);
        QFETCH(QStringList, labels);
        QStringList got;
        for (int j = 1; j <= divisions; ++j)
            got << DraggableGraphAxes::xLabel(j, domain, divisions);
        QCOMPARE(got, labels);
    }

    // Position i is i * size / divisions truncated, negative on y because up is negative in the
    // scene.
    void gridPositions_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<QList<int> >("positions");
        QTest::newRow("y 170 in 10") << true << 170 << 10 << QList<int>{-17, -34, -51, -68, -85, -102, -119, -136, -153, -170};
        QTest::newRow("y 150 in 10") << true << 150 << 10 << QList<int>{-15, -30, -45, -60, -75, -90, -105, -120, -135, -150};
        // Multiplying before dividing keeps the last line on the plot edge: 120 / 7 steps of 17.14
        // truncate to 17, 34, …, 102, and 7 * 120 / 7 gives exactly 120, not 119.
        QTest::newRow("y 120 in 7 (truncated)") << true << 120 << 7 << QList<int>{-17, -34, -51, -68, -85, -102, -120};
        QTest::newRow("x 320 in 10") << false << 320 << 10 << QList<int>{32, 64, 96, 128, 160, 192, 224, 256, 288, 320};
        QTest::newRow("x 380 in 5") << false << 380 << 5 << QList<int>{76, 152, 228, 304, 380};
        // 340 / 3: 113.33 becomes 113, 226.67 becomes 226, and the last line is exactly 340.
        QTest::newRow("x 340 in 3 (truncated)") << false << 340 << 3 << QList<int>{113, 226, 340};
    }

    void gridPositions()
    {
        QFETCH(bool, vertical);
        QFETCH(int, size);
        QFETCH(int, divisions);
        QFETCH(QList<int>, positions);
        QList<int> got;
        for (int i = 1; i <= divisions; ++i)
            got << (vertical ? DraggableGraphAxes::gridY(i, size, divisions)
                             : DraggableGraphAxes::gridX(i, size, divisions));
        QCOMPARE(got, positions);
    }

    // With 0 divisions on an axis the plot has no grid lines for it.
    void noDivisionsNoGrid()
    {
        SizedGraph graph(400, 280, 40, 40);
        // Empty axis names and zero divisions on both axes, so no labels and no grid lines are
        // drawn.
        graph.setScale(5, 100, QString(), 0, QString(), 0, 0, 0);
        const QImage image = render(graph.scene());
        // Where the 10-division grid would run (x 160, the middle), nothing.
        QCOMPARE(pixelAt(image, graph.scene(), QPointF(160, -80)), QColor(Qt::white));

        SizedGraph gridded(400, 280, 40, 40);
        gridded.setScale(5, 100, QString(), 0, QString(), 0, 10, 10);
        const QImage withGrid = render(gridded.scene());
        // The same point is painted once there are 10 divisions, which shows the white pixel above
        // comes from the missing grid and not from an empty spot.
        QVERIFY(pixelAt(withGrid, gridded.scene(), QPointF(160, -80)) != QColor(Qt::white));
    }

    void nodeBounds()
    {
        DraggableGraph graph;   // plot 320 x 160
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* node = graph.addNode(4, 50, Qt::red, Qt::darkRed, false, false, true, false);
        // Before any bound is set, a node's bounds are the axes themselves: 0 to domain and 0 to
        // range.
        QCOMPARE(node->getXMin(), 0.0);
        QCOMPARE(node->getXMax(), 5.0);
        QCOMPARE(node->getYMin(), 0.0);
        QCOMPARE(node->getYMax(), 100.0);

        // The old bounds first hold the move to the new maximum...
        node->setXMax(2.0);
        QVERIFY(qFuzzyCompare(node->getX(), 2.0));
        // ... then a move beyond it stops at the bound (a whole pixel).
        node->setPosition(4.5, 50);
        QVERIFY(qFuzzyCompare(node->getX(), 2.0));
        node->setXMax(2.01);   // 128.64 px -> bound 128 px = 2.0 V
        // 2.01 V is 128.64 px, and the bound is truncated to a whole pixel.
        QCOMPARE(node->xMaxPixel(), 128);
        node->setPosition(2.01, 50);
        QVERIFY(qFuzzyCompare(node->getX(), 2.0));

        // A new maximum above the node does not move it.
        node->setXMax(4.0);
        QVERIFY(qFuzzyCompare(node->getX(), 2.0));
        // Crossed bounds: the minimum wins.
        node->setXMin(4.5);
        QVERIFY(qFuzzyCompare(node->getX(), 4.0));   // moved up only as far as the old maximum
        node->setPosition(1.0, 50);
        // The node stops at the minimum's pixel, not at the asked 1 V.
        QCOMPARE(node->pos().x(), static_cast<double>(node->xMinPixel()));

        // y bounds.
        node->setYMin(60);
        // Raising the y minimum above the node lifts it onto the new bound, in the same way that
        // lowering the x maximum pulled it in.
        QVERIFY(qFuzzyCompare(node->getY(), 60.0));
        node->setPosition(node->getX(), 10);
        QVERIFY(qFuzzyCompare(node->getY(), 60.0));
        node->setYMax(70);
        node->setPosition(node->getX(), 95);
        // A move to 95 stops at the new maximum of 70, and the minimum of 60 still holds below.
        QVERIFY(qFuzzyCompare(node->getY(), 70.0));
    }

    void fixedAxes()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* xFixed = graph.addNode(1, 10, Qt::red, Qt::darkRed, true, false, true, false);
        // Fixed on x, the node takes only the y part of setPosition.
        xFixed->setPosition(3, 30);
        QVERIFY(qFuzzyCompare(xFixed->getX(), 1.0));
        QVERIFY(qFuzzyCompare(xFixed->getY(), 30.0));
        // setXPosition places even along a fixed axis, and keeps it fixed.
        xFixed->setXPosition(2);
        QVERIFY(qFuzzyCompare(xFixed->getX(), 2.0));
        QVERIFY(xFixed->isXFixed());

        // An undrawn node is fixed on both axes whatever it was given.
        DraggableGraphNode* hidden = graph.addNode(1, 10, Qt::red, Qt::darkRed, false, false, false, false);
        QVERIFY(hidden->isXFixed());
        QVERIFY(hidden->isYFixed());
        hidden->setPosition(3, 30);
        QVERIFY(qFuzzyCompare(hidden->getX(), 1.0));
        QVERIFY(qFuzzyCompare(hidden->getY(), 10.0));
        // The single-axis setters place a node even when both axes are fixed, so code can still
        // move nodes that the mouse cannot.
        hidden->setXPosition(4);
        hidden->setYPosition(40);
        QVERIFY(qFuzzyCompare(hidden->getX(), 4.0));
        QVERIFY(qFuzzyCompare(hidden->getY(), 40.0));
        // Nodes that cannot be dragged on either axis show the arrow; a node with one free axis
        // shows the pointing hand.
        QCOMPARE(hidden->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(xFixed->cursor().shape(), Qt::PointingHandCursor);
    }

    void nodeSignals()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* node = graph.addNode(1, 10, Qt::red, Qt::darkRed, false, false, true, false);
        QSignalSpy xs(node, &DraggableGraphNode::xChanged);
        QSignalSpy ys(node, &DraggableGraphNode::yChanged);
        // Both signals come even though only x moved.
        node->setXPosition(2);   // horizontal only: both signals
        QCOMPARE(xs.size(), 1);
        QCOMPARE(ys.size(), 1);
        node->setXPosition(2);   // no move: no signal
        // Neither a repeated position nor a maximum above the node emits xChanged.
        node->setXMax(5);
        QCOMPARE(xs.size(), 1);
        node->setXMax(1.5);   // the bound moves the node
        QCOMPARE(xs.size(), 2);
    }

    void hitShape()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* square = graph.addNode(1, 10, Qt::red, Qt::darkRed, false, false, true, false);
        DraggableGraphNode* diamond = graph.addNode(1, 10, Qt::red, Qt::darkRed, false, false, true, true);
        // Near the corner, the square's hit area contains a point that the diamond's does not.
        QVERIFY(square->shape().contains(QPointF(6.5, 6.5)));
        QVERIFY(!diamond->shape().contains(QPointF(6.5, 6.5)));
        // Along the axis, the diamond's tip reaches 9.5 px out, where the square's hit area does
        // not.
        QVERIFY(diamond->shape().contains(QPointF(9.5, 0)));
        QVERIFY(!square->shape().contains(QPointF(9.5, 0)));
        QCOMPARE(square->boundingRect(), QRectF(-9, -9, 16, 16));
    }

    // Which node a press reaches. Plot 320 x 160: nodes A, B and C on one
    // spot at (1.0, 50) = scene (64, -80), made in that order; a node fixed on
    // both axes made last on the same spot (drawn in front of them); D at
    // (1.1, 50), 6.4 pixels beside the spot, inside C's hit area; G alone at
    // (3, 50). Each step is a click; its row lists the nodes reached ("-" for
    // none).
    void pressReachesEachNode_data()
    {
        // Each step names where to click, either the shared spot S or the points of D or G, and
        // the expected node or "-" for the same step.
        QTest::addColumn<QStringList>("presses");   // S: the spot, D, G
        QTest::addColumn<QStringList>("reached");
        // Repeated clicks on one spot go through the stacked nodes from the last made back to the
        // first, then wrap to C. The node fixed on both axes is drawn in front but never takes the
        // click.
        QTest::newRow("on one spot, in turn, the last made first")
            << QStringList{"S", "S", "S", "S"} << QStringList{"C", "B", "A", "C"};
        QTest::newRow("beside the spot, the nearest") << QStringList{"D", "D"} << QStringList{"D", "D"};
        // D is raised when pressed. Back on the spot, the cycle goes on from B, which its own
        // press brought in front, and then reaches A.
        QTest::newRow("back on the spot, the one in front")
            << QStringList{"S", "S", "D", "S", "S"} << QStringList{"C", "B", "D", "B", "A"};
        // After a press on another node, the spot starts again with C, the front node there.
        QTest::newRow("a node alone") << QStringList{"G", "S"} << QStringList{"G", "C"};
    }

    void pressReachesEachNode()
    {
        QFETCH(QStringList, presses);
        QFETCH(QStringList, reached);
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        QMap<QString, DraggableGraphNode*> nodes;
        nodes["A"] = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, false, true, false);
        nodes["B"] = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, false, true, false);
        nodes["C"] = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, false, true, false);
        nodes["D"] = graph.addNode(1.1, 50, Qt::red, Qt::darkRed, false, false, true, false);
        nodes["G"] = graph.addNode(3, 50, Qt::red, Qt::darkRed, false, false, true, false);
        nodes["fixed"] = graph.addNode(1, 50, Qt::red, Qt::darkRed, true, true, true, false);
        const QMap<QString, QPointF> points{
            {"S", QPointF(64, -80)}, {"D", QPointF(70.4, -80)}, {"G", QPointF(192, -80)}};
        QMap<QString, QSignalSpy*> spies;
        // The spies are on the heap in a map; the scope guard deletes them on every exit,
        // including the early return of a failing QVERIFY.
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
            spies[it.key()] = new QSignalSpy(it.value(), &DraggableGraphNode::clicked);
        const auto cleanup = qScopeGuard([&] { qDeleteAll(spies); });
        graph.show();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));

        QStringList got;
        for (const QString& press : presses) {
            // Counts taken before each click, so that only the signals from this click are
            // compared.
            QMap<QString, int> before;
            for (auto it = spies.cbegin(); it != spies.cend(); ++it)
                before[it.key()] = it.value()->size();
            // Clicks go to the viewport in widget coordinates, so the scene point is mapped into
            // it first.
            const QPoint at = graph.mapFromScene(points.value(press));
            QTest::mouseClick(graph.viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QStringList pressed;
            for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
                if (it.value()->size() != before.value(it.key()))
                    pressed << it.key();
            }
            // A click must reach one node at most, even where several overlap.
            QVERIFY2(pressed.size() <= 1, qPrintable(pressed.join(' ')));
            got << (pressed.isEmpty() ? QStringLiteral("-") : pressed.first());
            // The node pressed is drawn in front of the others under the point.
            if (!pressed.isEmpty()) {
                // QGraphicsScene::items returns the items in descending stacking order by default,
                // so the first one is the item drawn in front.
                const QList<QGraphicsItem*> under = graph.scene()->items(graph.mapToScene(at));
                QVERIFY(!under.isEmpty());
                QCOMPARE(under.first(), static_cast<QGraphicsItem*>(nodes.value(pressed.first())));
            }
        }
        QCOMPARE(got, reached);
    }

    // Edge inset: 6 px short of a drawn node, to the centre of an undrawn one.
    void edgeInset_data()
    {
        // Distance between the two node centres along x; with domain 5 on a 320 px plot, 64 px is
        // one unit.
        QTest::addColumn<double>("distance");   // pixels
        QTest::addColumn<bool>("sourceDrawn");
        QTest::addColumn<bool>("draws");
        QTest::addColumn<double>("drawnLength");
        QTest::newRow("10 px apart") << 10.0 << true << false << 0.0;
        QTest::newRow("11 px apart: crossed, 1 px") << 11.0 << true << true << 1.0;
        QTest::newRow("12 px apart: meet") << 12.0 << true << false << 0.0;
        // Both ends are drawn, so each is cut 6 px short: 64 - 12 = 52.
        QTest::newRow("64 px apart") << 64.0 << true << true << 52.0;
        // Only the drawn destination is inset: 64 - 6 = 58, and the line starts at the undrawn
        // node's centre.
        QTest::newRow("64 px from an undrawn node") << 64.0 << false << true << 58.0;
    }

    void edgeInset()
    {
        QFETCH(double, distance);
        QFETCH(bool, sourceDrawn);
        QFETCH(bool, draws);
        QFETCH(double, drawnLength);
        DraggableGraph graph;   // 64 px per unit on x with domain 5
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        // Both nodes are fixed on y so they stay level; only the source's drawn flag changes from
        // row to row.
        DraggableGraphNode* a = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, true, sourceDrawn, false);
        DraggableGraphNode* b = graph.addNode(1 + distance / 64.0, 50, Qt::red, Qt::darkRed, false, true, true, false);
        DraggableGraphEdge* edge = graph.addEdge(a, b, Qt::black, 3);
        QCOMPARE(edge->drawsLine(), draws);
        if (draws)
            QVERIFY(std::fabs(QLineF(edge->sourcePoint(), edge->destPoint()).length() - drawnLength) < 1e-9);
        if (!sourceDrawn)
            QCOMPARE(edge->sourcePoint(), a->pos());
        // The edge registers itself with its source node, which is how a node move reaches it.
        QCOMPARE(a->edges(), QList<DraggableGraphEdge*>{edge});
        QCOMPARE(edge->zValue(), 3.0);

        // The edge follows a move of either node.
        b->setXPosition(4);
        // 4 on the x axis is 256 px, and the destination stops 6 px short of the drawn node b.
        QVERIFY(std::fabs(edge->destPoint().x() - (256 - 6)) < 1e-9);
    }

    // The edge's own drawn flag and the item's visibility are different
    // things, and each is reached under its own name.
    void edgeAndNodeVisibility()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* a = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, true, true, false);
        DraggableGraphNode* b = graph.addNode(3, 50, Qt::red, Qt::darkRed, false, true, true, false);
        DraggableGraphEdge* edge = graph.addEdge(a, b, Qt::black, 3);

        // Hiding the edge's own drawn flag stops the line from being drawn but leaves the graphics
        // item visible.
        edge->setEdgeVisible(false);
        QVERIFY(edge->isVisible());
        QVERIFY(!edge->drawsLine());
        // The call goes through a QGraphicsItem pointer, so it reaches the same setVisible as a
        // call on the edge, as the static_assert at the top requires.
        QGraphicsItem* asItem = edge;
        asItem->setVisible(false);
        QVERIFY(!edge->isVisible());
        QVERIFY(!edge->isEdgeVisible());

        a->setVisible(false);   // the item: neither drawn nor clickable
        QVERIFY(!a->isVisible());
        QVERIFY(a->isNodeVisible());   // its drawn flag is unchanged
    }

    // Replaced and removed items leave the scene but stay usable.
    void changeEdgeColor()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphNode* a = graph.addNode(1, 50, Qt::red, Qt::darkRed, false, true, true, false);
        DraggableGraphNode* b = graph.addNode(3, 50, Qt::red, Qt::darkRed, false, true, true, false);
        DraggableGraphEdge* edge = graph.addEdge(a, b, Qt::black, 3);
        // The colour change makes a new edge at the given z value and takes the old one out of the
        // scene rather than recolouring it.
        DraggableGraphEdge* green = graph.changeEdgeColor(edge, Qt::darkGreen, 4);
        QVERIFY(green && green != edge);
        QCOMPARE(green->color(), QColor(Qt::darkGreen));
        QCOMPARE(green->zValue(), 4.0);
        QCOMPARE(edge->scene(), nullptr);
        QCOMPARE(green->scene(), graph.scene());
        // The source node keeps both edges in its list, so both receive its moves.
        QCOMPARE(a->edges(), (QList<DraggableGraphEdge*>{edge, green}));
        a->setXPosition(0.5);   // the old edge still follows without harm
        QVERIFY(std::fabs(edge->sourcePoint().x() - green->sourcePoint().x()) < 1e-9);

        // removeSceneItem also works on a node: it leaves the scene, and the pointer can still be
        // read.
        graph.removeSceneItem(a);
        QCOMPARE(a->scene(), nullptr);
    }

    void shadingCorners()
    {
        DraggableGraph graph;   // plot 320 x 160, header 40
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        // The band covers 1 to 3 on x and the whole range. Its label runs from 10/3 on x (213.33
        // px, truncated to 213) to 5 (320 px), giving a width of 107 in the header area above the
        // plot.
        DraggableGraphShading* band = graph.addShading(1, 0, 3, 100, QColor(255, 0, 0, 70), "Fault", 10.0 / 3, 5);
        QCOMPARE(band->zValue(), 1.0);
        QCOMPARE(band->fillRect(), QRectF(64, -160, 128, 160));
        QCOMPARE(band->labelRect(), QRect(213, -210, 107, 30));
        // The band's x start and end are read back as whole numbers.
        QCOMPARE(band->getXStart(), 1);
        QCOMPARE(band->getXEnd(), 3);

        band->setXEnd(7);   // outside the axis: the corner stays
        QCOMPARE(band->xEndPixel(), 192);
        band->setXEnd(-1);
        QCOMPARE(band->xEndPixel(), 192);
        // A y end above the range is ignored in the same way, and the top stays at the plot top,
        // -160.
        band->setYEnd(150);
        QCOMPARE(band->yEndPixel(), -160);

        // A label box left of the plot, in the margin.
        DraggableGraphShading* low = graph.addShading(0, 0, 1, 100, Qt::red, "Fault", -5.0 / 6, 0);
        low->setXEnd(0);   // zero width: no fill
        QCOMPARE(low->fillRect().width(), 0.0);
        QCOMPARE(low->labelStartPixel(), -53);
        QCOMPARE(low->labelEndPixel(), 0);
        // The bounding box spans the plot width and the 160 px plot plus the 40 px header, 200 px
        // in all.
        QCOMPARE(low->boundingRect(), QRectF(0, -200, 320, 200));
    }

    // A band whose end lies left of its start fills the area between them.
    void shadingReversedFills()
    {
        DraggableGraph graph;
        // Zero divisions keep grid lines out of the sampled pixels.
        graph.setScale(5, 100, "x", 0, "y", 0, 0, 0);
        // Drawn from 3 back to 1 on x, in opaque blue so that the pixel compares exactly.
        graph.addShading(3, 0, 1, 100, QColor(0, 0, 255), QString(), 0, 1);
        const QImage image = render(graph.scene());
        // 128 px is 2, between the two ends, while 220 px lies past 3, outside the band.
        QCOMPARE(pixelAt(image, graph.scene(), QPointF(128, -80)), QColor(0, 0, 255));
        QCOMPARE(pixelAt(image, graph.scene(), QPointF(220, -80)), QColor(Qt::white));
    }

    void spinboxPlacement()
    {
        SizedGraph graph(460, 200, 40, 0);   // plot 380 x 120
        graph.setScale(125, 5, "x", 0, "y", 0, 5, 5);
        DraggableGraphSpinbox* box = graph.addSpinbox(0, 60, 20);
        // The box is centred on its x value and on the plot top: 0 - 60 / 2 = -30, and -120 - 20 /
        // 2 = -130.
        QCOMPARE(QPoint(box->pixelX(), box->pixelY()), QPoint(-30, -130));
        QGraphicsProxyWidget* proxy = box->graphicsProxyWidget();
        QVERIFY(proxy);
        QCOMPARE(proxy->pos(), QPointF(-30, -130));
        // A read-only display with 3 decimals and no buttons, hidden until the editor shows it.
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->decimals(), 3);
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QVERIFY(box->isHidden());
        DraggableGraphSpinbox* right = graph.addSpinbox(125, 60, 25);
        // At the right end: 380 - 30 = 350, and -120 - 25 / 2 = -132.5, truncated to -132.
        QCOMPARE(QPoint(right->pixelX(), right->pixelY()), QPoint(350, -132));
    }

    void textItem()
    {
        DraggableGraph graph;
        graph.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        DraggableGraphText* text = graph.addText(1, 0, 3, 50, "Hi", Qt::AlignCenter);
        // Text is stacked with the edges, above nodes and bands.
        QCOMPARE(text->zValue(), 3.0);
        // The item sits at the x start and the given y: 1 is 64 px, and 50 % of a 160 px plot is
        // -80.
        QCOMPARE(text->pos(), QPointF(64, -80));
        // The 128 px span between 1 and 3 is widened by 60 px on each side (248), and the height
        // runs from the item's y down to the axis: 80 px.
        QCOMPARE(text->boundingRect(), QRectF(-60, 0, 248, 80));
        DraggableGraphText* reversed = graph.addText(3, 0, 1, 50, "Hi", Qt::AlignCenter);
        // With start and end swapped, the box extends left from the item, reaching 128 + 60 = 188
        // px.
        QCOMPARE(reversed->boundingRect(), QRectF(-188, 0, 248, 80));
    }

    void titleInBackground()
    {
        // Dark pixels in the top left corner, where the title stands.
        const auto darkInCorner = [](DraggableGraph& graph) {
            // Both views get the same size, so only the title makes their pixels differ.
            graph.resize(graph.minimumSize());
            graph.show();
            // -1 makes both checks below fail when the window never appears.
            if (!QTest::qWaitForWindowExposed(&graph))
                return -1;
            QImage image(graph.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // QGraphicsView declares its own render with other parameters, which hides
            // QWidget::render; the cast reaches the widget overload that paints the view and its
            // children.
            static_cast<QWidget&>(graph).render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.end();
            // Counts pixels darker than gray 60 in the corner box from (4, 4) to (200, 30).
            int dark = 0;
            for (int x = 4; x < 200; ++x)
                for (int y = 4; y < 30; ++y)
                    dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
            return dark;
        };
        DraggableGraph untitled;
        DraggableGraph titled;
        titled.setTitle("Throttle + Brake Map");
        QCOMPARE(titled.getTitle(), QStringLiteral("Throttle + Brake Map"));
        QCOMPARE(darkInCorner(untitled), 0);
        // More than 50 dark pixels, where the untitled view has none at all.
        QVERIFY(darkInCorner(titled) > 50);
    }

    // Every view, band and text resolves the embedded families, but each
    // font file is registered with the application once.
    void fontsRegisteredOnce()
    {
        DraggableGraph a;
        ThrottleGraph b;
        SensorlessStartingGraph c;
        a.setScale(5, 100, "x", 0, "y", 0, 10, 10);
        a.addShading(0, 0, 1, 1, Qt::red, "a", 0, 1);
        a.addShading(0, 0, 1, 1, Qt::red, "b", 0, 1);
        // Three views and two bands between them cause at most two registrations.
        QVERIFY(GraphFonts::registrationCount() <= 2);
        QCOMPARE(a.monospaceFamily(), b.monospaceFamily());
        QCOMPARE(a.sansFamily(), c.sansFamily());
        // The embedded families are the ones resolved, not a system fallback.
        QCOMPARE(a.monospaceFamily(), QStringLiteral("Liberation Mono"));
        QCOMPARE(a.sansFamily(), QStringLiteral("Liberation Sans"));
        const int count = GraphFonts::registrationCount();
        DraggableGraph d;
        // A fourth view reuses the registered fonts and adds no registration.
        QCOMPARE(GraphFonts::registrationCount(), count);
    }
};

// QTEST_MAIN supplies main() and the application object that the widgets, rendering and font
// registration need.
QTEST_MAIN(TestDraggableGraph)
#include "tst_draggablegraph.moc"
