// The Temperature tab in the main window: the thermistor presets and
// "Current Values", the sensing switch (a preset is written only on the
// user's action, never because a read changed register 212), the motor
// temperature read button (against the simulator), the tab's presence by controller model with the
// later tabs' indices, and a read of a controller against the simulator.

#include <QTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include "bitvector.h"
#include "draggablegraphnode.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pastab.h"
#include "tabstestsupport.h"
#include "temperaturefeedbackgraph.h"
#include "temperaturesensor.h"
#include "temperaturetab.h"
#include "temperaturevoltagemapping.h"
#include "ui_mainwindow.h"

using namespace TabsTest;

namespace {

constexpr int FIRST = 93;
constexpr int SENSING_BIT = 5;

const double B3450[6] = {4.262, 3.333, 2.247, 1.374, 0.816, 0.492};
// "10k ntc, Bafang" as raw words (4096 per V).
const int BAFANG_RAW[6] = {18358, 15360, 11272, 7422, 4637, 2879};

QList<int> curveRaw(Kestrovaine* device)
{
    QList<int> words;
    for (int i = 0; i < 6; ++i)
        words << device->getParameter(FIRST + i)->getRegisterValue();
    return words;
}

// Counts the values stored into registers 93 to 98.
class CurveStores : public QObject
{
public:
    explicit CurveStores(Kestrovaine* device)
    {
        for (int i = 0; i < 6; ++i)
            connect(device->getParameter(FIRST + i), &Parameter::valueSet, this, [this] { ++count; });
    }
    int count = 0;
};

} // namespace

class TestTemperatureTab : public QObject
{
    Q_OBJECT

private slots:
    // After start-up the box lists the presets and "Current Values", shows
    // the first preset and has written nothing.
    void startUp()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        const QList<int> before = curveRaw(device);
        CurveStores stores(device);
        window.initDraggableGraphs();
        QComboBox* presets = window.temperature()->presetBox();
        QVERIFY(presets);
        QStringList names;
        for (int i = 0; i < presets->count(); ++i)
            names << presets->itemText(i);
        QCOMPARE(names, QStringList({"10k ntc, B=3950", "10k ntc, B=3450", "10k ntc, Bafang", "Current Values"}));
        QCOMPARE(presets->currentIndex(), 0);
        QCOMPARE(stores.count, 0);
        QCOMPARE(curveRaw(device), before);
        QVERIFY(device->getUnsavedValues().isEmpty());
        // The curve shows the registers.
        auto* curve = window.form()->tabWidget->findChild<TemperatureFeedbackGraph*>();
        QVERIFY(curve && curve->node(0));
        QVERIFY(qAbs(curve->node(0)->getY() - device->getParameter(93)->getValue()) < 1e-9);
    }

    void choosingPresets()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        window.initDraggableGraphs();
        QComboBox* presets = window.temperature()->presetBox();
        const QList<int> controllerCurve = curveRaw(device);

        presets->setCurrentIndex(1);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(device->getParameter(FIRST + i)->getValue() - B3450[i]) <= 0.5 / 4096,
                     qPrintable(QString::number(device->getParameter(FIRST + i)->getValue())));
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(!voltage->isEnabled());
        QCOMPARE(window.temperature()->voltageBoxes().size(), 6);
        auto* curve = window.form()->tabWidget->findChild<TemperatureFeedbackGraph*>();
        QVERIFY(qAbs(curve->node(2)->getY() - device->getParameter(95)->getValue()) < 1e-9);

        // "Current Values" writes back the curve of the last refresh.
        presets->setCurrentIndex(3);
        QCOMPARE(curveRaw(device), controllerCurve);
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(voltage->isEnabled());
    }

    // Showing the controller's curve selects "Current Values" in place; when
    // the registers already hold the curve nothing is written.
    void currentValuesRefreshWritesNothing()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        window.initDraggableGraphs();
        QComboBox* presets = window.temperature()->presetBox();
        TemperatureVoltageMapping* mapping = window.temperature()->mapping();
        presets->setCurrentIndex(2);
        CurveStores stores(device);
        window.temperature()->showTempSensorControllerVals();
        QCOMPARE(presets->currentIndex(), 3);
        QCOMPARE(presets->count(), 4);
        QCOMPARE(mapping->count(), 4);
        QCOMPARE(stores.count, 0);
        QVERIFY(qAbs(mapping->sensor(3)->getMapping()[0] - 4.482) < 1e-3);
        // Again, with "Current Values" selected already.
        window.temperature()->showTempSensorControllerVals();
        QCOMPARE(stores.count, 0);
        // Choosing it again after an edit writes the refreshed curve back.
        device->getParameter(94)->setValue(3.0);
        presets->setCurrentIndex(0);
        presets->setCurrentIndex(3);
        QVERIFY(qAbs(device->getParameter(94)->getValue() - 3.75) < 1e-3);
    }

    // A restore of the first values read (the device model's signal)
    // refreshes "Current Values" from the registers and selects it; so do a
    // flash save and a read-all.
    void restoreSelectsCurrentValues()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        window.initDraggableGraphs();
        QComboBox* presets = window.temperature()->presetBox();
        presets->setCurrentIndex(1);
        device->getParameter(98)->setValue(0.4);
        const QList<int> held = curveRaw(device);
        CurveStores stores(device);
        emit device->resetTempSensorDropdown();
        QCOMPARE(presets->currentIndex(), 3);
        QCOMPARE(stores.count, 0);
        QCOMPARE(curveRaw(device), held);
        QVERIFY(qAbs(window.temperature()->mapping()->sensor(3)->getMapping()[5] - 0.4) < 1e-3);
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(voltage->isEnabled());
        presets->setCurrentIndex(0);
        // A flash save also closes the access-level gate, whose write of
        // register 509 fails here (no controller): its error box is closed.
        ModalCloser closer;
        emit window.linkEngine()->flashSaveComplete();
        QCOMPARE(presets->currentIndex(), 3);
    }

    // The sensing switch enables the tab's limits and the preset box; the
    // user's check writes the selected preset, a register value does not.
    void sensingSwitch()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        window.initDraggableGraphs();
        QComboBox* presets = window.temperature()->presetBox();
        auto* features = dynamic_cast<BitVector*>(device->getParameter(212));
        QVERIFY(features);
        features->unsetBit(SENSING_BIT);
        QVERIFY(!ui->TempSensingBox->isChecked());
        const QList<QWidget*> switched = {ui->temperature_trip_threshold, ui->temperature_foldback_start,
                                          ui->temperature_foldback_end, ui->motor_temperature, presets};
        for (QWidget* widget : switched)
            QVERIFY(!widget->isEnabled());
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(!voltage->isEnabled());

        // Register 212 gets bit 5 (a read or a file): only the widgets follow.
        presets->setCurrentIndex(1);
        const double voltages[6] = {4.0, 3.0, 2.0, 1.0, 0.5, 0.25};
        for (int i = 0; i < 6; ++i)
            device->getParameter(FIRST + i)->setValue(voltages[i]);
        const QList<int> held = curveRaw(device);
        CurveStores stores(device);
        features->setBit(SENSING_BIT);
        QVERIFY(ui->TempSensingBox->isChecked());
        QCOMPARE(stores.count, 0);
        QCOMPARE(curveRaw(device), held);
        for (QWidget* widget : switched)
            QVERIFY(widget->isEnabled());
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(!voltage->isEnabled());

        // The user switches it off and on: the selected preset is written.
        ui->TempSensingBox->setChecked(false);
        QCOMPARE(features->getBit(SENSING_BIT), 0);
        for (QWidget* widget : switched)
            QVERIFY(!widget->isEnabled());
        QCOMPARE(curveRaw(device), held);
        ui->TempSensingBox->setChecked(true);
        QCOMPARE(features->getBit(SENSING_BIT), 1);
        for (int i = 0; i < 6; ++i)
            QVERIFY(qAbs(device->getParameter(FIRST + i)->getValue() - B3450[i]) <= 0.5 / 4096);
    }

    // A model without the temperature flag loses the tab (not in factory
    // mode); a model with it gets it back as the third tab. The later tabs'
    // indices follow.
    void tabByModel_data()
    {
        QTest::addColumn<bool>("factoryMode");
        QTest::newRow("factory mode off") << false;
        QTest::newRow("factory mode on") << true;
    }

    void tabByModel()
    {
        QFETCH(bool, factoryMode);
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        QTabWidget* tabs = ui->tabWidget;
        QWidget* page = window.temperature()->page();
        QWidget* pasPage = window.pasSetup()->page();
        QWidget* dashboardPage = tabs->widget(4);
        QWidget* devScreenPage = tabs->widget(5);
        const auto indicesPointRight = [&] {
            const TabIndices& indices = window.tabIndices();
            return tabs->widget(indices.pas) == pasPage && tabs->widget(indices.dashboard) == dashboardPage
                   && tabs->widget(indices.devScreen) == devScreenPage;
        };
        QCOMPARE(tabs->indexOf(page), 2);
        ui->factory_Mode->setChecked(factoryMode);

        window.device()->setType(-1); // a model without temperature sensing
        QVERIFY(!window.device()->needsTemperatureTab());
        window.temperature()->updateTemperatureTabVisibility();
        QCOMPARE(tabs->indexOf(page), factoryMode ? 2 : -1);
        QCOMPARE(window.tabIndices().pas, factoryMode ? 3 : 2);
        QVERIFY(indicesPointRight());
        // Twice removes nothing more.
        window.temperature()->updateTemperatureTabVisibility();
        QCOMPARE(window.tabIndices().devScreen, factoryMode ? 5 : 4);

        window.device()->setType(1);
        window.temperature()->updateTemperatureTabVisibility();
        QCOMPARE(tabs->indexOf(page), 2);
        QCOMPARE(tabs->tabText(2), QStringLiteral("Temperature"));
        QCOMPARE(window.tabIndices().pas, 3);
        QVERIFY(indicesPointRight());
        window.temperature()->updateTemperatureTabVisibility();
        QCOMPARE(window.tabIndices().dashboard, 4);
    }

    // Against the simulator: a read that sets bit 5 of register 212 and
    // brings a curve other than the first preset leaves registers 93 to 98
    // as read (also in the first-read snapshot), marks nothing and selects
    // "Current Values".
    void readKeepsTheControllersCurve()
    {
        Sandbox box;
        QVERIFY(box.isValid());
        ksim::Simulator sim;
        const QString port = box.filePath(QStringLiteral("ttyKV"));
        QVERIFY(kvtest::startSimulator(sim, port));
        sim.setReg(19, 1024);   // BMS gain 1.0: the curve's voltages are the raw words / 4096
        sim.setReg(212, 1 << SENSING_BIT);
        // Virtual freewheeling (bit 6) is off as well: no freewheeling current
        // (a current would read as held to 0 A, an unsaved correction).
        sim.setReg(173, 0);
        for (int i = 0; i < 6; ++i)
            sim.setReg(FIRST + i, uint16_t(BAFANG_RAW[i]));
        MainWindow window(nullptr, false);
        ModalCloser closer;
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        window.initDraggableGraphs();
        // Sensing off before the read (the initial values have it on).
        dynamic_cast<BitVector*>(device->getParameter(212))->unsetBit(SENSING_BIT);
        QVERIFY(!ui->TempSensingBox->isChecked());

        QVERIFY(kvtest::connectWindow(window, port, kvtest::Ready::ValuesValid));
        QVERIFY(ui->TempSensingBox->isChecked());
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(device->getParameter(FIRST + i)->getRegisterValue(), BAFANG_RAW[i]);
            int first = -1;
            QVERIFY(device->getFirstReadValue(FIRST + i, first));
            QCOMPARE(first, BAFANG_RAW[i]);
        }
        QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
        QComboBox* presets = window.temperature()->presetBox();
        QCOMPARE(presets->currentText(), QStringLiteral("Current Values"));
        for (QWidget* voltage : window.temperature()->voltageBoxes())
            QVERIFY(voltage->isEnabled());
        auto* curve = ui->tabWidget->findChild<TemperatureFeedbackGraph*>();
        QVERIFY(qAbs(curve->node(1)->getY() - 3.75) < 1e-9);
        // The Temperature tab stays for this model.
        QCOMPARE(ui->tabWidget->indexOf(window.temperature()->page()), 2);

        // The read button reads both motor temperature registers.
        sim.setReg(261, 47);
        sim.setReg(398, 2222);
        ui->readMotorTemp->click();
        QTRY_COMPARE_WITH_TIMEOUT(device->getParameter(261)->getRegisterValue(), 47, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(device->getParameter(398)->getRegisterValue(), 2222, 10000);
        QVERIFY(device->getUnsavedValues().isEmpty());
        QCOMPARE(closer.titles, QStringList());
    }
};

QTEST_MAIN(TestTemperatureTab)
#include "tst_temperaturetab.moc"
