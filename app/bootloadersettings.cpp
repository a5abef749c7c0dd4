/*
 * Reads two optional settings and hands each to the updater only when its parser accepts it. An
 * absent key changes nothing, and a malformed one logs a warning that names the key but not its
 * value.
 */
#include "bootloadersettings.h"

#include "firmwareupdater.h"

#include <QDebug>
#include <QSettings>

namespace BootloaderSettings {

void apply(const QSettings& settings, FirmwareUpdater* updater)
{
    const QString keyName = QStringLiteral("bootloaderKey");
    if (settings.contains(keyName)) {
        QByteArray key;
        // The parse fills a local buffer, so a rejected text never reaches the updater.
        if (FirmwareUpdater::parseBootloaderKey(settings.value(keyName).toString(), &key))
            updater->setBootloaderKey(key);
        else
            qWarning("Settings: \"bootloaderKey\" is not 32 hex digits; the built-in key is used");
    }
    const QString entryName = QStringLiteral("bootEntryValue");
    if (settings.contains(entryName)) {
        quint16 value = 0;
        if (FirmwareUpdater::parseBootEntryValue(settings.value(entryName).toString(), &value))
            updater->setBootEntryValue(value);
        else
            qWarning("Settings: \"bootEntryValue\" is not a number from 0 to 65535; the built-in value is used");
    }
}

} // namespace BootloaderSettings
