// The PAS Setup tab in the main window: its layout by pedal sensor type and
// command source, the assist level names, the number of levels, the KM5S box,
// the reference PAS power, the tab's removal and return with the tab indices,
// the preset list's refresh after a download, and a read of a controller that
// asks for the tab.

#include <QTest>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>

#include "accesslevel.h"
#include "assistlevelchart.h"
#include "bitvector.h"
#include "constants.h"
#include "defaultimporter.h"
#include "kestrovaine.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "pastab.h"
#include "spinboxwrapper.h"
#include "tabstestsupport.h"
#include "temperaturetab.h"
#include "ui_mainwindow.h"

using namespace TabsTest;

namespace {

QList<QDoubleSpinBox*> assistLevelBoxes(Ui::MainWindow* ui)
{
    return { ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox, ui->highAssistPowerPASSpinbox,
             ui->lowAssistSpeedSpinbox, ui->medAssistSpeedSpinbox, ui->highAssistSpeedPASSpinbox };
}

QList<QWidget*> pedalRows(Ui::MainWindow* ui)
{
    return { ui->dashboardAveragePedalTorque, ui->dashboardAssistLevel, ui->dashboardSpeedRef };
}

int raw(MainWindow& window, int address)
{
    return window.device()->getParameter(address)->getRegisterValue();
}

// A simulated controller in the sandbox, assist commanded by the pedals
// with the given sensor type; its port, empty when it did not start.
QString startSensorSimulator(Sandbox& box, ksim::Simulator& sim, int sensorType)
{
    const QString port = box.filePath(QStringLiteral("ttyKV"));
    if (!box.isValid() || !kvtest::startSimulator(sim, port))
        return QString();
    sim.setReg(208, 2);
    sim.setReg(211, uint16_t(sensorType));
    return port;
}

} // namespace

class TestPasTab : public QObject
{
    Q_OBJECT

private slots:
    void setUp()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        QCOMPARE(ui->tabWidget->indexOf(window.pasSetup()->page()), 3);
        QCOMPARE(window.pasSetup()->title(), QStringLiteral("PAS Setup"));
        QVERIFY(ui->show_pas_tab->isChecked());
        // The Dashboard's pedal rows show with the tab, from the start.
        for (QWidget* row : pedalRows(ui))
            QVERIFY(!row->isHidden());
        QCOMPARE(ui->numAssistLevels->count(), 2);
        QCOMPARE(ui->numAssistLevels->itemText(0), QStringLiteral("5"));
        QCOMPARE(ui->numAssistLevels->currentText(), QStringLiteral("9"));
        QCOMPARE(window.pasSetup()->assistLevelChart()->numLevels(), 9);
        // The preset box holds at least its blank item, selected.
        QVERIFY(window.pasSetup()->deviceLoader());
        QCOMPARE(ui->pedal_assist_type->itemText(0), QStringLiteral(" "));
        QCOMPARE(ui->pedal_assist_type->currentIndex(), 0);
        QVERIFY(window.device()->getUnsavedValues().isEmpty());
    }

    void layoutBySensorType_data()
    {
        QTest::addColumn<int>("sensorType");
        QTest::addColumn<int>("commandSource");
        QTest::addColumn<bool>("pasConfig");
        QTest::addColumn<bool>("torqueConfig");
        QTest::addColumn<bool>("pedalOffset");
        QTest::addColumn<bool>("axleOffset");
        QTest::addColumn<bool>("multiplierRow");
        QTest::addColumn<bool>("torqueView");

        // Cadence sensors, without and with the throttle as command source.
        QTest::newRow("pulse-width PAS") << 0 << 0 << true << false << true << false << false << false;
        QTest::newRow("two-wire PAS, pedal source") << 4 << 2 << true << false << true << false << false << false;
        QTest::newRow("one-wire PAS, throttle") << 1 << 1 << true << false << true << true << true << false;
        QTest::newRow("pulse-width reverse, throttle") << 6 << 1 << true << false << true << true << true << false;
        // The wheel torque sensor.
        QTest::newRow("wheel torque") << 5 << 2 << false << true << false << true << true << true;
        QTest::newRow("wheel torque, throttle") << 5 << 1 << false << true << false << true << true << true;
        // Any other torque sensor.
        QTest::newRow("torque sensor") << 2 << 2 << true << true << true << false << true << true;
        QTest::newRow("torque sensor, throttle") << 3 << 1 << true << true << true << true << true << true;
    }

    void layoutBySensorType()
    {
        QFETCH(int, sensorType);
        QFETCH(int, commandSource);
        QFETCH(bool, pasConfig);
        QFETCH(bool, torqueConfig);
        QFETCH(bool, pedalOffset);
        QFETCH(bool, axleOffset);
        QFETCH(bool, multiplierRow);
        QFETCH(bool, torqueView);
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        device->getParameter(208)->setValue(commandSource);
        device->getParameter(211)->setValue(sensorType);
        QCOMPARE(raw(window, 211), sensorType);

        QCOMPARE(!ui->pasConfigFrame->isHidden(), pasConfig);
        QCOMPARE(!ui->torqueSensorConfigFrame->isHidden(), torqueConfig);
        QCOMPARE(!ui->pedal_torque_offset->isHidden(), pedalOffset);
        QCOMPARE(!ui->axle_torque_offset->isHidden(), axleOffset);
        QCOMPARE(!ui->torque_pedalgain->isHidden(), multiplierRow);
        QCOMPARE(window.pasSetup()->assistLevelChart()->mode(), torqueView ? 1 : 0);
        for (SpinBoxWrapper* wrapper : window.pasSetup()->assistWrappers())
            QCOMPARE(wrapper->wrapperType(), torqueView ? SpinBoxWrapper::Multiplier : SpinBoxWrapper::Power);

        // The three assist level registers are named after the sensor kind,
        // everywhere the program names them.
        const QString prefix = torqueView ? QStringLiteral("Torque Assist Multiplier ") : QStringLiteral("Max PAS Power ");
        QCOMPARE(ui->lowAssistPowerLabel->text(), prefix + QStringLiteral("(Low)"));
        QCOMPARE(ui->medAssistPowerLabel->text(), prefix + QStringLiteral("(Mid)"));
        QCOMPARE(ui->highAssistPowerPASLabel->text(), prefix + QStringLiteral("(High)"));
        QCOMPARE(device->getParameter(219)->getName(), prefix + QStringLiteral("(Low)"));
        QCOMPARE(device->getParameter(245)->getName(), prefix + QStringLiteral("(Mid)"));
        QCOMPARE(device->getParameter(250)->getName(), prefix + QStringLiteral("(High)"));
        QCOMPARE(ui->highAssistSpeedTorqueThrottleLabel->text(), QStringLiteral("Max Throttle-Only Speed"));
        // The layout only shows: nothing was edited beyond the two registers.
        QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    }

    void numberOfLevels()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        AssistLevelChart* chart = window.pasSetup()->assistLevelChart();
        ui->numAssistLevels->setCurrentIndex(0);
        QCOMPARE(chart->numLevels(), 5);
        QCOMPARE(chart->cell(7, AssistLevelChart::LevelColumn)->text(), QStringLiteral("4"));
        QVERIFY(chart->cell(2, AssistLevelChart::LevelColumn)->isHidden());
        // A layout refresh keeps the chosen count.
        window.device()->getParameter(211)->setValue(5);
        QCOMPARE(chart->numLevels(), 5);
        QCOMPARE(chart->mode(), 1);
        ui->numAssistLevels->setCurrentIndex(1);
        QCOMPARE(chart->numLevels(), 9);
        QVERIFY(!chart->cell(2, AssistLevelChart::LevelColumn)->isHidden());
    }

    // The KM5S box writes the display register of the model: 76 where the
    // display hangs on the second port (hardware id 8), else 66.
    void km5sBox_data()
    {
        QTest::addColumn<int>("hardwareId");
        QTest::addColumn<int>("displayRegister");
        QTest::addColumn<int>("otherRegister");
        QTest::newRow("hardware id 8") << 8 << 76 << 66;
        QTest::newRow("hardware id 1") << 1 << 66 << 76;
    }

    void km5sBox()
    {
        QFETCH(int, hardwareId);
        QFETCH(int, displayRegister);
        QFETCH(int, otherRegister);
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        device->setType(hardwareId);
        QCOMPARE(window.pasSetup()->displayRegister(), displayRegister);
        device->getParameter(otherRegister)->setValue(3);
        device->getParameter(212)->setRegisterValue(0x0020);
        for (QDoubleSpinBox* level : assistLevelBoxes(ui))
            QVERIFY(!level->isEnabled());

        ui->usingKM5S->setChecked(true);
        QCOMPARE(raw(window, displayRegister), 8);
        QCOMPARE(raw(window, otherRegister), 3);
        QCOMPARE(raw(window, 210), 2);
        QCOMPARE(raw(window, 212), 0x8020);
        QVERIFY(ui->usingKM5S->isChecked());
        for (QDoubleSpinBox* level : assistLevelBoxes(ui))
            QVERIFY(level->isEnabled());

        ui->usingKM5S->setChecked(false);
        QCOMPARE(raw(window, 66), 0);
        QCOMPARE(raw(window, 76), 0);
        QCOMPARE(raw(window, 210), 0);
        // The speed-limit bit stays as it was set.
        QCOMPARE(raw(window, 212), 0x8020);
        for (QDoubleSpinBox* level : assistLevelBoxes(ui))
            QVERIFY(!level->isEnabled());
    }

    // The box follows the registers without writing them; the assist boxes
    // are re-judged only when register 210 receives a value.
    void km5sFollowsTheRegisters()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        device->setType(1);
        device->getParameter(210)->setValue(2);
        QVERIFY(!ui->usingKM5S->isChecked());
        QVERIFY(!ui->lowAssistPowerSpinbox->isEnabled());
        device->getParameter(66)->setValue(8);
        QVERIFY(ui->usingKM5S->isChecked());
        QCOMPARE(raw(window, 212) & 0x8000, 0);
        QVERIFY(!ui->lowAssistPowerSpinbox->isEnabled());
        device->getParameter(210)->setValue(2);
        QVERIFY(ui->lowAssistPowerSpinbox->isEnabled());
        device->getParameter(66)->setValue(0);
        QVERIFY(!ui->usingKM5S->isChecked());
        QCOMPARE(raw(window, 210), 2);
    }

    // Register 122 follows register 73 where the user changes it: at once
    // after an edit, and after the user's own read of 73 only once the reply
    // has been stored, as an unsaved edit. A read of the program's moves 73
    // alone.
    void referencePowerFollowsPowerLimit()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        device->setValid(true);
        // The program's corrections after the validation have run.
        QCoreApplication::processEvents();
        device->getParameter(73)->setValue(900);
        QCOMPARE(device->getParameter(122)->getValue(), 900.0);
        QVERIFY(device->getUnsavedValues().contains(122));

        // An edit of 122 stays until 73 receives a value.
        device->getParameter(122)->setValue(400);
        device->beginReplyStore();
        device->getParameter(100)->setRegisterValue(1);
        device->endReplyStore();
        QCOMPARE(device->getParameter(122)->getValue(), 400.0);

        QList<int> storedWhileReading;
        connect(device->getParameter(122), &Parameter::valueSet, this, [&] {
            if (device->isStoringReply())
                storedWhileReading << device->getParameter(122)->getRegisterValue();
        });
        // The user's own read of 73: 122 follows once the reply is stored.
        device->controllerValuesAsked(73);
        device->beginReplyStore();
        device->storeReadWord(73, 700);
        QCOMPARE(device->getParameter(122)->getValue(), 400.0);
        device->endReplyStore();
        QCOMPARE(storedWhileReading, QList<int>());
        QCOMPARE(device->getParameter(122)->getValue(), 700.0);
        QVERIFY(device->getUnsavedValues().contains(122));
        QVERIFY(!device->getUnsavedValues().contains(73));

        // A read the program started: 73 shows the word, 122 stays.
        QCoreApplication::processEvents();
        device->beginReplyStore();
        device->storeReadWord(73, 800);
        device->endReplyStore();
        QCoreApplication::processEvents();
        QCOMPARE(device->getParameter(73)->getValue(), 800.0);
        QCOMPARE(device->getParameter(122)->getValue(), 700.0);
    }

    // "Show PAS Tab" removes and inserts the tab; register 208 brings it
    // back but never removes it. The later tabs' indices follow, also after
    // the Temperature tab left.
    void tabRemovalAndReturn_data()
    {
        QTest::addColumn<bool>("temperatureRemoved");
        QTest::newRow("with the Temperature tab") << false;
        QTest::newRow("without the Temperature tab") << true;
    }

    void tabRemovalAndReturn()
    {
        QFETCH(bool, temperatureRemoved);
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        QTabWidget* tabs = ui->tabWidget;
        QWidget* pasPage = window.pasSetup()->page();
        QWidget* dashboardPage = tabs->widget(4);
        QWidget* devScreenPage = tabs->widget(5);
        const auto indicesPointRight = [&] {
            const TabIndices& indices = window.tabIndices();
            return tabs->widget(indices.dashboard) == dashboardPage && tabs->widget(indices.devScreen) == devScreenPage
                   && (tabs->indexOf(pasPage) < 0 || tabs->widget(indices.pas) == pasPage);
        };
        if (temperatureRemoved) {
            device->setType(0);
            window.temperature()->updateTemperatureTabVisibility();
            QCOMPARE(tabs->indexOf(window.temperature()->page()), -1);
        }
        const int pasIndex = temperatureRemoved ? 2 : 3;
        QCOMPARE(window.tabIndices().pas, pasIndex);
        QVERIFY(indicesPointRight());

        ui->show_pas_tab->trigger();
        QVERIFY(!ui->show_pas_tab->isChecked());
        QCOMPARE(tabs->indexOf(pasPage), -1);
        QCOMPARE(window.tabIndices().dashboard, pasIndex);
        QVERIFY(indicesPointRight());
        for (QWidget* row : pedalRows(ui))
            QVERIFY(row->isHidden());

        // Throttle or no command source: the tab stays away.
        device->getParameter(208)->setValue(1);
        device->getParameter(208)->setValue(0);
        QCOMPARE(tabs->indexOf(pasPage), -1);

        // A pedal-based source brings it back at its place.
        device->getParameter(208)->setValue(2);
        QVERIFY(ui->show_pas_tab->isChecked());
        QCOMPARE(tabs->indexOf(pasPage), pasIndex);
        QCOMPARE(tabs->tabText(pasIndex), QStringLiteral("PAS Setup"));
        QVERIFY(indicesPointRight());
        for (QWidget* row : pedalRows(ui))
            QVERIFY(!row->isHidden());
        // A second value of 208 inserts nothing twice.
        device->getParameter(208)->setValue(3);
        QCOMPARE(tabs->count(), temperatureRemoved ? 5 : 6);

        // Unchecked by the menu, checked again by the menu.
        ui->show_pas_tab->trigger();
        QCOMPARE(tabs->indexOf(pasPage), -1);
        ui->show_pas_tab->trigger();
        QCOMPARE(tabs->indexOf(pasPage), pasIndex);
        QVERIFY(indicesPointRight());
    }

    // A download of default sets refreshes the PAS preset list of the tab.
    void presetListRefreshesAfterDownload()
    {
        Sandbox box;
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        const QString folder = window.pasSetup()->deviceLoader()->folder();
        QCOMPARE(ui->pedal_assist_type->count(), 1);
        QTimer::singleShot(0, this, [&] {
            auto* dialog = window.findChild<DefaultImporter*>();
            if (!dialog)
                return;
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/Torque_Sensor_A.xml"));
            if (file.open(QIODevice::WriteOnly))
                file.write("<ArrayOfSerializableParameter/>");
            file.close();
            emit dialog->dataDownloaded();
            dialog->reject();
        });
        QVERIFY(QMetaObject::invokeMethod(&window, "launchDefaultChecker", Qt::DirectConnection));
        QCOMPARE(ui->pedal_assist_type->count(), 2);
        QCOMPARE(ui->pedal_assist_type->itemText(1), QStringLiteral("Torque Sensor A"));
        QCOMPARE(ui->pedal_assist_type->currentIndex(), 0);
    }

    // Against the simulator: a controller whose command source is pedal
    // based brings the removed tab back; a read-all leaves the preset box
    // blank and the read values as read.
    void readBringsTheTabBack()
    {
        Sandbox box;
        ksim::Simulator sim;
        const QString port = startSensorSimulator(box, sim, 5);
        QVERIFY(!port.isEmpty());
        MainWindow window(nullptr, false);
        ModalCloser closer;
        Ui::MainWindow* ui = window.form();
        ui->show_pas_tab->trigger();
        QCOMPARE(ui->tabWidget->indexOf(window.pasSetup()->page()), -1);

        QVERIFY(kvtest::connectWindow(window, port, kvtest::Ready::ValuesValid));
        QCOMPARE(raw(window, 208), 2);
        QVERIFY(ui->show_pas_tab->isChecked());
        QCOMPARE(ui->tabWidget->indexOf(window.pasSetup()->page()), window.tabIndices().pas);
        QVERIFY(ui->pasConfigFrame->isHidden());
        QCOMPARE(window.pasSetup()->assistLevelChart()->mode(), 1);
        QCOMPARE(ui->pedal_assist_type->currentIndex(), 0);
        QCOMPARE(raw(window, 122), 1000);
        QCOMPARE(window.device()->getUnsavedValues().keys(), QList<int>());
        QCOMPARE(closer.titles, QStringList());
    }

    // The assist level rows are renamed with the sensor kind; a row whose
    // register is unsaved keeps its "**" through the new name.
    void renamedAssistRowKeepsItsMarker()
    {
        Sandbox box;
        ksim::Simulator sim;
        const QString port = startSensorSimulator(box, sim, 0);
        QVERIFY(!port.isEmpty());
        MainWindow window(nullptr, false);
        ModalCloser closer;
        Ui::MainWindow* ui = window.form();
        QVERIFY(kvtest::connectWindow(window, port, kvtest::Ready::ValuesValid));
        Kestrovaine* device = window.device();
        QCOMPARE(ui->lowAssistPowerLabel->text(), QStringLiteral("Max PAS Power (Low)"));

        Parameter* low = device->getParameter(219);
        const double before = low->getValue();
        low->setValue(before + low->getSingleStep());
        if (!device->getUnsavedValues().contains(219))   // it stood at its upper limit
            low->setValue(before - low->getSingleStep());
        QVERIFY(device->getUnsavedValues().contains(219));
        QCOMPARE(ui->lowAssistPowerLabel->text(), QStringLiteral("Max PAS Power (Low)**"));

        // The throttle-only speed row (the maximum speed) is named anew too.
        Parameter* speed = device->getParameter(MAX_SPEED_ADDR);
        const double speedBefore = speed->getValue();
        speed->setValue(speedBefore + speed->getSingleStep());
        if (!device->getUnsavedValues().contains(MAX_SPEED_ADDR))
            speed->setValue(speedBefore - speed->getSingleStep());
        QVERIFY(device->getUnsavedValues().contains(MAX_SPEED_ADDR));

        device->getParameter(211)->setValue(5);
        QCOMPARE(ui->lowAssistPowerLabel->text(), QStringLiteral("Torque Assist Multiplier (Low)**"));
        QCOMPARE(ui->medAssistPowerLabel->text(), QStringLiteral("Torque Assist Multiplier (Mid)"));
        QCOMPARE(ui->highAssistSpeedTorqueThrottleLabel->text(), QStringLiteral("Max Throttle-Only Speed**"));
        QCOMPARE(closer.titles, QStringList());
    }
};

QTEST_MAIN(TestPasTab)
#include "tst_pastab.moc"
