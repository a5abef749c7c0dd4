// Values typed into the spin boxes bound to registers, key by key as a user
// types them, on the real window against the simulated controller: rows of
// the tabs (Basic and Advanced Setup, the PAS assist boxes, Temperature), the
// Dev Screen's value box, rows of the custom parameter editor, the boxes of
// the autotune wizard's first page and the rows of its failed spinning test
// page. A number being typed is the user's until the user ends the entry:
// - it is taken only on Enter, Tab, a click elsewhere in the window (another
//   page's tab, a graph) or an action that uses the values (Save, a menu by
//   its shortcut, closing the window or the dialog), never by a timer;
// - nothing the program does ends it: a box that opens by itself leaves it
//   to be typed on; another controller identified, or a read that disables
//   the box, drops it (and the focus goes to no other box); the values
//   Restore goes back to are those read;
// - a value that arrives meanwhile becomes the register's and the box's
//   value, while the typed text stays;
// - a number beyond the register's limits (also below zero for a register
//   without negative values) becomes the nearest value the register holds,
//   as an unsaved edit, and a step from it starts there;
// - a comma is the decimal separator;
// - Escape drops it, and a dialog closed by Escape applies nothing of it;
// - the wheel changes a box only while it has the focus; otherwise it
//   scrolls the page;
// - a press on a graph grabs the node shown under the pointer.

#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

#include "accesslevel.h"
#include "autotunewizard.h"
#include "boundrows.h"
#include "closequestion.h"
#include "connectedwindow.h"
#include "constants.h"
#include "customparameteredit.h"
#include "draggablegraphnode.h"
#include "multislider.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "kvnumeric.h"
#include "formulaparser.h"
#include "mainwindow.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "parametertext.h"
#include "temperaturetab.h"
#include "throttlegraph.h"
#include "typedvalueentry.h"
#include "ui_mainwindow.h"
#include "voltagecutoffslider.h"

namespace {

// Where the box is: a row of one of the window's tabs (the PAS assist boxes
// and the Temperature tab's rows among them), the Dev Screen's value box, a
// row of the custom parameter editor, a box of the wizard's first page, a row
// of the wizard's failed spinning test page.
enum class Place { Tab, DevScreen, Editor, Wizard, MotionFault };

// How the entry ends: keys, the Save button beside the box, a menu's
// shortcut, a click on the tab of another page, the tab key pressed with
// Ctrl (the next page).
enum class Finish { Enter, TabKey, Save, MenuShortcut, OtherTab, NextTabKey };

// The program's timers that run while a number is typed: the connection
// check and the port listing (1000 ms), the Dashboard's copy (200 ms) and the
// link's reply timeout (40 ms in the tests). A wait past the longest shows
// that none of them takes the number.
constexpr int LONGEST_TIMER_MS = 1000;
constexpr int PAST_EVERY_TIMER_MS = LONGEST_TIMER_MS + 200;

// Registers as (address, raw value).
using Registers = QList<std::pair<int, int>>;
// Numbers typed into the boxes of registers, each ended with Enter.
using TypedEdits = QList<std::pair<int, QString>>;

// Max Regen Phase Current 20 A, in whole amperes: at most 96 A with the
// controller's rating of 130 A, and 4096 / 80 per ampere with a Max Phase
// Current of 80 A.
const Registers REGEN_CURRENT{ { 0, 130 }, { 71, 80 }, { 154, 1024 } };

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

// Calls seen each time the object receives an event of the type, before
// the object handles it.
class EventWatch : public QObject
{
public:
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : type(type), seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type)
            seen();
        return false;
    }

private:
    QEvent::Type type;
    std::function<void()> seen;
};

} // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(Finish)
Q_DECLARE_METATYPE(TypedEdits)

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
    void keyRightAfterAReplyIsTheUsers_data();
    void keyRightAfterAReplyIsTheUsers();
    void beyondTheLimitsTheNearestValue_data();
    void beyondTheLimitsTheNearestValue();
    void boxShowsWhatTheRegisterHolds_data();
    void boxShowsWhatTheRegisterHolds();
    void movingLimitKeepsTheWord();
    void escapeDropsTheTypedText_data();
    void escapeDropsTheTypedText();
    void arrowsStepAtOnce_data();
    void arrowsStepAtOnce();
    void commaIsTheDecimalSeparator_data();
    void commaIsTheDecimalSeparator();
    void onlyTheUserEndsTheEntry_data();
    void onlyTheUserEndsTheEntry();
    void boxOpeningKeepsTheTypedText_data();
    void boxOpeningKeepsTheTypedText();
    void firstReadSnapshotHoldsWhatWasRead();
    void pressOnAGraphGrabsTheNodeUnderThePointer_data();
    void pressOnAGraphGrabsTheNodeUnderThePointer();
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
    // Once the link is idle, the controller goes silent until the window
    // counts it lost, changes these registers (working memory and flash),
    // and answers again until the window has identified it and its link is
    // idle.
    // With powerCycle, the controller is also switched off and on while
    // silent: its working memory takes what its flash holds.
    void loseAndFind(const Registers& changes = {}, bool powerCycle = false);
    // Types the keys, if any, into the register's box where it is (the text
    // then shows landed), presses the key, and checks that the register and the
    // box hold raw and shown as an unsaved edit the controller has not seen.
    void typeThenPress(Place place, int address, const QString& typed, const QString& landed, Qt::Key key, int raw,
                       const QString& shown);
    // The Restore button of the page that holds the box (null for none).
    QPushButton* restoreButtonFor(const QWidget* box) const;
    CustomParameterEdit* editor() const { return m_window->findChild<CustomParameterEdit*>(); }
    Parameter* parameter(int address) const { return m_window->device()->getParameter(address); }
    bool unsaved(int address) const { return m_window->device()->getUnsavedValues().contains(address); }

    std::unique_ptr<kvtest::ControllerFixture> m_controller;
    // The controller's settings as it was first read (address -> word).
    QMap<int, int> m_firstValues;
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
    // Temperature tab's boxes are editable only so), kept in flash as a
    // profile sets them.
    sim.setRegAndFlash(66, 8);
    sim.setRegAndFlash(76, 8);
    sim.setRegAndFlash(210, 2);
    sim.setRegAndFlash(212, uint16_t(sim.reg(212) | (1 << 5)));
    // A short spin (at the usual RPM) and run-down take the wizard to its
    // failed spinning test page sooner.
    QVERIFY(simulatorTakes(sim, "autotune spin 100 240"));
    QVERIFY(simulatorTakes(sim, "autotune decay 500"));

    m_window = std::make_unique<MainWindow>(nullptr, false);
    // The curve editors, as the program starts them.
    m_window->initDraggableGraphs();
    m_boxes = std::make_unique<kvtest::BoxAnswerer>();
    QVERIFY(m_controller->connectWindow(*m_window, kvtest::Ready::ValuesValid));
    m_window->resize(1024, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // This model has the Temperature tab.
    QVERIFY(m_window->form()->tabWidget->indexOf(m_window->temperature()->page()) > 0);
    QVERIFY(m_window->device()->getUnsavedValues().isEmpty());
    QVERIFY(kvtest::waitForIdentified(*m_window));

    // The controller's first values of its settings: each row starts from
    // them. The identity registers keep what the rows make them (a row that
    // meets another controller leaves it connected).
    Kestrovaine* model = m_window->device();
    QSet<int> identity;
    for (const auto& [count, first] : model->identityReads()) {
        for (int address = first; address < first + count; ++address)
            identity.insert(address);
    }
    const QMap<int, Parameter*> parameters = model->getAllParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const int address = it.key();
        if (it.value()->isWriteable() && !Kestrovaine::isCommandRegister(address)
            && !Kestrovaine::isRuntimeRegister(address) && !identity.contains(address))
            m_firstValues.insert(address, int(sim.reg(address)));
    }
    QVERIFY(m_firstValues.contains(77));
}

void TstTypedValues::cleanupTestCase()
{
    m_window.reset();
    m_boxes.reset();
    m_controller.reset();
}

// Every row starts from the controller's first values, with nothing unsaved,
// the controller identified and the link idle; the boxes seen so far were
// the rows' before.
void TstTypedValues::init()
{
    m_boxes->titles.clear();
    m_boxes->texts.clear();
    QVERIFY(kvtest::waitForIdentified(*m_window));
    Kestrovaine* model = m_window->device();
    // What the controller runs it keeps in flash too: the registers read
    // again, and the flash record told (as a confirmed commit tells it). A
    // register a row before changed (a value saved, a test's setting left
    // behind) is set back to the controller's first value.
    ksim::Simulator& sim = m_controller->sim;
    QMap<int, int> words;
    for (int address : model->getUnsavedValues().keys())
        words.insert(address, int(sim.reg(address)));
    for (auto it = m_firstValues.cbegin(); it != m_firstValues.cend(); ++it) {
        if (int(sim.reg(it.key())) != it.value() || int(sim.flashReg(it.key())) != it.value())
            words.insert(it.key(), it.value());
    }
    // As the user's Read does: the words read replace the row's edits.
    model->controllerValuesAsked();
    model->beginReplyStore();
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        sim.setRegAndFlash(it.key(), uint16_t(it.value()));
        model->storeReadWord(it.key(), it.value());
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

void TstTypedValues::loseAndFind(const Registers& changes, bool powerCycle)
{
    ksim::Simulator& sim = m_controller->sim;
    // Nothing the row asked is cut off by the silence.
    QVERIFY(kvtest::waitIdle(*m_window));
    QVERIFY(simulatorTakes(sim, "noreply on"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->controllerCountsConnected(), 15000);
    for (const auto& [address, raw] : changes)
        sim.setRegAndFlash(address, uint16_t(raw));
    if (powerCycle)
        sim.powerCycle();
    QSignalSpy done(m_window->linkEngine(), &KestrovaineCom::readAllComplete);
    QVERIFY(simulatorTakes(sim, "noreply off"));
    // Found again: a read-all has ended, and one has identified the
    // controller (a busy machine may need more than one).
    QTRY_VERIFY_WITH_TIMEOUT(m_window->controllerCountsConnected() && !done.isEmpty(), 15000);
    QVERIFY(kvtest::waitForIdentified(*m_window));
}

void TstTypedValues::typeThenPress(Place place, int address, const QString& typed, const QString& landed, Qt::Key key,
                                   int raw, const QString& shown)
{
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    if (!typed.isEmpty()) {
        QTest::keyClicks(box, typed);
        QCOMPARE(box->cleanText(), landed);
    }
    QTest::keyClick(box, key);

    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(unsaved(address));
    if (place == Place::Tab)
        QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
    QCOMPARE(writesSeen(m_controller->sim, address), 0);
}

QPushButton* TstTypedValues::restoreButtonFor(const QWidget* box) const
{
    Ui::MainWindow* ui = m_window->form();
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        QWidget* page = ui->tabWidget->widget(i);
        if (!page->isAncestorOf(box))
            continue;
        for (QPushButton* button :
             { ui->restore, ui->restoreAdvanced, ui->restorePedalAssist, ui->restoreTemperature }) {
            if (page->isAncestorOf(button))
                return button;
        }
    }
    return nullptr;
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
    case Finish::OtherTab: {
        // The tab bar takes no focus from a click: the page is switched
        // while the box still has it.
        QTabBar* bar = m_window->form()->tabWidget->tabBar();
        const int other = bar->currentIndex() == 0 ? 1 : 0;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(other).center());
        QCOMPARE(bar->currentIndex(), other);
        QVERIFY(!box->isVisible());
        return;
    }
    case Finish::NextTabKey: {
        QTabWidget* tabs = m_window->form()->tabWidget;
        const int current = tabs->currentIndex();
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), current + 1);
        QVERIFY(!box->isVisible());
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
    // A page switched by the user, with the mouse or the keyboard.
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 4, wait, 4, a click on another page's tab")
        << Place::Tab << 229 << Registers{ { 229, 8192 } } << QStringList{ "4", "4" } << QStringList{ "4", "44" }
        << Finish::OtherTab << 11264 << "44.0" << QList<int>{};
    QTest::newRow("Advanced Setup, Autostart Max RPM 39: 4, wait, 5, Ctrl+Tab")
        << Place::Tab << 108 << Registers{ { 108, 15 } } << QStringList{ "4", "5" } << QStringList{ "4", "45" }
        << Finish::NextTabKey << 17 << "44" << QList<int>{};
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

    QTest::newRow("PAS Setup, Torque Up Ramp 300 run as 500: 1, switched off and on, 234, Enter")
        << Place::Tab << 220 << 300 << "reconnection" << 300 << "1" << "234" << 1234 << "1234";
    // A read-all brings what the controller's own discovery measured again
    // (Ls): a word kept in flash that the controller was never known to hold
    // would show another controller.
    QTest::newRow("Basic Setup, Ls 250.0: 1, read-all of 415.0, 20, Enter")
        << Place::Tab << 74 << 250 << "read-all" << 415 << "1" << "20" << 120 << "120.0";
    QTest::newRow("PAS assist box, 1.00: 0., read of 1.50, 75, Enter")
        << Place::Tab << 250 << 4096 << "read" << 6144 << "0." << "75" << 3072 << "0.75";
    QTest::newRow("Temperature, Motor Over Temperature Trip Threshold 130: 1, read of 140, 15, Enter")
        << Place::Tab << 90 << 130 << "read" << 140 << "1" << "15" << 115 << "115";
    QTest::newRow("Dev Screen, Maximum Speed 32.0: 1, read of 30.0, 00.5, Enter")
        << Place::DevScreen << 229 << 8192 << "read" << 7680 << "1" << "00.5" << 25728 << "100.5";
    QTest::newRow("custom editor, Ls 250.0: 1, read-all of 415.0, 20, Enter")
        << Place::Editor << 74 << 250 << "read-all" << 415 << "1" << "20" << 120 << "120.0";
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
    KestrovaineCom* link = m_window->linkEngine();
    const bool reconnection = arrival == QLatin1String("reconnection");
    if (reconnection) {
        // The controller runs a value its flash does not hold, and the window
        // has read it: switched off and on, the same controller brings its
        // flash's value.
        sim.setReg(address, uint16_t(start + 200));
        link->oneRead(address);
        QTRY_COMPARE_WITH_TIMEOUT(parameter(address)->getRegisterValue(), start + 200, 10000);
    }
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, first);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    const int cursor = edit->cursorPosition();

    if (reconnection) {
        loseAndFind({}, true);
        if (QTest::currentTestFailed())
            return;
    } else if (arrival == QLatin1String("read-all")) {
        sim.setReg(address, uint16_t(arriving));
        QSignalSpy done(link, &KestrovaineCom::readAllComplete);
        link->readAll();
        QVERIFY(done.wait(20000));
    } else {
        sim.setReg(address, uint16_t(arriving));
        link->oneRead(address);
    }
    QTRY_COMPARE_WITH_TIMEOUT(parameter(address)->getRegisterValue(), arriving, 10000);
    QCoreApplication::processEvents();

    // The controller's value is the box's value; the text is as typed, the
    // cursor where it was, and nothing typed counts yet: the register is
    // unsaved only because the controller runs a value its flash does not
    // hold (the simulator changed its working memory alone). Switched off
    // and on, it runs its flash's value again: nothing is unsaved.
    QCOMPARE(box->value(), parameter(address)->getValue());
    QCOMPARE(box->cleanText(), first);
    QCOMPARE(edit->cursorPosition(), cursor);
    QVERIFY(box->hasFocus());
    QCOMPARE(m_window->device()->isUncommitted(address), !reconnection);
    QCOMPARE(unsaved(address), !reconnection);
    QCOMPARE(m_window->device()->getWorkingMemoryWords().value(address), arriving);

    QTest::keyClicks(box, rest);
    QCOMPARE(box->cleanText(), first + rest);
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QCOMPARE(box->cleanText(), shown);
    QVERIFY(unsaved(address));
}

void TstTypedValues::keyRightAfterAReplyIsTheUsers_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Qt::Key>("key");

    QTest::newRow("Basic Setup, Maximum Speed 32.0: 35, Enter") << Place::Tab << Qt::Key_Enter;
    QTest::newRow("Basic Setup, Maximum Speed 32.0: 35, Tab") << Place::Tab << Qt::Key_Tab;
    QTest::newRow("Dev Screen, Maximum Speed 32.0: 35, Enter") << Place::DevScreen << Qt::Key_Enter;
    QTest::newRow("custom editor, Maximum Speed 32.0: 35, Enter") << Place::Editor << Qt::Key_Enter;
}

// The key that ends the entry comes while the window is busy with a read's
// reply: the platform queues it, and the window handles it once the reply
// has been stored, before anything the reply's handling left for later. It
// is the user's edit all the same: marked unsaved, and kept in view by the
// program's next read of the register.
void TstTypedValues::keyRightAfterAReplyIsTheUsers()
{
    QFETCH(Place, place);
    QFETCH(Qt::Key, key);
    constexpr int address = MAX_SPEED_ADDR;
    constexpr int start = 8192;   // 32.0
    constexpr int typed = 8960;   // 35.0

    ksim::Simulator& sim = m_controller->sim;
    Kestrovaine* device = m_window->device();
    KestrovaineCom* link = m_window->linkEngine();
    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, QStringLiteral("35"));
    QCOMPARE(parameter(address)->getRegisterValue(), start);
    // Whatever opening the box asked of the controller has been answered.
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, 10000);

    // The key is queued while the read's reply is being handled, as the
    // platform queues one that arrives then: the press and the release,
    // spontaneous, to the box's window, which hands them to the box that has
    // the focus. A call queued right after them marks the end of the turn.
    QObject context;
    bool armed = false;
    bool turnEnded = false;
    bool keyHandled = false;
    bool storedBeforeKey = false;
    bool keyBeforeTurnEnded = false;
    connect(device, &Kestrovaine::replyStored, &context, [&]() {
        if (!std::exchange(armed, false))
            return;
        const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r");
        for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
            auto* event = new QKeyEvent(type, key, Qt::NoModifier, text);
            QSpontaneKeyEvent::setSpontaneous(event);
            QCoreApplication::postEvent(box->window()->windowHandle(), event);
        }
        QMetaObject::invokeMethod(&context, [&turnEnded]() { turnEnded = true; }, Qt::QueuedConnection);
    });
    EventWatch watch(box->window()->windowHandle(), QEvent::KeyPress, [&]() {
        if (std::exchange(keyHandled, true))
            return;
        storedBeforeKey = !armed && !device->isStoringReply();
        keyBeforeTurnEnded = !turnEnded;
    });
    // The program's read of the register (the controller still holds 32.0).
    armed = true;
    link->oneRead(address);
    QTRY_VERIFY_WITH_TIMEOUT(keyHandled, 10000);
    QVERIFY(storedBeforeKey);
    QVERIFY(keyBeforeTurnEnded);

    // The typed value is the user's edit.
    QCOMPARE(parameter(address)->getRegisterValue(), typed);
    QCOMPARE(box->cleanText(), QStringLiteral("35.0"));
    QVERIFY(unsaved(address));

    // The program reads the register again, the controller running 33.0
    // now: the user's edit stays in view, still unsaved, and nothing was
    // written.
    constexpr int running = 8448;
    sim.setReg(address, running);
    link->oneRead(address);
    QTRY_COMPARE_WITH_TIMEOUT(device->getWorkingMemoryWords().value(address), running, 10000);
    QCOMPARE(parameter(address)->getRegisterValue(), typed);
    QCOMPARE(box->cleanText(), QStringLiteral("35.0"));
    QVERIFY(unsaved(address));
    if (place == Place::Tab)
        QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
    QCOMPARE(writesSeen(sim, address), 0);
    // The controller runs its flash's value again for the rows after this.
    sim.setReg(address, start);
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
    // Below zero in a box of a register that holds no negative value.
    QTest::newRow("Basic Setup, Max Battery Current: -3") << Place::Tab << 155 << 3932 << "-3" << 0 << "0.0";
    QTest::newRow("Dev Screen, Max Battery Current: -3") << Place::DevScreen << 155 << 3932 << "-3" << 0 << "0.0";
    QTest::newRow("custom editor, Axle Torque Sensor Gain Assist 1 0.50: -3")
        << Place::Editor << 199 << 2048 << "-3" << 0 << "0.00";
    QTest::newRow("wizard's Kv box, 7.50: -3") << Place::Wizard << 72 << 360 << "-3" << 0 << "0.00";
    QTest::newRow("failed spinning test page, Alignment Hold Time 300: -3")
        << Place::MotionFault << 110 << 300 << "-3" << 0 << "0";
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
    // Every key lands.
    typeThenPress(place, address, typed, typed, Qt::Key_Enter, raw, shown);
}

void TstTypedValues::boxShowsWhatTheRegisterHolds_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");

    // Max Regen Voltage (Start) below the cutoffs under it: the limit holds
    // it, then the voltage slider's gap rule moves it (and the cutoffs
    // under it) up again.
    QTest::newRow("Max Regen Voltage (Start): -3") << 194 << "-3";
    QTest::newRow("Max Regen Voltage (Start): 5") << 194 << "5";
    QTest::newRow("Max Regen Voltage (Start): 18") << 194 << "18";
    // Low Voltage Cutoff (Start) above the regen voltages over it: moved
    // down by the limit and the gap rule.
    QTest::newRow("Low Voltage Cutoff (Start): 99") << 141 << "99";
}

// A typed value the program corrects (a limit, the gap rule between the
// cutoffs) leaves the box showing what the register holds afterwards, as
// an unsaved edit, marked.
void TstTypedValues::boxShowsWhatTheRegisterHolds()
{
    QFETCH(int, address);
    QFETCH(QString, typed);

    startFrom({ { 70, 48 }, { 141, 3584 }, { 142, 3328 }, { 194, 4523 }, { 195, 4659 } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(Place::Tab, address));
    QVERIFY(box);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Enter);

    Parameter* edited = parameter(address);
    QCOMPARE(box->value(), edited->getValue());
    QCOMPARE(box->cleanText(), QString::number(edited->getValue(), 'f', edited->numDecimals()));
    QVERIFY(unsaved(address));
    QVERIFY(kvtest::marked(kvtest::row(m_window->form(), address)));
    // Every cutoff's box shows its register.
    for (int cutoff : { 142, 141, 194, 195 }) {
        auto* cutoffBox = kvtest::row(m_window->form(), cutoff)->findChild<QDoubleSpinBox*>();
        QCOMPARE(cutoffBox->value(), parameter(cutoff)->getValue());
    }
    QCOMPARE(writesSeen(m_controller->sim, address), 0);
}

// Electronic Freewheeling Current (173) is limited by "Enable Virtual
// Freewheeling" (212 bit 6): at most 0 A while it is clear. Clearing it
// holds the current at 0 A, as an unsaved edit; ticking it again brings the
// current's own word back, with nothing left to save.
void TstTypedValues::movingLimitKeepsTheWord()
{
    constexpr int FEATURES = 212;
    constexpr int FREEWHEELING_BIT = 6;
    constexpr int CURRENT = 173;
    ksim::Simulator& sim = m_controller->sim;
    startFrom({ { FEATURES, int(sim.reg(FEATURES)) | (1 << FREEWHEELING_BIT) } });
    const int word = KvNumeric::roundHalfAwayToInt(parameter(CURRENT)->getScaleFormula()->evaluate() * 2.0);
    startFrom({ { CURRENT, word } });
    Ui::MainWindow* ui = m_window->form();
    QWidget* currentRow = kvtest::row(ui, CURRENT);
    auto* currentBox = currentRow->findChild<QDoubleSpinBox*>();
    auto* tick = kvtest::row(ui, FEATURES, FREEWHEELING_BIT)->findChild<QCheckBox*>();
    QVERIFY(currentBox && tick && tick->isChecked());
    QTabWidget* tabs = ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(tick))
            tabs->setCurrentIndex(i);
    }
    const QString ownText = QString::number(parameter(CURRENT)->getValue(), 'f', 2);
    QVERIFY(ownText != QStringLiteral("0.00"));
    QCOMPARE(currentBox->cleanText(), ownText);

    QTest::mouseClick(tick, Qt::LeftButton);
    QVERIFY(!tick->isChecked());
    QCOMPARE(currentBox->cleanText(), QStringLiteral("0.00"));
    QCOMPARE(currentBox->value(), parameter(CURRENT)->getValue());
    QVERIFY(unsaved(CURRENT));
    QVERIFY(kvtest::marked(currentRow));

    QTest::mouseClick(tick, Qt::LeftButton);
    QVERIFY(tick->isChecked());
    QCOMPARE(parameter(CURRENT)->getRegisterValue(), word);
    QCOMPARE(currentBox->cleanText(), ownText);
    QVERIFY(!kvtest::marked(currentRow));
    QCOMPARE(m_window->device()->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(writesSeen(sim, CURRENT), 0);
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
    QTest::addColumn<Registers>("controller");
    QTest::addColumn<int>("address");
    // Typed before the key (nothing: the key alone).
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // One step of 0.1 up from 1.00 (raw 4506); one of 1.0 up from Kv 7.50.
    QTest::newRow("PAS assist box") << Place::Tab << Registers{ { 250, 4096 } } << 250 << "" << int(Qt::Key_Up)
                                    << 4506 << "1.10";
    QTest::newRow("wizard's Kv box") << Place::Wizard << Registers{ { 72, 360 } } << 72 << "" << int(Qt::Key_Up)
                                     << 408 << "8.50";
    // A number typed beyond the limits is held to them first, and the step
    // starts there: 95 A is raw 4864.
    const Registers& regen = REGEN_CURRENT;
    QTest::newRow("Basic Setup, Max Regen Phase Current 20: 200, Down")
        << Place::Tab << regen << 154 << "200" << int(Qt::Key_Down) << 4864 << "95";
    QTest::newRow("custom editor, Max Regen Phase Current 20: 200, Page Down")
        << Place::Editor << regen << 154 << "200" << int(Qt::Key_PageDown) << 4403 << "86";
    QTest::newRow("Dev Screen, Max Regen Phase Current 20: 200, Down")
        << Place::DevScreen << regen << 154 << "200" << int(Qt::Key_Down) << 4864 << "95";
    // Below the limits: Kv and Alignment Hold Time one step up from 0.
    QTest::newRow("wizard's Kv box, 7.50: -3, Up") << Place::Wizard << Registers{ { 72, 360 } } << 72 << "-3"
                                                   << int(Qt::Key_Up) << 48 << "1.00";
    QTest::newRow("failed spinning test page, Alignment Hold Time 300: -3, Up")
        << Place::MotionFault << Registers{ { 110, 300 } } << 110 << "-3" << int(Qt::Key_Up) << 1 << "1";
}

// The arrow keys step at once, with no Enter; a number typed before is taken
// first, as the register holds it, and the step starts from there.
void TstTypedValues::arrowsStepAtOnce()
{
    QFETCH(Place, place);
    QFETCH(Registers, controller);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    startFrom(controller);
    typeThenPress(place, address, typed, typed, Qt::Key(key), raw, shown);
}

void TstTypedValues::commaIsTheDecimalSeparator_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Registers>("controller");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    // What the box shows of the keys (a fraction refused where the box shows
    // whole numbers).
    QTest::addColumn<QString>("landed");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");

    // Max Battery Current at 4096 * 48 / 1000 per ampere (48 V, 1000 W):
    // 2.5 A is raw 492; 25 A would be raw 4915.
    const Registers battery{ { 70, 48 }, { 73, 1000 }, { 155, 3932 } };
    QTest::newRow("Basic Setup, Max Battery Current: 2,5") << Place::Tab << battery << 155 << "2,5" << "2.5" << 492
                                                          << "2.5";
    // Whole amperes: the fraction is refused.
    QTest::newRow("Basic Setup, Max Regen Phase Current: 2,5")
        << Place::Tab << REGEN_CURRENT << 154 << "2,5" << "2." << 102 << "2";
    QTest::newRow("PAS assist box: 0,75") << Place::Tab << Registers{ { 250, 4096 } } << 250 << "0,75" << "0.75"
                                          << 3072 << "0.75";
    QTest::newRow("Dev Screen, Max Battery Current: 2,5") << Place::DevScreen << battery << 155 << "2,5" << "2.5"
                                                         << 492 << "2.5";
    QTest::newRow("custom editor, Axle Torque Sensor Gain Assist 1: 1,25")
        << Place::Editor << Registers{ { 199, 2048 } } << 199 << "1,25" << "1.25" << 5120 << "1.25";
    // Kv 11.1 RPM/V: raw 533 in steps of 1 / 48.
    QTest::newRow("wizard's Kv box: 11,1") << Place::Wizard << Registers{ { 72, 360 } } << 72 << "11,1" << "11.1"
                                           << 533 << "11.10";
    // Autostart Injection Current at 4096 / 80 per ampere.
    QTest::newRow("failed spinning test page, Autostart Injection Current: 2,5")
        << Place::MotionFault << Registers{ { 71, 80 }, { 106, 1234 } } << 106 << "2,5" << "2.5" << 128 << "2.5";
}

// A comma typed in a number is its decimal separator, never a group
// separator: "2,5" is two and a half.
void TstTypedValues::commaIsTheDecimalSeparator()
{
    QFETCH(Place, place);
    QFETCH(Registers, controller);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(QString, landed);
    QFETCH(int, raw);
    QFETCH(QString, shown);

    startFrom(controller);
    typeThenPress(place, address, typed, landed, Qt::Key_Enter, raw, shown);
}

void TstTypedValues::onlyTheUserEndsTheEntry_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Registers>("controller");
    // Edits made before the number is typed.
    QTest::addColumn<TypedEdits>("edits");
    // Access level 3 opened with its box before typing.
    QTest::addColumn<bool>("level3");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    // What the controller changes while it is away; the reconnection's read
    // brings it.
    QTest::addColumn<Registers>("changes");
    // Another controller answers: another serial number.
    QTest::addColumn<bool>("another");
    // The read disables the box.
    QTest::addColumn<bool>("disables");
    // Titles of the boxes that open.
    QTest::addColumn<QStringList>("boxes");

    const QStringList discarded{ QStringLiteral("Unsaved Changes Set Aside") };
    // Kv 9 RPM/V, made before: it is set aside for the controller it was
    // made for, and the box tells it.
    QTest::newRow("Basic Setup, Max Regen Phase Current: 30, another controller identified")
        << Place::Tab << REGEN_CURRENT << TypedEdits{ { 72, "9" } } << false << 154 << "30" << Registers{} << true
        << false << discarded;
    QTest::newRow("custom editor, Max Regen Phase Current: 30, another controller identified")
        << Place::Editor << REGEN_CURRENT << TypedEdits{ { 72, "9" } } << false << 154 << "30" << Registers{} << true
        << false << discarded;
    // The read-all closes access level 3: the level-3 rows are disabled.
    QTest::newRow("Advanced Setup, High/Lowside Turn On Voltage Test Window: 0.2, read-all closes level 3")
        << Place::Tab << Registers{ { 48, 205 } } << TypedEdits{} << true << 48 << "0.2" << Registers{} << false
        << true << QStringList{};
    // Kp is editable only while the bandwidth is 0.
    QTest::newRow("Advanced Setup, Current Regulator Kp: 1.5, read of a bandwidth of 2000")
        << Place::Tab << Registers{ { 51, 0 }, { 7, 3072 } } << TypedEdits{} << false << 7 << "1.5"
        << Registers{ { 51, 2000 } } << false << true << QStringList{};
}

// Only the user ends an entry. A reconnection that identifies another
// controller drops the number being typed with the other edits; a read that
// disables the box drops it and leaves the focus in no box. Nothing of it is
// marked, restored or saved.
void TstTypedValues::onlyTheUserEndsTheEntry()
{
    QFETCH(Place, place);
    QFETCH(Registers, controller);
    QFETCH(TypedEdits, edits);
    QFETCH(bool, level3);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(Registers, changes);
    QFETCH(bool, another);
    QFETCH(bool, disables);
    QFETCH(QStringList, boxes);

    ksim::Simulator& sim = m_controller->sim;
    Ui::MainWindow* ui = m_window->form();
    startFrom(controller);
    for (const auto& [editAddress, text] : edits) {
        auto* editBox = qobject_cast<QDoubleSpinBox*>(open(Place::Tab, editAddress));
        QVERIFY(editBox);
        QVERIFY(focusBox(editBox));
        QTest::keyClicks(editBox, text);
        QTest::keyClick(editBox, Qt::Key_Enter);
        QVERIFY(unsaved(editAddress));
    }
    if (level3) {
        QCheckBox* gate = ui->AccessLevelBox;
        for (int i = 0; i < ui->tabWidget->count(); ++i) {
            if (ui->tabWidget->widget(i)->isAncestorOf(gate))
                ui->tabWidget->setCurrentIndex(i);
        }
        QVERIFY(gate->isVisible() && gate->isEnabled());
        QTest::mouseClick(gate, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(kvtest::row(ui, address)->findChild<QDoubleSpinBox*>()->isEnabled(), 10000);
        // The controller has taken the code (its answer is on the way).
        QTRY_VERIFY_WITH_TIMEOUT(sim.reg(AccessLevel::ACCESS_CODE_ADDR) != 0, 10000);
    }
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(box->isEnabled());
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);
    QCOMPARE(box->cleanText(), typed);

    if (another)
        changes.append({ SERIAL_NUM_ADDR, int(sim.reg(SERIAL_NUM_ADDR)) + 1 });
    loseAndFind(changes);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->titles, boxes, 10000);
    m_boxes->titles.clear();
    m_boxes->texts.clear();
    QCoreApplication::processEvents();

    // The box shows the controller's value; nothing typed counts.
    QCOMPARE(parameter(address)->getRegisterValue(), int(sim.reg(address)));
    QCOMPARE(box->value(), parameter(address)->getValue());
    QCOMPARE(box->cleanText(), box->textFromValue(box->value()));
    QVERIFY(!TypedValueEntry::of(box)->isTyping());
    QVERIFY(!unsaved(address));
    if (place == Place::Tab)
        QVERIFY(!kvtest::marked(kvtest::row(ui, address)));
    if (disables) {
        QVERIFY(!box->isEnabled());
        // The focus went to no other box, where the next keys would land.
        QTRY_VERIFY(!m_window->focusWidget());
    }
    if (QPushButton* restore = place == Place::Tab ? restoreButtonFor(box) : nullptr) {
        // Restore gives what the controller holds.
        QTest::mouseClick(restore, Qt::LeftButton);
        QCOMPARE(parameter(address)->getRegisterValue(), int(sim.reg(address)));
        QVERIFY(!unsaved(address));
    }

    // Save, with another edit to write, writes nothing of the register.
    const int speed = int(sim.reg(229)) + 256;
    parameter(229)->setRegisterValue(speed);
    QVERIFY(unsaved(229));
    finish(place, Finish::Save, box);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(int(sim.flashReg(229)), speed, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!unsaved(229), 10000);
    QCOMPARE(writesSeen(sim, address), 0);
}

void TstTypedValues::boxOpeningKeepsTheTypedText_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<int>("raw");

    QTest::newRow("Basic Setup, Maximum Speed 32.0: 4, Write Fail, 4, Enter")
        << Place::Tab << 229 << 8192 << "4" << "4" << 11264;
    QTest::newRow("custom editor, Autostart Max RPM 39: 4, Write Fail, 5, Enter")
        << Place::Editor << 108 << 15 << "4" << "5" << 17;
}

// A box that opens by itself (the controller refused a Save made before)
// takes the focus, not the number being typed: once it is closed, the user
// goes on typing, and Enter takes the whole number.
void TstTypedValues::boxOpeningKeepsTheTypedText()
{
    QFETCH(Place, place);
    QFETCH(int, address);
    QFETCH(int, start);
    QFETCH(QString, first);
    QFETCH(QString, rest);
    QFETCH(int, raw);

    ksim::Simulator& sim = m_controller->sim;
    // The register refused is one the user saved before typing.
    constexpr int REFUSED = 230;
    startFrom({ { address, start } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(place, address));
    QVERIFY(box);
    QVERIFY(simulatorTakes(sim, "exception 2 230 writes"));
    parameter(REFUSED)->setRegisterValue(int(sim.reg(REFUSED)) + 256);
    QVERIFY(unsaved(REFUSED));
    QVERIFY(focusBox(box));
    finish(place, Finish::Save, box);
    // Typed at once, before the controller has answered.
    box->setFocus(Qt::MouseFocusReason);
    QVERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, first);
    QCOMPARE(box->cleanText(), first);

    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->titles, QStringList{ QStringLiteral("Write Fail") }, 10000);
    m_boxes->titles.clear();
    m_boxes->texts.clear();
    QVERIFY(simulatorTakes(sim, "exception 0"));
    QCoreApplication::processEvents();
    QCOMPARE(box->cleanText(), first);
    QCOMPARE(parameter(address)->getRegisterValue(), start);
    QVERIFY(!unsaved(address));

    // The user goes on where the cursor was.
    box->activateWindow();
    QApplication::setActiveWindow(box->window());
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(box->cleanText(), first);
    QTest::keyClicks(box, rest);
    QCOMPARE(box->cleanText(), first + rest);
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QVERIFY(unsaved(address));
    QCOMPARE(writesSeen(sim, address), 0);
}

// The values Restore goes back to are those the controller reported, not an
// edit the user made while they were being read.
void TstTypedValues::firstReadSnapshotHoldsWhatWasRead()
{
    Kestrovaine* model = m_window->device();
    KestrovaineCom* link = m_window->linkEngine();
    constexpr int ADDRESS = 229;
    startFrom({ { ADDRESS, 8192 } });
    auto* box = qobject_cast<QDoubleSpinBox*>(open(Place::Tab, ADDRESS));
    QVERIFY(box);
    QVERIFY(focusBox(box));

    // The reconnection's read-all stores the register and goes on; right
    // then, the user types a number and presses Enter.
    bool typed = false;
    const QMetaObject::Connection typing = connect(parameter(ADDRESS), &Parameter::valueSet, this, [&]() {
        if (typed || !model->isStoringReply() || !link->isReadAllQueued())
            return;
        typed = true;
        QTimer::singleShot(0, box, [box]() {
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("44"));
            QTest::keyClick(box, Qt::Key_Enter);
        });
    });
    // Another controller (another serial number): its Restore snapshot is
    // taken by this read-all (one met before keeps the snapshot of its
    // first read).
    loseAndFind({ { SERIAL_NUM_ADDR, int(m_controller->sim.reg(SERIAL_NUM_ADDR)) + 1 } });
    disconnect(typing);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(typed);
    QTRY_VERIFY(!link->isReadAllQueued());
    QCOMPARE(parameter(ADDRESS)->getRegisterValue(), 11264);
    QVERIFY(unsaved(ADDRESS));

    QTest::mouseClick(m_window->form()->restore, Qt::LeftButton);
    QCOMPARE(parameter(ADDRESS)->getRegisterValue(), 8192);
    QVERIFY(!unsaved(ADDRESS));
}

void TstTypedValues::pressOnAGraphGrabsTheNodeUnderThePointer_data()
{
    QTest::addColumn<Registers>("controller");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    // The item pressed where it is shown: a node of the throttle map, or a
    // thumb of the voltage cutoff slider.
    QTest::addColumn<bool>("slider");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("raw");
    // Registers of items the press would otherwise meet: they keep their
    // values, unmarked.
    QTest::addColumn<QList<int>>("untouched");
    // Where the pointer then drags the item, from the press, in pixels.
    QTest::addColumn<QPoint>("drag");

    // Start at 1.0 V with a fault range of 0.5 V: taking a start of 1.5 V
    // puts the lower end of the fault range (node 0) where the start node
    // (node 1) was.
    const Registers throttle{ { 151, 410 }, { 152, 2048 }, { 213, 14746 }, { 214, 4096 }, { 216, 8192 } };
    QTest::newRow("Throttle Start Voltage 1.00: 1.5, press on the start node")
        << throttle << 214 << "1.5" << false << 1 << 6144 << QList<int>{ 152 } << QPoint(-15, 0);
    // Low Voltage Cutoff (Start) 42.0 V (4096 / 48 per volt): taking 50 V
    // moves its thumb (thumb 2) from under the press.
    const Registers cutoff{ { 70, 48 }, { 141, 3584 }, { 142, 3328 }, { 194, 4523 }, { 195, 4659 } };
    QTest::newRow("Low Voltage Cutoff (Start) 42.0: 50, press on its thumb")
        << cutoff << 141 << "50" << true << 2 << 4267 << QList<int>{ 142, 194, 195 } << QPoint(0, -20);
}

// A press on a graph grabs the item shown under the pointer when the press
// began; the number being typed elsewhere is taken all the same, and may
// move the item the press holds.
void TstTypedValues::pressOnAGraphGrabsTheNodeUnderThePointer()
{
    QFETCH(Registers, controller);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(bool, slider);
    QFETCH(int, item);
    QFETCH(int, raw);
    QFETCH(QList<int>, untouched);
    QFETCH(QPoint, drag);

    startFrom(controller);
    QList<int> untouchedRaw;
    for (int other : std::as_const(untouched))
        untouchedRaw << parameter(other)->getRegisterValue();
    auto* box = qobject_cast<QDoubleSpinBox*>(open(Place::Tab, address));
    QVERIFY(box);
    Ui::MainWindow* ui = m_window->form();
    QGraphicsView* view = slider ? static_cast<QGraphicsView*>(ui->voltageCutoffSlider) : ui->widget_36;
    QGraphicsItem* pressed = slider ? static_cast<QGraphicsItem*>(ui->voltageCutoffSlider->thumb(item))
                                    : ui->widget_36->node(item);
    QTRY_VERIFY(view->isVisible());
    const QPoint at = view->mapFromScene(pressed->scenePos());
    if (slider)
        QCOMPARE(view->items(at).value(0), pressed);
    else
        QCOMPARE(ui->widget_36->nodeForPress(view->mapToScene(at)), pressed);
    QVERIFY(focusBox(box));
    QTest::keyClicks(box, typed);

    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(view->scene()->mouseGrabberItem(), pressed);

    // The typed value was taken by the press.
    QCOMPARE(parameter(address)->getRegisterValue(), raw);
    QVERIFY(unsaved(address));
    for (int i = 0; i < untouched.size(); ++i) {
        QCOMPARE(parameter(untouched.at(i))->getRegisterValue(), untouchedRaw.at(i));
        QVERIFY(!unsaved(untouched.at(i)));
        QVERIFY(!kvtest::marked(kvtest::row(ui, untouched.at(i))));
    }

    // The drag that follows takes the item where the pointer goes, not by
    // the pointer's travel from where the value taken put it.
    const QPoint to = at + drag;
    QTest::mouseMove(view->viewport(), at + drag / 2);
    QTest::mouseMove(view->viewport(), to);
    const QPointF target = view->mapToScene(to);
    const QPointF reached = pressed->scenePos();
    QVERIFY2(std::abs(reached.x() - target.x()) <= 1.5 && std::abs(reached.y() - target.y()) <= 1.5,
             qPrintable(QStringLiteral("item at %1,%2, pointer at %3,%4")
                            .arg(reached.x()).arg(reached.y()).arg(target.x()).arg(target.y())));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(parameter(address)->getRegisterValue() != raw);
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
    // A notch away from the user steps a combo box to its next item: the
    // row starts from one that has a next.
    if (auto* items = qobject_cast<QComboBox*>(box))
        QVERIFY2(items->currentIndex() < items->count() - 1, qPrintable(items->currentText()));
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
