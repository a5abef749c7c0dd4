#include "updatechecker.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>

namespace {

const char* const MANIFEST_PATH = "/KESTROVAINE/Kestrovaine_Versions.json";
const char* const PLATFORM_KEY = "linux";

QString boxTitle()
{
    return QObject::tr("Check For Updates");
}

} // namespace

UpdateChecker::UpdateChecker(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , dialogParent(dialogParent)
    , network(new QNetworkAccessManager(this))
    , opener([](const QUrl& address) { return QDesktopServices::openUrl(address); })
    , quitHandler([]() { QCoreApplication::quit(); })
{
    // Never follow a redirect from https to http.
    network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateChecker::~UpdateChecker()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

// ---------------------------------------------------------------------------
// Versions and addresses
// ---------------------------------------------------------------------------

bool UpdateChecker::isReleaseVersion(const QString& version)
{
    static const QRegularExpression releasePattern(QStringLiteral("[v]\\d\\.\\d\\.\\d"));
    return releasePattern.match(version).hasMatch() && !version.contains(QLatin1Char('a'))
           && !version.contains(QLatin1Char('b'));
}

QString UpdateChecker::moduleVersion(const QString& version)
{
    QString stripped = version;
    stripped.remove(QLatin1Char('v'));
    return stripped;
}

QUrl UpdateChecker::manifestUrlFor(const QString& serverBase)
{
    QString base = serverBase.trimmed();
    if (base.isEmpty())
        return QUrl();
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("https://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl address(base + QString::fromLatin1(MANIFEST_PATH), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return QUrl();
    // The manifest is only ever fetched over TLS.
    if (address.scheme().toLower() != QLatin1String("https"))
        return QUrl();
    return address;
}

bool UpdateChecker::isValidVersion(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^v?\\d{1,9}(\\.\\d{1,9})*$"));
    return pattern.match(version.trimmed()).hasMatch();
}

int UpdateChecker::compareVersions(const QString& a, const QString& b)
{
    const auto parts = [](const QString& v) {
        QString text = v.trimmed();
        if (text.startsWith(QLatin1Char('v')))
            text.remove(0, 1);
        QList<qint64> numbers;
        for (const QString& part : text.split(QLatin1Char('.')))
            numbers.append(part.toLongLong());
        return numbers;
    };
    const QList<qint64> left = parts(a);
    const QList<qint64> right = parts(b);
    const int count = qMax(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qint64 l = i < left.size() ? left.at(i) : 0;
        const qint64 r = i < right.size() ? right.at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool UpdateChecker::isSafeBrowserUrl(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

void UpdateChecker::configureFor(const QString& buildVersion)
{
    setModuleVersion(moduleVersion(buildVersion));
    setNotifyOnFinish(true);
    setNotifyOnUpdate(true);
    setMandatoryUpdate(false);
}

void UpdateChecker::setManifestUrl(const QUrl& address)
{
    url = address;
}

QUrl UpdateChecker::manifestUrl() const
{
    return url;
}

void UpdateChecker::setModuleVersion(const QString& moduleVersion)
{
    version = moduleVersion;
}

QString UpdateChecker::getModuleVersion() const
{
    return version;
}

void UpdateChecker::setNotifyOnUpdate(bool notify)
{
    notifyOnUpdate = notify;
}

void UpdateChecker::setNotifyOnFinish(bool notify)
{
    notifyOnFinish = notify;
}

void UpdateChecker::setMandatoryUpdate(bool isMandatory)
{
    mandatorySetting = isMandatory;
}

void UpdateChecker::setTransferTimeout(int ms)
{
    transferTimeoutMs = qMax(1, ms);
}

void UpdateChecker::setUrlOpener(UrlOpener urlOpener)
{
    opener = std::move(urlOpener);
}

void UpdateChecker::setQuitHandler(QuitHandler handler)
{
    quitHandler = std::move(handler);
}

bool UpdateChecker::isChecking() const
{
    return !reply.isNull();
}

UpdateChecker::Result UpdateChecker::lastResult() const
{
    return result;
}

UpdateChecker::Answer UpdateChecker::lastAnswer() const
{
    return answer;
}

QString UpdateChecker::lastError() const
{
    return error;
}

QString UpdateChecker::latestVersion() const
{
    return latest;
}

QString UpdateChecker::changelog() const
{
    return changes;
}

QUrl UpdateChecker::downloadUrl() const
{
    return QUrl(downloadAddress);
}

QUrl UpdateChecker::openUrl() const
{
    return QUrl(openAddress);
}

bool UpdateChecker::isMandatory() const
{
    return mandatory;
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

void UpdateChecker::clearManifest()
{
    latest.clear();
    changes.clear();
    downloadAddress.clear();
    openAddress.clear();
    mandatory = mandatorySetting;
}

bool UpdateChecker::readManifest(const QByteArray& json, Manifest* manifest, QString* parseError)
{
    Manifest read;
    const auto fail = [&](const QString& why) {
        if (manifest)
            *manifest = Manifest();
        if (parseError)
            *parseError = why;
        return false;
    };

    if (json.size() > MAX_MANIFEST_BYTES)
        return fail(tr("the versions file is too large"));
    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &jsonError);
    if (jsonError.error != QJsonParseError::NoError || !document.isObject())
        return fail(tr("the versions file is not a JSON document"));
    const QJsonValue updates = document.object().value(QStringLiteral("updates"));
    if (!updates.isObject())
        return fail(tr("the versions file has no \"updates\" entry"));
    const QJsonValue platform = updates.toObject().value(QString::fromLatin1(PLATFORM_KEY));
    if (!platform.isObject())
        return fail(tr("the versions file has no entry for this platform"));
    const QJsonObject entry = platform.toObject();

    const QJsonValue latestValue = entry.value(QStringLiteral("latest-version"));
    if (!latestValue.isString() || !isValidVersion(latestValue.toString()))
        return fail(tr("the versions file has no valid \"latest-version\""));
    for (const char* key : { "download-url", "open-url", "changelog" }) {
        const QJsonValue value = entry.value(QString::fromLatin1(key));
        if (!value.isUndefined() && !value.isString())
            return fail(tr("the versions file's \"%1\" is not a text").arg(QString::fromLatin1(key)));
    }
    const QJsonValue mandatoryValue = entry.value(QStringLiteral("mandatory-update"));
    if (!mandatoryValue.isUndefined() && !mandatoryValue.isBool())
        return fail(tr("the versions file's \"mandatory-update\" is not true or false"));

    read.latestVersion = latestValue.toString().trimmed();
    read.downloadUrl = entry.value(QStringLiteral("download-url")).toString().trimmed();
    read.openUrl = entry.value(QStringLiteral("open-url")).toString().trimmed();
    read.changelog = entry.value(QStringLiteral("changelog")).toString();
    read.hasMandatory = mandatoryValue.isBool();
    read.mandatory = mandatoryValue.toBool();
    if (manifest)
        *manifest = read;
    if (parseError)
        parseError->clear();
    return true;
}

bool UpdateChecker::parseManifest(const QByteArray& json, QString* parseError)
{
    clearManifest();
    Manifest read;
    if (!readManifest(json, &read, parseError))
        return false;
    latest = read.latestVersion;
    downloadAddress = read.downloadUrl;
    openAddress = read.openUrl;
    changes = read.changelog;
    if (read.hasMandatory)
        mandatory = read.mandatory;
    return true;
}

bool UpdateChecker::checkForUpdates()
{
    if (reply)
        return false;
    if (!url.isValid() || url.isEmpty()) {
        // The user asked for a check: say that none could be made.
        answer = NotAsked;
        clearManifest();
        finish(CheckFailed, tr("no address of the update server is set"));
        return false;
    }
    result = NotChecked;
    answer = NotAsked;
    error.clear();
    clearManifest();

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply = network->get(request);
    QNetworkReply* current = reply;
    connect(current, &QNetworkReply::finished, this, &UpdateChecker::onReplyFinished);
    connect(current, &QNetworkReply::downloadProgress, this, [current](qint64 received, qint64) {
        if (received > MAX_MANIFEST_BYTES) {
            current->setProperty("kvTooLarge", true);
            current->abort();
        }
    });
    return true;
}

void UpdateChecker::onReplyFinished()
{
    QNetworkReply* finished = qobject_cast<QNetworkReply*>(sender());
    if (!finished)
        return;
    finished->deleteLater();
    if (finished != reply)
        return;
    reply = nullptr;

    if (finished->property("kvTooLarge").toBool()) {
        finish(CheckFailed, tr("the versions file is too large"));
        return;
    }
    if (finished->error() != QNetworkReply::NoError) {
        finish(CheckFailed, finished->error() == QNetworkReply::OperationCanceledError
                                ? tr("the update server did not answer in time")
                                : finished->errorString());
        return;
    }
    // One byte more than allowed, so that the size check sees an oversized file.
    const QByteArray body = finished->read(MAX_MANIFEST_BYTES + 1);
    QString parseError;
    if (!parseManifest(body, &parseError)) {
        finish(CheckFailed, parseError);
        return;
    }
    if (!isValidVersion(version)) {
        // The running version cannot be compared: say so rather than guess.
        finish(CheckFailed, tr("this program's version \"%1\" cannot be compared").arg(version));
        return;
    }
    if (compareVersions(latest, version) > 0) {
        result = UpdateAvailable;
        if (notifyOnUpdate)
            askToUpdate();
        emit checkFinished(result);
        return;
    }
    finish(UpToDate);
}

void UpdateChecker::finish(Result outcome, const QString& why)
{
    result = outcome;
    error = why;
    if (notifyOnFinish) {
        QMessageBox box(dialogParent);
        box.setWindowTitle(boxTitle());
        box.setTextFormat(Qt::PlainText);
        if (outcome == UpToDate) {
            box.setIcon(QMessageBox::Information);
            box.setText(tr("No updates are available."));
            box.setInformativeText(tr("You are running the latest version of Kestrovaine Suite (%1).")
                                       .arg(version));
        } else {
            box.setIcon(QMessageBox::Warning);
            box.setText(tr("The update check could not be completed."));
            box.setInformativeText(tr("Reason: %1.\n\nPlease try again later.").arg(why));
        }
        box.exec();
    }
    emit checkFinished(result);
}

void UpdateChecker::askToUpdate()
{
    QMessageBox box(dialogParent);
    box.setWindowTitle(tr("Update available"));
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(tr("Version %1 of Kestrovaine Suite is available (this is version %2).").arg(latest, version));
    QString question = tr("Do you want to download it now?");
    if (mandatory)
        question += QStringLiteral("\n\n") + tr("This update is mandatory: the program closes if you decline.");
    box.setInformativeText(question);
    if (!changes.isEmpty())
        box.setDetailedText(changes);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);

    if (box.exec() == QMessageBox::Yes) {
        answer = Accepted;
        const QUrl target(openAddress.isEmpty() ? downloadAddress : openAddress, QUrl::StrictMode);
        bool opened = false;
        if (isSafeBrowserUrl(target) && opener)
            opened = opener(target);
        if (!opened) {
            QMessageBox refused(dialogParent);
            refused.setWindowTitle(boxTitle());
            refused.setIcon(QMessageBox::Warning);
            refused.setTextFormat(Qt::PlainText);
            refused.setText(isSafeBrowserUrl(target)
                                ? tr("The download page could not be opened in the web browser.")
                                : tr("The versions file gives no web address for the download."));
            refused.exec();
        }
        return;
    }
    answer = Declined;
    if (mandatory && quitHandler)
        quitHandler();
}
