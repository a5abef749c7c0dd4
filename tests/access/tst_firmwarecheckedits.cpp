// The user's unsaved edits through what the firmware check does to a
// controller: the V4 serial-swap repair rewrites its identity registers (the
// same controller, read again after a power cycle or by the user's Read, is
// still the one the edit was made for), and a controller the check rejects
// takes with it the edits made for it, with a box that names why.

#include "accessrig.h"

#include <QAction>
#include <QPushButton>

#include "askedonclose.h"
#include "boundrows.h"
#include "connectedwindow.h"
#include "firmwarecheck.h"
#include "parameter.h"
#include "ui_mainwindow.h"

namespace {

constexpr int LIMIT_MS = 20000;
// Reverse/Walk Speed: 6 km/h (raw 1536) on every controller; the user
// types 8 (raw 2048).
constexpr int WALK_SPEED = 230;
constexpr int WALK_READ = 1536;
constexpr int WALK_EDIT = 2048;

void waitIdentified(rig::Rig& r)
{
    MainWindow& window = *r.window;
    KestrovaineCom* link = window.linkEngine();
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && window.device()->isIdentified()
                                 && link->lastReadAllSucceeded() && !link->isReadAllQueued(),
                             LIMIT_MS);
    r.waitIdle();
}

} // namespace

class TstFirmwareCheckEdits : public QObject
{
    Q_OBJECT

private slots:
    void v4SwapRepairedThenReadAgain_data();
    void v4SwapRepairedThenReadAgain();
    void editForARejectedController();
};

void TstFirmwareCheckEdits::v4SwapRepairedThenReadAgain_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("serial");
    // "power cycle": the controller falls silent until the window counts it
    // lost, and comes back switched off and on; "Read": the user's Read;
    // "silent after the commit": the controller falls silent once it has
    // answered the commit's request (the repair is never read back), the
    // user edits while it is lost, and it comes back switched off and on.
    QTest::addColumn<QString>("how");
    for (const char* how : { "power cycle", "Read", "silent after the commit" }) {
        QTest::addRow("513 mark, %s", how) << "fixup_v4_swap.txt" << 1100 << QString::fromLatin1(how);
        QTest::addRow("2 mark, %s", how) << "fixup_v4_swap_mark2.txt" << 1301 << QString::fromLatin1(how);
    }
}

// The repair writes 237 = 513 and the old 237 into 238, and commits. The
// controller read again is the same one: no box, the model stays the one its
// repaired identity names, and the user's edit stays in view, marked.
void TstFirmwareCheckEdits::v4SwapRepairedThenReadAgain()
{
    QFETCH(QString, profile);
    QFETCH(int, serial);
    QFETCH(QString, how);

    rig::Rig r;
    ksim::Simulator& sim = r.addSimulator({ profile });
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    rig::ModalAnswerer answerer;
    const bool readBack = how != "silent after the commit";
    const QString model = QStringLiteral("Mirovander V4 L10");
    if (!readBack)
        sim.setWriteTrap(511);
    r.connectTo();
    if (readBack) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Notice")), 1, LIMIT_MS);
        r.waitIdle();
        // The model follows the repaired identity at once.
        QCOMPARE(device->getControllerType().name, model);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sim.faults().noReply, LIMIT_MS);
        // A silent commit is polled ten times, each with its resends.
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), 60000);
    }
    QCOMPARE(int(sim.flashReg(237)), 513);
    QCOMPARE(int(sim.flashReg(238)), serial);

    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), WALK_EDIT);
    QVERIFY(device->getUnsavedValues().contains(WALK_SPEED));

    QSignalSpy readDone(window.linkEngine(), &KestrovaineCom::readAllComplete);
    if (!readBack) {
        sim.powerCycle();
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
    } else if (how == "power cycle") {
        QCOMPARE(sim.command("noreply on"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
        sim.powerCycle();
        QCOMPARE(sim.command("noreply off"), std::string("ok"));
    } else {
        QVERIFY(ui->readAll->isEnabled());
        ui->readAll->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    waitIdentified(r);
    QCoreApplication::processEvents();

    QStringList titles;
    for (const rig::SeenBox& box : answerer.seen)
        titles << box.title;
    // Without the read-back, no notice; the commit left unanswered is
    // reported as ever.
    QCOMPARE(titles, QStringList{ readBack ? QStringLiteral("Notice") : QStringLiteral("Save to Flash Fail") });
    QCOMPARE(device->getControllerType().name, model);
    QCOMPARE(device->getParameter(237)->getRegisterValue(), 513);
    QCOMPARE(device->getParameter(238)->getRegisterValue(), serial);
    // The user's Read shows the controller's value; after a power cycle the
    // edit, never sent, is still the user's.
    const bool kept = how != "Read";
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), kept ? WALK_EDIT : WALK_READ);
    QCOMPARE(kvtest::marked(kvtest::row(ui, WALK_SPEED)), kept);
    // The repair whose commit was never confirmed stays marked too: the
    // program cannot know whether the controller's flash took it.
    QList<int> unsaved;
    if (kept)
        unsaved = readBack ? QList<int>{ WALK_SPEED } : QList<int>{ WALK_SPEED, 237, 238 };
    QCOMPARE(device->getUnsavedValues().keys(), unsaved);
    QCOMPARE(kvtest::closeQuestionCount(window), int(unsaved.size()));
}

// A controller found on another port is refused at first (a read-all that
// fails), so the user's edit made meanwhile is its own; then it is read
// whole and fails the firmware check. The report ("Hardware Error") lets its
// port go; the edit goes with it, and the box says why: the controller was
// read, and is not supported. The register shows the controller's word
// again, unmarked, and nothing is asked about on closing.
void TstFirmwareCheckEdits::editForARejectedController()
{
    rig::Rig r;
    r.addSimulator();
    ksim::Simulator& rejected = r.addSimulator({ QStringLiteral("rev_5999_refused.txt") });
    QCOMPARE(rejected.command("exception 2 130"), std::string("ok"));
    MainWindow& window = r.makeWindow();
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    rig::ModalAnswerer answerer;
    r.connectTo(0);
    waitIdentified(r);

    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    r.pick(1);
    QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && !readDone.isEmpty(), LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Read Fail")), 1, LIMIT_MS);
    QVERIFY(!device->isIdentified());
    QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
    QVERIFY(device->getUnsavedValues().contains(WALK_SPEED));

    QCOMPARE(rejected.command("exception 0"), std::string("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Hardware Error")), 1, LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Unsaved Changes Discarded")), 1, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareCheck()->isReportPending() && !QApplication::activeModalWidget(),
                             LIMIT_MS);
    QCoreApplication::processEvents();

    QString text;
    for (const rig::SeenBox& box : answerer.seen) {
        if (box.title == QStringLiteral("Unsaved Changes Discarded"))
            text = box.text;
    }
    QCOMPARE(text, QStringLiteral("1 unsaved change was discarded: it was made for a controller whose firmware "
                                  "or model this program does not support, and that controller is no longer "
                                  "connected."));
    QVERIFY(!window.controllerCountsConnected());
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), WALK_READ);
    QVERIFY(!kvtest::marked(kvtest::row(ui, WALK_SPEED)));
    QVERIFY(!device->getUnsavedValues().contains(WALK_SPEED));
    QCOMPARE(kvtest::closeQuestionCount(window), 0);
    // Nothing of the edit reached either controller.
    QCOMPARE(kvtest::requestsCovering(r.sim(0), 0x10, WALK_SPEED), 0);
    QCOMPARE(kvtest::requestsCovering(rejected, 0x10, WALK_SPEED), 0);
}

QTEST_MAIN(TstFirmwareCheckEdits)
#include "tst_firmwarecheckedits.moc"
