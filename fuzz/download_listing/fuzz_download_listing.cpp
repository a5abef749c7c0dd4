// A listing page from the download server, parsed as the downloader parses
// it; every name it yields is put through the name check, and a name that
// passes must stay one path component inside its folder.

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "firmwaredownloader.h"
#include "fuzzsupport.h"

using FuzzSupport::require;

namespace {

void checkName(const QString& name)
{
    if (!FirmwareDownloader::isSafeName(name))
        return;
    static const QString base = QStringLiteral("/data/KestrovaineSuite/qx");
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    require(joined.startsWith(base + QLatin1Char('/')), "a safe name stays inside its folder");
    require(!joined.mid(base.size() + 1).contains(QLatin1Char('/')), "a safe name is one path component");
    require(QFileInfo(joined).fileName() == name, "a safe name is the file's own name");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QList<FirmwareDownloader::ListingEntry> entries;
    const FirmwareDownloader::ListingResult result = FirmwareDownloader::parseListing(page, &entries);
    if (result == FirmwareDownloader::ListingResult::NoListBody)
        require(entries.isEmpty(), "no entries without a list");
    for (const FirmwareDownloader::ListingEntry& entry : entries)
        checkName(entry.name);
    // The page itself as one name, as a redirected or hostile server could send it.
    checkName(page);
    return 0;
}
