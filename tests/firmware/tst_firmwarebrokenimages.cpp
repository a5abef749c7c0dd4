// Images that cannot be parsed: the run stops with the parse messages,
// before anything is written to register 510.

#include <QTest>

#include "firmwaretestsupport.h"

using fwtest::Rig;

class TestFirmwareBrokenImages : public QObject
{
    Q_OBJECT

private slots:
    void parseErrors_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");
        // The generator's "broken-images" set: 6023 has a three-byte sector
        // mask, 6025 a line whose checksum is wrong.
        QTest::newRow("sector mask") << "6.023" << fwtest::maskErrorText();
        QTest::newRow("HEX line") << "6.025" << fwtest::parseErrorText();
    }

    void parseErrors()
    {
        QFETCH(QString, version);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY2(rig.ready(), qPrintable(rig.startError));
        rig.answer({QStringLiteral("Select the firmware version|") + version});

        rig.updater->updateFirmware();

        QCOMPARE(rig.texts(), (QStringList{fwtest::chooseText(), text}));
        QCOMPARE(rig.bootEntryWrites(), 0);
        QVERIFY(!rig.updater->serialPort()->isOpen());
    }
};

QTEST_MAIN(TestFirmwareBrokenImages)
#include "tst_firmwarebrokenimages.moc"
