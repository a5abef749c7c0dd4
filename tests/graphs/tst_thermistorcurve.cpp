// The thermistor curve plot and the list of thermistor presets on the real
// dictionary: the points follow registers 93 to 98 and hold them within 0 to
// 5 V (after a read only as an edit), the presets come in key order with six
// voltages at most, and "Current Values" is refreshed in place.

#include <QSignalSpy>
#include <QTest>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include "draggablegraphitems.h"
#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "temperaturefeedbackgraph.h"
#include "temperaturesensor.h"
#include "temperaturevoltagemapping.h"

using namespace GraphTest;

namespace {

constexpr int FIRST = 93;

const double B3950[6] = {4.353, 3.333, 2.088, 1.147, 0.611, 0.334};

// One volt is 4096 raw with BMS gain 1.0, so a voltage holds to 1/4096 V.
constexpr double RESOLUTION = 1.0 / 4096;

} // namespace

class TestThermistorCurve : public QObject
{
    Q_OBJECT

    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<TemperatureFeedbackGraph> graph;
    std::unique_ptr<QTemporaryDir> dir;

    void makeGraph(const double (&voltages)[6])
    {
        graph.reset();
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (int i = 0; i < 6; ++i)
            p(device.get(), FIRST + i)->setValue(voltages[i]);
        graph = std::make_unique<TemperatureFeedbackGraph>();
        graph->initialize(device.get());
    }

    QString writeFile(const QByteArray& contents)
    {
        const QString path = dir->filePath(QStringLiteral("curves.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(contents);
        return path;
    }

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void pointsShowTheRegisters()
    {
        makeGraph(B3950);
        QCOMPARE(graph->getTitle(), QStringLiteral("Temperature Voltage Map"));
        QCOMPARE(graph->getDomain(), 125);
        QCOMPARE(graph->getRange(), 5);
        for (int i = 0; i < 6; ++i) {
            DraggableGraphNode* node = graph->node(i);
            QVERIFY(node);
            QCOMPARE(node->getX(), 25.0 * i);
            QVERIFY2(near(node->getY(), B3950[i], RESOLUTION), qPrintable(QString::number(node->getY())));
            QVERIFY(node->isXFixed());
            QVERIFY(graph->valueBox(i)->isHidden());
            QVERIFY(graph->valueBox(i)->suffix().startsWith(QLatin1Char(' ')));
        }
        QVERIFY(!graph->node(6));
        // A register edit moves its point.
        p(device.get(), 95)->setValue(2.5);
        QVERIFY(near(graph->node(2)->getY(), 2.5, RESOLUTION));
    }

    // A voltage the plot cannot show is put at its edge and written back; a
    // value it can show is never written.
    void clampsAndWritesOnlyWhatDiffers_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("extraWrites");
        QTest::newRow("above 5 V") << 5.2 << 5.0 << 1;
        QTest::newRow("at 5 V") << 5.0 << 5.0 << 0;
        QTest::newRow("inside") << 1.234 << 1.234 << 0;
        QTest::newRow("zero") << 0.0 << 0.0 << 0;
    }

    void clampsAndWritesOnlyWhatDiffers()
    {
        QFETCH(double, written);
        QFETCH(double, expected);
        QFETCH(int, extraWrites);
        makeGraph(B3950);
        Parameter* voltage = p(device.get(), 95);
        QSignalSpy stores(voltage, &Parameter::valueSet);
        voltage->setValue(written);
        QCOMPARE(stores.count(), 1 + extraWrites);
        QVERIFY2(near(voltage->getValue(), expected, RESOLUTION), qPrintable(QString::number(voltage->getValue())));
        QVERIFY(near(graph->node(2)->getY(), expected, RESOLUTION));
    }

    // A read that brings a voltage above 5 V leaves the register as read
    // while the reply is stored; the correction follows as an unsaved edit.
    void readIsCorrectedAfterTheReply()
    {
        makeGraph(B3950);
        device->setValid(true);
        const int raw = rawOf(device.get(), 95, 5.2);
        // What register 95 holds after each store while the reply is being
        // stored, and after it.
        QList<int> duringStore;
        QList<int> afterwards;
        connect(p(device.get(), 95), &Parameter::valueSet, this, [&] {
            (device->isStoringReply() ? duringStore : afterwards) << p(device.get(), 95)->getRegisterValue();
        });
        storeReply(device.get(), {{95, raw}, {96, rawOf(device.get(), 96, 1.0)}});
        QCOMPARE(duringStore, QList<int>{raw});
        QCOMPARE(afterwards, QList<int>{rawOf(device.get(), 95, 5.0)});
        QVERIFY(near(value(device.get(), 95), 5.0, RESOLUTION));
        QVERIFY(device->getUnsavedValues().contains(95));
        // A value the plot can show stays as read.
        QVERIFY(!device->getUnsavedValues().contains(96));
        QVERIFY(near(graph->node(3)->getY(), 1.0, RESOLUTION));
    }

    void compiledInPresets()
    {
        device = std::make_unique<Kestrovaine>();
        setFormulaInputs(device.get());
        for (int i = 0; i < 6; ++i)
            p(device.get(), FIRST + i)->setValue(1.0 + 0.5 * i);
        TemperatureVoltageMapping mapping(device.get());
        mapping.importFromJSON();
        mapping.importFromController();
        QStringList names;
        for (TemperatureSensor* sensor : mapping.sensors())
            names << sensor->getName();
        QCOMPARE(names, QStringList({"10k ntc, B=3950", "10k ntc, B=3450", "10k ntc, Bafang", "Current Values"}));
        const float b3450[6] = {4.262f, 3.333f, 2.247f, 1.374f, 0.816f, 0.492f};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(mapping.sensor(1)->getMapping()[i], b3450[i]);
            QCOMPARE(mapping.sensor(0)->getMapping()[i], float(B3950[i]));
        }
        QCOMPARE(mapping.sensor(2)->getMapping()[1], 3.75f);

        // "Current Values" is refreshed in place, never added twice.
        QVERIFY(near(mapping.sensor(3)->getMapping()[5], value(device.get(), 98), 1e-6));
        p(device.get(), 98)->setValue(0.25);
        mapping.importFromController();
        QCOMPARE(mapping.count(), 4);
        QVERIFY(near(mapping.sensor(3)->getMapping()[5], value(device.get(), 98), 1e-6));
        QVERIFY(!mapping.sensor(4));
        QVERIFY(!mapping.sensor(-1));
    }

    // Keys in text order, a member without name or mappings, more than six
    // voltages, and files that are no curve file.
    void curveFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<float> >("firstVoltages");

        QTest::newRow("key order as text")
            << QByteArray(R"({"2":{"name":"two","mappings":{"0":2}},"10":{"name":"ten","mappings":{"0":1}}})")
            << QStringList{"ten", "two", "Current Values"} << QList<float>{1, -1, -1, -1, -1, -1};
        QTest::newRow("seven voltages")
            << QByteArray(R"({"0":{"name":"long","mappings":{"0":1,"25":2,"50":3,"75":4,"100":5,"125":6,"150":7}}})")
            << QStringList{"long", "Current Values"} << QList<float>{1, 2, 3, 4, 5, 6};
        QTest::newRow("missing and text voltages")
            << QByteArray(R"({"0":{"name":"gaps","mappings":{"0":1,"50":"x","99":3}}})")
            << QStringList{"gaps", "Current Values"} << QList<float>{1, 0, 0, -1, -1, -1};
        QTest::newRow("no name, no mappings")
            << QByteArray(R"({"0":{}})") << QStringList{"", "Current Values"} << QList<float>{-1, -1, -1, -1, -1, -1};
        QTest::newRow("not an object") << QByteArray("[1, 2, 3]") << QStringList{"Current Values"} << QList<float>{};
        QTest::newRow("malformed") << QByteArray(R"({"0": {"name": )") << QStringList{"Current Values"}
                                   << QList<float>{};
        QTest::newRow("empty") << QByteArray() << QStringList{"Current Values"} << QList<float>{};
    }

    void curveFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, names);
        QFETCH(QList<float>, firstVoltages);
        device = std::make_unique<Kestrovaine>();
        TemperatureVoltageMapping mapping(device.get());
        const QString path = writeFile(contents);
        QVERIFY(!path.isEmpty());
        mapping.importFromJSON(path);
        mapping.importFromController();
        QStringList actual;
        for (TemperatureSensor* sensor : mapping.sensors())
            actual << sensor->getName();
        QCOMPARE(actual, names);
        if (!firstVoltages.isEmpty()) {
            QList<float> voltages;
            for (int i = 0; i < TemperatureSensor::NUM_POINTS; ++i)
                voltages << mapping.sensor(0)->getMapping()[i];
            QCOMPARE(voltages, firstVoltages);
        }
    }

    void missingFileLeavesOnlyCurrentValues()
    {
        device = std::make_unique<Kestrovaine>();
        TemperatureVoltageMapping mapping(device.get());
        mapping.importFromJSON(dir->filePath(QStringLiteral("absent.json")));
        QCOMPARE(mapping.count(), 0);
        mapping.importFromController();
        QCOMPARE(mapping.count(), 1);
        QCOMPARE(mapping.sensor(0)->getName(), TemperatureVoltageMapping::currentValuesName);
    }
};

QTEST_MAIN(TestThermistorCurve)
#include "tst_thermistorcurve.moc"
