#ifndef DEFAULTSETS_H
#define DEFAULTSETS_H

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMessageBox;

// Where the default parameter sets come from and where they are kept, shared
// by the downloader and the Load Defaults dialog.
//
// The server is the one the program's settings name (setConfiguredServer(),
// from "downloadServer"), or the build's download server (KV_DOWNLOAD_SERVER)
// until the settings have been read. Either may name none: then nothing is
// downloaded, and the sets already in the data folder are all there is.
// Requests use Qt's TLS configuration with full peer verification, the sets
// live in the per-user application-data folder and message boxes run with
// exec(). Each of these can be replaced process-wide, so that a test can
// point the program at a server on the loopback interface, trust that
// server's own certificate authority, use a folder of its own and answer the
// boxes itself. Nothing here switches certificate verification off.
namespace DefaultSets {

// Scheme, host, port (and any leading path) of the download server; empty
// when no server is configured.
QUrl serverBase();
// A download server is configured: serverBase() is not empty.
bool serverConfigured();
// The build's download server; empty when the build names none (or names
// something that is not an http or https address).
QUrl buildServer();
// Reads a server address: an absolute http or https address with a host and
// without user name, password, query or fragment (surrounding white space is
// ignored). False, leaving server unchanged, for anything else, the empty
// text included.
bool parseServer(const QString& text, QUrl* server);
// The server the program's settings chose: an empty address when they name
// none. std::nullopt (the start) leaves the build's server.
void setConfiguredServer(const std::optional<QUrl>& server);
// The folder of default parameter sets on the server: the server base and
// the release channel's path, ending in "qx/".
QUrl listingRoot();
// TLS settings of every download request.
QSslConfiguration tlsConfiguration();
// The per-user application-data folder; empty when the system knows none.
QString dataFolder();

// Runs one modal box to its end (by default with exec()).
void runMessageBox(QMessageBox* box);

// Replacements; an empty value or std::nullopt restores the default.
void setServerBase(const QUrl& base);
void setTlsConfiguration(const std::optional<QSslConfiguration>& configuration);
void setDataFolder(const std::optional<QString>& folder);
void setMessageBoxRunner(std::function<void(QMessageBox*)> runner);

} // namespace DefaultSets

#endif // DEFAULTSETS_H
