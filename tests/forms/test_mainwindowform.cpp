// The generated main window form: the parts of its widget tree that the main
// window, the binding code and the editors rely on (window frame, tabs, menus,
// actions, the Basic Setup and Advanced Setup pages, the bound rows and the
// slots Qt connects by name), checked on a bare window without a display.
#include <QTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGraphicsView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <memory>

#include "parameterdefinition.h"
#include "parameterlibrary.h"
#include "ui_mainwindow.h"

// A window with the four slots that the form connects by object name.
class FormWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Each slot appends one entry here in call order, so slotsByName can compare the whole list.
    // The window outlives the single test functions, so the list collects entries until
    // slotsByName clears it before each row.
    QStringList calls;

public slots:
    // Qt's connect-by-name links on_<objectName>_<signal> slots during setupUi, so these
    // signatures must match the form's object names and signal exactly. The state argument is the
    // raw check state: 2 for checked and 0 for unchecked, as slotsByName expects.
    void on_ratedSystemVoltageCheckBox_stateChanged(int state)
    {
        calls << QStringLiteral("ratedSystemVoltageCheckBox:%1").arg(state);
    }
    void on_checkBox_stateChanged(int state)
    {
        calls << QStringLiteral("checkBox:%1").arg(state);
    }
    void on_TempSensingBox_stateChanged(int state)
    {
        calls << QStringLiteral("TempSensingBox:%1").arg(state);
    }
    // The one slot here without an argument; the form's button with this object name reaches it
    // through its clicked() signal.
    void on_list_unsaved_clicked() { calls << QStringLiteral("list_unsaved"); }
};

namespace {

using Key = QPair<int, int>; // register address, bit or -1

// One bound row of a page as the tests expect it.
struct Row
{
    // Object name of the row's container widget, the widget that carries the "address" and "bit"
    // properties.
    const char *container;
    // Register address the container is bound to; it must be a key in the parameter library that
    // dictionaryCrossCheck loads.
    int address;
    // Bit index inside the register for check box rows (0 to 15, which bindings enforces), or -1
    // for a row bound to the whole register.
    int bit;
    const char *value;      // object name of the value widget
    const char *valueClass; // QDoubleSpinBox, QComboBox or QCheckBox
    const char *label;      // object name of the name label
    const char *labelText;  // its form text (binding replaces it later)
};

// Rows of the Basic Setup page. Within one page each (address, bit) pair must be unique: bindings
// compares the table's map size against its row count, so 212 may appear with bits 1 and 6 here
// but not twice with the same bit. The 30 QDoubleSpinBox rows here match the spin box count that
// keyboardTracking expects for this page.
const Row basicRows[] = {
    {"kvWidget", 72, -1, "KvValue", "QDoubleSpinBox", "KvLabel", "Kv"},
    {"polePairsWidget", 78, -1, "polePairsValue", "QDoubleSpinBox", "polePairsLabel", "Number of Pole Pairs"},
    {"RsWidget", 75, -1, "RsValue", "QDoubleSpinBox", "RsLabel", "Rs"},
    {"LsWidget", 74, -1, "LsValue", "QDoubleSpinBox", "LsLabel", "Ls"},
    {"motorPositionSensor", 77, -1, "comboBox", "QComboBox", "label_55", "Motor Position Sensor Type"},
    {"faultTolerantHall", 127, 1, "FaultTolerantHallBox", "QCheckBox", "label_faultTolerantHall", "Fault Tolerant Hall"},
    {"ratedMotorPowerWidget", 73, -1, "ratedMotorPowerLabel", "QDoubleSpinBox", "ratedMotorPowerValue", "Max Power Limit"},
    {"maxMotorPhaseCurr", 71, -1, "doubleSpinBox_6", "QDoubleSpinBox", "label_3", "Max Phase Current"},
    {"maxMotorRegenCurr", 154, -1, "doubleSpinBox_7", "QDoubleSpinBox", "label_11", "Max Regen Phase Current"},
    {"enablePlugBraking", 174, 3, "checkBoxPlugBraking", "QCheckBox", "label_plugbraking", "Enable Plug Braking"},
    {"maxCurrent", 155, -1, "doubleSpinBox_26", "QDoubleSpinBox", "label_27", "Max Current"},
    {"maxRegenAmps", 156, -1, "doubleSpinBox_25", "QDoubleSpinBox", "label_26", "Max Regen Battery Current"},
    {"maxRegenEnd", 195, -1, "doubleSpinBox_5", "QDoubleSpinBox", "label_10", "Max Regen Voltage (end)"},
    {"maxRegenStart", 194, -1, "doubleSpinBox_4", "QDoubleSpinBox", "label_9", "Max Regen Voltage (start)"},
    {"lowVoltCutStartWidget", 141, -1, "lowVoltButStartValue", "QDoubleSpinBox", "label_28", "Low Voltage Cutoff (start)"},
    {"lowVoltCutEndWidget", 142, -1, "lowVoltCutEndValue", "QDoubleSpinBox", "lowVoltVutEndLabel", "Low Voltage Cutoff (end)"},
    {"wheelDiam", 227, -1, "doubleSpinBox_32", "QDoubleSpinBox", "label_34", "Wheel Diameter"},
    {"maxSpeed", 229, -1, "doubleSpinBox_34", "QDoubleSpinBox", "label_35", "Vehicle Maximum Speed"},
    {"minRegenSpeed", 206, -1, "doubleSpinBox_8", "QDoubleSpinBox", "label_72", "Minimum Regen Speed"},
    {"reverseEnable", 212, 1, "checkBoxReverseEnable", "QCheckBox", "label_revEn", "Enable Reverse on PAS 2"},
    {"maxReverseSpeed", 230, -1, "doubleSpinBox_9", "QDoubleSpinBox", "label_14", "Maximum Reverse Speed"},
    {"wheelSpeedPulsesPerRev", 231, -1, "doubleSpinBox_108", "QDoubleSpinBox", "label_161", "Wheel Speed Sensor Pulses Per Revolution"},
    {"currRegBand", 51, -1, "doubleSpinBox", "QDoubleSpinBox", "label_6", "Current Regulator Bandwidth"},
    {"currentRegulatorKp", 7, -1, "doubleSpinBox_2", "QDoubleSpinBox", "label_2", "Current Regulator Kp"},
    {"currentRegulatorKi", 8, -1, "doubleSpinBox_22", "QDoubleSpinBox", "label_7", "Current Regulator Ki"},
    {"widget_24", 52, -1, "doubleSpinBox_49", "QDoubleSpinBox", "label_66", "PLL Bandwidth"},
    {"pllDamping", 53, -1, "doubleSpinBox_19", "QDoubleSpinBox", "label_73", "PLL Damping"},
    {"torqueUp", 220, -1, "doubleSpinBox_30", "QDoubleSpinBox", "label_30", "Torque Up Ramp"},
    {"torqueDown", 221, -1, "doubleSpinBox_28", "QDoubleSpinBox", "label_31", "Torque Down Ramp"},
    {"regenTorqueUp", 224, -1, "doubleSpinBox_31", "QDoubleSpinBox", "label_32", "Regen Torque Engage Ramp"},
    {"regenTorqueDown", 225, -1, "doubleSpinBox_29", "QDoubleSpinBox", "label_29", "Regen Torque Release Ramp"},
    {"horizontalWidget_3", 212, 6, "checkBox", "QCheckBox", "label_25", "Enable Virtual Freewheeling"},
    {"horizontalWidget_2", 173, -1, "doubleSpinBox_27", "QDoubleSpinBox", "label_21", "Electronic Freewheeling Current"},
    {"horizontalWidget", 63, -1, "doubleSpinBox_33", "QDoubleSpinBox", "label_12", "Motor Stall Timeout"},
    {"widget_28", 129, -1, "doubleSpinBox_24", "QDoubleSpinBox", "label_24", "Max Field Weakening Current"},
};

// Rows of the Advanced Setup page. The 21 QDoubleSpinBox rows match keyboardTracking's count for
// this page, and the two rows named in this page's level3 list must be level-3 registers in the
// library.
const Row advancedRows[] = {
    {"widget_5", 214, -1, "doubleSpinBox_51", "QDoubleSpinBox", "label_76", "Throttle Start Voltage"},
    {"widget_7", 213, -1, "doubleSpinBox_52", "QDoubleSpinBox", "label_77", "Throttle Max Voltage"},
    {"widget_8", 151, -1, "doubleSpinBox_53", "QDoubleSpinBox", "label_78", "Throttle Deadband Threshold"},
    {"widget_9", 152, -1, "doubleSpinBox_57", "QDoubleSpinBox", "label_82", "Throttle Fault Range"},
    {"ignore_low_throttle_fault", 1919, 7, "checkBox_ignore_low_throttle_fault", "QCheckBox", "label_ignore_low_throttle_fault", "Ignore Low Throttle Voltage Fault"},
    {"widget_10", 216, -1, "doubleSpinBox_58", "QDoubleSpinBox", "label_83", "Brake Start Voltage"},
    {"widget_11", 215, -1, "doubleSpinBox_59", "QDoubleSpinBox", "label_84", "Brake Max Voltage"},
    {"fastUnderVoltage", 148, -1, "doubleSpinBox_14", "QDoubleSpinBox", "label_19", "Fast under voltage fault"},
    {"slowUnderVoltage", 150, -1, "doubleSpinBox_21", "QDoubleSpinBox", "label_44", "Slow under voltage fault"},
    {"fastOverVoltage", 147, -1, "doubleSpinBox_11", "QDoubleSpinBox", "label_16", "Fast over voltage fault"},
    {"slowOverVoltage", 149, -1, "doubleSpinBox_20", "QDoubleSpinBox", "label_43", "Slow over voltage fault"},
    {"ratedSystemVoltage", 70, -1, "doubleSpinBox_3", "QDoubleSpinBox", "label_8", "(Rated system voltage)"},
    {"horizontalWidget_4", 110, -1, "doubleSpinBox_54", "QDoubleSpinBox", "label_79", "Alignment Hold TIme"},
    {"horizontalWidget_5", 106, -1, "doubleSpinBox_23", "QDoubleSpinBox", "label_74", "Autostart Injection Current"},
    {"horizontalWidget_6", 109, -1, "doubleSpinBox_55", "QDoubleSpinBox", "label_80", "Autostart Spinup Time"},
    {"horizontalWidget_7", 108, -1, "doubleSpinBox_56", "QDoubleSpinBox", "label_81", "Autostart Max RPM"},
    {"speedRegulatorKp", 9, -1, "doubleSpinBox_36", "QDoubleSpinBox", "label_48", "Speed Regulator Kp"},
    {"speedRegulatorKi", 10, -1, "doubleSpinBox_37", "QDoubleSpinBox", "label_49", "Speed Regulator Ki"},
    {"speedLimitRampTime", 254, -1, "doubleSpinBox_speedlimramp", "QDoubleSpinBox", "label_speedlimramp", "Speed Limit Ramp Time"},
    {"highLowside", 48, -1, "doubleSpinBox_40", "QDoubleSpinBox", "label_50", "High/Lowside Turn On Voltage Test Window"},
    {"openCircuitVoltageTestWindow", 47, -1, "doubleSpinBox_41", "QDoubleSpinBox", "label_51", "Open Circuit Voltage Test Window"},
    {"enableEngineBrake", 212, 13, "EnableEngineBrakeBox", "QCheckBox", "label_engineBrakeEnable", "Engine Brake Enable"},
    {"EngineBrakingTorque", 177, -1, "doubleSpinBox_EngineBrakingTorque", "QDoubleSpinBox", "label_EngineBrakingTorque", "Engine Braking Torque"},
};

// Ties one tab page to its bound rows, so bindings, rows and dictionaryCrossCheck can iterate over
// all pages from one table.
struct Page
{
    // Object name of the tab page widget, also used as the data row tag.
    const char *page;
    // Object name of the widget below which every bound container must sit.
    const char *parameters;
    const Row *rows;
    // Element count of the rows array, taken with std::size so it follows the array.
    int rowCount;
    // Container names that must carry a level3access property set to true; an empty list means the
    // page has none.
    QStringList level3;
};

// The list is a function-local static, so it is built on first use and pageNamed can hand out
// pointers into it that stay valid for the whole run.
const QList<Page> &pages()
{
    static const QList<Page> list = {
        {"releaseScreen", "displayParameters", basicRows, int(std::size(basicRows)), {}},
        {"advancedScreen", "advancedParameters", advancedRows, int(std::size(advancedRows)),
         {"highLowside", "openCircuitVoltageTestWindow"}},
    };
    return list;
}

// Linear search by page name, returning a pointer into the static list or nullptr when no page
// matches, so callers QVERIFY the result before use.
const Page *pageNamed(const QString &name)
{
    for (const Page &p : pages()) {
        if (name == QLatin1String(p.page))
            return &p;
    }
    return nullptr;
}

// Reads a binding key the way the main window does: "address" converted to an
// int (it may be stored as text), "bit" or -1.
bool bindingKey(const QWidget *w, Key *key)
{
    // A widget without an "address" property is not a bound container; an invalid QVariant stops
    // here.
    const QVariant a = w->property("address");
    if (!a.isValid())
        return false;
    bool ok = false;
    // toInt with an ok flag accepts both an int and numeric text such as "72"; text that does not
    // convert rejects the widget rather than binding it to address 0.
    const int address = a.toInt(&ok);
    if (!ok)
        return false;
    // A missing bit becomes -1, so a register-wide row and a bit row of the same register give
    // distinct keys, e.g. (212, -1) and (212, 6).
    const QVariant b = w->property("bit");
    *key = Key(address, b.isValid() ? b.toInt() : -1);
    return true;
}

// Containers below `parameters` that carry an "address", as the binder sees
// them: only those with a QFrame between them and the parameters widget.
QList<QWidget *> boundContainers(QWidget *parameters)
{
    QList<QWidget *> out;
    // findChildren is recursive, so nested containers at any depth are collected; no frame test is
    // applied here, and bindings checks hasFrameBetween on each result itself.
    const QList<QWidget *> all = parameters->findChildren<QWidget *>();
    for (QWidget *w : all) {
        Key key;
        if (bindingKey(w, &key))
            out << w;
    }
    return out;
}

// Returns true when any widget strictly between w and top is a QFrame or a subclass of it, which
// includes QLabel and scroll areas.
bool hasFrameBetween(const QWidget *w, const QWidget *top)
{
    // The walk starts at w's parent, so w itself never counts, and it stops before top. If top is
    // not an ancestor, it runs to the top-level widget and ends on a null parent.
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        if (qobject_cast<const QFrame *>(p))
            return true;
    }
    return false;
}

// Separates widgets named in the form from helper objects that Qt creates internally, which are
// unnamed or named with a qt_ prefix.
bool isFormObject(const QObject *o)
{
    const QString n = o->objectName();
    return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

// Gives a menu entry the same name menus_data lists: "-" for a separator, the submenu's object
// name for a submenu entry, otherwise the action's object name.
QString entryName(QAction *a)
{
    if (a->isSeparator())
        return QStringLiteral("-");
    // A submenu appears among its parent's actions as the menu's own action, which has no useful
    // object name, so the QMenu's name is used instead.
    if (a->menu())
        return a->menu()->objectName();
    return a->objectName();
}

} // namespace

// All test functions share one window and one generated form built in initTestCase. Tests that
// change state, such as slotsByName and layoutOnScreen, reset it or restore it afterwards.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private:
    // Recursive lookup by object name below the window; it returns nullptr when no object of type
    // T has that name, so callers verify the pointer.
    template <class T = QWidget> T *get(const QString &name)
    {
        return window->findChild<T *>(name);
    }

    // Declared before ui, so ui is destroyed first and the window, which owns every widget setupUi
    // created, is destroyed last.
    std::unique_ptr<FormWindow> window;
    // Holds only pointers into the window's widget tree, so it must not be used after the window
    // is gone.
    std::unique_ptr<Ui_MainWindow> ui;

private slots:
    void initTestCase();

    void windowFrame();
    void existingObjectNameKept();
    void tabs_data();
    void tabs();
    void pageSkeleton_data();
    void pageSkeleton();
    void actions_data();
    void actions();
    void menus_data();
    void menus();
    void bindings_data();
    void bindings();
    void rows_data();
    void rows();
    void hiddenAndDisabled_data();
    void hiddenAndDisabled();
    void startValues_data();
    void startValues();
    void keyboardTracking_data();
    void keyboardTracking();
    void formRanges_data();
    void formRanges();
    void customWidgets_data();
    void customWidgets();
    void slotsByName_data();
    void slotsByName();
    void focusChain();
    void texts_data();
    void texts();
    void richTooltips_data();
    void richTooltips();
    void layoutOnScreen();
    void dictionaryCrossCheck_data();
    void dictionaryCrossCheck();
};

// Runs once before every other test function, so all of them read the same widget tree.
void TestMainWindowForm::initTestCase()
{
    window = std::make_unique<FormWindow>();
    ui = std::make_unique<Ui_MainWindow>();
    // setupUi builds the widget tree, sets the window's object name and connects the FormWindow
    // slots by name; it must run before any lookup through get() or ui.
    ui->setupUi(window.get());
}

void TestMainWindowForm::windowFrame()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Kestrovaine Suite"));
    QCOMPARE(window->windowModality(), Qt::NonModal);
    // Starting size as set by the form; no layout has run yet because the window is never shown
    // before layoutOnScreen.
    QCOMPARE(window->size(), QSize(1200, 940));
    QCOMPARE(window->minimumSize(), QSize(10, 10));
    // 16777215 is Qt's QWIDGETSIZE_MAX, so only the height is capped, at 1000.
    QCOMPARE(window->maximumSize(), QSize(16777215, 1000));
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(window->font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(window->font().pointSize(), 10);
    QVERIFY(!window->documentMode());
    QVERIFY(!window->isDockNestingEnabled());
    // The form adds no status bar, tool bar or dock, so the central widget and menu bar make up
    // the whole frame.
    QVERIFY(window->findChildren<QStatusBar *>().isEmpty());
    QVERIFY(window->findChildren<QToolBar *>().isEmpty());
    QVERIFY(window->findChildren<QDockWidget *>().isEmpty());

    QCOMPARE(window->centralWidget(), ui->centralWidget);
    QCOMPARE(window->menuBar(), ui->menuBar);
    QCOMPARE(ui->centralWidget->layout(), ui->gridLayout_6);
    // Only the top margin is non-zero, which leaves 9 pixels above the spacer row and none at the
    // sides.
    QCOMPARE(ui->gridLayout_6->contentsMargins(), QMargins(0, 9, 0, 0));
    QCOMPARE(ui->gridLayout_6->spacing(), 6);
    QCOMPARE(ui->gridLayout_6->itemAtPosition(0, 0)->layout(), ui->layout_aboveTabs);
    QCOMPARE(ui->gridLayout_6->itemAtPosition(1, 0)->widget(), ui->tabWidget);

    // The row above the tabs holds nothing but its zero-sized spacer.
    QCOMPARE(ui->layout_aboveTabs->count(), 1);
    QCOMPARE(ui->layout_aboveTabs->itemAt(0)->spacerItem(), ui->spacer_aboveTabs);
    QCOMPARE(ui->spacer_aboveTabs->sizeHint(), QSize(0, 0));
    QCOMPARE(ui->spacer_aboveTabs->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(ui->spacer_aboveTabs->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QCOMPARE(ui->tabWidget->font().pointSize(), 12);
    QCOMPARE(ui->tabWidget->font().family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(ui->tabWidget->focusPolicy(), Qt::TabFocus);
    QVERIFY(!ui->tabWidget->documentMode());

    // No icons or shortcuts anywhere in the form.
    for (QAction *a : window->findChildren<QAction *>()) {
        // The object name is the failure message, so a failing run names the action that has an
        // icon or a shortcut.
        QVERIFY2(a->icon().isNull(), qPrintable(a->objectName()));
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
    }
}

// Checks that setupUi keeps an object name the window already has, and that a second, separate
// form instance builds its own full set of tabs.
void TestMainWindowForm::existingObjectNameKept()
{
    QMainWindow other;
    other.setObjectName(QStringLiteral("alreadyNamed"));
    Ui_MainWindow form;
    // setupUi sets the window's object name only when the window has none, so "alreadyNamed" must
    // survive.
    form.setupUi(&other);
    QCOMPARE(other.objectName(), QStringLiteral("alreadyNamed"));
    // Six tabs here show that this form instance is independent of the shared one built in
    // initTestCase.
    QCOMPARE(form.tabWidget->count(), 6);
}

void TestMainWindowForm::tabs_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    // The Basic Setup title includes three leading and three trailing spaces, and the comparison
    // checks them exactly.
    QTest::newRow("basic") << 0 << "releaseScreen" << "   Basic Setup   ";
    QTest::newRow("advanced") << 1 << "advancedScreen" << "Advanced Setup";
    QTest::newRow("temperature") << 2 << "temperatureScreen" << "Temperature";
    QTest::newRow("pas") << 3 << "pasScreen" << "PAS Setup";
    QTest::newRow("dashboard") << 4 << "dashboardScreen" << "Dashboard";
    QTest::newRow("dev") << 5 << "devScreen" << "Dev Screen";
}

void TestMainWindowForm::tabs()
{
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QCOMPARE(ui->tabWidget->count(), 6);
    // No test function changes the current tab before layoutOnScreen, which switches back to index
    // 0 when done.
    QCOMPARE(ui->tabWidget->currentIndex(), 0);
    QWidget *w = ui->tabWidget->widget(index);
    QVERIFY(w);
    QCOMPARE(w->objectName(), page);
    QCOMPARE(ui->tabWidget->tabText(index), title);
}

// One row per page with its scroll area, content widget and parameters widget; the four setup
// pages also give their two button rows and the grid cell of the first one.
void TestMainWindowForm::pageSkeleton_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("scrollArea");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("readSave");   // container, read, save
    QTest::addColumn<QStringList>("restoreLoad"); // container, restore, defaults
    // x is the grid row and y the column of the read/save row; the restore/defaults row sits in
    // the next column, e.g. (0, 1) puts them at cells (0, 1) and (0, 2).
    QTest::addColumn<QPoint>("readSaveCell");    // (row, column)

    QTest::newRow("basic") << "releaseScreen" << "scrollArea" << "scrollAreaWidgetContents_2" << "displayParameters"
                           << QStringList{"widget", "readAll", "saveParamsBasic"}
                           << QStringList{"widget_15", "restore", "importDefaultsButton"}
                           << QPoint(0, 1);
    QTest::newRow("advanced") << "advancedScreen" << "scrollArea_2" << "scrollAreaWidgetContents" << "advancedParameters"
                              << QStringList{"widget_23", "readAllAdvanced", "saveParamsAdvanced"}
                              << QStringList{"widget_20", "restoreAdvanced", "importAdvancedDefaultsButton"}
                              << QPoint(0, 0);
    QTest::newRow("temperature") << "temperatureScreen" << "scrollArea_5" << "scrollAreaWidgetContents_6" << "temperatureParameters"
                                 << QStringList{"widget_93", "readAllTemperature", "saveParamsTemperature"}
                                 << QStringList{"widget_94", "restoreTemperature", "importDefaultsButtonTemperature"}
                                 << QPoint(0, 0);
    QTest::newRow("pas") << "pasScreen" << "scrollArea_4" << "scrollAreaWidgetContents_5" << "pedalAssistParameters"
                         << QStringList{"widget_35", "readAllPedalAssist", "saveParamsPedalAssist"}
                         << QStringList{"widget_44", "restorePedalAssist", "importPedalAssistDefaultsButton"}
                         << QPoint(0, 0);
    // The dashboard has no button rows; empty lists stop pageSkeleton after the grid check, and
    // the default QPoint is never read.
    QTest::newRow("dashboard") << "dashboardScreen" << "scrollArea_3" << "scrollAreaWidgetContents_3" << "dashboardParameters"
                               << QStringList{} << QStringList{} << QPoint();
}

void TestMainWindowForm::pageSkeleton()
{
    QFETCH(QString, page);
    QFETCH(QString, scrollArea);
    QFETCH(QString, content);
    QFETCH(QString, parameters);
    QFETCH(QStringList, readSave);
    QFETCH(QStringList, restoreLoad);
    QFETCH(QPoint, readSaveCell);

    QWidget *pageWidget = get(page);
    QVERIFY(pageWidget);
    // The page's layout holds only the scroll area.
    QVERIFY(pageWidget->layout());
    // A count of 1 means nothing else, not even a spacer, shares the page's layout with the scroll
    // area.
    QCOMPARE(pageWidget->layout()->count(), 1);
    // itemAt(0) is the only item the count allows; qobject_cast gives nullptr if it is not a
    // scroll area, and the QVERIFY below catches that.
    auto *area = qobject_cast<QScrollArea *>(pageWidget->layout()->itemAt(0)->widget());
    QVERIFY(area);
    QCOMPARE(area->objectName(), scrollArea);
    QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    QCOMPARE(area->frameShape(), QFrame::NoFrame);
    QCOMPARE(area->frameShadow(), QFrame::Plain);
    QVERIFY(area->widgetResizable());
    QVERIFY(area->widget());
    QCOMPARE(area->widget()->objectName(), content);

    auto *params = get(parameters);
    QVERIFY(params);
    // The parameters widget may sit deeper than the scroll area's direct content, so ancestry is
    // checked rather than a direct parent.
    QVERIFY(area->widget()->isAncestorOf(params));
    QCOMPARE(params->font().pointSize(), 11);
    auto *grid = qobject_cast<QGridLayout *>(params->layout());
    QVERIFY(grid);

    // Pages without button rows end here, after their skeleton is checked.
    if (readSave.isEmpty())
        return;
    // i = 0 is the read/save row and i = 1 the restore/defaults row, in the cell to its right.
    const QList<QStringList> pairs = {readSave, restoreLoad};
    for (int i = 0; i < 2; ++i) {
        const QStringList &names = pairs.at(i);
        QWidget *container = get(names.at(0));
        QVERIFY2(container, qPrintable(names.at(0)));
        // itemAtPosition returns nullptr for an empty cell, which the QVERIFY below catches before
        // the widget comparison.
        QLayoutItem *cell = grid->itemAtPosition(readSaveCell.x(), readSaveCell.y() + i);
        QVERIFY(cell);
        QCOMPARE(cell->widget(), container);
        auto *box = qobject_cast<QHBoxLayout *>(container->layout());
        QVERIFY(box);
        QCOMPARE(box->spacing(), 6);
        QCOMPARE(box->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(box->count(), 2);
        for (int b = 0; b < 2; ++b) {
            auto *button = qobject_cast<QPushButton *>(box->itemAt(b)->widget());
            QVERIFY(button);
            QCOMPARE(button->objectName(), names.at(b + 1));
        }
    }
}

// One row per action: its text, check state, menu role and the single menu that must list it.
void TestMainWindowForm::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("menuRole");
    QTest::addColumn<QString>("menu");

    // TextHeuristicRole is QAction's default role, so every action except Preferences keeps the
    // default.
    const int noRole = int(QAction::TextHeuristicRole);
    QTest::newRow("importXML") << "importXML" << "Open Parameter File" << false << false << noRole << "menuFile";
    QTest::newRow("editParameter") << "editParameter" << "Edit &Parameters..." << false << false << noRole << "menuEdit";
    QTest::newRow("exit") << "exit" << "E&xit" << false << false << noRole << "menuFile";
    QTest::newRow("exportXML") << "exportXML" << "Save Parameter File" << false << false << noRole << "menuFile";
    QTest::newRow("autotuneAction") << "autotuneAction" << "&Autotune Motor..." << false << false << noRole << "menuEdit";
    QTest::newRow("actionAbout") << "actionAbout" << "About" << false << false << noRole << "menuHelp";
    QTest::newRow("actionHelp") << "actionHelp" << "&Help" << false << false << noRole << "menuHelp";
    QTest::newRow("actionPreferences") << "actionPreferences" << "Preferences" << false << false
                                       << int(QAction::PreferencesRole) << "menuFile";
    // Both firmware version actions are checkable and start unchecked; they are not in an action
    // group, as actions() checks.
    QTest::newRow("fw_v59xx") << "fw_v59xx" << "5.9XX" << true << false << noRole << "menuFWVersion";
    QTest::newRow("fw_v60xx") << "fw_v60xx" << "6.0XX" << true << false << noRole << "menuFWVersion";
    QTest::newRow("advanced_Export") << "advanced_Export" << "Advanced Export" << false << false << noRole << "menuAdvanced";
    QTest::newRow("advanced_Import") << "advanced_Import" << "Advanced Import" << false << false << noRole << "menuAdvanced";
    // The only action that starts checked.
    QTest::newRow("show_pas_tab") << "show_pas_tab" << "Show PAS Tab" << true << true << noRole << "menuAdvanced";
    QTest::newRow("importDefaultXML") << "importDefaultXML" << "Load Default Parameters" << false << false << noRole << "menuFile";
    QTest::newRow("factory_Mode") << "factory_Mode" << "Factory Mode" << true << false << noRole << "menuAdvanced";
    QTest::newRow("checkForUpdates") << "checkForUpdates" << "Check For Updates" << false << false << noRole << "menuFile";
}

// Checks every action's properties and that each sits in exactly one menu. The full creation order
// is compared again on each data row.
void TestMainWindowForm::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    QFETCH(int, menuRole);
    QFETCH(QString, menu);

    // Sixteen actions, children of the window, created in table order.
    QList<QAction *> all;
    // Only direct children are taken, and findChildren returns them in creation order, so the list
    // mirrors the order in which setupUi made them.
    for (QAction *a : window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (isFormObject(a))
            all << a;
    }
    QStringList order;
    for (QAction *a : all)
        order << a->objectName();
    // Sixteen names in creation order; an added, removed or reordered action fails every row.
    QCOMPARE(order, (QStringList{"importXML", "editParameter", "exit", "exportXML", "autotuneAction",
                                 "actionAbout", "actionHelp", "actionPreferences", "fw_v59xx", "fw_v60xx",
                                 "advanced_Export", "advanced_Import", "show_pas_tab", "importDefaultXML",
                                 "factory_Mode", "checkForUpdates"}));

    // Direct children only, so a same-named object deeper in the tree cannot stand in for the
    // action.
    QAction *action = window->findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(action->isChecked(), checked);
    // Compared as int because the data column stores the role as int.
    QCOMPARE(int(action->menuRole()), menuRole);
    QVERIFY(action->actionGroup() == nullptr);
    QVERIFY(action->statusTip().isEmpty());

    auto *owner = get<QMenu>(menu);
    QVERIFY(owner);
    QVERIFY(owner->actions().contains(action));
    // In exactly one menu.
    int menus = 0;
    // Counts every QMenu below the window, so an action added to two menus gives 2 and fails.
    for (QMenu *m : window->findChildren<QMenu *>())
        menus += m->actions().contains(action) ? 1 : 0;
    QCOMPARE(menus, 1);

    // Preferences is the only action with an icon text and a tool tip set, so those are checked
    // just for it.
    if (name == QLatin1String("actionPreferences")) {
        QCOMPARE(action->iconText(), QStringLiteral("Preferences"));
        QCOMPARE(action->toolTip(), QStringLiteral("Change baudrate, timeouts, etc"));
    }
}

// Each menu's parent, title and entries in display order; "-" stands for a separator, and a
// submenu is given by its object name.
void TestMainWindowForm::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");

    // The menu bar has no title, so an empty title is given; menus checks its size policy instead.
    QTest::newRow("menuBar") << "menuBar" << "MainWindow" << QString()
                             << QStringList{"menuFile", "menuEdit", "menuHelp"};
    QTest::newRow("menuFile") << "menuFile" << "menuBar" << "&File"
                              << QStringList{"importDefaultXML", "importXML", "exportXML", "-",
                                             "actionPreferences", "menuFWVersion", "menuAdvanced",
                                             "checkForUpdates", "exit", "-"};
    QTest::newRow("menuAdvanced") << "menuAdvanced" << "menuFile" << "Advanced"
                                  << QStringList{"advanced_Import", "advanced_Export", "show_pas_tab", "factory_Mode"};
    QTest::newRow("menuFWVersion") << "menuFWVersion" << "menuFile" << "Firmware Version"
                                   << QStringList{"fw_v59xx", "fw_v60xx"};
    QTest::newRow("menuEdit") << "menuEdit" << "menuBar" << "&Edit"
                              << QStringList{"editParameter", "autotuneAction"};
    QTest::newRow("menuHelp") << "menuHelp" << "menuBar" << "&Help"
                              << QStringList{"actionAbout", "actionHelp"};
}

// The menu bar and each QMenu are checked by their parent, their title or size policy, and their
// ordered entries through entryName.
void TestMainWindowForm::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, parent);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);

    // The menu bar is a QMenuBar, not a QMenu, so it is taken from the form directly instead of
    // through get<QMenu>.
    QWidget *w = menu == QLatin1String("menuBar") ? static_cast<QWidget *>(ui->menuBar)
                                                  : static_cast<QWidget *>(get<QMenu>(menu));
    QVERIFY(w);
    // Uses parent(), not parentWidget(), so a menu placed under the menu bar or under another menu
    // is compared by that object's name.
    QCOMPARE(w->parent()->objectName(), parent);
    if (auto *m = qobject_cast<QMenu *>(w))
        QCOMPARE(m->title(), title);
    else {
        // Only the menu bar reaches this branch, because every other row names a QMenu.
        QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(w->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    QStringList got;
    // actions() lists entries in display order, including separators and submenu actions.
    for (QAction *a : w->actions())
        got << entryName(a);
    QCOMPARE(got, entries);
}

// One data row per page in the pages() table, tagged with the page name.
void TestMainWindowForm::bindings_data()
{
    QTest::addColumn<QString>("page");
    for (const Page &p : pages())
        QTest::newRow(p.page) << QString::fromLatin1(p.page);
}

// Checks that the form's binding properties match the row table exactly: each key once, at the
// right depth and with the right types, and nowhere else on the page.
void TestMainWindowForm::bindings()
{
    QFETCH(QString, page);
    const Page *p = pageNamed(page);
    QVERIFY(p);
    QWidget *params = get(QString::fromLatin1(p->parameters));
    QVERIFY(params);

    // Maps each (address, bit) key to the container expected to carry it.
    QMap<Key, QString> expected;
    for (int i = 0; i < p->rowCount; ++i)
        expected.insert(Key(p->rows[i].address, p->rows[i].bit), QString::fromLatin1(p->rows[i].container));
    // insert overwrites an equal key, so a smaller size means two table rows share a key.
    QCOMPARE(expected.size(), p->rowCount);

    // Every container on the whole page, not only below the parameters widget,
    // so that a stray property outside it is caught too.
    QMap<Key, QString> found;
    QStringList level3;
    // boundContainers is given the page widget, so it returns every addressed widget on the page,
    // also those outside the parameters widget.
    for (QWidget *w : boundContainers(get(page))) {
        Key key;
        QVERIFY(bindingKey(w, &key));
        // The message names both containers that share the key, e.g. "duplicate key 212/6 on
        // horizontalWidget_3 and ...".
        QVERIFY2(!found.contains(key), qPrintable(QStringLiteral("duplicate key %1/%2 on %3 and %4")
                                                      .arg(key.first).arg(key.second)
                                                      .arg(found.value(key), w->objectName())));
        found.insert(key, w->objectName());
        // A container outside the parameters widget would be bound by nothing, so it must sit
        // below that widget.
        QVERIFY2(params->isAncestorOf(w), qPrintable(w->objectName()));
        // At least one QFrame, which includes labels and scroll areas, must lie between the
        // container and the parameters widget.
        QVERIFY2(hasFrameBetween(w, params), qPrintable(w->objectName()));
        // bindingKey would also accept text, but the form must store the address as an int.
        QCOMPARE(w->property("address").typeId(), QMetaType::Int);
        if (w->property("bit").isValid()) {
            // Bits range over 0 to 15; register bit definitions are checked against the library in
            // dictionaryCrossCheck.
            QVERIFY(w->property("bit").toInt() >= 0 && w->property("bit").toInt() <= 15);
        }
        // Only true is allowed when the property exists, so a false value cannot silently mark a
        // row as level 3.
        if (w->property("level3access").isValid()) {
            QCOMPARE(w->property("level3access"), QVariant(true));
            level3 << w->objectName();
        }
    }
    // QMap compares its keys and container names, so a missing, extra or misplaced binding fails
    // here.
    QCOMPARE(found, expected);
    // Both lists are sorted first, so the order of findChildren does not matter.
    level3.sort();
    QStringList wantLevel3 = p->level3;
    wantLevel3.sort();
    QCOMPARE(level3, wantLevel3);

    // No binding property on anything that is not a listed container.
    for (QWidget *w : get(page)->findChildren<QWidget *>()) {
        // values() is built again on each pass; listed containers are skipped because their
        // properties were checked above.
        if (expected.values().contains(w->objectName()))
            continue;
        // No other widget on the page may carry any of the three binding properties, not even bit
        // or level3access alone.
        QVERIFY2(!w->property("address").isValid() && !w->property("bit").isValid()
                     && !w->property("level3access").isValid(),
                 qPrintable(w->objectName()));
    }
}

// One row per bound row of every page, tagged by container name, which must be unique across both
// tables for the tags to differ.
void TestMainWindowForm::rows_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("valueClass");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("labelText");
    for (const Page &p : pages()) {
        for (int i = 0; i < p.rowCount; ++i) {
            const Row &r = p.rows[i];
            // The container name is the row tag, so a failure names the row.
            QTest::newRow(r.container) << QString::fromLatin1(r.container) << QString::fromLatin1(r.value)
                                       << QString::fromLatin1(r.valueClass) << QString::fromLatin1(r.label)
                                       << QString::fromLatin1(r.labelText);
        }
    }
}

// Checks each bound row's layout: name label first, value widget last, and exactly one widget of
// the value's class inside the container.
void TestMainWindowForm::rows()
{
    QFETCH(QString, container);
    QFETCH(QString, value);
    QFETCH(QString, valueClass);
    QFETCH(QString, label);
    QFETCH(QString, labelText);

    QWidget *c = get(container);
    QVERIFY(c);
    // qobject_cast returns nullptr for any other layout, including a vertical box or a grid.
    auto *box = qobject_cast<QHBoxLayout *>(c->layout());
    QVERIFY(box);
    // Only the side margins are fixed; top and bottom may vary between rows.
    QCOMPARE(box->contentsMargins().left(), 0);
    QCOMPARE(box->contentsMargins().right(), 0);
    // At least the label and the value; spacers between them are allowed.
    QVERIFY(box->count() >= 2);
    // Name label first, value widget last.
    auto *name = qobject_cast<QLabel *>(box->itemAt(0)->widget());
    QVERIFY(name);
    QCOMPARE(name->objectName(), label);
    QCOMPARE(name->text(), labelText);
    // The value widget must be the last layout item, so a trailing spacer would fail here.
    QWidget *v = box->itemAt(box->count() - 1)->widget();
    QVERIFY(v);
    QCOMPARE(v->objectName(), value);
    QCOMPARE(QString::fromLatin1(v->metaObject()->className()), valueClass);
    // A direct child of the container, not nested in a further widget.
    QCOMPARE(v->parentWidget(), c);
    // The binder finds the value as the one child of its class in the row.
    int sameClass = 0;
    // Compares the exact class name, so a subclass of QCheckBox or QDoubleSpinBox would not count.
    // findChildren also reaches nested widgets, so any second widget of that class in the row
    // fails.
    for (QWidget *w : c->findChildren<QWidget *>()) {
        if (QString::fromLatin1(w->metaObject()->className()) == valueClass)
            ++sameClass;
    }
    // 1 means the value widget is the only one of its class in the row.
    QCOMPARE(sameClass, 1);
}

// Lists, per page, the widgets that must start hidden or disabled; every other named widget on the
// page must be neither.
void TestMainWindowForm::hiddenAndDisabled_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("basic") << "releaseScreen" << QStringList{"reverseEnable"} << QStringList{"doubleSpinBox_27"};
    QTest::newRow("advanced") << "advancedScreen"
                              << QStringList{"AccessLevel3Frame", "ignore_low_throttle_fault"}
                              << QStringList{"doubleSpinBox_3"};
}

// Walks every named widget of the page and checks that it is hidden or disabled exactly when it is
// listed.
void TestMainWindowForm::hiddenAndDisabled()
{
    QFETCH(QString, page);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, disabled);
    for (QWidget *w : get(page)->findChildren<QWidget *>()) {
        // Qt's internal children are skipped because the form sets nothing on them.
        if (!isFormObject(w))
            continue;
        const QString n = w->objectName();
        // Compares two bools, so a listed widget that is shown fails just like an unlisted one
        // that is hidden.
        QVERIFY2(w->isHidden() == hidden.contains(n), qPrintable(n));
        // WA_ForceDisabled is set only on a widget disabled itself, not on one disabled through a
        // parent, so only widgets the form disables directly count.
        QVERIFY2(w->testAttribute(Qt::WA_ForceDisabled) == disabled.contains(n), qPrintable(n));
    }
}

// Both setup pages are checked for empty starting values.
void TestMainWindowForm::startValues_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("basic") << "releaseScreen";
    QTest::newRow("advanced") << "advancedScreen";
}

// Every spin box starts at 0, every combo box starts empty and every check box starts unchecked,
// so values shown later must come from the binding code.
void TestMainWindowForm::startValues()
{
    QFETCH(QString, page);
    QWidget *p = get(page);
    // findChildren is recursive, so widgets outside the bound rows are checked too.
    for (auto *s : p->findChildren<QDoubleSpinBox *>())
        QVERIFY2(s->value() == 0.0, qPrintable(s->objectName()));
    for (auto *c : p->findChildren<QComboBox *>())
        QVERIFY2(c->count() == 0, qPrintable(c->objectName()));
    for (auto *c : p->findChildren<QCheckBox *>())
        QVERIFY2(!c->isChecked(), qPrintable(c->objectName()));
}

// Per page, the spin boxes that keep keyboard tracking on, and the page's total spin box count.
void TestMainWindowForm::keyboardTracking_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("trackingOn");
    QTest::addColumn<int>("spinBoxes");
    // 30 is the number of QDoubleSpinBox rows in basicRows (35 rows less one combo box and four
    // check boxes), so the page holds no other spin box.
    QTest::newRow("basic") << "releaseScreen"
                           << QStringList{"doubleSpinBox_8", "doubleSpinBox_2", "doubleSpinBox_22",
                                          "doubleSpinBox_49", "doubleSpinBox_19"}
                           << 30;
    QTest::newRow("advanced") << "advancedScreen"
                              << QStringList{"doubleSpinBox_54", "doubleSpinBox_55", "doubleSpinBox_56"}
                              << 21;
}

// Only the listed spin boxes may keep keyboard tracking on; every other spin box on the page must
// have it off.
void TestMainWindowForm::keyboardTracking()
{
    QFETCH(QString, page);
    QFETCH(QStringList, trackingOn);
    QFETCH(int, spinBoxes);
    const auto boxes = get(page)->findChildren<QDoubleSpinBox *>();
    // The count first, so an extra spin box added to the page fails even when its tracking setting
    // is right.
    QCOMPARE(boxes.size(), spinBoxes);
    // The bools must match both ways: on for a listed box and off for all others.
    for (auto *s : boxes)
        QVERIFY2(s->keyboardTracking() == trackingOn.contains(s->objectName()), qPrintable(s->objectName()));
}

// Minimum, maximum and single step the form gives to selected spin boxes.
void TestMainWindowForm::formRanges_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    // 0 to 99.99 with a step of 1 are QDoubleSpinBox's own defaults, so this row checks a box the
    // form leaves at Qt's range.
    QTest::newRow("form default") << "KvValue" << 0.0 << 99.99 << 1.0;
    QTest::newRow("regen start may go negative") << "doubleSpinBox_4" << -99.99 << 99.99 << 1.0;
    QTest::newRow("cutoff start may go negative") << "lowVoltButStartValue" << -99.99 << 99.99 << 1.0;
    // ratedMotorPowerLabel is the value spin box of the ratedMotorPowerWidget row, despite its
    // name.
    QTest::newRow("power limit") << "ratedMotorPowerLabel" << 0.0 << 9999.0 << 50.0;
    QTest::newRow("freewheel current") << "doubleSpinBox_27" << 0.0 << 99.99 << 0.1;
    QTest::newRow("throttle start") << "doubleSpinBox_51" << 0.0 << 99.99 << 0.1;
    QTest::newRow("brake max") << "doubleSpinBox_59" << 0.0 << 99.99 << 0.1;
    QTest::newRow("level 3 window") << "doubleSpinBox_40" << 0.0 << 99.99 << 0.01;
    QTest::newRow("engine brake torque") << "doubleSpinBox_EngineBrakingTorque" << 0.0 << 99.99 << 0.01;
}

// Checks the form's range and step for one spin box and that it shows no suffix.
void TestMainWindowForm::formRanges()
{
    QFETCH(QString, box);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    auto *s = get<QDoubleSpinBox>(box);
    QVERIFY(s);
    // QCOMPARE on doubles is a fuzzy compare, so values such as 99.99 or 0.01 match the stored
    // doubles.
    QCOMPARE(s->minimum(), minimum);
    QCOMPARE(s->maximum(), maximum);
    QCOMPARE(s->singleStep(), step);
    QVERIFY(s->suffix().isEmpty());
}

// Promoted and custom widgets: the exact class, the parent's object name when given, and fixed
// minimum and maximum sizes.
void TestMainWindowForm::customWidgets_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QSize>("minimumSize");
    QTest::addColumn<QSize>("maximumSize");

    // Qt's QWIDGETSIZE_MAX in both directions, meaning no maximum is set.
    const QSize open(16777215, 16777215);
    QTest::newRow("voltageCutoffSlider") << "voltageCutoffSlider" << "VoltageCutoffSlider" << "batteryParams"
                                         << QSize(80, 200) << QSize(80, 190);
    QTest::newRow("widget_36") << "widget_36" << "ThrottleGraph" << "frame_6" << QSize(400, 280) << open;
    QTest::newRow("widget_45") << "widget_45" << "SensorlessStartingGraph" << "frame_8" << QSize(460, 280) << open;
    QTest::newRow("faultIndicator") << "faultIndicator" << "QGraphicsView" << "faultDisplay"
                                    << QSize(30, 30) << QSize(30, 30);
    QTest::newRow("widget_temperatureSetpointsGraph") << "widget_temperatureSetpointsGraph"
                                                      << "TemperatureFeedbackGraph" << QString()
                                                      << QSize(460, 220) << open;
    QTest::newRow("widget_16") << "widget_16" << "AssistLevelGraph" << QString() << QSize(420, 250) << open;
    QTest::newRow("dashboardPlot") << "dashboardPlot" << "QCustomPlot" << QString() << QSize(0, 350) << open;
    // The ten LED widgets share one data setup: class QLed with a fixed 20 by 20 size.
    for (const char *led : {"widget_47", "widget_pas2_led", "widget_wheelspeed_led", "widget_hallLED3",
                            "widget_hallLED2", "widget_hallLED1", "widget_43", "widget_38", "widget_40",
                            "widget_12"}) {
        QTest::newRow(led) << led << "QLed" << QString() << QSize(20, 20) << QSize(20, 20);
    }
}

// Checks each custom widget's class, parent and size limits, and that each graph editor class
// appears only once below the tab widget.
void TestMainWindowForm::customWidgets()
{
    QFETCH(QString, object);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QSize, minimumSize);
    QFETCH(QSize, maximumSize);

    QWidget *w = get(object);
    QVERIFY(w);
    // The exact class name, so the widget must be built as that class, not as a base class.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    // An empty parent column skips the parent check for widgets whose parent is not named.
    if (!parent.isEmpty())
        QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->minimumSize(), minimumSize);
    QCOMPARE(w->maximumSize(), maximumSize);
    QVERIFY(w->isEnabled());

    // The main window finds the graph editors by class below the tab widget.
    if (className != QLatin1String("QLed") && className != QLatin1String("QGraphicsView")) {
        // LEDs and the graphics view are excluded because each LED class has several instances;
        // every remaining class must be unique below the tab widget.
        int sameClass = 0;
        for (QWidget *c : ui->tabWidget->findChildren<QWidget *>()) {
            if (QString::fromLatin1(c->metaObject()->className()) == className)
                ++sameClass;
        }
        // A second instance of a graph class below the tab widget would fail here.
        QCOMPARE(sameClass, 1);
    }
}

// One row per slot that FormWindow provides; a check box reports state 2 after being checked.
void TestMainWindowForm::slotsByName_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("expectedCall");
    // For a check box, expectedCall is "name:2"; slotsByName adds the matching "name:0" entry for
    // the uncheck.
    QTest::newRow("ratedSystemVoltageCheckBox") << "ratedSystemVoltageCheckBox" << "ratedSystemVoltageCheckBox:2";
    QTest::newRow("checkBox") << "checkBox" << "checkBox:2";
    QTest::newRow("TempSensingBox") << "TempSensingBox" << "TempSensingBox:2";
    QTest::newRow("list_unsaved") << "list_unsaved" << "list_unsaved";
}

// Drives each named widget and checks that its slot on FormWindow runs in order, which shows that
// setupUi connected it by object name.
void TestMainWindowForm::slotsByName()
{
    QFETCH(QString, object);
    QFETCH(QString, expectedCall);
    // Cleared first, because the shared window keeps entries from earlier rows.
    window->calls.clear();
    QAbstractButton *b = get<QAbstractButton>(object);
    QVERIFY2(b, qPrintable(object));
    // A check box is toggled on and then off; each change emits stateChanged, so two entries are
    // expected.
    if (auto *box = qobject_cast<QCheckBox *>(b)) {
        box->setChecked(true);
        box->setChecked(false);
        // section(':', 0, 0) keeps the part before the colon, e.g. "checkBox:2" gives "checkBox:0"
        // for the uncheck.
        QCOMPARE(window->calls, (QStringList{expectedCall, expectedCall.section(':', 0, 0) + ":0"}));
    } else {
        // click() emits clicked() once, so exactly one entry is expected.
        b->click();
        QCOMPARE(window->calls, QStringList{expectedCall});
    }
}

// The 58 widgets must appear in this order in the window's focus chain. Each must come right after
// its predecessor, skipping the predecessor's own inner widgets, except where the predecessor
// contains the next one.
void TestMainWindowForm::focusChain()
{
    const QStringList chain = {
        "tabWidget", "readAll", "saveParamsBasic", "restore", "autotuneWizard", "KvValue",
        "polePairsValue", "RsValue", "LsValue", "comboBox", "FaultTolerantHallBox", "ratedMotorPowerLabel",
        "doubleSpinBox_6", "doubleSpinBox_7", "doubleSpinBox_26", "doubleSpinBox_25", "doubleSpinBox_5",
        "doubleSpinBox_4", "lowVoltButStartValue", "lowVoltCutEndValue", "doubleSpinBox", "doubleSpinBox_49",
        "doubleSpinBox_30", "doubleSpinBox_28", "doubleSpinBox_31", "doubleSpinBox_29", "doubleSpinBox_32",
        "doubleSpinBox_34", "doubleSpinBox_9", "readAllAdvanced", "saveParamsAdvanced", "restoreAdvanced",
        "doubleSpinBox_20", "doubleSpinBox_3", "addressInput", "write", "writeAllDev", "doubleSpinBox_13",
        "comboBox_7", "doubleSpinBox_12", "comboBox_2", "doubleSpinBox_18", "comboBox_5", "doubleSpinBox_48",
        "comboBox_3", "doubleSpinBox_39", "comboBox_11", "doubleSpinBox_15", "comboBox_8", "doubleSpinBox_17",
        "comboBox_9", "doubleSpinBox_38", "comboBox_10", "doubleSpinBox_10", "comboBox_6",
        "dashboardStartStopButton", "clearGraphsButton", "dashboardExportPlot"};
    // Guards the list itself, so a dropped or added name shows up as a count change.
    QCOMPARE(chain.size(), 58);
    // Position of every widget in the window's focus chain.
    QHash<QWidget *, int> position;
    QWidget *w = window.get();
    // The focus chain is circular; i == 0 lets the loop start at the window, and it ends on
    // returning to it, so each widget gets its index from one pass.
    for (int i = 0; i == 0 || w != window.get(); ++i) {
        position.insert(w, i);
        w = w->nextInFocusChain();
    }
    // Consecutive pairs, i.e. 57 comparisons for 58 names.
    for (int i = 0; i + 1 < chain.size(); ++i) {
        QWidget *a = get(chain.at(i));
        QWidget *b = get(chain.at(i + 1));
        QVERIFY2(a && b, qPrintable(chain.at(i) + " / " + chain.at(i + 1)));
        // value() gives 0 for a widget not found in the chain, so such a widget after the first
        // would fail this ordering check.
        QVERIFY2(position.value(a) < position.value(b), qPrintable(chain.at(i) + " / " + chain.at(i + 1)));
        // Only the tab widget is an ancestor of a later name here, so its direct-successor check
        // is skipped.
        if (a->isAncestorOf(b))
            continue; // the tab widget holds the rest of the chain
        // Otherwise b follows a directly, after a's own inner widgets (the
        // line edit of a spin box).
        QWidget *next = a->nextInFocusChain();
        // Skips a's descendants, such as a spin box's inner line edit, but stops if the walk wraps
        // back to a.
        while (next != a && a->isAncestorOf(next))
            next = next->nextInFocusChain();
        // The message names the widget that actually follows a, which makes a reordered chain easy
        // to find.
        QVERIFY2(next == b, qPrintable(QStringLiteral("after %1 comes %2, not %3")
                                            .arg(chain.at(i), next->objectName(), chain.at(i + 1))));
    }
}

// Text and tool tip values of named objects; an empty string checks a property the form leaves
// empty.
void TestMainWindowForm::texts_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");

    QTest::newRow("motorLabel") << "motorLabel" << "text" << "Motor Settings";
    QTest::newRow("autotuneWizard") << "autotuneWizard" << "text" << "Autotune";
    QTest::newRow("label_68") << "label_68" << "text" << "<html><head/><body><h4>Motor Parameters</h4></body></html>";
    QTest::newRow("label_69") << "label_69" << "text" << "<html><head/><body><h4>Motor Limits</h4></body></html>";
    QTest::newRow("batteryLabel") << "batteryLabel" << "text" << "Battery Limits";
    QTest::newRow("label_5") << "label_5" << "text" << "Vehicle Parameters";
    QTest::newRow("label_13") << "label_13" << "text" << "Faults and Warnings";
    QTest::newRow("clearFaults") << "clearFaults" << "text" << "Clear Faults";
    QTest::newRow("label_65") << "label_65" << "text" << "Feedback Bandwidth Tuning";
    QTest::newRow("label_4") << "label_4" << "text" << "Output Torque Ramping";
    QTest::newRow("label_23") << "label_23" << "text" << "Virtual Electronic Freewheeling";
    QTest::newRow("label_33") << "label_33" << "text" << "Top Speed Overdrive";
    QTest::newRow("readAll") << "readAll" << "text" << "Read Parameters";
    QTest::newRow("saveParamsBasic") << "saveParamsBasic" << "text" << "Save Parameters";
    QTest::newRow("restore") << "restore" << "text" << "Restore Parameters";
    QTest::newRow("importDefaultsButton") << "importDefaultsButton" << "text" << "Load Default Parameters";
    // An empty expected tool tip means the form leaves this button without one.
    QTest::newRow("importDefaultsButton tip") << "importDefaultsButton" << "toolTip" << "";
    QTest::newRow("doubleSpinBox_33 tip") << "doubleSpinBox_33" << "toolTip" << "";
    QTest::newRow("lowVoltVutEndLabel") << "lowVoltVutEndLabel" << "text" << "Low Voltage Cutoff (end)";
    QTest::newRow("label_161") << "label_161" << "text" << "Wheel Speed Sensor Pulses Per Revolution";

    QTest::newRow("label_56") << "label_56" << "text" << "Throttle + Brake Parameters";
    QTest::newRow("label_42") << "label_42" << "text" << "Voltage Faults";
    QTest::newRow("label_8") << "label_8" << "text" << "(Rated system voltage)";
    // The check box has no caption; its meaning comes from the label beside it.
    QTest::newRow("ratedSystemVoltageCheckBox") << "ratedSystemVoltageCheckBox" << "text" << "";
    QTest::newRow("label_67") << "label_67" << "text" << "Access Level 3 Parameters";
    QTest::newRow("label_45") << "label_45" << "text" << "Enable Access Level 3";
    QTest::newRow("label_EngineBrakingFrame") << "label_EngineBrakingFrame" << "text" << "Engine Braking Parameters";
    QTest::newRow("label_75") << "label_75" << "text" << "Sensorless Starting Parameters";
    QTest::newRow("label_79") << "label_79" << "text" << "Alignment Hold TIme";
    QTest::newRow("label_38") << "label_38" << "text" << "Speed Limit Tuning Parameters";
    QTest::newRow("label_ignore_low_throttle_fault") << "label_ignore_low_throttle_fault" << "text"
                                                     << "Ignore Low Throttle Voltage Fault";
    QTest::newRow("readAllAdvanced") << "readAllAdvanced" << "text" << "Read Parameters";
    QTest::newRow("saveParamsAdvanced") << "saveParamsAdvanced" << "text" << "Save Parameters";
    QTest::newRow("restoreAdvanced") << "restoreAdvanced" << "text" << "Restore Parameters";
    QTest::newRow("importAdvancedDefaultsButton") << "importAdvancedDefaultsButton" << "text"
                                                  << "Load Default Parameters";
}

// Reads the named property from any object through the meta-object system and compares it as a
// string.
void TestMainWindowForm::texts()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    QObject *o = window->findChild<QObject *>(object);
    QVERIFY(o);
    // The property name must be Latin-1 text for QObject::property; a name the object lacks gives
    // an invalid QVariant.
    const QVariant v = o->property(property.toLatin1().constData());
    // A missing property fails here instead of comparing an empty string.
    QVERIFY(v.isValid());
    QCOMPARE(v.toString(), expected);
}

// Widgets with rich-text tool tips and the paragraph texts as they appear in the stored HTML,
// entities included, e.g. "&lt;" for a less-than sign.
void TestMainWindowForm::richTooltips_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QStringList>("paragraphs"); // as written in the rich text

    const QString restore = QStringLiteral(
        "Reload all of the settings that were on the controller when the software launched, so that you "
        "can undo any changes and restore it to its previous state. If more than one controller is "
        "connected, this will load the first controller's settings.");
    const QString read = QStringLiteral(
        "Read and display all of the settings that are currently loaded on the controller.");
    const QString save = QStringLiteral("Save all the modified settings to the controller");

    QTest::newRow("restore") << "restore" << QStringList{restore};
    QTest::newRow("readAll") << "readAll" << QStringList{read};
    QTest::newRow("saveParamsBasic") << "saveParamsBasic" << QStringList{save};
    QTest::newRow("restoreAdvanced") << "restoreAdvanced" << QStringList{restore};
    QTest::newRow("readAllAdvanced") << "readAllAdvanced" << QStringList{read};
    QTest::newRow("saveParamsAdvanced") << "saveParamsAdvanced" << QStringList{save};
    QTest::newRow("label_4") << "label_4" << QStringList{
        "The controller allows you to limit how quickly the output torque of the motor ramps up and down, "
        "which can be used to smooth out the throttle response so that there is less 'kick' when the motor "
        "engages.",
        "Shorter response times allow for a more responsive and faster feel, but that can also be perceived "
        "as jerky. If you have a V3 Trekkometer, we recommend leaving the torque ramps on the controller fast "
        "(&lt;100mS) and use the TK3's throttle output ramping to regulate the smoothness."};
    QTest::newRow("label_33") << "label_33" << QStringList{
        "You can use this overdrive feature to increase the top speed of a motor without having to upgrade to "
        "a higher voltage battery pack. For small boosts in speed (10%-20%) there is usually not much of a "
        "penalty in operating efficiency, but larger speed boosts will cause the motor to run very hot at "
        "these elevated speeds even without being loaded."};
    QTest::newRow("widget_36") << "widget_36" << QStringList{
        " This graph and the associated sliders let you both see and adjust your throttle and regen brake "
        "signal maps. The red line shows your regenerative brake control range, while the green line shows "
        "the active throttle range. ",
        "In a normal setup, the active throttle starts at about 1.2V and increases to 3.6 volts, while the "
        "regen brake starts at 0.8V and increase downwards to maximum at 0.0V. If you physically separate your "
        "ebrake and throttle wires from the throttle plug to use an independent proportional sensor for the "
        "ebrake line, then you will likely want to reverse the slope of the brake map so that the full braking "
        "force is at a higher voltage than the start braking voltage. "};
    QTest::newRow("label_42") << "label_42" << QStringList{
        "These fault parameters cause the controller to shut down in a fault mode if the voltage is ever either "
        "above or below one of these thresholds. These are not the same as the low voltage cutoff settings for "
        "the controller LVC or max regen voltage. They should generally be left at default maximum range of the "
        "controller (12V-90V for Kestrovaine, 12V-63V for Mirovander)."};
    QTest::newRow("label_EngineBrakingFrame") << "label_EngineBrakingFrame" << QStringList{"Todo: add tooltip"};
    QTest::newRow("label_EngineBrakingTorque") << "label_EngineBrakingTorque" << QStringList{"Todo: add tooltip"};
    QTest::newRow("label_speedlimramp") << "label_speedlimramp" << QStringList{"Insert tooltip here."};
    // A single paragraph holding a line break, giving "<body><p><br/></p></body>".
    QTest::newRow("label_82") << "label_82" << QStringList{"<br/>"};
}

// Checks that each tool tip is rich text and contains exactly the given paragraphs directly inside
// its body.
void TestMainWindowForm::richTooltips()
{
    QFETCH(QString, object);
    QFETCH(QStringList, paragraphs);
    QWidget *w = get(object);
    QVERIFY(w);
    const QString tip = w->toolTip();
    // mightBeRichText checks for markup, so a plain-text tool tip fails before the body search.
    QVERIFY(Qt::mightBeRichText(tip));
    QString body;
    // Paragraphs are joined with nothing between them, so the stored HTML must have no whitespace
    // or attributes between the tags.
    for (const QString &p : paragraphs)
        body += QStringLiteral("<p>") + p + QStringLiteral("</p>");
    // The whole tool tip is printed on failure, so the stored HTML can be compared against the
    // expected body.
    QVERIFY2(tip.contains(QStringLiteral("<body>") + body + QStringLiteral("</body>")), qPrintable(tip));
}

// Shows the window and checks geometry relations that only exist after layout: the fixed slider
// size, the column order and the section order on both setup pages.
void TestMainWindowForm::layoutOnScreen()
{
    // The only test function that shows the window, so it needs a platform on which windows can be
    // exposed.
    window->show();
    // Waits until the window is exposed so that layouts have set the geometries read below.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(ui->tabWidget->currentIndex(), 0);

    // The slider's maximum height lies below its minimum; the minimum wins.
    QCOMPARE(ui->voltageCutoffSlider->size(), QSize(80, 200));
    // Basic Setup: the left column stands left of the right column and the
    // overdrive section below the right column.
    QVERIFY(ui->widget_2->x() < ui->widget_3->x());
    // frame_5's top must be at or below widget_3's bottom edge, i.e. y >= y + height of widget_3.
    QVERIFY(ui->frame_5->y() > ui->widget_3->y() + ui->widget_3->height() - 1);
    QVERIFY(ui->reverseEnable->isHidden());

    // Switching tabs shows the advanced page, and its layout runs on the events processed next.
    ui->tabWidget->setCurrentIndex(1);
    // Processes pending events so the advanced page is visible and laid out before its geometry is
    // read.
    QCoreApplication::processEvents();
    QVERIFY(ui->advancedScreen->isVisible());
    // Right column on screen: sensorless starting, speed limit, engine braking
    // (access level 3 hidden), although created in another order.
    QVERIFY(ui->frame_8->y() < ui->frame_7->y());
    QVERIFY(ui->frame_7->y() < ui->EngineBrakingFrame->y());
    QVERIFY(!ui->AccessLevel3Frame->isVisible());
    QVERIFY(ui->leftWidget->x() < ui->rightWidget->x());
    QVERIFY(ui->widget_36->height() >= 280);
    QVERIFY(ui->widget_45->height() >= 280);

    // Restores the first tab and hides the window, so later tests again work on a hidden window
    // showing Basic Setup.
    ui->tabWidget->setCurrentIndex(0);
    window->hide();
}

// One data row per page in the pages() table.
void TestMainWindowForm::dictionaryCrossCheck_data()
{
    QTest::addColumn<QString>("page");
    for (const Page &p : pages())
        QTest::newRow(p.page) << QString::fromLatin1(p.page);
}

// Checks every bound row against the parameter library: the address must exist and the register
// type must fit the value widget's class.
void TestMainWindowForm::dictionaryCrossCheck()
{
    QFETCH(QString, page);
    const Page *p = pageNamed(page);
    QVERIFY(p);

    // Loads the definitions from a resource file, which must be compiled into the test.
    ParameterLibrary library(QStringLiteral(":/BOD.json"));
    QVERIFY(library.isParsed());
    // Definitions keyed by address; value() below gives nullptr for an address the library lacks.
    const QMap<int, ParameterDefinition *> defs = library.getAllDefinitions();

    for (int i = 0; i < p->rowCount; ++i) {
        const Row &r = p->rows[i];
        const QString where = QString::fromLatin1(r.container);
        // A row whose address has no definition fails here, named by its container.
        ParameterDefinition *def = defs.value(r.address);
        QVERIFY2(def, qPrintable(where));
        const QString cls = QString::fromLatin1(r.valueClass);
        // A combo box needs an enum register with at least one enum entry to fill it; the null
        // check comes before the dereference.
        if (cls == QLatin1String("QComboBox")) {
            QVERIFY2(def->getType() == ParameterDefinition::TypeEnum, qPrintable(where));
            QVERIFY2(def->getEnumDefs() && !def->getEnumDefs()->isEmpty(), qPrintable(where));
        } else if (cls == QLatin1String("QCheckBox")) {
            // A check box needs a real bit index and a bit-vector register.
            QVERIFY2(r.bit >= 0, qPrintable(where));
            QVERIFY2(def->getType() == ParameterDefinition::TypeBitVector, qPrintable(where));
            // The register must define a non-empty entry for this row's bit, e.g. bit 6 of
            // register 212.
            QVERIFY2(def->getBitDefs() && !def->getBitDefs()->value(r.bit).isEmpty(), qPrintable(where));
        } else {
            // Every other row is a spin box bound to a whole register, so it has no bit and a
            // register that is neither an enum nor a bit vector.
            QCOMPARE(r.bit, -1);
            QVERIFY2(def->getType() != ParameterDefinition::TypeEnum
                         && def->getType() != ParameterDefinition::TypeBitVector,
                     qPrintable(where));
        }
        // A row that only level 3 may edit is a level-3 register.
        if (p->level3.contains(where))
            QCOMPARE(def->getLevel(), 3);
    }
}

// Creates the application object and runs every private slot in declaration order; the moc include
// below provides the meta-objects for the two Q_OBJECT classes defined in this file.
QTEST_MAIN(TestMainWindowForm)
#include "test_mainwindowform.moc"
