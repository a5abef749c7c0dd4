// The main window's firmware button: the bootloader key and boot-entry value
// come from the settings file and reach the controller; the file keeps them
// as they were. While an update runs the connection monitor stays silent;
// afterwards it finds the power-cycled controller again.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "connectedwindow.h"
#include "connectioncheck.h"
#include "firmwaretestsupport.h"
#include "fwgen.h"
#include "kestrovainecom.h"
#include "kestrovaine.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

class TestFirmwareLauncher : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;

    QString settingsPath() const { return dir->filePath(QStringLiteral("resources/preferences.ini")); }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("resources")));
    }

    void cleanup()
    {
        QDir::setCurrent(previousDir);
        dir.reset();
    }

    void settingsReachTheController_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("entryFrame");
        const QString defaultEntry = QStringLiteral("01 10 01 FE 00 01 02 B0 07 97 4C");
        QTest::newRow("absent: the built-in defaults")
            << QString() << QStringList() << QStringList() << defaultEntry;
        QTest::newRow("both set")
            << QStringLiteral("bootloaderKey=00112233445566778899aabbccddeeff\nbootEntryValue=0x1234\n")
            << QStringList{"boot key 00112233445566778899AABBCCDDEEFF", "boot entryvalue 0x1234"} << QStringList()
            << QStringLiteral("01 10 01 FE 00 01 02 12 34 AE 39");
        QTest::newRow("decimal entry value") << QStringLiteral("bootEntryValue=4660\n")
                                             << QStringList{"boot entryvalue 0x1234"} << QStringList()
                                             << QStringLiteral("01 10 01 FE 00 01 02 12 34 AE 39");
        QTest::newRow("malformed: the built-in defaults")
            << QStringLiteral("bootloaderKey=00112233\nbootEntryValue=70000\n") << QStringList()
            << QStringList{"Settings: \"bootloaderKey\" is not 32 hex digits; the built-in key is used",
                           "Settings: \"bootEntryValue\" is not a number from 0 to 65535; the built-in value is used"}
            << defaultEntry;
    }

    void settingsReachTheController()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, simulator);
        QFETCH(QStringList, warnings);
        QFETCH(QString, entryFrame);

        const QByteArray content = QStringLiteral("[General]\nfirstRun=false\n%1").arg(settings).toUtf8();
        {
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        ksim::Simulator sim;
        std::string error;
        QVERIFY2(sim.start(dir->filePath(QStringLiteral("ttyFW")).toStdString(), &error), error.c_str());
        sim.setReg(256, 6025);
        for (const QString& c : simulator)
            QCOMPARE(QString::fromStdString(sim.command(c.toStdString())), QStringLiteral("ok"));

        for (const QString& w : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
        auto window = std::make_unique<MainWindow>();
        window->linkEngine()->setCurrentPortName(QString::fromStdString(sim.portPath()));
        FirmwareUpdater* updater = window->findChild<FirmwareUpdater*>();
        QVERIFY(updater);
        fwtest::BoxDriver driver;
        driver.answer(fwtest::CHOOSE, QStringLiteral("6.025"));
        updater->setModalRunner(driver.runner());

        window->form()->FWUpdateButton->setEnabled(true);
        window->form()->FWUpdateButton->click();

        QStringList texts;
        for (const fwtest::Box& b : driver.boxes)
            texts << b.text;
        QCOMPARE(texts, (QStringList{fwtest::chooseText(), fwtest::warningText("6.025"),
                                     fwtest::successText("6.025")}));
        QStringList entries;
        for (const ksim::LogEntry& e : sim.log()) {
            if (e.note == "boot entry")
                entries << QString::fromStdString(ksim::toHex(e.request));
        }
        QCOMPARE(entries, QStringList{entryFrame});
        const fwgen::Image image = fwgen::syntheticImage(6025);
        const std::vector<uint8_t> flash = sim.bootloader().flash(image.base, size_t(image.bytes.size()));
        QVERIFY(QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size())) == image.bytes);

        // The settings file is left as it was.
        window->settingsFile()->sync();
        window.reset();
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    // With the connection monitor running: no connection check reaches the
    // line while the update holds the port (not even while a question stays
    // open for several monitor periods), and once the update is over the
    // monitor takes up its checks again: the controller, still in its
    // bootloader, is lost, and found again after its power cycle, then read
    // whole. The button is clicked right after a check's last request, or
    // while one of the check's requests is out: the hand-over ends that
    // request quietly (no failure box, no reply processed while the updater
    // runs, nothing sent later).
    void monitorSilentWhileUpdating_data()
    {
        // The check's request out when the button is clicked: none, the live
        // block, or the identity read.
        QTest::addColumn<QString>("inFlight");
        QTest::newRow("right after a check's last request") << QString();
        QTest::newRow("a check's live block out") << QStringLiteral("live block");
        QTest::newRow("a check's identity read out") << QStringLiteral("identity read");
    }

    void monitorSilentWhileUpdating()
    {
        QFETCH(QString, inFlight);
        {
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nfirstRun=false\n");
        }
        ksim::Simulator sim;
        std::string error;
        const QString simPath = dir->filePath(QStringLiteral("ttyMon"));
        QVERIFY2(sim.start(simPath.toStdString(), &error), error.c_str());
        sim.setReg(256, 6025);
        qputenv("KESTROVAINE_EXTRA_PORTS", QString::fromStdString(sim.portPath()).toLocal8Bit());

        auto window = std::make_unique<MainWindow>();
        Ui::MainWindow* ui = window->form();
        kvtest::BoxAnswerer windowBoxes;
        window->initControllerConnectionMonitor();
        QComboBox* ports = window->portSelector();
        ports->setCurrentIndex(ports->findText(QString::fromStdString(sim.portPath())));
        QTRY_VERIFY_WITH_TIMEOUT(window->controllerCountsConnected(), 10000);
        // The new connection's read-all holds the button until it is done.
        QTRY_VERIFY_WITH_TIMEOUT(ui->FWUpdateButton->isEnabled(), 30000);

        FirmwareUpdater* updater = window->findChild<FirmwareUpdater*>();
        QVERIFY(updater);
        fwtest::BoxDriver driver;
        driver.answer(fwtest::CHOOSE, QStringLiteral("6.025"));
        const FirmwareUpdater::ModalRunner answer = driver.runner();
        KestrovaineCom* link = window->linkEngine();
        const int lastIdentityRead = window->device()->identityReads().constLast().second;
        const auto lastRequestReads = [&](int address, int count) {
            const std::vector<ksim::LogEntry> log = sim.log();
            return !log.empty() && log.back().request.size() >= 6 && log.back().request[1] == 0x03
                && ((log.back().request[2] << 8) | log.back().request[3]) == address
                && (count < 0 || ((log.back().request[4] << 8) | log.back().request[5]) == count);
        };
        QSignalSpy replies(link, &KestrovaineCom::replyProcessed);
        const int baseTimeout = link->getTimeoutTime();
        if (inFlight.isEmpty()) {
            // Start right after a connection check's last request (its
            // identity read), so none is in flight.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !replies.isEmpty() && link->getMode() == KestrovaineCom::ModeIdle
                        && lastRequestReads(lastIdentityRead, -1);
                },
                10000));
        } else {
            // The controller answers late, within a reply time long enough
            // to wait for it: the click comes once the simulator has the
            // check's request and before its reply is due.
            link->setDefaultTimeout(2000);
            QCOMPARE(sim.command("delay 1000"), std::string("ok"));
            const bool liveBlock = inFlight == QLatin1String("live block");
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return link->getMode() == KestrovaineCom::ModeRead
                        && (liveBlock ? lastRequestReads(ConnectionCheck::FIRST_ADDR, ConnectionCheck::COUNT)
                                      : lastRequestReads(lastIdentityRead, -1));
                },
                15000));
            // What comes after the click is answered at once again.
            QCOMPARE(sim.command("delay 0"), std::string("ok"));
        }
        replies.clear();
        QSignalSpy portErrors(link, &KestrovaineCom::comConnectError);
        QSignalSpy lost(link, &KestrovaineCom::controllerDisconnected);
        QSignalSpy failures(link, &KestrovaineCom::comError);
        QSignalSpy reports(link, &KestrovaineCom::errorMessage);
        const size_t linesBeforeClick = sim.log().size();
        size_t linesBeforeWait = 0;
        size_t linesAfterWait = 0;
        updater->setModalRunner([&](QMessageBox* box) {
            if (box->text() == fwtest::chooseText()) {
                // Three monitor periods with the question open: longer than
                // the reply time of a request cut off by the hand-over.
                linesBeforeWait = sim.log().size();
                QTest::qWait(3000);
                linesAfterWait = sim.log().size();
            }
            answer(box);
        });

        ui->FWUpdateButton->click();
        link->setDefaultTimeout(baseTimeout);

        QStringList texts;
        for (const fwtest::Box& b : driver.boxes)
            texts << b.text;
        QCOMPARE(texts, (QStringList{fwtest::chooseText(), fwtest::warningText("6.025"),
                                     fwtest::successText("6.025")}));
        QVERIFY(linesBeforeWait > 0);
        QCOMPARE(linesAfterWait, linesBeforeWait);
        QCOMPARE(windowBoxes.titles.join(QStringLiteral(", ")), QString());
        QCOMPARE(reports.size(), 0);
        QCOMPARE(failures.size(), 0);
        QCOMPARE(portErrors.size(), 0);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(replies.size(), 0);
        // After the updater's revision read no Modbus read reached the line:
        // the rest of the run is boot entry and bootloader frames.
        const std::vector<ksim::LogEntry> lines = sim.log();
        const std::vector<uint8_t> versionRead = {0x01, 0x03, 0x01, 0x00, 0x00, 0x01, 0x85, 0xF6};
        QVERIFY(lines.size() > linesBeforeClick);
        QVERIFY(lines[linesBeforeClick].request == versionRead);
        const size_t runStart = linesBeforeClick;
        for (size_t i = runStart + 1; i < lines.size(); ++i) {
            const std::vector<uint8_t>& request = lines[i].request;
            QVERIFY2(!(request.size() >= 2 && request[0] == 0x01 && request[1] == 0x03),
                     ksim::toHex(request).c_str());
        }
        QVERIFY(sim.bootloader().finished());

        // The monitor checks again: the controller in its bootloader does not
        // answer them, until it is power-cycled.
        QTRY_VERIFY_WITH_TIMEOUT(!window->controllerCountsConnected(), 20000);
        QVERIFY(!window->device()->isIdentified());
        QSignalSpy readAllEnds(link, &KestrovaineCom::readAllComplete);
        sim.clearLog();
        sim.bootloader().powerCycle();
        QVERIFY(!sim.bootloader().active());
        QTRY_VERIFY_WITH_TIMEOUT(window->controllerCountsConnected(), 20000);
        // Found again, it is read whole: every range of a read-all reaches
        // it, and the read-all identifies it.
        QTRY_VERIFY_WITH_TIMEOUT(!readAllEnds.isEmpty(), 30000);
        QVERIFY(link->lastReadAllSucceeded());
        QVERIFY(window->device()->isIdentified());
        QList<std::pair<int, int> > read;
        for (const ksim::LogEntry& e : sim.log()) {
            if (e.answered && e.request.size() >= 6 && e.request[1] == 0x03)
                read.append({(e.request[4] << 8) | e.request[5], (e.request[2] << 8) | e.request[3]});
        }
        for (const std::pair<int, int>& request : KestrovaineCom::readAllRequests())
            QVERIFY2(read.contains(request), qPrintable(QStringLiteral("%1 from %2").arg(request.first).arg(request.second)));
        QTRY_VERIFY_WITH_TIMEOUT(ui->FWUpdateButton->isEnabled(), 30000);
        QCOMPARE(portErrors.size(), 0);
        QCOMPARE(windowBoxes.titles.join(QStringLiteral(", ")), QString());
        qunsetenv("KESTROVAINE_EXTRA_PORTS");
    }
};

QTEST_MAIN(TestFirmwareLauncher)
#include "tst_firmwarelauncher.moc"
