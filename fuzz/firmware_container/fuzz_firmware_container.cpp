// A firmware container file read as an update reads it: the XML wrapper,
// the base64 document inside, its sector mask and its HEX lines; every line
// of the input is also offered to the HEX line reader on its own.

#include <QDir>
#include <QFile>

#include "firmwareupdater.h"
#include "fuzzsupport.h"

namespace {

QString containerPath()
{
    return QDir::temp().filePath(QStringLiteral("kv_fuzz_container_%1.ehx").arg(QCoreApplication::applicationPid()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    {
        QFile file(containerPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    FirmwareUpdater updater(nullptr, nullptr);
    if (updater.loadFirmwareFile(containerPath())) {
        updater.getSectorMask();
        updater.loadFirmwareHexLines();
        updater.records();
    }
    FirmwareUpdater lines(nullptr, nullptr);
    for (const QByteArray& line : bytes.split('\n'))
        lines.parseHexLine(QString::fromUtf8(line));
    return 0;
}
