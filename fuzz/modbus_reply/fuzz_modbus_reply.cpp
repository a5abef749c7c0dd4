// Bytes from the serial line judged as the reply to a request the link
// sends, both as the link collects them (into a buffer of the expected reply
// size, filled with 0xFF) and as received, leniently and strictly; the
// register words of every accepted reply are taken out as the link does.
//
// Input: one byte of choices (bit 0 write, bit 1 give the reply a good CRC,
// bits 2-7 and the next byte the register count), slave, address (two
// bytes), then the reply bytes.

#include <algorithm>

#include <QByteArray>
#include <QList>

#include "fuzzsupport.h"
#include "modbusframe.h"

using namespace ModbusFrame;
using FuzzSupport::require;

namespace {

void takeWords(const QByteArray& request, const QByteArray& reply, int count, bool write)
{
    if (write) {
        for (int i = 0; i < requestWordCount(request); ++i) {
            requestWord(request, i, true);
            requestWord(request, i, false);
        }
        return;
    }
    require(reply.size() >= readReplySize(count), "accepted read reply holds every word");
    for (int i = 0; i < count; ++i) {
        replyWord(reply, i, true);
        replyWord(reply, i, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Input in(data, size);
    const int choices = in.byte();
    const bool write = choices & 1;
    const bool fixCrc = choices & 2;
    // The link asks for at most 125 registers per frame; longer counts are
    // still judged, to hold the frame unit to its sizes. It never asks for
    // none: the reply to a read of no registers would be five bytes, the
    // length that marks an exception reply.
    const int count = std::max(1, (((choices >> 2) << 8) | in.byte()) % 300);
    const int slave = in.byte();
    const int address = in.word();
    QByteArray reply = in.rest();
    if (fixCrc && reply.size() >= 2)
        reply = withCrc(reply.left(reply.size() - 2));

    QList<int> words;
    for (int i = 0; i < count; ++i)
        words.append(i * 257);
    const QByteArray request = write ? writeRequest(slave, address, words) : readRequest(slave, address, count);
    require(hasValidCrc(request), "requests carry a good CRC");
    require(functionOf(request) == (write ? WRITE_MULTIPLE_REGISTERS : READ_HOLDING_REGISTERS), "function");
    require(addressOf(request) == (address & 0xFFFF), "address survives the frame");
    require(countOf(request) == count, "count survives the frame");

    // As the link collects it.
    const int expected = expectedReplySize(request);
    require(expected == (write ? WRITE_REPLY_SIZE : readReplySize(count)), "expected size");
    QByteArray buffer(expected, static_cast<char>(0xFF));
    for (int i = 0; i < expected && i < reply.size(); ++i)
        buffer[i] = reply.at(i);
    const Verdict collected = judgeReply(request, buffer);
    require(collected == Verdict::Accepted || collected == Verdict::ExceptionReply || collected == Verdict::Corrupt,
            "lenient verdicts only");
    if (collected == Verdict::Accepted)
        takeWords(request, buffer, count, write);
    hexText(buffer);

    // As received, whole.
    const Verdict lenient = judgeReply(request, reply);
    const Verdict strict = judgeReply(request, reply, Checking::Strict);
    require((lenient == Verdict::Corrupt) == (strict == Verdict::Corrupt), "both see the same CRC");
    if (strict == Verdict::Accepted) {
        require(lenient == Verdict::Accepted, "strict acceptance is also lenient acceptance");
        require(reply.size() == (write ? WRITE_REPLY_SIZE : readReplySize(count)), "strict length");
        takeWords(request, reply, count, write);
    }
    if (strict == Verdict::ExceptionReply)
        require(reply.size() == EXCEPTION_REPLY_SIZE, "exception replies are five bytes");
    niceHex(QString::fromLatin1(reply.toHex()));
    return 0;
}
