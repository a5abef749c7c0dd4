#ifndef KV_MODBUSFRAME_H
#define KV_MODBUSFRAME_H

#include <QByteArray>
#include <QList>
#include <QString>

// Modbus RTU frames of the link engine, as pure functions: building the
// requests (function 0x03 "read holding registers" and 0x10 "write multiple
// registers"), the CRC, judging a reply against its request and taking the
// register words out of replies and requests.
//
// Frame layouts (CRC-16/MODBUS, low byte first, at the end of each):
//   read request    slave 0x03 addrHi addrLo countHi countLo crc crc
//   read reply      slave 0x03 byteCount word... crc crc           (5 + 2n bytes)
//   write request   slave 0x10 addrHi addrLo countHi countLo byteCount word... crc crc
//   write reply     slave 0x10 addrHi addrLo countHi countLo crc crc (8 bytes)
//   exception reply slave function|0x80 code crc crc                (5 bytes)
namespace ModbusFrame {

constexpr char READ_HOLDING_REGISTERS = 0x03;
constexpr char WRITE_MULTIPLE_REGISTERS = 0x10;
constexpr int EXCEPTION_REPLY_SIZE = 5;
constexpr int WRITE_REPLY_SIZE = 8;

// CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF) of the bytes.
quint16 crc16(const QByteArray& bytes);
// The CRC as it travels: two bytes, low byte first.
QByteArray crcBytes(const QByteArray& bytes);
// The frame with its CRC appended.
QByteArray withCrc(const QByteArray& frame);
// The last two bytes are the CRC of the bytes before them.
bool hasValidCrc(const QByteArray& frame);

// A read request of count registers from address, CRC included.
QByteArray readRequest(int slave, int address, int count);
// A write request of the words (raw register values, the low 16 bits of
// each are sent) from address, CRC included.
QByteArray writeRequest(int slave, int address, const QList<int>& words);

// Function code, first address and register count of a request.
char functionOf(const QByteArray& request);
int addressOf(const QByteArray& request);
int countOf(const QByteArray& request);

// Length of the reply a read of count registers expects: 5 + 2 x count.
int readReplySize(int count);
// Length of the reply a request expects: readReplySize() for a read, 8 for a
// write, 0 for a frame that is neither.
int expectedReplySize(const QByteArray& request);

// What a reply says about its request.
enum class Verdict {
    Accepted,        // a whole reply with a good CRC
    ExceptionReply,  // a five-byte reply with a good CRC ("invalid address or number")
    Corrupt,         // missing, short or garbled: the CRC does not match
    // Only under Checking::Strict:
    WrongSlave,      // answered by another slave id
    WrongFunction,   // neither the request's function nor its exception
    WrongLength,     // a read reply whose byte count is not 2 x count
    WrongEcho        // a write reply that does not echo address and count
};

// How closely a reply must match its request. Lenient: any reply with a good
// CRC counts, and a good five-byte reply is an exception. Strict (what the
// link engine uses) also holds the slave id, the function code, the byte
// count and the echoed address and count against the request.
enum class Checking { Lenient, Strict };

// Judges the bytes received for a request. reply is the reply as collected:
// the link engine collects into a buffer of expectedReplySize() bytes.
Verdict judgeReply(const QByteArray& request, const QByteArray& reply, Checking checking = Checking::Lenient);

// The exception code of a valid exception reply to the request at the front
// of the bytes collected for it: the request's slave, its function code with
// the exception bit (0x80), the code and a good CRC over those three bytes.
// Anything after the five bytes is not looked at. -1 when the bytes do not
// start with such a reply. Unlike judgeReply(), this finds the exception in a
// buffer of the length the request's own reply would have.
int exceptionCode(const QByteArray& request, const QByteArray& collected);
// The standard name of a Modbus exception code, e.g. "Illegal data address";
// "exception N" for a code without a standard name.
QString exceptionName(int code);
// The name with the code: "Illegal data address (exception 2)", or
// "exception N" alone for a code without a standard name.
QString exceptionText(int code);

// Word index of a read reply, or of a write request, as a register value:
// sign-extended when isSigned. The bytes must be there.
int replyWord(const QByteArray& reply, int index, bool isSigned);
int requestWord(const QByteArray& request, int index, bool isSigned);
// Number of words a write request carries.
int requestWordCount(const QByteArray& request);

// Lower-case hex digit pairs separated by single blanks ("01 03 00").
QString niceHex(const QString& hexDigits);
QString hexText(const QByteArray& bytes);

} // namespace ModbusFrame

#endif // KV_MODBUSFRAME_H
