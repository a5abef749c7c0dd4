#ifndef BOOTLOADERSETTINGS_H
#define BOOTLOADERSETTINGS_H

class FirmwareUpdater;
class QSettings;

// The controller bootloader's secrets in the settings file: "bootloaderKey"
// (the 128-bit unlock key as 32 hex digits) and "bootEntryValue" (the value
// whose write to register 510 starts the bootloader, decimal or 0x hex).
// They are only read: never written back, shown or logged.
namespace BootloaderSettings {

// Hands both to the updater. A key that is absent leaves the updater's
// built-in default; one that is malformed does too, with a warning that
// names the key but not its value.
void apply(const QSettings& settings, FirmwareUpdater* updater);

} // namespace BootloaderSettings

#endif // BOOTLOADERSETTINGS_H
