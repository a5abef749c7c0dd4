/*
 * Keeps process-wide overrides for where default sets are downloaded from and stored, and how
 * requests and message boxes run. Each getter returns the override if one is set, otherwise a
 * default: the build's server, Qt's default TLS configuration, the per-user application-data
 * folder, or exec(). The server address is chosen by precedence: the serverBase override, then the
 * server from the settings, then the build's address. Only absolute http or https addresses with a
 * plain host and no user info, query or fragment pass parseServer.
 */
#include "defaultsets.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>

#include "kestrovaine_build.h"

namespace {

// Each field left empty or unset means the getter uses its default.
struct Replacements
{
    QUrl serverBase;
    std::optional<QUrl> configuredServer;
    std::optional<QSslConfiguration> tls;
    std::optional<QString> dataFolder;
    std::function<void(QMessageBox*)> boxRunner;
};

Replacements& replacements()
{
    // A function-local static is built on first use, so the overrides exist before any caller
    // touches them.
    static Replacements instance;
    return instance;
}

// The two release channels keep their sets in different folders of the
// server: the internal channel at the server root, the beta channel below
// "downloads".
QString channelPath()
{
    return QLatin1String(BuildInfo::CHANNEL) == QLatin1String("INTERNAL") ? QStringLiteral("/qx/")
                                                                          : QStringLiteral("/downloads/qx/");
}

} // namespace

namespace DefaultSets {

QUrl serverBase()
{
    // A configured server holding an empty address wins over the build's server, so
    // serverConfigured() is false even if the build names one.
    if (!replacements().serverBase.isEmpty())
        return replacements().serverBase;
    if (replacements().configuredServer)
        return *replacements().configuredServer;
    return buildServer();
}

bool serverConfigured()
{
    return !serverBase().isEmpty();
}

QUrl buildServer()
{
    QUrl server;
    // If parsing fails, server stays a default QUrl, so the result is empty.
    parseServer(QString::fromUtf8(BuildInfo::DOWNLOAD_SERVER), &server);
    return server;
}

bool parseServer(const QString& text, QUrl* server)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // A host name or an IP address: letters, digits, dots, hyphens (and the
    // colons of an IPv6 address), nothing that only a URL's grammar allows.
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.:-]+$"));
    // The check runs on the host's fully encoded form, so a host is accepted only if that form
    // contains just letters, digits, dots, colons and hyphens.
    if (!hostPattern.match(url.host(QUrl::FullyEncoded)).hasMatch())
        return false;
    *server = url;
    return true;
}

void setConfiguredServer(const std::optional<QUrl>& server)
{
    replacements().configuredServer = server;
}

QUrl listingRoot()
{
    QUrl root = serverBase();
    QString path = root.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    root.setPath(path + channelPath());
    // Any query or fragment on an overriding base is cleared so the listing URL is only a path.
    root.setQuery(QString());
    root.setFragment(QString());
    return root;
}

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration configuration =
        replacements().tls ? *replacements().tls : QSslConfiguration::defaultConfiguration();
    // A replacement may add trusted authorities, never drop the check.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QString dataFolder()
{
    if (replacements().dataFolder)
        return *replacements().dataFolder;
    // Qt may return an empty string here; callers treat empty as no data folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void runMessageBox(QMessageBox* box)
{
    // An installed runner takes over the box completely; exec() is not called then.
    if (replacements().boxRunner)
        replacements().boxRunner(box);
    else
        box->exec();
}

void setServerBase(const QUrl& base)
{
    replacements().serverBase = base;
}

void setTlsConfiguration(const std::optional<QSslConfiguration>& configuration)
{
    replacements().tls = configuration;
}

void setDataFolder(const std::optional<QString>& folder)
{
    replacements().dataFolder = folder;
}

void setMessageBoxRunner(std::function<void(QMessageBox*)> runner)
{
    replacements().boxRunner = std::move(runner);
}

} // namespace DefaultSets
