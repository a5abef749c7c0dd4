// Derived-value suffixes: the three formulas with their rounding, and the
// decoration following both boxes without touching a value.

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "spinboxwrapper.h"
#include "typedvalueentry.h"

namespace {

// The torque factor of the formula (30 / 3.14); a Kv of exactly this value
// leaves the current as the torque.
constexpr double FACTOR = 9.554140127388534;

// The range is set before the value because a new QDoubleSpinBox stops at 99.99 and would clamp
// larger values. The decimals are set before the value because the value is rounded to them. The
// box has no parent; each caller owns it through a QScopedPointer.
QDoubleSpinBox* box(double value, const QString& suffix, int decimals = 2)
{
    QDoubleSpinBox* b = new QDoubleSpinBox();
    b->setRange(-100000, 100000);
    b->setDecimals(decimals);
    b->setValue(value);
    b->setSuffix(suffix);
    return b;
}

} // namespace

// The formula slots test the static suffix functions without any widget. The later slots attach a
// SpinBoxWrapper to two boxes, a reference and a decorated one, and check the decorated box's
// suffix.
class TestSpinBoxWrapper : public QObject
{
    Q_OBJECT

private slots:
    // Torque is current × FACTOR / Kv, rounded to one decimal with halves away from zero and kept
    // after the units. For example, 40 × 9.5541 / 10 = 38.216 gives " A  (38.2 Nm)". A Kv equal to
    // FACTOR leaves the current itself, so 0.25 shows 0.3 and -0.25 shows -0.3.
    void torque_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("kv");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("40 A, Kv 10") << 40.0 << 10.0 << " A  (38.2 Nm)";
        QTest::newRow("half rounds up") << 0.25 << FACTOR << " A  (0.3 Nm)";
        QTest::newRow("half rounds away from zero") << -0.25 << FACTOR << " A  (-0.3 Nm)";
        QTest::newRow("just below a half") << 0.24 << FACTOR << " A  (0.2 Nm)";
        QTest::newRow("whole") << 10.0 << FACTOR << " A  (10.0 Nm)";
    }

    void torque()
    {
        QFETCH(double, current);
        QFETCH(double, kv);
        QFETCH(QString, suffix);
        QCOMPARE(SpinBoxWrapper::torqueSuffix(QStringLiteral(" A"), current, kv), suffix);
    }

    // The product is rounded to tenths and printed with two decimals, and it replaces the units.
    // For example, 0.35 × 2.5 = 0.875 becomes 0.9 and prints as 0.90, and 0.5 × 0.1 = 0.05 becomes
    // 0.10.
    void multiplier_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("0.35 x 2.5 = 0.875") << 0.35 << 2.5 << " (0.90 X)";
        QTest::newRow("half up: 0.25") << 0.25 << 1.0 << " (0.30 X)";
        QTest::newRow("half up: 0.05") << 0.5 << 0.1 << " (0.10 X)";
        QTest::newRow("half away from zero") << -0.25 << 1.0 << " (-0.30 X)";
        QTest::newRow("zero") << 0.0 << 3.0 << " (0.00 X)";
    }

    void multiplier()
    {
        QFETCH(double, level);
        QFETCH(double, multiplier);
        QFETCH(QString, suffix);
        QCOMPARE(SpinBoxWrapper::multiplierSuffix(level, multiplier), suffix);
    }

    // Power is level × watts, rounded to whole watts with halves away from zero. For example, 0.35
    // × 500 = 175, 2.5 becomes 3, -2.5 becomes -3, and 0.49 × 5 = 2.45 becomes 2.
    void power_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("power");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("500 W x 0.35") << 0.35 << 500.0 << " (175 W)";
        QTest::newRow("half up: 2.5") << 0.5 << 5.0 << " (3 W)";
        QTest::newRow("half up: 1.5") << 0.5 << 3.0 << " (2 W)";
        QTest::newRow("half away from zero") << -0.5 << 5.0 << " (-3 W)";
        QTest::newRow("below a half") << 0.49 << 5.0 << " (2 W)";
    }

    void power()
    {
        QFETCH(double, level);
        QFETCH(double, power);
        QFETCH(QString, suffix);
        QCOMPARE(SpinBoxWrapper::powerSuffix(level, power), suffix);
    }

    // --- On spin boxes ----------------------------------------------------------

    void constructionSetsSuffix_data()
    {
        // The reference holds 10 and the decorated box holds 40 A. That gives 40 × 9.5541 / 10 =
        // 38.2 Nm, a multiplier of 40 × 10 = 400.00 and a power of 400 W. Type 3 is none of the
        // three, so the suffix keeps its " A".
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("torque keeps the units") << int(SpinBoxWrapper::Torque) << " A  (38.2 Nm)";
        QTest::newRow("multiplier replaces them") << int(SpinBoxWrapper::Multiplier) << " (400.00 X)";
        QTest::newRow("power replaces them") << int(SpinBoxWrapper::Power) << " (400 W)";
        QTest::newRow("unknown type: nothing") << 3 << " A";
    }

    // Only the decorated suffix may change. Both values and the reference suffix must stay as the
    // helper set them.
    void constructionSetsSuffix()
    {
        QFETCH(int, type);
        QFETCH(QString, suffix);
        QScopedPointer<QDoubleSpinBox> reference(box(10.0, QStringLiteral(" RPM/V")));
        QScopedPointer<QDoubleSpinBox> decorated(box(40.0, QStringLiteral(" A")));
        SpinBoxWrapper wrapper(reference.data(), decorated.data(), SpinBoxWrapper::WrapperType(type));
        QCOMPARE(decorated->suffix(), suffix);
        QCOMPARE(reference->suffix(), QStringLiteral(" RPM/V"));
        QCOMPARE(decorated->value(), 40.0);
        QCOMPARE(reference->value(), 10.0);
    }

    // The suffix starts at 0.35 × 500 = 175 W. It follows the decorated value (0.5 × 500 = 250)
    // and the reference value (0.5 × 1000 = 500). The spies are attached after construction, so
    // only the two setValue calls are counted.
    void followsBothBoxes()
    {
        QScopedPointer<QDoubleSpinBox> reference(box(500.0, QStringLiteral(" W")));
        QScopedPointer<QDoubleSpinBox> decorated(box(0.35, QStringLiteral(" ")));
        SpinBoxWrapper wrapper(reference.data(), decorated.data(), SpinBoxWrapper::Power);
        QCOMPARE(decorated->suffix(), QStringLiteral(" (175 W)"));

        QSignalSpy decoratedChanges(decorated.data(), &QDoubleSpinBox::valueChanged);
        QSignalSpy referenceChanges(reference.data(), &QDoubleSpinBox::valueChanged);
        QSignalSpy decoratedTexts(decorated.data(), &QDoubleSpinBox::textChanged);
        decorated->setValue(0.5);
        QCOMPARE(decorated->suffix(), QStringLiteral(" (250 W)"));
        reference->setValue(1000.0);
        QCOMPARE(decorated->suffix(), QStringLiteral(" (500 W)"));
        // One change each; setting the suffix sent nothing further.
        QCOMPARE(decoratedChanges.count(), 1);
        QCOMPARE(referenceChanges.count(), 1);
        QCOMPARE(decoratedTexts.count(), 1);
        QCOMPARE(decorated->value(), 0.5);
    }

    void changeTypeSwitchesReference()
    {
        QScopedPointer<QDoubleSpinBox> power(box(500.0, QStringLiteral(" W")));
        QScopedPointer<QDoubleSpinBox> gain(box(2.5, QStringLiteral(" X")));
        QScopedPointer<QDoubleSpinBox> level(box(0.35, QStringLiteral(" ")));
        SpinBoxWrapper wrapper(power.data(), level.data(), SpinBoxWrapper::Power);

        // Switching to Multiplier with the gain box recomputes at once: 0.35 × 2.5 = 0.875, shown
        // as 0.90.
        wrapper.changeWrapperType(SpinBoxWrapper::Multiplier, gain.data());
        QCOMPARE(wrapper.wrapperType(), SpinBoxWrapper::Multiplier);
        QCOMPARE(wrapper.referenceBox(), gain.data());
        QCOMPARE(level->suffix(), QStringLiteral(" (0.90 X)"));

        // The old reference no longer reaches the decoration; the new one does.
        power->setValue(1000.0);
        QCOMPARE(level->suffix(), QStringLiteral(" (0.90 X)"));
        // Gain 2 gives 0.35 × 2 = 0.70, and a level of 0.25 then gives 0.25 × 2 = 0.50.
        gain->setValue(2.0);
        QCOMPARE(level->suffix(), QStringLiteral(" (0.70 X)"));
        level->setValue(0.25);
        QCOMPARE(level->suffix(), QStringLiteral(" (0.50 X)"));

        // Back to Power with the power box, which is now 1000: 0.25 × 1000 = 250 W. After that,
        // the gain box no longer reaches the suffix.
        wrapper.changeWrapperType(SpinBoxWrapper::Power, power.data());
        QCOMPARE(level->suffix(), QStringLiteral(" (250 W)"));
        gain->setValue(3.0);
        QCOMPARE(level->suffix(), QStringLiteral(" (250 W)"));
    }

    // A number being typed into the decorated box stays as typed when the
    // reference box changes the suffix: only the suffix is new, the cursor or
    // the selection stays on the same digits, and no value is taken until
    // Enter.
    void typedNumberStaysBehindNewSuffix_data()
    {
        // Left arrows pressed after typing, with Shift or without.
        QTest::addColumn<int>("lefts");
        // "0.9" has three characters, so with no Left key the cursor sits at 3. Two Left keys move
        // it to 1. One Shift+Left selects the "9" and leaves the cursor at 2.
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("selected");
        QTest::newRow("cursor after the number") << 0 << false << 3 << "";
        QTest::newRow("cursor inside the number") << 2 << false << 1 << "";
        QTest::newRow("last digit selected") << 1 << true << 2 << "9";
    }

    void typedNumberStaysBehindNewSuffix()
    {
        QFETCH(int, lefts);
        QFETCH(bool, shift);
        QFETCH(int, cursor);
        QFETCH(QString, selected);
        QScopedPointer<QDoubleSpinBox> reference(box(500.0, QStringLiteral(" W")));
        QScopedPointer<QDoubleSpinBox> decorated(box(0.35, QStringLiteral(" ")));
        // TypedValueEntry is installed on the decorated box before the wrapper is attached.
        TypedValueEntry::install(decorated.data());
        SpinBoxWrapper wrapper(reference.data(), decorated.data(), SpinBoxWrapper::Power);
        QSignalSpy changes(decorated.data(), &QDoubleSpinBox::valueChanged);

        // Selecting all first makes the typed "0.9" replace "0.35". The suffix still comes from
        // the committed value: 0.35 × 500 = 175 W.
        decorated->selectAll();
        QTest::keyClicks(decorated.data(), QStringLiteral("0.9"));
        for (int i = 0; i < lefts; ++i)
            QTest::keyClick(decorated.data(), Qt::Key_Left, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(decorated->text(), QStringLiteral("0.9 (175 W)"));

        // The new suffix uses the committed 0.35, not the typed 0.9: 0.35 × 1000 = 350 W. No
        // valueChanged is sent.
        reference->setValue(1000.0);
        QCOMPARE(decorated->suffix(), QStringLiteral(" (350 W)"));
        QCOMPARE(decorated->text(), QStringLiteral("0.9 (350 W)"));
        auto* edit = decorated->findChild<QLineEdit*>();
        QCOMPARE(edit->cursorPosition(), cursor);
        QCOMPARE(edit->selectedText(), selected);
        QCOMPARE(decorated->value(), 0.35);
        QCOMPARE(changes.count(), 0);

        // Enter commits 0.9, which shows with the box's two decimals as "0.90", and the suffix
        // becomes 0.9 × 1000 = 900 W.
        QTest::keyClick(decorated.data(), Qt::Key_Enter);
        QCOMPARE(decorated->value(), 0.9);
        QCOMPARE(decorated->text(), QStringLiteral("0.90 (900 W)"));
        QCOMPARE(changes.count(), 1);
    }

    // The same type again changes nothing, not even the reference box.
    void changeTypeSameType()
    {
        QScopedPointer<QDoubleSpinBox> power(box(500.0, QStringLiteral(" W")));
        QScopedPointer<QDoubleSpinBox> other(box(800.0, QStringLiteral(" W")));
        QScopedPointer<QDoubleSpinBox> level(box(0.5, QStringLiteral(" ")));
        SpinBoxWrapper wrapper(power.data(), level.data(), SpinBoxWrapper::Power);
        // Asking for Power again with another box keeps the first reference: the suffix stays 0.5
        // × 500 = 250. Later only the power box moves it, to 0.5 × 100 = 50.
        wrapper.changeWrapperType(SpinBoxWrapper::Power, other.data());
        QCOMPARE(wrapper.referenceBox(), power.data());
        QCOMPARE(level->suffix(), QStringLiteral(" (250 W)"));
        other->setValue(1000.0);
        QCOMPARE(level->suffix(), QStringLiteral(" (250 W)"));
        power->setValue(100.0);
        QCOMPARE(level->suffix(), QStringLiteral(" (50 W)"));
    }

    // A derived value that is not a number (a Kv of 0, an all-zero
    // controller, a product beyond the double range) is not shown: the box
    // keeps its own value and units; once the value is a number again it is
    // shown as usual.
    void derivedValueNotFinite_data()
    {
        // A Kv of 0 divides by zero and gives an infinity, or NaN for 0 A. 1e300 × 1e300 overflows
        // to infinity, so the suffix stays " A". A product of 0 × 0 is finite, so the multiplier
        // and power rows still show their zero suffix.
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("decoratedValue");
        QTest::addColumn<double>("referenceValue");
        QTest::addColumn<QString>("suffix");
        const int torque = SpinBoxWrapper::Torque;
        const int multiplier = SpinBoxWrapper::Multiplier;
        const int power = SpinBoxWrapper::Power;
        QTest::newRow("torque, 80 A over Kv 0") << torque << 80.0 << 0.0 << " A";
        QTest::newRow("torque, -80 A over Kv 0") << torque << -80.0 << 0.0 << " A";
        QTest::newRow("torque, 0 A over Kv 0") << torque << 0.0 << 0.0 << " A";
        QTest::newRow("multiplier, all zero") << multiplier << 0.0 << 0.0 << " (0.00 X)";
        QTest::newRow("multiplier, beyond the range") << multiplier << 1.0e300 << 1.0e300 << " A";
        QTest::newRow("power, all zero") << power << 0.0 << 0.0 << " (0 W)";
        QTest::newRow("power, beyond the range") << power << 1.0e300 << 1.0e300 << " A";
    }

    void derivedValueNotFinite()
    {
        QFETCH(int, type);
        QFETCH(double, decoratedValue);
        QFETCH(double, referenceValue);
        QFETCH(QString, suffix);
        QScopedPointer<QDoubleSpinBox> reference(box(referenceValue, QStringLiteral(" RPM/V")));
        QScopedPointer<QDoubleSpinBox> decorated(box(decoratedValue, QStringLiteral(" A")));
        // The helper's ±100000 range would clamp 1e300, so each range is widened and the value set
        // again afterwards.
        reference->setRange(-1.0e300, 1.0e300);
        reference->setValue(referenceValue);
        decorated->setRange(-1.0e300, 1.0e300);
        decorated->setValue(decoratedValue);
        SpinBoxWrapper wrapper(reference.data(), decorated.data(), SpinBoxWrapper::WrapperType(type));
        QCOMPARE(decorated->suffix(), suffix);
        QVERIFY(!decorated->suffix().contains(QStringLiteral("inf")));
        QVERIFY(!decorated->suffix().contains(QStringLiteral("nan")));
        QCOMPARE(decorated->value(), decoratedValue);
        QCOMPARE(reference->value(), referenceValue);
    }

    // Torque over a Kv of 0 shows the current alone, and the torque again
    // once Kv is set.
    void torqueOverZeroKv()
    {
        // The wrapper is built while Kv is 0, so the first suffix is the bare units. Kv 10 then
        // gives 40 × 9.5541 / 10 = 38.2 Nm, and going back to 0 drops the torque again.
        QScopedPointer<QDoubleSpinBox> kv(box(0.0, QStringLiteral(" RPM/V")));
        QScopedPointer<QDoubleSpinBox> current(box(40.0, QStringLiteral(" A")));
        SpinBoxWrapper wrapper(kv.data(), current.data(), SpinBoxWrapper::Torque);
        QCOMPARE(current->suffix(), QStringLiteral(" A"));
        kv->setValue(10.0);
        QCOMPARE(current->suffix(), QStringLiteral(" A  (38.2 Nm)"));
        kv->setValue(0.0);
        QCOMPARE(current->suffix(), QStringLiteral(" A"));
    }
};

// Creates the application object that the spin boxes and key events need, then runs every test
// slot of the class.
QTEST_MAIN(TestSpinBoxWrapper)
#include "tst_spinboxwrapper.moc"
