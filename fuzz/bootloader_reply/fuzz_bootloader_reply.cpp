// Bytes from the serial line judged as the bootloader's reply, as the update
// judges them: end marker, error end, escapes, CRC, seed and record status;
// the same bytes as the Modbus reply to the update's version read and as the
// text of the two bootloader settings. Then frames built around the bytes as
// data must read back as that data.
//
// Input: one byte, the command byte of the frames built here, then the bytes.

#include <QByteArray>
#include <QString>

#include "firmwareupdater.h"
#include "fuzzsupport.h"
#include "modbusframe.h"

using FuzzSupport::require;

namespace {

const char ESCAPE = char(0xFF);

quint64 bigEndian64(const QByteArray& bytes)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(bytes.at(i));
    return value;
}

QByteArray escaped(const QByteArray& plain)
{
    QByteArray out;
    for (char c : plain) {
        out.append(c);
        if (c == ESCAPE)
            out.append(ESCAPE);
    }
    return out;
}

void judgeReply(const QByteArray& reply)
{
    const quint8 marker = FirmwareUpdater::endMarker(reply);
    require(marker == 0 || marker == 0xFE || marker == 0xFD, "an end marker is FF FE or FF FD");
    if (marker) {
        require(reply.size() >= 2 && reply.at(reply.size() - 2) == ESCAPE && quint8(reply.back()) == marker,
                "a marker ends the bytes");
    }
    if (marker == 0xFD)
        require(FirmwareUpdater::containsErrorEnd(reply), "an error end at the end is an error end");

    const int length = FirmwareUpdater::frameLength(reply);
    if (marker)
        require(length >= 0, "bytes that end in a marker hold a frame");
    if (length >= 0)
        require(length <= reply.size() && FirmwareUpdater::endMarker(reply.left(length)) != 0,
                "the first frame ends in its marker");

    const QByteArray plain = FirmwareUpdater::unescape(reply);
    require(plain.size() <= reply.size() - (marker ? 2 : 0), "undoing escapes never adds bytes");

    const bool crcOk = FirmwareUpdater::checkCRC(reply);
    if (reply.size() < 4 || marker != 0xFE)
        require(crcOk, "only complete frames are repeated");
    else
        require(crcOk == (plain.size() >= 2 && FirmwareUpdater::calculateCRC(plain.chopped(2)) == plain.right(2)),
                "a complete frame passes exactly when its CRC fits its body");

    const quint64 seed = FirmwareUpdater::getSeed(reply);
    if (seed != 0) {
        require(marker == 0xFE && plain.size() == 11, "a seed comes from a complete reply of eleven bytes");
        require(seed == bigEndian64(plain), "the seed is the reply's first eight bytes");
    }

    if (FirmwareUpdater::recordAccepted(reply)) {
        require(plain.size() >= 6 && plain.at(4) == 0 && plain.at(5) == 0, "an accepted record's result is 00 00");
        require(plain.left(2) != QByteArray::fromHex("0001"), "an accepted record's status is not 00 01");
    }

    const int revision = FirmwareUpdater::revisionFromReply(reply);
    if (revision != 0) {
        require(reply.size() == 7 && ModbusFrame::hasValidCrc(reply), "a revision comes from a whole read reply");
        require(revision == ModbusFrame::replyWord(reply, 0, false), "the revision is the reply's word");
    }

    const QString text = QString::fromLatin1(reply);
    QByteArray key;
    if (FirmwareUpdater::parseBootloaderKey(text, &key))
        require(key.size() == 16 && key.toHex() == text.toLatin1().toLower(), "a key is its 32 hex digits");
    quint16 entry = 0;
    if (FirmwareUpdater::parseBootEntryValue(text, &entry)) {
        quint16 again = 0;
        require(FirmwareUpdater::parseBootEntryValue(QString::number(entry), &again) && again == entry,
                "an entry value reads back from its decimal text");
    }
}

// Frames around the bytes as data, as the update sends them and as the
// bootloader answers.
void judgeFrames(char command, const QByteArray& data)
{
    QByteArray body = data;
    body.append(command);
    const QByteArray crc = FirmwareUpdater::calculateCRC(body);
    const QByteArray frame = FirmwareUpdater::makeFrame(command, data);
    require(frame == escaped(body + crc) + QByteArray::fromHex("fffe"), "a frame is body, CRC, escapes, FF FE");
    require(FirmwareUpdater::endMarker(frame) == 0xFE, "a frame ends in FF FE");
    require(FirmwareUpdater::frameLength(frame + frame) == frame.size(), "a frame ends at its own marker");
    require(!FirmwareUpdater::containsErrorEnd(frame), "a frame holds no error end");
    require(FirmwareUpdater::unescape(frame) == body + crc, "a frame's bytes come back unescaped");
    require(FirmwareUpdater::checkCRC(frame), "a frame's CRC fits");
    if (data.size() == 8)
        require(FirmwareUpdater::getSeed(frame) == bigEndian64(data), "a seed reply gives its eight bytes");
    // A reply in pieces is waited for until its marker: no piece short of
    // the whole frame may look complete.
    for (int n = 0; n < frame.size(); ++n)
        require(FirmwareUpdater::endMarker(QByteArray::fromRawData(frame.constData(), n)) == 0,
                "no part of a frame ends in a marker");

    // The same body with a wrong CRC is repeated.
    QByteArray wrong = crc;
    wrong[1] = char(wrong.at(1) ^ 0x01);
    const QByteArray bad = escaped(body + wrong) + QByteArray::fromHex("fffe");
    require(!FirmwareUpdater::checkCRC(bad), "a frame with a wrong CRC is repeated");

    // The bootloader's error answer: never repeated, always seen.
    const QByteArray error = frame.chopped(1) + char(0xFD);
    require(FirmwareUpdater::endMarker(error) == 0xFD, "an error answer ends in FF FD");
    require(FirmwareUpdater::containsErrorEnd(error), "an error answer holds its error end");
    require(FirmwareUpdater::checkCRC(error), "an error answer is not repeated");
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
    const char command = char(in.byte());
    const QByteArray bytes = in.rest();
    judgeReply(bytes);
    judgeFrames(command, bytes);
    return 0;
}
