// Firmware containers from the test generator and single Intel HEX lines.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "firmwaretestsupport.h"
#include "fwgen.h"

// Checks the firmware updater's container loading and its single Intel HEX line parser against
// files from the test generator. initTestCase writes the generator's "variants" and "images" sets
// once into a temporary directory that every test reads, while init builds a fresh Rig for each
// test function and data row and cleanup drops it, so records and documents never carry over
// between rows. The container tests call loadFirmwareFile, then getSectorMask, then
// loadFirmwareHexLines in that order, and compare the resulting records with the generator's
// synthetic image.
class TestFirmwareContainer : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the files written in initTestCase stay on disk for
    // every test function.
    QTemporaryDir dir;
    std::unique_ptr<fwtest::Rig> rig;

    // Only joins the name onto the temporary path; the file need not exist, which the "missing
    // file" row relies on.
    QString variant(const QString& name) const { return QDir(dir.path()).filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        // Both sets go into the same directory, so variant resolves names from either; a failure
        // here fails initTestCase and so ends the whole run.
        QVERIFY2(fwgen::writeSet(QStringLiteral("variants"), dir.path(), &error), qPrintable(error));
        QVERIFY2(fwgen::writeSet(QStringLiteral("images"), dir.path(), &error), qPrintable(error));
    }

    void init()
    {
        rig = std::make_unique<fwtest::Rig>();
        // A rig that cannot start fails this test with its start error instead of crashing later
        // on a null updater.
        QVERIFY2(rig->ready(), qPrintable(rig->startError));
    }

    void cleanup() { rig.reset(); }

    void parseHexLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        // Expected address is two raw bytes, type one byte given as an int, data raw bytes; for
        // ":00000001FF" the bytes 00+00+00+01 sum to 1, and 0x100-1 gives the checksum FF.
        QTest::newRow("end of file") << QStringLiteral(":00000001FF") << true << QByteArray(2, '\0') << 1
                                     << QByteArray();
        QTest::newRow("end of file, lower case") << QStringLiteral(":00000001ff") << true << QByteArray(2, '\0')
                                                 << 1 << QByteArray();
        // Type 4 carries the upper address half in its data: 02+00+00+04+08+00 = 0x0E, and
        // 0x100-0x0E = 0xF2.
        QTest::newRow("upper address") << QStringLiteral(":020000040800F2") << true << QByteArray(2, '\0') << 4
                                       << QByteArray::fromHex("0800");
        QTest::newRow("data") << fwgen::hexLine(0, 0xFFE0, QByteArray::fromHex("FFFE00FD112233"))
                              << true << QByteArray::fromHex("FFE0") << 0 << QByteArray::fromHex("FFFE00FD112233");
        QTest::newRow("10 characters") << QStringLiteral(":00000001F") << false << QByteArray() << 0
                                       << QByteArray();
        QTest::newRow("no colon") << QStringLiteral("000000001FF") << false << QByteArray() << 0 << QByteArray();
        // With FE the byte sum including the checksum is 0xFF rather than 0, so the line is
        // refused.
        QTest::newRow("checksum off by one") << QStringLiteral(":00000001FE") << false << QByteArray() << 0
                                             << QByteArray();
        // Lines whose checksum over the characters present is 0, but whose
        // length or characters do not fit the count.
        QTest::newRow("count larger than the digits") << QStringLiteral(":10000000AB45") << false << QByteArray()
                                                      << 0 << QByteArray();
        QTest::newRow("count smaller than the digits") << QStringLiteral(":01000000AB0153") << false
                                                       << QByteArray() << 0 << QByteArray();
        QTest::newRow("a character that is no hex digit") << QStringLiteral(":020000000GAB53") << false
                                                          << QByteArray() << 0 << QByteArray();
        QTest::newRow("a blank") << QStringLiteral(":00000001 FF") << false << QByteArray() << 0 << QByteArray();
        // A carriage return is not stripped before parsing, so a line that still ends in one is
        // refused.
        QTest::newRow("trailing line end") << QStringLiteral(":00000001FF\r") << false << QByteArray() << 0
                                           << QByteArray();
    }

    void parseHexLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QByteArray, address);
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        FirmwareUpdater* u = rig->updater;
        // A good end-of-file line is parsed first so records already holds one entry; a refused
        // line must leave the count at 1, an accepted one must make it exactly 2.
        QVERIFY(u->parseHexLine(QStringLiteral(":00000001FF")));
        QCOMPARE(u->parseHexLine(line), ok);
        QCOMPARE(u->records().size(), ok ? 2 : 1);
        if (ok) {
            const FirmwareUpdater::hexLine& r = u->records().last();
            QCOMPARE(r.address, address);
            QCOMPARE(r.type, QByteArray(1, char(type)));
            QCOMPARE(r.data, data);
        }
    }

    void containers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<bool>("linesOk");
        // -2 means the good image's count less one, the bad line dropped.
        QTest::addColumn<int>("records");   // -1: the good image's count
        QTest::newRow("good") << "good.ehx" << true << QByteArray::fromHex("0018") << true << -1;
        QTest::newRow("no descriptive elements") << "plain.ehx" << true << QByteArray::fromHex("0018") << true << -1;
        QTest::newRow("container checksum wrong") << "wrong-container-checksum.ehx" << true
                                                  << QByteArray::fromHex("0018") << true << -1;
        QTest::newRow("two data elements: the first") << "two-data.ehx" << true << QByteArray::fromHex("0018")
                                                      << true << -1;
        QTest::newRow("no data element") << "no-data.ehx" << false << QByteArray() << false << 0;
        QTest::newRow("XML broken before data") << "truncated.ehx" << false << QByteArray() << false << 0;
        // Cut short with the mask and three good lines before the cut: the
        // rest of the image is missing, so nothing of it may be used.
        QTest::newRow("XML broken inside data") << "truncated-in-data.ehx" << false << QByteArray() << false << 0;
        // The cut falls inside the hex text: the container and mask still load, the lines fail,
        // and the three lines before the cut stay as records.
        QTest::newRow("XML broken inside hex") << "truncated-in-hex.ehx" << true << QByteArray::fromHex("0018")
                                               << false << 3;
        QTest::newRow("bad line checksum") << "bad-line-checksum.ehx" << true << QByteArray::fromHex("0018")
                                           << false << -2;
        QTest::newRow("short line") << "short-line.ehx" << true << QByteArray::fromHex("0018") << false << -2;
        QTest::newRow("one valid line") << "one-line.ehx" << true << QByteArray::fromHex("0018") << false << 1;
        QTest::newRow("two valid lines") << "two-lines.ehx" << true << QByteArray::fromHex("0018") << true << 2;
        QTest::newRow("empty line skipped") << "empty-line.ehx" << true << QByteArray::fromHex("0018") << true
                                            << -1;
        // Loading succeeds but there are no lines, so loadFirmwareHexLines fails with no records.
        QTest::newRow("no hex element") << "no-hex.ehx" << true << QByteArray::fromHex("0018") << false << 0;
        QTest::newRow("no mask") << "no-mask.ehx" << true << QByteArray() << true << -1;
        // A mask element without content still yields the single byte 00, not an empty mask.
        QTest::newRow("empty mask") << "empty-mask.ehx" << true << QByteArray::fromHex("00") << true << -1;
        QTest::newRow("three-byte mask") << "three-byte-mask.ehx" << true << QByteArray::fromHex("001800")
                                         << true << -1;
        QTest::newRow("two-byte mask") << "two-byte-mask.ehx" << true << QByteArray::fromHex("0018") << true
                                       << -1;
        QTest::newRow("missing file") << "nothing-here.ehx" << false << QByteArray() << false << 0;
    }

    void containers()
    {
        QFETCH(QString, file);
        QFETCH(bool, loads);
        QFETCH(QByteArray, mask);
        QFETCH(bool, linesOk);
        QFETCH(int, records);
        FirmwareUpdater* u = rig->updater;
        // The count of lines the generator writes for image 6025 is the reference for the -1 and
        // -2 rows.
        const int imageRecords = int(fwgen::hexLines(fwgen::syntheticImage(6025)).size());
        QCOMPARE(u->loadFirmwareFile(variant(file)), loads);
        if (!loads) {
            // The rig is fresh for each row, so a failed load here has no earlier document to keep
            // and must leave it empty.
            QVERIFY(u->firmwareDocument().isEmpty());
            return;
        }
        // Comparing as hex text makes a failure print readable digits.
        QCOMPARE(u->getSectorMask().toHex(), mask.toHex());
        QCOMPARE(u->loadFirmwareHexLines(), linesOk);
        if (records == -1)
            QCOMPARE(int(u->records().size()), imageRecords);
        else if (records == -2)
            QCOMPARE(int(u->records().size()), imageRecords - 1);   // all but the bad line
        else
            QCOMPARE(int(u->records().size()), records);
    }

    // A container that cannot be read leaves the document of the last one.
    void failedLoadKeepsDocument()
    {
        FirmwareUpdater* u = rig->updater;
        // The first load must succeed, or the comparison below would only compare two empty
        // documents.
        QVERIFY(u->loadFirmwareFile(variant(QStringLiteral("good.ehx"))));
        const QString document = u->firmwareDocument();
        QVERIFY(!u->loadFirmwareFile(variant(QStringLiteral("no-data.ehx"))));
        QCOMPARE(u->firmwareDocument(), document);
    }

    // The records put together give the generator's image byte for byte.
    void recordsRebuildTheImage_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("6023") << 6023;
        QTest::newRow("6025") << 6025;
    }

    void recordsRebuildTheImage()
    {
        QFETCH(int, version);
        FirmwareUpdater* u = rig->updater;
        QVERIFY(u->loadFirmwareFile(variant(QStringLiteral("FW_%1.ehx").arg(version))));
        QCOMPARE(u->getSectorMask().toHex(), QByteArray("0018"));
        QVERIFY(u->loadFirmwareHexLines());
        const fwgen::Image image = fwgen::syntheticImage(version);
        QByteArray rebuilt(image.bytes.size(), '\0');
        quint32 upper = 0;
        int upperRecords = 0;
        for (const FirmwareUpdater::hexLine& r : u->records()) {
            // The record address is two big-endian bytes, for example FF E0 giving 0xFFE0.
            const quint32 low = quint32(quint8(r.address.at(0)) << 8 | quint8(r.address.at(1)));
            if (r.type.at(0) == 4) {
                // A type 4 record sets the upper 16 bits for the data records after it; data 08 00
                // with a later low address 0xFFE0 places those bytes at 0x0800FFE0.
                upper = quint32(quint8(r.data.at(0)) << 8 | quint8(r.data.at(1)));
                ++upperRecords;
            } else if (r.type.at(0) == 0) {
                const quint32 address = upper << 16 | low;
                // Every data record must fall wholly inside the image, or replace would write
                // outside the zeroed buffer and the comparison below would mean nothing.
                QVERIFY(address >= image.base && address + quint32(r.data.size()) <= image.base + quint32(rebuilt.size()));
                rebuilt.replace(int(address - image.base), r.data.size(), r.data);
            }
        }
        // The generator's image needs exactly two upper address records; a different count would
        // mean records were split or lost.
        QCOMPARE(upperRecords, 2);
        // A leading type 4 record means no data record is placed before its upper address is
        // known.
        QCOMPARE(u->records().first().type, QByteArray(1, '\x04'));
        // The end-of-file record must come last, after all data.
        QCOMPARE(u->records().last().type, QByteArray(1, '\x01'));
        QVERIFY(rebuilt == image.bytes);
    }
};

QTEST_MAIN(TestFirmwareContainer)
#include "tst_firmwarecontainer.moc"
