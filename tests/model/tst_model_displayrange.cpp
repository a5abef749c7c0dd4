// The display range of a register: its raw extremes through scale, offset
// and limits, which widgets use as their range so that no shown value is
// ever clamped.

#include <QTest>

#include <cmath>

#include "displayrange.h"
#include "modelfixture.h"

class TestDisplayRange : public QObject
{
    Q_OBJECT

private slots:
    void range_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        // With scale 1 the display range is the whole 16-bit raw range, 0 to 65535. Signed, it is
        // -32768 to 32767.
        QTest::newRow("unsigned, scale 1") << QByteArray("\"scale\": 1") << 0.0 << 65535.0;
        QTest::newRow("signed, scale 1") << QByteArray("\"scale\": 1, \"isSigned\": true") << -32768.0 << 32767.0;
        // Display is raw divided by scale, so 65535 / 0.03125 gives 2097120.
        QTest::newRow("scale 1/32") << QByteArray("\"scale\": 0.03125") << 0.0 << 2097120.0;
        // 65535 / 256 is 255.996, which one decimal rounds to 256.0.
        QTest::newRow("scale 256, one decimal") << QByteArray("\"scale\": 256, \"decimals\": 1") << 0.0 << 256.0;
        // -32768 / 32 is exactly -1024, and 32767 / 32 = 1023.96875 appears as 1023.97.
        QTest::newRow("signed, scale 32")
            << QByteArray("\"scale\": 32, \"isSigned\": true") << -1024.0 << 1023.97;
        QTest::newRow("limits") << QByteArray("\"scale\": 1, \"min\": 25, \"max\": 71") << 25.0 << 71.0;
        // The offset is subtracted after scaling: 0 - 40 = -40 and 65535 - 40 = 65495.
        QTest::newRow("offset") << QByteArray("\"scale\": 1, \"offset\": \"40\"") << -40.0 << 65495.0;
        // A negative scale flips the raw extremes, so the smaller end comes from raw 65535.
        QTest::newRow("negative scale") << QByteArray("\"scale\": -1") << -65535.0 << 0.0;
        // A zero scale gives no usable display value, and the pair is reported as -1, -1.
        QTest::newRow("scale 0: no display value") << QByteArray("\"scale\": 0") << -1.0 << -1.0;
    }

    // Each row builds a dictionary holding only register 5 with the row's extra members, then
    // checks both ends of the range.
    void range()
    {
        QFETCH(QByteArray, entry);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        ModelFixture model("{" + reg(5, entry) + "}");
        QVERIFY(model[5]);
        const std::pair<double, double> r = displayRange(model[5]);
        QCOMPARE(r.first, minimum);
        QCOMPARE(r.second, maximum);
    }

    void noParameter()
    {
        // A null parameter gets the same -1, -1 pair as a register with scale 0.
        QCOMPARE(displayRange(nullptr), std::make_pair(-1.0, -1.0));
    }

    // displayRangeHolding widens the limited 25..71 range just enough to contain the given value.
    // NaN and infinity leave it unchanged.
    void holding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("inside") << 30.0 << 25.0 << 71.0;
        QTest::newRow("below") << 10.0 << 10.0 << 71.0;
        QTest::newRow("above") << 500.0 << 25.0 << 500.0;
        QTest::newRow("not a number") << std::nan("") << 25.0 << 71.0;
        QTest::newRow("infinite") << HUGE_VAL << 25.0 << 71.0;
    }

    void holding()
    {
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        ModelFixture model("{" + reg(5, "\"scale\": 1, \"min\": 25, \"max\": 71") + "}");
        const std::pair<double, double> r = displayRangeHolding(model[5], value);
        QCOMPARE(r.first, minimum);
        QCOMPARE(r.second, maximum);
    }

    // A box the user types into keeps its wide range where the register
    // shows less, and reaches further where the register or the value
    // needs it.
    void entry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        const QByteArray limits("\"scale\": 1, \"min\": 25, \"max\": 71");
        // Wide range 0..9999 is passed in. Limits 25..71 lie inside it, so the wide range stands.
        QTest::newRow("limits inside the wide range") << limits << 30.0 << 0.0 << 9999.0;
        // The value 12000 lies beyond 9999 and pushes the maximum out to it.
        QTest::newRow("a value beyond it") << limits << 12000.0 << 0.0 << 12000.0;
        QTest::newRow("no value") << limits << std::nan("") << 0.0 << 9999.0;
        // The register's own range, 0..2097120, reaches further than the wide range and wins.
        QTest::newRow("scale 1/32 shows more") << QByteArray("\"scale\": 0.03125") << 0.0 << 0.0 << 2097120.0;
        QTest::newRow("signed, scale 1") << QByteArray("\"scale\": 1, \"isSigned\": true") << 0.0 << -32768.0
                                         << 32767.0;
        // The -1, -1 pair of scale 0 is merged like any range, which lowers the minimum to -1. The
        // value 20000 raises the maximum.
        QTest::newRow("scale 0: the wide range and the value") << QByteArray("\"scale\": 0") << 20000.0 << -1.0
                                                               << 20000.0;
    }

    void entry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        ModelFixture model("{" + reg(5, entry) + "}");
        // The braces build the wide range that the box would otherwise use.
        const std::pair<double, double> r = entryRange(model[5], { 0.0, 9999.0 }, value);
        QCOMPARE(r.first, minimum);
        QCOMPARE(r.second, maximum);
    }

    void entryWithoutParameter()
    {
        // Without a parameter only the wide range and the value count: 0..9999 extended to 12000.
        QCOMPARE(entryRange(nullptr, { 0.0, 9999.0 }, 12000.0), std::make_pair(0.0, 12000.0));
    }
};

QTEST_MAIN(TestDisplayRange)
#include "tst_model_displayrange.moc"
