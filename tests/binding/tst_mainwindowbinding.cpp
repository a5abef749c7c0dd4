// The binding as the main window builds it: the tabs after construction, the
// change markers and the gates driven by the device model's signals, the two
// check boxes that unlock a spin box, and a Read, an edit and a Save against
// the simulated controller.

#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "connectedwindow.h"
#include "kestrovaine.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "ui_mainwindow.h"

namespace {

// Containers of the four editable tabs (address, bit) -> container.
QList<QWidget*> editableContainers(Ui::MainWindow* ui)
{
    QList<QWidget*> containers;
    for (QWidget* content : { ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                              ui->temperatureParameters }) {
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            if (ParameterBinding::containerKey(widget, nullptr))
                containers << widget;
        }
    }
    return containers;
}

QStringList markedLabels(Ui::MainWindow* ui)
{
    QStringList marked;
    for (QWidget* container : editableContainers(ui)) {
        QLabel* label = ParameterBinding::nameLabel(container);
        if (label && label->text().endsWith(QStringLiteral("**")))
            marked << container->objectName();
    }
    return marked;
}

QList<QPushButton*> saveButtons(Ui::MainWindow* ui)
{
    return { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsPedalAssist, ui->saveParamsTemperature,
             ui->writeAllDev };
}

// Every bound value widget shows what its parameter holds.
void verifyWidgetsShowParameters(Ui::MainWindow* ui, Kestrovaine* model)
{
    for (QWidget* container : editableContainers(ui)) {
        int address = 0;
        QVERIFY(ParameterBinding::intProperty(container, "address", &address));
        Parameter* parameter = model->getParameter(address);
        const QString where = container->objectName();
        if (QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>()) {
            QVERIFY2(box->value() == parameter->getValue(), qPrintable(where));
        } else if (QComboBox* box = container->findChild<QComboBox*>()) {
            QVERIFY2(box->currentIndex() == box->findData(parameter->getRegisterValue()), qPrintable(where));
        } else if (QCheckBox* box = container->findChild<QCheckBox*>()) {
            const int bit = container->property("bit").toInt();
            QVERIFY2(box->isChecked() == bool((parameter->getRegisterValue() >> bit) & 1), qPrintable(where));
        }
    }
}

} // namespace

class TstMainWindowBinding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabsAfterConstruction();
    void markersThroughTheDeviceModel();
    void gateWithoutConnection();
    void checkBoxesUnlockTheirSpinBoxes();
    void currentRegulatorFollowsBandwidth();
    void readEditSaveAgainstController();
    void dependentClampIsAnUnsavedEdit();

private:
    std::unique_ptr<kvtest::WorkingFolder> m_folder;
};

void TstMainWindowBinding::init()
{
    m_folder = std::make_unique<kvtest::WorkingFolder>();
    QVERIFY(m_folder->isValid());
}

void TstMainWindowBinding::cleanup()
{
    m_folder.reset();
}

void TstMainWindowBinding::tabsAfterConstruction()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    Kestrovaine* model = window.device();

    QCOMPARE(ParameterBinding::nameLabel(ui->currentRegulatorKp)->text(), QStringLiteral("Current Regulator Kp"));
    QCOMPARE(ParameterBinding::nameLabel(ui->horizontalWidget_3)->text(),
             QStringLiteral("Enable Virtual Freewheeling"));
    QCOMPARE(ui->ratedMotorPowerLabel->suffix(), QStringLiteral(" W"));
    QCOMPARE(ui->ratedMotorPowerLabel->maximum(), 65535.0);
    QCOMPARE(ui->comboBox->itemText(0), QStringLiteral("[0] Hall sensor"));

    // The initial values are shown, and nothing is marked before a read.
    verifyWidgetsShowParameters(ui, model);
    QCOMPARE(markedLabels(ui), QStringList());
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(ui->numUnsaved->value(), 0);
}

void TstMainWindowBinding::markersThroughTheDeviceModel()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    Kestrovaine* model = window.device();
    model->setValid(true);

    // A read-all of a controller holding raw 2000 in register 182 (0.49 V
    // shown), 12000 W in Max Power Limit and in Reference PAS Power (which
    // the program keeps at the power limit), and a value that is no key of
    // register 77; every other writeable register as it shows within the
    // limits the registers it refers to give it. One reply stores them.
    const QMap<int, int> controller{ { 182, 2000 }, { 73, 12000 }, { 122, 12000 }, { 77, 7 }, { 212, 0 } };
    model->beginReplyStore();
    for (int address : model->dependencyOrder()) {
        const Parameter* parameter = model->getParameter(address);
        if (parameter->isWriteable())
            model->storeReadWord(address,
                                 controller.value(address, parameter->heldRegisterValue(parameter->getRegisterValue())));
    }
    model->endReplyStore();

    for (auto it = controller.cbegin(); it != controller.cend(); ++it)
        QCOMPARE(model->getParameter(it.key())->getRegisterValue(), it.value());
    QCOMPARE(ui->doubleSpinBox_torque_offset->value(), 0.49);
    QCOMPARE(ui->ratedMotorPowerLabel->value(), 12000.0);
    QCOMPARE(ui->highAssistPowerTorqueThrottleSpinbox->value(), 12000.0);
    QCOMPARE(ui->comboBox->currentIndex(), -1);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(markedLabels(ui), QStringList());
    for (QPushButton* button : saveButtons(ui))
        QCOMPARE(button->text(), QStringLiteral("Save Parameters"));

    // An edit marks its rows and the Save buttons (Reference PAS Power
    // follows the power limit); undoing it clears them. The user edits once
    // the corrections after the reply have run.
    QCoreApplication::processEvents();
    ui->ratedMotorPowerLabel->setValue(11000);
    QCOMPARE(markedLabels(ui), QStringList({ "ratedMotorPowerWidget", "widget_84", "widget_vehicle_max_pas_power" }));
    for (QPushButton* button : saveButtons(ui))
        QCOMPARE(button->text(), QStringLiteral("**Save Parameters"));
    QCOMPARE(ui->numUnsaved->value(), 2);
    ui->highAssistPowerTorqueThrottleSpinbox->setValue(12000);
    QCOMPARE(markedLabels(ui), QStringList());
    for (QPushButton* button : saveButtons(ui))
        QCOMPARE(button->text(), QStringLiteral("Save Parameters"));
    QCOMPARE(ui->numUnsaved->value(), 0);

    // One bit of a bit vector marks only its own check box.
    ui->checkBoxReverseEnable->setChecked(true);
    QCOMPARE(markedLabels(ui), QStringList({ "reverseEnable" }));
    QVERIFY(ParameterBinding::nameLabel(ui->reverseEnable)->text().startsWith(QStringLiteral("Enable Reverse")));
}

void TstMainWindowBinding::gateWithoutConnection()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    QVERIFY(!window.controllerCountsConnected());
    QVERIFY(!ui->saveParamsBasic->isEnabled());
    QVERIFY(!ui->restore->isEnabled());

    const QList<QWidget*> gated{ ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsPedalAssist,
                                 ui->saveParamsTemperature, ui->writeAllDev, ui->autotuneWizard, ui->readAll,
                                 ui->readAllTemperature, ui->AccessLevelBox };
    QMap<QWidget*, bool> before;
    for (QWidget* w : gated)
        before.insert(w, w->isEnabled());
    const bool exportBefore = ui->exportXML->isEnabled();

    window.device()->setValid(true);
    // Not connected: the save, read, export, autotune and access controls
    // stay as they are; the snapshot is taken and Restore follows it.
    for (QWidget* w : gated)
        QVERIFY2(w->isEnabled() == before.value(w), qPrintable(w->objectName()));
    QCOMPARE(ui->exportXML->isEnabled(), exportBefore);
    QVERIFY(window.device()->areFirstReadValuesSaved());
    for (QPushButton* b : { ui->restore, ui->restoreAdvanced, ui->restorePedalAssist, ui->restoreTemperature })
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
}

void TstMainWindowBinding::checkBoxesUnlockTheirSpinBoxes()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    Parameter* features = window.device()->getParameter(212);

    // Register 212 bit 6: the check box follows a value that arrives, and
    // so does the freewheeling current box it unlocks.
    features->setRegisterValue(1 << 6);
    QVERIFY(ui->checkBox->isChecked());
    QVERIFY(ui->doubleSpinBox_27->isEnabled());
    features->setRegisterValue(0);
    QVERIFY(!ui->checkBox->isChecked());
    QVERIFY(!ui->doubleSpinBox_27->isEnabled());
    ui->checkBox->setChecked(true);
    QVERIFY(ui->doubleSpinBox_27->isEnabled());
    QCOMPARE(features->getRegisterValue(), 1 << 6);

    // The rated-voltage box is bound to no register.
    QVERIFY(!ui->ratedSystemVoltageCheckBox->isChecked());
    QVERIFY(!ui->doubleSpinBox_3->isEnabled());
    ui->ratedSystemVoltageCheckBox->setChecked(true);
    QVERIFY(ui->doubleSpinBox_3->isEnabled());
    ui->ratedSystemVoltageCheckBox->setChecked(false);
    QVERIFY(!ui->doubleSpinBox_3->isEnabled());
}

void TstMainWindowBinding::currentRegulatorFollowsBandwidth()
{
    MainWindow window(nullptr, false);
    Ui::MainWindow* ui = window.form();
    Parameter* bandwidth = window.device()->getParameter(51);
    QDoubleSpinBox* kp = ui->currentRegulatorKp->findChild<QDoubleSpinBox*>();
    QDoubleSpinBox* ki = ui->currentRegulatorKi->findChild<QDoubleSpinBox*>();

    QCOMPARE(kp->isEnabled(), bandwidth->getRegisterValue() == 0);
    bandwidth->setRegisterValue(0);
    QVERIFY(kp->isEnabled());
    QVERIFY(ki->isEnabled());
    ui->doubleSpinBox->setValue(1500);
    QCOMPARE(bandwidth->getRegisterValue(), 1500);
    QVERIFY(!kp->isEnabled());
    QVERIFY(!ki->isEnabled());
}

void TstMainWindowBinding::readEditSaveAgainstController()
{
    ksim::Simulator sim;
    const QString port = m_folder->filePath(QStringLiteral("ttyKV"));
    QVERIFY(kvtest::startSimulator(sim, port));
    sim.setReg(182, 2000);
    sim.setReg(73, 12000);
    // Register 155's scale follows 73: 20 A at this power limit (a word
    // outside 155's limits would read as an unsaved correction).
    sim.setReg(155, 328);
    sim.setReg(122, 12000);
    sim.setReg(77, 7);

    MainWindow window(nullptr, false);
    kvtest::ModalCloser closer;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* model = window.device();

    // With the controller connected and read the gate opens the editing
    // controls (the wait ends once the model is valid and Save is open).
    QVERIFY(kvtest::connectWindow(window, port, kvtest::Ready::ValuesValid));
    QVERIFY(ui->writeAllDev->isEnabled());
    QVERIFY(ui->restore->isEnabled());

    // The Read shows the controller's values and marks nothing.
    QCOMPARE(model->getParameter(182)->getRegisterValue(), 2000);
    QCOMPARE(model->getParameter(73)->getRegisterValue(), 12000);
    QCOMPARE(model->getParameter(77)->getRegisterValue(), 7);
    QCOMPARE(ui->ratedMotorPowerLabel->value(), 12000.0);
    QCOMPARE(ui->comboBox->currentIndex(), -1);
    verifyWidgetsShowParameters(ui, model);
    QCOMPARE(markedLabels(ui), QStringList());
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(ui->numUnsaved->value(), 0);

    // An edit shows the marker (and Reference PAS Power follows) ...
    ui->ratedMotorPowerLabel->setValue(11000);
    QCOMPARE(markedLabels(ui), QStringList({ "ratedMotorPowerWidget", "widget_84", "widget_vehicle_max_pas_power" }));
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("**Save Parameters"));

    // ... and Save writes it and clears the marker.
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(73)), 11000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(122)), 11000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(markedLabels(ui), QStringList(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(ui->saveParamsBasic->text(), QStringLiteral("Save Parameters"), 10000);
    QCOMPARE(ui->numUnsaved->value(), 0);
    // What was only shown went back unchanged.
    QCOMPARE(int(sim.reg(182)), 2000);
    QCOMPARE(int(sim.reg(77)), 7);
    QCOMPARE(closer.titles, QStringList());
}

// Basic Setup: Max Battery Current (register 155) is stored relative to Max
// Power Limit (73). With the limit raised from 1000 W to 5000 W the word
// 3932 (20 A before) stands for 100 A, above the 96.5 A limit, and moves to
// the limit. The controller keeps 3932 until Save writes the moved value, so
// the row shows "**", the count holds it, and Save writes it.
void TstMainWindowBinding::dependentClampIsAnUnsavedEdit()
{
    ksim::Simulator sim;
    const QString port = m_folder->filePath(QStringLiteral("ttyKV"));
    QVERIFY(kvtest::startSimulator(sim, port));
    MainWindow window(nullptr, false);
    kvtest::ModalCloser closer;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* model = window.device();
    QVERIFY(kvtest::connectWindow(window, port, kvtest::Ready::ValuesValid));
    QCOMPARE(int(sim.reg(155)), 3932);
    QCOMPARE(model->getParameter(155)->getRegisterValue(), 3932);
    QCOMPARE(ui->doubleSpinBox_26->value(), 20.0);
    QVERIFY(model->getUnsavedValues().isEmpty());

    ui->tabWidget->setCurrentWidget(ui->releaseScreen);
    ui->ratedMotorPowerLabel->setFocus();
    ui->ratedMotorPowerLabel->selectAll();
    QTest::keyClicks(ui->ratedMotorPowerLabel, QStringLiteral("5000"));
    QTest::keyClick(ui->ratedMotorPowerLabel, Qt::Key_Enter);
    QCOMPARE(model->getParameter(73)->getRegisterValue(), 5000);

    Parameter* battery = model->getParameter(155);
    QCOMPARE(battery->getValue(), 96.5);
    QCOMPARE(ui->doubleSpinBox_26->value(), 96.5);
    const int moved = battery->getRegisterValue();
    QCOMPARE(moved, 3794);
    QVERIFY(markedLabels(ui).contains(QStringLiteral("maxCurrent")));
    QVERIFY(ParameterBinding::nameLabel(ui->maxCurrent)->text().endsWith(QStringLiteral("**")));
    QVERIFY(model->getUnsavedValues().contains(155));
    QCOMPARE(ui->numUnsaved->value(), model->getUnsavedValues().size());

    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(155)), moved, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(73)), 5000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(ui->saveParamsBasic->text(), QStringLiteral("Save Parameters"), 10000);
    QCOMPARE(markedLabels(ui), QStringList());
    QCOMPARE(ui->numUnsaved->value(), 0);
    QCOMPARE(closer.titles, QStringList());
}

QTEST_MAIN(TstMainWindowBinding)
#include "tst_mainwindowbinding.moc"
