// Enumeration and bit-vector parameters: coded values only, hidden setters
// against the base rules through a Parameter pointer, and the bit operations.

#include <cmath>
#include <limits>

#include <QTest>

#include "modelfixture.h"

namespace {

// Names bits 0 to 15 only, so bit 16 and above count as undefined in the tests that use it.
QByteArray sixteenBits()
{
    QByteArray defs = "{";
    for (int b = 0; b < 16; ++b)
        defs += (b ? ", \"" : "\"") + QByteArray::number(b) + "\": \"bit " + QByteArray::number(b) + "\"";
    return defs + "}";
}

// Builds the fixture registers for the enum and bit-vector tests. Register 4's enum keys are
// sparse codes. Register 205 is signed and register 206 unsigned, each with keys beyond the 16-bit
// range. Registers 207, 258 and 276 are read-only. Register 209 adds a maximum of 3 to keys 0 to
// 5. Register 276 names only bits 0 to 2, and register 301 names only bit 33.
QByteArray dictionary()
{
    const QByteArray e = "\"type\": \"enum\", ";
    const QByteArray b = "\"type\": \"bit vector\", ";
    const QByteArray zeroToFive =
        "\"enumDefs\": {\"0\": \"a\", \"1\": \"b\", \"2\": \"c\", \"3\": \"d\", \"4\": \"e\", \"5\": \"f\"}";
    const QList<QByteArray> regs = {
        reg(4, e + "\"units\": \"kbps\", \"enumDefs\": {\"12\": \"1200\", \"96\": \"9600\", "
                   "\"192\": \"19200\", \"384\": \"38400\", \"576\": \"57600\", \"1152\": \"115200\"}"),
        reg(205, e + "\"isSigned\": true, \"enumDefs\": {\"-40000\": \"low\", \"40000\": \"high\"}"),
        reg(206, e + "\"enumDefs\": {\"-5\": \"neg\", \"70000\": \"big\"}"),
        reg(207, e + zeroToFive, false),
        reg(208, e + zeroToFive),
        reg(209, e + "\"max\": 3, " + zeroToFive),
        reg(212, b + "\"bitDefs\": " + sixteenBits()),
        reg(258, b + "\"bitDefs\": " + sixteenBits(), false),
        reg(276, b + "\"bitDefs\": {\"0\": \"Green Hall\", \"1\": \"Yellow Hall\", \"2\": \"Blue Hall\"}", false),
        reg(301, b + "\"bitDefs\": {\"33\": \"wraps to 1\"}"),
    };
    // Joins the entries with commas inside one JSON object.
    QByteArray json = "{";
    for (int i = 0; i < regs.size(); ++i)
        json += (i ? "," : "") + regs.at(i);
    return json + "}";
}

using Events = QStringList;

// The signals of a change that does not emit valueSet: valueChanged, then displayChanged carrying
// the display value.
Events edited(double display)
{
    return {"valueChanged", QString("displayChanged(%1)").arg(display)};
}

// The signals of the base Parameter setters, which end with valueSet.
Events stored(double display)
{
    return edited(display) + Events{"valueSet"};
}

} // namespace

class TestModelEnumBits : public QObject
{
    Q_OBJECT

private:
    // A fresh fixture is built in init for every test function and row, so values set by one row
    // never reach the next.
    std::unique_ptr<ModelFixture> f;

    // dynamic_cast yields null when the fixture built another kind, which kindsAreBuilt checks.
    EnumParameter* enumAt(int address) { return dynamic_cast<EnumParameter*>((*f)[address]); }
    BitVector* bitsAt(int address) { return dynamic_cast<BitVector*>((*f)[address]); }

private slots:
    void init() { f = std::make_unique<ModelFixture>(dictionary()); }
    void cleanup() { f.reset(); }

    void kindsAreBuilt()
    {
        QVERIFY(enumAt(4));
        QVERIFY(bitsAt(212));
        // metaObject reports "Parameter" for both subclasses. They therefore add no meta-object of
        // their own, which is why invokeMethod later reaches the base slot.
        QCOMPARE(QString((*f)[4]->metaObject()->className()), QString("Parameter"));
        QCOMPARE(QString((*f)[212]->metaObject()->className()), QString("Parameter"));
        QCOMPARE(enumAt(4)->getEnumDefs()->value(96), QString("9600"));
        QCOMPARE(bitsAt(276)->getBitDefs()->value(2), QString("Blue Hall"));
    }

    void enumSetValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("preset");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("raw");
        QTest::addColumn<Events>("events");

        QTest::newRow("coded") << 4 << 12 << 96.0 << 96 << edited(96);
        // Setting the key already held still emits the change signals, so equal values are not
        // filtered out.
        QTest::newRow("same coded again") << 4 << 96 << 96.0 << 96 << edited(96);
        QTest::newRow("not coded") << 4 << 12 << 100.0 << 12 << Events{};
        // 2.4 rounds to key 2 and 2.6 to key 3.
        QTest::newRow("rounded down to key") << 208 << 0 << 2.4 << 2 << edited(2);
        QTest::newRow("rounded up to key") << 208 << 0 << 2.6 << 3 << edited(3);
        // 5.6 rounds to 6, which is no key, so the preset 0 stays and nothing is emitted.
        QTest::newRow("rounded past last key") << 208 << 0 << 5.6 << 0 << Events{};
        // Key 4 exists but exceeds the maximum of 3, so it is refused.
        QTest::newRow("beyond max") << 209 << 1 << 4.0 << 1 << edited(1);
        QTest::newRow("within max") << 209 << 1 << 3.0 << 3 << edited(3);
        // setValue refuses a register that is not writeable, while setRegisterValue still stores
        // into one.
        QTest::newRow("read-only") << 207 << 1 << 2.0 << 1 << Events{};
        QTest::newRow("not a number") << 208 << 1 << std::numeric_limits<double>::quiet_NaN() << 1 << Events{};
        QTest::newRow("huge") << 208 << 1 << 1e300 << 1 << Events{};
    }

    void enumSetValue()
    {
        QFETCH(int, address);
        QFETCH(int, preset);
        QFETCH(double, value);
        QFETCH(int, raw);
        QFETCH(Events, events);

        EnumParameter* p = enumAt(address);
        // The qualified call uses the base setter, so the preset skips the enum's checks. It runs
        // before the recorder connects, so its signals are not recorded.
        p->Parameter::setRegisterValue(preset);
        SignalRecorder r(p);
        p->setValue(value);
        QCOMPARE(p->getRegisterValue(), raw);
        QCOMPARE(r.events, events);
    }

    void enumSetRegisterValue_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("stored");
        QTest::addColumn<Events>("events");

        QTest::newRow("coded") << 4 << 1152 << 1152 << edited(1152);
        // 100 is not a key of register 4, so the register keeps its initial 0 and emits nothing.
        QTest::newRow("not coded") << 4 << 100 << 0 << Events{};
        // Signed registers saturate to the 16-bit signed range, so 40000 is stored as 32767 and
        // -40000 as -32768.
        QTest::newRow("signed held high") << 205 << 40000 << 32767 << edited(32767);
        QTest::newRow("signed held low") << 205 << -40000 << -32768 << edited(-32768);
        // Unsigned registers saturate at 65535.
        QTest::newRow("unsigned held high") << 206 << 70000 << 65535 << edited(65535);
        QTest::newRow("read-only still stores") << 207 << 5 << 5 << edited(5);
    }

    void enumSetRegisterValue()
    {
        QFETCH(int, address);
        QFETCH(int, raw);
        QFETCH(int, stored);
        QFETCH(Events, events);

        EnumParameter* p = enumAt(address);
        SignalRecorder r(p);
        p->setRegisterValue(raw);
        QCOMPARE(p->getRegisterValue(), stored);
        QCOMPARE(r.events, events);
    }

    // Through a Parameter pointer, and through the string-based slot, the
    // base rules apply: any value is stored and valueSet follows.
    void enumBaseRulesThroughBase()
    {
        EnumParameter* e = enumAt(4);
        // Called through a Parameter pointer, the base setters run instead of the enum's hidden
        // ones. Their rules show in the results.
        Parameter* p = e;
        SignalRecorder r(e);

        // 100 is no key of register 4 and is still stored, followed by valueSet.
        p->setRegisterValue(100);
        QCOMPARE(e->getRegisterValue(), 100);
        QCOMPARE(r.events, stored(100));

        r.events.clear();
        p->setValue(101);
        QCOMPARE(e->getRegisterValue(), 101);
        QCOMPARE(r.events, stored(101));

        r.events.clear();
        // The string-based call resolves to Parameter's slot, since EnumParameter has no
        // meta-object of its own.
        QVERIFY(QMetaObject::invokeMethod(e, "setValue", Q_ARG(double, 102)));
        QCOMPARE(e->getRegisterValue(), 102);
        QCOMPARE(r.events, stored(102));
    }

    void bitOperations_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("raw");
        QTest::addColumn<Events>("events");

        // Setting bit 6 of 0 gives 64.
        QTest::newRow("set clear bit") << 212 << 0 << "set" << 6 << 64 << edited(64);
        // A bit already in the wanted state leaves the register alone and emits nothing.
        QTest::newRow("set set bit") << 212 << 64 << "set" << 6 << 64 << Events{};
        // Bit 16 has no name in sixteenBits, so it is ignored.
        QTest::newRow("set undefined bit") << 212 << 0 << "set" << 16 << 0 << Events{};
        QTest::newRow("set top bit") << 212 << 0 << "set" << 15 << 32768 << edited(32768);
        // Unsetting bit 6 of 65 leaves 1.
        QTest::newRow("unset set bit") << 212 << 65 << "unset" << 6 << 1 << edited(1);
        QTest::newRow("unset clear bit") << 212 << 1 << "unset" << 6 << 1 << Events{};
        QTest::newRow("toggle on") << 212 << 0 << "toggle" << 6 << 64 << edited(64);
        QTest::newRow("toggle off") << 212 << 64 << "toggle" << 6 << 0 << edited(0);
        QTest::newRow("toggle undefined") << 212 << 0 << "toggle" << 20 << 0 << Events{};
        // Bit operations change a read-only register, unlike setValue on an enum.
        QTest::newRow("read-only register") << 258 << 0 << "set" << 3 << 8 << edited(8);
        // Register 276 names only bits 0 to 2, so bit 5 is ignored and 7 stays.
        QTest::newRow("bit not named") << 276 << 7 << "set" << 5 << 7 << Events{};
        // 33 modulo 32 is 1, so setting named bit 33 sets bit 1 and gives 2.
        QTest::newRow("bit number modulo 32") << 301 << 0 << "set" << 33 << 2 << edited(2);
    }

    void bitOperations()
    {
        QFETCH(int, address);
        QFETCH(int, preset);
        QFETCH(QString, op);
        QFETCH(int, bit);
        QFETCH(int, raw);
        QFETCH(Events, events);

        BitVector* p = bitsAt(address);
        // The preset goes through BitVector's own setter before the recorder connects, so it is
        // not recorded.
        p->setRegisterValue(preset);
        SignalRecorder r(p);
        if (op == "set")
            p->setBit(bit);
        else if (op == "unset")
            p->unsetBit(bit);
        else
            p->toggleBit(bit);
        QCOMPARE(p->getRegisterValue(), raw);
        QCOMPARE(r.events, events);
    }

    void getBit_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("value");

        QTest::newRow("set") << 212 << 64 << 6 << 1;
        QTest::newRow("clear") << 212 << 64 << 5 << 0;
        // An undefined bit reads 0 even when every raw bit is 1.
        QTest::newRow("undefined bit of full word") << 212 << 0xFFFF << 20 << 0;
        // Raw 5 is binary 101, so bit 2 is set.
        QTest::newRow("hall bits") << 276 << 5 << 2 << 1;
        // Bit 5 of 0xFF is set in the raw value but unnamed, so it reads 0.
        QTest::newRow("not named") << 276 << 0xFF << 5 << 0;
        // Bit 33 maps to bit 1, and raw 2 has bit 1 set.
        QTest::newRow("modulo 32") << 301 << 2 << 33 << 1;
    }

    void getBit()
    {
        QFETCH(int, address);
        QFETCH(int, raw);
        QFETCH(int, bit);
        QFETCH(int, value);
        BitVector* p = bitsAt(address);
        p->setRegisterValue(raw);
        QCOMPARE(p->getBit(bit), value);
    }

    void bitVectorValidity()
    {
        // The dictionary's bit-vector register passes BitVector's own validity check.
        QVERIFY(bitsAt(212)->isValid());
        // Built on a definition of another kind, only the base rule holds.
        ParameterDefinition plain("plain", 1, 0, "1", "", "", "", "0", 0, false, true, true,
                                  false, true, nullptr, nullptr,
                                  ParameterDefinition::TypeIndependent, 3, 1.0, "");
        // A BitVector built on a TypeIndependent definition.
        BitVector v(&plain);
        // Parses only v's formulas, keyed at address 1 in a one-entry map.
        FormulaParser({{1, &v}}).parseSingleFormula(&v);
        QVERIFY(!v.isValid());
        // The base check passes while BitVector's fails. The call through a Parameter reference
        // therefore reaches a hidden isValid, not a virtual override.
        QVERIFY(static_cast<Parameter&>(v).isValid());
    }
};

QTEST_MAIN(TestModelEnumBits)
#include "tst_model_enumbits.moc"
