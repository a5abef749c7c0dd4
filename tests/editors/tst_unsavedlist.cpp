// The list of unsaved parameters: line padding, the level-3 legend and that
// the listing changes nothing.

#include <QLabel>
#include <QTextEdit>
#include <QTest>

#include <memory>

#include "editorsfixture.h"
#include "kestrovaine.h"
#include "listunsavedparams.h"
#include "parameter.h"

class TestUnsavedList : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Kestrovaine> device;

    // The register holds savedRaw as last exchanged with the controller and
    // currentRaw now.
    void makeUnsaved(int address, int savedRaw, int currentRaw)
    {
        EditorsFixture::storeReadReply(device.get(), {{address, savedRaw}});
        device->getParameter(address)->setRegisterValue(currentRaw);
    }

    QStringList listedLines(ListUnsavedParams& dialog)
    {
        const QString text = dialog.findChild<QTextEdit*>("unsaved_list")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

private slots:
    void init()
    {
        device = std::make_unique<Kestrovaine>();
        EditorsFixture::setFormulaInputs(device.get());
        // As after a read-all: the controller holds these values.
        EditorsFixture::storeShownAsRead(device.get());
        device->setValid(true);
    }

    void cleanup()
    {
        device.reset();
    }

    // Columns: address 6, name 35 (48 from 35 characters on), the
    // controller's value 6, the arrow, current value 6, units.
    void line_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("savedRaw");
        QTest::addColumn<int>("currentRaw");
        QTest::addColumn<QString>("line");
        QTest::newRow("name of 34 characters, padded to 35")
            << 88 << 1000 << 1616 << "88    Hall Interpolation Start Frequency 31.25   --->  50.5  Hz";
        QTest::newRow("name of 35 characters, padded to 48")
            << 91 << 20 << 95 << "91    Motor Foldback Starting Temperature             20      --->  95    deg C";
        QTest::newRow("name of 48 characters, no blanks")
            << 107 << 500 << 1500 << "107   Sensorless Open Loop Injection Current Ramp Time500     --->  1500  ms";
        QTest::newRow("level 3 mark inside the address field")
            << 0 << 60 << 96 << "0³    Controller Output Current Rating   60      --->  96    A";
        QTest::newRow("values of 6 characters and more, no units")
            << 55 << 4000 << 65535 << "55    PLL Ki                             128000  --->  2.09712e+06";
        QTest::newRow("no units: ends with the padded value")
            << 119 << 3 << 12 << "119   Hall Transitions to Start Freewheel             3       --->  12    ";
    }

    void line()
    {
        QFETCH(int, address);
        QFETCH(int, savedRaw);
        QFETCH(int, currentRaw);
        QFETCH(QString, line);
        makeUnsaved(address, savedRaw, currentRaw);
        QCOMPARE(ListUnsavedParams::unsavedLine(device.get(), address), line);
    }

    void emptyListing()
    {
        ListUnsavedParams dialog(device.get(), nullptr);
        QCOMPARE(listedLines(dialog), QStringList());
        QVERIFY(dialog.findChild<QLabel*>("level_3_label")->isHidden());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("List of All Unsaved Parameters"));
    }

    void listingInAddressOrder()
    {
        makeUnsaved(91, 20, 95);
        makeUnsaved(88, 1000, 1616);
        const QMap<int, int> unsavedBefore = device->getUnsavedValues();
        ListUnsavedParams dialog(device.get(), nullptr);
        QCOMPARE(listedLines(dialog),
                 (QStringList{"88    Hall Interpolation Start Frequency 31.25   --->  50.5  Hz",
                              "91    Motor Foldback Starting Temperature             20      --->  95    deg C"}));
        QVERIFY(dialog.findChild<QLabel*>("level_3_label")->isHidden());
        QTextEdit* text = dialog.findChild<QTextEdit*>("unsaved_list");
        QCOMPARE(text->textCursor().position(), 0);
        QCOMPARE(text->textCursor().charFormat().fontFamilies().toStringList().value(0),
                 QStringLiteral("Liberation Mono"));
        // Listing changes nothing.
        QCOMPARE(device->getUnsavedValues(), unsavedBefore);
        QCOMPARE(device->getParameter(88)->getRegisterValue(), 1616);
    }

    // Max Battery Current read at 60 A, then Max Power Limit raised so that
    // its scale puts that word at 300 A, above its 71 A limit: it moves to the
    // limit and is listed with the controller's value as the controller
    // holds it (60 A at 1000 W), not with the limit nor in the new scale.
    void registerMovedByAnotherOne()
    {
        Parameter* battery = device->getParameter(155);
        EditorsFixture::storeReadReply(device.get(), {{155, 11796}, {73, device->getParameter(73)->getRegisterValue()}});
        QCOMPARE(battery->getValue(), 60.0);
        device->getParameter(73)->setValue(5000);
        QCOMPARE(battery->getValue(), 71.0);
        ListUnsavedParams dialog(device.get(), nullptr);
        QCOMPARE(listedLines(dialog),
                 (QStringList{"73    Max Power Limit                    1000    --->  5000  W",
                              "155   Max Battery Current                60      --->  71    A"}));
    }

    void levelThreeLegend()
    {
        makeUnsaved(0, 60, 96);
        ListUnsavedParams dialog(device.get(), nullptr);
        QVERIFY(!dialog.findChild<QLabel*>("level_3_label")->isHidden());
        QCOMPARE(listedLines(dialog).value(0), QStringLiteral("0³    Controller Output Current Rating   60      --->  96    A"));
    }
};

QTEST_MAIN(TestUnsavedList)
#include "tst_unsavedlist.moc"
