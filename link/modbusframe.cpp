/*
 * Builds Modbus RTU read and write-multiple requests from a six-byte big-endian header plus CRC,
 * and takes received frames apart: the request fields, the reply length a request expects, the
 * verdict on a reply, an exception code and the register words. Every function is stateless. The
 * offsets used here must match the layout the builders produce, because judgeReply(),
 * expectedReplySize() and requestWord() read those same requests back.
 */
#include "modbusframe.h"

namespace ModbusFrame {

namespace {

constexpr int REQUEST_HEADER_SIZE = 6;     // slave, function, address, count
constexpr int WRITE_DATA_OFFSET = 7;       // after the byte count
constexpr int READ_DATA_OFFSET = 3;        // slave, function, byte count

quint8 byteAt(const QByteArray& bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

// Only the high byte carries the sign. For high 0xFF and low 0xFE, the signed result is -1*256+254
// = -2 and the unsigned result is 255*256+254 = 65534.
int wordFrom(char high, char low, bool isSigned)
{
    const int hi = isSigned ? static_cast<int>(static_cast<signed char>(high))
                            : static_cast<int>(static_cast<unsigned char>(high));
    return hi * 256 + static_cast<int>(static_cast<unsigned char>(low));
}

// Address and count go high byte first. Only the low byte of slave is kept, and address or count
// bits above 0xFFFF are dropped.
QByteArray requestHeader(int slave, char function, int address, int count)
{
    QByteArray frame(REQUEST_HEADER_SIZE, '\0');
    frame[0] = static_cast<char>(slave);
    frame[1] = function;
    frame[2] = static_cast<char>((address >> 8) & 0xFF);
    frame[3] = static_cast<char>(address & 0xFF);
    frame[4] = static_cast<char>((count >> 8) & 0xFF);
    frame[5] = static_cast<char>(count & 0xFF);
    return frame;
}

} // namespace

quint16 crc16(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    // Bitwise form of the reflected CRC: each byte is XORed into the low end, then shifted right
    // eight times, XORing 0xA001 whenever the bit shifted out is 1.
    for (char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 0x0001)
                crc = static_cast<quint16>((crc >> 1) ^ 0xA001);
            else
                crc = static_cast<quint16>(crc >> 1);
        }
    }
    return crc;
}

QByteArray crcBytes(const QByteArray& bytes)
{
    const quint16 crc = crc16(bytes);
    QByteArray result(2, '\0');
    // CRC 0x1234 travels as 0x34 then 0x12.
    result[0] = static_cast<char>(crc & 0xFF);
    result[1] = static_cast<char>((crc >> 8) & 0xFF);
    return result;
}

QByteArray withCrc(const QByteArray& frame)
{
    return frame + crcBytes(frame);
}

bool hasValidCrc(const QByteArray& frame)
{
    // Fewer than two bytes cannot hold a CRC, so an empty or one-byte reply fails and judgeReply()
    // calls it Corrupt.
    if (frame.size() < 2)
        return false;
    return crcBytes(frame.left(frame.size() - 2)) == frame.right(2);
}

QByteArray readRequest(int slave, int address, int count)
{
    return withCrc(requestHeader(slave, READ_HOLDING_REGISTERS, address, count));
}

QByteArray writeRequest(int slave, int address, const QList<int>& words)
{
    const int count = static_cast<int>(words.size());
    QByteArray frame = requestHeader(slave, WRITE_MULTIPLE_REGISTERS, address, count);
    // The byte count is 2 x count kept to eight bits: 3 words give 6, followed by each word high
    // byte first, so -1 is sent as FF FF.
    frame.append(static_cast<char>((2 * count) & 0xFF));
    for (int word : words) {
        frame.append(static_cast<char>((word >> 8) & 0xFF));
        frame.append(static_cast<char>(word & 0xFF));
    }
    return withCrc(frame);
}

char functionOf(const QByteArray& request)
{
    // A frame too short to hold a field yields '\0' or -1, which expectedReplySize() and
    // judgeReply() then treat as no known function.
    return request.size() > 1 ? request.at(1) : '\0';
}

int addressOf(const QByteArray& request)
{
    return request.size() >= 4 ? byteAt(request, 2) * 256 + byteAt(request, 3) : -1;
}

int countOf(const QByteArray& request)
{
    return request.size() >= REQUEST_HEADER_SIZE ? byteAt(request, 4) * 256 + byteAt(request, 5) : -1;
}

int readReplySize(int count)
{
    // Slave, function, byte count and two CRC bytes make the five fixed bytes, so a read of 125
    // registers expects 255 bytes.
    return 2 * count + EXCEPTION_REPLY_SIZE;
}

int expectedReplySize(const QByteArray& request)
{
    switch (functionOf(request)) {
    case READ_HOLDING_REGISTERS:
        return readReplySize(countOf(request));
    case WRITE_MULTIPLE_REGISTERS:
        return WRITE_REPLY_SIZE;
    default:
        return 0;
    }
}

Verdict judgeReply(const QByteArray& request, const QByteArray& reply, Checking checking)
{
    // The CRC is checked first, so garbled bytes are never classed by their content.
    if (!hasValidCrc(reply))
        return Verdict::Corrupt;

    if (checking == Checking::Strict) {
        const char function = functionOf(request);
        if (reply.size() < EXCEPTION_REPLY_SIZE)
            return Verdict::WrongLength;
        if (reply.at(0) != request.at(0))
            return Verdict::WrongSlave;
        // The exception test comes before the function test; otherwise a valid exception would be
        // judged WrongFunction.
        if (reply.size() == EXCEPTION_REPLY_SIZE && reply.at(1) == static_cast<char>(function | 0x80))
            return Verdict::ExceptionReply;
        if (reply.at(1) != function)
            return Verdict::WrongFunction;
        if (function == READ_HOLDING_REGISTERS) {
            const int count = countOf(request);
            // For a read of 2 registers, the byte-count field must be 4 and the reply 9 bytes
            // long.
            if (byteAt(reply, 2) != 2 * count || reply.size() != 2 * count + EXCEPTION_REPLY_SIZE)
                return Verdict::WrongLength;
        } else if (reply.size() != WRITE_REPLY_SIZE || reply.left(REQUEST_HEADER_SIZE) != request.left(REQUEST_HEADER_SIZE)) {
            return Verdict::WrongEcho;
        }
        return Verdict::Accepted;
    }

    // Any reply with a good CRC stands; only its length tells an exception.
    if (reply.size() == EXCEPTION_REPLY_SIZE)
        return Verdict::ExceptionReply;
    return Verdict::Accepted;
}

int exceptionCode(const QByteArray& request, const QByteArray& collected)
{
    if (request.size() < 2 || collected.size() < EXCEPTION_REPLY_SIZE)
        return -1;
    const QByteArray head = collected.left(EXCEPTION_REPLY_SIZE);
    // Only the first five bytes are checked, with the CRC taken over those alone, so trailing
    // bytes of a longer buffer are ignored.
    if (head.at(0) != request.at(0) || head.at(1) != static_cast<char>(functionOf(request) | 0x80)
        || !hasValidCrc(head))
        return -1;
    // The code is the third byte, read unsigned (0 to 255).
    return byteAt(head, 2);
}

QString exceptionName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Illegal function");
    case 2:
        return QStringLiteral("Illegal data address");
    case 3:
        return QStringLiteral("Illegal data value");
    case 4:
        return QStringLiteral("Slave device failure");
    case 5:
        return QStringLiteral("Acknowledge");
    case 6:
        return QStringLiteral("Slave device busy");
    case 8:
        return QStringLiteral("Memory parity error");
    case 10:
        return QStringLiteral("Gateway path unavailable");
    case 11:
        return QStringLiteral("Gateway target device failed to respond");
    default:
        return QStringLiteral("exception ") + QString::number(code);
    }
}

QString exceptionText(int code)
{
    const QString name = exceptionName(code);
    const QString plain = QStringLiteral("exception ") + QString::number(code);
    // A code without a name falls to the default text, which equals plain; code 7, for example,
    // yields just "exception 7".
    return name == plain ? plain : name + QStringLiteral(" (") + plain + QStringLiteral(")");
}

int replyWord(const QByteArray& reply, int index, bool isSigned)
{
    // Data starts after slave, function and byte count, so word 2 is taken from bytes 7 and 8.
    return wordFrom(reply.at(READ_DATA_OFFSET + 2 * index), reply.at(READ_DATA_OFFSET + 1 + 2 * index), isSigned);
}

int requestWord(const QByteArray& request, int index, bool isSigned)
{
    return wordFrom(request.at(WRITE_DATA_OFFSET + 2 * index), request.at(WRITE_DATA_OFFSET + 1 + 2 * index), isSigned);
}

int requestWordCount(const QByteArray& request)
{
    if (functionOf(request) != WRITE_MULTIPLE_REGISTERS || request.size() < WRITE_DATA_OFFSET + 2)
        return 0;
    // Counted from the frame's real length, not its byte-count field: a 3-word request is 7 + 6 +
    // 2 = 15 bytes, and (15 - 9) / 2 = 3.
    return (request.size() - WRITE_DATA_OFFSET - 2) / 2;
}

QString niceHex(const QString& hexDigits)
{
    QString result;
    result.reserve(hexDigits.size() + hexDigits.size() / 2);
    // An odd-length input leaves its last digit alone: "abc" becomes "ab c".
    for (int i = 0; i < hexDigits.size(); i += 2) {
        if (i > 0)
            result += QLatin1Char(' ');
        result += hexDigits.mid(i, 2);
    }
    return result;
}

QString hexText(const QByteArray& bytes)
{
    return niceHex(QString::fromLatin1(bytes.toHex()));
}

} // namespace ModbusFrame
