// The curve editors and the voltage cutoff slider against the simulated
// controller, through the real pty and the link engine: a read-all of valid
// values leaves every register as read with nothing unsaved; a read-all of
// values the editors cannot show is corrected as unsaved edits (the
// controller keeps what it sent until Save writes the corrections).

#include <QTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "draggablegraphnode.h"
#include "graphtestsupport.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "throttlegraph.h"
#include "voltagecutoffslider.h"

using namespace GraphTest;

namespace {

// Registers the three editors show.
const QList<int> SHOWN{108, 109, 110, 141, 142, 151, 152, 194, 195, 213, 214, 215, 216};

// Raw words of a controller with a sensible throttle, brake, start-up and
// voltage set-up (48 V rated, so 4096 / 48 per V on the voltage registers),
// including raw values between the display steps.
const QList<std::pair<int, int> > VALID{
    {108, 46},  {109, 500},  {110, 200},  {141, 3580}, {142, 3413}, {151, 411},   {152, 2049},
    {194, 4523}, {195, 4659}, {213, 14745}, {214, 4917}, {215, 819},  {216, 3277},
};

} // namespace

class TestGraphsLink : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ksim::Simulator> sim;
    QString port;
    std::unique_ptr<Kestrovaine> device;
    std::unique_ptr<KestrovaineCom> com;
    std::unique_ptr<ThrottleGraph> throttle;
    std::unique_ptr<SensorlessStartingGraph> starting;
    std::unique_ptr<VoltageCutoffSlider> cutoff;

    void loadSimulator(const QList<std::pair<int, int> >& words)
    {
        sim->setRegs(0, std::vector<uint16_t>(2048, 0));
        std::string error;
        const QString profile = qEnvironmentVariable("KV_SOURCE_DIR") + "/tools/ksim/profiles/default.txt";
        QVERIFY2(sim->loadProfile(profile.toStdString(), &error), error.c_str());
        for (const auto& w : words)
            sim->setReg(w.first, static_cast<uint16_t>(w.second));
    }

    bool readAll()
    {
        QSignalSpy done(com.get(), &KestrovaineCom::readAllComplete);
        com->readAll();
        if (!done.wait(20000))
            return false;
        // The corrections of the first read-all follow once it has finished.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return device->isValid();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        QVERIFY2(sim->start((dir.path() + "/ttyKV0").toStdString(), &error), error.c_str());
        port = QString::fromStdString(sim->portPath());
    }

    // As the main window builds them: the device model, the link, the
    // editors initialised on the model before any read.
    void init()
    {
        sim->clearFaults();
        sim->setCommitMode(ksim::CommitMode::Normal);
        device = std::make_unique<Kestrovaine>();
        com = std::make_unique<KestrovaineCom>(device.get());
        com->setCurrentPortName(port);
        com->setDefaultTimeout(100);
        cutoff = std::make_unique<VoltageCutoffSlider>();
        cutoff->initialize(device.get());
        throttle = std::make_unique<ThrottleGraph>();
        throttle->initialize(device.get());
        starting = std::make_unique<SensorlessStartingGraph>();
        starting->initialize(device.get());
    }

    void cleanup()
    {
        starting.reset();
        throttle.reset();
        cutoff.reset();
        com.reset();
        device.reset();
        QTest::qWait(10);
    }

    void cleanupTestCase()
    {
        sim->stop();
    }

    // First read-all of a connection, then a second one over values that
    // are already shown: both leave the controller's values as they are.
    void validReadLeavesValuesUntouched()
    {
        loadSimulator(VALID);
        QVERIFY(readAll());
        for (const auto& w : VALID)
            QCOMPARE(raw(device.get(), w.first), w.second);
        QVERIFY2(device->getUnsavedValues().isEmpty(),
                 qPrintable(unsavedText(device.get())));
        // The editors show the values read.
        QVERIFY(near(throttle->node(4)->getX(), value(device.get(), 213), 1e-9));
        QVERIFY(near(starting->node2()->getX(), 0.7, 1e-9));
        QVERIFY(near(cutoff->thumb(2)->getPosition(), value(device.get(), 141), 1e-9));

        // The controller runs other values it does not keep in flash, read
        // alone (a read-all that finds words kept in flash this controller
        // was never known to hold reads another controller), then read again
        // with the rest: those two differ from flash, nothing else is touched.
        sim->setReg(213, 14000);
        sim->setReg(141, 3600);
        com->oneRead(213);
        com->oneRead(141);
        QTRY_COMPARE(raw(device.get(), 141), 3600);
        QVERIFY(readAll());
        QCOMPARE(raw(device.get(), 213), 14000);
        QCOMPARE(raw(device.get(), 141), 3600);
        QCOMPARE(device->getUnsavedValues().keys(), (QList<int>{141, 213}));
    }

    // Values outside what the editors show: stored as read, corrected after
    // the reply as unsaved edits; Save sends the corrections.
    void readOutsideThePlotThenSave()
    {
        QList<std::pair<int, int> > words = VALID;
        words << std::pair<int, int>{213, 24576}                      // 6.0 V: above the plot
              << std::pair<int, int>{215, 8192} << std::pair<int, int>{216, 8602}   // 2.0 and 2.1 V
              << std::pair<int, int>{141, 3840} << std::pair<int, int>{142, 3857};  // 45.0 below 45.2 V
        loadSimulator(words);

        QVERIFY(readAll());

        QVERIFY(near(value(device.get(), 213), 5.0, 1e-3));
        QVERIFY(std::fabs(value(device.get(), 215) - value(device.get(), 216)) >= 0.2 - 1e-3);
        QVERIFY(value(device.get(), 141) >= value(device.get(), 142) + 0.5 - 0.06);
        const QList<int> unsaved = device->getUnsavedValues().keys();
        QVERIFY(unsaved.contains(213));
        QVERIFY(unsaved.contains(141));
        QVERIFY(unsaved.contains(215) || unsaved.contains(216));
        // Everything else is as the controller holds it.
        for (int a : SHOWN) {
            if (!unsaved.contains(a))
                QCOMPARE(static_cast<uint16_t>(raw(device.get(), a)), sim->reg(a));
        }
        // The controller still holds what it sent.
        QCOMPARE(sim->reg(213), static_cast<uint16_t>(24576));

        QSignalSpy saved(com.get(), &KestrovaineCom::flashSaveComplete);
        com->writeAll();
        QVERIFY(saved.wait(20000));
        for (int a : unsaved)
            QCOMPARE(sim->reg(a), static_cast<uint16_t>(raw(device.get(), a)));
        QCOMPARE(sim->flashReg(213), static_cast<uint16_t>(raw(device.get(), 213)));
        QVERIFY(device->getUnsavedValues().isEmpty());

        // Read back: the corrected set is valid, nothing changes any more.
        QVERIFY(readAll());
        QVERIFY(device->getUnsavedValues().isEmpty());
    }
};

QTEST_MAIN(TestGraphsLink)
#include "tst_graphslink.moc"
