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
#include "parameterbinding.h"
#include "unsavedlist.h"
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
    void editForARejectedController_data();
    void editForARejectedController();
    void unsavedIdentityEditThroughAReconnection_data();
    void unsavedIdentityEditThroughAReconnection();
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

namespace {

// The rows of the editable tabs whose name carries the unsaved marker, as
// "address" or "address.bit".
QStringList markedRows(Ui::MainWindow* ui)
{
    QStringList rows;
    for (QWidget* content : { ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                              ui->temperatureParameters }) {
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            std::pair<int, int> key;
            if (ParameterBinding::containerKey(widget, &key) && kvtest::marked(widget))
                rows << (key.second < 0 ? QString::number(key.first)
                                        : QStringLiteral("%1.%2").arg(key.first).arg(key.second));
        }
    }
    rows.sort();
    rows.removeDuplicates();
    return rows;
}

// The answered writes to the simulator other than of the access code.
QStringList settingsWritten(const ksim::Simulator& sim)
{
    QStringList writes = kvtest::answeredWrites(sim);
    writes.removeIf([](const QString& write) { return write.startsWith(QStringLiteral("509=")); });
    return writes;
}

} // namespace

void TstFirmwareCheckEdits::editForARejectedController_data()
{
    // The rejected controller's image: the default one over which its
    // firmware revision is loaded (every word within its limits), or a blank
    // one (many words outside their limits, which the program corrects).
    QTest::addColumn<bool>("blankImage");
    // It refuses a block of its first read-all, so the user may edit before
    // it is read whole; or it is read whole (and rejected) at once.
    QTest::addColumn<bool>("refusedFirst");
    QTest::addColumn<bool>("usersEdit");
    QTest::newRow("default image, edit") << false << true << true;
    QTest::newRow("default image, refused first, no edit") << false << true << false;
    QTest::newRow("default image, rejected at once") << false << false << false;
    QTest::newRow("blank image, edit") << true << true << true;
    QTest::newRow("blank image, refused first, no edit") << true << true << false;
    QTest::newRow("blank image, rejected at once") << true << false << false;
}

// A controller found on another port is refused at first (a read-all that
// fails), so the user's edit made meanwhile is its own; then it is read
// whole and fails the firmware check. The report ("Hardware Error") lets its
// port go; the edit goes with it, and the box says why: the controller was
// read, and is not supported. The register shows the controller's word
// again, unmarked, and nothing is asked about on closing. The corrections
// the program made to its words outside their limits are no unsaved
// changes either: there is no controller they are for. The good controller
// picked again receives nothing.
void TstFirmwareCheckEdits::editForARejectedController()
{
    QFETCH(bool, blankImage);
    QFETCH(bool, refusedFirst);
    QFETCH(bool, usersEdit);

    rig::Rig r;
    r.addSimulator();
    ksim::Simulator& rejected = r.addSimulator({ QStringLiteral("rev_5999_refused.txt") }, !blankImage);
    if (refusedFirst)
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
    if (refusedFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(window.controllerCountsConnected() && !readDone.isEmpty(), LIMIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Read Fail")), 1, LIMIT_MS);
        QVERIFY(!device->isIdentified());
        if (usersEdit) {
            QVERIFY(kvtest::commitSpinValue(ui, WALK_SPEED, 8.0));
            QVERIFY(device->getUnsavedValues().contains(WALK_SPEED));
        }
        QCOMPARE(rejected.command("exception 0"), std::string("ok"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Hardware Error")), 1, LIMIT_MS);
    if (usersEdit)
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(QStringLiteral("Unsaved Changes Discarded")), 1, LIMIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window.firmwareCheck()->isReportPending() && !QApplication::activeModalWidget(),
                             LIMIT_MS);
    QCoreApplication::processEvents();

    QString text;
    for (const rig::SeenBox& box : answerer.seen) {
        if (box.title == QStringLiteral("Unsaved Changes Discarded"))
            text = box.text;
    }
    QCOMPARE(text, usersEdit ? QStringLiteral("1 unsaved change was discarded: it was made for a controller whose "
                                              "firmware or model this program does not support, and that "
                                              "controller is no longer connected.")
                             : QString());
    QVERIFY(!window.controllerCountsConnected());
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), blankImage ? 0 : WALK_READ);
    QCOMPARE(markedRows(ui), QStringList());
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(ui->numUnsaved->value(), 0);
    QCOMPARE(ui->saveParamsBasic->text(), QStringLiteral("Save Parameters"));
    QCOMPARE(kvtest::unsavedListLines(window), QStringList());
    QCOMPARE(kvtest::closeQuestionCount(window), 0);

    // The good controller again: its own words, nothing unsaved.
    readDone.clear();
    r.pick(0);
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    waitIdentified(r);
    QCOMPARE(device->getParameter(WALK_SPEED)->getRegisterValue(), WALK_READ);
    QCOMPARE(markedRows(ui), QStringList());
    QCOMPARE(device->getUnsavedValues().keys(), QList<int>());
    QCOMPARE(kvtest::closeQuestionCount(window), 0);
    // Nothing reached either controller but the closing of the access
    // level each connection begins with.
    QCOMPARE(settingsWritten(r.sim(0)), QStringList());
    QCOMPARE(settingsWritten(rejected), QStringList());
    QCOMPARE(kvtest::requestsCovering(r.sim(0), 0x10, WALK_SPEED), 0);
    QCOMPARE(kvtest::requestsCovering(rejected, 0x10, WALK_SPEED), 0);
}

void TstFirmwareCheckEdits::unsavedIdentityEditThroughAReconnection_data()
{
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("model");
    // The register the user edits on the Dev Screen (access level 3 open)
    // and never writes, and the value typed.
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("typed");
    // A V4 Z9 rated 130 A (237 = 257): 513 names a V4 L10, whose rating of
    // 96 A or more the current-rating repair lowers to 95 A.
    QTest::newRow("V4 Z9, hardware version 513 typed")
        << QStringList{} << QStringLiteral("Mirovander V4 Z9") << 237 << 513.0;
    // An older Mirovander rated 60 A: 110 A names a Mirovander L10.
    QTest::newRow("Mirovander, rating 110 A typed")
        << QStringList{ QStringLiteral("model_mirovander.txt") } << QStringLiteral("Mirovander") << 0 << 110.0;
}

// The controller's model and its repairs are judged from the words it
// reported: an unsaved edit of its hardware version or of its current rating
// changes neither its model nor which controller it is. The controller falls
// silent until the window counts it lost and answers again: the read-all of
// the reconnection finds the same controller, the same model, no repair to
// make, and the edit still in view, unsaved. Nothing is written but the
// close of the access level, and no box opens.
void TstFirmwareCheckEdits::unsavedIdentityEditThroughAReconnection()
{
    QFETCH(QStringList, profiles);
    QFETCH(QString, model);
    QFETCH(int, address);
    QFETCH(double, typed);

    rig::Rig r;
    ksim::Simulator& sim = r.addSimulator(profiles);
    sim.setAccessCode(rig::DEFAULT_CODE);
    MainWindow& window = r.makeWindow();
    Ui::MainWindow* ui = window.form();
    Kestrovaine* device = window.device();
    KestrovaineCom* link = window.linkEngine();
    rig::ModalAnswerer answerer;
    r.connectTo();
    waitIdentified(r);
    QCOMPARE(device->getControllerType().name, model);
    const int word = sim.reg(address);

    ui->AccessLevelBox->setCheckState(Qt::Checked);
    r.waitIdle();
    QCOMPARE(int(sim.reg(509)), rig::DEFAULT_CODE);
    ui->tabWidget->setCurrentIndex(window.tabIndices().devScreen);
    ui->addressInput->setValue(address);
    QVERIFY(ui->valueDisplay->isEnabled());
    ui->valueDisplay->setValue(typed);
    QCOMPARE(device->getParameter(address)->getValue(), typed);
    QVERIFY(device->getUnsavedValues().contains(address));

    sim.clearLog();
    QSignalSpy another(device, &Kestrovaine::anotherControllerIdentified);
    QSignalSpy readDone(link, &KestrovaineCom::readAllComplete);
    QCOMPARE(sim.command("noreply on"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.controllerCountsConnected(), LIMIT_MS);
    QVERIFY(!device->isIdentified());
    QCOMPARE(sim.command("noreply off"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!readDone.isEmpty(), LIMIT_MS);
    waitIdentified(r);
    QCoreApplication::processEvents();

    QCOMPARE(another.size(), 0);
    QCOMPARE(device->getControllerType().name, model);
    QStringList titles;
    for (const rig::SeenBox& box : answerer.seen)
        titles << box.title;
    QCOMPARE(titles, QStringList());
    // The edit stays in view, unsaved; the controller keeps its word.
    QCOMPARE(device->getParameter(address)->getValue(), typed);
    QVERIFY(device->getUnsavedValues().contains(address));
    QCOMPARE(int(sim.reg(address)), word);
    QCOMPARE(int(sim.flashReg(address)), word);
    // The reconnection wrote only the close of the access level.
    for (const QString& frame : rig::describe(rig::writeFrames(sim)))
        QCOMPARE(frame, QStringLiteral("509:0"));
    QVERIFY2(sim.invariantBreaches().empty(), sim.invariantReport().c_str());
}

QTEST_MAIN(TstFirmwareCheckEdits)
#include "tst_firmwarecheckedits.moc"
