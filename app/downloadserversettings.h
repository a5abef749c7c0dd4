#ifndef DOWNLOADSERVERSETTINGS_H
#define DOWNLOADSERVERSETTINGS_H

#include <QByteArray>
#include <QString>
#include <QUrl>

class QSettings;

// The download server of default parameter sets in the settings file:
// "downloadServer", an http or https address. The environment variable
// KESTROVAINE_DOWNLOAD_SERVER, when set and not empty, stands in for the
// setting for one run without changing the file (scripts/run-with-sim points
// the program at its local sample server this way).
//
//   absent        the build's server (KV_DOWNLOAD_SERVER; none in a stock build)
//   empty         no server
//   an address    that server
//   anything else no server, with a warning that names the setting
//
// Without a server the first start downloads nothing and shows no box, and
// the Load Defaults dialog says that none is configured. The address is only
// read: never written back, and not printed (it may carry a user name).
namespace DownloadServerSettings {

inline constexpr const char* SETTING = "downloadServer";
inline constexpr const char* ENVIRONMENT = "KESTROVAINE_DOWNLOAD_SERVER";

// The server the settings and the override choose, given the build's server;
// an empty address for none. A malformed value leaves the warning to log in
// warning (untouched otherwise).
QUrl resolve(const QSettings& settings, const QByteArray& environmentOverride, const QUrl& buildServer,
             QString* warning);

// Resolves against this process's environment and the build's server, logs
// the warning if there is one, and makes the result the program's download
// server (DefaultSets::setConfiguredServer).
void apply(const QSettings& settings);

} // namespace DownloadServerSettings

#endif // DOWNLOADSERVERSETTINGS_H
