/*
 * Tests the communication-preferences dialog and its helper functions against a simulated
 * controller. Before each test, init builds a fresh temporary folder with a simulator at 115200
 * bit/s whose register 4 holds 1152, a device model, a link with a 20 ms reply time, a port
 * listener and an INI settings file, and reads register 4 into the model; cleanup deletes them
 * all. The tests change the dialog's link-rate box, controller-rate box and timeout box, then
 * accept or reject it. They check the link's rate and timeout, the saved settings, register 4 in
 * the model and in the simulator, and the simulator's request log.
 */
#include "commtimeoutadjust.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "serialportlistener.h"
#include "ksim.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {
// The link's reply time in ms at the start of each test; it is below the box minimum of 50 at
// 115200 bit/s, so the dialog opens showing 50.
constexpr int TIMEOUT_MS = 20;
}

class TestCommPrefs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void minTimeout_data();
    void minTimeout();
    void settingsBounds_data();
    void settingsBounds();
    void construction();
    void raisingMinimumKeepsShownValue();
    void okWithUnchangedControllerRateWritesNothing();
    void unlistedLinkRateIsKept();
    void controllerRateWrittenAtOldRate();
    void refusedControllerRateLeavesNothing_data();
    void refusedControllerRateLeavesNothing();
    void cancelPutsControllerRateBack();
    void cancelRestoresRegisterExactly_data();
    void cancelRestoresRegisterExactly();
    void readMovesControllerBoxWithoutWriting();
    void typedTimeoutBecomesNearestAllowed_data();
    void typedTimeoutBecomesNearestAllowed();

private:
    bool readRegister(int address);
    // A read-all, as the window makes before anything is written: the link
    // writes only to a controller it has identified.
    bool identify();
    CommTimeoutAdjust *makeDialog();
    QComboBox *box(CommTimeoutAdjust *d, const char *name) { return d->findChild<QComboBox *>(name); }
    QSpinBox *timeBox(CommTimeoutAdjust *d) { return d->findChild<QSpinBox *>("timeBox"); }

    QTemporaryDir *dir = nullptr;
    ksim::Simulator *sim = nullptr;
    Kestrovaine *device = nullptr;
    KestrovaineCom *com = nullptr;
    SerialPortListener *listener = nullptr;
    QSettings *settings = nullptr;
};

void TestCommPrefs::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    sim = new ksim::Simulator;
    std::string err;
    QVERIFY2(sim->start(dir->filePath("ksim").toStdString(), &err), err.c_str());
    sim->setBaud(115200);
    // 1152 is the controller-rate box's data for 115200 bit/s (the rate divided by 100, as 12 is
    // for 1200), matching the link's rate set below.
    sim->setReg(4, 1152);
    device = new Kestrovaine;
    com = new KestrovaineCom(device);
    com->setCurrentPortName(QString::fromStdString(sim->portPath()));
    com->setBaud(QSerialPort::Baud115200);
    com->setDefaultTimeout(TIMEOUT_MS);
    // Given a function that yields an empty port list.
    listener = new SerialPortListener([] { return QList<SerialPortEntry>(); });
    // The file lives in the per-test folder, so every test starts with no saved keys and can check
    // that commBaudrate was never written.
    settings = new QSettings(dir->filePath("preferences.ini"), QSettings::IniFormat);
    // The dialog's controller box starts from the model's register 4, so the model must already
    // hold the simulator's 1152 before any dialog is made.
    QVERIFY(readRegister(4));
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 1152);
}

void TestCommPrefs::cleanup()
{
    // Deleted in the reverse order of creation, so the link goes before the device model it was
    // given and the simulator before its folder.
    delete settings;
    delete listener;
    delete com;
    delete device;
    delete sim;
    delete dir;
}

bool TestCommPrefs::readRegister(int address)
{
    // The spy exists before the request goes out, so a comSuccess emitted early is still counted;
    // a comError never counts, and the wait then ends false after 2 s.
    QSignalSpy ok(com, &KestrovaineCom::comSuccess);
    com->oneRead(address, 1);
    return ok.wait(2000);
}

bool TestCommPrefs::identify()
{
    QSignalSpy done(com, &KestrovaineCom::readAllComplete);
    com->readAll();
    // Both are needed: completion of the read-all and a model that now counts as identified.
    return done.wait(10000) && device->isIdentified();
}

CommTimeoutAdjust *TestCommPrefs::makeDialog()
{
    // The dialog has no parent; each test owns it through a unique_ptr.
    return new CommTimeoutAdjust(com, device, listener, settings);
}

void TestCommPrefs::minTimeout_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("minimum");  // what the function gives
    QTest::addColumn<int>("boxMinimum");  // raised to a multiple of ten
    // The minimums follow 5120000 / rate + 1 with integer division, e.g. 5120000 / 9600 = 533,
    // plus 1 gives 534, which the box raises to 540, the next multiple of ten.
    QTest::newRow("1200") << 1200 << 4267 << 4270;
    QTest::newRow("9600") << 9600 << 534 << 540;
    QTest::newRow("19200") << 19200 << 267 << 270;
    QTest::newRow("38400") << 38400 << 134 << 140;
    QTest::newRow("57600") << 57600 << 89 << 90;
    QTest::newRow("115200") << 115200 << 45 << 50;
}

void TestCommPrefs::minTimeout()
{
    QFETCH(int, rate);
    QFETCH(int, minimum);
    QFETCH(int, boxMinimum);
    QCOMPARE(getMinTimeout_ms(rate), minimum);

    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    // Items in the link-rate box carry the rate itself as data.
    baud->setCurrentIndex(baud->findData(rate));
    QCOMPARE(timeBox(d.get())->minimum(), boxMinimum);
}

void TestCommPrefs::settingsBounds_data()
{
    QTest::addColumn<qint64>("timeoutIn");
    QTest::addColumn<int>("timeoutOut");
    QTest::addColumn<qint64>("rateIn");
    QTest::addColumn<int>("rateOut");
    // Timeouts are clamped to 0 to MAX_COMM_TIMEOUT_MS; a rate of zero or less, or one beyond int,
    // becomes 115200, while a positive int such as 1 passes unchanged.
    QTest::newRow("ordinary") << qint64(100) << 100 << qint64(9600) << 9600;
    QTest::newRow("huge") << qint64(999999999) << MAX_COMM_TIMEOUT_MS << qint64(1) << 1;
    QTest::newRow("beyond int") << qint64(1) << 1 << qint64(std::numeric_limits<qint64>::max()) << 115200;
    QTest::newRow("negative") << qint64(-5) << 0 << qint64(-9600) << 115200;
    QTest::newRow("zero rate") << qint64(0) << 0 << qint64(0) << 115200;
    // The timer's maximum is eight times the base: it must still fit an int.
    QVERIFY(qint64(MAX_COMM_TIMEOUT_MS) * 8 <= std::numeric_limits<int>::max());
}

void TestCommPrefs::settingsBounds()
{
    QFETCH(qint64, timeoutIn);
    QFETCH(int, timeoutOut);
    QFETCH(qint64, rateIn);
    QFETCH(int, rateOut);
    QCOMPARE(boundedCommTimeout(timeoutIn), timeoutOut);
    QCOMPARE(sanitizedBaudRate(rateIn), rateOut);
}

void TestCommPrefs::construction()
{
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QCOMPARE(d->windowTitle(), QStringLiteral("Communication Preferences"));
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    // The reply time of 20 ms is below the minimum at 115200, so the box shows 50.
    QCOMPARE(timeBox(d.get())->value(), TIMEOUT_MS < 50 ? 50 : TIMEOUT_MS);
    QCOMPARE(timeBox(d.get())->suffix(), QStringLiteral(" ms"));
    QComboBox *baud = box(d.get(), "baudbox");
    // Both boxes list the same six rates; the controller box stores each as rate / 100.
    QCOMPARE(baud->count(), 6);
    QCOMPARE(baud->itemText(0), QStringLiteral("1200 bit/s"));
    QCOMPARE(baud->currentText(), QStringLiteral("115200 bit/s"));
    QComboBox *dev = box(d.get(), "device_baud_box");
    QCOMPARE(dev->count(), 6);
    QCOMPARE(dev->itemText(0), QStringLiteral("1200 bit/s"));
    QCOMPARE(dev->itemData(0).toInt(), 12);
    QCOMPARE(dev->currentData().toInt(), 1152);
}

void TestCommPrefs::raisingMinimumKeepsShownValue()
{
    com->setDefaultTimeout(100);
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    baud->setCurrentIndex(baud->findData(9600));
    // At 9600 the minimum of 540 pulls the value of 100 up to 540.
    QCOMPARE(timeBox(d.get())->value(), 540);
    baud->setCurrentIndex(baud->findData(115200));
    QCOMPARE(timeBox(d.get())->minimum(), 50);
    // Lowering the minimum back to 50 keeps 540 and does not return to the link's 100.
    QCOMPARE(timeBox(d.get())->value(), 540);
}

void TestCommPrefs::okWithUnchangedControllerRateWritesNothing()
{
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    timeBox(d.get())->setValue(250);
    sim->clearLog();
    d->accept();
    QCOMPARE(com->getTimeoutTime(), 250);
    QCOMPARE(settings->value("commTimeout").toInt(), 250);
    QVERIFY(!settings->contains("commBaudrate"));
    // Gives any request queued by accept time to reach the simulator's log before it is checked.
    QTest::qWait(100);
    QCOMPARE(sim->log().size(), size_t(0));
}

void TestCommPrefs::unlistedLinkRateIsKept()
{
    // 250000 is not one of the six rates; the dialog shows it as its own entry and accept keeps it
    // without saving a rate.
    com->setBaud(static_cast<QSerialPort::BaudRate>(250000));
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    QCOMPARE(baud->currentText(), QStringLiteral("250000 bit/s"));
    QCOMPARE(timeBox(d.get())->minimum(), 30);  // 5120000 / 250000 + 1 = 21, raised to 30
    d->accept();
    QCOMPARE(com->getBaud(), 250000);
    QVERIFY(!settings->contains("commBaudrate"));
}

void TestCommPrefs::controllerRateWrittenAtOldRate()
{
    // Without this read-all, the controller-rate write below would be held back.
    QVERIFY(identify());
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    QComboBox *dev = box(d.get(), "device_baud_box");
    baud->setCurrentIndex(baud->findData(9600));
    timeBox(d.get())->setValue(600);
    // 96 is 9600 bit/s in the controller box; 600 ms is above the 540 minimum at that rate.
    dev->setCurrentIndex(dev->findData(96));
    // Choosing in the box puts the value into the register, nothing is sent yet.
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 96);
    QCOMPARE(sim->reg(4), uint16_t(1152));

    // Clearing here limits the checks below to the requests that accept starts.
    sim->clearLog();
    QSignalSpy saved(com, &KestrovaineCom::flashSaveComplete);
    d->accept();
    // Until the write has ended the computer still talks at the old rate.
    QCOMPARE(com->getBaud(), 115200);
    // Each request waits the new reply time (600 ms): the write, the commit
    // and the identity reads before each.
    QVERIFY(saved.wait(20000));
    QCOMPARE(sim->reg(4), uint16_t(96));
    QCOMPARE(sim->flashReg(4), uint16_t(96));
    for (const ksim::LogEntry &e : sim->log())
        QVERIFY2(e.note != "baud mismatch", "a request went out at the new rate too early");
    // The link changes rate only after the write has ended, so the check waits for it.
    QTRY_COMPARE(com->getBaud(), 9600);
    QCOMPARE(settings->value("commBaudrate").toInt(), 9600);
    QCOMPARE(settings->value("commTimeout").toInt(), 600);
}

void TestCommPrefs::refusedControllerRateLeavesNothing_data()
{
    QTest::addColumn<bool>("identified");
    QTest::newRow("controller not identified") << false;
    QTest::newRow("its motor may run") << true;
}

// The link's gate holds the new controller rate back: nothing is written,
// register 4 shows what it showed (no edit is left for a later Save to
// send), and the computer keeps the rate the controller still uses.
void TestCommPrefs::refusedControllerRateLeavesNothing()
{
    QFETCH(bool, identified);
    // The identified row lets the motor state report that discovery may run, so the gate's motor
    // check is the one that refuses.
    if (identified) {
        QVERIFY(identify());
        device->motorState().discoveryMayRun();
        sim->setReg(481, 1);
    }
    device->setValid(true);
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    QComboBox *dev = box(d.get(), "device_baud_box");
    baud->setCurrentIndex(baud->findData(9600));
    dev->setCurrentIndex(dev->findData(384));
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 384);

    sim->clearLog();
    QSignalSpy refused(com, &KestrovaineCom::writeRefused);
    QSignalSpy ended(com, &KestrovaineCom::enableSaveButtons);
    d->accept();
    // writeRefused may already have been emitted inside accept, so the count is checked before
    // waiting.
    QVERIFY(refused.size() == 1 || refused.wait(5000));
    QTRY_VERIFY(!ended.isEmpty());
    QCOMPARE(refused.first().at(1).toBool(), true);
    // The model's register 4 goes back from 384 to the 1152 read in init, so no unsaved edit
    // remains.
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 1152);
    QCOMPARE(dev->currentData().toInt(), 1152);
    QVERIFY(!device->getUnsavedValues().contains(4));
    QCOMPARE(com->getBaud(), 115200);
    QVERIFY(!settings->contains("commBaudrate"));
    for (const ksim::LogEntry &e : sim->log())
        QVERIFY2(e.request.size() > 1 && e.request[1] == 0x03, "only the motor check's reads go out");
    QCOMPARE(sim->reg(4), uint16_t(1152));
}

void TestCommPrefs::cancelPutsControllerRateBack()
{
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *dev = box(d.get(), "device_baud_box");
    QComboBox *baud = box(d.get(), "baudbox");
    baud->setCurrentIndex(baud->findData(9600));
    // 192 is 19200 bit/s in the controller box.
    dev->setCurrentIndex(dev->findData(192));
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 192);
    sim->clearLog();
    d->reject();
    // Reject puts the box and register 4 back and leaves the link's rate and timeout as they were;
    // nothing is sent.
    QCOMPARE(dev->currentData().toInt(), 1152);
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 1152);
    QCOMPARE(com->getBaud(), 115200);
    QCOMPARE(com->getTimeoutTime(), TIMEOUT_MS);
    QTest::qWait(100);
    QCOMPARE(sim->log().size(), size_t(0));
}

void TestCommPrefs::cancelRestoresRegisterExactly_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("a rate") << 1152;
    QTest::newRow("not a rate") << 777;
    QTest::newRow("zero") << 0;
}

// Whatever register 4 held when the dialog opened, also a value that is not
// a rate, Cancel leaves it so: same raw value, same unsaved edits, nothing
// for the next Save to write.
void TestCommPrefs::cancelRestoresRegisterExactly()
{
    QFETCH(int, held);
    // 777 and 0 are not in the controller box's data, so the dialog opens with register values it
    // cannot select.
    sim->setReg(4, static_cast<uint16_t>(held));
    QVERIFY(readRegister(4));
    device->setValid(true);
    Parameter *baud = device->getParameter(4);
    QCOMPARE(baud->getRegisterValue(), held);
    const QMap<int, int> unsavedBefore = device->getUnsavedValues();
    QVERIFY(!unsavedBefore.contains(4));

    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *dev = box(d.get(), "device_baud_box");
    // Always chooses a rate different from the held value, so the choice makes an unsaved edit.
    dev->setCurrentIndex(dev->findData(held == 192 ? 96 : 192));
    QVERIFY(device->getUnsavedValues().contains(4));
    sim->clearLog();
    d->reject();
    QCOMPARE(baud->getRegisterValue(), held);
    QCOMPARE(device->getUnsavedValues(), unsavedBefore);
    // For 777 and 0, findData gives -1, so the box must be back without a selection.
    QCOMPARE(dev->currentIndex(), dev->findData(held));
    QTest::qWait(100);
    QCOMPARE(sim->log().size(), size_t(0));
}

void TestCommPrefs::readMovesControllerBoxWithoutWriting()
{
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *dev = box(d.get(), "device_baud_box");
    sim->setReg(4, 384);
    QVERIFY(readRegister(4));
    // A read of register 4 moves the controller box to match, without sending anything.
    QCOMPARE(dev->currentData().toInt(), 384);
    // A value that is not a rate leaves the box without a selection and the
    // register untouched.
    sim->setReg(4, 777);
    QVERIFY(readRegister(4));
    QCOMPARE(dev->currentIndex(), -1);
    QCOMPARE(device->getParameter(4)->getRegisterValue(), 777);
    sim->clearLog();
    // Accept with no controller rate selected must send no write.
    d->accept();
    QTest::qWait(100);
    QCOMPARE(sim->log().size(), size_t(0));
}

// The last test's functions are defined below this point; it works because the class already
// declares them.
QTEST_MAIN(TestCommPrefs)
#include "test_commprefs.moc"

// A timeout typed beyond what the rate allows, then Enter (which also ends
// the dialog with OK): the nearest value allowed is shown and used.
void TestCommPrefs::typedTimeoutBecomesNearestAllowed_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("taken");
    // Values from -3 to 49 are below the 50 minimum at 115200 and all become 50; 50 itself is
    // kept.
    QTest::newRow("5 at 115200") << 115200 << QStringLiteral("5") << 50;
    QTest::newRow("-3 at 115200") << 115200 << QStringLiteral("-3") << 50;
    QTest::newRow("0 at 115200") << 115200 << QStringLiteral("0") << 50;
    QTest::newRow("49 at 115200") << 115200 << QStringLiteral("49") << 50;
    QTest::newRow("50 at 115200") << 115200 << QStringLiteral("50") << 50;
    QTest::newRow("100 at 9600") << 9600 << QStringLiteral("100") << 540;
    // Too large for the box, so the value taken is the longest timeout allowed.
    QTest::newRow("beyond the longest") << 115200 << QStringLiteral("999999999999") << MAX_COMM_TIMEOUT_MS;
}

void TestCommPrefs::typedTimeoutBecomesNearestAllowed()
{
    QFETCH(int, rate);
    QFETCH(QString, typed);
    QFETCH(int, taken);
    // A starting value of 700 is within range at both rates, so each row's result comes from the
    // typed text alone.
    com->setDefaultTimeout(700);
    std::unique_ptr<CommTimeoutAdjust> d(makeDialog());
    QComboBox *baud = box(d.get(), "baudbox");
    baud->setCurrentIndex(baud->findData(rate));
    // The dialog must be shown and active before the key events can reach the spin box.
    d->show();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    QSpinBox *time = timeBox(d.get());
    time->setFocus();
    QTRY_VERIFY(time->hasFocus());
    // Selecting all makes the typed text replace 700 instead of adding to it.
    time->selectAll();
    QTest::keyClicks(time, typed);
    // Return commits the typed text, which the box clamps, and accepts the dialog.
    QTest::keyClick(time, Qt::Key_Return);
    QCOMPARE(time->value(), taken);
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(com->getTimeoutTime(), taken);
    QCOMPARE(settings->value("commTimeout").toInt(), taken);
}
