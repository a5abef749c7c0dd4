// The bootloader frames, the unlock arithmetic and single command exchanges
// with the simulated controller's bootloader. Expected frames and key values
// were computed outside the program, by an independent script.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include "firmwaretestsupport.h"

namespace {

// Removes the blanks and then parses the pairs of digits, so hex("D0 2A") gives the two bytes D0
// and 2A.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Uppercase bytes separated by blanks, so that a failed QCOMPARE prints both frames in the same
// form as the table rows.
QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A whole probe frame: the command D0 with no data, the CRC 2A 8D of that single byte (see the crc
// row "probe body"), then the end marker FF FE.
const QByteArray PROBE = hex("D0 2A 8D FF FE");
const char PROBE_CMD = char(0xD0);

} // namespace

class TestBootloaderProtocol : public QObject
{
    Q_OBJECT

private:
    // A fresh rig for each test that talks to the bootloader. It is destroyed in cleanup(), so
    // every test starts with a new simulator and pty.
    std::unique_ptr<fwtest::Rig> rig;

    // The updater's port on the simulator, which is in its bootloader.
    bool openBootloader()
    {
        // Switches the simulator into its bootloader and opens the updater's own serial port
        // directly on the pty, so sendCommand can be exercised without running the update flow.
        // Returns false if the rig, the command or the open fails.
        rig = std::make_unique<fwtest::Rig>();
        if (!rig->ready() || !rig->command({QStringLiteral("boot enter")}).isEmpty())
            return false;
        QSerialPort* port = rig->updater->serialPort();
        port->setPortName(QString::fromStdString(rig->sim.portPath()));
        return port->open(QIODevice::ReadWrite);
    }

    int framesLogged() const { return rig->bootloaderFrames(); }

private slots:
    // Qt Test calls this after every test function, including a failed one, so no simulator or
    // open port is carried into the next test.
    void cleanup() { rig.reset(); }

    // --- Frames ------------------------------------------------------------

    void crc_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("crc");
        // The empty row shows that with no input the CRC is the initial value FF FF, returned
        // unchanged. The last row's CRC contains FF, which must later be escaped inside a frame
        // (see checkCRC and getSeed).
        QTest::newRow("check value") << QByteArray("123456789") << hex("29 B1");
        QTest::newRow("probe body") << hex("D0") << hex("2A 8D");
        QTest::newRow("empty") << QByteArray() << hex("FF FF");
        QTest::newRow("seed reply with FF in its CRC") << hex("73 6A 94 7A 84 3F DD A7 DC") << hex("E6 FF");
    }

    void crc()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, crc);
        // calculateCRC returns two bytes, high byte first, as in 29 B1.
        QCOMPARE(hexOf(FirmwareUpdater::calculateCRC(bytes)), hexOf(crc));
    }

    // A frame is the data, the command, and the CRC, followed by an unescaped FF FE. Every FF in
    // the data or the CRC is doubled. In the key row, the data 00 FF 11 FF... becomes 00 FF FF 11
    // FF FF... and the CRC 44 FF becomes 44 FF FF.
    void makeFrame_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("probe") << 0xD0 << QByteArray() << PROBE;
        QTest::newRow("unlock start") << 0xD6 << QByteArray() << hex("D6 4A 4B FF FE");
        QTest::newRow("seed request") << 0xDC << QByteArray() << hex("DC EB 01 FF FE");
        QTest::newRow("pre-erase") << 0xD7 << QByteArray() << hex("D7 5A 6A FF FE");
        QTest::newRow("finish") << 0xD8 << QByteArray() << hex("D8 AB 85 FF FE");
        QTest::newRow("key: FF in data and CRC escaped")
            << 0xD4 << hex("00 FF 11 FF 22 FF 33 FF")
            << hex("00 FF FF 11 FF FF 22 FF FF 33 FF FF D4 44 FF FF FF FE");
        QTest::newRow("erase") << 0xD1 << hex("00 18") << hex("00 18 D1 9D 1A FF FE");
        // The data contains FF FE and FF FD. Doubling the FF turns them into FF FF FE and FF FF
        // FD, so neither can be read as an end marker.
        QTest::newRow("program: data FF FE and FF FD") << 0xD5 << hex("08 00 FF E0 FF FE 00 FD")
                                                       << hex("08 00 FF FF E0 FF FF FE 00 FD D5 86 39 FF FE");
    }

    void makeFrame()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        QCOMPARE(hexOf(FirmwareUpdater::makeFrame(char(command), data)), hexOf(frame));
    }

    // Command is a non-static member, so a rig is needed for it. Command values 0 to 7 must map in
    // order to these eight codes, which are the command bytes of the makeFrame rows. Reordering
    // the enum breaks this test.
    void commandTable()
    {
        fwtest::Rig r;
        QVERIFY2(r.ready(), qPrintable(r.startError));
        const char* codes = "\xD0\xD6\xDC\xD4\xD7\xD1\xD5\xD8";
        for (int i = 0; i < 8; ++i)
            QCOMPARE(r.updater->commandByte(FirmwareUpdater::Command(i)), QByteArray(1, codes[i]));
    }

    // The result is the last byte when the bytes end in an FF that is not itself part of an
    // escaped FF FF pair, and 0 otherwise. In "11 FF FF FE", the FF FF pair is an escaped data FF
    // and leaves the FE alone, giving 0. In "11 FF FF FF FE", the pairs are FF FF and FF FE,
    // giving FE.
    void endMarker_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("marker");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("end") << hex("FF FE") << 0xFE;
        QTest::newRow("error end") << hex("00 02 D0 FF FD") << 0xFD;
        QTest::newRow("escaped FF then data FE") << hex("11 FF FF FE") << 0;
        QTest::newRow("data FF then end") << hex("11 FF FF FF FE") << 0xFE;
        QTest::newRow("two escaped FF then data FE") << hex("FF FF FF FF FE") << 0;
        QTest::newRow("half a marker") << hex("D0 2A 8D FF") << 0;
        QTest::newRow("FE without FF") << hex("D0 FE") << 0;
    }

    void endMarker()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, marker);
        QCOMPARE(int(FirmwareUpdater::endMarker(bytes)), marker);
    }

    // The length up to and including the first real end marker, FE or FD, or -1 if there is none.
    // In the "error answer first" row, counting stops at the FF FD at seven bytes, although a
    // whole probe follows.
    void frameLength_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("probe") << PROBE << 5;
        QTest::newRow("probe and more") << PROBE + hex("00 00 D6") << 5;
        QTest::newRow("error answer first") << hex("00 02 D0 61 83 FF FD") + PROBE << 7;
        QTest::newRow("escaped FF then data FE") << hex("11 FF FF FE 22") << -1;
        QTest::newRow("data FF then end") << hex("11 FF FF FF FE 22") << 5;
        QTest::newRow("half a marker") << hex("D0 2A 8D FF") << -1;
    }

    void frameLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(FirmwareUpdater::frameLength(bytes), length);
    }

    // Finds an unescaped FF FD anywhere in the bytes, not only at the end. An FD that follows an
    // escaped FF FF pair is data.
    void containsErrorEnd_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::newRow("error answer") << hex("00 02 D0 12 34 FF FD") << true;
        QTest::newRow("error end then more") << hex("FF FD 00") << true;
        QTest::newRow("escaped FF then data FD") << hex("00 FF FF FD 11 22 FF FE") << false;
        QTest::newRow("probe") << PROBE << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void containsErrorEnd()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        QCOMPARE(FirmwareUpdater::containsErrorEnd(bytes), found);
    }

    // A reply fails only when it is a whole frame ending in FF FE whose CRC does not match. Empty,
    // short, unterminated and FF FD replies all pass, even with a wrong CRC, so a caller must
    // check the end marker as well. The "wrong CRC" row is the probe with 8D changed to 8C.
    void checkCRC_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("good");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("shorter than 4") << hex("D0 FF FE") << true;
        QTest::newRow("partial, no marker") << hex("D0 2A 8D") << true;
        QTest::newRow("error answer, wrong CRC") << hex("00 02 D0 00 00 FF FD") << true;
        QTest::newRow("probe") << PROBE << true;
        QTest::newRow("wrong CRC") << hex("D0 2A 8C FF FE") << false;
        // After unescaping, the CRC bytes E6 FF FF become E6 FF, the value in the crc row for
        // these nine bytes.
        QTest::newRow("escaped CRC") << hex("73 6A 94 7A 84 3F DD A7 DC E6 FF FF FF FE") << true;
        QTest::newRow("escaped data FE before the end")
            << hex("11 22 33 FF FF FE 66 77 88 DC CA 3C FF FE") << true;
    }

    void checkCRC()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, good);
        QCOMPARE(FirmwareUpdater::checkCRC(reply), good);
    }

    // A seed is read only when the unescaped reply is exactly 13 bytes: 8 seed bytes, DC, a
    // two-byte CRC, then FF FE. Every other shape gives 0. In the "all FF" row, the 21 raw bytes
    // unescape to 8 FF, DC, 26 AF, FF FE. The "nine seed bytes" row has 14 bytes and gives 0. A
    // seed of 0 therefore cannot be told apart from a failure.
    void getSeed_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<quint64>("seed");
        QTest::newRow("13 bytes, no escapes") << hex("01 02 03 04 05 06 07 08 DC A0 D2 FF FE")
                                              << Q_UINT64_C(0x0102030405060708);
        QTest::newRow("12 bytes") << hex("02 03 04 05 06 07 08 DC A0 D2 FF FE") << Q_UINT64_C(0);
        QTest::newRow("FF in the CRC") << hex("73 6A 94 7A 84 3F DD A7 DC E6 FF FF FF FE")
                                       << Q_UINT64_C(0x736A947A843FDDA7);
        QTest::newRow("FF FE in the seed") << hex("11 22 33 FF FF FE 66 77 88 DC CA 3C FF FE")
                                           << Q_UINT64_C(0x112233FFFE667788);
        QTest::newRow("all FF") << hex("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF DC 26 AF FF FE")
                                << Q_UINT64_C(0xFFFFFFFFFFFFFFFF);
        QTest::newRow("no end marker") << hex("01 02 03 04 05 06 07 08 DC A0 D2 FF") << Q_UINT64_C(0);
        QTest::newRow("error answer") << hex("01 02 03 04 05 06 07 08 DC A0 D2 FF FD") << Q_UINT64_C(0);
        QTest::newRow("nine seed bytes") << hex("01 02 03 04 05 06 07 08 09 DC A0 D2 FF FE") << Q_UINT64_C(0);
    }

    void getSeed()
    {
        QFETCH(QByteArray, reply);
        QFETCH(quint64, seed);
        QCOMPARE(FirmwareUpdater::getSeed(reply), seed);
    }

    // Replies to the finish command: status (2), command, CRC. Only a
    // whole frame saying 00 00 confirms the update.
    void finishAcknowledged_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("acknowledged");
        // ack is built with makeFrame, so its CRC is correct. The error answer replaces the
        // frame's final FE with FD.
        const QByteArray ack = FirmwareUpdater::makeFrame(char(0xD8), hex("00 00"));
        QByteArray errorAnswer = FirmwareUpdater::makeFrame(char(0xD8), hex("00 02"));
        errorAnswer[errorAnswer.size() - 1] = char(0xFD);
        QByteArray badCrc = ack;
        // Byte 3 is the first CRC byte, after the two status bytes and D8. Flipping its low bit
        // leaves the frame whole but breaks its CRC.
        badCrc[3] = char(badCrc.at(3) ^ 0x01);
        QTest::newRow("acknowledged") << ack << true;
        QTest::newRow("refused") << FirmwareUpdater::makeFrame(char(0xD8), hex("00 01")) << false;
        QTest::newRow("error answer") << errorAnswer << false;
        QTest::newRow("bad CRC") << badCrc << false;
        // Drops the final FE, leaving an FF with no marker byte after it.
        QTest::newRow("cut before its end marker") << ack.left(ack.size() - 1) << false;
        // Two whole acknowledgements run together are refused, so exactly one frame must make up
        // the reply.
        QTest::newRow("sent twice") << ack + ack << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("end marker alone") << hex("FF FE") << false;
    }

    void finishAcknowledged()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, acknowledged);
        QCOMPARE(FirmwareUpdater::finishAcknowledged(reply), acknowledged);
    }

    // Replies to a program-record command: status (2), address (2),
    // result (2), command, CRC.
    void recordAccepted_data()
    {
        // The status is read at unescaped offsets 0 and 1, and the result at offsets 4 and 5. In
        // the second row, the escaped address FF FF FF FF unescapes to FF FF, so the result still
        // lands at offsets 4 and 5. Six bytes with no command, CRC or marker are accepted, so only
        // the status and the result decide. Five bytes are too short to be accepted.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << hex("00 00 FF E0 00 00 D5 12 34 FF FE") << true;
        QTest::newRow("FF in the address: result after the escapes")
            << hex("00 00 FF FF FF FF 00 00 D5 12 34 FF FE") << true;
        QTest::newRow("refused") << hex("00 01 FF E0 00 00 D5 12 34 FF FE") << false;
        QTest::newRow("flash not erased") << hex("00 00 FF E0 00 02 D5 12 34 FF FE") << false;
        QTest::newRow("error answer") << hex("00 02 D5 12 34 FF FD") << false;
        QTest::newRow("six bytes") << hex("00 00 00 00 00 00") << true;
        QTest::newRow("five bytes") << hex("00 00 00 00 00") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void recordAccepted()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, accepted);
        QCOMPARE(FirmwareUpdater::recordAccepted(reply), accepted);
    }

    // --- Unlock ------------------------------------------------------------

    void xtea_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("value");
        QTest::addColumn<quint64>("enciphered");
        QTest::addColumn<quint64>("deciphered");
        QTest::addColumn<quint64>("keyValue");
        const QString placeholder = QStringLiteral("4B56424C2D504C414345484F4C444552");
        const QString zero(32, QLatin1Char('0'));
        QTest::newRow("placeholder, 0") << placeholder << Q_UINT64_C(0) << Q_UINT64_C(0x46D5FE208863ECB6)
                                        << Q_UINT64_C(0x78452476A983A865) << Q_UINT64_C(0xB6D431ED6D625789);
        QTest::newRow("placeholder, counting") << placeholder << Q_UINT64_C(0x0123456789ABCDEF)
                                               << Q_UINT64_C(0x3522579F8BE28BFD) << Q_UINT64_C(0xC96708AC6D05BC25)
                                               << Q_UINT64_C(0x26E81FB3AACA1E9F);
        // Sets the top bit of each 32-bit half, the bit that the sign-filling shift spreads,
        // unlike an unsigned shift.
        QTest::newRow("placeholder, top bits set") << placeholder << Q_UINT64_C(0x8000000080000000)
                                                   << Q_UINT64_C(0x4B7E32CEDD2FF9E4)
                                                   << Q_UINT64_C(0x62CC304719B55561)
                                                   << Q_UINT64_C(0x84ED7C8AF872AFDC);
        QTest::newRow("zero key") << zero << Q_UINT64_C(0xFFFFFFFF80000000) << Q_UINT64_C(0xF0A1637D949A3ADB)
                                  << Q_UINT64_C(0xB4ED2DBBB3D7D9C7) << Q_UINT64_C(0x14590B3782D4266E);
    }

    // The sign-filling shift makes these differ from the published XTEA
    // (which gives 0x80ACD9A9D1418961 for the counting value).
    void xtea()
    {
        // The key is parsed and then set on the updater before any cipher call. Each row checks
        // three results, and processSeed's result differs from both the enciphered and the
        // deciphered values.
        QFETCH(QString, key);
        QFETCH(quint64, value);
        QFETCH(quint64, enciphered);
        QFETCH(quint64, deciphered);
        QFETCH(quint64, keyValue);
        fwtest::Rig r;
        QVERIFY2(r.ready(), qPrintable(r.startError));
        QByteArray keyBytes;
        QVERIFY(FirmwareUpdater::parseBootloaderKey(key, &keyBytes));
        r.updater->setBootloaderKey(keyBytes);
        QCOMPARE(r.updater->xtea_encipher(value), enciphered);
        QCOMPARE(r.updater->xtea_decipher(value), deciphered);
        QCOMPARE(r.updater->processSeed(value), keyValue);
    }

    // No key is set here, so the processSeed comparison below holds only if the updater's default
    // key equals the four 32-bit words in k, which are the placeholder digits split into words.
    void xteaRoundTrip()
    {
        fwtest::Rig r;
        QVERIFY2(r.ready(), qPrintable(r.startError));
        // Covers zero, all ones, and the top bit set in either 32-bit half or in both.
        const quint64 values[] = {0, 1, Q_UINT64_C(0xFFFFFFFFFFFFFFFF), Q_UINT64_C(0x8000000000000000),
                                  Q_UINT64_C(0x0000000080000000), Q_UINT64_C(0x80000000FFFFFFFF),
                                  Q_UINT64_C(0xDEADBEEFCAFEF00D)};
        for (quint64 v : values) {
            // Checked in both orders, so each function undoes the other whichever one is applied
            // first.
            QCOMPARE(r.updater->xtea_decipher(r.updater->xtea_encipher(v)), v);
            QCOMPARE(r.updater->xtea_encipher(r.updater->xtea_decipher(v)), v);
        }
        // The simulator's own cipher agrees.
        const uint32_t k[4] = {0x4B56424C, 0x2D504C41, 0x4345484F, 0x4C444552};
        for (quint64 v : values)
            QCOMPARE(quint64(ksim::Bootloader::keyForSeed(v, k)), r.updater->processSeed(v));
    }

    // Exactly 32 hex digits in either case (the first row mixes cases), with no blanks. Both a
    // shorter and a longer string are refused.
    void bootloaderKeySetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("32 digits") << QStringLiteral("00112233445566778899aabbccddeeFF") << true;
        QTest::newRow("31 digits") << QStringLiteral("0011223344556677889AABBCCDDEEFF") << false;
        QTest::newRow("33 digits") << QStringLiteral("00112233445566778899AABBCCDDEEFF0") << false;
        QTest::newRow("not hex") << QStringLiteral("00112233445566778899AABBCCDDEEFG") << false;
        QTest::newRow("blanks") << QStringLiteral("00112233 44556677 8899AABB CCDDEE") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void bootloaderKeySetting()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // Preset so the row can show that a refused string leaves the output untouched.
        QByteArray key("unchanged");
        QCOMPARE(FirmwareUpdater::parseBootloaderKey(text, &key), ok);
        QCOMPARE(key, ok ? QByteArray::fromHex(text.toLatin1()) : QByteArray("unchanged"));
    }

    // Accepts decimal or hex with a 0x or 0X prefix, in the range 0 to 65535. The decimal row
    // 45063 is the same value as the hex row 0xB007.
    void bootEntrySetting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");   // -1: refused
        QTest::newRow("decimal") << QStringLiteral("45063") << 45063;
        QTest::newRow("hex") << QStringLiteral("0xB007") << 0xB007;
        QTest::newRow("hex upper prefix") << QStringLiteral("0XFFFF") << 0xFFFF;
        QTest::newRow("zero") << QStringLiteral("0") << 0;
        QTest::newRow("too large") << QStringLiteral("65536") << -1;
        QTest::newRow("too large hex") << QStringLiteral("0x10000") << -1;
        QTest::newRow("negative") << QStringLiteral("-1") << -1;
        QTest::newRow("text") << QStringLiteral("boot") << -1;
        QTest::newRow("bare prefix") << QStringLiteral("0x") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void bootEntrySetting()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // Preset for the same reason as in bootloaderKeySetting: a refused string must not write
        // to out.
        quint16 out = 12345;
        QCOMPARE(FirmwareUpdater::parseBootEntryValue(text, &out), value >= 0);
        QCOMPARE(int(out), value >= 0 ? value : 12345);
    }

    // --- Modbus frames of the update -------------------------------------------

    void modbusFrames()
    {
        fwtest::Rig r;
        QVERIFY2(r.ready(), qPrintable(r.startError));
        // Slave 01 with function 03 reads one register at address 01 00, and the Modbus CRC
        // follows with its low byte first.
        QCOMPARE(hexOf(FirmwareUpdater::versionReadFrame()), QStringLiteral("01 03 01 00 00 01 85 F6"));
        // Function 10 at register 01 FE for one register, without the value: the form a slave
        // echoes back after a write of multiple registers. This frame and the version read do not
        // depend on the updater's settings.
        QCOMPARE(hexOf(FirmwareUpdater::bootEntryAcknowledgement()), QStringLiteral("01 10 01 FE 00 01 61 C5"));
        // bootEntryFrame is a member because it carries the value set here, sent as B0 07, high
        // byte first, after the byte count 02.
        r.updater->setBootEntryValue(0xB007);
        QCOMPARE(hexOf(r.updater->bootEntryFrame()), QStringLiteral("01 10 01 FE 00 01 02 B0 07 97 4C"));
    }

    // Only an exact seven-byte reply counts: slave 01, function 03, byte count 02, the value 17 89
    // (6025), and a valid CRC. Anything else gives 0. fillInCRC gives those rows a valid CRC, so
    // each of them fails on its single changed field.
    void revisionReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("revision");
        QTest::newRow("6025") << hex("01 03 02 17 89 76 12") << 6025;
        QTest::newRow("bad CRC") << hex("01 03 02 17 89 76 13") << 0;
        QTest::newRow("other slave") << KestrovaineCom::fillInCRC(hex("02 03 02 17 89")) << 0;
        QTest::newRow("other function") << KestrovaineCom::fillInCRC(hex("01 04 02 17 89")) << 0;
        QTest::newRow("byte count 4") << KestrovaineCom::fillInCRC(hex("01 03 04 17 89")) << 0;
        QTest::newRow("exception") << KestrovaineCom::fillInCRC(hex("01 83 02")) << 0;
        QTest::newRow("trailing byte") << hex("01 03 02 17 89 76 12 00") << 0;
        QTest::newRow("cut short") << hex("01 03 02 17 89 76") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }

    void revisionReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, revision);
        QCOMPARE(FirmwareUpdater::revisionFromReply(reply), revision);
    }

    // --- Exchanges with the simulator's bootloader ---------------------------

    void probeAnswered()
    {
        // The arguments are the command, its data, a time-out in milliseconds and the number of
        // extra sends. The echoed probe shows that the simulator's bootloader answers a probe with
        // the same frame.
        QVERIFY(openBootloader());
        QCOMPARE(hexOf(rig->updater->sendCommand(PROBE_CMD, QByteArray(), 3000, 1)), hexOf(PROBE));
        QCOMPARE(framesLogged(), 1);
    }

    // Each retry sends the frame once more after a bad CRC, so one bad reply with one retry gives
    // 2 frames and a good reply. With two bad replies and one retry, the second bad reply is what
    // comes back.
    void badCrcRetry_data()
    {
        QTest::addColumn<int>("badReplies");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("goodAtLast");
        QTest::newRow("one bad, one retry") << 1 << 1 << 2 << true;
        QTest::newRow("two bad, one retry") << 2 << 1 << 2 << false;
        QTest::newRow("one bad, no retry") << 1 << 0 << 1 << false;
    }

    void badCrcRetry()
    {
        QFETCH(int, badReplies);
        QFETCH(int, retries);
        QFETCH(int, frames);
        QFETCH(bool, goodAtLast);
        QVERIFY(openBootloader());
        QCOMPARE(rig->command({QStringLiteral("boot badcrc %1").arg(badReplies)}), QString());
        const QByteArray reply = rig->updater->sendCommand(PROBE_CMD, QByteArray(), 3000, retries);
        QCOMPARE(FirmwareUpdater::checkCRC(reply), goodAtLast);
        // Even a bad reply ends in FF FE, so the CRC is what triggers the retry, not the end
        // marker.
        QCOMPARE(FirmwareUpdater::endMarker(reply), quint8(0xFE));
        QCOMPARE(framesLogged(), frames);
    }

    // With three retries allowed, an FF FD error answer still comes back after a single frame. A
    // retry follows a bad CRC, not an error answer.
    void errorAnswerNotRepeated()
    {
        QVERIFY(openBootloader());
        QCOMPARE(rig->command({QStringLiteral("boot errors 1")}), QString());
        const QByteArray reply = rig->updater->sendCommand(PROBE_CMD, QByteArray(), 3000, 3);
        QCOMPARE(FirmwareUpdater::endMarker(reply), quint8(0xFD));
        QVERIFY(FirmwareUpdater::containsErrorEnd(reply));
        QCOMPARE(framesLogged(), 1);
    }

    void splitReply_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<QByteArray>("expected");
        // Every row must join its pieces back into the whole probe in a single exchange. Cutting
        // at 4 leaves D0 2A 8D FF, so the FF on its own must not end the wait.
        QTest::newRow("two pieces are joined") << QStringLiteral("boot split 300 2") << PROBE;
        QTest::newRow("cut inside the marker") << QStringLiteral("boot split 300 4") << PROBE;
        QTest::newRow("three pieces are joined") << QStringLiteral("boot split 1000 1 3") << PROBE;
        QTest::newRow("five pieces of one byte") << QStringLiteral("boot split 300 1 2 3 4") << PROBE;
        // Each gap is within the time-out, the whole reply takes longer.
        QTest::newRow("three pieces, 2 s apart") << QStringLiteral("boot split 2000 1 3") << PROBE;
    }

    void splitReply()
    {
        QFETCH(QString, split);
        QFETCH(QByteArray, expected);
        QVERIFY(openBootloader());
        QCOMPARE(rig->command({split}), QString());
        QCOMPARE(hexOf(rig->updater->sendCommand(PROBE_CMD, QByteArray(), 3000, 1)), hexOf(expected));
        QCOMPARE(framesLogged(), 1);
    }

    // A seed holding FF FE, its reply cut right after that data FE: the bytes
    // then end in FF FF FE, which is no end of frame, so the rest is awaited.
    void escapedFeIsNoEnd()
    {
        QVERIFY(openBootloader());
        // The cut at 6 falls right after 11 22 33 FF FF FE, the point described above.
        QCOMPARE(rig->command({QStringLiteral("boot seed 0x112233FFFE667788"), QStringLiteral("boot split 1000 6")}),
                 QString());
        // The seed request follows an unlock start, as in bootloaderSession. This reply is not
        // checked.
        rig->updater->sendCommand(char(0xD6), QByteArray(), 3000, 1);
        const QByteArray reply = rig->updater->sendCommand(char(0xDC), QByteArray(), 3000, 1);
        QCOMPARE(hexOf(reply), QStringLiteral("11 22 33 FF FF FE 66 77 88 DC CA 3C FF FE"));
        QCOMPARE(FirmwareUpdater::getSeed(reply), Q_UINT64_C(0x112233FFFE667788));
        QCOMPARE(framesLogged(), 2);
    }

    void silenceWaitsTwice()
    {
        QVERIFY(openBootloader());
        QCOMPARE(rig->command({QStringLiteral("boot silent 1")}), QString());
        QElapsedTimer t;
        t.start();
        const QByteArray reply = rig->updater->sendCommand(PROBE_CMD, QByteArray(), 300, 1);
        QVERIFY(reply.isEmpty());
        // Two waits of 300 ms each take 600 ms, and the bound of 590 leaves 10 ms of slack for the
        // timer.
        QVERIFY2(t.elapsed() >= 590, qPrintable(QString::number(t.elapsed())));
        // Twice, not more.
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(framesLogged(), 1);   // an empty reply is not repeated
    }

    // Bytes that keep coming without ever reaching an end marker: the
    // exchange ends after two time-outs all the same, and is not repeated.
    void endlessBytesEnd()
    {
        QVERIFY(openBootloader());
        // About eight seconds of bytes, one every 2 ms.
        QCOMPARE(rig->command({QStringLiteral("boot babble 4000 2")}), QString());
        QElapsedTimer t;
        t.start();
        // Preset to a value other than the expected one, so the test shows that sendCommand wrote
        // the arrival.
        FirmwareUpdater::Arrival arrival = FirmwareUpdater::Arrival::InTime;
        const QByteArray reply = rig->updater->sendCommand(PROBE_CMD, QByteArray(), 300, 1, &arrival);
        // The simulator sends bytes for about eight seconds, yet the exchange must end well before
        // four seconds. Bytes that keep arriving do not extend the wait without limit.
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(arrival == FirmwareUpdater::Arrival::Incomplete);
        QVERIFY(!reply.isEmpty());
        // Every babbled byte is 0x55, and what was received up to the end is returned.
        QCOMPARE(reply, QByteArray(reply.size(), char(0x55)));
        QCOMPARE(framesLogged(), 1);
    }

    // How a reply came: in time, late (begun only after the time-out),
    // or not complete when the exchange ended.
    void arrival_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("arrival");
        const int inTime = int(FirmwareUpdater::Arrival::InTime);
        const int late = int(FirmwareUpdater::Arrival::Late);
        const int incomplete = int(FirmwareUpdater::Arrival::Incomplete);
        // A late reply here starts after the 700 ms time-out but within the second wait. In "the
        // rest too late", only D0 2A arrives before the exchange ends. "nothing" returns empty and
        // is also reported as Incomplete.
        QTest::newRow("at once") << QStringList() << 3000 << PROBE << inTime;
        QTest::newRow("error answer") << QStringList{"boot errors 1"} << 3000 << hex("00 02 D0 61 83 FF FD")
                                      << inTime;
        QTest::newRow("in pieces, begun in time") << QStringList{"boot split 300 1 3"} << 1000 << PROBE << inTime;
        QTest::newRow("begun after the time-out") << QStringList{"boot delay 1000"} << 700 << PROBE << late;
        QTest::newRow("nothing") << QStringList{"boot silent 1"} << 300 << QByteArray() << incomplete;
        QTest::newRow("the rest too late") << QStringList{"boot split 3000 2"} << 300 << hex("D0 2A") << incomplete;
        // Two frames run together fail the CRC as one, but are not asked
        // for again.
        QTest::newRow("two frames at once") << QStringList{"boot twice on"} << 3000 << PROBE + PROBE
                                            << int(FirmwareUpdater::Arrival::OutOfStep);
    }

    void arrival()
    {
        QFETCH(QStringList, commands);
        QFETCH(int, timeout);
        QFETCH(QByteArray, reply);
        QFETCH(int, arrival);
        QVERIFY(openBootloader());
        QCOMPARE(rig->command(commands), QString());
        // Preset to InTime, so rows expecting InTime pass only if sendCommand leaves that value or
        // writes it.
        FirmwareUpdater::Arrival seen = FirmwareUpdater::Arrival::InTime;
        QCOMPARE(hexOf(rig->updater->sendCommand(PROBE_CMD, QByteArray(), timeout, 1, &seen)), hexOf(reply));
        QCOMPARE(int(seen), arrival);
        QCOMPARE(framesLogged(), 1);
    }

    // A reply that comes after its exchange has ended waits in the port;
    // the next request must not take it as its own answer.
    void lateReplyNotTakenByTheNext()
    {
        QVERIFY(openBootloader());
        QCOMPARE(rig->command({QStringLiteral("boot delay 1000")}), QString());
        // With 200 ms and no retries, the exchange ends empty well before the reply, which is
        // delayed by 1000 ms.
        QVERIFY(rig->updater->sendCommand(PROBE_CMD, QByteArray(), 200, 0).isEmpty());
        QSerialPort* port = rig->updater->serialPort();
        QDeadlineTimer deadline(20000);
        // Waits up to 20 s for the stale probe to land in the port, so the next exchange is sure
        // to find it there.
        while (port->bytesAvailable() < PROBE.size() && !deadline.hasExpired())
            port->waitForReadyRead(100);
        QCOMPARE(port->bytesAvailable(), qint64(PROBE.size()));

        QCOMPARE(rig->command({QStringLiteral("boot delay 0")}), QString());
        // The stale probe bytes are still in the port, and what comes back must be the D6 reply,
        // 00 00 D6, not that probe.
        const QByteArray reply = rig->updater->sendCommand(char(0xD6), QByteArray(), 3000, 1);
        QCOMPARE(hexOf(FirmwareUpdater::unescape(reply)).left(8), QStringLiteral("00 00 D6"));
        // Only the late probe and D6 reached the bootloader, so the late reply caused no repeat.
        QCOMPARE(framesLogged(), 2);
    }

    // Unlock, erase and one record, step by step, as the simulator takes them.
    void bootloaderSession()
    {
        QVERIFY(openBootloader());
        FirmwareUpdater* u = rig->updater;
        // Unescapes every reply, so the offsets below count data bytes rather than escaped frame
        // bytes.
        auto send = [u](int command, const QByteArray& data) {
            return FirmwareUpdater::unescape(u->sendCommand(char(command), data, 3000, 1));
        };
        // Locked: the erase gets an error answer.
        const QByteArray early = u->sendCommand(char(0xD1), hex("00 18"), 3000, 1);
        QCOMPARE(FirmwareUpdater::endMarker(early), quint8(0xFD));
        QVERIFY(!rig->sim.bootloader().unlocked());

        // A wrong key is refused.
        send(0xD6, QByteArray());
        send(0xDC, QByteArray());
        QCOMPARE(hexOf(send(0xD4, hex("00 00 00 00 00 00 00 00")).left(2)), QStringLiteral("00 01"));
        QVERIFY(!rig->sim.bootloader().unlocked());

        // The key computed from the seed unlocks.
        send(0xD6, QByteArray());
        const quint64 seed = FirmwareUpdater::getSeed(u->sendCommand(char(0xDC), QByteArray(), 3000, 1));
        // getSeed returns 0 on a malformed reply, so a nonzero seed shows the DC reply was well
        // formed.
        QVERIFY(seed != 0);
        const quint64 key = u->processSeed(seed);
        QByteArray keyBytes;
        // The key is sent as eight bytes, high byte first: shifts of 56, 48 and so on down to 0
        // take one byte each.
        for (int shift = 56; shift >= 0; shift -= 8)
            keyBytes.append(char(key >> shift));
        QCOMPARE(hexOf(send(0xD4, keyBytes).left(2)), QStringLiteral("00 00"));
        QVERIFY(rig->sim.bootloader().unlocked());

        // Sector 0 (the bootloader's own) may not be erased.
        QCOMPARE(hexOf(send(0xD1, hex("00 19")).left(2)), QStringLiteral("00 01"));
        QCOMPARE(hexOf(send(0xD1, hex("00 18")).left(2)), QStringLiteral("00 00"));
        QCOMPARE(int(rig->sim.bootloader().erasedMask()), 0x18);

        // The data holds FF FE and FF FD, so the program frame must escape them, and the flash
        // must hold them unescaped.
        const QByteArray data = hex("00 11 22 33 FF FE FF FD 88 99 AA BB CC DD EE FF");
        const QByteArray reply = send(0xD5, hex("08 00 FF F0") + data);
        // Status 00 00, the low 16 bits of the address (FF F0) echoed back, then the result 00 00:
        // the layout that recordAccepted reads.
        QCOMPARE(hexOf(reply.left(6)), QStringLiteral("00 00 FF F0 00 00"));
        const std::vector<uint8_t> flash = rig->sim.bootloader().flash(0x0800FFF0, 16);
        QCOMPARE(hexOf(QByteArray(reinterpret_cast<const char*>(flash.data()), int(flash.size()))), hexOf(data));

        // Outside the erased sectors.
        QCOMPARE(hexOf(send(0xD5, hex("08 01 40 00") + data).left(2)), QStringLiteral("00 01"));
    }
};

// Rig creates a QWidget, so the generated main must build a QApplication, which QTEST_MAIN does
// when the widgets module is linked. The .moc include that follows is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestBootloaderProtocol)
#include "tst_bootloaderprotocol.moc"
