// What the controller's flash holds, kept apart from what its working memory
// holds, through the window: a register is unsaved ("**") while the value
// shown or the value the controller runs differs from flash, whoever changed
// it, and Save commits it. A controller lost and found again keeps only what
// the user changed and never sent; everything else is what it reports then.
// Everything runs through the main window against the simulated controller.

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

#include "boundrows.h"
#include "askedonclose.h"
#include "connectedwindow.h"
#include "unsavedlist.h"
#include "wizardinwindow.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Maximum Speed (32.0 km/h on the controller, raw 8192) and Ls (250 uH).
constexpr int SPEED = 229;
constexpr int LS = 74;
// Current Regulator Bandwidth (2000 on the controller).
constexpr int BANDWIDTH = 51;

// Registers whose marks and values the rows look at: those above, and what a
// spinning test changes (Kv, the sensor type, the hall offset and sectors).
QList<int> watchedRegisters()
{
    QList<int> out{ BANDWIDTH, 72, LS, 77 };
    for (int address = 79; address <= 87; ++address)
        out << address;
    out << SPEED;
    return out;
}

// Register -> value shown (display units).
using Shown = QMap<int, double>;

using kvtest::marked;
using kvtest::row;

} // namespace

class TstFlashRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unsavedWhileFlashDiffers_data();
    void unsavedWhileFlashDiffers();

private:
    // Clicks the button and waits until the link has worked off what it set going.
    void press(MainWindow& window, QPushButton* button);
    // The window counts the controller lost, it falls silent.
    void lose(MainWindow& window);
    // The controller answers again; waits until the window has found it and
    // its read-all (with what follows it) is over.
    void find(MainWindow& window);
    // The autotune's spinning test, launched from its wizard, to its end.
    void spin(MainWindow& window);

    std::unique_ptr<kvtest::ControllerFixture> fx;
};

void TstFlashRecord::init()
{
    fx = std::make_unique<kvtest::ControllerFixture>();
    QVERIFY(fx->start(kvtest::uniquePortName(QStringLiteral("ttyFlash"))));
}

void TstFlashRecord::cleanup()
{
    fx.reset();
}

void TstFlashRecord::press(MainWindow& window, QPushButton* button)
{
    KestrovaineCom* link = window.linkEngine();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), LIMIT_MS);
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!link->isReadAllQueued() && link->getMode() == KestrovaineCom::ModeIdle
                                 && link->getReadQueue().isEmpty() && link->getWriteQueue().isEmpty(),
                             LIMIT_MS);
    QCoreApplication::processEvents();
}

void TstFlashRecord::lose(MainWindow& window)
{
    QCOMPARE(fx->sim.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
}

void TstFlashRecord::find(MainWindow& window)
{
    KestrovaineCom* link = window.linkEngine();
    QCOMPARE(fx->sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->lastReadAllSucceeded() && !link->isReadAllQueued(), LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    QCoreApplication::processEvents();
}

void TstFlashRecord::spin(MainWindow& window)
{
    wizardtest::inWizard(window, [&](AutotuneWizard* wizard) {
        QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
        QVERIFY(wizardtest::press(wizard, QStringLiteral("Next >")));
        QVERIFY(wizardtest::press(wizard, QStringLiteral("Launch Motor Spinning Test")));
        QTRY_VERIFY_WITH_TIMEOUT(!wizard->isIdle(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(wizard->isIdle(), LIMIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(window.linkEngine()->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);
    });
}

void TstFlashRecord::unsavedWhileFlashDiffers_data()
{
    // Steps: "type ADDR VALUE" (a value committed in the register's row),
    // "save", "read" (Read Parameters), "readone ADDR" (the Dev Screen's Read
    // of the register), "restore", "sim COMMAND" (on the
    // controller's control channel), "word ADDR VALUE" (the controller
    // changes its working memory itself, as its discovery does), "spin" (the
    // autotune's spinning test), "lose" (the controller falls silent until
    // the window counts it lost), "find" (it answers again and is read),
    // "marked ADDR" (the register's row is marked now).
    QTest::addColumn<QStringList>("steps");
    // Boxes the steps open, by title.
    QTest::addColumn<QStringList>("boxes");
    // Registers then shown "**", with the value shown (display units).
    QTest::addColumn<Shown>("unsaved");
    // The unsaved list's lines, by register.
    QTest::addColumn<QStringList>("lines");
    // The write requests Save then sends ("FIRST=WORDS"): the values, the
    // commit's request to write flash (511 = 32767) and the access level
    // closed after it (509 = 0).
    QTest::addColumn<QStringList>("saveWrites");
    const QString commit = QStringLiteral("511=32767; 509=0");
    const QStringList speedLine{ "229   Maximum Speed                      32      --->  41    km/h" };

    QTest::newRow("commit refused by the turning motor, then Read")
        << QStringList{ "type 229 41", "sim mode running", "save", "read" } << QStringList{ "Save Error" }
        << Shown{ { SPEED, 41.0 } } << speedLine << QStringList{ "229=10496", commit };
    QTest::newRow("flash failed, then Read")
        << QStringList{ "type 229 41", "sim mode flashfail", "save", "read" } << QStringList{ "Save to Flash Fail" }
        << Shown{ { SPEED, 41.0 } } << speedLine << QStringList{ "229=10496", commit };
    // The controller runs 41: Restore shows flash's 32, and Save must send it.
    QTest::newRow("commit refused, then Restore")
        << QStringList{ "type 229 41", "sim mode running", "save", "restore" } << QStringList{ "Save Error" }
        << Shown{ { SPEED, 32.0 } }
        << QStringList{ "229   Maximum Speed                      41      --->  32    km/h" }
        << QStringList{ "229=8192", commit };
    QTest::newRow("commit refused, switched off and on, Read")
        << QStringList{ "type 229 41", "sim mode running", "save", "sim powercycle", "read" }
        << QStringList{ "Save Error" } << Shown{} << QStringList{} << QStringList{};
    QTest::newRow("the controller changed Ls itself, then Read")
        << QStringList{ "word 74 415", "read" } << QStringList{} << Shown{ { LS, 415.0 } }
        << QStringList{ "74    Ls                                 250     --->  415   uH" }
        << QStringList{ "74=415", commit };
    QTest::newRow("the controller changed Ls, the user set it back")
        << QStringList{ "word 74 415", "read", "type 74 250" } << QStringList{} << Shown{ { LS, 250.0 } }
        << QStringList{ "74    Ls                                 415     --->  250   uH" }
        << QStringList{ "74=250", commit };
    QTest::newRow("the controller changed Ls, switched off and on, Read")
        << QStringList{ "word 74 415", "read", "sim powercycle", "read" } << QStringList{} << Shown{}
        << QStringList{} << QStringList{};

    // Lost and found again: what the user changed and never sent is kept;
    // what was sent, or only read, is what the controller reports now.
    QTest::newRow("commit refused, lost and found")
        << QStringList{ "type 229 41", "sim mode running", "save", "lose", "find" } << QStringList{ "Save Error" }
        << Shown{ { SPEED, 41.0 } } << speedLine << QStringList{ "229=10496", commit };
    // Switched off and on as a rider does: silent, power-cycled, answering.
    // The controller runs its flash again; what it ran and never committed
    // is the user's unsaved change again, for Save to send.
    QTest::newRow("commit refused, switched off and on while lost")
        << QStringList{ "type 229 41", "sim mode running", "save", "marked 229", "lose", "sim powercycle", "find" }
        << QStringList{ "Save Error" } << Shown{ { SPEED, 41.0 } } << speedLine
        << QStringList{ "229=10496", commit };
    QTest::newRow("spinning test's commit refused, switched off and on while lost")
        << QStringList{ "sim mode running", "spin", "marked 72", "lose", "sim powercycle", "find" }
        << QStringList{ "Save Error" }
        << Shown{ { 72, 11.0 }, { 81, 2.0 }, { 82, 4.0 }, { 83, 3.0 }, { 84, 0.0 }, { 85, 1.0 }, { 86, 5.0 } }
        << QStringList{ "72    Kv                                 7.5     --->  11    RPM/V",
                        "81    Hall Sector[1]                     0       --->  2     ",
                        "82    Hall Sector[2]                     2       --->  4     ",
                        "83    Hall Sector[3]                     1       --->  3     ",
                        "84    Hall Sector[4]                     4       --->  0     ",
                        "85    Hall Sector[5]                     5       --->  1     ",
                        "86    Hall Sector[6]                     3       --->  5     " }
        << QStringList{ "72=528", "81=2,4,3,0,1,5", commit };
    QTest::newRow("typed and never sent, switched off and on while lost")
        << QStringList{ "type 229 41", "lose", "sim powercycle", "find" } << QStringList{}
        << Shown{ { SPEED, 41.0 } } << speedLine << QStringList{ "229=10496", commit };
    // Only read: the controller ran 0 without keeping it, then 2000 again.
    // (A Read Parameters that finds a word kept in flash that the controller
    // was never known to hold reads another controller: the register alone
    // is read.)
    QTest::newRow("the controller changed a word and set it back, lost and found")
        << QStringList{ "word 51 0", "readone 51", "marked 51", "word 51 2000", "lose", "find" } << QStringList{}
        << Shown{} << QStringList{} << QStringList{};
}

void TstFlashRecord::unsavedWhileFlashDiffers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, boxes);
    QFETCH(Shown, unsaved);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, saveWrites);
    MainWindow window;
    kvtest::BoxAnswerer answerer;
    QVERIFY(fx->connectWindow(window, kvtest::Ready::ValuesValid));
    ksim::Simulator& sim = fx->sim;
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    QTRY_VERIFY_WITH_TIMEOUT(link->getMode() == KestrovaineCom::ModeIdle, LIMIT_MS);

    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == "type") {
            QVERIFY2(kvtest::commitSpinValue(ui, words.at(1).toInt(), words.at(2).toDouble()), qPrintable(step));
        } else if (step == "save") {
            press(window, ui->saveParamsBasic);
        } else if (step == "read") {
            press(window, ui->readAll);
        } else if (words.first() == "readone") {
            ui->addressInput->setValue(words.at(1).toInt());
            press(window, ui->read);
        } else if (step == "restore") {
            press(window, ui->restore);
        } else if (words.first() == "sim") {
            QCOMPARE(sim.command(step.mid(4).toStdString()), std::string("ok"));
        } else if (words.first() == "word") {
            sim.setReg(words.at(1).toInt(), quint16(words.at(2).toInt()));
        } else if (step == "spin") {
            spin(window);
        } else if (step == "lose") {
            lose(window);
        } else if (step == "find") {
            find(window);
        } else if (words.first() == "marked") {
            QVERIFY2(marked(row(ui, words.at(1).toInt())), qPrintable(step));
        }
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.titles, boxes, LIMIT_MS);

    // What is marked follows what differs from flash, whoever changed it.
    const auto keysText = [](const QList<int>& keys) {
        QStringList texts;
        for (int key : keys)
            texts << QString::number(key);
        return texts.join(QLatin1Char(' '));
    };
    QCOMPARE(keysText(device->getUnsavedValues().keys()), keysText(unsaved.keys()));
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        QCOMPARE(device->getParameter(it.key())->getValue(), it.value());
        // The hall sectors have no row in the tabs: the unsaved list shows them.
        if (QWidget* container = row(ui, it.key()))
            QVERIFY2(marked(container), qPrintable(QString::number(it.key())));
    }
    for (int address : watchedRegisters()) {
        if (!unsaved.contains(address))
            QVERIFY2(!marked(row(ui, address)), qPrintable(QString::number(address)));
    }
    QCOMPARE(ui->numUnsaved->value(), int(unsaved.size()));
    QCOMPARE(kvtest::unsavedListLines(window), lines);
    QCOMPARE(kvtest::closeQuestionCount(window), int(unsaved.size()));

    // The controller back to normal, Save sends and commits what is shown.
    QCOMPARE(sim.command("mode normal"), std::string("ok"));
    answerer.titles.clear();
    sim.clearLog();
    QSignalSpy committed(link, &KestrovaineCom::flashSaveComplete);
    press(window, ui->saveParamsBasic);
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), unsaved.isEmpty() ? 0 : 1, LIMIT_MS);
    QCOMPARE(kvtest::answeredWrites(sim).join(QLatin1String("; ")), saveWrites.join(QLatin1String("; ")));
    QVERIFY(device->getUnsavedValues().isEmpty());
    for (int address : watchedRegisters()) {
        const int shown = device->getParameter(address)->getRegisterValue();
        QCOMPARE(int(sim.flashReg(address)), shown);
        QCOMPARE(int(sim.reg(address)), shown);
        QVERIFY2(!marked(row(ui, address)), qPrintable(QString::number(address)));
    }
    QCOMPARE(answerer.titles, QStringList());
}

QTEST_MAIN(TstFlashRecord)
#include "tst_flashrecord.moc"
