// The graph editors and the voltage cutoff slider in the main window,
// connected to the simulated controller: the read-all leaves the map, the
// start-up curve and the four voltages as the controller holds them with
// nothing marked; dragging a node or a thumb with the mouse changes its
// register, marks the row "**", and Save writes it.

#include <QTest>

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "assistlevelgraph.h"
#include "connectedwindow.h"
#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "ksim.h"
#include "mainwindow.h"
#include "multislider.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "sensorlessstartinggraph.h"
#include "throttlegraph.h"
#include "ui_mainwindow.h"
#include "voltagecutoffslider.h"

using namespace GraphTest;

namespace {

// Whether the row of the register shows the unsaved mark.
bool rowMarked(Ui::MainWindow* ui, int address)
{
    for (QWidget* widget : ui->tabWidget->findChildren<QWidget*>()) {
        int a = -1;
        if (ParameterBinding::containerKey(widget, nullptr) && ParameterBinding::intProperty(widget, "address", &a)
            && a == address) {
            QLabel* label = ParameterBinding::nameLabel(widget);
            return label && label->text().endsWith(QStringLiteral("**"));
        }
    }
    return false;
}

// The spin box of the register's row.
QDoubleSpinBox* spinBoxOf(Ui::MainWindow* ui, int address)
{
    for (QWidget* widget : ui->tabWidget->findChildren<QWidget*>()) {
        int a = -1;
        if (ParameterBinding::containerKey(widget, nullptr) && ParameterBinding::intProperty(widget, "address", &a)
            && a == address)
            return widget->findChild<QDoubleSpinBox*>();
    }
    return nullptr;
}

// The user types text into the register's box and presses Enter.
void typeInto(Ui::MainWindow* ui, int address, const QString& text)
{
    QDoubleSpinBox* box = spinBoxOf(ui, address);
    QVERIFY2(box, qPrintable(QString("no box for register %1").arg(address)));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

// Registers of the throttle and brake map.
constexpr int DEADBAND = 151;
constexpr int FAULT_RANGE = 152;
constexpr int THROTTLE_MAX = 213;
constexpr int THROTTLE_START = 214;
constexpr int BRAKE_MAX = 215;
constexpr int BRAKE_START = 216;
const QList<int> throttleRegisters{DEADBAND, FAULT_RANGE, THROTTLE_MAX, THROTTLE_START, BRAKE_MAX, BRAKE_START};

// One thing the user does on the throttle and brake map: types a value into
// a register's box, or drags a throttle node to a voltage.
struct ThrottleAction
{
    int address;     // register typed into, or 0 for a drag
    QString text;
    int node;
    double volts;
};
using ThrottleActions = QList<ThrottleAction>;
using RawWords = QMap<int, int>;

// The words the controller holds in the registers of the throttle and brake map.
RawWords throttleWords(const ksim::Simulator& sim)
{
    RawWords words;
    for (int a : throttleRegisters)
        words.insert(a, sim.reg(a));
    return words;
}

ThrottleAction typed(int address, const QString& text)
{
    return {address, text, 0, 0};
}

ThrottleAction dragged(int node, double volts)
{
    return {0, QString(), node, volts};
}

// One act of the user on the voltage cutoff slider: a voltage typed into a
// register's box and ended with Enter, or the register's thumb dragged to it.
struct SliderAct
{
    int address;
    double volts;
    bool dragged;
};
using SliderActs = QList<SliderAct>;
using Volts = QMap<int, double>;

// A point of the thumb that no other item covers: where the user grabs it.
QPointF grabPoint(QGraphicsView* view, QGraphicsItem* thumb)
{
    for (double dy : {0.0, 4.0, -4.0, 2.0, -2.0}) {
        const QPointF point = thumb->scenePos() + QPointF(0, dy);
        if (view->itemAt(view->mapFromScene(point)) == thumb)
            return point;
    }
    return thumb->scenePos();
}

} // namespace

// A node of the two maps in the window: the throttle map's nodes 0 to 5, or
// node 1 and node 2 of the sensorless starting map.
struct MapNode
{
    bool sensorless;
    int index;
};

DraggableGraph* graphOf(Ui::MainWindow* ui, MapNode node)
{
    return node.sensorless ? static_cast<DraggableGraph*>(ui->widget_45) : ui->widget_36;
}

DraggableGraphNode* nodeOf(Ui::MainWindow* ui, MapNode node)
{
    if (node.sensorless)
        return node.index == 1 ? ui->widget_45->node1() : ui->widget_45->node2();
    return ui->widget_36->node(node.index);
}

// The window with its graphs shown, connected to the controller and read;
// the caller checks QTest::currentTestFailed().
void showConnected(MainWindow& window, kvtest::ControllerFixture& controller)
{
    window.initDraggableGraphs();
    window.resize(1600, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(controller.connectWindow(window, kvtest::Ready::ValuesValid));
}

// The same, on the Advanced Setup tab (the throttle and the sensorless
// starting map).
void showConnectedOnAdvancedTab(MainWindow& window, kvtest::ControllerFixture& controller)
{
    showConnected(window, controller);
    window.form()->tabWidget->setCurrentIndex(1);
}

// The user goes to the tab that shows the widget.
void showTabOf(Ui::MainWindow* ui, QWidget* widget)
{
    for (int tab = 0; tab < ui->tabWidget->count(); ++tab) {
        if (ui->tabWidget->widget(tab)->isAncestorOf(widget))
            ui->tabWidget->setCurrentIndex(tab);
    }
}

Q_DECLARE_METATYPE(MapNode)
Q_DECLARE_METATYPE(ThrottleActions)
Q_DECLARE_METATYPE(RawWords)
Q_DECLARE_METATYPE(SliderActs)
Q_DECLARE_METATYPE(Volts)

class TestGraphsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(previousDir);
        dir.reset();
    }

    void readThenDrag()
    {
        ksim::Simulator sim;
        const QString port = dir->filePath(QStringLiteral("ttyKV"));
        std::string error;
        QVERIFY2(sim.start(port.toStdString(), &error), error.c_str());
        const QString profile = qEnvironmentVariable("KV_SOURCE_DIR") + "/tools/ksim/profiles/default.txt";
        QVERIFY2(sim.loadProfile(profile.toStdString(), &error), error.c_str());
        // The ratings, voltage limits, throttle and brake map and sensorless
        // start this walk-through is laid out for (thumbs and nodes at 54 V,
        // 4.1 V, 0.2 s ...), whatever the default profile holds.
        const QList<std::pair<int, int> > layout = {
            { 0, 90 },     { 1, 60 },     { 19, 1024 },  { 70, 48 },    { 71, 60 },    { 72, 480 },
            { 73, 1500 },  { 122, 1500 }, { 108, 8 },    { 109, 500 },  { 110, 200 },  { 141, 3584 }, { 142, 3413 },
            { 147, 5120 }, { 148, 3072 }, { 149, 4949 }, { 150, 3243 }, { 151, 410 },  { 152, 2048 },
            { 194, 4608 }, { 195, 4693 }, { 213, 14746 }, { 214, 4915 }, { 215, 0 },   { 216, 3277 },
        };
        for (const auto& word : layout)
            sim.setReg(word.first, static_cast<uint16_t>(word.second));
        // Raw words between the display steps, as a controller may hold them.
        sim.setReg(141, 3580);
        sim.setReg(213, 14745);
        qputenv("KESTROVAINE_EXTRA_PORTS", port.toLocal8Bit());

        MainWindow window(nullptr, false);
        // An error box would stop the test: each one is noted and closed.
        QStringList boxes;
        QTimer boxWatch;
        connect(&boxWatch, &QTimer::timeout, this, [&boxes] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxes << box->windowTitle();
                box->close();
            }
        });
        boxWatch.start(50);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        window.initDraggableGraphs();
        window.resize(1600, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The assist-level graph stays an empty, hidden view.
        AssistLevelGraph* assist = ui->tabWidget->findChild<AssistLevelGraph*>();
        QVERIFY(assist && assist->isHidden());
        QVERIFY(assist->scene()->items().isEmpty());

        const int index = window.portSelector()->findText(port);
        QVERIFY(index > 0);
        window.portSelector()->setCurrentIndex(index);
        window.initControllerConnectionMonitor();
        QTRY_VERIFY_WITH_TIMEOUT(model->isValid(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->saveParamsBasic->isEnabled(), 10000);
        // The editors' corrections of a first read-all run once it has ended.
        QCoreApplication::processEvents();

        // The read left everything as the controller holds it.
        QVERIFY2(model->getUnsavedValues().isEmpty(), qPrintable(unsavedText(model)));
        QCOMPARE(ui->saveParamsAdvanced->text(), QStringLiteral("Save Parameters"));
        QCOMPARE(model->getParameter(141)->getRegisterValue(), 3580);
        QCOMPARE(model->getParameter(213)->getRegisterValue(), 14745);
        ThrottleGraph* throttle = ui->widget_36;
        SensorlessStartingGraph* starting = ui->widget_45;
        VoltageCutoffSlider* cutoff = ui->voltageCutoffSlider;
        QVERIFY(near(throttle->node(4)->getX(), model->getParameter(213)->getValue(), 1e-9));
        QVERIFY(near(starting->node1()->getX(), 0.2, 1e-9));
        QVERIFY(near(cutoff->thumb(3)->getPosition(), 54.0, 1e-9));

        // Advanced Setup: the fault node (4.1 V) dragged to about 4.5 V.
        ui->tabWidget->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(throttle));
        drag(throttle, throttle->node(5), QPointF(288, -120));
        QVERIFY2(near(model->getParameter(152)->getValue(), 0.9, 0.03),
                 qPrintable(QString::number(model->getParameter(152)->getValue())));
        QVERIFY(rowMarked(ui, 152));
        QVERIFY(!rowMarked(ui, 213));
        QCOMPARE(ui->saveParamsAdvanced->text(), QStringLiteral("**Save Parameters"));

        // The end of the start-up ramp dragged to 1.0 s.
        drag(starting, starting->node2(), QPointF(190, starting->node2()->y()));
        QVERIFY2(near(model->getParameter(109)->getValue(), 800, 10),
                 qPrintable(QString::number(model->getParameter(109)->getValue())));
        QVERIFY(rowMarked(ui, 109));
        QVERIFY(!rowMarked(ui, 110));

        // Basic Setup: the regen end thumb (55 V, above the regen start at
        // 54 V) dragged down to 50 V pushes the regen start down with it.
        ui->tabWidget->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(cutoff));
        drag(cutoff, cutoff->thumb(4), QPointF(0, SliderGeometry::valueToY(50, 19, 90)));
        QVERIFY2(near(model->getParameter(195)->getValue(), 50, 0.3),
                 qPrintable(QString::number(model->getParameter(195)->getValue())));
        QVERIFY(near(model->getParameter(194)->getValue(), model->getParameter(195)->getValue() - 0.5, 0.06));
        QVERIFY(rowMarked(ui, 194));
        QVERIFY(rowMarked(ui, 195));
        QVERIFY(!rowMarked(ui, 141));
        QCOMPARE(model->getParameter(141)->getRegisterValue(), 3580);

        // Save writes the edits and clears the marks.
        const QList<int> edited = model->getUnsavedValues().keys();
        ui->saveParamsBasic->click();
        QTRY_VERIFY_WITH_TIMEOUT(model->getUnsavedValues().isEmpty(), 10000);
        for (int a : edited)
            QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(a)), model->getParameter(a)->getRegisterValue(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rowMarked(ui, 194), 10000);
        QCOMPARE(int(sim.reg(141)), 3580);
        QCOMPARE(boxes, QStringList());
        window.close();
    }

    // What the user does to the start, the maximum or the brake voltages
    // changes only the registers the user changed and those their own limit
    // truly forces: the deadband and the fault range keep their words, every
    // register that changed (and only those) shows "**", and Save writes
    // only those. Default profile: start 1.00 V, maximum 3.60 V, deadband
    // 0.10 V (word 410), fault range 0.50 V, brake 1.00 to 3.60 V.
    void throttleEditsKeepTheNeighbours_data()
    {
        QTest::addColumn<ThrottleActions>("actions");
        QTest::addColumn<RawWords>("words");        // registers with an exact expected word
        QTest::addColumn<QList<int> >("moved");     // registers moved by a drag (no exact word)
        // Held at 3.40 V, 2 x 0.10 V below the maximum.
        QTest::newRow("type start 3.5")
            << ThrottleActions{typed(THROTTLE_START, "3.5")} << RawWords{{THROTTLE_START, 13926}} << QList<int>{};
        QTest::newRow("type start 3.5, then 1")
            << ThrottleActions{typed(THROTTLE_START, "3.5"), typed(THROTTLE_START, "1")} << RawWords{}
            << QList<int>{};
        QTest::newRow("type start 3.39")
            << ThrottleActions{typed(THROTTLE_START, "3.39")} << RawWords{{THROTTLE_START, 13885}} << QList<int>{};
        QTest::newRow("drag start fully right and back")
            << ThrottleActions{dragged(1, 5.0), dragged(1, 1.0)} << RawWords{} << QList<int>{THROTTLE_START};
        QTest::newRow("drag start fully right")
            << ThrottleActions{dragged(1, 5.0)} << RawWords{{THROTTLE_START, 13885}} << QList<int>{};
        // Held at 1.20 V, the gap above the start.
        QTest::newRow("type maximum 1.1")
            << ThrottleActions{typed(THROTTLE_MAX, "1.1")} << RawWords{{THROTTLE_MAX, 4915}} << QList<int>{};
        QTest::newRow("type maximum 1.1, then 3.6")
            << ThrottleActions{typed(THROTTLE_MAX, "1.1"), typed(THROTTLE_MAX, "3.6")} << RawWords{}
            << QList<int>{};
        QTest::newRow("drag maximum fully left and back")
            << ThrottleActions{dragged(4, 0.0), dragged(4, 3.6)} << RawWords{} << QList<int>{THROTTLE_MAX};
        QTest::newRow("type deadband 0.3")
            << ThrottleActions{typed(DEADBAND, "0.3")} << RawWords{{DEADBAND, 1229}} << QList<int>{};
        // Held at half the span, 1.30 V.
        QTest::newRow("type deadband 1.5")
            << ThrottleActions{typed(DEADBAND, "1.5")} << RawWords{{DEADBAND, 5325}} << QList<int>{};
        QTest::newRow("type deadband 0.5, drag node 2 right and back")
            << ThrottleActions{typed(DEADBAND, "0.5"), dragged(2, 2.2), dragged(2, 1.5)} << RawWords{}
            << QList<int>{DEADBAND};
        QTest::newRow("type brake start 3.5: the gap moves the brake maximum")
            << ThrottleActions{typed(BRAKE_START, "3.5")} << RawWords{{BRAKE_START, 14336}, {BRAKE_MAX, 15155}}
            << QList<int>{};
        QTest::newRow("type brake maximum 3.5")
            << ThrottleActions{typed(BRAKE_MAX, "3.5")} << RawWords{{BRAKE_MAX, 14336}} << QList<int>{};
    }

    void throttleEditsKeepTheNeighbours()
    {
        QFETCH(ThrottleActions, actions);
        QFETCH(RawWords, words);
        QFETCH(QList<int>, moved);
        kvtest::ControllerFixture controller;
        QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("ttyThrottle"))));
        const RawWords original = throttleWords(controller.sim);
        QCOMPARE(original.value(DEADBAND), 410);
        QCOMPARE(original.value(THROTTLE_START), 4096);
        QCOMPARE(original.value(THROTTLE_MAX), 14746);

        kvtest::ModalCloser boxes;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        showConnectedOnAdvancedTab(window, controller);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(model->getUnsavedValues().isEmpty(), qPrintable(unsavedText(model)));
        ThrottleGraph* throttle = ui->widget_36;
        QVERIFY(QTest::qWaitForWindowExposed(throttle));

        for (const ThrottleAction& action : actions) {
            if (action.address) {
                typeInto(ui, action.address, action.text);
                if (QTest::currentTestFailed())
                    return;
            } else {
                DraggableGraphNode* node = throttle->node(action.node);
                drag(throttle, node, QPointF(action.volts * throttle->plotWidth() / 5.0, node->y()));
            }
            // The window keeps reading the controller; the graph checks the
            // registers after each reply.
            QSignalSpy stored(model, &Kestrovaine::replyStored);
            QVERIFY(stored.wait(5000));
            // What the reply set going in the window runs before the user's
            // next key, as the event loop delivers it: a key typed inside
            // the reply's own turn would be taken for the program's change.
            QCoreApplication::processEvents();
        }
        QSignalSpy stored(model, &Kestrovaine::replyStored);
        QVERIFY(stored.wait(5000));

        for (int a : throttleRegisters) {
            const int word = model->getParameter(a)->getRegisterValue();
            if (words.contains(a))
                QVERIFY2(word == words.value(a), qPrintable(QString("register %1 holds %2, not %3")
                                                                .arg(a).arg(word).arg(words.value(a))));
            else if (!moved.contains(a))
                QVERIFY2(word == original.value(a), qPrintable(QString("register %1 holds %2, not %3 as read")
                                                                   .arg(a).arg(word).arg(original.value(a))));
            // "**" exactly on what differs from the controller.
            QVERIFY2(rowMarked(ui, a) == (word != original.value(a)),
                     qPrintable(QString("register %1 (%2) marked %3").arg(a).arg(word).arg(rowMarked(ui, a))));
        }
        for (int a : model->getUnsavedValues().keys())
            QVERIFY2(throttleRegisters.contains(a), qPrintable(unsavedText(model)));

        // Save writes only what changed.
        const QList<int> changed = model->getUnsavedValues().keys();
        if (changed.isEmpty())
            return;
        ui->saveParamsAdvanced->click();
        QTRY_VERIFY_WITH_TIMEOUT(model->getUnsavedValues().isEmpty(), 10000);
        for (int a : throttleRegisters) {
            QCOMPARE(int(controller.sim.reg(a)), model->getParameter(a)->getRegisterValue());
            if (!changed.contains(a))
                QVERIFY2(kvtest::requestsCovering(controller.sim, 0x10, a) == 0,
                         qPrintable(QString("register %1 written").arg(a)));
            QVERIFY(!rowMarked(ui, a));
        }
        QCOMPARE(boxes.titles, QStringList());
    }

    // Nodes on one spot, or so close that their hit areas overlap, can each
    // be grabbed with the mouse, and a drag moves only the register of the
    // node it grabbed. Default profile: the start (node 1) and the brake
    // start (brake node 1) both at 1.00 V, 0 %; the maximum (node 4) and the
    // brake maximum (brake node 2) both at 3.60 V, 100 %; deadband 0.10 V, so
    // node 2 (1.10 V) and node 3 (3.50 V) stand 6.4 pixels beside nodes 1
    // and 4, within their hit areas. On one spot the first press reaches the
    // node in front (the throttle node), the next press the one behind it;
    // beside it a press reaches the node whose centre is nearest.
    void overlappingNodesEachReachable_data()
    {
        QTest::addColumn<QPointF>("at");        // value point pressed: volts, percent
        QTest::addColumn<int>("clicks");        // clicks there before the drag
        QTest::addColumn<double>("to");         // volts the drag ends at
        QTest::addColumn<int>("address");       // the register the drag moves
        QTest::addColumn<double>("expected");   // its value after the drag, within a pixel
        QTest::newRow("start and brake start: first press")
            << QPointF(1.0, 0) << 0 << 2.0 << THROTTLE_START << 2.0;
        QTest::newRow("start and brake start: second press")
            << QPointF(1.0, 0) << 1 << 2.0 << BRAKE_START << 2.0;
        QTest::newRow("maximum and brake maximum: second press")
            << QPointF(3.6, 100) << 1 << 2.6 << BRAKE_MAX << 2.6;
        QTest::newRow("deadband node 2 beside the start") << QPointF(1.1, 0) << 0 << 1.5 << DEADBAND << 0.5;
    }

    void overlappingNodesEachReachable()
    {
        QFETCH(QPointF, at);
        QFETCH(int, clicks);
        QFETCH(double, to);
        QFETCH(int, address);
        QFETCH(double, expected);
        kvtest::ControllerFixture controller;
        QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("ttyOverlap"))));
        const RawWords original = throttleWords(controller.sim);
        QCOMPARE(original.value(THROTTLE_START), original.value(BRAKE_START));
        QCOMPARE(original.value(THROTTLE_MAX), original.value(BRAKE_MAX));

        kvtest::ModalCloser boxes;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        showConnectedOnAdvancedTab(window, controller);
        if (QTest::currentTestFailed())
            return;
        ThrottleGraph* throttle = ui->widget_36;
        QVERIFY(QTest::qWaitForWindowExposed(throttle));

        DraggableGraphNode* any = throttle->node(1);
        const QPointF from(any->toPixelX(at.x()), any->toPixelY(at.y()));
        for (int i = 0; i < clicks; ++i)
            click(throttle, from);
        QVERIFY2(model->getUnsavedValues().isEmpty(), qPrintable(unsavedText(model)));
        dragBetween(throttle, from, QPointF(any->toPixelX(to), from.y()));
        // The window keeps reading the controller; the graph checks the
        // registers after each reply.
        QSignalSpy stored(model, &Kestrovaine::replyStored);
        QVERIFY(stored.wait(5000));

        const double moved = model->getParameter(address)->getValue();
        QVERIFY2(near(moved, expected, 1.0 / 64 + 0.01),
                 qPrintable(QString("register %1 at %2, not %3").arg(address).arg(moved).arg(expected)));
        for (int a : throttleRegisters) {
            const int word = model->getParameter(a)->getRegisterValue();
            if (a != address)
                QVERIFY2(word == original.value(a), qPrintable(QString("register %1 holds %2, not %3 as read")
                                                                   .arg(a).arg(word).arg(original.value(a))));
            QVERIFY2(rowMarked(ui, a) == (a == address), qPrintable(QString("register %1 marked").arg(a)));
        }
        QCOMPARE(model->getUnsavedValues().keys(), QList<int>{address});
        QCOMPARE(boxes.titles, QStringList());
    }

    // A node dragged far beyond the plot stops at the plot's edge, in view,
    // with its register at the edge's value, and is grabbed and dragged back.
    // Default profile: hold time 200 ms, spin-up 500 ms, 39 RPM (node 1 at
    // 0.2 s, node 2 at 0.7 s); throttle 1.0 to 3.6 V, fault range 0.5 V
    // (node 0 at 0.5 V, node 5 at 4.1 V).
    void nodeDraggedAwayStaysInView_data()
    {
        QTest::addColumn<MapNode>("node");
        QTest::addColumn<QPointF>("away");       // scene point far beyond the plot
        QTest::addColumn<int>("address");
        QTest::addColumn<double>("atEdge");      // the register's value at the plot's edge
        QTest::addColumn<QPointF>("back");       // value point (x, y) dragged back to
        QTest::addColumn<double>("afterBack");   // the register's value there, within
        QTest::addColumn<double>("pixel");       // a pixel of the drag
        QTest::newRow("sensorless node 2 far above")
            << MapNode{true, 2} << QPointF(133, -2000) << 108 << 50.0 << QPointF(0.7, 20) << 21.0 << 0.0;
        QTest::newRow("sensorless node 2 far right")
            << MapNode{true, 2} << QPointF(3000, -117) << 109 << 1800.0 << QPointF(0.7, 39) << 500.0 << 10.0;
        QTest::newRow("sensorless node 2 far right and above")
            << MapNode{true, 2} << QPointF(3000, -3000) << 108 << 50.0 << QPointF(0.7, 20) << 21.0 << 0.0;
        QTest::newRow("sensorless node 1 far right")
            << MapNode{true, 1} << QPointF(3000, 0) << 110 << 2000.0 << QPointF(0.2, 0) << 200.0 << 10.0;
        QTest::newRow("throttle fault node 5 far right")
            << MapNode{false, 5} << QPointF(3000, -120) << 152 << 1.4 << QPointF(4.1, 100) << 0.5 << 0.02;
        QTest::newRow("throttle fault node 0 far left")
            << MapNode{false, 0} << QPointF(-3000, 0) << 152 << 1.0 << QPointF(0.5, 0) << 0.5 << 0.02;
    }

    void nodeDraggedAwayStaysInView()
    {
        QFETCH(MapNode, node);
        QFETCH(QPointF, away);
        QFETCH(int, address);
        QFETCH(double, atEdge);
        QFETCH(QPointF, back);
        QFETCH(double, afterBack);
        QFETCH(double, pixel);
        kvtest::ControllerFixture controller;
        QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("ttyMapNode"))));
        kvtest::ModalCloser boxes;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        showConnectedOnAdvancedTab(window, controller);
        if (QTest::currentTestFailed())
            return;
        DraggableGraph* graph = graphOf(ui, node);
        DraggableGraphNode* item = nodeOf(ui, node);
        QVERIFY(QTest::qWaitForWindowExposed(graph));
        Parameter* param = model->getParameter(address);

        drag(graph, item, away);
        const QRectF visible = graph->mapToScene(graph->viewport()->rect()).boundingRect();
        QVERIFY2(visible.contains(item->scenePos()),
                 qPrintable(QString("node at (%1, %2)").arg(item->scenePos().x()).arg(item->scenePos().y())));
        QVERIFY(item->isOnPlot());
        QVERIFY2(near(param->getValue(), atEdge, 1e-9), qPrintable(QString::number(param->getValue())));
        QVERIFY(rowMarked(ui, address));

        // Grabbed where it stands and dragged back.
        drag(graph, item, QPointF(item->toPixelX(back.x()), item->toPixelY(back.y())));
        QVERIFY2(near(param->getValue(), afterBack, pixel + 1e-9), qPrintable(QString::number(param->getValue())));
        QVERIFY(visible.contains(item->scenePos()));
        QCOMPARE(boxes.titles, QStringList());
    }

    // The thumb the user moves onto a neighbour stays where it was put and
    // pushes the neighbour on by the gap, typed into the register's box or
    // dragged; the values pushed are the user's: marked, and Save writes
    // them. Default profile at 48 V: 142 39.0 V, 141 42.0 V, 194 53.0 V,
    // 195 54.6 V.
    void cutoffThumbMovedOntoItsNeighbour_data()
    {
        QTest::addColumn<SliderActs>("acts");       // the last one moves a thumb onto its neighbour
        QTest::addColumn<Volts>("shown");            // the four registers afterwards (volts)
        QTest::addColumn<QList<int> >("follow");    // registers at a fixed distance from the last act's
        for (bool dragged : {false, true}) {
            const char* how = dragged ? "dragged" : "typed";
            QTest::addRow("141 = 45, 194 to 44 %s", how)
                << SliderActs{{141, 45, false}, {194, 44, dragged}}
                << Volts{{142, 39}, {141, 43.5}, {194, 44}, {195, 54.6}} << QList<int>{141, 194};
            QTest::addRow("142 = 41, 141 to 40 %s", how)
                << SliderActs{{142, 41, false}, {141, 40, dragged}}
                << Volts{{142, 39.5}, {141, 40}, {194, 53}, {195, 54.6}} << QList<int>{142, 141};
            QTest::addRow("194 = 56, 195 to 55 %s", how)
                << SliderActs{{194, 56, false}, {195, 55, dragged}}
                << Volts{{142, 39}, {141, 42}, {194, 54.5}, {195, 55}} << QList<int>{194, 195};
        }
        // What the user pushed is the user's: it stays when the thumb that
        // pushed it goes back.
        QTest::newRow("141 = 45, 194 to 44, 194 back to 50 typed")
            << SliderActs{{141, 45, false}, {194, 44, false}, {194, 50, false}}
            << Volts{{142, 39}, {141, 43.5}, {194, 50}, {195, 54.6}} << QList<int>{194};
    }

    void cutoffThumbMovedOntoItsNeighbour()
    {
        QFETCH(SliderActs, acts);
        QFETCH(Volts, shown);
        QFETCH(QList<int>, follow);
        kvtest::ControllerFixture controller;
        QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("ttyGap"))));
        kvtest::ModalCloser boxes;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        showConnected(window, controller);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(model->getUnsavedValues().isEmpty(), qPrintable(unsavedText(model)));
        QMap<int, int> held;
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            held.insert(it.key(), int(controller.sim.reg(it.key())));

        VoltageCutoffSlider* cutoff = ui->voltageCutoffSlider;
        const QList<int> thumbRegisters{142, 141, 194, 195};
        for (const SliderAct& act : acts) {
            QWidget* where = act.dragged ? static_cast<QWidget*>(cutoff) : spinBoxOf(ui, act.address);
            showTabOf(ui, where);
            QVERIFY(QTest::qWaitForWindowExposed(where));
            if (act.dragged) {
                // Grabbed where no other thumb covers it.
                SliderThumb* thumb = cutoff->thumb(int(thumbRegisters.indexOf(act.address)) + 1);
                const QPointF grab = grabPoint(cutoff, thumb);
                const QPointF target(0, SliderGeometry::valueToY(act.volts, 19, 90));
                dragBetween(cutoff, grab, target + (grab - thumb->scenePos()));
            } else {
                typeInto(ui, act.address, QString::number(act.volts));
                if (QTest::currentTestFailed())
                    return;
            }
        }
        // The thumb moved last stays where the user put it: exactly the
        // value typed, or the value under the mouse within a pixel; the
        // registers that follow it are the gap away from it.
        const SliderAct& last = acts.last();
        const double moved = model->getParameter(last.address)->getValue();
        QVERIFY2(near(moved, last.volts, last.dragged ? 0.45 : 1e-9), qPrintable(QString::number(moved)));
        const double shift = moved - last.volts;
        const auto verifyShown = [&]() {
            for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
                Parameter* p = model->getParameter(it.key());
                const double expected = it.value() + (follow.contains(it.key()) ? shift : 0.0);
                QVERIFY2(near(p->getValue(), expected, 0.051), qPrintable(QString("register %1 shows %2, not %3")
                                                                            .arg(it.key()).arg(p->getValue())
                                                                            .arg(expected)));
                const int number = int(thumbRegisters.indexOf(it.key())) + 1;
                QVERIFY(near(cutoff->thumb(number)->getPosition(), p->getValue(), 1e-6));
                QCOMPARE(spinBoxOf(ui, it.key())->value(), p->getValue());
            }
        };
        verifyShown();
        if (QTest::currentTestFailed())
            return;
        // Marked: what differs from the controller, the pushed neighbour
        // among them.
        QMap<int, int> words;
        for (int a : thumbRegisters) {
            words.insert(a, model->getParameter(a)->getRegisterValue());
            QCOMPARE(rowMarked(ui, a), words.value(a) != held.value(a));
            QCOMPARE(model->getUnsavedValues().contains(a), words.value(a) != held.value(a));
        }
        for (int a : follow)
            QVERIFY2(rowMarked(ui, a), qPrintable(QString::number(a)));

        // The window keeps reading the controller: what the user set and
        // pushed stays.
        QSignalSpy stored(model, &Kestrovaine::replyStored);
        QVERIFY(stored.wait(5000));
        QCoreApplication::processEvents();
        verifyShown();
        for (int a : thumbRegisters)
            QCOMPARE(model->getParameter(a)->getRegisterValue(), words.value(a));

        // Save writes the values shown, and they stay.
        ui->saveParamsBasic->click();
        QTRY_VERIFY_WITH_TIMEOUT(model->getUnsavedValues().isEmpty(), 10000);
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            QCOMPARE(int(controller.sim.reg(it.key())), it.value());
            QCOMPARE(model->getParameter(it.key())->getRegisterValue(), it.value());
            QVERIFY(!rowMarked(ui, it.key()));
        }
        QCOMPARE(boxes.titles, QStringList());
    }

    // A change of scale changes no word: Rated System Voltage (70), typed
    // with the keys, re-scales the four cutoff and regen voltages, which keep
    // their words and show their new values unmarked; only 70 is marked, and
    // Save writes only 70. A word moves only where a gap is really broken at
    // the new scale. Default profile at 48 V: 141 3584 (42.0 V), 142 3328
    // (39.0 V), 194 4523 (53.0 V), 195 4659 (54.6 V).
    void ratedVoltageKeepsTheCutoffWords_data()
    {
        QTest::addColumn<int>("rated");           // 70 as the controller holds it
        QTest::addColumn<QStringList>("typed");   // voltages typed into 70, one after another
                                                  // ("194=85": 85 typed into 194 instead,
                                                  // "save": Save clicked)
        QTest::addColumn<RawWords>("words");      // the words afterwards (the four, or those looked
                                                  // at, and other registers 70 scales)
        QTest::addColumn<double>("lowEnd");       // 142 shown afterwards
        const RawWords read{{141, 3584}, {142, 3328}, {194, 4523}, {195, 4659}};
        QTest::newRow("48 -> 36") << 48 << QStringList{"36"} << read << 29.3;
        QTest::newRow("34 -> 48") << 34 << QStringList{"48"} << read << 39.0;
        QTest::newRow("48 -> 28") << 48 << QStringList{"28"} << read << 22.8;
        QTest::newRow("48 -> 34 -> 60 -> 28") << 48 << QStringList{"34", "60", "28"} << read << 22.8;
        // At 84 V both regen voltages (92.8 and 95.5 V) are held at their
        // 90 V limit: that gap is really broken there, and the regen start
        // goes to 89.5 V (word 4364). Where the words as read keep the gap
        // again, both regen voltages show their own words, unmarked.
        QTest::newRow("48 -> 34 -> 60 -> 84 -> 28")
            << 48 << QStringList{"34", "60", "84", "28"} << read << 22.8;
        QTest::newRow("48 -> 84 -> 48") << 48 << QStringList{"84", "48"} << read << 39.0;
        QTest::newRow("48 -> 36 -> 84 -> 28") << 48 << QStringList{"36", "84", "28"} << read << 22.8;
        // The user's own edit of the regen start at 84 V stays.
        RawWords edited = read;
        edited.insert(194, 4145);
        QTest::newRow("48 -> 84, 194 edited, -> 48")
            << 48 << QStringList{"84", "194=85", "48"} << edited << 39.0;
        // A correction saved is what the controller holds: back at 48 V
        // the words saved at 84 V stay, and what they held before never
        // comes back. The over-voltage faults (147 5120, 149 4949) and the
        // regen end were held at 90 V (4388) there; they fit 48 V (51.4 V)
        // and show unmarked. The regen voltages are only 0.3 V apart at
        // 48 V: the gap rule moves the regen end (51.6 V), a correction of
        // the program's, marked.
        RawWords saved = read;
        saved.insert(194, 4364);
        saved.insert(195, 4403);
        saved.insert(147, 4388);
        saved.insert(149, 4388);
        QTest::newRow("48 -> 84, saved, -> 48") << 48 << QStringList{"84", "save", "48"} << saved << 39.0;
    }

    void ratedVoltageKeepsTheCutoffWords()
    {
        QFETCH(int, rated);
        QFETCH(QStringList, typed);
        QFETCH(RawWords, words);
        QFETCH(double, lowEnd);
        constexpr int RATED = 70;
        kvtest::ControllerFixture controller;
        QVERIFY(controller.start(kvtest::uniquePortName(QStringLiteral("ttyRated"))));
        controller.sim.setRegAndFlash(RATED, uint16_t(rated));
        kvtest::ModalCloser boxes;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* model = window.device();
        showConnected(window, controller);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(model->getUnsavedValues().isEmpty(), qPrintable(unsavedText(model)));
        const RawWords read{{141, 3584}, {142, 3328}, {194, 4523}, {195, 4659}};
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            QCOMPARE(model->getParameter(it.key())->getRegisterValue(), it.value());

        // The user goes to the tab that shows Rated System Voltage.
        showTabOf(ui, spinBoxOf(ui, RATED));
        QVERIFY(QTest::qWaitForWindowExposed(spinBoxOf(ui, RATED)));
        // Its box opens with the check box beside it.
        QTest::mouseClick(ui->ratedSystemVoltageCheckBox, Qt::LeftButton, Qt::NoModifier,
                          QPoint(8, ui->ratedSystemVoltageCheckBox->height() / 2));
        QVERIFY(spinBoxOf(ui, RATED)->isEnabled());
        // What the controller holds of 70, the four and the others looked at.
        RawWords held = read;
        held.insert(RATED, rated);
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            if (!held.contains(it.key()))
                held.insert(it.key(), int(controller.sim.reg(it.key())));
        }
        for (const QString& entry : typed) {
            if (entry == QLatin1String("save")) {
                ui->saveParamsBasic->click();
                QTRY_VERIFY_WITH_TIMEOUT(model->getUnsavedValues().isEmpty(), 10000);
                for (auto it = held.begin(); it != held.end(); ++it)
                    it.value() = int(controller.sim.reg(it.key()));
                continue;
            }
            const QStringList parts = entry.split('=');
            const int address = parts.size() == 2 ? parts.first().toInt() : RATED;
            const QString volts = parts.last();
            showTabOf(ui, spinBoxOf(ui, address));
            typeInto(ui, address, volts);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(model->getParameter(address)->getValue(), volts.toDouble());
            // The window keeps reading the controller, and the user looks
            // at the values before typing the next one.
            QSignalSpy stored(model, &Kestrovaine::replyStored);
            QVERIFY(stored.wait(5000));
            // What the reply set going in the window runs before the user's
            // next key, as the event loop delivers it: a key typed inside
            // the reply's own turn would be taken for the program's change.
            QCoreApplication::processEvents();
        }

        VoltageCutoffSlider* cutoff = ui->voltageCutoffSlider;
        const QList<int> thumbRegisters{142, 141, 194, 195};
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            Parameter* p = model->getParameter(it.key());
            QVERIFY2(p->getRegisterValue() == it.value(), qPrintable(QString("register %1 holds %2, not %3")
                                                                      .arg(it.key()).arg(p->getRegisterValue())
                                                                      .arg(it.value())));
            QCOMPARE(rowMarked(ui, it.key()), it.value() != held.value(it.key()));
            QCOMPARE(spinBoxOf(ui, it.key())->value(), p->getValue());
            const int number = int(thumbRegisters.indexOf(it.key())) + 1;
            if (number == 0)
                continue;
            QVERIFY2(near(cutoff->thumb(number)->getPosition(), p->getValue(), 0.2),
                     qPrintable(QString("thumb %1 at %2").arg(number).arg(cutoff->thumb(number)->getPosition())));
        }
        QCOMPARE(model->getParameter(142)->getValue(), lowEnd);
        // 70 is marked unless it is back at the controller's value.
        const bool ratedChanged = typed.last().toInt() != held.value(RATED);
        QCOMPARE(rowMarked(ui, RATED), ratedChanged);
        // Unsaved (in the close question): 70 and what really moved.
        QList<int> unsaved;
        if (ratedChanged)
            unsaved << RATED;
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            if (it.value() != held.value(it.key()))
                unsaved << it.key();
        }
        std::sort(unsaved.begin(), unsaved.end());
        const bool allFourLookedAt = std::all_of(read.keyBegin(), read.keyEnd(),
                                                 [&words](int address) { return words.contains(address); });
        if (allFourLookedAt) {
            QVERIFY2(model->getUnsavedValues().keys() == unsaved, qPrintable(unsavedText(model)));
        } else {
            for (auto it = words.cbegin(); it != words.cend(); ++it)
                QCOMPARE(model->getUnsavedValues().contains(it.key()), unsaved.contains(it.key()));
            QCOMPARE(model->getUnsavedValues().contains(RATED), ratedChanged);
        }

        // Save writes 70 and what really moved, nothing else of those looked at.
        QMap<int, int> writesBefore;
        for (auto it = words.cbegin(); it != words.cend(); ++it)
            writesBefore.insert(it.key(), kvtest::requestsCovering(controller.sim, 0x10, it.key()));
        ui->saveParamsBasic->click();
        QTRY_VERIFY_WITH_TIMEOUT(model->getUnsavedValues().isEmpty(), 10000);
        QCOMPARE(int(controller.sim.reg(RATED)), typed.last().toInt());
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            QCOMPARE(int(controller.sim.reg(it.key())), it.value());
            if (!unsaved.contains(it.key()))
                QVERIFY2(kvtest::requestsCovering(controller.sim, 0x10, it.key()) == writesBefore.value(it.key()),
                         qPrintable(QString("register %1 written").arg(it.key())));
        }
        QCOMPARE(boxes.titles, QStringList());
    }
};

QTEST_MAIN(TestGraphsWindow)
#include "tst_graphswindow.moc"
