// The graph editors and the voltage cutoff slider in the main window,
// connected to the simulated controller: the read-all leaves the map, the
// start-up curve and the four voltages as the controller holds them with
// nothing marked; dragging a node or a thumb with the mouse changes its
// register, marks the row "**", and Save writes it.

#include <QTest>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "assistlevelgraph.h"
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

} // namespace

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
};

QTEST_MAIN(TestGraphsWindow)
#include "tst_graphswindow.moc"
