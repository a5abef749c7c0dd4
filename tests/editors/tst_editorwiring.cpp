// The editors as the main window uses them: the torque and assist suffixes on
// the form's boxes, the custom parameter editor behind "Edit Parameters...",
// the unsaved list behind the Dev Screen button, and the editor's Save
// reaching the simulated controller.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

#include "bitparameterdisplay.h"
#include "customparameteredit.h"
#include "kestrovaine.h"
#include "ksim.h"
#include "listunsavedparams.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterdisplay.h"
#include "pastab.h"
#include "spinboxwrapper.h"
#include "ui_mainwindow.h"

using Pairs = QList<std::pair<int, int> >;

namespace {

// Runs the action on each application-modal window that opens (the custom
// parameter editor, which is one too, is left alone).
class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(QWidget*)> action)
        : m_action(std::move(action))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || qobject_cast<CustomParameterEdit*>(modal))
                return;
            titles << modal->windowTitle();
            m_action(modal);
        });
        m_timer.start(20);
    }

    QStringList titles;

private:
    std::function<void(QWidget*)> m_action;
    QTimer m_timer;
};

CustomParameterEdit* editorOf(MainWindow& window)
{
    const QList<CustomParameterEdit*> editors = window.findChildren<CustomParameterEdit*>();
    return editors.size() == 1 ? editors.first() : nullptr;
}

} // namespace

class TestEditorWiring : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        qputenv("KESTROVAINE_EXTRA_PORTS", QByteArray());
    }

    void cleanup()
    {
        QDir::setCurrent(previousDir);
        dir.reset();
    }

    // The five current boxes show the torque with the motor's Kv and follow
    // both registers.
    void torqueSuffixes()
    {
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Kestrovaine* device = window.device();
        // The tabs' boxes are bound (units suffix " A") before the decorations
        // are made; the Dashboard's motor current box has its own suffix.
        const QList<QDoubleSpinBox*> boxes = {ui->doubleSpinBox_6, ui->doubleSpinBox_7, ui->doubleSpinBox_23,
                                              ui->doubleSpinBox_27};
        for (QDoubleSpinBox* box : boxes) {
            QCOMPARE(box->suffix(),
                     SpinBoxWrapper::torqueSuffix(QStringLiteral(" A"), box->value(), ui->KvValue->value()));
        }
        QVERIFY(ui->doubleSpinBox_18->suffix().endsWith(
            SpinBoxWrapper::torqueSuffix(QString(), ui->doubleSpinBox_18->value(), ui->KvValue->value())));

        // Kv 10 RPM/V (scale p[70]: raw = 10 x p[70]) and 40 A give 38.2 Nm.
        device->getParameter(72)->setValue(10.0);
        QCOMPARE(ui->KvValue->value(), 10.0);
        device->getParameter(71)->setValue(40.0);
        QCOMPARE(ui->doubleSpinBox_6->value(), 40.0);
        QCOMPARE(ui->doubleSpinBox_6->suffix(), QStringLiteral(" A  (38.2 Nm)"));
        device->getParameter(72)->setValue(20.0);
        QCOMPARE(ui->doubleSpinBox_6->suffix(), QStringLiteral(" A  (19.1 Nm)"));
        // The suffix only decorates: the register keeps what it was given.
        QCOMPARE(device->getParameter(71)->getValue(), 40.0);
    }

    // The assist boxes show watts for a cadence sensor and multiples of the
    // torque assist multiplier for any other, as register 211 changes.
    void assistSuffixesFollowSensorType()
    {
        MainWindow window(nullptr, false);
        Ui::MainWindow* ui = window.form();
        Parameter* sensorType = window.device()->getParameter(211);
        QCOMPARE(window.pasSetup()->assistWrappers().size(), 3);
        const QList<QDoubleSpinBox*> boxes = {ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                              ui->highAssistPowerPASSpinbox};
        ui->vehicleMaxPasPowerSpinbox->setValue(500);
        ui->torque_pedalgain_spinbox->setValue(2.5);
        ui->lowAssistPowerSpinbox->setValue(0.35);

        struct Case { int type; SpinBoxWrapper::WrapperType wrapper; };
        const QList<Case> cases = {{0, SpinBoxWrapper::Power},      {2, SpinBoxWrapper::Multiplier},
                                   {1, SpinBoxWrapper::Power},      {5, SpinBoxWrapper::Multiplier},
                                   {4, SpinBoxWrapper::Power},      {9, SpinBoxWrapper::Multiplier},
                                   {6, SpinBoxWrapper::Power},      {3, SpinBoxWrapper::Multiplier}};
        for (const Case& c : cases) {
            sensorType->setRegisterValue(c.type);
            for (SpinBoxWrapper* wrapper : window.pasSetup()->assistWrappers())
                QCOMPARE(wrapper->wrapperType(), c.wrapper);
            for (QDoubleSpinBox* box : boxes) {
                const QString expected = c.wrapper == SpinBoxWrapper::Power
                    ? SpinBoxWrapper::powerSuffix(box->value(), ui->vehicleMaxPasPowerSpinbox->value())
                    : SpinBoxWrapper::multiplierSuffix(box->value(), ui->torque_pedalgain_spinbox->value());
                QCOMPARE(box->suffix(), expected);
            }
            QCOMPARE(ui->lowAssistPowerSpinbox->suffix(),
                     c.wrapper == SpinBoxWrapper::Power ? QStringLiteral(" (175 W)") : QStringLiteral(" (0.90 X)"));
        }
    }

    // "Edit Parameters..." shows the one editor the window made; its rows
    // stay from one showing to the next.
    void editorBehindTheMenu()
    {
        MainWindow window(nullptr, false);
        CustomParameterEdit* editor = editorOf(window);
        QVERIFY(editor);
        QVERIFY(editor->isHidden());
        window.form()->editParameter->trigger();
        QVERIFY(editor->isVisible());
        editor->addSelectedParameters(Pairs{{55, -1}, {212, 6}});
        editor->closeEditor();
        QVERIFY(editor->isHidden());
        window.form()->editParameter->trigger();
        QVERIFY(editor->isVisible());
        QCOMPARE(editorOf(window), editor);
        QCOMPARE(editor->numericRows(), QList<int>{55});
        QCOMPARE(editor->bitRows(), (Pairs{{212, 6}}));
        editor->closeEditor();
    }

    // The Dev Screen's button lists the edited registers and changes nothing.
    void unsavedListBehindTheButton()
    {
        MainWindow window(nullptr, false);
        Kestrovaine* device = window.device();
        device->setValid(true);
        // Read from the controller, then edited.
        device->beginReplyStore();
        device->storeReadWord(91, 20);
        device->endReplyStore();
        device->getParameter(91)->setRegisterValue(95);
        const QMap<int, int> unsaved = device->getUnsavedValues();
        QVERIFY(unsaved.contains(91));

        QStringList listed;
        ModalWatcher watcher([&listed](QWidget* modal) {
            if (ListUnsavedParams* list = qobject_cast<ListUnsavedParams*>(modal))
                listed = list->findChild<QTextEdit*>("unsaved_list")->toPlainText().split(QLatin1Char('\n'));
            modal->close();
        });
        QTest::mouseClick(window.form()->list_unsaved, Qt::LeftButton);
        QCOMPARE(watcher.titles, QStringList{"List of All Unsaved Parameters"});
        QVERIFY(listed.contains(
            QStringLiteral("91    Motor Foldback Starting Temperature             20      --->  95    deg C")));
        QCOMPARE(listed.size(), unsaved.size());
        QCOMPARE(device->getUnsavedValues(), unsaved);
        QVERIFY(window.findChildren<ListUnsavedParams*>().isEmpty());
    }

    // Rows added in the window's editor, edited, and saved with the editor's
    // Save reach the controller; Read brings the controller's values back.
    void editorSaveAndReadAgainstController()
    {
        ksim::Simulator sim;
        const QString port = dir->filePath(QStringLiteral("ttyKV"));
        std::string error;
        QVERIFY2(sim.start(port.toStdString(), &error), error.c_str());
        QVERIFY2(sim.loadProfile(KV_KSIM_PROFILE, &error), error.c_str());
        qputenv("KESTROVAINE_EXTRA_PORTS", port.toLocal8Bit());

        MainWindow window(nullptr, false);
        ModalWatcher errors([](QWidget* modal) { modal->close(); });
        Kestrovaine* device = window.device();
        const int index = window.portSelector()->findText(port);
        QVERIFY(index > 0);
        window.portSelector()->setCurrentIndex(index);
        window.initControllerConnectionMonitor();
        QTRY_VERIFY_WITH_TIMEOUT(device->isValid(), 30000);

        window.form()->editParameter->trigger();
        CustomParameterEdit* editor = editorOf(window);
        QPushButton* save = editor->findChild<QPushButton*>("write");
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 10000);
        editor->addSelectedParameters(Pairs{{55, -1}, {212, 6}});
        QDoubleSpinBox* ki = editor->findChild<ParameterDisplay*>()->findChild<QDoubleSpinBox*>("value");
        QCheckBox* freewheel = editor->findChild<BitParameterDisplay*>()->findChild<QCheckBox*>("value");
        const int features = int(sim.reg(212)) ^ (1 << 6);
        ki->setValue(70000);
        freewheel->click();
        QVERIFY(device->getUnsavedValues().contains(55));
        QVERIFY(device->getUnsavedValues().contains(212));

        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(55)), 2188, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.reg(212)), features, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.flashReg(55)), 2188, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(device->getUnsavedValues().isEmpty(), 10000);

        // A change in the controller comes back with Read and shows in the row.
        sim.setReg(55, 100);
        QTest::mouseClick(editor->findChild<QPushButton*>("read"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ki->value(), 3200.0, 10000);
        QCOMPARE(device->getParameter(55)->getRegisterValue(), 100);
        QCOMPARE(errors.titles, QStringList());
        editor->closeEditor();
    }
};

QTEST_MAIN(TestEditorWiring)
#include "tst_editorwiring.moc"
