/*
 * Picks the download server for default parameter sets from three sources, in order: a non-empty
 * environment override, then the settings key, then the build's server. resolve only makes the
 * choice and fills in the warning text. apply supplies the process environment, logs any warning
 * and passes the result to DefaultSets.
 */
#include "downloadserversettings.h"

#include <QDebug>
#include <QSettings>
#include <QStringList>

#include "defaultsets.h"

namespace DownloadServerSettings {

namespace {

const char* const NOT_AN_ADDRESS = " is not an http or https address; no download server is used";

} // namespace

QUrl resolve(const QSettings& settings, const QByteArray& environmentOverride, const QUrl& buildServer,
             QString* warning)
{
    QUrl server;
    // A non-empty override decides on its own: the settings file is never consulted, even when the
    // override fails to parse.
    if (!environmentOverride.isEmpty()) {
        if (!DefaultSets::parseServer(QString::fromLocal8Bit(environmentOverride), &server))
            *warning = QStringLiteral("Environment: ") + QLatin1String(ENVIRONMENT) + QLatin1String(NOT_AN_ADDRESS);
        return server;
    }

    const QString key = QString::fromLatin1(SETTING);
    if (!settings.contains(key))
        return buildServer;
    // An unquoted value with commas reads as a list: put it back together.
    const QVariant value = settings.value(key);
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                    : value.toString();
    // A value of only spaces counts as empty and gives no server, not the build's server, because
    // the key is present.
    if (text.trimmed().isEmpty())
        return QUrl();
    if (!DefaultSets::parseServer(text, &server))
        *warning = QStringLiteral("Settings: \"") + key + QLatin1Char('"') + QLatin1String(NOT_AN_ADDRESS);
    return server;
}

void apply(const QSettings& settings)
{
    QString warning;
    const QUrl server = resolve(settings, qgetenv(ENVIRONMENT), DefaultSets::buildServer(), &warning);
    if (!warning.isEmpty())
        qWarning().noquote() << warning;
    DefaultSets::setConfiguredServer(server);
}

} // namespace DownloadServerSettings
