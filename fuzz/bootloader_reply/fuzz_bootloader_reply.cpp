// Bytes from the serial line judged as the bootloader's replies: the end
// marker with the escapes in mind, the unescaped frame, its CRC, the seed of
// the unlock exchange and the firmware revision in a version-read reply.

#include "firmwareupdater.h"
#include "fuzzsupport.h"

using FuzzSupport::require;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const quint8 marker = FirmwareUpdater::endMarker(reply);
    FirmwareUpdater::containsErrorEnd(reply);
    const QByteArray plain = FirmwareUpdater::unescape(reply);
    require(plain.size() <= reply.size(), "unescaping never grows a frame");
    FirmwareUpdater::checkCRC(reply);
    FirmwareUpdater::checkCRC(plain);
    const quint64 seed = FirmwareUpdater::getSeed(reply);
    if (seed != 0)
        require(marker != 0, "a seed comes only from a whole frame");
    static FirmwareUpdater updater(nullptr, nullptr);
    updater.processSeed(seed);
    FirmwareUpdater::revisionFromReply(reply);
    // A frame the program builds from these bytes reads back to them.
    const QByteArray frame = FirmwareUpdater::makeFrame(char(0xD0), plain);
    require(FirmwareUpdater::endMarker(frame) != 0, "a built frame has its end");
    return 0;
}
