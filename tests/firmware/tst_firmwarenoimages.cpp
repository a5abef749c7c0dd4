// A build without firmware images: the run stops at its file step, before
// anything is written to register 510.

#include <QFile>
#include <QTest>

#include "firmwaretestsupport.h"

using fwtest::Rig;

class TestFirmwareNoImages : public QObject
{
    Q_OBJECT

private slots:
    void readErrorBeforeBootEntry_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("6.023") << "6.023";
        QTest::newRow("6.025") << "6.025";
    }

    void readErrorBeforeBootEntry()
    {
        QFETCH(QString, version);
        QVERIFY(!QFile::exists(QStringLiteral(":/FW_6023.ehx")));
        QVERIFY(!QFile::exists(QStringLiteral(":/FW_6025.ehx")));
        Rig rig;
        QVERIFY2(rig.ready(), qPrintable(rig.startError));
        rig.answer({QStringLiteral("Select the firmware version|") + version});

        rig.updater->updateFirmware();

        QCOMPARE(rig.texts(), (QStringList{fwtest::chooseText(), fwtest::readErrorText()}));
        QCOMPARE(rig.bootEntryWrites(), 0);
        // The revision read is all that reached the controller.
        QCOMPARE(int(rig.sim.log().size()), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(rig.sim.log().front().request.data()),
                            int(rig.sim.log().front().request.size())),
                 FirmwareUpdater::versionReadFrame());
        QVERIFY(!rig.updater->serialPort()->isOpen());
    }
};

QTEST_MAIN(TestFirmwareNoImages)
#include "tst_firmwarenoimages.moc"
