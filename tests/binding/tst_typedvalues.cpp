// Values typed into the spin boxes bound to registers, key by key as a user
// types them, on the real window against the simulated controller: a row of
// a tab, an assist-level box of the PAS tab, the Dev Screen's value box, a row
// of the custom parameter editor and a box of the autotune wizard's first
// page. A typed number is taken when the typing ends (Enter, leaving the box,
// a pause) and set to the nearest value the register holds; the text is
// never rewritten while the user is still typing; arrows and the wheel step
// at once; nothing reaches the controller before Save.

#include <QTest>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>

#include <memory>

#include "autotunewizard.h"
#include "connectedwindow.h"
#include "customparameteredit.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "typedvalueentry.h"
#include "ui_mainwindow.h"

namespace {

// Where the box is.
enum class Place { AdvancedRow, PasAssistHigh, DevScreen, EditorRow, WizardKv };

// How the typing ends.
enum class Finish { Enter, LeaveBox, Pause };

// Comfortably longer than the pause that takes a typed value.
constexpr int PAUSE_WAIT_MS = TypedValueEntry::PauseMs + 400;

// Write requests the simulator saw, to any register.
int writesSeen(const ksim::Simulator& sim)
{
    int count = 0;
    for (const ksim::LogEntry& entry : sim.log())
        count += entry.request.size() > 1 && entry.request[1] == 0x10;
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Finish)

class TstTypedValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyBoundBoxWaitsForTheEndOfTyping();
    void typedValueTakenWhenTypingEnds_data();
    void typedValueTakenWhenTypingEnds();
    void arrowsAndWheelStepAtOnce_data();
    void arrowsAndWheelStepAtOnce();

private:
    QDoubleSpinBox* boxAt(Place place);
    int addressAt(Place place) const;
    // A widget of the box's window that takes the focus from it.
    QWidget* elsewhere(Place place);
    bool focusBox(QDoubleSpinBox* box);
    // The editor and the wizard are modal: each is open only for its rows.
    void openWindowOf(Place place);
    // The controller holds raw at the address, and the model has read it.
    void startFrom(int address, int raw);

    std::unique_ptr<kvtest::ControllerFixture> m_controller;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<kvtest::BoxAnswerer> m_boxes;
    QPointer<AutotuneWizard> m_wizard;
};

void TstTypedValues::initTestCase()
{
    m_controller = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(m_controller->start(QStringLiteral("ttyTyped")));
    ksim::Simulator& sim = m_controller->sim;
    // A KM5S display with the assist level chosen on it (the assist-level
    // boxes are editable only so).
    sim.setReg(66, 8);
    sim.setReg(76, 8);
    sim.setReg(210, 2);

    m_window = std::make_unique<MainWindow>(nullptr, false);
    m_boxes = std::make_unique<kvtest::BoxAnswerer>();
    QVERIFY(m_controller->connectWindow(*m_window, kvtest::Ready::ValuesValid));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    Ui::MainWindow* ui = m_window->form();
    ui->addressInput->setValue(addressAt(Place::DevScreen));

    auto* editor = m_window->findChild<CustomParameterEdit*>();
    QVERIFY(editor);
    editor->addSelectedParameters(QList<std::pair<int, int>>{ { addressAt(Place::EditorRow), -1 } });

    // Autostart Max RPM 39 (raw 15, steps of 60 / 23 RPM), Assist Level
    // High 1.00 (raw 4096).
    QCOMPARE(boxAt(Place::AdvancedRow)->text(), QStringLiteral("39 RPM"));
    QCOMPARE(boxAt(Place::PasAssistHigh)->cleanText(), QStringLiteral("1.00"));
    QVERIFY(boxAt(Place::PasAssistHigh)->isEnabled());
    QCOMPARE(boxAt(Place::EditorRow)->cleanText(), QStringLiteral("39"));
    QVERIFY(m_window->device()->getUnsavedValues().isEmpty());
}

void TstTypedValues::cleanupTestCase()
{
    m_window.reset();
    m_boxes.reset();
    m_controller.reset();
}

// Every row starts from the controller's value, with nothing unsaved.
void TstTypedValues::init()
{
    Kestrovaine* model = m_window->device();
    for (Place place : { Place::AdvancedRow, Place::PasAssistHigh, Place::WizardKv }) {
        const int address = addressAt(place);
        m_controller->sim.setRegAndFlash(address, m_controller->sim.reg(address));
        model->getParameter(address)->setRegisterValue(m_controller->sim.reg(address));
        // The controller keeps it in flash as well.
        model->setMatchesSaved(address);
    }
    QCoreApplication::processEvents();
    QVERIFY(model->getUnsavedValues().isEmpty());
    m_controller->sim.clearLog();
}

void TstTypedValues::cleanup()
{
    delete m_wizard;
    m_window->findChild<CustomParameterEdit*>()->hide();
    QCOMPARE(m_boxes->texts, QStringList());
}

void TstTypedValues::openWindowOf(Place place)
{
    if (place == Place::EditorRow) {
        m_window->launchCustomParameterEdit();
        QVERIFY(QTest::qWaitForWindowExposed(m_window->findChild<CustomParameterEdit*>()));
    } else if (place == Place::WizardKv) {
        m_wizard = new AutotuneWizard(m_window->device(), m_window->linkEngine(), m_window.get());
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard));
        // Kv 7.50: raw 360 in steps of 1 / 48 RPM/V.
        QCOMPARE(boxAt(place)->cleanText(), QStringLiteral("7.50"));
    }
}

QDoubleSpinBox* TstTypedValues::boxAt(Place place)
{
    Ui::MainWindow* ui = m_window->form();
    switch (place) {
    case Place::AdvancedRow:
        return ui->doubleSpinBox_56;
    case Place::PasAssistHigh:
        return ui->highAssistPowerPASSpinbox;
    case Place::DevScreen:
        return ui->valueDisplay;
    case Place::EditorRow:
        return m_window->findChild<CustomParameterEdit*>()->findChild<QDoubleSpinBox*>(QStringLiteral("value"));
    case Place::WizardKv:
        return m_wizard->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"));
    }
    return nullptr;
}

int TstTypedValues::addressAt(Place place) const
{
    switch (place) {
    case Place::PasAssistHigh:
        return 250;
    case Place::WizardKv:
        return 72;
    default:
        return 108;   // Autostart Max RPM
    }
}

QWidget* TstTypedValues::elsewhere(Place place)
{
    Ui::MainWindow* ui = m_window->form();
    switch (place) {
    case Place::AdvancedRow:
        return ui->readAllAdvanced;
    case Place::PasAssistHigh:
        return ui->restorePedalAssist;
    case Place::DevScreen:
        return ui->addressInput;
    case Place::EditorRow:
        return m_window->findChild<CustomParameterEdit*>()->findChild<QPushButton*>(QStringLiteral("read"));
    case Place::WizardKv:
        return m_wizard->findChild<QDoubleSpinBox*>(QStringLiteral("RsValue"));
    }
    return nullptr;
}

bool TstTypedValues::focusBox(QDoubleSpinBox* box)
{
    // The offscreen platform does not always activate a modal window shown
    // again: the application is told which window is active.
    const bool focused = QTest::qWaitFor(
        [box]() {
            if (!box->hasFocus()) {
                box->window()->activateWindow();
                if (!box->window()->isActiveWindow())
                    QApplication::setActiveWindow(box->window());
                box->setFocus(Qt::OtherFocusReason);
            }
            return box->hasFocus();
        },
        5000);
    box->selectAll();
    return focused;
}

void TstTypedValues::startFrom(int address, int raw)
{
    Parameter* parameter = m_window->device()->getParameter(address);
    if (parameter->getRegisterValue() == raw)
        return;
    m_controller->sim.setRegAndFlash(address, uint16_t(raw));
    m_window->linkEngine()->oneRead(address);
    QTRY_COMPARE_WITH_TIMEOUT(parameter->getRegisterValue(), raw, 5000);
    // The controller keeps it in flash as well.
    m_window->device()->setMatchesSaved(address);
    QVERIFY(m_window->device()->getUnsavedValues().isEmpty());
    m_controller->sim.clearLog();
}

// Every value box of the four editable tabs (the graphs' and the voltage
// slider's registers among them) and the Dev Screen's value box take typed
// values only when the typing ends, whatever the form gave them.
void TstTypedValues::everyBoundBoxWaitsForTheEndOfTyping()
{
    Ui::MainWindow* ui = m_window->form();
    QList<QDoubleSpinBox*> boxes{ ui->valueDisplay };
    for (QWidget* content : { ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                              ui->temperatureParameters }) {
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            if (!ParameterBinding::containerKey(widget, nullptr))
                continue;
            if (auto* box = widget->findChild<QDoubleSpinBox*>())
                boxes << box;
        }
    }
    QVERIFY(boxes.size() > 80);
    for (QDoubleSpinBox* box : std::as_const(boxes)) {
        QVERIFY2(TypedValueEntry::of(box), qPrintable(box->objectName()));
        QVERIFY2(!box->keyboardTracking(), qPrintable(box->objectName()));
    }
}

void TstTypedValues::typedValueTakenWhenTypingEnds_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("start");
    // Typed with a pause between the pieces.
    QTest::addColumn<QStringList>("pieces");
    // The register's value after each of those pauses.
    QTest::addColumn<QList<int>>("rawAfterPauses");
    QTest::addColumn<Finish>("finish");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // 45 RPM lies between raw 17 (44.3 RPM) and raw 18 (47.0 RPM).
    QTest::newRow("Advanced Setup row, 39 -> 45, Enter")
        << Place::AdvancedRow << 15 << QStringList{ "45" } << QList<int>{} << Finish::Enter << 17 << "44";
    QTest::newRow("Advanced Setup row, 39 -> 45, leaving the box")
        << Place::AdvancedRow << 15 << QStringList{ "45" } << QList<int>{} << Finish::LeaveBox << 17 << "44";
    QTest::newRow("Advanced Setup row, 39 -> 45, pause")
        << Place::AdvancedRow << 15 << QStringList{ "45" } << QList<int>{} << Finish::Pause << 17 << "44";
    // A pause after "4" takes 4 (raw 2, 5.2 RPM) but leaves "4" to type on.
    QTest::newRow("Advanced Setup row, 4, pause, 5, Enter")
        << Place::AdvancedRow << 15 << QStringList{ "4", "5" } << QList<int>{ 2 } << Finish::Enter << 17 << "44";
    // Assist levels in steps of 1 / 4096.
    QTest::newRow("PAS assist box, 1.00 -> 0.9, Enter")
        << Place::PasAssistHigh << 4096 << QStringList{ "0.9" } << QList<int>{} << Finish::Enter << 3686 << "0.90";
    QTest::newRow("PAS assist box, 1.00 -> 0.9, pause")
        << Place::PasAssistHigh << 4096 << QStringList{ "0.9" } << QList<int>{} << Finish::Pause << 3686 << "0.90";
    QTest::newRow("PAS assist box, 0.00 -> 0.75, Enter")
        << Place::PasAssistHigh << 0 << QStringList{ "0.75" } << QList<int>{} << Finish::Enter << 3072 << "0.75";
    QTest::newRow("PAS assist box, 0.00 -> 0., pause, 75, leaving the box")
        << Place::PasAssistHigh << 0 << QStringList{ "0.", "75" } << QList<int>{ 0 } << Finish::LeaveBox << 3072
        << "0.75";
    QTest::newRow("Dev Screen value box, 39 -> 45, Enter")
        << Place::DevScreen << 15 << QStringList{ "45" } << QList<int>{} << Finish::Enter << 17 << "44";
    QTest::newRow("Dev Screen value box, 39 -> 45, pause")
        << Place::DevScreen << 15 << QStringList{ "45" } << QList<int>{} << Finish::Pause << 17 << "44";
    QTest::newRow("editor row, 39 -> 45, Enter")
        << Place::EditorRow << 15 << QStringList{ "45" } << QList<int>{} << Finish::Enter << 17 << "44";
    QTest::newRow("editor row, 39 -> 45, pause")
        << Place::EditorRow << 15 << QStringList{ "45" } << QList<int>{} << Finish::Pause << 17 << "44";
    // Kv 11.1 RPM/V: raw 533 (11.104), shown with two decimals.
    QTest::newRow("wizard's Kv box, 7.50 -> 11.1, Enter")
        << Place::WizardKv << 360 << QStringList{ "11.1" } << QList<int>{} << Finish::Enter << 533 << "11.10";
    QTest::newRow("wizard's Kv box, 7.50 -> 11.1, leaving the box")
        << Place::WizardKv << 360 << QStringList{ "11.1" } << QList<int>{} << Finish::LeaveBox << 533 << "11.10";
    QTest::newRow("wizard's Kv box, 7.50 -> 11.1, pause")
        << Place::WizardKv << 360 << QStringList{ "11.1" } << QList<int>{} << Finish::Pause << 533 << "11.10";
}

void TstTypedValues::typedValueTakenWhenTypingEnds()
{
    QFETCH(Place, place);
    QFETCH(int, start);
    QFETCH(QStringList, pieces);
    QFETCH(QList<int>, rawAfterPauses);
    QFETCH(Finish, finish);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    ksim::Simulator& sim = m_controller->sim;
    Kestrovaine* model = m_window->device();
    const int address = addressAt(place);
    Parameter* parameter = model->getParameter(address);
    startFrom(address, start);
    QVERIFY(start != raw);
    openWindowOf(place);
    if (QTest::currentTestFailed())
        return;
    QDoubleSpinBox* box = boxAt(place);
    QVERIFY(box);
    QVERIFY(box->isEnabled());
    QVERIFY(focusBox(box));

    QString typed;
    int held = start;
    for (int i = 0; i < pieces.size(); ++i) {
        for (const QChar key : pieces.at(i)) {
            QTest::keyClicks(box, QString(key));
            typed += key;
            // Every key lands in the text as typed; the register is not
            // touched keystroke by keystroke.
            QCOMPARE(box->cleanText(), typed);
            QCOMPARE(parameter->getRegisterValue(), held);
        }
        if (i + 1 < pieces.size()) {
            // A pause takes the number so far and leaves the text alone.
            QTest::qWait(PAUSE_WAIT_MS);
            held = rawAfterPauses.at(i);
            QCOMPARE(parameter->getRegisterValue(), held);
            QCOMPARE(box->cleanText(), typed);
            QCOMPARE(box->findChild<QLineEdit*>()->cursorPosition(), int(box->prefix().size() + typed.size()));
        }
    }

    switch (finish) {
    case Finish::Enter:
        QTest::keyClick(box, Qt::Key_Enter);
        break;
    case Finish::LeaveBox:
        elsewhere(place)->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(!box->hasFocus());
        break;
    case Finish::Pause:
        QTest::qWait(PAUSE_WAIT_MS);
        // Taken, while the text stays as typed: the user may type on.
        QCOMPARE(parameter->getRegisterValue(), raw);
        QCOMPARE(box->cleanText(), typed);
        QVERIFY(box->text().endsWith(box->suffix()));
        QVERIFY(box->hasFocus());
        // Enter then shows the register's value.
        QTest::keyClick(box, Qt::Key_Enter);
        break;
    }

    // The nearest value the register holds, in the register and the box.
    QCOMPARE(parameter->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QCOMPARE(box->value(), parameter->getValue());
    // An unsaved edit: the controller has seen no write and holds its value.
    QVERIFY(model->getUnsavedValues().contains(address));
    QCOMPARE(writesSeen(sim), 0);
    QCOMPARE(int(sim.reg(address)), start);
}

void TstTypedValues::arrowsAndWheelStepAtOnce_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("wheel");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // One step of 0.1 up from 1.00 (raw 4506); one of 1.0 up from Kv 7.50.
    QTest::newRow("PAS assist box, arrow up") << Place::PasAssistHigh << 4096 << false << 4506 << "1.10";
    QTest::newRow("PAS assist box, wheel") << Place::PasAssistHigh << 4096 << true << 4506 << "1.10";
    QTest::newRow("wizard's Kv box, arrow up") << Place::WizardKv << 360 << false << 408 << "8.50";
    QTest::newRow("wizard's Kv box, wheel") << Place::WizardKv << 360 << true << 408 << "8.50";
}

void TstTypedValues::arrowsAndWheelStepAtOnce()
{
    QFETCH(Place, place);
    QFETCH(int, start);
    QFETCH(bool, wheel);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    Kestrovaine* model = m_window->device();
    const int address = addressAt(place);
    Parameter* parameter = model->getParameter(address);
    startFrom(address, start);
    openWindowOf(place);
    if (QTest::currentTestFailed())
        return;
    QDoubleSpinBox* box = boxAt(place);
    QVERIFY(focusBox(box));

    if (wheel) {
        const QPointF inside(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent event(inside, box->mapToGlobal(inside), QPoint(), QPoint(0, QWheelEvent::DefaultDeltasPerStep),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &event);
    } else {
        QTest::keyClick(box, Qt::Key_Up);
    }
    // At once, with no pause and no Enter.
    QCOMPARE(parameter->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(model->getUnsavedValues().contains(address));
    QCOMPARE(writesSeen(m_controller->sim), 0);
}

QTEST_MAIN(TstTypedValues)
#include "tst_typedvalues.moc"
