// Small records: controller model row, thermistor curve, list entry, and the
// shared constants that name one register twice or skip registers.

#include <QListWidget>
#include <QTest>

#include "constants.h"
#include "controllertype.h"
#include "parametername.h"
#include "temperaturesensor.h"

// Covers plain records and the shared constants: defaults and copying, the six-point thermistor
// curve, list entries carrying an address and bit, and the register address lists.
class TestModelRecords : public QObject
{
    Q_OBJECT

private slots:
    void controllerTypeCopies()
    {
        // The single false flag lets the checks below tell hdqAsFaultLed apart from the four flags
        // passed as true.
        ControllerType a("Model X", 7, 6023, true, true, false, true, true);
        ControllerType b;
        QCOMPARE(b.name, QString());
        b = a;
        QCOMPARE(b.name, QString("Model X"));
        QCOMPARE(b.hwId, 7);
        QCOMPARE(b.firmwareRevision, 6023);
        QVERIFY(b.needsTemperatureTab);
        QVERIFY(b.modelFlag2);
        QVERIFY(!b.hdqAsFaultLed);
        QVERIFY(b.hdqReplicatesHall);
        QVERIFY(b.fixedSignalRouting);
    }

    void temperatureSensorStartsEmpty()
    {
        TemperatureSensor s;
        QCOMPARE(s.getName(), QString());
        QVERIFY(!s.hasName());
        QVERIFY(!s.hasMapping());
        // All six curve points start at -1.0, which reads as unset.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(s.getMapping()[i], -1.0f);
        s.setName("10k ntc, B=3950");
        QVERIFY(s.hasName());
        QCOMPARE(s.getName(), QString("10k ntc, B=3950"));
    }

    void temperatureSensorCurveFlag_data()
    {
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QList<float>>("volts");
        QTest::addColumn<bool>("hasCurve");

        // 0.0 counts as a real voltage and sets the flag, while a negative one alone does not.
        // Writing -1 over a point leaves the flag set, and indices outside 0..5 are dropped.
        QTest::newRow("zero counts") << QList<int>{2} << QList<float>{0.0f} << true;
        QTest::newRow("negative alone") << QList<int>{2} << QList<float>{-0.5f} << false;
        QTest::newRow("flag never cleared") << QList<int>{0, 0} << QList<float>{4.353f, -1.0f} << true;
        QTest::newRow("index 6 ignored") << QList<int>{6} << QList<float>{3.0f} << false;
        QTest::newRow("index -1 ignored") << QList<int>{-1} << QList<float>{3.0f} << false;
    }

    void temperatureSensorCurveFlag()
    {
        QFETCH(QList<int>, indices);
        QFETCH(QList<float>, volts);
        QFETCH(bool, hasCurve);

        TemperatureSensor s;
        for (int i = 0; i < indices.size(); ++i)
            s.setMapping(indices.at(i), volts.at(i));
        QCOMPARE(s.hasMapping(), hasCurve);
        // Only the last write is checked: an in-range index must read back its voltage, and an
        // out-of-range one must leave every point at -1.
        const int last = indices.last();
        if (last >= 0 && last < 6)
            QCOMPARE(s.getMapping()[last], volts.last());
        else
            for (int i = 0; i < 6; ++i)
                QCOMPARE(s.getMapping()[i], -1.0f);
    }

    void parameterNameCarriesRegisterAndBit()
    {
        QListWidget list;
        // Bit -1 stands for the whole register; passing the list adds the item to it, and the list
        // deletes it when it goes.
        new ParameterName("Max Phase Current", 71, -1, &list);
        auto* bit = new ParameterName("Ext Fault LED on HDQ", 212, 14, &list);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(1), static_cast<QListWidgetItem*>(bit));
        QCOMPARE(bit->text(), QString("Ext Fault LED on HDQ"));
        // The item keeps the plain item type, so list.item(0) is only known to be a ParameterName
        // because this test created it.
        QCOMPARE(bit->type(), int(QListWidgetItem::Type));
        auto* whole = static_cast<ParameterName*>(list.item(0));
        QCOMPARE(whole->getAddress(), 71);
        QCOMPARE(whole->getBit(), -1);
        QCOMPARE(bit->getAddress(), 212);
        QCOMPARE(bit->getBit(), 14);

        ParameterName loose("loose", 5, 2);
        QVERIFY(!loose.listWidget());
    }

    void sharedConstants()
    {
        // These pairs are two names for one register, so they must hold the same address.
        QCOMPARE(SAVED_SOFTWARE_REV_ADDR, SAVED_SOFTWARE_REVISION_ADDR);
        QCOMPARE(FAULTS_ADDR, DASHBOARD_LOWEST_ADDR);
        QCOMPARE(EXPORT_BLACKLIST_ADDRS.size(), 14);
        QVERIFY(EXPORT_BLACKLIST_ADDRS.contains(2026));
        QCOMPARE(MOTOR_PARAM_ADDRS.size(), 45);
        // The motor list skips these registers and must stay in ascending order.
        for (int skipped : {76, 88, 89, 99, 100, 101, 102, 103, 104, 105})
            QVERIFY(!MOTOR_PARAM_ADDRS.contains(skipped));
        QVERIFY(std::is_sorted(MOTOR_PARAM_ADDRS.begin(), MOTOR_PARAM_ADDRS.end()));
        // The six curve voltages sit in consecutive registers, 93 to 98.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(TEMPERATURE_VOLTAGE_ADDRS[i], 93 + i);
        QCOMPARE(QString(ENUM_TYPE), QString("enum"));
        QCOMPARE(QString(BIT_VECTOR_TYPE), QString("bit vector"));
    }
};

QTEST_MAIN(TestModelRecords)
#include "tst_model_records.moc"
