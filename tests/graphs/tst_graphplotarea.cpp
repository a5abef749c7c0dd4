// Every curve editor draws its curves only on its plot, whatever values its
// registers hold, and the simulated controller's default profile (the set-up
// `make run` shows) lies inside every graph's axes.

#include <QTest>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

#include "assistlevelgraph.h"
#include "brakinggraph.h"
#include "draggablegraph.h"
#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "throttlegraph.h"
#include "voltagecutoffslider.h"

using namespace GraphTest;

namespace {

using Registers = QList<std::pair<int, double> >;

// How far a node or a line lying on an axis may reach past it: a node's
// circle (radius 5) and half a line (width 4), with antialiasing.
constexpr double OVERHANG = 6.0;

enum class Kind { Sensorless, Throttle, Braking, Temperature, AssistCadence, AssistTorque };

std::unique_ptr<DraggableGraph> makeGraph(Kind kind, Kestrovaine* device)
{
    switch (kind) {
    case Kind::Sensorless: {
        auto g = std::make_unique<SensorlessStartingGraph>();
        g->initialize(device);
        return g;
    }
    case Kind::Throttle: {
        auto g = std::make_unique<ThrottleGraph>();
        g->initialize(device);
        return g;
    }
    case Kind::Braking: {
        auto g = std::make_unique<BrakingGraph>();
        g->initialize(device);
        return g;
    }
    case Kind::Temperature: {
        auto g = std::make_unique<TemperatureFeedbackGraph>();
        g->initialize(device);
        return g;
    }
    case Kind::AssistCadence:
    case Kind::AssistTorque: {
        auto g = std::make_unique<AssistLevelGraph>();
        g->initialize(device);
        g->changePedalAssistType(kind == Kind::AssistCadence);
        return g;
    }
    }
    return nullptr;
}

QRectF plotRect(const DraggableGraph& graph)
{
    return QRectF(0, -graph.plotHeight(), graph.plotWidth(), graph.plotHeight());
}

QList<DraggableGraphNode*> nodesOf(const DraggableGraph& graph)
{
    QList<DraggableGraphNode*> nodes;
    for (QGraphicsItem* item : graph.scene()->items()) {
        if (auto* node = dynamic_cast<DraggableGraphNode*>(item))
            nodes << node;
    }
    return nodes;
}

// The curves alone (nodes and the lines between them), rendered over a wide
// area around the scene: every other item is hidden for the picture.
QImage renderCurves(const DraggableGraph& graph, const QRectF& area)
{
    QList<QGraphicsItem*> hidden;
    for (QGraphicsItem* item : graph.scene()->items()) {
        const bool curve =
            dynamic_cast<DraggableGraphNode*>(item) || dynamic_cast<DraggableGraphEdge*>(item);
        if (!curve && item->isVisible() && !item->parentItem()) {
            item->setVisible(false);
            hidden << item;
        }
    }
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    graph.scene()->render(&painter, QRectF(image.rect()), area);
    painter.end();
    for (QGraphicsItem* item : std::as_const(hidden))
        item->setVisible(true);
    return image;
}

// Raw register values of a ksim profile ("address value" lines, '#' comments).
QList<std::pair<int, int> > profileValues(const QString& path)
{
    QList<std::pair<int, int> > values;
    QFile file(qEnvironmentVariable("KV_SOURCE_DIR") + "/tools/ksim/profiles/" + path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 2)
            continue;
        bool okAddress = false;
        bool okValue = false;
        const int address = words[0].toInt(&okAddress, 0);
        const int value = words[1].toInt(&okValue, 0);
        if (okAddress && okValue)
            values.append({address, value});   // signed registers are written signed
    }
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestGraphPlotArea : public QObject
{
    Q_OBJECT

private slots:
    // Values beyond the axes (as a controller may hold them): no pixel of a
    // curve lands outside the plot (nodes and lines on an axis may reach
    // OVERHANG past it), and a node beyond an axis is not drawn.
    void curvesStayOnThePlot_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Registers>("values");
        // Sensorless: 108 Autostart Max RPM, 109 spin-up ms, 110 hold ms.
        QTest::newRow("sensorless speed above the axis")
            << Kind::Sensorless << Registers{{110, 200}, {109, 500}, {108, 120}};
        QTest::newRow("sensorless times beyond the axis")
            << Kind::Sensorless << Registers{{110, 2500}, {109, 1000}, {108, 30}};
        QTest::newRow("sensorless ramp off the corner")
            << Kind::Sensorless << Registers{{110, 1500}, {109, 3000}, {108, 400}};
        // Throttle: 214 start, 213 max, 151 deadband, 152 fault range (V).
        QTest::newRow("throttle fault range beyond 5 V")
            << Kind::Throttle << Registers{{214, 1.0}, {213, 4.5}, {151, 0.1}, {152, 2.0}};
        QTest::newRow("throttle max above 5 V")
            << Kind::Throttle << Registers{{214, 0.5}, {213, 6.0}, {151, 0.2}, {152, 0.5}};
        QTest::newRow("brake max above 5 V") << Kind::Braking << Registers{{216, 4.0}, {215, 7.0}};
        QTest::newRow("temperature voltages above 5 V")
            << Kind::Temperature << Registers{{93, 6.0}, {94, 5.5}, {95, 9.0}, {96, 0}, {97, 7.0}, {98, 6.0}};
        QTest::newRow("assist powers above the axis (cadence)")
            << Kind::AssistCadence << Registers{{122, 5000}, {219, 1.0}, {245, 1.0}, {250, 1.0}, {176, 400}};
        QTest::newRow("assist powers above the axis (torque)")
            << Kind::AssistTorque << Registers{{122, 5000}, {73, 5000}, {219, 1.0}, {245, 1.0}, {213, 4.9}};
    }

    void curvesStayOnThePlot()
    {
        QFETCH(Kind, kind);
        QFETCH(Registers, values);
        Kestrovaine device;
        setFormulaInputs(&device);
        for (const auto& v : values)
            p(&device, v.first)->setValue(v.second);
        const std::unique_ptr<DraggableGraph> graph = makeGraph(kind, &device);
        QVERIFY(graph);

        const QRectF plot = plotRect(*graph);
        const QRectF allowed = plot.adjusted(-OVERHANG, -OVERHANG, OVERHANG, OVERHANG);
        // Far more than the view shows: a curve running off the scene counts too.
        const QRectF area = graph->sceneRect().adjusted(-600, -600, 600, 600);
        const QImage image = renderCurves(*graph, area);
        int inside = 0;
        int outside = 0;
        QPointF firstOutside;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) == 0)
                    continue;
                const QPointF at = area.topLeft() + QPointF(x + 0.5, y + 0.5);
                if (allowed.contains(at)) {
                    ++inside;
                } else {
                    if (outside == 0)
                        firstOutside = at;
                    ++outside;
                }
            }
        }
        QVERIFY2(outside == 0, qPrintable(QStringLiteral("%1 pixels drawn off the plot, first at scene (%2, %3)")
                                              .arg(outside)
                                              .arg(firstOutside.x())
                                              .arg(firstOutside.y())));
        QVERIFY(inside > 0);   // the curve itself is there
    }

    // The default profile of the simulated controller, as read from it: every
    // node (drawn or not) of every graph lies on its plot, and placing them corrects no
    // register (a value beyond an axis would be written back or drawn off it).
    void defaultProfileInsideEveryGraph_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("sensorless starting map") << Kind::Sensorless;
        QTest::newRow("throttle + brake map") << Kind::Throttle;
        QTest::newRow("analog brake map") << Kind::Braking;
        QTest::newRow("temperature voltage map") << Kind::Temperature;
        QTest::newRow("assist level graph (cadence)") << Kind::AssistCadence;
        QTest::newRow("assist level graph (torque)") << Kind::AssistTorque;
    }

    void defaultProfileInsideEveryGraph()
    {
        QFETCH(Kind, kind);
        const QList<std::pair<int, int> > values = profileValues(QStringLiteral("default.txt"));
        QVERIFY(values.size() > 300);
        Kestrovaine device;
        storeReply(&device, values);
        QMap<int, int> stored;
        for (const auto& v : values)
            stored.insert(v.first, raw(&device, v.first));
        const std::unique_ptr<DraggableGraph> graph = makeGraph(kind, &device);
        QVERIFY(graph);

        const QRectF plot = plotRect(*graph).adjusted(-0.5, -0.5, 0.5, 0.5);
        int shown = 0;
        for (DraggableGraphNode* node : nodesOf(*graph)) {
            // Undrawn nodes too: the curves run to them.
            if (!node->isVisible())
                continue;
            ++shown;
            const QPointF at = node->scenePos();
            QVERIFY2(plot.contains(at), qPrintable(QStringLiteral("node at (%1, %2) in values, off the plot")
                                                       .arg(node->getX())
                                                       .arg(node->getY())));
        }
        QVERIFY(shown > 0);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            QVERIFY2(raw(&device, it.key()) == it.value(),
                     qPrintable(QStringLiteral("register %1 changed from %2 to %3")
                                    .arg(it.key())
                                    .arg(it.value())
                                    .arg(raw(&device, it.key()))));
        }
        QVERIFY2(device.getUnsavedValues().isEmpty(), qPrintable(unsavedText(&device)));
    }

    // The Basic Setup tab's voltage thresholds of the default profile lie on
    // the slider's scale and keep it unchanged.
    void defaultProfileInsideTheVoltageSlider()
    {
        const QList<std::pair<int, int> > values = profileValues(QStringLiteral("default.txt"));
        QVERIFY(values.size() > 300);
        Kestrovaine device;
        storeReply(&device, values);
        VoltageCutoffSlider slider;
        slider.initialize(&device);
        for (int address : {142, 141, 194, 195}) {
            const double v = value(&device, address);
            QVERIFY2(v >= slider.rangeMin() && v <= slider.rangeMax(),
                     qPrintable(QStringLiteral("register %1: %2 V").arg(address).arg(v)));
        }
        QVERIFY2(device.getUnsavedValues().isEmpty(), qPrintable(unsavedText(&device)));
    }
};

QTEST_MAIN(TestGraphPlotArea)
#include "tst_graphplotarea.moc"
