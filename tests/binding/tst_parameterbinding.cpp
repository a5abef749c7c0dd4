// Binding of the main window form's register rows to the device model: map
// filling, labels, tooltips, combo and spin-box set-up, the way values travel
// between widgets and parameters, the change markers, and the editing gates.
// Everything runs against the real form and the compiled-in dictionary.

#include <QTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QSpinBox>

#include <cmath>
#include <memory>

#include "enumparameter.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterbinding.h"
#include "ui_mainwindow.h"

using ParameterBinding::WidgetMap;
using Key = std::pair<int, int>;

namespace {

// The form on a bare window, the device model and the five maps of the main
// window, bound the way the main window binds them.
class Bench
{
public:
    // With bind false the form and the five maps are ready but no widget is bound, so a test can
    // record the form's own state first and call bindTabs itself. The marker connection is made
    // either way, so marks can appear even on an unbound bench.
    explicit Bench(bool bind = true)
    {
        ui.setupUi(&window);
        // Bound spin boxes get the font handed to connectParameters; spinBoxSettings compares each
        // box's font with this one.
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(13);
        // findChildren is recursive, so a container below two nested frames is reached through
        // both of them, and fillMap keeps it as one entry. Widgets outside every frame are not
        // mapped.
        ParameterBinding::fillMap(ui.displayParameters->findChildren<QFrame*>(), &displayed);
        ParameterBinding::fillMap(ui.advancedParameters->findChildren<QFrame*>(), &advanced);
        ParameterBinding::fillMap(ui.dashboardParameters->findChildren<QFrame*>(), &dashboard);
        ParameterBinding::fillMap(ui.pedalAssistParameters->findChildren<QFrame*>(), &pedalAssist);
        ParameterBinding::fillMap(ui.temperatureParameters->findChildren<QFrame*>(), &temperature);
        // parameterIsOriginal carries a register, a bit (-1 for a whole register) and whether the
        // value is back at its original. markModified then adds or removes "**" on the matching
        // labels in the four marked maps and on the Save buttons. The dashboard map gets no
        // markers.
        QObject::connect(&model, &Kestrovaine::parameterIsOriginal, &window,
                         [this](int address, int bit, bool original) {
                             ParameterBinding::markModified(&ui, &model, markedMaps(), address, bit, original);
                         });
        if (bind)
            bindTabs();
    }

    // Only the four marked maps are bound; the dashboard map is filled but never connected here.
    void bindTabs()
    {
        for (const WidgetMap* map : markedMaps())
            ParameterBinding::connectParameters(*map, &model, mono);
    }

    // Also used by the tests to walk every bound container. The dashboard is left out on purpose,
    // because only these four tabs are edited and marked.
    QList<const WidgetMap*> markedMaps() const { return { &displayed, &advanced, &pedalAssist, &temperature }; }

    // A register read from the controller, stored as the link engine stores
    // a read reply.
    void read(int address, int raw)
    {
        // storeReadWord only runs between beginReplyStore and endReplyStore, as in a read reply
        // from the link. Setting the register value directly is a different path, and the tests
        // use it where no reply is meant.
        model.beginReplyStore();
        model.storeReadWord(address, raw);
        model.endReplyStore();
    }

    // Shorthand for the model's parameter at a register address.
    Parameter* p(int address) const { return model.getParameter(address); }

    template <typename T>
    T* valueWidget(const char* containerName) const
    {
        // The container is found by object name anywhere in the window, and its first descendant
        // of type T is the value widget. If the name is unknown the result is null, so callers
        // QVERIFY it before using it.
        QWidget* container = window.findChild<QWidget*>(QLatin1String(containerName));
        return container ? container->findChild<T*>() : nullptr;
    }

    QString labelText(const char* containerName) const
    {
        QWidget* container = window.findChild<QWidget*>(QLatin1String(containerName));
        QLabel* label = ParameterBinding::nameLabel(container);
        // The placeholder text makes a label comparison fail with a readable value instead of
        // dereferencing null.
        return label ? label->text() : QStringLiteral("<no label>");
    }

    // The window is declared before the form, because setupUi in the constructor builds the form's
    // widgets as children of the window.
    QMainWindow window;
    Ui_MainWindow ui;
    Kestrovaine model;
    QFont mono;
    WidgetMap displayed;
    WidgetMap advanced;
    WidgetMap dashboard;
    WidgetMap pedalAssist;
    WidgetMap temperature;
};

// The full 16-bit raw word range: -32768..32767 for a signed register, 0..65535 otherwise.
int rawLow(const Parameter* parameter) { return parameter->isSigned() ? -32768 : 0; }
int rawHigh(const Parameter* parameter) { return parameter->isSigned() ? 32767 : 65535; }

} // namespace

class TstParameterBinding : public QObject
{
    Q_OBJECT

private slots:
    void fillMapNestingAndKeys();
    void fillMapRealForm_data();
    void fillMapRealForm();
    void fillMapHoldsEveryFramedContainer();

    void wrapTooltip_data();
    void wrapTooltip();
    void labelsAndTooltipsAfterBinding();
    void bindingStoresNothing();

    void comboTexts_data();
    void comboTexts();
    void comboOfTheForm();

    void spinBoxSettings_data();
    void spinBoxSettings();
    void spinBoxRangeFollowsFormulas();

    void readOfRegister182StaysUnmarked();
    void maxPowerLimitAboveFormMaximum();
    void everySpinBoxShowsBothRawEnds();
    void showingStillNotifiesOtherListeners();
    void userEditOfSpinBoxIsStored();
    void comboOnNonKeyStoresNothing();
    void everyComboShowsNonKeyWithoutWriting();
    void checkBoxesOnBits();

    void markersRoundTripOnBits();
    void markersOnWholeRegisterInTwoTabs();
    void markersBeforeValidModel();

    void editingGate_data();
    void editingGate();
    void currentRegulatorGate_data();
    void currentRegulatorGate();
    void enableUnlessUnchecked();
};

// Each odd case gets its own widget. The address and bit may be text that parses as a number. An
// address that does not parse gives no entry. A bit that does not parse counts as a whole
// register. A widget outside the frames is not mapped. A second container with the same key is
// handled too.
void TstParameterBinding::fillMapNestingAndKeys()
{
    QWidget content;
    auto* outer = new QFrame(&content);
    auto* inner = new QFrame(outer);
    auto* nested = new QWidget(inner);
    nested->setProperty("address", 5);
    auto* textual = new QWidget(outer);
    textual->setProperty("address", QStringLiteral("12"));
    textual->setProperty("bit", QStringLiteral("3"));
    auto* badAddress = new QWidget(outer);
    badAddress->setProperty("address", QStringLiteral("twelve"));
    auto* badBit = new QWidget(outer);
    badBit->setProperty("address", 13);
    badBit->setProperty("bit", QStringLiteral("x"));
    auto* unframed = new QWidget(&content);
    unframed->setProperty("address", 99);
    auto* duplicate = new QWidget(inner);
    duplicate->setProperty("address", 5);

    WidgetMap map;
    ParameterBinding::fillMap(content.findChildren<QFrame*>(), &map);

    // Three entries: (5,-1) for duplicate, (12,3) for textual, (13,-1) for badBit. "twelve" yields
    // no key.
    QCOMPARE(map.size(), 3);
    // Found once through each of its two frames, still one entry; the later
    // container of the same key replaces the earlier one.
    QCOMPARE(map.value(Key(5, -1)), duplicate);
    QCOMPARE(map.value(Key(12, 3)), textual);
    // The bit "x" is unreadable, so badBit lands under bit -1 like a whole-register row.
    QCOMPARE(map.value(Key(13, -1)), badBit);
    QVERIFY(!map.contains(Key(99, -1)));
}

// Register 73 has a container in both the displayed and the pedal-assist tab; each tab's map must
// return its own container.
void TstParameterBinding::fillMapRealForm_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QString>("container");

    QTest::newRow("Kp") << "displayed" << 7 << -1 << "currentRegulatorKp";
    QTest::newRow("bandwidth") << "displayed" << 51 << -1 << "currRegBand";
    QTest::newRow("virtual freewheel bit") << "displayed" << 212 << 6 << "horizontalWidget_3";
    QTest::newRow("max power basic") << "displayed" << 73 << -1 << "ratedMotorPowerWidget";
    QTest::newRow("max power pas") << "pedalAssist" << 73 << -1 << "widget_84";
    QTest::newRow("torque offset") << "pedalAssist" << 182 << -1 << "pedal_torque_offset";
    // widget_42 carries its address as text rather than as a number.
    QTest::newRow("lamp with text address") << "dashboard" << 327 << 7 << "widget_42";
    QTest::newRow("level 3 row") << "advanced" << 48 << -1 << "highLowside";
}

void TstParameterBinding::fillMapRealForm()
{
    QFETCH(QString, tab);
    QFETCH(int, address);
    QFETCH(int, bit);
    QFETCH(QString, container);

    Bench bench(false);
    const QMap<QString, const WidgetMap*> maps{ { "displayed", &bench.displayed },
                                                { "advanced", &bench.advanced },
                                                { "dashboard", &bench.dashboard },
                                                { "pedalAssist", &bench.pedalAssist },
                                                { "temperature", &bench.temperature } };
    // The row's key must be in the row's tab and name the expected container.
    QWidget* widget = maps.value(tab)->value(Key(address, bit));
    QVERIFY2(widget, qPrintable(QStringLiteral("no entry (%1, %2)").arg(address).arg(bit)));
    QCOMPARE(widget->objectName(), container);
    // The same container must not appear in any other tab's map.
    for (auto it = maps.cbegin(); it != maps.cend(); ++it) {
        if (it.key() != tab)
            QVERIFY(!it.value()->values().contains(widget));
    }
}

// Every widget in the five tabs that has a readable key must be the one its tab's map holds under
// that key. A second container with the same key in one tab would therefore fail, since fillMap
// keeps only the later one.
void TstParameterBinding::fillMapHoldsEveryFramedContainer()
{
    Bench bench(false);
    const QList<std::pair<QWidget*, const WidgetMap*>> tabs{ { bench.ui.displayParameters, &bench.displayed },
                                                             { bench.ui.advancedParameters, &bench.advanced },
                                                             { bench.ui.dashboardParameters, &bench.dashboard },
                                                             { bench.ui.pedalAssistParameters, &bench.pedalAssist },
                                                             { bench.ui.temperatureParameters, &bench.temperature } };
    // Counts containers with a key across all five tabs, not map entries, so two tabs sharing a
    // register still count twice.
    int total = 0;
    for (const auto& tab : tabs) {
        for (QWidget* widget : tab.first->findChildren<QWidget*>()) {
            Key key;
            // containerKey also writes out the (address, bit) pair that the map lookup below uses.
            if (!ParameterBinding::containerKey(widget, &key))
                continue;
            ++total;
            QCOMPARE(tab.second->value(key), widget);
        }
    }
    // 140 rows with a number, widget_42 with its text.
    QCOMPARE(total, 141);
}

// breaks lists every index that holds a newline after wrapping, including newlines that were
// already in the text. The rows trace the limits. For a first break, the blank at 120 is passed
// over and one at 121 or later breaks. After a break at 121, a blank at 241 breaks but one at 240
// does not.
void TstParameterBinding::wrapTooltip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("breaks");

    const QString x120(120, QLatin1Char('x'));
    QTest::newRow("empty") << QString() << QList<int>{};
    QTest::newRow("short") << QStringLiteral("a b c") << QList<int>{};
    // Index 120 is still too early, so a text of 121 characters never breaks.
    QTest::newRow("121 characters, blank at 120") << x120 + QStringLiteral(" ") << QList<int>{};
    // Blanks at 120 and 122: the one at 120 is too early, so the one at 122 breaks.
    QTest::newRow("blank at 120") << x120 + QStringLiteral(" y z") << QList<int>{ 122 };
    // Blanks at 121 and 123: 121 breaks, and 123 is too close after it.
    QTest::newRow("blank at 121") << x120 + QStringLiteral("y z") << QList<int>{ 121 };
    // 60 a's, a blank at 60, 70 b's up to index 130, then blanks at 131 and 133. Only 131 breaks.
    QTest::newRow("first blank after 121")
        << QString(60, QLatin1Char('a')) + QStringLiteral(" ") + QString(70, QLatin1Char('b'))
               + QStringLiteral(" c d")
        << QList<int>{ 131 };
    // The next break comes on the first blank 120 or more characters later.
    QTest::newRow("second break 120 later")
        << x120 + QStringLiteral("y ") + QString(119, QLatin1Char('z')) + QStringLiteral(" w")
        << QList<int>{ 121, 241 };
    // The z's end at 239, so the blank at 240 is 119 past the break at 121 and stays a blank.
    QTest::newRow("blank 119 after a break stays")
        << x120 + QStringLiteral("y ") + QString(118, QLatin1Char('z')) + QStringLiteral(" w")
        << QList<int>{ 121 };
    // A line break of the text starts the count again.
    QTest::newRow("own line break")
        << QString(100, QLatin1Char('a')) + QStringLiteral("\n") + QString(30, QLatin1Char('b'))
               + QStringLiteral(" c")
        << QList<int>{ 100 };
    // The leading blank at 0 stays; the blank after the x's, at 121, breaks.
    QTest::newRow("blank at index 0 untouched") << QStringLiteral(" ") + x120 + QStringLiteral(" end")
                                                << QList<int>{ 121 };
}

// Wrapping must keep the length and change no character except into a newline, so the only edit is
// a blank turned into a line break.
void TstParameterBinding::wrapTooltip()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, breaks);

    // Collects the newline positions and checks every other position against the input.
    const QString wrapped = ParameterBinding::wrapTooltip(text);
    QCOMPARE(wrapped.size(), text.size());
    QList<int> found;
    for (int i = 0; i < wrapped.size(); ++i) {
        if (wrapped.at(i) == QLatin1Char('\n'))
            found << i;
        else
            QCOMPARE(wrapped.at(i), text.at(i));
    }
    // With the breaks of the row, this pins both where a line breaks and where it must not.
    QCOMPARE(found, breaks);
}

// Binding configures the widgets (ranges, combo items) but never writes a
// register: a range that moves the form's value, or a combo box that selects
// its first item, must not reach the parameter.
void TstParameterBinding::bindingStoresNothing()
{
    // The bench starts unbound so that values can be read in before binding. setValid is called so
    // that any write-back would also count as an unsaved value.
    Bench bench(false);
    bench.model.setValid(true);
    QMap<int, int> rawBefore;
    // The keys become register addresses; the 0 is only filled in after the reads.
    for (const WidgetMap* map : bench.markedMaps()) {
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            rawBefore.insert(it.key().first, 0);
    }
    // Guards against an empty walk: the four tabs must hold more than 60 distinct registers.
    QVERIFY(rawBefore.size() > 60);
    // Values the form's widgets do not hold, so any write-back shows.
    for (auto it = rawBefore.begin(); it != rawBefore.end(); ++it)
        bench.read(it.key(), rawHigh(bench.p(it.key())));
    QMap<int, QSharedPointer<QSignalSpy>> stores;
    for (auto it = rawBefore.begin(); it != rawBefore.end(); ++it) {
        // This keeps the value the model holds after the read, which is what binding must leave
        // untouched.
        it.value() = bench.p(it.key())->getRegisterValue();
        stores.insert(it.key(), QSharedPointer<QSignalSpy>::create(bench.p(it.key()), &Parameter::valueSet));
    }
    const qsizetype unsavedBefore = bench.model.getUnsavedValues().size();

    // Binding sets ranges, combo items and labels. The checks below require that none of it emits
    // valueSet or changes a register.
    bench.bindTabs();

    for (auto it = stores.cbegin(); it != stores.cend(); ++it)
        QVERIFY2(it.value()->count() == 0, qPrintable(QString::number(it.key())));
    for (auto it = rawBefore.cbegin(); it != rawBefore.cend(); ++it)
        QVERIFY2(bench.p(it.key())->getRegisterValue() == it.value(), qPrintable(QString::number(it.key())));
    // The unsaved count is compared by size, since the reads may already have made some values
    // unsaved.
    QCOMPARE(bench.model.getUnsavedValues().size(), unsavedBefore);
}

// The labels' form tooltips are recorded before binding, so the tooltips kept for parameters
// without one can be compared afterwards.
void TstParameterBinding::labelsAndTooltipsAfterBinding()
{
    Bench bench(false);
    QMap<QLabel*, QString> formTooltips;
    for (const WidgetMap* map : bench.markedMaps()) {
        for (QWidget* container : *map) {
            QLabel* label = ParameterBinding::nameLabel(container);
            QVERIFY2(label, qPrintable(container->objectName()));
            formTooltips.insert(label, label->toolTip());
        }
    }
    // After binding, each label shows the parameter's name. The label holds the dictionary
    // tooltip, wrapped, or the form's own tooltip when the dictionary gives none.
    bench.bindTabs();

    int wrappedCount = 0;
    int keptCount = 0;
    for (const WidgetMap* map : bench.markedMaps()) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            Parameter* parameter = bench.p(it.key().first);
            QLabel* label = ParameterBinding::nameLabel(it.value());
            const QString name = ParameterBinding::paramName(parameter, it.value());
            QCOMPARE(label->text(), name);
            // Room for the marker was kept before the plain name went back.
            label->setText(name + QStringLiteral("**"));
            QCOMPARE(label->minimumWidth(), label->sizeHint().width());
            label->setText(name);
            if (parameter->getTooltip().isEmpty()) {
                QCOMPARE(label->toolTip(), formTooltips.value(label));
                ++keptCount;
            } else {
                QCOMPARE(label->toolTip(), ParameterBinding::wrapTooltip(parameter->getTooltip()));
                if (label->toolTip().contains(QLatin1Char('\n')))
                    ++wrappedCount;
            }
        }
    }
    // Both branches must be exercised: at least one tooltip wrapped onto several lines and at
    // least one form tooltip kept.
    QVERIFY(wrappedCount > 0);
    QVERIFY(keptCount > 0);

    QCOMPARE(bench.labelText("currentRegulatorKp"), QStringLiteral("Current Regulator Kp"));
    QCOMPARE(bench.labelText("horizontalWidget_3"), QStringLiteral("Enable Virtual Freewheeling"));
    QCOMPARE(bench.labelText("ratedMotorPowerWidget"), QStringLiteral("Max Power Limit"));
}

// Each row gives the expected item texts in order and the key each item carries as item data.
void TstParameterBinding::comboTexts_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("keys");

    // With units the unit is appended to the text directly, and the item data holds the key.
    QTest::newRow("units appended without blank")
        << 4 << QStringList{ "1200kbps", "9600kbps", "19200kbps", "38400kbps", "57600kbps", "115200kbps" }
        << QList<int>{ 12, 96, 192, 384, 576, 1152 };
    // Without units the key is shown in brackets before the text.
    QTest::newRow("no units, key in brackets")
        << 77 << QStringList{ "[0] Hall sensor", "[1] Hall sensor start and sensorless run", "[2] Sensorless" }
        << QList<int>{ 0, 1, 2 };
    // Register 476 has no key 0, so item indexes and keys differ: index 0 holds key 1.
    QTest::newRow("gap in keys") << 476 << QStringList{ "[1] IDLE", "[2] RUN" } << QList<int>{ 1, 2 };
}

void TstParameterBinding::comboTexts()
{
    QFETCH(int, address);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, keys);

    Kestrovaine model;
    QComboBox box;
    ParameterBinding::fillComboBox(&box, model.getParameter(address));
    QCOMPARE(box.count(), texts.size());
    for (int i = 0; i < box.count(); ++i) {
        QCOMPARE(box.itemText(i), texts.at(i));
        QCOMPARE(box.itemData(i).toInt(), keys.at(i));
    }
}

// The combo box of register 77 on the bound form has three items.
void TstParameterBinding::comboOfTheForm()
{
    Bench bench;
    QComboBox* box = bench.valueWidget<QComboBox>("motorPositionSensor");
    QVERIFY(box);
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(2), QStringLiteral("[2] Sensorless"));
    // Binding sets no value: the first item stands until a value arrives.
    QCOMPARE(box->currentIndex(), 0);
    // A value that arrives selects the item whose data is that key.
    bench.p(77)->setRegisterValue(2);
    QCOMPARE(box->currentIndex(), 2);
}

// Each row gives the container and the spin box settings binding must give its value box.
void TstParameterBinding::spinBoxSettings_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    // A bound box reaches 9999 (-9999 for a signed register, the form's
    // minimum otherwise), further where the register can show more, so that
    // a typed number beyond the register's limits still reaches it.
    // Raw 0..65535 over scale 4096, two decimals: 65535 / 4096 = 15.9998.
    QTest::newRow("182 volts") << "pedal_torque_offset" << " V" << 2 << 1.0 << 0.0 << 9999.0;
    // Raw 65535 shows as 65535 W, beyond 9999, so the maximum goes up to it.
    QTest::newRow("73 watts, basic") << "ratedMotorPowerWidget" << " W" << 0 << 50.0 << 0.0 << 65535.0;
    QTest::newRow("73 watts, pas") << "widget_84" << " W" << 0 << 50.0 << 0.0 << 65535.0;
    QTest::newRow("7 without units") << "currentRegulatorKp" << " " << 2 << 1.0 << 0.0 << 9999.0;
    QTest::newRow("51 bandwidth") << "currRegBand" << " rads" << 0 << 50.0 << 0.0 << 65535.0;
    QTest::newRow("70 dictionary limits 28 to 84") << "ratedSystemVoltage" << " V" << 0 << 0.2 << 0.0 << 9999.0;
    // The dictionary minimum keeps the low end at -9999, while the high end reaches the raw top of
    // 32767. Register 261 below has no such limit and reaches -32768.
    QTest::newRow("183 signed with minimum -200") << "widget_torque_gain" << " Nm/V" << 0 << 1.0 << -9999.0
                                                  << 32767.0;
    QTest::newRow("261 signed") << "widget_motortemp" << " deg C" << 0 << 1.0 << -32768.0 << 32767.0;
    // Dictionary minimum 19, form minimum -99.99 (-100.0 at one decimal).
    QTest::newRow("194 form minimum") << "maxRegenStart" << " V" << 1 << 0.2 << -100.0 << 9999.0;
}

// Besides the range, step and suffix, the box must carry the bench's fixed font.
void TstParameterBinding::spinBoxSettings()
{
    QFETCH(QString, container);
    QFETCH(QString, suffix);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    Bench bench;
    QDoubleSpinBox* box = bench.valueWidget<QDoubleSpinBox>(qPrintable(container));
    QVERIFY(box);
    QCOMPARE(box->suffix(), suffix);
    QCOMPARE(box->decimals(), decimals);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->font(), bench.mono);
}

// Register 108's maximum is recomputed when register 78 changes. With p[78] = 8: 65535 * 60 / 8 =
// 491512.5, shown as 491513. With p[78] = 4 it is 983025.
void TstParameterBinding::spinBoxRangeFollowsFormulas()
{
    Bench bench;
    // 108: scale p[78] / 60 RPM, no limits of its own, so the highest value
    // it can show (65535 * 60 / p[78], in whole RPM) moves with register 78,
    // far above 9999.
    QDoubleSpinBox* box = bench.valueWidget<QDoubleSpinBox>("horizontalWidget_7");
    QVERIFY(box);
    bench.p(78)->setRegisterValue(8);
    // Reading a value is done here only so the box shows a real value before the range changes.
    bench.read(108, 100);
    QCOMPARE(box->value(), bench.p(108)->getValue());
    QCOMPARE(box->maximum(), 491513.0);
    bench.p(78)->setRegisterValue(4);
    QCOMPARE(box->maximum(), 983025.0);
    // A value only the new scale can reach is shown as is.
    bench.read(108, 60000);
    QCOMPARE(bench.p(108)->getRegisterValue(), 60000);
    QCOMPARE(box->value(), 900000.0);

    // 141: scale 4096 / p[70] volts, at most 65535 * p[70] / 4096 = 1344 V
    // with register 70 at 84 V: the box keeps its reach of 9999.
    QDoubleSpinBox* cutoff = bench.valueWidget<QDoubleSpinBox>("lowVoltCutStartWidget");
    QVERIFY(cutoff);
    // 65535 * 84 / 4096 is about 1344, below 9999, so the formula gives no reason to raise the
    // maximum.
    bench.p(70)->setRegisterValue(84);
    bench.read(141, 60000);
    QCOMPARE(cutoff->maximum(), 9999.0);
    QCOMPARE(cutoff->value(), bench.p(141)->getValue());

    // 194: dictionary minimum 19 and a formula maximum; the box keeps the
    // form's minimum.
    QDoubleSpinBox* regen = bench.valueWidget<QDoubleSpinBox>("maxRegenStart");
    // The raw 2000 is kept as read even though the box keeps the form's minimum.
    bench.read(194, 2000);
    QCOMPARE(regen->minimum(), -100.0);
    QCOMPARE(regen->value(), bench.p(194)->getValue());
    QCOMPARE(bench.p(194)->getRegisterValue(), 2000);
}

// 2000 / 4096 = 0.488, shown as 0.49 at two decimals. Showing it must not write 0.49 back as a
// different word and mark the row.
void TstParameterBinding::readOfRegister182StaysUnmarked()
{
    Bench bench;
    QDoubleSpinBox* box = bench.valueWidget<QDoubleSpinBox>("pedal_torque_offset");
    QVERIFY(box);
    bench.model.setValid(true);
    QSignalSpy writes(bench.p(182), &Parameter::valueSet);

    bench.read(182, 2000);
    QCOMPARE(bench.p(182)->getRegisterValue(), 2000);
    QCOMPARE(box->value(), 0.49);
    // The one valueSet is the read itself; the box sent nothing back.
    QCOMPARE(writes.count(), 1);
    QVERIFY(bench.model.getUnsavedValues().isEmpty());
    QCOMPARE(bench.labelText("pedal_torque_offset"), QStringLiteral("Pedal Torque Sensor Offset"));
    QCOMPARE(bench.ui.saveParamsBasic->text(), QStringLiteral("Save Parameters"));
    QCOMPARE(bench.ui.numUnsaved->value(), 0);

    // A second read of another word that shows the same rounded value
    // leaves the box unchanged and the register as read.
    bench.read(182, 2003);
    QCOMPARE(bench.p(182)->getRegisterValue(), 2003);
    QVERIFY(bench.model.getUnsavedValues().isEmpty());
}

// 12000 W is shown exactly in both tabs and is not clamped into an unsaved edit.
void TstParameterBinding::maxPowerLimitAboveFormMaximum()
{
    Bench bench;
    QDoubleSpinBox* basic = bench.valueWidget<QDoubleSpinBox>("ratedMotorPowerWidget");
    QDoubleSpinBox* pas = bench.valueWidget<QDoubleSpinBox>("widget_84");
    QVERIFY(basic && pas);
    bench.model.setValid(true);

    bench.read(73, 12000);
    QCOMPARE(bench.p(73)->getRegisterValue(), 12000);
    QCOMPARE(basic->value(), 12000.0);
    QCOMPARE(pas->value(), 12000.0);
    QVERIFY(bench.model.getUnsavedValues().isEmpty());
    QCOMPARE(bench.labelText("widget_84"), QStringLiteral("Max Power Limit"));
}

// For every bound spin box, the raw low end, the raw high end and 1 are set directly. The box must
// show each as the parameter's value without sending anything back, so its range covers the whole
// raw word.
void TstParameterBinding::everySpinBoxShowsBothRawEnds()
{
    Bench bench;
    int checked = 0;
    for (const WidgetMap* map : bench.markedMaps()) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            QDoubleSpinBox* box = it.value()->findChild<QDoubleSpinBox*>();
            if (!box)
                continue;
            Parameter* parameter = bench.p(it.key().first);
            // rawLow and rawHigh depend on whether the register is signed.
            for (int raw : { rawLow(parameter), rawHigh(parameter), 1 }) {
                QSignalSpy stores(parameter, &Parameter::valueSet);
                parameter->setRegisterValue(raw);
                const QString where = QStringLiteral("%1 (register %2) raw %3")
                                          .arg(it.value()->objectName())
                                          .arg(it.key().first)
                                          .arg(raw);
                // One store, the read itself; nothing came back from the box.
                QVERIFY2(stores.count() == 1, qPrintable(where));
                QVERIFY2(box->value() == parameter->getValue(), qPrintable(where));
            }
            ++checked;
        }
    }
    // Guards against a vacuous loop: more than 60 spin boxes must have been checked.
    QVERIFY(checked > 60);
}

// Showing a value still emits the box's valueChanged, once with 750. Only the store back into the
// parameter is left out.
void TstParameterBinding::showingStillNotifiesOtherListeners()
{
    Bench bench;
    QDoubleSpinBox* box = bench.valueWidget<QDoubleSpinBox>("ratedMotorPowerWidget");
    QSignalSpy boxChanges(box, &QDoubleSpinBox::valueChanged);
    QSignalSpy stores(bench.p(73), &Parameter::valueSet);
    bench.p(73)->setRegisterValue(750);
    // Decorations that follow the box hear of the new value ...
    QCOMPARE(boxChanges.count(), 1);
    QCOMPARE(boxChanges.first().first().toDouble(), 750.0);
    // ... but the parameter is not stored a second time.
    QCOMPARE(stores.count(), 1);
}

// 0.5 V * 4096 = 2048 raw.
void TstParameterBinding::userEditOfSpinBoxIsStored()
{
    Bench bench;
    QDoubleSpinBox* box = bench.valueWidget<QDoubleSpinBox>("pedal_torque_offset");
    bench.read(182, 2000);
    box->setValue(0.5);
    QCOMPARE(bench.p(182)->getRegisterValue(), 2048);

    // A typed value of a register with dictionary limits: the box cannot go
    // past them, and the parameter gets the limit.
    QDoubleSpinBox* voltage = bench.valueWidget<QDoubleSpinBox>("ratedSystemVoltage");
    // 100 is above the dictionary limit of 84, although the box's own maximum is 9999. The
    // parameter stores 84, and the box then shows 84.
    bench.read(70, 48);
    voltage->setValue(100);
    QCOMPARE(bench.p(70)->getRegisterValue(), 84);
    QCOMPARE(voltage->value(), 84.0);
}

// Register 77 has the keys 0, 1 and 2.
void TstParameterBinding::comboOnNonKeyStoresNothing()
{
    Bench bench;
    QComboBox* box = bench.valueWidget<QComboBox>("motorPositionSensor");
    bench.model.setValid(true);
    bench.read(77, 1);
    QCOMPARE(box->currentIndex(), 1);

    // 7 is no key of register 77; 0 is, and must not be stored instead.
    QSignalSpy changes(bench.p(77), &Parameter::valueChanged);
    // The read of 7 clears the selection to -1, keeps 7 in the register, emits valueChanged once
    // and leaves nothing unsaved.
    bench.read(77, 7);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(bench.p(77)->getRegisterValue(), 7);
    QCOMPARE(changes.count(), 1);
    QVERIFY(bench.model.getUnsavedValues().isEmpty());

    // Emptying the selection by hand stores nothing either.
    bench.read(77, 2);
    // A selection emptied by hand has no key, so the register keeps 2.
    box->setCurrentIndex(-1);
    QCOMPARE(bench.p(77)->getRegisterValue(), 2);

    // Choosing an item stores its key and marks the row.
    box->setCurrentIndex(0);
    // Index 0 stores key 0 and, since the model is valid, makes it unsaved and marks the row.
    QCOMPARE(bench.p(77)->getRegisterValue(), 0);
    QVERIFY(bench.model.getUnsavedValues().contains(77));
    QVERIFY(bench.labelText("motorPositionSensor").endsWith(QStringLiteral("**")));
}

// For combo rows without a spin box, the smallest non-negative number that is no key is set. It
// must clear the selection without writing anything. The last key must then select the last item.
void TstParameterBinding::everyComboShowsNonKeyWithoutWriting()
{
    Bench bench;
    int checked = 0;
    for (const WidgetMap* map : bench.markedMaps()) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            QComboBox* box = it.value()->findChild<QComboBox*>();
            // Rows that also hold a spin box are left to the spin-box test.
            if (!box || it.value()->findChild<QDoubleSpinBox*>())
                continue;
            Parameter* parameter = bench.p(it.key().first);
            const QMap<int, QString>* keys = parameter->getEnumDefs();
            QVERIFY(keys);
            // Counting up from 0, the first number that is no key is the non-key value. With keys
            // 1 and 2 it is 0.
            int nonKey = 0;
            while (keys->contains(nonKey))
                ++nonKey;
            QSignalSpy changes(parameter, &Parameter::valueChanged);
            parameter->setRegisterValue(nonKey);
            QVERIFY2(box->currentIndex() == -1, qPrintable(it.value()->objectName()));
            QCOMPARE(parameter->getRegisterValue(), nonKey);
            QCOMPARE(changes.count(), 1);
            // The keys come in ascending order and the items follow them, so the last key is the
            // last item.
            parameter->setRegisterValue(keys->lastKey());
            QCOMPARE(box->currentIndex(), box->count() - 1);
            ++checked;
        }
    }
    // At least four combo rows must have been checked.
    QVERIFY(checked >= 4);
}

void TstParameterBinding::checkBoxesOnBits()
{
    Bench bench;
    QCheckBox* freewheel = bench.ui.checkBox; // 212, bit 6
    QCheckBox* reverse = bench.valueWidget<QCheckBox>("reverseEnable");
    QVERIFY(reverse);
    // The reverse bit is taken from the container's bit property, not fixed in the test.
    const int reverseBit = bench.window.findChild<QWidget*>("reverseEnable")->property("bit").toInt();

    bench.read(212, 1 << 6);
    QVERIFY(freewheel->isChecked());
    QCOMPARE(reverse->isChecked(), false);
    QCOMPARE(bench.p(212)->getRegisterValue(), 1 << 6);

    // Each check box sets or clears only its own bit: checking reverse ORs in its bit next to bit
    // 6.
    reverse->setChecked(true);
    QCOMPARE(bench.p(212)->getRegisterValue(), (1 << 6) | (1 << reverseBit));
    // Unchecking freewheel clears bit 6 and leaves the reverse bit.
    freewheel->setChecked(false);
    QCOMPARE(bench.p(212)->getRegisterValue(), 1 << reverseBit);

    // A partially checked state changes nothing.
    freewheel->setTristate(true);
    // Only Checked or Unchecked changes the bit.
    freewheel->setCheckState(Qt::PartiallyChecked);
    QCOMPARE(bench.p(212)->getRegisterValue(), 1 << reverseBit);
}

void TstParameterBinding::markersRoundTripOnBits()
{
    Bench bench;
    bench.model.setValid(true);
    // The read sets 0 as the original value of register 212.
    bench.read(212, 0);
    const QList<QPushButton*> saveButtons{ bench.ui.saveParamsBasic, bench.ui.saveParamsAdvanced,
                                           bench.ui.saveParamsPedalAssist, bench.ui.saveParamsTemperature,
                                           bench.ui.writeAllDev };

    // Only the row of bit 6 is marked, not reverse on the same register. Any unsaved value marks
    // all five Save buttons.
    bench.ui.checkBox->setChecked(true);
    QCOMPARE(bench.labelText("horizontalWidget_3"), QStringLiteral("Enable Virtual Freewheeling**"));
    QVERIFY(!bench.labelText("reverseEnable").endsWith(QStringLiteral("**")));
    for (QPushButton* button : saveButtons)
        QCOMPARE(button->text(), QStringLiteral("**Save Parameters"));
    QCOMPARE(bench.ui.numUnsaved->value(), 1);

    // Back at the read value, the marker, the button prefix and the count all clear.
    bench.ui.checkBox->setChecked(false);
    QCOMPARE(bench.labelText("horizontalWidget_3"), QStringLiteral("Enable Virtual Freewheeling"));
    for (QPushButton* button : saveButtons)
        QCOMPARE(button->text(), QStringLiteral("Save Parameters"));
    QCOMPARE(bench.ui.numUnsaved->value(), 0);

    // Saved: the controller took the write and committed it, and the marker
    // goes.
    bench.ui.checkBox->setChecked(true);
    // After a written word and a confirmed commit, the new value counts as original.
    bench.model.storeWrittenWord(212, bench.p(212)->getRegisterValue());
    bench.model.commitConfirmed();
    QCOMPARE(bench.labelText("horizontalWidget_3"), QStringLiteral("Enable Virtual Freewheeling"));
    QCOMPARE(bench.ui.saveParamsBasic->text(), QStringLiteral("Save Parameters"));
}

void TstParameterBinding::markersOnWholeRegisterInTwoTabs()
{
    Bench bench;
    bench.model.setValid(true);
    // The reads set the originals: 500 W and a bandwidth of 1000.
    bench.read(73, 500);
    bench.read(51, 1000);
    // What a read-all's end does: this controller's flash is known.
    bench.model.identifyController();
    QDoubleSpinBox* basic = bench.valueWidget<QDoubleSpinBox>("ratedMotorPowerWidget");

    // Register 73 has rows in two tabs, and both are marked.
    basic->setValue(750);
    QCOMPARE(bench.labelText("ratedMotorPowerWidget"), QStringLiteral("Max Power Limit**"));
    QCOMPARE(bench.labelText("widget_84"), QStringLiteral("Max Power Limit**"));
    // A second register makes the count 2.
    bench.valueWidget<QDoubleSpinBox>("currRegBand")->setValue(1500);
    QCOMPARE(bench.ui.numUnsaved->value(), 2);

    // Undoing 73 unmarks both of its rows. The temperature Save button stays marked, because
    // bandwidth is still unsaved.
    basic->setValue(500);
    QCOMPARE(bench.labelText("widget_84"), QStringLiteral("Max Power Limit"));
    QCOMPARE(bench.ui.numUnsaved->value(), 1);
    QCOMPARE(bench.ui.saveParamsTemperature->text(), QStringLiteral("**Save Parameters"));

    // Written, and the commit refused because the motor was turning: the
    // controller runs the value its flash does not hold.
    bench.model.storeWrittenWord(51, bench.p(51)->getRegisterValue());
    QCOMPARE(bench.labelText("currRegBand"), QStringLiteral("Current Regulator Bandwidth**"));
    QCOMPARE(bench.ui.writeAllDev->text(), QStringLiteral("**Save Parameters"));
}

void TstParameterBinding::markersBeforeValidModel()
{
    // The model is never made valid here.
    Bench bench;
    const QString formText = bench.ui.saveParamsBasic->text();
    // The edit is stored, but no marker appears and the Save button keeps its form text.
    bench.valueWidget<QDoubleSpinBox>("ratedMotorPowerWidget")->setValue(900);
    QCOMPARE(bench.p(73)->getRegisterValue(), 900);
    QCOMPARE(bench.labelText("ratedMotorPowerWidget"), QStringLiteral("Max Power Limit"));
    QCOMPARE(bench.ui.saveParamsBasic->text(), formText);
}

// before is the enabled state set ahead of the call. When connected it is the opposite of the
// expected result, so a change shows.
void TstParameterBinding::editingGate_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("before");

    QTest::newRow("connected, valid") << true << true << false;
    QTest::newRow("connected, not valid") << true << false << true;
    QTest::newRow("not connected, valid") << false << true << false;
    QTest::newRow("not connected, not valid") << false << false << true;
}

void TstParameterBinding::editingGate()
{
    QFETCH(bool, connected);
    QFETCH(bool, valid);
    QFETCH(bool, before);

    Bench bench;
    Ui_MainWindow& ui = bench.ui;
    const QList<QWidget*> gated{ ui.autotuneWizard, ui.saveParamsBasic, ui.saveParamsAdvanced,
                                 ui.saveParamsPedalAssist, ui.saveParamsTemperature, ui.readAll,
                                 ui.readAllTemperature, ui.writeAllDev, ui.AccessLevelBox };
    // These read buttons must keep whatever state they had.
    const QList<QWidget*> untouched{ ui.readAllAdvanced, ui.readAllPedalAssist, ui.readAllDev };
    for (QWidget* w : gated + untouched)
        w->setEnabled(before);
    ui.autotuneAction->setEnabled(before);
    ui.exportXML->setEnabled(before);

    ParameterBinding::applyEditingGate(&ui, &bench.model, connected, valid);

    // When connected the controls follow valid; when not connected they keep their earlier state.
    const bool expected = connected ? valid : before;
    for (QWidget* w : gated)
        QVERIFY2(w->isEnabled() == expected, qPrintable(w->objectName()));
    QCOMPARE(ui.autotuneAction->isEnabled(), expected);
    QCOMPARE(ui.exportXML->isEnabled(), expected);
    for (QWidget* w : untouched)
        QVERIFY2(w->isEnabled() == before, qPrintable(w->objectName()));

    // The snapshot is taken on valid, whether connected or not, and the
    // Restore buttons follow it.
    QCOMPARE(bench.model.areFirstReadValuesSaved(), valid);
    for (QPushButton* b : { ui.restore, ui.restoreAdvanced, ui.restorePedalAssist, ui.restoreTemperature })
        QCOMPARE(b->isEnabled(), valid);

    // A later gate call with false keeps the snapshot and the Restore buttons.
    if (valid) {
        // The register changes after the snapshot. Later gate calls, with false and then true,
        // must not retake it, so the first-read value never becomes 4321.
        bench.p(73)->setRegisterValue(4321);
        ParameterBinding::applyEditingGate(&ui, &bench.model, connected, false);
        int first = 0;
        QVERIFY(bench.model.getFirstReadValue(73, first));
        QVERIFY(first != 4321);
        QVERIFY(ui.restoreTemperature->isEnabled());
        ParameterBinding::applyEditingGate(&ui, &bench.model, connected, true);
        QVERIFY(bench.model.getFirstReadValue(73, first));
        QVERIFY(first != 4321);
    }
}

// The Kp and Ki boxes are editable only at a bandwidth of 0.
void TstParameterBinding::currentRegulatorGate_data()
{
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<bool>("editable");

    QTest::newRow("0 rads") << 0 << true;
    QTest::newRow("1 rads") << 1 << false;
    QTest::newRow("1500 rads") << 1500 << false;
}

void TstParameterBinding::currentRegulatorGate()
{
    QFETCH(int, bandwidth);
    QFETCH(bool, editable);

    Bench bench;
    QDoubleSpinBox* kp = bench.valueWidget<QDoubleSpinBox>("currentRegulatorKp");
    QDoubleSpinBox* ki = bench.valueWidget<QDoubleSpinBox>("currentRegulatorKi");
    // Both boxes start in the opposite state, so the gate must change them.
    kp->setEnabled(!editable);
    ki->setEnabled(!editable);
    bench.read(51, bandwidth);
    ParameterBinding::applyCurrentRegulatorGate(&bench.ui, &bench.model);
    QCOMPARE(kp->isEnabled(), editable);
    QCOMPARE(ki->isEnabled(), editable);
}

void TstParameterBinding::enableUnlessUnchecked()
{
    QWidget widget;
    // Only Unchecked disables; PartiallyChecked enables, like Checked.
    ParameterBinding::enableUnlessUnchecked(&widget, Qt::Unchecked);
    QVERIFY(!widget.isEnabled());
    ParameterBinding::enableUnlessUnchecked(&widget, Qt::PartiallyChecked);
    QVERIFY(widget.isEnabled());
    ParameterBinding::enableUnlessUnchecked(&widget, Qt::Unchecked);
    ParameterBinding::enableUnlessUnchecked(&widget, Qt::Checked);
    QVERIFY(widget.isEnabled());
}

QTEST_MAIN(TstParameterBinding)
#include "tst_parameterbinding.moc"
