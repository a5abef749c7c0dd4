// Modbus RTU frames of the link engine: CRC, request bytes, the verdict on a
// reply (as the link judges today, and the strict checks prepared beside
// it), and the register words taken out of replies and requests.

#include <QTest>

#include "modbusframe.h"

using ModbusFrame::Checking;
using ModbusFrame::Verdict;

namespace {

// Turns a hex literal into raw bytes in wire order, two digits per byte, so bytes("374B") is 0x37
// followed by 0x4B.
QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Formats a frame as uppercase hex pairs separated by spaces, so 0x01 0x03 becomes "01 03". This
// is the form the readRequest and writeRequest rows use for their expected frames.
QString hexOf(const QByteArray& frame)
{
    return QString::fromLatin1(frame.toHex(' ')).toUpper();
}

// Maps each Verdict to its name so that a failing QCOMPARE in judgeReply prints words rather than
// bare integers. "?" covers an int from a data row that matches no enumerator.
const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return "Accepted";
    case Verdict::ExceptionReply:
        return "ExceptionReply";
    case Verdict::Corrupt:
        return "Corrupt";
    case Verdict::WrongSlave:
        return "WrongSlave";
    case Verdict::WrongFunction:
        return "WrongFunction";
    case Verdict::WrongLength:
        return "WrongLength";
    case Verdict::WrongEcho:
        return "WrongEcho";
    }
    return "?";
}

// The reply as the link collects it: a buffer of the expected length, filled
// with 0xFF, the received bytes written from its start.
QByteArray collected(const QByteArray& request, const QByteArray& received)
{
    // Bytes past what was received stay 0xFF, and received bytes past the expected length are
    // dropped. A read of two registers expects 9 bytes, so a 5-byte exception leaves four trailing
    // 0xFF bytes.
    QByteArray buffer(ModbusFrame::expectedReplySize(request), static_cast<char>(0xFF));
    for (int i = 0; i < received.size() && i < buffer.size(); ++i)
        buffer[i] = received.at(i);
    return buffer;
}

} // namespace

// Each test slot is paired with a _data slot that fills its rows, and QTest runs the test once per
// row.
class TestModbusFrame : public QObject
{
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void validCrc_data();
    void validCrc();
    void readRequest_data();
    void readRequest();
    void writeRequest_data();
    void writeRequest();
    void requestFields();
    void judgeReply_data();
    void judgeReply();
    void exceptionCode_data();
    void exceptionCode();
    void exceptionText_data();
    void exceptionText();
    void words_data();
    void words();
    void hexText();
};

void TestModbusFrame::crc_data()
{
    // Each row gives the CRC as a number and as the two bytes appended on the wire, low byte
    // first: 0x4B37 goes out as 37 4B.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::addColumn<QByteArray>("onTheWire");

    // The standard check value of CRC-16/MODBUS.
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37 << bytes("374B");
    // With no input the CRC keeps its start value of 0xFFFF.
    QTest::newRow("nothing") << QByteArray() << 0xFFFF << bytes("FFFF");
    QTest::newRow("read of nothing") << bytes("010300000000") << 0xCA45 << bytes("45CA");
    QTest::newRow("read of ten") << bytes("01030000000A") << 0xCDC5 << bytes("C5CD");
    QTest::newRow("exception") << bytes("018302") << 0xF1C0 << bytes("C0F1");
}

void TestModbusFrame::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QFETCH(QByteArray, onTheWire);
    // These three checks tie together: crcBytes is crc16 split low byte first, and withCrc appends
    // exactly those two bytes to the data.
    QCOMPARE(int(ModbusFrame::crc16(data)), crc);
    QCOMPARE(ModbusFrame::crcBytes(data), onTheWire);
    QCOMPARE(ModbusFrame::withCrc(data), data + onTheWire);
}

void TestModbusFrame::validCrc_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");

    // A frame passes when its last two bytes equal, low byte first, the CRC of everything before
    // them.
    QTest::newRow("good") << bytes("010304000BFFF10B85") << true;
    QTest::newRow("good read request") << bytes("01030000000045CA") << true;
    QTest::newRow("one data bit flipped") << bytes("010304000AFFF10B85") << false;
    QTest::newRow("CRC bytes swapped") << bytes("010300000000CA45") << false;
    // Dropping the last byte makes F1 0B the supposed CRC of a shorter frame, which does not
    // match.
    QTest::newRow("cut short") << bytes("010304000BFFF10B") << false;
    // A frame shorter than two bytes has no CRC to check and is rejected.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte") << bytes("01") << false;
    // The CRC of no bytes at all is 0xFFFF: two 0xFF bytes pass.
    QTest::newRow("only a CRC") << bytes("FFFF") << true;
}

void TestModbusFrame::validCrc()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QCOMPARE(ModbusFrame::hasValidCrc(frame), valid);
}

void TestModbusFrame::readRequest_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("replySize");

    // The reply size is 5 bytes (slave, function, byte count and two CRC bytes) plus two per
    // register. So 0 registers give 5, 10 give 25 and 125 give 255.
    QTest::newRow("nothing from 0") << 1 << 0 << 0 << "01 03 00 00 00 00 45 CA" << 5;
    QTest::newRow("ten from 0") << 1 << 0 << 10 << "01 03 00 00 00 0A C5 CD" << 25;
    // 258 puts 01 in the address's high byte and 02 in its low byte. 125 is the largest count a
    // single Modbus read may ask for.
    QTest::newRow("the most from 258") << 1 << 258 << 125 << "01 03 01 02 00 7D 25 D7" << 255;
    QTest::newRow("107 from 1911") << 1 << 1911 << 107 << "01 03 07 77 00 6B B5 4B" << 219;
}

void TestModbusFrame::readRequest()
{
    QFETCH(int, slave);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QString, frame);
    QFETCH(int, replySize);

    const QByteArray request = ModbusFrame::readRequest(slave, address, count);
    QCOMPARE(hexOf(request), frame);
    QCOMPARE(ModbusFrame::expectedReplySize(request), replySize);
    // expectedReplySize reads the count back out of the request bytes, while readReplySize works
    // from the count alone; both must agree.
    QCOMPARE(ModbusFrame::readReplySize(count), replySize);
}

void TestModbusFrame::writeRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("words");
    QTest::addColumn<QString>("frame");

    // 32767 goes out as 7F FF, preceded by the byte count 02, which is two bytes per word.
    QTest::newRow("save request to 511") << 511 << QList<int>{32767} << "01 10 01 FF 00 01 02 7F FF C2 EF";
    // A signed value goes out as its 16-bit two's complement.
    QTest::newRow("signed and unsigned") << 144 << QList<int>{-15, 42}
                                         << "01 10 00 90 00 02 04 FF F1 00 2A 1A FB";
}

void TestModbusFrame::writeRequest()
{
    QFETCH(int, address);
    QFETCH(QList<int>, words);
    QFETCH(QString, frame);

    const QByteArray request = ModbusFrame::writeRequest(1, address, words);
    QCOMPARE(hexOf(request), frame);
    // A write-multiple reply echoes only the address and count, so its size is the fixed
    // WRITE_REPLY_SIZE however many words were sent.
    QCOMPARE(ModbusFrame::expectedReplySize(request), ModbusFrame::WRITE_REPLY_SIZE);
    QCOMPARE(ModbusFrame::requestWordCount(request), int(words.size()));
}

void TestModbusFrame::requestFields()
{
    const QByteArray read = ModbusFrame::readRequest(1, 1911, 107);
    QCOMPARE(ModbusFrame::functionOf(read), ModbusFrame::READ_HOLDING_REGISTERS);
    QCOMPARE(ModbusFrame::addressOf(read), 1911);
    QCOMPARE(ModbusFrame::countOf(read), 107);
    // A read carries no words, so requestWordCount gives 0 even though countOf gives 107.
    QCOMPARE(ModbusFrame::requestWordCount(read), 0);

    const QByteArray write = ModbusFrame::writeRequest(1, 144, {1, 2, 3});
    QCOMPARE(ModbusFrame::functionOf(write), ModbusFrame::WRITE_MULTIPLE_REGISTERS);
    QCOMPARE(ModbusFrame::addressOf(write), 144);
    QCOMPARE(ModbusFrame::countOf(write), 3);

    // Not a frame of either function.
    QCOMPARE(ModbusFrame::expectedReplySize(bytes("0106000100")), 0);
    // An empty frame likewise yields 0 rather than a size.
    QCOMPARE(ModbusFrame::expectedReplySize(QByteArray()), 0);
}

void TestModbusFrame::judgeReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("lenient");   // Verdict
    QTest::addColumn<int>("strict");

    const QByteArray read2 = ModbusFrame::readRequest(1, 144, 2);
    const QByteArray read0 = ModbusFrame::readRequest(1, 0, 0);
    const QByteArray write511 = ModbusFrame::writeRequest(1, 511, {32767});
    // Verdicts travel through int columns. This lambda casts each one in, and judgeReply casts
    // back with Verdict(lenient).
    const auto v = [](Verdict verdict) { return int(verdict); };

    QTest::newRow("read reply") << read2 << bytes("010304000BFFF10B85") << v(Verdict::Accepted)
                                << v(Verdict::Accepted);
    // No reply at all leaves the collected buffer filled with 0xFF, and both checks judge it
    // Corrupt, just like a garbled one.
    QTest::newRow("no reply") << read2 << QByteArray() << v(Verdict::Corrupt) << v(Verdict::Corrupt);
    QTest::newRow("cut short") << read2 << bytes("010304000BFFF1") << v(Verdict::Corrupt) << v(Verdict::Corrupt);
    QTest::newRow("garbled") << read2 << bytes("010304000AFFF10B85") << v(Verdict::Corrupt)
                             << v(Verdict::Corrupt);
    // The link collects into a buffer of the read's length: an exception to
    // a read of registers does not fill it and fails the CRC.
    QTest::newRow("exception to a read of two") << read2 << bytes("018302C0F1") << v(Verdict::Corrupt)
                                                << v(Verdict::Corrupt);
    // A read of no registers expects exactly the five bytes of an exception.
    QTest::newRow("exception to a read of none") << read0 << bytes("018302C0F1") << v(Verdict::ExceptionReply)
                                                 << v(Verdict::ExceptionReply);
    // Today any reply with a good CRC stands; the strict checks name what
    // does not match the request.
    QTest::newRow("other slave") << read2 << bytes("020304000BFFF13885") << v(Verdict::Accepted)
                                 << v(Verdict::WrongSlave);
    QTest::newRow("other function") << read2 << bytes("010404000BFFF10A32") << v(Verdict::Accepted)
                                    << v(Verdict::WrongFunction);
    // The byte count 02 disagrees with the four bytes that two registers need. The CRC over the
    // whole frame still holds, so only the strict check catches it.
    QTest::newRow("wrong byte count") << read2 << bytes("010302000BFFF18385") << v(Verdict::Accepted)
                                      << v(Verdict::WrongLength);
    // The reply repeats the request's address 01 FF (511) and its count of 1.
    QTest::newRow("write reply") << write511 << bytes("011001FF00013005") << v(Verdict::Accepted)
                                 << v(Verdict::Accepted);
    // The echoed address 01 FE is 510, not 511. The lenient check lets it stand; the strict one
    // names it WrongEcho.
    QTest::newRow("write reply, other address") << write511 << bytes("011001FE000161C5") << v(Verdict::Accepted)
                                                << v(Verdict::WrongEcho);
    // Eight bytes of a read reply fill the eight-byte buffer of a write, and their last two bytes
    // are no valid CRC of the first six.
    QTest::newRow("write reply from a read") << write511 << bytes("010304000BFFF10B85").left(8)
                                             << v(Verdict::Corrupt) << v(Verdict::Corrupt);
}

void TestModbusFrame::judgeReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(int, lenient);
    QFETCH(int, strict);

    // Each received row passes through collected first, so the verdicts are those of the buffer
    // the link sees rather than of the raw bytes.
    const QByteArray reply = collected(request, received);
    QCOMPARE(verdictName(ModbusFrame::judgeReply(request, reply)), verdictName(Verdict(lenient)));
    QCOMPARE(verdictName(ModbusFrame::judgeReply(request, reply, Checking::Strict)), verdictName(Verdict(strict)));
}

void TestModbusFrame::exceptionCode_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("code");   // -1: not an exception reply

    const QByteArray read2 = ModbusFrame::readRequest(1, 144, 2);
    const QByteArray write0 = ModbusFrame::writeRequest(1, 0, {120});
    // An exception reply is the slave, the request's function with its top bit set (0x83 for 0x03,
    // 0x90 for 0x10), the code, then the CRC.
    QTest::newRow("read refused") << read2 << bytes("018302C0F1") << 2;
    QTest::newRow("write refused") << write0 << bytes("019002CDC1") << 2;
    QTest::newRow("write refused, code 3") << write0 << bytes("0190030C01") << 3;
    // The byte after the five of the exception does not stop code 2 from being found.
    QTest::newRow("followed by noise") << read2 << bytes("018302C0F1AA") << 2;
    QTest::newRow("bad crc") << read2 << bytes("018302C0F0") << -1;
    QTest::newRow("cut short") << read2 << bytes("018302C0") << -1;
    // 0x83 answers a read, not this write request, so no code comes back.
    QTest::newRow("exception of the other function") << write0 << bytes("018302C0F1") << -1;
    // withCrc makes the frame's CRC valid, so only the slave mismatch turns it into -1.
    QTest::newRow("other slave") << read2 << ModbusFrame::withCrc(bytes("028302")) << -1;
    QTest::newRow("read reply") << read2 << bytes("010304000BFFF10B85") << -1;
    QTest::newRow("nothing") << read2 << QByteArray() << -1;
}

void TestModbusFrame::exceptionCode()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(int, code);
    QCOMPARE(ModbusFrame::exceptionCode(request, received), code);
}

void TestModbusFrame::exceptionText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "Illegal function (exception 1)";
    QTest::newRow("2") << 2 << "Illegal data address (exception 2)";
    QTest::newRow("3") << 3 << "Illegal data value (exception 3)";
    QTest::newRow("4") << 4 << "Slave device failure (exception 4)";
    QTest::newRow("5") << 5 << "Acknowledge (exception 5)";
    QTest::newRow("6") << 6 << "Slave device busy (exception 6)";
    QTest::newRow("8") << 8 << "Memory parity error (exception 8)";
    QTest::newRow("11") << 11 << "Gateway target device failed to respond (exception 11)";
    // A code without a name falls back to the bare number, up to 255, the largest value one byte
    // holds.
    QTest::newRow("without a name") << 7 << "exception 7";
    QTest::newRow("highest") << 255 << "exception 255";
}

void TestModbusFrame::exceptionText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ModbusFrame::exceptionText(code), text);
}

void TestModbusFrame::words_data()
{
    QTest::addColumn<QByteArray>("word");   // two bytes, high first
    QTest::addColumn<int>("unsignedValue");
    QTest::addColumn<int>("signedValue");

    QTest::newRow("zero") << bytes("0000") << 0 << 0;
    QTest::newRow("small") << bytes("000B") << 11 << 11;
    QTest::newRow("high byte") << bytes("0102") << 258 << 258;
    QTest::newRow("largest positive") << bytes("7FFF") << 32767 << 32767;
    // With bit 15 set, the signed reading is the unsigned one minus 65536: 32768 becomes -32768,
    // and 65521 becomes -15.
    QTest::newRow("sign bit") << bytes("8000") << 32768 << -32768;
    QTest::newRow("minus fifteen") << bytes("FFF1") << 65521 << -15;
    QTest::newRow("all ones") << bytes("FFFF") << 65535 << -1;
}

void TestModbusFrame::words()
{
    QFETCH(QByteArray, word);
    QFETCH(int, unsignedValue);
    QFETCH(int, signedValue);

    // Second word of a two-register read reply, and of a write request.
    const QByteArray reply = ModbusFrame::withCrc(bytes("010304ABCD") + word);
    // Word indices count from 0 after the byte count, so index 1 is the word under test and index
    // 0 is the 0xABCD before it. The bool selects the signed reading.
    QCOMPARE(ModbusFrame::replyWord(reply, 1, false), unsignedValue);
    QCOMPARE(ModbusFrame::replyWord(reply, 1, true), signedValue);
    QCOMPARE(ModbusFrame::replyWord(reply, 0, false), 0xABCD);

    // The request is built from the unsigned value, so it carries the same two bytes as the reply
    // above.
    const QByteArray request = ModbusFrame::writeRequest(1, 144, {0x1234, unsignedValue});
    QCOMPARE(ModbusFrame::requestWord(request, 1, false), unsignedValue);
    QCOMPARE(ModbusFrame::requestWord(request, 1, true), signedValue);
    QCOMPARE(ModbusFrame::requestWord(request, 0, false), 0x1234);
    // A negative value written goes out as the same word.
    QCOMPARE(ModbusFrame::writeRequest(1, 144, {0x1234, signedValue}), request);
}

void TestModbusFrame::hexText()
{
    // hexText gives lowercase pairs separated by spaces, unlike hexOf above, and an empty string
    // for an empty frame.
    QCOMPARE(ModbusFrame::hexText(bytes("0103FF00")), QStringLiteral("01 03 ff 00"));
    QCOMPARE(ModbusFrame::hexText(QByteArray()), QString());
    // niceHex splits a text into pairs from its start, leaving a lone last character, so "abc"
    // becomes "ab c".
    QCOMPARE(ModbusFrame::niceHex(QStringLiteral("abc")), QStringLiteral("ab c"));
}

// QTEST_MAIN builds a main that runs each private slot of TestModbusFrame, with data-driven slots
// once per row.
QTEST_MAIN(TestModbusFrame)
#include "tst_modbusframe.moc"
