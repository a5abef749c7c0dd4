// Values typed into the spin boxes bound to registers, key by key as a user
// types them, on the real window against the simulated controller: rows of
// the tabs (Basic and Advanced Setup, the PAS assist boxes, Temperature), the
// Dev Screen's value box, rows of the custom parameter editor, the boxes of
// the autotune wizard's first page and the rows of its failed spinning test
// page. A number being typed is the user's until the entry ends:
// - it is taken only on Enter, on leaving the box or by an action that uses
//   the values (Save, a menu by its shortcut, closing the window or the
//   dialog), never by a timer;
// - a value that arrives meanwhile becomes the register's and the box's
//   value, while the typed text stays;
// - a number beyond the register's limits becomes the nearest value the
//   register holds, as an unsaved edit;
// - Escape drops it, and a dialog closed by Escape applies nothing of it;
// - the wheel changes a box only while it has the focus; otherwise it
//   scrolls the page.

#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QWheelEvent>

#include <memory>

#include "autotunewizard.h"
#include "boundrows.h"
#include "closequestion.h"
#include "connectedwindow.h"
#include "customparameteredit.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "temperaturetab.h"
#include "parametertext.h"
#include "typedvalueentry.h"
#include "ui_mainwindow.h"

namespace {

// Where the box is: a row of one of the window's tabs (the PAS assist boxes
// and the Temperature tab's rows among them), the Dev Screen's value box, a
// row of the custom parameter editor, a box of the wizard's first page, a row
// of the wizard's failed spinning test page.
enum class Place { Tab, DevScreen, Editor, Wizard, MotionFault };

// How the entry ends.
enum class Finish { Enter, TabKey, Save, MenuShortcut };

// The program's timers that run while a number is typed: the connection
// check and the port listing (1000 ms), the Dashboard's copy (200 ms) and the
// link's reply timeout (40 ms in the tests). A wait past the longest shows
// that none of them takes the number.
constexpr int LONGEST_TIMER_MS = 1000;
constexpr int PAST_EVERY_TIMER_MS = LONGEST_TIMER_MS + 200;

// Registers as (address, raw value).
using Registers = QList<std::pair<int, int>>;

// Write requests the simulator saw that include the register.
int writesSeen(const ksim::Simulator& sim, int address)
{
    return kvtest::requestsCovering(sim, 0x10, address);
}

// The simulator took a control command.
bool simulatorTakes(ksim::Simulator& sim, const char* command)
{
    return QString::fromStdString(sim.command(command)).startsWith(QLatin1String("ok"));
}

// Types a piece of text as single keys; "{End}" and "{Backspace}" stand for
// those keys.
void typeKeys(QWidget* box, const QString& piece)
{
    static const QList<std::pair<QString, Qt::Key>> named{ { QStringLiteral("{End}"), Qt::Key_End },
                                                            { QStringLiteral("{Backspace}"), Qt::Key_Backspace } };
    QString rest = piece;
    while (!rest.isEmpty()) {
        bool wasNamed = false;
        for (const auto& key : named) {
            if (rest.startsWith(key.first)) {
                QTest::keyClick(box, key.second);
                rest.remove(0, key.first.size());
                wasNamed = true;
                break;
            }
        }
        if (!wasNamed) {
            QTest::keyClicks(box, rest.left(1));
            rest.remove(0, 1);
        }
    }
}

// Clicks the visible, enabled button below root with the given text.
bool press(QWidget* root, const QString& text)
{
    QCoreApplication::processEvents();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        QString label = button->text();
        label.remove(QLatin1Char('&'));
        if (button->isVisible() && button->isEnabled() && label == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// A wheel notch (away from the user: the page moves down) at a point of the
// widget, delivered as the window system delivers it: to the widget, then
// up its parents until one takes it.
void wheelOver(QWidget* widget, const QPoint& point)
{
    const QPoint global = widget->mapToGlobal(point);
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QWheelEvent event(QPointF(w->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
        if (event.isAccepted())
            return;
    }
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
    void typedValueTakenOnlyWhenTheEntryEnds_data();
    void typedValueTakenOnlyWhenTheEntryEnds();
    void closingTakesTheTypedValue_data();
    void closingTakesTheTypedValue();
    void arrivingValueKeepsTheTypedText_data();
    void arrivingValueKeepsTheTypedText();
    void beyondTheLimitsTheNearestValue_data();
    void beyondTheLimitsTheNearestValue();
    void escapeDropsTheTypedText_data();
    void escapeDropsTheTypedText();
    void arrowsStepAtOnce_data();
    void arrowsStepAtOnce();
    void wheelOnlyWithTheFocus_data();
    void wheelOnlyWithTheFocus();
    void wheelScrollsBasicSetup();

private:
    // Opens what shows the register's box and returns the box (null when it
    // failed; the test has failed then).
    QWidget* open(Place place, int address, bool combo = false);
    // The controller holds these values and the model has read them, with
    // nothing unsaved.
    void startFrom(const Registers& registers);
    bool focusBox(QWidget* box);
    void finish(Place place, Finish how, QDoubleSpinBox* box);
    // The wizard taken to its failed spinning test page.
    void toMotionFaultPage();
    CustomParameterEdit* editor() const { return m_window->findChild<CustomParameterEdit*>(); }
    Parameter* parameter(int address) const { return m_window->device()->getParameter(address); }
    bool unsaved(int address) const { return m_window->device()->getUnsavedValues().contains(address); }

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
    // boxes are editable only so), and temperature sensing on (the
    // Temperature tab's boxes are editable only so).
    sim.setReg(66, 8);
    sim.setReg(76, 8);
    sim.setReg(210, 2);
    sim.setReg(212, uint16_t(sim.reg(212) | (1 << 5)));
    // A short spin (at the usual RPM) and run-down take the wizard to its
    // failed spinning test page sooner.
    QVERIFY(simulatorTakes(sim, "autotune spin 100 240"));
    QVERIFY(simulatorTakes(sim, "autotune decay 500"));

    m_window = std::make_unique<MainWindow>(nullptr, false);
    m_boxes = std::make_unique<kvtest::BoxAnswerer>();
    QVERIFY(m_controller->connectWindow(*m_window, kvtest::Ready::ValuesValid));
    m_window->resize(1024, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // This model has the Temperature tab.
    QVERIFY(m_window->form()->tabWidget->indexOf(m_window->temperature()->page()) > 0);
    QVERIFY(m_window->device()->getUnsavedValues().isEmpty());
}

void TstTypedValues::cleanupTestCase()
{
    m_window.reset();
    m_boxes.reset();
    m_controller.reset();
}

// Every row starts from the controller's values, with nothing unsaved.
void TstTypedValues::init()
{
    Kestrovaine* model = m_window->device();
    // What the controller runs it keeps in flash too: the registers read
    // again, and the flash record told (as a confirmed commit tells it).
    ksim::Simulator& sim = m_controller->sim;
    const QList<int> unsaved = model->getUnsavedValues().keys();
    model->beginReplyStore();
    for (int address : unsaved) {
        sim.setRegAndFlash(address, sim.reg(address));
        model->storeReadWord(address, sim.reg(address));
    }
    model->endReplyStore();
    model->commitConfirmed();
    QCoreApplication::processEvents();
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>());
    m_controller->sim.clearLog();
}

void TstTypedValues::cleanup()
{
    // The controller answers again whatever the row left.
    QVERIFY(simulatorTakes(m_controller->sim, "noreply off"));
    if (m_wizard) {
        m_wizard->hide();
        delete m_wizard;
    }
    editor()->hide();
    QCOMPARE(m_boxes->texts, QStringList());
}

void TstTypedValues::startFrom(const Registers& registers)
{
    ksim::Simulator& sim = m_controller->sim;
    for (const auto& [address, raw] : registers) {
        if (parameter(address)->getRegisterValue() == raw && int(sim.reg(address)) == raw)
            continue;
        // A value the controller keeps in flash as well.
        sim.setRegAndFlash(address, uint16_t(raw));
        m_window->linkEngine()->oneRead(address);
        QTRY_COMPARE_WITH_TIMEOUT(parameter(address)->getRegisterValue(), raw, 5000);
        // As a confirmed commit tells it.
        m_window->device()->commitConfirmed();
    }
    QCOMPARE(m_window->device()->getUnsavedValues().keys(), QList<int>());
    sim.clearLog();
}

void TstTypedValues::toMotionFaultPage()
{
    // The spin ends with a fault: the wizard shows the failed spinning test
    // page with its six rows. No fault of an earlier spin stands before it.
    m_controller->sim.setReg(258, 0);
    m_controller->sim.setReg(299, 0);
    QVERIFY(simulatorTakes(m_controller->sim, "autotune spinfaults 0x0200 0"));
    QVERIFY(press(m_wizard, QStringLiteral("Next >")));
    QVERIFY(press(m_wizard, QStringLiteral("Next >")));
    QVERIFY(press(m_wizard, QStringLiteral("Launch Motor Spinning Test")));
    QTRY_VERIFY_WITH_TIMEOUT(m_wizard->findChild<QWidget*>(QStringLiteral("MotionFaultError")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_wizard->isIdle(), 20000);
}

QWidget* TstTypedValues::open(Place place, int address, bool combo)
{
    Ui::MainWindow* ui = m_window->form();
    QTabWidget* tabs = ui->tabWidget;
    QWidget* box = nullptr;
    switch (place) {
    case Place::Tab: {
        QWidget* row = kvtest::row(ui, address);
        if (!row)
            return nullptr;
        box = combo ? static_cast<QWidget*>(row->findChild<QComboBox*>()) : row->findChild<QDoubleSpinBox*>();
        break;
    }
    case Place::DevScreen:
        ui->addressInput->setValue(address);
        box = ui->valueDisplay;
        break;
    case Place::Editor: {
        editor()->addSelectedParameters(QList<std::pair<int, int>>{ { address, -1 } });
        m_window->launchCustomParameterEdit();
        if (!QTest::qWaitForWindowExposed(editor()))
            return nullptr;
        const QString addressText = ParameterText::addressText(address);
        for (QWidget* row : editor()->findChildren<QWidget*>()) {
            auto* label = row->findChild<QLabel*>(QStringLiteral("addr"), Qt::FindDirectChildrenOnly);
            if (label && label->text() == addressText)
                box = combo ? static_cast<QWidget*>(row->findChild<QComboBox*>()) : row->findChild<QDoubleSpinBox*>();
        }
        return box;
    }
    case Place::Wizard:
    case Place::MotionFault:
        m_wizard = new AutotuneWizard(m_window->device(), m_window->linkEngine(), m_window.get());
        m_wizard->show();
        if (!QTest::qWaitForWindowExposed(m_wizard))
            return nullptr;
        if (place == Place::MotionFault) {
            toMotionFaultPage();
            if (QTest::currentTestFailed())
                return nullptr;
            m_controller->sim.clearLog();
        }
        for (QWidget* widget : m_wizard->findChildren<QWidget*>()) {
            if (widget->property("address").toString() == QString::number(address))
                box = qobject_cast<QDoubleSpinBox*>(widget) ? widget : widget->findChild<QDoubleSpinBox*>();
        }
        break;
    }
    if (!box)
        return nullptr;
    // The tab that holds the box is shown, and the box is in view.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(box))
            tabs->setCurrentIndex(i);
    }
    for (QWidget* parent = box->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(box, 50, 50);
            break;
        }
    }
    QCoreApplication::processEvents();
    return box;
}

bool TstTypedValues::focusBox(QWidget* box)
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
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        spin->selectAll();
    return focused;
}

void TstTypedValues::finish(Place place, Finish how, QDoubleSpinBox* box)
{
    switch (how) {
    case Finish::Enter:
        QTest::keyClick(box, Qt::Key_Enter);
        return;
    case Finish::TabKey:
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        return;
    case Finish::Save: {
        // The Save button beside the box, clicked.
        QWidget* root = m_window.get();
        QString text = ParameterBinding::saveButtonText(false);
        if (place == Place::DevScreen) {
            text = QStringLiteral("Save");
            root = m_window->form()->valueDisplay->parentWidget();
        } else if (place == Place::Editor) {
            text = QStringLiteral("Save");
            root = editor();
        } else if (place == Place::MotionFault) {
            text = QStringLiteral("Save Values");
            root = m_wizard;
        } else {
            for (QWidget* page = box->parentWidget(); page; page = page->parentWidget()) {
                if (qobject_cast<QScrollArea*>(page)) {
                    root = page;
                    break;
                }
            }
        }
        QVERIFY2(press(root, text) || press(root, QStringLiteral("**") + text), qPrintable(text));
        return;
    }
    case Finish::MenuShortcut: {
        // Alt+F opens the File menu; it is closed again unused.
        QTest::keyClick(box, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QApplication::activePopupWidget()->close();
        return;
    }
    }
}

// Every value box of the four editable tabs (the graphs' and the voltage
// slider's registers among them) and the Dev Screen's value box take typed
// values only when the entry ends, and reach far enough for any number the
// user means (9999, or more where the register shows more).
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
        QVERIFY2(box->maximum() >= 9999, qPrintable(box->objectName()));
    }
}

void TstTypedValues::typedValueTakenOnlyWhenTheEntryEnds_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<Registers>("controller");
    // Typed with a wait longer than every timer of the program between them.
    QTest::addColumn<QStringList>("pieces");
    // The box's text (without prefix and suffix) after each piece.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<Finish>("finish");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");
    // Registers that keep their values, unmarked.
    QTest::addColumn<QList<int>>("untouched");

    // Low Voltage Cutoff (Start) 42.0 V, End 39.0 V (4096 / 48 per volt): a
    // Start of 4 V, taken early, would push End down by the slider's gap.
    const Registers cutoff{ { 70, 48 }, { 141, 3584 }, { 142, 3328 } };
    QTest::newRow("Basic Setup, Low Voltage Cutoff (Start) 42.0: 4, wait, 1, Enter")
        << Place::Tab << 141 << cutoff << QStringList{ "4", "1" } << QStringList{ "4", "41" } << Finish::Enter << 3499
        << "41.0" << QList<int>{ 142 };
    // End puts the cursor behind the suffix, where the first Backspace
    // deletes nothing.
    QTest::newRow("Basic Setup, Low Voltage Cutoff (Start) 42.0: backspaced to 4, wait, 1, Enter")
        << Place::Tab << 141 << cutoff
        << QStringList{ "{End}{Backspace}{Backspace}{Backspace}{Backspace}", "1" }
        << QStringList{ "4", "41" } << Finish::Enter << 3499 << "41.0" << QList<int>{ 142 };
    // Maximum Speed in steps of 1 / 256 km/h.
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 4, wait, 4, Save")
        << Place::Tab << 229 << Registers{ { 229, 8192 } } << QStringList{ "4", "4" } << QStringList{ "4", "44" }
        << Finish::Save << 11264 << "44.0" << QList<int>{};
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 4, wait, 4, the File menu by Alt+F")
        << Place::Tab << 229 << Registers{ { 229, 8192 } } << QStringList{ "4", "4" } << QStringList{ "4", "44" }
        << Finish::MenuShortcut << 11264 << "44.0" << QList<int>{};
    // Autostart Max RPM in steps of 60 / 23 RPM: 45 lies between raw 17
    // (44.3 RPM) and raw 18 (47.0 RPM).
    QTest::newRow("Advanced Setup, Autostart Max RPM 39: 4, wait, 5, Tab")
        << Place::Tab << 108 << Registers{ { 108, 15 } } << QStringList{ "4", "5" } << QStringList{ "4", "45" }
        << Finish::TabKey << 17 << "44" << QList<int>{};
    // Assist levels in steps of 1 / 4096.
    QTest::newRow("PAS assist box, 1.00: 0., wait, 75, Tab")
        << Place::Tab << 250 << Registers{ { 250, 4096 } } << QStringList{ "0.", "75" } << QStringList{ "0.", "0.75" }
        << Finish::TabKey << 3072 << "0.75" << QList<int>{};
    QTest::newRow("Temperature, Motor Over Temperature Trip Threshold 130: 1, wait, 15, Enter")
        << Place::Tab << 90 << Registers{ { 90, 130 } } << QStringList{ "1", "15" } << QStringList{ "1", "115" }
        << Finish::Enter << 115 << "115" << QList<int>{};
    QTest::newRow("Dev Screen, Autostart Max RPM 39: 4, wait, 5, Enter")
        << Place::DevScreen << 108 << Registers{ { 108, 15 } } << QStringList{ "4", "5" } << QStringList{ "4", "45" }
        << Finish::Enter << 17 << "44" << QList<int>{};
    // A rating of 1 A, taken early, would cut the four currents below.
    QTest::newRow("custom editor, Controller Output Current Rating 130: 1, wait, 50, Enter")
        << Place::Editor << 0 << Registers{ { 0, 130 } } << QStringList{ "1", "50" } << QStringList{ "1", "150" }
        << Finish::Enter << 150 << "150" << QList<int>{ 71, 154, 155, 156 };
    QTest::newRow("custom editor, Autostart Max RPM 39: 4, wait, 5, Save")
        << Place::Editor << 108 << Registers{ { 108, 15 } } << QStringList{ "4", "5" } << QStringList{ "4", "45" }
        << Finish::Save << 17 << "44" << QList<int>{};
    // Kv 11.1 RPM/V: raw 533 (11.104) in steps of 1 / 48.
    QTest::newRow("wizard's Kv box, 7.50: 1, wait, 1.1, Enter")
        << Place::Wizard << 72 << Registers{ { 72, 360 } } << QStringList{ "1", "1.1" } << QStringList{ "1", "11.1" }
        << Finish::Enter << 533 << "11.10" << QList<int>{};
    QTest::newRow("failed spinning test page, Alignment Hold Time: 1, wait, 50, Save Values")
        << Place::MotionFault << 110 << Registers{ { 110, 300 } } << QStringList{ "1", "50" }
        << QStringList{ "1", "150" } << Finish::Save << 150 << "150" << QList<int>{};
}

void TstTypedValues::typedValueTakenOnlyWhenTheEntryEnds()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(Registers, controller);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, texts);
    QFETCH(Finish, finish);
    QFETCH(int, raw);
    QFETCH(QString, shown);
    QFETCH(QList<int>, untouched);

    ksim::Simulator& sim = m_controller->sim;
    startFrom(controller);
    QList<int> untouchedRaw;
    for (int other : std::as_const(untouched))
        untouchedRaw << parameter(other)->getRegisterValue();
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    const int start = parameter(address)->getRegisterValue();
    QVERIFY(start != raw);
    QVERIFY(box->isEnabled());
    QVERIFY(focusBox(box));

    for (int i = 0; i < pieces.size(); ++i) {
        typeKeys(box, pieces.at(i));
        // The keys land in the text as typed; nothing is taken.
        QCOMPARE(box->cleanText(), texts.at(i));
        QCOMPARE(parameter(address)->getRegisterValue(), start);
        if (i == 0) {
            // Longer than any timer of the program: still nothing taken, and
            // the text is as typed.
            QTest::qWait(PAST_EVERY_TIMER_MS);
            QCOMPARE(parameter(address)->getRegisterValue(), start);
            QCOMPARE(box->cleanText(), texts.at(i));
            QVERIFY(!unsaved(address));
        }
    }
    this->finish(place, finish, box);
    if (QTest::currentTestFailed())
        return;

    // The nearest value the register holds, in the register and the box.
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QCOMPARE(box->value(), parameter(address)->getValue());
    for (int i = 0; i < untouched.size(); ++i) {
        QCOMPARE(parameter(untouched.at(i))->getRegisterValue(), untouchedRaw.at(i));
        QVERIFY(!unsaved(untouched.at(i)));
    }
    if (finish == Finish::Save) {
        // Saved: the controller holds exactly the typed value.
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.flashReg(address)), raw, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!unsaved(address), 10000);
    } else {
        // An unsaved edit: the controller has seen no write.
        QVERIFY(unsaved(address));
        if (place == Place::Tab)
            QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
        QCOMPARE(writesSeen(sim, address), 0);
        QCOMPARE(int(sim.reg(address)), start);
    }
}

void TstTypedValues::closingTakesTheTypedValue_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");

    QTest::newRow("main window, Maximum Speed 32.0 -> 44") << Place::Tab << 229 << 8192 << "44" << 11264;
    QTest::newRow("main window, Dev Screen, Maximum Speed 32.0 -> 44")
        << Place::DevScreen << 229 << 8192 << "44" << 11264;
    QTest::newRow("custom editor, Maximum Speed 32.0 -> 44") << Place::Editor << 229 << 8192 << "44" << 11264;
    QTest::newRow("wizard, Kv 7.50 -> 11.1") << Place::Wizard << 72 << 360 << "11.1" << 533;
}

// Closing the window of the box (its close button, Alt+F4) takes the typed
// number first; the main window then asks about the unsaved change.
void TstTypedValues::closingTakesTheTypedValue()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(int, raw);

    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);
    QCOMPARE(parameter(address)->getRegisterValue(), start);

    QWidget* window = box->window();
    const QPointer<QWidget> alive(window);
    QCloseEvent close;
    QApplication::sendEvent(window, &close);
    QCoreApplication::processEvents();

    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QVERIFY(unsaved(address));
    if (window == m_window.get()) {
        // Asked, and Cancel keeps the window with the change.
        QTRY_COMPARE(m_boxes->titles, QStringList{ CloseQuestion::title() });
        QCOMPARE(m_boxes->texts, QStringList{ CloseQuestion::text(1) });
        m_boxes->titles.clear();
        m_boxes->texts.clear();
        QVERIFY(!close.isAccepted());
        QVERIFY(m_window->isVisible());
        QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
    } else {
        // The dialog closes.
        QTRY_VERIFY(!alive || !alive->isVisible());
    }
}

void TstTypedValues::arrivingValueKeepsTheTypedText_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    // How the controller's new value arrives: "read" (of the register),
    // "read-all" or "reconnection" (the read-all after the controller was
    // lost and found again).
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<int>("arriving");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    QTest::newRow("PAS Setup, Torque Up Ramp 300: 1, reconnection, 234, Enter")
        << Place::Tab << 220 << 300 << "reconnection" << 500 << "1" << "234" << 1234 << "1234";
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 1, read-all of 30.0, 00.5, Enter")
        << Place::Tab << 229 << 8192 << "read-all" << 7680 << "1" << "00.5" << 25728 << "100.5";
    QTest::newRow("PAS assist box, 1.00: 0., read of 1.50, 75, Enter")
        << Place::Tab << 250 << 4096 << "read" << 6144 << "0." << "75" << 3072 << "0.75";
    QTest::newRow("Temperature, Motor Over Temperature Trip Threshold 130: 1, read of 140, 15, Enter")
        << Place::Tab << 90 << 130 << "read" << 140 << "1" << "15" << 115 << "115";
    QTest::newRow("Dev Screen, Maximum Speed 32.0: 1, read of 30.0, 00.5, Enter")
        << Place::DevScreen << 229 << 8192 << "read" << 7680 << "1" << "00.5" << 25728 << "100.5";
    QTest::newRow("custom editor, Maximum Speed 32.0: 1, read-all of 30.0, 00.5, Enter")
        << Place::Editor << 229 << 8192 << "read-all" << 7680 << "1" << "00.5" << 25728 << "100.5";
    QTest::newRow("wizard's Kv box, 7.50: 1, read of 10.00, 1.1, Enter")
        << Place::Wizard << 72 << 360 << "read" << 480 << "1" << "1.1" << 533 << "11.10";
    QTest::newRow("failed spinning test page, Alignment Hold Time 300: 1, read of 400, 50, Enter")
        << Place::MotionFault << 110 << 300 << "read" << 400 << "1" << "50" << 150 << "150";
}

// A value that arrives while a number is typed becomes the register's and
// the box's value; the typed text stays, and Enter takes it.
void TstTypedValues::arrivingValueKeepsTheTypedText()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(QString, arrival);
    QFETCH(int, arriving);
    QFETCH(QString, first);
    QFETCH(QString, rest);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    ksim::Simulator& sim = m_controller->sim;
    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, first);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    const int cursor = edit->cursorPosition();

    sim.setReg(address, uint16_t(arriving));
    KestrovaineCom* link = m_window->linkEngine();
    if (arrival == QLatin1String("reconnection")) {
        QVERIFY(simulatorTakes(sim, "noreply on"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->controllerCountsConnected(), 15000);
        QSignalSpy done(link, &KestrovaineCom::readAllComplete);
        QVERIFY(simulatorTakes(sim, "noreply off"));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->controllerCountsConnected() && !done.isEmpty(), 15000);
    } else if (arrival == QLatin1String("read-all")) {
        QSignalSpy done(link, &KestrovaineCom::readAllComplete);
        link->readAll();
        QVERIFY(done.wait(20000));
    } else {
        link->oneRead(address);
    }
    QTRY_COMPARE_WITH_TIMEOUT(parameter(address)->getRegisterValue(), arriving, 10000);
    QCoreApplication::processEvents();

    // The controller's value is the box's value; the text is as typed, the
    // cursor where it was, and nothing typed counts yet: the register is
    // unsaved only because the controller runs a value its flash does not
    // hold (the simulator changed its working memory alone). Found after a
    // loss holding a word the lost one never held, it is another controller,
    // whose record of flash is what it reported.
    QCOMPARE(box->value(), parameter(address)->getValue());
    QCOMPARE(box->cleanText(), first);
    QCOMPARE(edit->cursorPosition(), cursor);
    QVERIFY(box->hasFocus());
    QCOMPARE(m_window->device()->isUncommitted(address), arrival != QLatin1String("reconnection"));
    QCOMPARE(m_window->device()->getWorkingMemoryWords().value(address), arriving);

    QTest::keyClicks(box, rest);
    QCOMPARE(box->cleanText(), first + rest);
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(unsaved(address));
}

void TstTypedValues::beyondTheLimitsTheNearestValue_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // Max Phase Current: limits 25 A and 0.75 * 130 - 1 = 96.5 A with the
    // controller's rating of 130 A, in whole amperes: 96 is the highest value
    // the register may hold.
    QTest::newRow("Basic Setup, Max Phase Current 80: 120") << Place::Tab << 71 << 80 << "120" << 96 << "96";
    QTest::newRow("Basic Setup, Max Phase Current 80: 20") << Place::Tab << 71 << 80 << "20" << 25 << "25";
    // Maximum Speed: at most 128 km/h (raw 32768).
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 999") << Place::Tab << 229 << 8192 << "999" << 32768 << "128.0";
    // An assist level holds at most raw 65535 = 15.9998.
    QTest::newRow("PAS assist box, 1.00: 99") << Place::Tab << 250 << 4096 << "99" << 65535 << "16.00";
    // Overload Foldback Start: at most raw 65535 / 40.96 = 1599.98.
    QTest::newRow("Temperature, Overload Foldback Start 50.00: 2000") << Place::Tab << 104 << 2048 << "2000"
                                                                     << 65535 << "1599.98";
    QTest::newRow("Dev Screen, Max Phase Current 80: 120") << Place::DevScreen << 71 << 80 << "120" << 96 << "96";
    QTest::newRow("custom editor, Max Phase Current 80: 20") << Place::Editor << 71 << 80 << "20" << 25 << "25";
    QTest::newRow("custom editor, Maximum Speed 32.0: 999") << Place::Editor << 229 << 8192 << "999" << 32768
                                                           << "128.0";
    // Kv: at most raw 65535 / 48 = 1365.31 RPM/V.
    QTest::newRow("wizard's Kv box, 7.50: 2000") << Place::Wizard << 72 << 360 << "2000" << 65535 << "1365.31";
    // Autostart Injection Current: at most raw 65535 * 80 / 4096 = 1280.0 A.
    QTest::newRow("failed spinning test page, Autostart Injection Current: 2000")
        << Place::MotionFault << 106 << 1234 << "2000" << 65535 << "1280.0";
}

// A number beyond the register's limits is typed whole and becomes the
// nearest value the register may hold, as an unsaved edit.
void TstTypedValues::beyondTheLimitsTheNearestValue()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);
    // Every key landed.
    QCOMPARE(box->cleanText(), typed);
    QTest::keyClick(box, Qt::Key_Enter);

    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(unsaved(address));
    if (place == Place::Tab)
        QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
    QCOMPARE(writesSeen(m_controller->sim, address), 0);
}

void TstTypedValues::escapeDropsTheTypedText_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");

    QTest::newRow("Basic Setup, Maximum Speed 32.0: 47") << Place::Tab << 229 << 8192 << "47";
    QTest::newRow("PAS assist box, 1.00: 0.5") << Place::Tab << 250 << 4096 << "0.5";
    QTest::newRow("Temperature, Motor Over Temperature Trip Threshold 130: 99") << Place::Tab << 90 << 130 << "99";
    QTest::newRow("Dev Screen, Maximum Speed 32.0: 47") << Place::DevScreen << 229 << 8192 << "47";
    QTest::newRow("custom editor, Maximum Speed 32.0: 43") << Place::Editor << 229 << 8192 << "43";
    QTest::newRow("wizard's Kv box, 7.50: 11.1") << Place::Wizard << 72 << 360 << "11.1";
    QTest::newRow("failed spinning test page, Alignment Hold Time 300: 47")
        << Place::MotionFault << 110 << 300 << "47";
}

// Escape ends the entry without taking it: the box shows its value again,
// and leaving the box afterwards takes nothing. A dialog closes on Escape
// with nothing typed in it applied.
void TstTypedValues::escapeDropsTheTypedText()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(QString, typed);

    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    const QString before = box->cleanText();
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);
    QCOMPARE(box->cleanText(), typed);
    const QPointer<QDoubleSpinBox> alive(box);
    QTest::keyClick(box, Qt::Key_Escape);

    if (place == Place::Editor || place == Place::Wizard || place == Place::MotionFault) {
        // The dialog closed on the key.
        QTRY_VERIFY(!alive || !alive->isVisible());
    } else {
        QCOMPARE(box->cleanText(), before);
        QVERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->cleanText(), before);
    }
    QCoreApplication::processEvents();
    QCOMPARE(parameter(address)->getRegisterValue(), start);
    QVERIFY(!unsaved(address));
    if (QWidget* row = kvtest::row(m_window->form(), address))
        QVERIFY(!kvtest::marked(row));
}

void TstTypedValues::arrowsStepAtOnce_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // One step of 0.1 up from 1.00 (raw 4506); one of 1.0 up from Kv 7.50.
    QTest::newRow("PAS assist box") << Place::Tab << 250 << 4096 << 4506 << "1.10";
    QTest::newRow("wizard's Kv box") << Place::Wizard << 72 << 360 << 408 << "8.50";
}

// The arrow keys step at once, with no Enter.
void TstTypedValues::arrowsStepAtOnce()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(unsaved(address));
    QCOMPARE(writesSeen(m_controller->sim, address), 0);
}

void TstTypedValues::wheelOnlyWithTheFocus_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("combo");

    QTest::newRow("Basic Setup, Wheel Diameter") << Place::Tab << 227 << false;
    QTest::newRow("Basic Setup, Max Phase Current") << Place::Tab << 71 << false;
    QTest::newRow("Basic Setup, Motor Position Sensor Type (combo box)") << Place::Tab << 77 << true;
    QTest::newRow("PAS assist box") << Place::Tab << 250 << false;
    QTest::newRow("Temperature, Motor Over Temperature Trip Threshold") << Place::Tab << 90 << false;
    QTest::newRow("Dev Screen value box") << Place::DevScreen << 229 << false;
    QTest::newRow("custom editor, Maximum Speed") << Place::Editor << 229 << false;
    QTest::newRow("custom editor, Motor Position Sensor Type (combo box)") << Place::Editor << 77 << true;
    QTest::newRow("wizard's Kv box") << Place::Wizard << 72 << false;
    QTest::newRow("failed spinning test page, Alignment Hold Time") << Place::MotionFault << 110 << false;
}

// A box under the pointer without the focus leaves the wheel to the page
// (which scrolls where it can); with the focus the wheel steps it.
void TstTypedValues::wheelOnlyWithTheFocus()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(bool, combo);

    QWidget* box = open(place, address, combo);
    QVERIFY(box);
    QVERIFY(box->isEnabled());
    const int start = parameter(address)->getRegisterValue();
    // The focus is elsewhere in the box's window.
    QWidget* window = box->window();
    QVERIFY(focusBox(box));
    QTest::keyClick(box, Qt::Key_Tab);
    QTRY_VERIFY(!box->hasFocus());
    // The wheel does not give a box the focus.
    QVERIFY((box->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);

    // Over the box, where the user points: at its line edit for a spin box.
    // A page just shown may still be laid out when the machine is busy.
    const QPoint middle = box->rect().center();
    QWidget* under = nullptr;
    QTRY_VERIFY((under = window->childAt(box->mapTo(window, middle)))
                && (under == box || box->isAncestorOf(under)));
    QScrollBar* bar = nullptr;
    for (QWidget* parent = box->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            bar = area->verticalScrollBar();
            break;
        }
    }
    if (bar && bar->value() == bar->maximum())
        bar->setValue(bar->minimum());
    const int scrolled = bar ? bar->value() : 0;
    wheelOver(under, under->mapFrom(box, middle));
    QCOMPARE(parameter(address)->getRegisterValue(), start);
    QVERIFY(!unsaved(address));
    QVERIFY(!box->hasFocus());
    if (bar && bar->maximum() > bar->minimum())
        QVERIFY2(bar->value() > scrolled, "the page did not scroll");

    // With the focus, the wheel steps the box at once.
    if (bar)
        bar->setValue(scrolled);
    QVERIFY(focusBox(box));
    wheelOver(under, under->mapFrom(box, middle));
    QVERIFY(parameter(address)->getRegisterValue() != start);
    QVERIFY(unsaved(address));
    QCOMPARE(writesSeen(m_controller->sim, address), 0);
}

// At 1024 x 700 the Basic Setup page scrolls under the wheel from top to
// bottom while value boxes slide under the pointer: none of them changes.
void TstTypedValues::wheelScrollsBasicSetup()
{
    Ui::MainWindow* ui = m_window->form();
    ui->tabWidget->setCurrentWidget(ui->tabWidget->widget(0));
    QCOMPARE(m_window->size(), QSize(1024, 700));
    QScrollArea* area = nullptr;
    for (QWidget* parent = ui->displayParameters; parent; parent = parent->parentWidget()) {
        if ((area = qobject_cast<QScrollArea*>(parent)))
            break;
    }
    QVERIFY(area);
    // Nothing on the page has the focus.
    ui->tabWidget->setFocus();
    QScrollBar* bar = area->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(0);
    QWidget* viewport = area->viewport();
    // The pointer rests in the middle of the page's height, in the column of
    // the value boxes.
    QDoubleSpinBox* phaseCurrent = kvtest::row(ui, 71)->findChild<QDoubleSpinBox*>();
    const QPoint middle(phaseCurrent->mapTo(viewport, phaseCurrent->rect().center()).x(),
                        viewport->rect().center().y());

    int overBoxes = 0;
    for (int notch = 0; notch < 100 && bar->value() < bar->maximum(); ++notch) {
        QWidget* target = viewport->childAt(middle);
        if (!target)
            target = viewport;
        for (QWidget* w = target; w && w != viewport; w = w->parentWidget()) {
            if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) {
                ++overBoxes;
                break;
            }
        }
        const int before = bar->value();
        wheelOver(target, target->mapFrom(viewport, middle));
        QVERIFY2(bar->value() > before, qPrintable(QStringLiteral("stuck over %1").arg(target->objectName())));
    }
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(overBoxes > 0);
    QCOMPARE(m_window->device()->getUnsavedValues().keys(), QList<int>());
}

QTEST_MAIN(TstTypedValues)
#include "tst_typedvalues.moc"
