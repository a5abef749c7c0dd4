// Main window form: the Temperature, PAS Setup, Dashboard and Dev Screen pages,
// and a census of the whole generated form.
#include "parameterdefinition.h"
#include "parameterlibrary.h"
#include "qcustomplot.h"
#include "ui_mainwindow.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>

#include <utility>

// A main window with the two slots of these pages that the form connects by name.
class ProbeWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Counts calls of the TempSensingBox slot; slotsConnectedByName expects it to be zero when it
    // starts, so no earlier test may toggle that check box.
    int tempSensingCalls = 0;
    // Counts clicks routed to on_list_unsaved_clicked; like the counter above, it starts at zero
    // and only slotsConnectedByName reads it.
    int listUnsavedCalls = 0;
public slots:
    // The name follows the on_<objectName>_<signal> pattern that setupUi's by-name connection
    // matches; the state argument is ignored, so each emitted state change adds exactly one.
    void on_TempSensingBox_stateChanged(int) { ++tempSensingCalls; }
    // Hooked to the list_unsaved button's clicked() signal by name; one mouse click adds one.
    void on_list_unsaved_clicked() { ++listUnsavedCalls; }
};

namespace {

// One expected row of a page: the container widget that carries the "address" and "bit" dynamic
// properties, plus the names of the label and value widget that the main window will find below
// it.
struct Binding
{
    const char *container;
    // Compared with the container's "address" property as read by addressOf, so a text value that
    // converts to this integer also matches.
    int address;
    int bit;               // -1: whole register
    const char *label;     // first QLabel below the container
    // Exact class name: it picks the findChild type in rowBindings, must equal the value widget's
    // metaObject className, and picks the dictionary rule in dictionaryCrossCheck (enum for
    // QComboBox, named bit for QCheckBox and QLed, plain value otherwise).
    const char *valueClass;
    const char *value;     // first widget of valueClass below the container
    // Null for every non-dashboard row and for the LED rows; rowBindings_data turns null into an
    // empty string, and the data functions below split the dashboard rows into value rows and LED
    // rows by it.
    const char *selector;  // Dashboard: the plot selector
};

// Temperature page, 20 rows: one check box on bit 5 of register 212, the rest whole-register
// double spin boxes; register 212 also appears in kPas and register 261 in kDashboard, which is
// harmless because tabBindingSets collects each page separately.
const Binding kTemperature[] = {
    {"widget_87", 212, 5, "label_151", "QCheckBox", "TempSensingBox", nullptr},
    {"widget_88", 90, -1, "label_152", "QDoubleSpinBox", "temperature_trip_threshold", nullptr},
    {"widget_89", 91, -1, "label_153", "QDoubleSpinBox", "temperature_foldback_start", nullptr},
    {"widget_90", 92, -1, "label_97", "QDoubleSpinBox", "temperature_foldback_end", nullptr},
    {"widget_motortemp", 261, -1, "label_149", "QDoubleSpinBox", "motor_temperature", nullptr},
    {"widget_86", 398, -1, "label_150", "QDoubleSpinBox", "doubleSpinBox_97", nullptr},
    {"widget_91", 298, -1, "label_98", "QDoubleSpinBox", "doubleSpinBox_100", nullptr},
    {"widget_92", 99, -1, "label_101", "QDoubleSpinBox", "doubleSpinBox_101", nullptr},
    {"widget_95", 100, -1, "label_154", "QDoubleSpinBox", "doubleSpinBox_102", nullptr},
    {"widget_96", 101, -1, "label_155", "QDoubleSpinBox", "doubleSpinBox_103", nullptr},
    {"widget_97", 102, -1, "label_156", "QDoubleSpinBox", "doubleSpinBox_104", nullptr},
    {"widget_98", 103, -1, "label_157", "QDoubleSpinBox", "doubleSpinBox_105", nullptr},
    {"widget_99", 104, -1, "label_158", "QDoubleSpinBox", "doubleSpinBox_106", nullptr},
    {"widget_100", 105, -1, "label_159", "QDoubleSpinBox", "doubleSpinBox_107", nullptr},
    {"widget_volts_0", 93, -1, "label_volts_0", "QDoubleSpinBox", "volts_0_deg", nullptr},
    {"widget_volts_25", 94, -1, "label_volts_25", "QDoubleSpinBox", "volts_25_deg", nullptr},
    {"widget_volts_50", 95, -1, "label_volts_50", "QDoubleSpinBox", "volts_50_deg", nullptr},
    {"widget_volts_75", 96, -1, "label_volts_75", "QDoubleSpinBox", "volts_75_deg", nullptr},
    {"widget_volts_100", 97, -1, "label_volts_100", "QDoubleSpinBox", "volts_100_deg", nullptr},
    {"widget_volts_125", 98, -1, "label_volts_125", "QDoubleSpinBox", "volts_125_deg", nullptr},
};

// PAS Setup page, 35 rows; its two check boxes use bits 11 and 9 of register 212, so their
// (address, bit) keys stay distinct, and its only combo boxes are comboBox_22, pedal_sensor_type
// and comboBox_torquesymmetry.
const Binding kPas[] = {
    {"torque_pedalgain", 179, -1, "label_torque_pedalgain", "QDoubleSpinBox", "torque_pedalgain_spinbox", nullptr},
    {"widget_84", 73, -1, "highAssistPowerTorqueThrottleLabel", "QDoubleSpinBox", "highAssistPowerTorqueThrottleSpinbox", nullptr},
    {"widget_vehicle_max_pas_power", 122, -1, "vehicleMaxPasPowerLabel", "QDoubleSpinBox", "vehicleMaxPasPowerSpinbox", nullptr},
    {"pas_max_power", 250, -1, "highAssistPowerPASLabel", "QDoubleSpinBox", "highAssistPowerPASSpinbox", nullptr},
    {"widget_50", 245, -1, "medAssistPowerLabel", "QDoubleSpinBox", "medAssistPowerSpinbox", nullptr},
    {"widget_49", 219, -1, "lowAssistPowerLabel", "QDoubleSpinBox", "lowAssistPowerSpinbox", nullptr},
    {"widget_85", 229, -1, "highAssistSpeedTorqueThrottleLabel", "QDoubleSpinBox", "highAssistSpeedTorqueThrottleSpinbox", nullptr},
    {"widget_vehicle_max_pas_speed", 124, -1, "vehicleMaxPasSpeedLabel", "QDoubleSpinBox", "vehicleMaxPasSpeedSpinbox", nullptr},
    {"widget_82", 251, -1, "highAssistSpeedPASLabel", "QDoubleSpinBox", "highAssistSpeedPASSpinbox", nullptr},
    {"widget_52", 246, -1, "medAssistSpeedLabel", "QDoubleSpinBox", "medAssistSpeedSpinbox", nullptr},
    {"widget_54", 241, -1, "lowAssistSpeedLabel", "QDoubleSpinBox", "lowAssistSpeedSpinbox", nullptr},
    {"widget_63", 208, -1, "label_127", "QComboBox", "comboBox_22", nullptr},
    {"widget_PedalSensorType", 211, -1, "label_pedalSensorType", "QComboBox", "pedal_sensor_type", nullptr},
    // The walk-mode and rolling-start lines: a speed row that holds its enable bit row.
    {"horizontalWidget_22", 230, -1, "label_132", "QDoubleSpinBox", "doubleSpinBox_95", nullptr},
    {"widget_60", 212, 11, "label_122", "QCheckBox", "checkBox_4", nullptr},
    {"widget_51", 253, -1, "label_106", "QDoubleSpinBox", "doubleSpinBox_74", nullptr},
    {"widget_55", 205, -1, "label_117", "QDoubleSpinBox", "doubleSpinBox_16", nullptr},
    {"widget_58", 212, 9, "label_119", "QCheckBox", "checkBox_5", nullptr},
    {"widget_79", 222, -1, "label_146", "QDoubleSpinBox", "doubleSpinBox_66", nullptr},
    {"widget_78", 223, -1, "label_145", "QDoubleSpinBox", "doubleSpinBox_65", nullptr},
    {"widget_torquesymmetry", 178, -1, "label_torquesymmetry", "QComboBox", "comboBox_torquesymmetry", nullptr},
    {"widget_torque_initial", 180, -1, "label_torque_initial", "QDoubleSpinBox", "doubleSpinBox_torque_initial", nullptr},
    {"widget_torque_deadband", 181, -1, "label_torque_deadband", "QDoubleSpinBox", "doubleSpinBox_torque_deadband", nullptr},
    {"pedal_torque_offset", 182, -1, "label_pedal_torque_offset", "QDoubleSpinBox", "doubleSpinBox_torque_offset", nullptr},
    {"axle_torque_offset", 349, -1, "label_axle_torque_offset", "QDoubleSpinBox", "doubleSpinBox_axle_torque_offset", nullptr},
    {"widget_torque_gain", 183, -1, "label_torque_gain", "QDoubleSpinBox", "doubleSpinBox_torque_gain", nullptr},
    {"widget_81", 220, -1, "label_148", "QDoubleSpinBox", "doubleSpinBox_68", nullptr},
    {"widget_80", 221, -1, "label_147", "QDoubleSpinBox", "doubleSpinBox_67", nullptr},
    {"widget_76", 234, -1, "label_143", "QDoubleSpinBox", "doubleSpinBox_63", nullptr},
    {"widget_75", 235, -1, "label_142", "QDoubleSpinBox", "doubleSpinBox_62", nullptr},
    {"widget_74", 232, -1, "label_141", "QDoubleSpinBox", "doubleSpinBox_61", nullptr},
    {"widget_72", 233, -1, "label_139", "QDoubleSpinBox", "doubleSpinBox_50", nullptr},
    {"widget_71", 175, -1, "label_138", "QDoubleSpinBox", "doubleSpinBox_47", nullptr},
    {"widget_70", 176, -1, "label_137", "QDoubleSpinBox", "doubleSpinBox_46", nullptr},
    {"widget_73", 228, -1, "label_140", "QDoubleSpinBox", "doubleSpinBox_60", nullptr},
};

// Dashboard page: 18 value rows, each with a label, a read-only double spin box and a plot
// selector, then 10 LED rows reading single bits of registers 276 and 327; widget_42 is the one
// container whose address is stored as text.
const Binding kDashboard[] = {
    {"dashboardBatteryVoltage", 265, -1, "label_18", "QDoubleSpinBox", "doubleSpinBox_13", "comboBox_7"},
    {"dashboardBatteryPower", 268, -1, "label_batpow", "QDoubleSpinBox", "doubleSpinBox_batpow", "comboBox_batpow"},
    {"dashboardBatteryCurrent", 266, -1, "label_17", "QDoubleSpinBox", "doubleSpinBox_12", "comboBox_2"},
    {"dashboardMotorCurrent", 262, -1, "label_41", "QDoubleSpinBox", "doubleSpinBox_18", "comboBox_5"},
    {"widget_22", 259, -1, "label_64", "QDoubleSpinBox", "doubleSpinBox_48", "comboBox_3"},
    {"dashboardMotorTemperature", 261, -1, "label_motortemp", "QDoubleSpinBox", "doubleSpinBox_75", "comboBox_31"},
    {"dashboardAnalog1Voltage", 270, -1, "label_analog_1", "QDoubleSpinBox", "doubleSpinBox_39", "comboBox_11"},
    {"dashboardThrottleSetpoint", 325, -1, "label_20", "QDoubleSpinBox", "doubleSpinBox_15", "comboBox_8"},
    {"dashboardAnalog2Voltage", 271, -1, "label_analog_2", "QDoubleSpinBox", "doubleSpinBox_45", "comboBox_13"},
    {"dashboardAnalog3Voltage", 272, -1, "label_analog_3", "QDoubleSpinBox", "doubleSpinBox_17", "comboBox_9"},
    {"dashboardMotorRPM", 263, -1, "label_39", "QDoubleSpinBox", "doubleSpinBox_38", "comboBox_10"},
    {"dashboardVehicleSpeed", 260, -1, "label_15", "QDoubleSpinBox", "doubleSpinBox_10", "comboBox_6"},
    {"dashboardAveragePedalSpeed", 331, -1, "label_58", "QDoubleSpinBox", "doubleSpinBox_35", "comboBox_12"},
    {"dashboardAveragePedalTorque", 332, -1, "label_dashboardAvgPedalTorque", "QDoubleSpinBox", "doubleSpinBox_dashboardAvgPedalTorque", "comboBox_dashboardAvgPedalTorque"},
    {"dashboardAssistLevel", 339, -1, "label_dashboardAssistLevel", "QDoubleSpinBox", "doubleSpinBox_dashboardAssistLevel", "comboBox_dashboardAssistLevel"},
    {"dashboardAssistLevelCommand", 501, -1, "label_levelCommand", "QDoubleSpinBox", "doubleSpinBox_levelCommand", "comboBox_levelCommand"},
    {"dashboardSpeedLimit", 500, -1, "label_dashboardSpeedLimit", "QDoubleSpinBox", "doubleSpinBox_dashboardSpeedLimit", "comboBox_dashboardSpeedLimit"},
    {"dashboardSpeedRef", 337, -1, "label_dashboardSpeedRef", "QDoubleSpinBox", "doubleSpinBox_dashboardSpeedRef", "comboBox_dashboardSpeedRef"},
    {"widget_41", 276, 3, "label_59", "QLed", "widget_47", nullptr},
    {"widget_pas2", 276, 4, "label_pas2", "QLed", "widget_pas2_led", nullptr},
    {"widget_wheelspeed", 276, 6, "label_wheelspeed_digital", "QLed", "widget_wheelspeed_led", nullptr},
    {"widget_hall3", 276, 2, "label_hall3", "QLed", "widget_hallLED3", nullptr},
    {"widget_hall2", 276, 1, "label_hall2", "QLed", "widget_hallLED2", nullptr},
    {"widget_hall1", 276, 0, "label_hall1", "QLed", "widget_hallLED1", nullptr},
    {"widget_42", 327, 7, "label_54", "QLed", "widget_43", nullptr},
    {"widget_37", 327, 0, "label_52", "QLed", "widget_38", nullptr},
    {"widget_39", 327, 4, "label_53", "QLed", "widget_40", nullptr},
    {"widget_6", 327, 8, "label_36", "QLed", "widget_12", nullptr},
};

// Ties a page's parameters widget, looked up by object name, to its expected rows; count comes
// from std::size so it cannot drift from the array.
struct TabTable
{
    const char *params;
    const Binding *rows;
    int count;
};

// The order is relied on: tabBindingSets_data numbers its rows 0, 1 and 2 and indexes this array
// with them.
const TabTable kTabs[] = {
    {"temperatureParameters", kTemperature, int(std::size(kTemperature))},
    {"pedalAssistParameters", kPas, int(std::size(kPas))},
    {"dashboardParameters", kDashboard, int(std::size(kDashboard))},
};

// The reading rule of the binding code: a valid "address" that converts to an integer.
bool addressOf(const QObject *o, int *address)
{
    // A missing property yields an invalid QVariant, which is treated as unbound rather than
    // converted.
    const QVariant v = o->property("address");
    bool ok = false;
    // toInt also accepts a numeric string, so widget_42's text "327" gives 327 with ok set, while
    // text such as "abc" leaves ok false.
    const int a = v.isValid() ? v.toInt(&ok) : 0;
    // On failure *address is left untouched, which is why callers seed it before the call.
    if (ok)
        *address = a;
    return ok;
}

int bitOf(const QObject *o)
{
    // Same reading rule as addressOf, but an absent or non-numeric "bit" collapses to -1, the
    // value Binding uses for a whole register.
    const QVariant v = o->property("bit");
    bool ok = false;
    const int b = v.isValid() ? v.toInt(&ok) : -1;
    // Because absence and -1 look alike here, a container without a "bit" property keys as
    // (address, -1) in tabBindingSets.
    return ok ? b : -1;
}

QString richTip(const QString &body)
{
    // Reproduces byte for byte the wrapper the form uses for rich-text tooltips; texts() compares
    // whole strings, so any difference in this markup fails every tooltip row.
    return QStringLiteral("<html><head/><body>") + body + QStringLiteral("</body></html>");
}

QString richPara(const QString &text)
{
    // Single-paragraph form: richPara("x") yields "<html><head/><body><p>x</p></body></html>";
    // tooltips with lists or several paragraphs call richTip directly.
    return richTip(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
}

} // namespace

// Every test reads one window built once in initTestCase, and QtTest runs the private slots in
// declaration order with each *_data slot feeding the slot of the same name; tests that change
// widget state put it back or rely on running late.
class TestMainWindowFormTabs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowBindings_data();
    void rowBindings();
    void tabBindingSets_data();
    void tabBindingSets();
    void dictionaryCrossCheck_data();
    void dictionaryCrossCheck();
    void dashboardPlotFlags();
    void devScreenIsUnbound();

    void initialVisibility_data();
    void initialVisibility();
    void initialEnabledAndReadOnly_data();
    void initialEnabledAndReadOnly();
    void spinBoxSettings_data();
    void spinBoxSettings();
    void widgetSizes_data();
    void widgetSizes();
    void hallTable();
    void comboBoxesStartEmpty();

    void texts_data();
    void texts();
    void visibleTooltipText_data();
    void visibleTooltipText();
    void staticAssistGrid_data();
    void staticAssistGrid();
    void devScreenGrid_data();
    void devScreenGrid();
    void devScreenCreationOrder();
    void typedValuesReportOnCommit_data();
    void typedValuesReportOnCommit();
    void slotsConnectedByName();

    void censusByClass_data();
    void censusByClass();
    void censusTotalsAndNames();
    void censusDynamicProperties();
    void censusTooltipsAreRichText();

private:
    template <typename T = QWidget>
    T *w(const char *name) const
    {
        // Searches the whole window tree recursively by object name; a missing name is logged so a
        // later failed check or null dereference can be traced to the object.
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("missing object %s", name);
        return found;
    }
    QList<QObject *> namedObjects() const;

    // Owned here: created in initTestCase and deleted in cleanupTestCase; the pointers inside m_ui
    // point into it and are only usable between those two calls.
    ProbeWindow *m_window = nullptr;
    // setupUi fills its members with pointers to the generated widgets, which devScreenIsUnbound,
    // comboBoxesStartEmpty and the census use directly.
    Ui_MainWindow m_ui;
};

void TestMainWindowFormTabs::initTestCase()
{
    // ProbeWindow rather than a plain QMainWindow, so the by-name connections made during setupUi
    // have the two probe slots to attach to.
    m_window = new ProbeWindow;
    m_ui.setupUi(m_window);
}

void TestMainWindowFormTabs::cleanupTestCase()
{
    // Deleting the window also deletes every widget, layout and action the form parented to it.
    delete m_window;
    m_window = nullptr;
}

QList<QObject *> TestMainWindowFormTabs::namedObjects() const
{
    // Objects that Qt widgets create for themselves carry names starting with "qt_"
    // (scroll area viewports, spin box editors, tab bars) or "_layout" (the main
    // window's own layout), or are the tab bar's scroll buttons; the form's objects
    // are none of these.
    QList<QObject *> out;
    // Recursive over the entire tree; the window itself is never in the result, which
    // censusTotalsAndNames relies on when it checks that "MainWindow" is absent from the names.
    const auto all = m_window->findChildren<QObject *>();
    for (QObject *o : all) {
        const QString n = o->objectName();
        if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || n == QLatin1String("_layout")
            || qobject_cast<QTabBar *>(o->parent()))
            continue;
        // Order follows findChildren, so callers that need a particular order must not rely on
        // this list.
        out << o;
    }
    return out;
}

// ---------------------------------------------------------------- bindings

void TestMainWindowFormTabs::rowBindings_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("valueClass");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("selector");
    // Flattens the three page tables into one data table, one row per binding, tagged with the
    // container name.
    for (const TabTable &tab : kTabs) {
        for (int i = 0; i < tab.count; ++i) {
            const Binding &b = tab.rows[i];
            QTest::newRow(b.container) << QString::fromLatin1(tab.params) << QString::fromLatin1(b.container)
                                       << b.address << b.bit << QString::fromLatin1(b.label)
                                       << QString::fromLatin1(b.valueClass) << QString::fromLatin1(b.value)
                                       << QString::fromLatin1(b.selector ? b.selector : "");
        }
    }
}

void TestMainWindowFormTabs::rowBindings()
{
    QFETCH(QString, params);
    QFETCH(QString, container);
    QFETCH(int, address);
    QFETCH(int, bit);
    QFETCH(QString, label);
    QFETCH(QString, valueClass);
    QFETCH(QString, value);
    QFETCH(QString, selector);

    // The parameters widget is searched in the whole window, but the container only below it, so a
    // container placed on another page fails even if its name exists.
    QWidget *root = m_window->findChild<QWidget *>(params);
    QVERIFY(root);
    QWidget *c = root->findChild<QWidget *>(container);
    QVERIFY2(c, "container is not below its tab's parameters widget");
    // Exact class name, not inheritance: the container must be a plain QWidget, the same test the
    // child loop below uses to recognise a nested bit row.
    QCOMPARE(QByteArray(c->metaObject()->className()), QByteArray("QWidget"));

    int a = -1;
    // a is seeded with -1 only for the failure message; addressOf must succeed for the row to
    // pass.
    QVERIFY(addressOf(c, &a));
    QCOMPARE(a, address);
    // bitOf gives -1 for rows without a "bit" property, matching the table's -1 for whole-register
    // rows.
    QCOMPARE(bitOf(c), bit);
    // Only widget_42 carries its address as a text value.
    const QMetaType::Type expectedType = container == QLatin1String("widget_42") ? QMetaType::QString : QMetaType::Int;
    // Checks the stored type, not just the value, so storing widget_42's address as an int, or any
    // other address as text, fails here even though addressOf would read both.
    QCOMPARE(c->property("address").metaType().id(), int(expectedType));

    // The binding properties sit on the container only, never on its children.
    for (QObject *child : c->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
        // horizontalWidget_22 holds widget_60, which carries its own address and bit, so plain
        // QWidget children are skipped instead of flagged.
        if (child->isWidgetType() && child->metaObject()->className() == QByteArray("QWidget"))
            continue; // a nested bit row
        QVERIFY2(!child->property("address").isValid(), qPrintable(child->objectName()));
        QVERIFY2(!child->property("bit").isValid(), qPrintable(child->objectName()));
    }

    // The main window takes the first label and the first value widget below the container.
    QLabel *firstLabel = c->findChild<QLabel *>();
    QVERIFY(firstLabel);
    QCOMPARE(firstLabel->objectName(), label);
    QWidget *firstValue = nullptr;
    // An unknown class string leaves firstValue null, so a table typo fails at the QVERIFY below
    // rather than silently passing.
    if (valueClass == QLatin1String("QDoubleSpinBox"))
        firstValue = c->findChild<QDoubleSpinBox *>();
    else if (valueClass == QLatin1String("QCheckBox"))
        firstValue = c->findChild<QCheckBox *>();
    else if (valueClass == QLatin1String("QComboBox"))
        firstValue = c->findChild<QComboBox *>();
    else if (valueClass == QLatin1String("QLed"))
        firstValue = c->findChild<QLed *>();
    QVERIFY(firstValue);
    QCOMPARE(firstValue->objectName(), value);
    // findChild also returns subclasses, so this exact-name comparison is what rejects, for
    // example, a subclass standing in for QDoubleSpinBox.
    QCOMPARE(QByteArray(firstValue->metaObject()->className()), valueClass.toLatin1());

    if (!selector.isEmpty()) {
        // A dashboard value row: exactly one label, one value box and one plot selector.
        QCOMPARE(c->findChildren<QLabel *>().size(), 1);
        QCOMPARE(c->findChildren<QDoubleSpinBox *>().size(), 1);
        QCOMPARE(c->findChildren<QComboBox *>().size(), 1);
        QCOMPARE(c->findChild<QComboBox *>()->objectName(), selector);
    } else if (valueClass == QLatin1String("QLed")) {
        QCOMPARE(c->findChildren<QLabel *>().size(), 1);
        // An LED row holds exactly two direct child widgets in all, with a single label anywhere
        // below the container.
        QCOMPARE(c->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 2);
    }
}

void TestMainWindowFormTabs::tabBindingSets_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("Temperature") << 0;
    QTest::newRow("PAS Setup") << 1;
    QTest::newRow("Dashboard") << 2;
}

void TestMainWindowFormTabs::tabBindingSets()
{
    QFETCH(int, tab);
    // tab is 0, 1 or 2 from tabBindingSets_data, an index into kTabs.
    const TabTable &t = kTabs[tab];
    QWidget *root = m_window->findChild<QWidget *>(QString::fromLatin1(t.params));
    QVERIFY(root);

    // Collect as the main window does: every widget below the parameters widget
    // with a usable "address", keyed by (address, bit or -1).
    QMap<std::pair<int, int>, QString> found;
    // Recursive, so nested rows such as widget_60 inside horizontalWidget_22 are collected too,
    // and any stray address property anywhere on the page shows up as an extra key.
    for (QWidget *x : root->findChildren<QWidget *>()) {
        int a = 0;
        if (!addressOf(x, &a))
            continue;
        // Key example: widget_60 has address 212 and bit 11, giving (212, 11); a whole-register
        // row like widget_88 gives (90, -1).
        const auto key = std::make_pair(a, bitOf(x));
        // Two widgets with the same key would make the main window's lookup ambiguous; the message
        // names both.
        QVERIFY2(!found.contains(key), qPrintable(QStringLiteral("(%1, %2) bound twice: %3 and %4")
                                                      .arg(key.first).arg(key.second)
                                                      .arg(found.value(key), x->objectName())));
        found.insert(key, x->objectName());
    }

    QMap<std::pair<int, int>, QString> expected;
    for (int i = 0; i < t.count; ++i)
        expected.insert(std::make_pair(t.rows[i].address, t.rows[i].bit), QString::fromLatin1(t.rows[i].container));
    // Comparing whole maps fails on a missing binding, an extra one, or a key bound to a different
    // container than the table expects.
    QCOMPARE(found, expected);
}

void TestMainWindowFormTabs::dictionaryCrossCheck_data()
{
    // Reuses the three page rows, so the QFETCH(int, tab) below reads the same column.
    tabBindingSets_data();
}

void TestMainWindowFormTabs::dictionaryCrossCheck()
{
    QFETCH(int, tab);
    const TabTable &t = kTabs[tab];
    // The ":/" prefix loads from the Qt resource system, so the dictionary must be compiled into
    // the test binary; a parse failure stops the test at the next check.
    ParameterLibrary library(QStringLiteral(":/BOD.json"));
    QVERIFY(library.isParsed());
    // Keyed by register address, the same number the bindings carry.
    const QMap<int, ParameterDefinition *> defs = library.getAllDefinitions();
    for (int i = 0; i < t.count; ++i) {
        const Binding &b = t.rows[i];
        // QMap::value returns null for an address the dictionary lacks, which fails with the
        // container's name as message.
        ParameterDefinition *def = defs.value(b.address);
        QVERIFY2(def, b.container);
        const QByteArray cls(b.valueClass);
        // The widget class decides the rule: a combo box needs an enum with at least one entry, a
        // check box or LED needs a real bit of a bit vector whose bit has a non-empty name, and
        // any other widget needs a whole register that is neither enum nor bit vector.
        if (cls == "QComboBox") {
            QVERIFY2(def->getType() == ParameterDefinition::TypeEnum, b.container);
            QVERIFY2(def->getEnumDefs() && !def->getEnumDefs()->isEmpty(), b.container);
        } else if (cls == "QCheckBox" || cls == "QLed") {
            // One bit of a bit vector that the dictionary names.
            QVERIFY2(b.bit >= 0, b.container);
            QVERIFY2(def->getType() == ParameterDefinition::TypeBitVector, b.container);
            QVERIFY2(def->getBitDefs() && !def->getBitDefs()->value(b.bit).isEmpty(), b.container);
        } else {
            QVERIFY2(b.bit == -1, b.container);
            QVERIFY2(def->getType() != ParameterDefinition::TypeEnum
                         && def->getType() != ParameterDefinition::TypeBitVector, b.container);
        }
    }
}

void TestMainWindowFormTabs::dashboardPlotFlags()
{
    // The nine dashboard rows that carry a "plotted" flag; every member of xAxis2 is also in this
    // set.
    const QSet<QString> plotted = {"dashboardMotorCurrent", "dashboardAnalog1Voltage", "dashboardVehicleSpeed",
                                   "dashboardAveragePedalSpeed", "dashboardAveragePedalTorque",
                                   "dashboardAssistLevel", "dashboardAssistLevelCommand", "dashboardSpeedLimit",
                                   "dashboardSpeedRef"};
    const QSet<QString> xAxis2 = {"dashboardVehicleSpeed", "dashboardAveragePedalSpeed",
                                  "dashboardAveragePedalTorque", "dashboardAssistLevel",
                                  "dashboardAssistLevelCommand", "dashboardSpeedLimit", "dashboardSpeedRef"};
    QSet<QString> gotPlotted, gotX2;
    // Scans the whole form, so a flag set on any object outside these rows makes the final set
    // comparisons fail.
    for (QObject *o : namedObjects()) {
        const QVariant p = o->property("plotted");
        const QVariant x = o->property("xAxis2");
        if (p.isValid()) {
            // Type and value are both checked: a flag stored as text, or a false flag, fails even
            // though only the property's presence is what the census counts.
            QCOMPARE(p.metaType().id(), int(QMetaType::Bool));
            QVERIFY(p.toBool());
            gotPlotted << o->objectName();
        }
        if (x.isValid()) {
            QCOMPARE(x.metaType().id(), int(QMetaType::Bool));
            QVERIFY(x.toBool());
            gotX2 << o->objectName();
        }
    }
    QCOMPARE(gotPlotted, plotted);
    QCOMPARE(gotX2, xAxis2);
}

void TestMainWindowFormTabs::devScreenIsUnbound()
{
    // Recursive over the Dev Screen page; it is driven by a typed address, so no child may carry a
    // binding the collection code would pick up.
    for (QObject *o : m_ui.devScreen->findChildren<QObject *>()) {
        QVERIFY2(!o->property("address").isValid(), qPrintable(o->objectName()));
        QVERIFY2(!o->property("bit").isValid(), qPrintable(o->objectName()));
    }
}

// ---------------------------------------------------------------- states

void TestMainWindowFormTabs::initialVisibility_data()
{
    // hidden true means the form called hide or setVisible(false); false means it explicitly
    // called show or setVisible(true).
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hidden");
    // Explicitly hidden by the form.
    for (const char *n : {"frame_21", "nodeValuesContainer", "usingKM5Scontainer", "widget_84",
                          "widget_vehicle_max_pas_power", "assistLevelChart", "rpmSliderWidget",
                          "widget_torque_initial", "widget_torque_deadband", "widget_81", "widget_80", "widget_71",
                          "widget_70", "widget_73", "dashboardMotorTemperature", "dashboardAveragePedalTorque",
                          "dashboardAssistLevel", "dashboardAssistLevelCommand", "dashboardSpeedLimit",
                          "dashboardSpeedRef"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    // Explicitly shown by the form before the window is first shown.
    for (const char *n : {"numAssistLevelsWidget", "widget_63", "widget_PedalSensorType", "widget_55"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
}

void TestMainWindowFormTabs::initialVisibility()
{
    QFETCH(QString, name);
    QFETCH(bool, hidden);
    QWidget *x = m_window->findChild<QWidget *>(name);
    QVERIFY(x);
    // The window is never shown, so isVisible would be false everywhere; this attribute proves the
    // form set the state explicitly, and isHidden then reports which way.
    QVERIFY(x->testAttribute(Qt::WA_WState_ExplicitShowHide));
    QCOMPARE(x->isHidden(), hidden);
}

void TestMainWindowFormTabs::initialEnabledAndReadOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("buttons");
    // Shorthands for the enabled column only; the next two columns are written as literal
    // booleans.
    const bool E = true, D = false;
    // The three trip and foldback boxes and the six voltage points start disabled yet editable
    // with arrow buttons.
    for (const char *n : {"temperature_trip_threshold", "temperature_foldback_start", "temperature_foldback_end",
                          "volts_0_deg", "volts_25_deg", "volts_50_deg", "volts_75_deg", "volts_100_deg",
                          "volts_125_deg"})
        QTest::newRow(n) << QString::fromLatin1(n) << D << false << true;
    // The motor temperature box starts disabled and read-only, with no buttons.
    QTest::newRow("motor_temperature") << "motor_temperature" << D << true << false;
    QTest::newRow("doubleSpinBox_97") << "doubleSpinBox_97" << E << true << false;
    QTest::newRow("doubleSpinBox_100") << "doubleSpinBox_100" << E << true << false;
    QTest::newRow("doubleSpinBox_101") << "doubleSpinBox_101" << E << false << true;
    QTest::newRow("doubleSpinBox_axle_torque_offset") << "doubleSpinBox_axle_torque_offset" << E << true << false;
    QTest::newRow("doubleSpinBox_torque_offset") << "doubleSpinBox_torque_offset" << E << false << true;
    // Only dashboard rows with a selector are value boxes; LED rows are skipped here.
    for (const Binding &b : kDashboard)
        if (b.selector)
            QTest::newRow(b.value) << QString::fromLatin1(b.value) << E << true << false;
    for (const char *n : {"FWVersDisplay", "HWID_Display", "batchDisplay", "serialNumDisplay", "numUnsaved"})
        QTest::newRow(n) << QString::fromLatin1(n) << E << true << false;
    // valueDisplay is editable but has no arrow buttons, unlike addressInput on the next row.
    QTest::newRow("valueDisplay") << "valueDisplay" << E << false << false;
    QTest::newRow("addressInput") << "addressInput" << E << false << true;
}

void TestMainWindowFormTabs::initialEnabledAndReadOnly()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(bool, buttons);
    // QAbstractSpinBox matches both the integer id displays and the double spin boxes.
    auto *box = m_window->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->isEnabled(), enabled);
    QCOMPARE(box->isReadOnly(), readOnly);
    // Only whether any buttons are shown is checked, not which symbol style.
    QCOMPARE(box->buttonSymbols() != QAbstractSpinBox::NoButtons, buttons);
}

void TestMainWindowFormTabs::comboBoxesStartEmpty()
{
    // w() only logs a missing name; the QVERIFY stops the test before the pointer is used.
    auto *preset = w<QComboBox>("comboBox_tempSensorType");
    QVERIFY(preset);
    QVERIFY(!preset->isEnabled());
    QVERIFY(!preset->isEditable());
    QCOMPARE(preset->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    // Every combo box on these three pages starts with no items, since the main window fills them
    // later; a single item written into the form fails with that box's name.
    for (QWidget *page : {m_ui.temperatureScreen, m_ui.pasScreen, m_ui.dashboardScreen})
        for (QComboBox *c : page->findChildren<QComboBox *>())
            QVERIFY2(c->count() == 0, qPrintable(c->objectName()));
    // The checkbox starts unchecked, which slotsConnectedByName relies on: its first
    // setChecked(true) must be a real change to emit stateChanged.
    QVERIFY(!w<QCheckBox>("TempSensingBox")->isChecked());
    QVERIFY(!w<QCheckBox>("hexCheckbox")->isChecked());
    QVERIFY(w<QLineEdit>("name")->isReadOnly());
    QVERIFY(w<QLineEdit>("name")->text().isEmpty());
    QVERIFY(w<QTextEdit>("dashboardFaultText")->isReadOnly());
    QVERIFY(w<QPlainTextEdit>("replyText")->toPlainText().isEmpty());
    QVERIFY(w("FWUpdateButton")->isEnabled());
}

void TestMainWindowFormTabs::spinBoxSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    // Integer and double boxes share one table; int(minimum) and the other casts in
    // spinBoxSettings turn the doubles back into whole numbers.
    QTest::addColumn<int>("decimals"); // -1: integer box
    // keyboardTracking: true emits valueChanged on each keystroke that changes the value, false
    // only when editing is committed.
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<double>("step");

    // 229 is the starting address that typedValuesReportOnCommit puts back after each of its rows.
    QTest::newRow("addressInput") << "addressInput" << 0.0 << 2047.0 << 229.0 << -1 << false << 1.0;
    QTest::newRow("valueDisplay") << "valueDisplay" << -99999999.0 << 99999999.0 << 0.0 << 2 << false << 1.0;
    QTest::newRow("FWVersDisplay") << "FWVersDisplay" << 0.0 << 99999.0 << 0.0 << -1 << true << 1.0;
    QTest::newRow("HWID_Display") << "HWID_Display" << 0.0 << 255.0 << 0.0 << -1 << true << 1.0;
    QTest::newRow("batchDisplay") << "batchDisplay" << 0.0 << 255.0 << 0.0 << -1 << true << 1.0;
    QTest::newRow("serialNumDisplay") << "serialNumDisplay" << 0.0 << 65535.0 << 0.0 << -1 << true << 1.0;
    QTest::newRow("numUnsaved") << "numUnsaved" << 0.0 << 511.0 << 0.0 << -1 << true << 1.0;
    // Dashboard temperatures may be below zero.
    QTest::newRow("doubleSpinBox_48") << "doubleSpinBox_48" << -99.0 << 99.99 << 0.0 << 2 << true << 1.0;
    QTest::newRow("doubleSpinBox_75") << "doubleSpinBox_75" << -99.0 << 99.99 << 0.0 << 2 << true << 1.0;
    QTest::newRow("doubleSpinBox_13") << "doubleSpinBox_13" << 0.0 << 99.99 << 0.0 << 2 << true << 1.0;
    // Temperature rows report a typed value only when editing ends.
    QTest::newRow("temperature_trip_threshold") << "temperature_trip_threshold" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("doubleSpinBox_101") << "doubleSpinBox_101" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("volts_125_deg") << "volts_125_deg" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("motor_temperature") << "motor_temperature" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    // PAS Setup: four assist boxes and the walk assist level are set to commit on edit end ...
    QTest::newRow("medAssistPowerSpinbox") << "medAssistPowerSpinbox" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("lowAssistPowerSpinbox") << "lowAssistPowerSpinbox" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("medAssistSpeedSpinbox") << "medAssistSpeedSpinbox" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("lowAssistSpeedSpinbox") << "lowAssistSpeedSpinbox" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    QTest::newRow("doubleSpinBox_74") << "doubleSpinBox_74" << 0.0 << 99.99 << 0.0 << 2 << false << 0.1;
    // ... while the others report every keystroke.
    QTest::newRow("highAssistPowerPASSpinbox") << "highAssistPowerPASSpinbox" << 0.0 << 99.99 << 0.0 << 2 << true << 1.0;
    QTest::newRow("doubleSpinBox_95") << "doubleSpinBox_95" << 0.0 << 99.99 << 0.0 << 2 << true << 1.0;
    QTest::newRow("doubleSpinBox_63") << "doubleSpinBox_63" << 0.0 << 99.99 << 0.0 << 2 << true << 1.0;
}

void TestMainWindowFormTabs::spinBoxSettings()
{
    QFETCH(QString, name);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, tracking);
    QFETCH(double, step);
    auto *box = m_window->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->keyboardTracking(), tracking);
    // decimals below zero selects the QSpinBox branch; qobject_cast returns null when the real
    // class differs, so a double box listed as an integer box fails at QVERIFY.
    if (decimals < 0) {
        auto *sb = qobject_cast<QSpinBox *>(box);
        QVERIFY(sb);
        QCOMPARE(sb->minimum(), int(minimum));
        QCOMPARE(sb->maximum(), int(maximum));
        QCOMPARE(sb->value(), int(value));
        QCOMPARE(sb->singleStep(), int(step));
    } else {
        auto *db = qobject_cast<QDoubleSpinBox *>(box);
        QVERIFY(db);
        QCOMPARE(db->decimals(), decimals);
        // QCOMPARE on doubles is a fuzzy comparison in QtTest, so 99.99 and 0.1 match the values
        // the form set.
        QCOMPARE(db->minimum(), minimum);
        QCOMPARE(db->maximum(), maximum);
        QCOMPARE(db->value(), value);
        QCOMPARE(db->singleStep(), step);
    }
}

void TestMainWindowFormTabs::widgetSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    // QWIDGETSIZE_MAX is Qt's unbounded size; a dimension of 0 in the minimum column likewise
    // means no lower bound.
    const int Q = QWIDGETSIZE_MAX;
    QTest::newRow("temperature graph") << "widget_temperatureSetpointsGraph" << QSize(460, 220) << QSize(Q, Q);
    QTest::newRow("assist graph") << "widget_16" << QSize(420, 250) << QSize(Q, Q);
    QTest::newRow("dashboard plot") << "dashboardPlot" << QSize(0, 350) << QSize(Q, Q);
    // The fault indicator is the only row here fixed to 30 by 30.
    QTest::newRow("fault lamp") << "dashboardFaultIndicator" << QSize(30, 30) << QSize(30, 30);
    QTest::newRow("export button") << "dashboardExportPlot" << QSize(221, 0) << QSize(196, Q);
    QTest::newRow("start button") << "dashboardStartStopButton" << QSize(0, 0) << QSize(221, Q);
    QTest::newRow("reset button") << "clearGraphsButton" << QSize(0, 0) << QSize(221, Q);
    QTest::newRow("fault text") << "dashboardFaultText" << QSize(0, 50) << QSize(Q, Q);
    QTest::newRow("motor temp row") << "widget_motortemp" << QSize(0, 0) << QSize(Q, 35);
    QTest::newRow("temperature row") << "widget_88" << QSize(0, 0) << QSize(Q, 25);
    QTest::newRow("temperature box") << "temperature_trip_threshold" << QSize(0, 0) << QSize(140, Q);
    QTest::newRow("temperature node") << "tempNode3" << QSize(0, 0) << QSize(60, 25);
    QTest::newRow("sensing check box") << "TempSensingBox" << QSize(20, 0) << QSize(20, Q);
    QTest::newRow("preset combo") << "comboBox_tempSensorType" << QSize(0, 0) << QSize(140, Q);
    QTest::newRow("assist box") << "lowAssistPowerSpinbox" << QSize(0, 0) << QSize(170, Q);
    QTest::newRow("walk line") << "horizontalWidget_22" << QSize(0, 0) << QSize(Q, Q);
    QTest::newRow("walk speed label") << "label_132" << QSize(0, 0) << QSize(Q, 25);
    QTest::newRow("rolling start label") << "label_117" << QSize(0, 0) << QSize(Q, Q);
    QTest::newRow("levels container") << "numAssistLevelsWidget" << QSize(0, 0) << QSize(360, 25);
    QTest::newRow("levels combo") << "numAssistLevels" << QSize(0, 0) << QSize(100, Q);
    QTest::newRow("command source") << "comboBox_22" << QSize(0, 0) << QSize(250, Q);
    QTest::newRow("symmetry combo") << "comboBox_torquesymmetry" << QSize(0, 0) << QSize(200, Q);
    QTest::newRow("KM5S check box") << "usingKM5S" << QSize(0, 0) << QSize(20, 20);
    QTest::newRow("dashboard box") << "doubleSpinBox_dashboardSpeedRef" << QSize(117, 0) << QSize(140, Q);
    QTest::newRow("plot selector") << "comboBox_7" << QSize(90, 0) << QSize(110, Q);
    QTest::newRow("analog 1 selector") << "comboBox_11" << QSize(100, 0) << QSize(110, Q);
    QTest::newRow("id label") << "serialNumLabel" << QSize(0, 0) << QSize(90, 40);
    QTest::newRow("id display") << "FWVersDisplay" << QSize(0, 0) << QSize(120, 40);
    // LED rows have no selector; their value widgets are each fixed at 20 by 20.
    for (const Binding &b : kDashboard)
        if (!b.selector)
            QTest::newRow(b.value) << QString::fromLatin1(b.value) << QSize(20, 20) << QSize(20, 20);
}

void TestMainWindowFormTabs::widgetSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QWidget *x = m_window->findChild<QWidget *>(name);
    QVERIFY(x);
    // Reads the limits the form set, not the laid-out size, which is never computed since the
    // window is not shown.
    QCOMPARE(x->minimumSize(), minimum);
    QCOMPARE(x->maximumSize(), maximum);
}

void TestMainWindowFormTabs::hallTable()
{
    auto *table = w<QTableWidget>("hallTableWidget");
    QVERIFY(table);
    // The table must sit directly in hallSectorContainer; a deeper placement makes parentWidget
    // differ.
    QCOMPARE(table->parentWidget(), w("hallSectorContainer"));
    // No rows or columns at start; the table is left for the main window to fill.
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 0);
    QCOMPARE(table->font().pointSize(), 9);
    // Exact string including the newlines the form wrote, so reformatting the style sheet fails
    // even if it renders the same.
    QCOMPARE(table->styleSheet(), QStringLiteral("QTableView::item\n{\nfont-size: 9px;\n}"));
    auto *text = w<QTextEdit>("dashboardFaultText");
    QCOMPARE(text->font().family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(text->font().pointSize(), 11);
    // The fault text takes focus only by clicking, the indicator not at all.
    QCOMPARE(text->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(w("dashboardFaultIndicator")->focusPolicy(), Qt::NoFocus);
}

// ---------------------------------------------------------------- texts

void TestMainWindowFormTabs::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");

    // Both helpers add a row naming an object and the property to read: text rows read "text", tip
    // rows read "toolTip".
    auto text = [](const char *tag, const char *name, const QString &t) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QByteArray("text") << t;
    };
    auto tip = [](const char *tag, const char *name, const QString &t) {
        QTest::newRow(tag) << QString::fromLatin1(name) << QByteArray("toolTip") << t;
    };

    // Blanks kept as written.
    text("digital signals title", "label_hallTitle", " Digital Signals: ");
    text("flags title", "label_37", "Ebike Flags: ");
    // The stored tooltip holds a literal &nbsp; entity; visibleTooltipText checks that it renders
    // as a second blank.
    tip("two blanks after a sentence", "label_151",
        richPara("Only check this box if you want the controller to do thermal rollback and have a valid "
                 "temperature signal from the motor.&nbsp; Leave it unchecked if you do not have a temperature signal "
                 "or if you want to manage thermal rollback settings via a Trekkometer device."));
    tip("trailing blank", "label_dashboardAssistLevel",
        richPara("This shows the current assist level from the display. The maximum motor torque will be scaled by "
                 "this value. "));
    tip("trailing blank, container", "numAssistLevelsWidget",
        richPara("This dropdown generates the table so that you can see the max assist power and speed at each of "
                 "the different assist levels. The Display % column shows the required setting on the display's PWM "
                 "output to achieve this assist mode. "));
    tip("no final full stop", "saveParamsPedalAssist", richPara("Save all the modified settings to the controller"));
    // Placeholders: one capital A among nine.
    tip("placeholder capital", "label_100", richPara("Todo: Add tooltip"));
    tip("placeholder", "label_159", richPara("Todo: add tooltip"));
    tip("placeholder with stop", "highAssistPowerPASLabel", richPara("Todo: add tooltip."));
    // label_149 keeps a fixed fallback sentence as its tooltip.
    tip("form fallback", "label_149", richPara("Failed to generate tooltip"));
    // Typos kept.
    tip("typos kept", "label_102",
        richPara("These parameters control the response of the controller to varying assist levels from a remote "
                 "display. A display can have 3, 4, 5, or 9 levels of assist. The gains 1 and 2 control how the "
                 "motor power limit scales with these levels. Assist gain 1 will dictate the what percentage of the "
                 "motor's maximum power will be available at the lowest assist level. Assist gain 2 will dictate "
                 "the the amount of power available at the midpoint assist levels (in the case of 5 levels, this "
                 "would be level 3, for example). The other assist levels evenly distribute between this midpoint, "
                 "assist gain 1, and the maximum available power."));
    // Non-ASCII characters.
    tip("degree sign", "label_64",
        richPara(QString::fromUtf8(
            "This is the measured internal temperature of the controller's circuit board. As the controller "
            "approaches 90\u00b0C it will go into thermal rollback and automatically limit the output phase "
            "current. You can choose to plot this controller temperature on one of the graph axis with the drop "
            "down selector beside it and monitor how the controller heats up under use.")));
    // richTip, not richPara: the body brings its own paragraph and list markup, and en dashes are
    // decoded from UTF-8 as above.
    tip("en dashes and list", "tempSensorType",
        richTip(QString::fromUtf8(
            "<p>This dropdown allows you to preselect one of of the three thermistor types used in motors sold by "
            "Vesk:</p><ul><li>10K B3950 \u2013 This is the thermistor model used in all the hub motors using the "
            "L1019 connector plug with a dedicated temperature sensor wire.</li><li>10K B3450 \u2013 The motors "
            "with multiplexed speed / temperature signals (like the Shengyi SX) use a lower Beta thermistor for "
            "improved high temperature resolution.</li><li>10K Bafang \u2013 The Bafang motors with multiplixed "
            "Speed/Temp signals have an additional 10K pull-up resistor, which changes the standard B3450 map. Use "
            "this setting with Bafang motors.</li></ul>")));
    // Line breaks inside one paragraph, quotation marks.
    tip("line break", "FWUpdateButton",
        richPara("Only V6 Kestrovaines and V6 Mirovanders can have their firmware updated.<br/>Older controllers "
                 "(V5 and earlier) have a different microchip and cannot be updated to the V6 firmware."));
    tip("quotation marks", "valueLabel",
        richPara("This is the scaled value of the selected parameter. If you hit \"read\" then it will show the "
                 "value currently stored on the controller. You can also edit this field and then hit \"save\" to "
                 "change the value on the controller."));
    tip("quoted Down", "label_122",
        richPara("This allows the bike to move at the rev/walk speed when the \"Down\" button is pressed and held "
                 "on the display. It is useful when walking the bike up a steep hill."));
    // Empty texts and empty tooltips are assigned, not left out.
    text("spacer label", "label_temperature_spacer", QString());
    text("spacer label 2", "label_temperature_spacer_2", QString());
    text("rolling start check box", "checkBox_5", QString());
    tip("empty label tooltip", "label_volts_0", QString());
    tip("empty graph tooltip", "widget_temperatureSetpointsGraph", QString());
    tip("empty levels tooltip", "label_120", QString());
    // Initial texts that the main window replaces later.
    text("row placeholder", "label_volts_125", "NAME");
    text("heading", "label_pas_speed_lims", "<html><head/><body><h4>Speed Limit Settings</h4></body></html>");
    text("graph button", "dashboardStartStopButton", "Start/Stop Graph");
    text("save all", "writeAllDev", "Save All");
    text("hex", "hexCheckbox", "Display Communication in Hex");
    text("batch", "batchLabel", "Batch #:");
    text("unsaved caption", "label", "Number of Unsaved Values:");
    text("speed row", "highAssistSpeedTorqueThrottleLabel", "Vehicle Maximum Speed (Torque / Throttle)");
    text("analog 1", "label_analog_1", "Throttle Voltage");
    text("rpm display", "rpmSliderDisplay", "000");
    text("rpm caption", "label_46", "RPM");
    text("refresh", "readMotorTemp", "Refresh Motor Temperature Readings");
    text("defaults", "importPedalAssistDefaultsButton", "Load Default Parameters");
    text("description", "temperature_description",
         "These parameters are applicable if you have a motor with a built-in temperature sensor that is routed to "
         "the Analog Input 4 (ABMS) controller input. They allow automatic thermal rollback even in systems without "
         "a Trekkometer. Most of the motors with Z9 and L10 connectors sold by Vesk have a built-in thermistor. Do "
         "not enable motor temperature sensing if you don't have a sensor hooked up, as this can cause erroneous "
         "power rollback and over-temperature faults.");
    // A register as text.
    QTest::newRow("text-valued address") << "widget_42" << QByteArray("address") << QStringLiteral("327");
}

void TestMainWindowFormTabs::texts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    // QObject lookup, so a row may name a layout or action as well as a widget.
    QObject *o = m_window->findChild<QObject *>(name);
    QVERIFY(o);
    // The property name is looked up at run time; a dynamic property that was never set is invalid
    // and fails the next check.
    const QVariant v = o->property(property.constData());
    QVERIFY(v.isValid());
    // toString is exact, so whitespace, entities and the rich-text wrapper must all match.
    QCOMPARE(v.toString(), expected);
}

// What a tooltip shows once Qt has rendered its rich text: blanks that HTML
// would collapse and line breaks outside a paragraph must survive rendering.
void TestMainWindowFormTabs::visibleTooltipText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Shared by two rows: label_63 renders to exactly this text, label_13 to this text plus two
    // newlines.
    const QString faults = QStringLiteral(
        "If the controller has any fault condition then the LED will go red and the list of faults will be shown in "
        "the text box. The Clear Faults button is necessary to reset the fault flags so that the controller will run "
        "again. If there are only warning conditions, then the LED will turn yellow and display the appropriate "
        "warning message.");
    // The rendered text shows two ordinary blanks where the stored HTML has a blank and &nbsp;,
    // since toPlainText turns non-breaking spaces into ordinary ones.
    QTest::newRow("two blanks shown") << "label_151"
        << QStringLiteral("Only check this box if you want the controller to do thermal rollback and have a valid "
                          "temperature signal from the motor.  Leave it unchecked if you do not have a temperature "
                          "signal or if you want to manage thermal rollback settings via a Trekkometer device.");
    QTest::newRow("dashboard faults") << "label_63" << faults;
    QTest::newRow("basic faults, line break after") << "label_13" << faults + QStringLiteral("\n\n");
    QTest::newRow("line break inside") << "FWUpdateButton"
        << QStringLiteral("Only V6 Kestrovaines and V6 Mirovanders can have their firmware updated.\nOlder "
                          "controllers (V5 and earlier) have a different microchip and cannot be updated to the V6 "
                          "firmware.");
    // The rendered text contains a literal "<100mS", which can appear only if the stored HTML
    // escapes the less-than sign.
    QTest::newRow("escaped less-than") << "label_4"
        << QStringLiteral("The controller allows you to limit how quickly the output torque of the motor ramps up "
                          "and down, which can be used to smooth out the throttle response so that there is less "
                          "'kick' when the motor engages.\nShorter response times allow for a more responsive and "
                          "faster feel, but that can also be perceived as jerky. If you have a V3 Trekkometer, we "
                          "recommend leaving the torque ramps on the controller fast (<100mS) and use the TK3's "
                          "throttle output ramping to regulate the smoothness.");
    QTest::newRow("trailing blank") << "label_dashboardAssistLevel"
        << QStringLiteral("This shows the current assist level from the display. The maximum motor torque will be "
                          "scaled by this value. ");
}

void TestMainWindowFormTabs::visibleTooltipText()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QWidget *x = m_window->findChild<QWidget *>(name);
    QVERIFY(x);
    // A fresh QTextDocument per row parses the tooltip as HTML; toPlainText then gives what a
    // reader sees.
    QTextDocument doc;
    doc.setHtml(x->toolTip());
    QCOMPARE(doc.toPlainText(), expected);
}

void TestMainWindowFormTabs::staticAssistGrid_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("headerText");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("cells");
    // Each row names its grid row, the header label in column 0, the header text, and the name
    // prefix of the nine cells in columns 1 to 9.
    QTest::newRow("level") << 0 << "label_94" << "Assist Level" << "level_l"
                           << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    QTest::newRow("pwm") << 1 << "label_pwm" << "Display PWM (%)" << "pwm_l"
                         << QStringList{"25-32", "33-41", "42-49", "50-57", "58-65", "66-74", "75-82", "83-90", "91-100"};
    QTest::newRow("pas power") << 2 << "label_95" << "Max PAS Power (W)" << "max_pas_pwr_l"
                               << QStringList{"0.1", "0.2", "1.2", "1.3", "2.2", "2.3", "3.2", "3.3", "4"};
    QTest::newRow("pas speed") << 3 << "label_96" << "Max PAS Speed (km/h)" << "max_pas_spd_l"
                               << QStringList{"12.3", "12.4", "12.5", "12.6", "21.2", "28.8", "29.9", "30", "88"};
    // QStringList(9, "8.8") builds nine equal entries, one per assist level.
    QTest::newRow("multiplier") << 4 << "label_47" << "Torque Multiplier (Nm/Nm)" << "max_pwr_l"
                                << QStringList(9, QStringLiteral("8.8"));
    QTest::newRow("torque") << 5 << "label_57" << "Max Motor Torque (Nm)" << "max_spd_l"
                            << QStringList(9, QStringLiteral("12.3"));
}

void TestMainWindowFormTabs::staticAssistGrid()
{
    QFETCH(int, row);
    QFETCH(QString, header);
    QFETCH(QString, headerText);
    QFETCH(QString, prefix);
    QFETCH(QStringList, cells);
    auto *grid = m_window->findChild<QGridLayout *>(QStringLiteral("assistLevelGridLayout"));
    QVERIFY(grid);
    // Six rows of one header plus nine cells each, so ten columns.
    QCOMPARE(grid->rowCount(), 6);
    QCOMPARE(grid->columnCount(), 10);
    // Yields null for an empty position or a non-label item, so a gap or a wrong widget type fails
    // at QVERIFY.
    auto labelAt = [grid](int r, int c) {
        QLayoutItem *it = grid->itemAtPosition(r, c);
        return it ? qobject_cast<QLabel *>(it->widget()) : nullptr;
    };
    QLabel *h = labelAt(row, 0);
    QVERIFY(h);
    QCOMPARE(h->objectName(), header);
    QCOMPARE(h->text(), headerText);
    QVERIFY(h->toolTip().isEmpty());
    for (int n = 1; n <= 9; ++n) {
        QLabel *cell = labelAt(row, n);
        QVERIFY(cell);
        // Cell names are prefix plus level, for example "pwm_l3" for level 3 of the PWM row.
        QCOMPARE(cell->objectName(), prefix + QString::number(n));
        QCOMPARE(cell->text(), cells.at(n - 1));
        QCOMPARE(cell->alignment(), Qt::AlignCenter);
        QVERIFY(cell->toolTip().isEmpty());
    }
    // The chart that the main window fills is a separate, empty grid.
    auto *chart = m_window->findChild<QGridLayout *>(QStringLiteral("assistLevelGridLayout1"));
    QVERIFY(chart);
    QCOMPARE(chart->count(), 0);
    // The chart grid must belong to assistLevelChart1.
    QCOMPARE(chart->parentWidget(), w("assistLevelChart1"));
}

void TestMainWindowFormTabs::devScreenGrid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    // Each entry gives a Dev Screen widget, its grid row, column and column span.
    const struct { const char *n; int r, c, s; } cells[] = {
        {"addressLabel", 2, 0, 1}, {"addressInput", 2, 1, 2}, {"FWUpdateButton", 2, 3, 1},
        {"FWVersLabel", 2, 4, 1}, {"FWVersDisplay", 2, 5, 1},
        {"nameLabel", 3, 0, 1}, {"name", 3, 1, 2}, {"HWIDLabel", 3, 4, 1}, {"HWID_Display", 3, 5, 1},
        {"valueLabel", 4, 0, 1}, {"valueDisplay", 4, 1, 2}, {"batchLabel", 4, 4, 1}, {"batchDisplay", 4, 5, 1},
        {"write", 5, 1, 1}, {"read", 5, 2, 1}, {"serialNumLabel", 5, 4, 1}, {"serialNumDisplay", 5, 5, 1},
        {"hr2", 6, 0, 6},
        {"label", 7, 0, 1}, {"numUnsaved", 7, 1, 1}, {"list_unsaved", 7, 2, 1}, {"writeAllDev", 7, 3, 1},
        {"readAllDev", 7, 4, 2},
        {"hr3", 8, 0, 6}, {"hexCheckboxContainer", 9, 0, 2}, {"replyText", 11, 0, 6}, {"clearButton", 12, 4, 2},
    };
    for (const auto &c : cells)
        QTest::newRow(c.n) << QString::fromLatin1(c.n) << c.r << c.c << c.s;
}

void TestMainWindowFormTabs::devScreenGrid()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    // The layout must belong to devScreenWidget, not to the page above it.
    auto *grid = m_window->findChild<QGridLayout *>(QStringLiteral("gridLayout_3"));
    QVERIFY(grid);
    QCOMPARE(grid->parentWidget(), w("devScreenWidget"));
    QWidget *x = w(name.toLatin1().constData());
    QVERIFY(x);
    // indexOf gives -1 for a widget that is not a direct item of this grid, for example one nested
    // in hexCheckboxContainer.
    const int index = grid->indexOf(x);
    QVERIFY(index >= 0);
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    // Every listed widget spans exactly one row.
    QCOMPARE(rs, 1);
    QCOMPARE(cs, columnSpan);
}

void TestMainWindowFormTabs::devScreenCreationOrder()
{
    // children() keeps the order in which setupUi parented the widgets, which differs from the
    // grid order: hr3, at row 8, comes first.
    const QStringList expected = {
        "hr3", "nameLabel", "valueDisplay", "read", "write", "name", "valueLabel", "clearButton",
        "addressLabel", "addressInput", "numUnsaved", "label", "hr2", "hexCheckboxContainer",
        "FWUpdateButton", "FWVersLabel", "FWVersDisplay", "HWIDLabel", "HWID_Display", "batchLabel",
        "batchDisplay", "serialNumLabel", "serialNumDisplay", "writeAllDev", "readAllDev", "list_unsaved",
        "replyText"};
    QStringList got;
    // Layouts and other non-widget children are filtered out so only widget order is compared.
    for (QObject *o : w("devScreenWidget")->children())
        if (o->isWidgetType())
            got << o->objectName();
    QCOMPARE(got, expected);
    QStringList hex;
    for (QObject *o : w("hexCheckboxContainer")->children())
        if (o->isWidgetType())
            hex << o->objectName();
    QCOMPARE(hex, (QStringList{"hexCheckLabel", "hexCheckbox"}));
}

void TestMainWindowFormTabs::typedValuesReportOnCommit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("committed");
    // How many valueChanged signals fire before Return is pressed.
    QTest::addColumn<int>("reportsWhileTyping");
    // Beyond the range the address box keeps the digits it cannot take.
    QTest::newRow("address in range") << "addressInput" << "2047" << 2047.0 << 0;
    // Keystrokes "3", "30" and "300" are accepted, but "3000" exceeds the maximum 2047, so the
    // fourth digit is dropped and 300 is committed.
    QTest::newRow("address beyond range") << "addressInput" << "3000" << 300.0 << 0;
    QTest::newRow("value with decimals") << "valueDisplay" << "-1234.56" << -1234.56 << 0;
    QTest::newRow("assist speed box") << "lowAssistSpeedSpinbox" << "12.5" << 12.5 << 0;
    // A box that keeps tracking on reports each keystroke that forms a number.
    QTest::newRow("walk speed box") << "doubleSpinBox_95" << "12.5" << 12.5 << 3;
}

void TestMainWindowFormTabs::typedValuesReportOnCommit()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(double, committed);
    QFETCH(int, reportsWhileTyping);
    auto *box = m_window->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    auto *db = qobject_cast<QDoubleSpinBox *>(box);
    auto *sb = qobject_cast<QSpinBox *>(box);
    QVERIFY(db || sb);
    // Reset before the spy exists, so this setValue emission is not counted.
    if (db)
        db->setValue(0.0);
    else
        sb->setValue(0);
    // The old-style signature string picks the int or the double valueChanged to match the box
    // type.
    QSignalSpy spy(box, db ? SIGNAL(valueChanged(double)) : SIGNAL(valueChanged(int)));
    // Selecting the existing "0" makes the typed text replace it rather than append to it.
    box->selectAll();
    QTest::keyClicks(box, typed);
    QCOMPARE(spy.count(), reportsWhileTyping);
    // Return commits the text; a box with keyboard tracking off emits its single valueChanged
    // here.
    QTest::keyClick(box, Qt::Key_Return);
    const double got = db ? db->value() : double(sb->value());
    QCOMPARE(got, committed);
    QVERIFY(spy.count() >= 1);
    // The last emission must carry the committed value, for example 300 for the "3000" row.
    QCOMPARE(spy.last().at(0).toDouble(), committed);
    // restore the form's initial value
    if (sb)
        sb->setValue(229);
    else
        db->setValue(0.0);
}

void TestMainWindowFormTabs::slotsConnectedByName()
{
    QCOMPARE(m_window->tempSensingCalls, 0);
    QCOMPARE(m_window->listUnsavedCalls, 0);
    // Each setChecked call here changes the state, so each emits stateChanged once and the counter
    // goes 1, then 2.
    w<QCheckBox>("TempSensingBox")->setChecked(true);
    QCOMPARE(m_window->tempSensingCalls, 1);
    w<QCheckBox>("TempSensingBox")->setChecked(false);
    QCOMPARE(m_window->tempSensingCalls, 2);
    // A left click on the button emits clicked(), routed to the probe slot by name.
    QTest::mouseClick(w("list_unsaved"), Qt::LeftButton);
    QCOMPARE(m_window->listUnsavedCalls, 1);
}

// ---------------------------------------------------------------- census of the whole form

void TestMainWindowFormTabs::censusByClass_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("count");
    // Counts compare exact metaObject class names over namedObjects, so a subclass counts only
    // under its own name and Qt's internal objects never count.
    const struct { const char *c; int n; } rows[] = {
        {"QAction", 16}, {"QMenuBar", 1}, {"QMenu", 5},
        {"QHBoxLayout", 177}, {"QVBoxLayout", 44}, {"QGridLayout", 16},
        {"QWidget", 199}, {"QLabel", 251}, {"QDoubleSpinBox", 125}, {"QSpinBox", 6}, {"QFrame", 40},
        {"QPushButton", 30}, {"QComboBox", 25}, {"QCheckBox", 13}, {"QScrollArea", 5},
        {"QGraphicsView", 2}, {"QTextEdit", 2}, {"QTabWidget", 1}, {"QSlider", 1}, {"QTableWidget", 1},
        {"QLineEdit", 1}, {"QPlainTextEdit", 1}, {"QLed", 10}, {"VoltageCutoffSlider", 1},
        {"ThrottleGraph", 1}, {"SensorlessStartingGraph", 1}, {"TemperatureFeedbackGraph", 1},
        {"AssistLevelGraph", 1}, {"QCustomPlot", 1},
    };
    for (const auto &r : rows)
        QTest::newRow(r.c) << QByteArray(r.c) << r.n;
}

void TestMainWindowFormTabs::censusByClass()
{
    QFETCH(QByteArray, className);
    QFETCH(int, count);
    int n = 0;
    for (QObject *o : namedObjects())
        if (className == o->metaObject()->className())
            ++n;
    QCOMPARE(n, count);
}

void TestMainWindowFormTabs::censusTotalsAndNames()
{
    // The four category totals below add up to the object count: 720 + 5 + 237 + 16 = 978, so
    // every named object falls in exactly one category.
    const QList<QObject *> objects = namedObjects();
    QMap<QString, int> names;
    int widgets = 0, menus = 0, layouts = 0, actions = 0;
    for (QObject *o : objects) {
        // Names are tallied so that any name used twice is reported, since every lookup by name in
        // these tests assumes uniqueness.
        names[o->objectName()]++;
        // QMenu is tested before isWidgetType because a menu is also a widget and would otherwise
        // be counted among the widgets.
        if (qobject_cast<QMenu *>(o))
            ++menus;
        else if (o->isWidgetType())
            ++widgets;
        else if (qobject_cast<QLayout *>(o))
            ++layouts;
        else if (qobject_cast<QAction *>(o))
            ++actions;
    }
    QStringList duplicates;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() > 1)
            duplicates << it.key();
    QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(", ")));
    QCOMPARE(widgets, 720);
    QCOMPARE(menus, 5);
    QCOMPARE(layouts, 237);
    QCOMPARE(actions, 16);
    QCOMPARE(objects.size(), 978);
    QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
    // The window's own name must not appear among its named children.
    QVERIFY(!names.contains(QStringLiteral("MainWindow")));

    // The four pages of this part sit at their places with their titles.
    QCOMPARE(m_ui.tabWidget->count(), 6);
    QCOMPARE(m_ui.tabWidget->indexOf(m_ui.temperatureScreen), 2);
    QCOMPARE(m_ui.tabWidget->indexOf(m_ui.pasScreen), 3);
    QCOMPARE(m_ui.tabWidget->indexOf(m_ui.dashboardScreen), 4);
    QCOMPARE(m_ui.tabWidget->indexOf(m_ui.devScreen), 5);
    QCOMPARE(m_ui.tabWidget->tabText(2), QStringLiteral("Temperature"));
    QCOMPARE(m_ui.tabWidget->tabText(3), QStringLiteral("PAS Setup"));
    QCOMPARE(m_ui.tabWidget->tabText(4), QStringLiteral("Dashboard"));
    QCOMPARE(m_ui.tabWidget->tabText(5), QStringLiteral("Dev Screen"));
    // One thermistor plot and one plot widget, so that the lookups by type are unambiguous.
    QCOMPARE(m_ui.tabWidget->findChildren<TemperatureFeedbackGraph *>().size(), 1);
    QCOMPARE(m_ui.tabWidget->findChildren<QCustomPlot *>().size(), 1);
}

void TestMainWindowFormTabs::censusDynamicProperties()
{
    int addressInt = 0, addressText = 0, bits = 0, level3 = 0, plotted = 0, xAxis2 = 0;
    for (QObject *o : namedObjects()) {
        const QVariant a = o->property("address");
        if (a.isValid()) {
            // Any stored type other than int is counted as text; widget_42 is the one expected.
            if (a.metaType().id() == QMetaType::Int)
                ++addressInt;
            else
                ++addressText;
        }
        const QVariant b = o->property("bit");
        if (b.isValid()) {
            QCOMPARE(b.metaType().id(), int(QMetaType::Int));
            // Bits are stored as ints between 0 and 15.
            QVERIFY(b.toInt() >= 0 && b.toInt() <= 15);
            // Every object with a bit must also carry an address.
            QVERIFY2(a.isValid(), qPrintable(o->objectName()));
            ++bits;
        }
        // Only presence is counted here; the bool adds 0 or 1.
        level3 += o->property("level3access").isValid();
        plotted += o->property("plotted").isValid();
        xAxis2 += o->property("xAxis2").isValid();
    }
    QCOMPARE(addressInt, 140);
    QCOMPARE(addressText, 1);
    QCOMPARE(bits, 19);
    QCOMPARE(level3, 2);
    QCOMPARE(plotted, 9);
    QCOMPARE(xAxis2, 7);
}

void TestMainWindowFormTabs::censusTooltipsAreRichText()
{
    int withTip = 0;
    for (QObject *o : namedObjects()) {
        auto *x = qobject_cast<QWidget *>(o);
        // Non-widgets and widgets without a tooltip are skipped.
        if (!x || x->toolTip().isEmpty())
            continue;
        ++withTip;
        // Both checks must hold: Qt's heuristic must take the text as rich text, and it must begin
        // with the "<html>" wrapper the form uses.
        QVERIFY2(Qt::mightBeRichText(x->toolTip()), qPrintable(x->objectName()));
        QVERIFY2(x->toolTip().startsWith(QLatin1String("<html>")), qPrintable(x->objectName()));
    }
    // Guards against the loop passing without checking a single tooltip.
    QVERIFY(withTip > 0);
}

// QTEST_MAIN supplies main() with an application object that the widgets need; the .moc include
// after it builds the meta-objects for the two Q_OBJECT classes declared here.
QTEST_MAIN(TestMainWindowFormTabs)
#include "test_mainwindowform_tabs.moc"
