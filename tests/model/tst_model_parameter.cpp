// Parameter values: raw/display conversion, 16-bit and raw limits, rounding
// half away from zero, limit handling of setValue, refused scales, the order
// of valueChanged/displayChanged/valueSet, and the spin-box binding.

#include <cmath>
#include <limits>

#include <QDoubleSpinBox>
#include <QTest>

#include "modelfixture.h"

namespace {

// Registers shaped like those of the controller's dictionary.
QByteArray dictionary()
{
    // Registers 256 and 257 are built with false, and the tests treat them as read-only: setValue
    // leaves them unchanged and emits nothing. The rows for register 33 expect an infinite scale.
    const QList<QByteArray> regs = {
        reg(0, ""),                                                        // current rating
        reg(3, ""),                                                        // divisor of 33
        reg(33, "\"scale\": \"40.96 * 100 / p[3]\", \"decimals\": 1"),
        reg(40, "\"isSigned\": true"),
        reg(41, ""),
        reg(50, "\"scale\": 10, \"decimals\": 1, \"min\": 4.7"),
        reg(60, "\"scale\": \"0 / 0\""),
        reg(61, "\"scale\": \"0\""),
        reg(65, "\"scale\": 2, \"offset\": \"10\", \"decimals\": 1"),
        reg(66, "\"max\": \"1 / 0\", \"min\": \"-1 / 0\""),
        reg(67, "\"scale\": 100000, \"max\": 100000"),
        reg(68, "\"min\": 2.5, \"max\": 10.5"),
        reg(69, "\"scale\": 8, \"isSigned\": true"),
        reg(70, "\"min\": 28, \"max\": 84"),
        reg(71, "\"min\": 25, \"max\": \"0.75 * p[0] - 1\""),
        reg(80, "\"units\": \"A\", \"decimals\": 1, \"max\": 1000"),
        reg(81, "\"scale\": 1000, \"units\": \"V\", \"decimals\": 3"),
        reg(82, "\"scale\": 4, \"units\": \"mH\""),
        reg(124, "\"scale\": 256, \"decimals\": 1"),
        reg(256, "", false),
        reg(257, "\"scale\": \"p[0]\"", false),
        reg(9999, "\"scale\": \"1 +\""),                                   // fails to parse
    };
    // Joins the entries with commas and puts no comma before the first one.
    QByteArray json = "{";
    for (int i = 0; i < regs.size(); ++i)
        json += (i ? "," : "") + regs.at(i);
    return json + "}";
}

using Events = QStringList;

// The sequence emitted whenever a value is stored: valueChanged, then displayChanged with the new
// display, then valueSet.
Events storedEvents(double display)
{
    return {"valueChanged", QString("displayChanged(%1)").arg(display), "valueSet"};
}

// When setValue meets a limit, the stored events are followed by a second
// valueChanged/displayChanged pair that carries the limited display.
Events limited(double display)
{
    return storedEvents(display) + Events{"valueChanged", QString("displayChanged(%1)").arg(display)};
}

// A refused setValue emits only valueChanged and displayChanged with the unchanged display, and no
// valueSet.
Events refused(double display)
{
    return {"valueChanged", QString("displayChanged(%1)").arg(display)};
}

} // namespace

class TestModelParameter : public QObject
{
    Q_OBJECT

private:
    // Built in init and released in cleanup, so no register value carries over between tests or
    // data rows.
    std::unique_ptr<ModelFixture> f;

private slots:
    void init()
    {
        // The captures keep load output, such as the failed formula of register 9999, out of the
        // test log, and they end when init returns.
        StdoutCapture quiet;
        DebugCapture quietDebug;
        f = std::make_unique<ModelFixture>(dictionary());
        // Register 0's display of 96 is what formulas reading p[0] see; for example, register 71's
        // max becomes 0.75 * 96 - 1 = 71.
        f->operator[](0)->setValue(96);
    }

    void cleanup() { f.reset(); }

    // The display is raw / scale - offset, kept within min and max and rounded to the register's
    // decimals. For example, 6426 / 256 = 25.10 gives 25.1, and raw 100 on register 70 gives 100,
    // held to 84.
    void displayOfRaw_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("rating");   // display value of register 0
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("display");

        QTest::newRow("scale 256") << 124 << 96 << 6400 << 25.0;
        QTest::newRow("scale 256 rounded") << 124 << 96 << 6426 << 25.1;
        QTest::newRow("held to max") << 70 << 96 << 100 << 84.0;
        QTest::newRow("held to min") << 70 << 96 << 10 << 28.0;
        QTest::newRow("max formula") << 71 << 96 << 80 << 71.0;
        // With a rating of 20 the max is 0.75 * 20 - 1 = 14, which is below the min of 25, and the
        // min wins.
        QTest::newRow("min wins over lower max") << 71 << 20 << 50 << 25.0;
        // At 0 decimals the limits are pulled inward to whole numbers, so max 10.5 becomes 10 and
        // min 2.5 becomes 3. At 1 decimal the min 4.7 stays as it is.
        QTest::newRow("floor of max at 0 decimals") << 68 << 96 << 20 << 10.0;
        QTest::newRow("ceiling of min at 0 decimals") << 68 << 96 << 1 << 3.0;
        QTest::newRow("fractional min kept at 1 decimal") << 50 << 96 << 40 << 4.7;
        QTest::newRow("offset") << 65 << 96 << 25 << 2.5;
        // Scale 8 gives 2 decimals, so 1 / 8 = 0.125 rounds to 0.13 and -0.125 rounds to -0.13.
        QTest::newRow("half away up") << 69 << 96 << 1 << 0.13;
        QTest::newRow("half away down") << 69 << 96 << -1 << -0.13;
        // A NaN scale, a zero scale or a formula that fails to parse gives -1. An infinite scale
        // gives 5 / inf = 0.
        QTest::newRow("nan scale") << 60 << 96 << 5 << -1.0;
        QTest::newRow("zero scale") << 61 << 96 << 5 << -1.0;
        QTest::newRow("infinite scale") << 33 << 96 << 5 << 0.0;
        // A rating of 4 makes the scale of 257 equal to 4, so 10 / 4 = 2.5.
        QTest::newRow("dependent scale") << 257 << 4 << 10 << 2.5;
        QTest::newRow("not parsed") << 9999 << 96 << 5 << -1.0;
    }

    void displayOfRaw()
    {
        QFETCH(int, address);
        QFETCH(int, rating);
        QFETCH(int, raw);
        QFETCH(double, display);

        (*f)[0]->setValue(rating);
        const int before = (*f)[address]->getRegisterValue();
        QCOMPARE((*f)[address]->asValue(raw), display);
        QCOMPARE((*f)[address]->getRegisterValue(), before);   // asValue stores nothing
    }

    // roundValue rounds half away from zero to the register's decimals and saturates to the int
    // range divided by 10^decimals, so 1e300 at 2 decimals gives INT_MAX / 100.
    void roundValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");

        QTest::newRow("2 dec up") << 69 << 0.125 << 0.13;
        QTest::newRow("2 dec down") << 69 << -0.125 << -0.13;
        QTest::newRow("2 dec below half") << 69 << 0.124 << 0.12;
        QTest::newRow("0 dec half") << 41 << 2.5 << 3.0;
        QTest::newRow("0 dec minus half") << 41 << -2.5 << -3.0;
        QTest::newRow("1 dec") << 124 << 25.06 << 25.1;
        QTest::newRow("saturates high") << 69 << 1e300 << std::numeric_limits<int>::max() / 100.0;
        QTest::newRow("saturates low") << 41 << -1e300 << double(std::numeric_limits<int>::min());
    }

    void roundValue()
    {
        QFETCH(int, address);
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE((*f)[address]->roundValue(value), rounded);
    }

    // setRegisterValue clamps raw to 16 bits, signed -32768..32767 or unsigned 0..65535, and then
    // to the limits turned into raw. Examples are min 4.7 * 10 = 47 on register 50, and max 71 on
    // register 71 at a rating of 96.
    void setRegisterValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("stored");
        QTest::addColumn<double>("display");

        QTest::newRow("signed high") << 40 << 40000 << 32767 << 32767.0;
        QTest::newRow("signed low") << 40 << -40000 << -32768 << -32768.0;
        QTest::newRow("signed negative") << 40 << -5 << -5 << -5.0;
        QTest::newRow("unsigned negative") << 41 << -5 << 0 << 0.0;
        QTest::newRow("unsigned high") << 41 << 70000 << 65535 << 65535.0;
        QTest::newRow("raw max") << 70 << 100 << 84 << 84.0;
        QTest::newRow("raw min") << 70 << 10 << 28 << 28.0;
        QTest::newRow("raw min cut toward zero") << 50 << 40 << 47 << 4.7;
        QTest::newRow("raw limit from formula") << 71 << 500 << 71 << 71.0;
        // Register 65 keeps raw 5 and shows 5 / 2 - 10 = -7.5.
        QTest::newRow("offset not in raw limit") << 65 << 5 << 5 << -7.5;
        QTest::newRow("infinite limits skipped") << 66 << 500 << 500 << 500.0;
        // Max 100000 times scale 100000 overflows int and saturates, so 60000 stays and shows
        // 60000 / 100000 = 0.6.
        QTest::newRow("saturated raw limit") << 67 << 60000 << 60000 << 0.6;
        // Bad-scale, unparsed and read-only registers still store whatever setRegisterValue
        // receives, with the full event sequence.
        QTest::newRow("nan scale still stores") << 60 << 5 << 5 << -1.0;
        QTest::newRow("not parsed still stores") << 9999 << 5 << 5 << -1.0;
        QTest::newRow("read-only still stores") << 256 << 6023 << 6023 << 6023.0;
    }

    void setRegisterValue()
    {
        QFETCH(int, address);
        QFETCH(int, raw);
        QFETCH(int, stored);
        QFETCH(double, display);

        Parameter* p = (*f)[address];
        SignalRecorder r(p);
        p->setRegisterValue(raw);
        QCOMPARE(p->getRegisterValue(), stored);
        QCOMPARE(p->getValue(), display);
        QCOMPARE(r.events, storedEvents(display));

        // The same value again announces itself again.
        r.events.clear();
        p->setRegisterValue(raw);
        QCOMPARE(r.events, storedEvents(display));
    }

    // setValue first rounds the value to the register's decimals, then sets raw to (value +
    // offset) * scale rounded half away from zero, and then applies the limits. Refused cases keep
    // presetRaw.
    void setValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("rating");
        QTest::addColumn<int>("presetRaw");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("raw");
        QTest::addColumn<Events>("events");

        const double nan = std::numeric_limits<double>::quiet_NaN();

        // 25.06 first becomes 25.1, and 25.1 * 256 = 6425.6 rounds to 6426. Taking 25.06 * 256
        // directly would give 6415 instead.
        QTest::newRow("within, requantised") << 124 << 96 << 0 << 25.06 << 6426 << storedEvents(25.1);
        QTest::newRow("above max") << 70 << 96 << 50 << 100.0 << 84 << limited(84);
        QTest::newRow("below min") << 70 << 96 << 50 << 27.5 << 28 << limited(28);
        QTest::newRow("at min") << 70 << 96 << 50 << 28.0 << 28 << storedEvents(28);
        QTest::newRow("formula max") << 71 << 96 << 30 << 80.0 << 71 << limited(71);
        // A rating of 20 makes the max 14, below the min of 25, so any value lands on 25 from
        // either side.
        QTest::newRow("contradicting limits, above") << 71 << 20 << 25 << 50.0 << 25 << limited(25);
        QTest::newRow("contradicting limits, below") << 71 << 20 << 25 << 10.0 << 25 << limited(25);
        QTest::newRow("fractional min within") << 50 << 96 << 50 << 4.8 << 48 << storedEvents(4.8);
        // 4.5 is below the min of 4.7, so raw becomes 47 and the display becomes 4.7.
        QTest::newRow("fractional min below") << 50 << 96 << 50 << 4.5 << 47 << limited(4.7);
        QTest::newRow("floor of max") << 68 << 96 << 5 << 11.0 << 10 << limited(10);
        QTest::newRow("ceiling of min") << 68 << 96 << 5 << 1.0 << 3 << limited(3);
        QTest::newRow("offset") << 65 << 96 << 0 << 2.5 << 25 << storedEvents(2.5);
        QTest::newRow("half away negative") << 40 << 96 << 0 << -2.5 << -3 << storedEvents(-3);
        QTest::newRow("unsigned negative") << 41 << 96 << 9 << -5.0 << 0 << storedEvents(0);
        QTest::newRow("huge saturates") << 41 << 96 << 0 << 1e300 << 65535 << storedEvents(65535);
        QTest::newRow("huge negative saturates") << 40 << 96 << 0 << -1e300 << -32768 << storedEvents(-32768);
        QTest::newRow("infinite limits") << 66 << 96 << 0 << 123.0 << 123 << storedEvents(123);
        // 0.5 * 100000 = 50000, which fits under the saturated raw limit.
        QTest::newRow("saturated raw limit") << 67 << 96 << 0 << 0.5 << 50000 << storedEvents(0.5);
        QTest::newRow("same value again") << 41 << 96 << 7 << 7.0 << 7 << storedEvents(7);
        // Read-only and unparsed registers ignore setValue and emit nothing.
        QTest::newRow("read-only") << 256 << 96 << 6 << 9.0 << 6 << Events{};
        QTest::newRow("not parsed") << 9999 << 96 << 6 << 9.0 << 6 << Events{};
        // Infinite, NaN and zero scales are refused: raw stays 6 and the current display is
        // announced again, which is 0 for the infinite scale and -1 for the others.
        QTest::newRow("infinite scale refused") << 33 << 96 << 6 << 9.0 << 6 << refused(0);
        QTest::newRow("nan scale refused") << 60 << 96 << 6 << 9.0 << 6 << refused(-1);
        QTest::newRow("zero scale refused") << 61 << 96 << 6 << 9.0 << 6 << refused(-1);
        // A NaN value is refused on a register without limits but takes the max on register 70.
        QTest::newRow("nan value refused") << 41 << 96 << 6 << nan << 6 << refused(6);
        QTest::newRow("nan value takes max") << 70 << 96 << 50 << nan << 84 << limited(84);
    }

    void setValue()
    {
        QFETCH(int, address);
        QFETCH(int, rating);
        QFETCH(int, presetRaw);
        QFETCH(double, value);
        QFETCH(int, raw);
        QFETCH(Events, events);

        (*f)[0]->setValue(rating);
        Parameter* p = (*f)[address];
        // The preset is stored before the recorder exists, so only the signals from setValue are
        // recorded.
        p->setRegisterValue(presetRaw);
        QCOMPARE(p->getRegisterValue(), presetRaw);

        SignalRecorder r(p);
        p->setValue(value);
        QCOMPARE(p->getRegisterValue(), raw);
        QCOMPARE(r.events, events);
    }

    // Changing register 0 changes the scale of 257, yet this read-only register emits nothing;
    // getValue still reads 10 / 5 = 2.
    void reapplyOfReadOnlyIsSilent()
    {
        Parameter* p = (*f)[257];
        p->setRegisterValue(10);
        SignalRecorder r(p);
        (*f)[0]->setValue(5);
        QVERIFY(r.events.isEmpty());
        QCOMPARE(p->getValue(), 2.0);   // the new scale shows at once
    }

    void unparsedParameter()
    {
        // With false, register 124 stays invalid: getValue gives -1, setValue is ignored, and
        // setRegisterValue still stores and signals with display -1.
        ModelFixture raw(dictionary(), false);
        Parameter* p = raw[124];
        QVERIFY(!p->isValid());
        QCOMPARE(p->getValue(), -1.0);
        SignalRecorder r(p);
        p->setValue(3);
        QVERIFY(r.events.isEmpty());
        p->setRegisterValue(6400);
        QCOMPARE(p->getRegisterValue(), 6400);
        QCOMPARE(r.events, storedEvents(-1));
    }

    void readersForwardToDefinition()
    {
        // The readers pass the definition's texts through unchanged, including the default scale
        // "1", the default offset "0" and an empty min.
        Parameter* p = (*f)[80];
        QCOMPARE(p->getAddress(), 80);
        QCOMPARE(p->getName(), QString("R80"));
        QCOMPARE(p->getUnits(), QString("A"));
        QCOMPARE(p->getMaxString(), QString("1000"));
        QCOMPARE(p->getMinString(), QString());
        QCOMPARE(p->getOffsetString(), QString("0"));
        QCOMPARE(p->getScaleFormulaString(), QString("1"));
        QCOMPARE(p->numDecimals(), 1);
        QCOMPARE(p->getLevel(), 3);
        QVERIFY(p->isWriteable());
        QVERIFY(p->isSavable());
        QVERIFY(!p->isSigned());
        QVERIFY(!p->getEnumDefs());
        QCOMPARE((*f)[33]->getScaleFormulaString(), QString("40.96 * 100 / p[3]"));
    }

    void connectDisplayBindsBothWays()
    {
        // connectDisplay copies the value, the units as suffix and the decimals into the box but
        // leaves the box's range alone. After that, parameter changes update the box and box edits
        // go through setValue.
        Parameter* p = (*f)[80];
        p->setValue(25);
        QDoubleSpinBox box;
        box.setRange(0, 500);
        p->connectDisplay(&box);
        QCOMPARE(box.value(), 25.0);
        QCOMPARE(box.suffix(), QString("A"));
        QCOMPARE(box.decimals(), 1);
        QCOMPARE(box.text(), QString("25.0A"));
        QCOMPARE(box.maximum(), 500.0);   // the range is the caller's

        // 30.04 at 1 decimal is stored as 30.0, and the box follows.
        p->setValue(30.04);
        QCOMPARE(box.value(), 30.0);
        // The box entry 42.5 becomes raw 43, and the box then shows the stored 43, not what was
        // typed.
        box.setValue(42.5);
        // raw = 1 x 42.5, rounded half away from zero
        QCOMPARE(p->getRegisterValue(), 43);
        QCOMPARE(p->getValue(), 43.0);
        QCOMPARE(box.value(), 43.0);
    }

    // The box shows the value with the register's decimals, however many
    // decimals the box had before.
    void connectDisplayShowsValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("text");

        QTest::newRow("1 decimal") << 80 << 25 << 25.0 << "25.0A";
        QTest::newRow("3 decimals") << 81 << 12345 << 12.345 << "12.345V";
        QTest::newRow("2 decimals by scale") << 82 << 5 << 1.25 << "1.25mH";
    }

    // Binding the box only shows the stored value with the register's decimals and units; it
    // writes nothing back.
    void connectDisplayShowsValue()
    {
        QFETCH(int, address);
        QFETCH(int, raw);
        QFETCH(double, shown);
        QFETCH(QString, text);

        Parameter* p = (*f)[address];
        p->setRegisterValue(raw);
        QDoubleSpinBox box;
        box.setRange(0, 100000);
        SignalRecorder r(p);
        p->connectDisplay(&box);
        QCOMPARE(box.value(), shown);
        QCOMPARE(box.text(), text);
        QCOMPARE(p->getRegisterValue(), raw);
        QVERIFY(r.events.isEmpty());   // showing a value writes nothing back
    }

    void connectDisplayShowsLimit()
    {
        Parameter* p = (*f)[70];
        p->setValue(50);
        QDoubleSpinBox box;
        box.setRange(0, 1000);
        p->connectDisplay(&box);
        // An entry above the max of 84 is limited, and the box is updated to the limited value.
        box.setValue(100);
        QCOMPARE(p->getValue(), 84.0);
        QCOMPARE(box.value(), 84.0);
    }
};

QTEST_MAIN(TestModelParameter)
#include "tst_model_parameter.moc"
