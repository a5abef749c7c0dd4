// The main window's firmware button: the bootloader key and boot-entry value
// come from the settings file and reach the controller; the file keeps them
// as they were.

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "firmwaretestsupport.h"
#include "fwgen.h"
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
};

QTEST_MAIN(TestFirmwareLauncher)
#include "tst_firmwarelauncher.moc"
