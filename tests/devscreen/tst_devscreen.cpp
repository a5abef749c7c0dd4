// The Dev Screen tab: the reply log, showing one register by address without
// writing back, single reads and writes against the simulated controller, the
// identity displays and the unsaved list.

#include "boundrows.h"
#include "connectedwindow.h"
#include "unsavedlist.h"
#include "constants.h"
#include "devscreen.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

#include <QTextEdit>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString NOT_CONNECTED = QStringLiteral("Controller is not connected");
const QString COMMUNICATING = QStringLiteral("\nCommunicating...");

// The log's lines (one per appended paragraph).
QStringList logLines(Ui::MainWindow* ui)
{
    const QString text = ui->replyText->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The display value as the value box shows it with the register's decimals.
double rounded(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toDouble();
}

// The log line of the register at the address, the last one; empty when
// there is none.
QString lineOf(Ui::MainWindow* ui, int address)
{
    const QString tag = QStringLiteral(" - Addr: %1 - ").arg(address);
    const QStringList lines = logLines(ui);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains(tag))
            return *it;
    }
    return QString();
}

// Addresses outside the register dictionary: one that every read-all reads
// (between dictionary registers), two that no read-all reaches.
const int RAW_IN_READ_ALL = 1920;
const QList<int> RAW_ADDRESSES = { 2047, 1000, RAW_IN_READ_ALL };

// Writes the simulator saw, a resend of one counted once (requestsSent).
int countWrites(const ksim::Simulator& sim)
{
    int count = 0;
    for (const ksim::LogEntry& entry : kvtest::requestsSent(sim.log())) {
        if (entry.request.size() > 1 && entry.request[1] == 0x10)
            ++count;
    }
    return count;
}

} // namespace

class TstDevScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyLog_data();
    void replyLog();
    void replyLogKeepsTenThousandLines();
    void showingRegisterKeepsValues_data();
    void showingRegisterKeepsValues();
    void previousRegisterNoLongerShown();
    void editMarksUnsavedAndWriteSends();
    void readDoesNotRoundTheShownRegister();
    void browsingMarksNothingUnsaved();
    void accessCodeIsHidden_data();
    void accessCodeIsHidden();
    void identityRegisters_data();
    void identityRegisters();
    void identityFollowsReadAllAndSingleRead();
    void unsavedListRunsModal();
    void commandRegistersNeverUnsaved_data();
    void commandRegistersNeverUnsaved();
    void unsavedListShowsEachValueInItsScale_data();
    void unsavedListShowsEachValueInItsScale();
    void rawRegisterReadShowsTheWord_data();
    void rawRegisterReadShowsTheWord();
    void rawRegistersKeepTheirOwnWords();
    void rawRegisterSaveWritesTheTypedWord_data();
    void rawRegisterSaveWritesTheTypedWord();
    void rawRegisterWithoutWordIsNotWritten();

private:
    // Connects the window to the simulator; true once the first read-all
    // and its follow-up writes have gone out.
    bool connectWindow(MainWindow& window);
    // Sends Read for the address box's register and waits for the reply.
    void readShown(MainWindow& window);
    // Types the address into the address box and ends the entry with Enter,
    // as a user does.
    void showAddress(MainWindow& window, int address);
    // Addresses of dictionary registers with `decimals` decimals that the
    // simulator answers for.
    QList<int> registersWithDecimals(Kestrovaine* device, int decimals) const;

    // The working folder and the simulator on a pty below it, listed for
    // the port listener.
    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstDevScreen::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyDev"))));
}

void TstDevScreen::cleanup()
{
    fx.reset();
}

bool TstDevScreen::connectWindow(MainWindow& window)
{
    if (!fx->connectWindow(window))
        return false;
    // The read-all's follow-up writes (the access-level gate closes after
    // every read-all) have gone out too.
    KestrovaineCom* link = window.linkEngine();
    if (QTest::qWaitFor(
            [link] {
                return link->getMode() == KestrovaineCom::ModeIdle && link->getReadQueue().isEmpty()
                    && link->getWriteQueue().isEmpty();
            },
            10000))
        return true;
    qWarning("the link was not idle within 10000 ms of the first read-all");
    return false;
}

void TstDevScreen::readShown(MainWindow& window)
{
    // The read's own end: a connection check's reply may come first.
    QSignalSpy done(window.linkEngine(), &KestrovaineCom::comSuccess);
    QTRY_VERIFY_WITH_TIMEOUT(window.form()->read->isEnabled(), 5000);
    window.form()->read->click();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
}

void TstDevScreen::showAddress(MainWindow& window, int address)
{
    QSpinBox* box = window.form()->addressInput;
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(address));
    QTest::keyClick(box, Qt::Key_Enter);
}

QList<int> TstDevScreen::registersWithDecimals(Kestrovaine* device, int decimals) const
{
    QList<int> found;
    const QMap<int, Parameter*> all = device->getAllParameters();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key() < 2048 && it.key() != DevScreen::HIDDEN_VALUE_ADDR && it.value()->numDecimals() == decimals)
            found << it.key();
    }
    return found;
}

// Repeated "Controller is not connected" texts are shown once per run of
// them; any other text is always shown. Clearing keeps the last text.
void TstDevScreen::replyLog_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("clearAfterFirst");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("run of not connected")
        << QStringList{NOT_CONNECTED, NOT_CONNECTED, COMMUNICATING, NOT_CONNECTED} << false
        << QStringList{NOT_CONNECTED, QString(), QStringLiteral("Communicating..."), NOT_CONNECTED};
    QTest::newRow("other texts repeat") << QStringList{QStringLiteral("a"), QStringLiteral("a")} << false
                                        << QStringList{QStringLiteral("a"), QStringLiteral("a")};
    QTest::newRow("clear keeps the last text") << QStringList{NOT_CONNECTED, NOT_CONNECTED, NOT_CONNECTED} << true
                                               << QStringList();
    QTest::newRow("clear, then another text")
        << QStringList{NOT_CONNECTED, NOT_CONNECTED, QStringLiteral("Invalid address or params"), NOT_CONNECTED}
        << true << QStringList{QStringLiteral("Invalid address or params"), NOT_CONNECTED};
}

void TstDevScreen::replyLog()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, clearAfterFirst);
    QFETCH(QStringList, expected);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    DevScreen* dev = window.devScreen();
    // Whatever the constructor logged: start from a known last text.
    dev->setDevReplyText(QStringLiteral("start"));
    ui->clearButton->click();
    QVERIFY(ui->replyText->toPlainText().isEmpty());

    for (int i = 0; i < texts.size(); ++i) {
        dev->setDevReplyText(texts.at(i));
        if (i == 0 && clearAfterFirst)
            ui->clearButton->click();
    }
    QCOMPARE(logLines(ui), expected);
    QVERIFY(ui->replyText->isReadOnly());
    QCOMPARE(ui->replyText->document()->defaultFont().family(), window.monospaceFont().family());
}

void TstDevScreen::replyLogKeepsTenThousandLines()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    for (int i = 0; i < 10050; ++i)
        window.devScreen()->setDevReplyText(QStringLiteral("line %1").arg(i));
    QCOMPARE(ui->replyText->document()->blockCount(), 10000);
    QCOMPARE(ui->replyText->document()->firstBlock().text(), QStringLiteral("line 50"));
    QCOMPARE(ui->replyText->document()->lastBlock().text(), QStringLiteral("line 10049"));
}

// Moving from a register with one number of decimals to one with another:
// the box takes the new register's decimals and its full value, and neither
// register is edited (no accepted store, raw values unchanged).
void TstDevScreen::showingRegisterKeepsValues_data()
{
    QTest::addColumn<int>("fromDecimals");
    QTest::addColumn<int>("toDecimals");
    for (int from = 0; from <= 3; ++from) {
        for (int to = 0; to <= 3; ++to) {
            if (from != to)
                QTest::addRow("%d to %d decimals", from, to) << from << to;
        }
    }
}

void TstDevScreen::showingRegisterKeepsValues()
{
    QFETCH(int, fromDecimals);
    QFETCH(int, toDecimals);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    const QList<int> fromCandidates = registersWithDecimals(device, fromDecimals);
    const QList<int> toCandidates = registersWithDecimals(device, toDecimals);
    if (fromCandidates.isEmpty() || toCandidates.isEmpty())
        QSKIP("no register with these decimals in the dictionary");

    // Values whose rounding to the other register's decimals differs.
    Parameter* from = device->getParameter(fromCandidates.first());
    Parameter* to = device->getParameter(toCandidates.last());
    ui->addressInput->setValue(from->getAddress());
    QCOMPARE(ui->valueDisplay->decimals(), fromDecimals);
    QCOMPARE(ui->valueDisplay->value(), rounded(from->getValue(), fromDecimals));

    const int fromRaw = from->getRegisterValue();
    const int toRaw = to->getRegisterValue();
    QSignalSpy fromStored(from, &Parameter::valueSet);
    QSignalSpy toStored(to, &Parameter::valueSet);
    ui->addressInput->setValue(to->getAddress());

    QCOMPARE(ui->name->text(), to->getName());
    QCOMPARE(ui->valueDisplay->suffix(), to->getUnits());
    QCOMPARE(ui->valueDisplay->decimals(), toDecimals);
    QCOMPARE(ui->valueDisplay->value(), rounded(to->getValue(), toDecimals));
    QCOMPARE(from->getRegisterValue(), fromRaw);
    QCOMPARE(to->getRegisterValue(), toRaw);
    QCOMPARE(fromStored.size(), 0);
    QCOMPARE(toStored.size(), 0);
}

void TstDevScreen::previousRegisterNoLongerShown()
{
    MainWindow window;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    const QList<int> whole = registersWithDecimals(device, 0);
    QVERIFY(whole.size() >= 2);
    Parameter* a = device->getParameter(whole.at(0));
    Parameter* b = device->getParameter(whole.at(1));
    ui->addressInput->setValue(a->getAddress());
    ui->addressInput->setValue(b->getAddress());
    const double shown = ui->valueDisplay->value();
    a->setRegisterValue(a->getRegisterValue() + 1);
    QCOMPARE(ui->valueDisplay->value(), shown);
    // The shown register still updates the box.
    b->setRegisterValue(b->getRegisterValue() + 1);
    QCOMPARE(ui->valueDisplay->value(), rounded(b->getValue(), 0));
}

// A committed edit in the value box is an unsaved edit of the register; Write
// sends it and the register matches the controller again.
void TstDevScreen::editMarksUnsavedAndWriteSends()
{
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    QVERIFY(device->getUnsavedValues().isEmpty());

    const int address = ui->addressInput->value();  // Maximum Speed
    Parameter* p = device->getParameter(address);
    QVERIFY(p->isWriteable());
    const double newValue = p->getValue() + 1;
    ui->valueDisplay->setValue(newValue);  // what a committed edit delivers
    QCOMPARE(p->getValue(), newValue);
    QVERIFY(device->getUnsavedValues().contains(address));
    QCOMPARE(fx->sim.reg(address), uint16_t(device->getWorkingMemoryWords().value(address)));

    QSignalSpy done(window.linkEngine(), &KestrovaineCom::replyProcessed);
    ui->write->click();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(address)), p->getRegisterValue(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(device->getUnsavedValues().isEmpty(), 5000);
    QVERIFY(ui->replyText->toPlainText().contains(QStringLiteral("Write Res:")));
}

// A register whose display value, rounded to its decimals, does not map back
// onto the same raw value: reading it while it is shown keeps the raw value
// the controller sent, and it matches the controller.
void TstDevScreen::readDoesNotRoundTheShownRegister()
{
    // Find such a register and raw value on a scratch device model.
    Kestrovaine scratch;
    int address = -1;
    int lossyRaw = 0;
    int otherRaw = 0;  // a raw value with another rounded display value
    const QMap<int, Parameter*> all = scratch.getAllParameters();
    for (auto it = all.cbegin(); it != all.cend() && address < 0; ++it) {
        Parameter* p = it.value();
        if (it.key() >= 2048 || !p->isWriteable() || p->numDecimals() == 0)
            continue;
        const int start = p->getRegisterValue();
        for (int raw = start; raw < start + 200; ++raw) {
            p->setRegisterValue(raw);
            if (p->getRegisterValue() != raw)
                break;
            p->setValue(rounded(p->getValue(), p->numDecimals()));
            if (p->getRegisterValue() != raw) {
                p->setRegisterValue(raw);
                const double shown = rounded(p->getValue(), p->numDecimals());
                for (int other = raw + 1; other < raw + 200; ++other) {
                    p->setRegisterValue(other);
                    if (p->getRegisterValue() == other && rounded(p->getValue(), p->numDecimals()) != shown) {
                        address = it.key();
                        lossyRaw = raw;
                        otherRaw = other;
                        break;
                    }
                }
                break;
            }
        }
    }
    if (address < 0)
        QSKIP("every register's display value maps back onto its raw value");

    // The controller keeps the lossy value in flash.
    fx->sim.setRegAndFlash(address, uint16_t(lossyRaw));
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    // Only what the reads below send counts.
    fx->sim.clearLog();
    Parameter* p = device->getParameter(address);
    // The box shows another value before the read, so the read changes it.
    fx->sim.setReg(address, uint16_t(otherRaw));
    ui->addressInput->setValue(address);
    readShown(window);
    QCOMPARE(p->getRegisterValue(), otherRaw);
    fx->sim.setReg(address, uint16_t(lossyRaw));
    readShown(window);

    const int expected = p->isSigned() ? int(int16_t(uint16_t(lossyRaw))) : lossyRaw;
    QCOMPARE(p->getRegisterValue(), expected);
    QVERIFY(!device->getUnsavedValues().contains(address));
    QCOMPARE(device->getWorkingMemoryWords().value(address), expected);
    QCOMPARE(countWrites(fx->sim), 0);
}

// Stepping through registers of every scale, reading each, marks nothing
// unsaved and writes nothing.
void TstDevScreen::browsingMarksNothingUnsaved()
{
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    fx->sim.clearLog();

    // Up to 20 registers, taken in turn from each number of decimals.
    QList<QList<int>> groups;
    for (int decimals = 0; decimals <= 4; ++decimals)
        groups << registersWithDecimals(device, decimals);
    QList<int> chosen;
    for (int i = 0; chosen.size() < 20; ++i) {
        bool any = false;
        for (const QList<int>& group : groups) {
            if (i < group.size() && chosen.size() < 20) {
                chosen << group.at(i);
                any = true;
            }
        }
        if (!any)
            break;
    }
    QCOMPARE(chosen.size(), 20);

    for (int address : chosen) {
        ui->addressInput->setValue(address);
        QCOMPARE(ui->valueDisplay->decimals(), device->getParameter(address)->numDecimals());
        readShown(window);
    }
    QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));
    QCOMPARE(ui->numUnsaved->value(), 0);
    QCOMPARE(countWrites(fx->sim), 0);
}

// Register 509 holds the level-3 access code: the value box and every log
// line hide it, in register lines and in hex lines.
void TstDevScreen::accessCodeIsHidden_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("masked");
    QTest::newRow("register lines") << false << QStringLiteral("****");
    QTest::newRow("hex lines") << true << QStringLiteral("** **");
}

void TstDevScreen::accessCodeIsHidden()
{
    QFETCH(bool, hex);
    QFETCH(QString, masked);

    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    fx->sim.setReg(DevScreen::HIDDEN_VALUE_ADDR, 0x1234);
    if (hex)
        ui->hexCheckbox->click();
    ui->addressInput->setValue(DevScreen::HIDDEN_VALUE_ADDR);
    QCOMPARE(ui->valueDisplay->text(), QStringLiteral("****"));
    ui->clearButton->click();
    readShown(window);

    QCOMPARE(window.device()->getParameter(DevScreen::HIDDEN_VALUE_ADDR)->getRegisterValue(), 0x1234);
    QCOMPARE(ui->valueDisplay->text(), QStringLiteral("****"));
    const QString log = ui->replyText->toPlainText();
    QVERIFY2(log.contains(masked), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("4660")) && !log.contains(QStringLiteral("12 34")), qPrintable(log));
    QCOMPARE(window.device()->getUnsavedValues(), (QMap<int, int>()));

    // Leaving the register shows values again.
    Parameter* other = window.device()->getParameter(229);
    ui->addressInput->setValue(229);
    QCOMPARE(ui->valueDisplay->text(),
             QString::number(other->getValue(), 'f', other->numDecimals()) + other->getUnits());
}

// The identity displays take 1881/2017 for firmware revisions above 5999
// and 237/238 up to 5999; the revision is the current model's, not 256's.
void TstDevScreen::identityRegisters_data()
{
    QTest::addColumn<int>("modelKey");
    QTest::addColumn<int>("hwid");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("serial");

    // Values: 1881 = 0x1234, 2017 = 4321, 237 = 0x5678, 238 = 999.
    QTest::newRow("generic model (6000)") << 0 << 0x12 << 0x34 << 4321;
    QTest::newRow("Mirovander V4 Z9 (5921)") << 1 << 0x56 << 0x78 << 999;
    QTest::newRow("Kestrovaine V6 L10 (6019)") << 8 << 0x12 << 0x34 << 4321;
    QTest::newRow("Kestrovaine (5838)") << 5838 << 0x56 << 0x78 << 999;
}

void TstDevScreen::identityRegisters()
{
    QFETCH(int, modelKey);
    QFETCH(int, hwid);
    QFETCH(int, batch);
    QFETCH(int, serial);

    MainWindow window;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    device->setType(modelKey);
    device->getParameter(1881)->setRegisterValue(0x1234);
    device->getParameter(2017)->setRegisterValue(4321);
    device->getParameter(237)->setRegisterValue(0x5678);
    device->getParameter(238)->setRegisterValue(999);
    // 256 itself does not choose the registers.
    device->getParameter(256)->setRegisterValue(modelKey > 5000 ? 6100 : 5000);

    QCOMPARE(ui->HWID_Display->value(), hwid);
    QCOMPARE(ui->batchDisplay->value(), batch);
    QCOMPARE(ui->serialNumDisplay->value(), serial);
    QCOMPARE(ui->FWVersDisplay->value(), device->getParameter(256)->getRegisterValue());
    QCOMPARE(ui->FWVersDisplay->text(), QStringLiteral("v") + QString::number(device->getParameter(256)->getRegisterValue()));
}

void TstDevScreen::identityFollowsReadAllAndSingleRead()
{
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    // The profile is a model of revision 5921: 237 and 238.
    QVERIFY(window.device()->getControllerType().firmwareRevision <= 5999);
    QCOMPARE(ui->HWID_Display->value(), fx->sim.reg(237) >> 8);
    QCOMPARE(ui->batchDisplay->value(), fx->sim.reg(237) & 0xFF);
    QCOMPARE(ui->serialNumDisplay->value(), int(fx->sim.reg(238)));
    QCOMPARE(ui->FWVersDisplay->value(), int(fx->sim.reg(256)));

    // Reading 256 alone shows the new revision at once.
    const uint16_t revision = fx->sim.reg(256) + 3;
    fx->sim.setReg(256, revision);
    ui->addressInput->setValue(256);
    readShown(window);
    QCOMPARE(ui->FWVersDisplay->value(), int(revision));
}

// The list is modal, without parent, and gone when closed.
void TstDevScreen::unsavedListRunsModal()
{
    MainWindow window;
    QPointer<QDialog> seen;
    QObject* parent = &window;
    bool modal = false;
    QTimer::singleShot(0, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits("ListUnsavedParams"))
                seen = qobject_cast<QDialog*>(w);
        }
        if (seen) {
            parent = seen->parent();
            modal = seen->isModal();
            seen->reject();
        }
    });
    window.form()->list_unsaved->click();
    QVERIFY(modal);
    QCOMPARE(parent, nullptr);
    QVERIFY(seen.isNull());
}

void TstDevScreen::commandRegistersNeverUnsaved_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("typed");   // -1: Clear Faults, then Restore
    QTest::addColumn<int>("writesBySave");

    QTest::newRow("Clear Faults, then Restore") << 508 << -1.0 << 0;
    // Typed on the Dev Screen, its write refused by the controller.
    QTest::newRow("Dev Screen: Fault Clear") << 508 << 1.0 << 0;
    QTest::newRow("Dev Screen: Write Parameters to Flash") << 511 << 5.0 << 1;  // Save's own commit
    QTest::newRow("Dev Screen: Motor Discovery Mode") << 481 << 1.0 << 0;
    QTest::newRow("Dev Screen: Test Mode") << 480 << 1.0 << 0;
    QTest::newRow("Dev Screen: Load Firmware to Flash") << 510 << 1.0 << 0;
}

// A command register is sent only by the action that asks for it: after
// that action, or after its write failed, it is no unsaved edit (neither in
// the list nor on the Save buttons), and the next Save sends only the user's
// edit and its own commit.
void TstDevScreen::commandRegistersNeverUnsaved()
{
    QFETCH(int, address);
    QFETCH(double, typed);
    QFETCH(int, writesBySave);

    const bool clearFaults = typed < 0;
    if (clearFaults)
        fx->sim.setReg(FAULTS_ADDR, 0x0002);
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    kvtest::BoxAnswerer boxes;
    const auto idle = [link] {
        return link->getMode() == KestrovaineCom::ModeIdle && link->getWriteQueue().isEmpty()
            && link->getReadQueue().isEmpty();
    };

    fx->sim.clearLog();
    if (clearFaults) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->clearFaults->isEnabled(), 5000);
        ui->clearFaults->click();
        QTRY_COMPARE_WITH_TIMEOUT(kvtest::requestsCovering(fx->sim, 0x10, address), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QVERIFY(ui->restore->isEnabled());
        ui->restore->click();
    } else {
        ui->addressInput->setValue(address);
        ui->valueDisplay->setValue(typed);  // what a committed edit delivers
        QCOMPARE(device->getParameter(address)->getValue(), typed);
        QCOMPARE(fx->sim.command(QStringLiteral("exception 4 %1").arg(address).toStdString()), std::string("ok"));
        ui->write->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles, QStringList{ QStringLiteral("Write Fail") }, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(fx->sim.command("exception 0"), std::string("ok"));
    }
    QCoreApplication::processEvents();
    QVERIFY(!device->getUnsavedValues().contains(address));
    QCOMPARE(kvtest::unsavedListLines(window), QStringList());
    QCOMPARE(ui->numUnsaved->value(), 0);
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("Save Parameters"));

    // The user's own edit, then Save.
    Parameter* speed = device->getParameter(MAX_SPEED_ADDR);
    const double newSpeed = speed->getValue() - 1;
    ui->addressInput->setValue(MAX_SPEED_ADDR);
    ui->valueDisplay->setValue(newSpeed);
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>{ MAX_SPEED_ADDR });
    fx->sim.clearLog();
    QSignalSpy saved(link, &KestrovaineCom::flashSaveComplete);
    ui->saveParamsBasic->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, address), writesBySave);
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, MAX_SPEED_ADDR), 1);
    QCOMPARE(int(fx->sim.reg(MAX_SPEED_ADDR)), speed->getRegisterValue());
    QVERIFY(device->getUnsavedValues().isEmpty());
    QCOMPARE(boxes.titles, clearFaults ? QStringList() : QStringList{ QStringLiteral("Write Fail") });
}

void TstDevScreen::unsavedListShowsEachValueInItsScale_data()
{
    QTest::addColumn<int>("referred");       // its scale refers to this one
    QTest::addColumn<double>("referredValue");
    QTest::addColumn<int>("dependent");
    QTest::addColumn<double>("dependentValue");
    QTest::addColumn<QStringList>("lines");

    // The controller: 71 at 80 A, 154 at 20 A (raw 1024, 4096/80 to the ampere).
    QTest::newRow("Max Regen Phase Current by Max Phase Current")
        << 71 << 40.0 << 154 << 5.0
        << QStringList{ "71    Max Phase Current                  80      --->  40    A",
                        "154   Max Regen Phase Current            20      --->  5     A" };
    // The controller: 73 at 1000 W, 155 at 20 A (raw 3932); the PAS tab's
    // reference power follows the power limit.
    QTest::newRow("Max Battery Current by Max Power Limit")
        << 73 << 2000.0 << 155 << 30.0
        << QStringList{ "73    Max Power Limit                    1000    --->  2000  W",
                        "122   Reference PAS Power                1000    --->  2000  W",
                        "155   Max Battery Current                20      --->  30    A" };
}

// The user changes a register that another one's scale refers to, then the
// other one: the list shows the controller's value as the controller holds
// it (in the scale its own values give), and the new value in the new scale.
void TstDevScreen::unsavedListShowsEachValueInItsScale()
{
    QFETCH(int, referred);
    QFETCH(double, referredValue);
    QFETCH(int, dependent);
    QFETCH(double, dependentValue);
    QFETCH(QStringList, lines);

    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    QVERIFY(window.device()->getUnsavedValues().isEmpty());
    QVERIFY(kvtest::commitSpinValue(ui, referred, referredValue));
    QVERIFY(kvtest::commitSpinValue(ui, dependent, dependentValue));
    QVERIFY(window.device()->getUnsavedValues().contains(referred));
    QVERIFY(window.device()->getUnsavedValues().contains(dependent));
    QCOMPARE(kvtest::unsavedListLines(window), lines);
}

// A register outside the dictionary has no scale: Read shows the word the
// controller holds, 0 to 65535 (never the placeholder's -1, never a word
// with its high bit read as a sign), in the value box and in the log line.
void TstDevScreen::rawRegisterReadShowsTheWord_data()
{
    QTest::addColumn<int>("word");
    for (int word : { 0xBEEF, 0, 65534 })
        QTest::addRow("%d", word) << word;
}

void TstDevScreen::rawRegisterReadShowsTheWord()
{
    QFETCH(int, word);

    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    fx->sim.clearLog();
    for (int address : RAW_ADDRESSES) {
        QVERIFY(!device->getAllParameters().contains(address));
        fx->sim.setReg(address, uint16_t(word));

        showAddress(window, address);
        QCOMPARE(ui->addressInput->value(), address);
        QCOMPARE(ui->name->text(), QStringLiteral("invalid"));
        ui->clearButton->click();
        readShown(window);

        QCOMPARE(ui->valueDisplay->text(), QString::number(word));
        QCOMPARE(window.devScreen()->shownValueText(), QString::number(word));
        const QString line = lineOf(ui, address);
        QVERIFY2(line.endsWith(QStringLiteral(" - Value: ") + QString::number(word)), qPrintable(line));
    }
    QCOMPARE(device->getUnsavedValues(), (QMap<int, int>()));
    QCOMPARE(countWrites(fx->sim), 0);
}

// Every such address keeps its own word, though all share one placeholder
// parameter: showing one after reading another shows its own.
void TstDevScreen::rawRegistersKeepTheirOwnWords()
{
    fx->sim.setReg(RAW_IN_READ_ALL, 1111);
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    fx->sim.setReg(2047, 0xBEEF);
    fx->sim.setReg(2046, 65534);
    for (int address : { 2047, 2046 }) {
        showAddress(window, address);
        readShown(window);
    }
    // The read-all brought 1920's word; every later read-all reply stored
    // other words in the placeholder.
    const QList<std::pair<int, QString>> shown = { { RAW_IN_READ_ALL, QStringLiteral("1111") },
                                                   { 2047, QStringLiteral("48879") },
                                                   { 2046, QStringLiteral("65534") },
                                                   { 2045, QStringLiteral("not read") } };
    for (const auto& [address, text] : shown) {
        showAddress(window, address);
        QCOMPARE(ui->valueDisplay->text(), text);
    }
    QVERIFY2(lineOf(ui, 2047).endsWith(QStringLiteral(" - Value: 48879")), qPrintable(lineOf(ui, 2047)));
    QVERIFY2(lineOf(ui, 2046).endsWith(QStringLiteral(" - Value: 65534")), qPrintable(lineOf(ui, 2046)));
}

// A word typed for such a register is written exactly (a number beyond 0 to
// 65535 becomes the nearest word), with no commit; the write's log line shows
// it, and the box keeps showing it.
void TstDevScreen::rawRegisterSaveWritesTheTypedWord_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("word");
    QTest::newRow("0xBEEF") << 2047 << QStringLiteral("48879") << 0xBEEF;
    QTest::newRow("65534 (high bit set)") << 1000 << QStringLiteral("65534") << 65534;
    QTest::newRow("beyond 16 bits") << 1000 << QStringLiteral("70000") << 65535;
    QTest::newRow("below 0") << 1000 << QStringLiteral("-5") << 0;
}

void TstDevScreen::rawRegisterSaveWritesTheTypedWord()
{
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(int, word);

    fx->sim.setReg(address, 1234);
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    showAddress(window, address);
    readShown(window);
    QCOMPARE(ui->valueDisplay->text(), QStringLiteral("1234"));

    ui->valueDisplay->setFocus();
    ui->valueDisplay->selectAll();
    QTest::keyClicks(ui->valueDisplay, typed);
    QTest::keyClick(ui->valueDisplay, Qt::Key_Enter);
    QCOMPARE(ui->valueDisplay->text(), QString::number(word));
    QCOMPARE(int(fx->sim.reg(address)), 1234);   // nothing sent before Save

    fx->sim.clearLog();
    ui->clearButton->click();
    QSignalSpy done(window.linkEngine(), &KestrovaineCom::replyProcessed);
    ui->write->click();
    QTRY_COMPARE_WITH_TIMEOUT(int(fx->sim.reg(address)), word, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, 5000);
    QCOMPARE(countWrites(fx->sim), 1);
    QCOMPARE(kvtest::requestsCovering(fx->sim, 0x10, address), 1);
    QVERIFY(ui->replyText->toPlainText().contains(QStringLiteral("Write Res:")));
    const QString line = lineOf(ui, address);
    QVERIFY2(line.endsWith(QStringLiteral(" - Value: ") + QString::number(word)), qPrintable(line));
    QCOMPARE(ui->valueDisplay->text(), QString::number(word));
    // Read again: the controller's word, unchanged.
    readShown(window);
    QCOMPARE(ui->valueDisplay->text(), QString::number(word));
}

// Before any word is known, the box says the register was not read (a word
// is never -1) and Save sends nothing: it says so in the log instead.
void TstDevScreen::rawRegisterWithoutWordIsNotWritten()
{
    MainWindow window;
    QVERIFY(connectWindow(window));
    Ui::MainWindow* ui = window.form();
    showAddress(window, 2047);
    QCOMPARE(ui->valueDisplay->text(), QStringLiteral("not read"));
    QVERIFY(window.device()->getUnsavedValues().isEmpty());
    fx->sim.clearLog();
    ui->clearButton->click();
    ui->write->click();
    QCoreApplication::processEvents();
    QCOMPARE(countWrites(fx->sim), 0);
    QCOMPARE(logLines(ui),
             QStringList{ QStringLiteral("Nothing written to address 2047: no word to write (Read the register or "
                                         "type a word first)") });
}

QTEST_MAIN(TstDevScreen)
#include "tst_devscreen.moc"
