#ifndef UPDATECHECKER_H
#define UPDATECHECKER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// The optional check for a newer program version.
//
// It fetches the versions manifest from the update server, compares the
// manifest's latest version for this platform with the running version and
// reports in message boxes. When a newer version exists it asks whether to
// download it now; Yes opens the entry's web page in the browser (never
// anything but an http or https address). Nothing is downloaded or run by the
// program itself. A declined mandatory update ends the application.
//
// Manifest: {"updates": {"linux": {"latest-version": "2.1.0",
//            "download-url": "...", "open-url": "...", "changelog": "...",
//            "mandatory-update": false}}}
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    enum Result {
        NotChecked,
        UpdateAvailable,  // a newer version exists
        UpToDate,         // the manifest's version is not newer
        CheckFailed       // unreachable, timed out, refused or malformed manifest
    };
    Q_ENUM(Result)

    // What the user answered to the question about a newer version.
    enum Answer {
        NotAsked,
        Accepted,
        Declined
    };
    Q_ENUM(Answer)

    // Opens an address in the browser; returns whether it could.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // Ends the application (a declined mandatory update).
    using QuitHandler = std::function<void()>;

    static constexpr int DEFAULT_TRANSFER_TIMEOUT_MS = 15000;
    // A manifest is a few hundred bytes; anything much larger is refused.
    static constexpr qint64 MAX_MANIFEST_BYTES = 256 * 1024;

    // The message boxes are children of dialogParent.
    explicit UpdateChecker(QWidget* dialogParent, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // The version gate: a match of "[v]\d\.\d\.\d" anywhere in the string and
    // neither "a" nor "b" in it (so no alpha, beta or revision-hash build).
    static bool isReleaseVersion(const QString& version);
    // The version compared with the manifest: every lower-case "v" removed.
    static QString moduleVersion(const QString& version);
    // The manifest's address on the given server base ("https://host" or a
    // bare host name, which gets https). Empty when the base is unusable or
    // names another scheme than https.
    static QUrl manifestUrlFor(const QString& serverBase);
    // Dotted numeric versions compared part by part (missing parts count as
    // 0): negative, 0 or positive. Both must be valid versions.
    static int compareVersions(const QString& a, const QString& b);
    // "1", "2.1.0", "v2.1.0": digits separated by single dots, optional
    // leading "v".
    static bool isValidVersion(const QString& version);
    // Only http and https addresses with a host are handed to the browser.
    static bool isSafeBrowserUrl(const QUrl& url);

    // The settings of one check for the build's version string: module
    // version without "v", report both outcomes, not mandatory by itself.
    void configureFor(const QString& buildVersion);

    void setManifestUrl(const QUrl& url);
    QUrl manifestUrl() const;
    void setModuleVersion(const QString& version);
    QString getModuleVersion() const;
    // Show the question when a newer version exists.
    void setNotifyOnUpdate(bool notify);
    // Also report when no newer version exists, or the check failed.
    void setNotifyOnFinish(bool notify);
    // The program's own setting; a manifest's "mandatory-update" replaces it.
    void setMandatoryUpdate(bool mandatory);
    void setTransferTimeout(int ms);
    void setUrlOpener(UrlOpener opener);
    void setQuitHandler(QuitHandler handler);

    bool isChecking() const;
    Result lastResult() const;
    Answer lastAnswer() const;
    // Why the last check failed (empty otherwise).
    QString lastError() const;
    // What the last manifest said (empty before a manifest was read).
    QString latestVersion() const;
    QString changelog() const;
    QUrl downloadUrl() const;
    QUrl openUrl() const;
    bool isMandatory() const;

    // What one manifest says for this platform.
    struct Manifest {
        QString latestVersion;
        QString downloadUrl;
        QString openUrl;
        QString changelog;
        bool hasMandatory = false; // "mandatory-update" present
        bool mandatory = false;
    };

    // Reads the manifest bytes as the server sent them (at most
    // MAX_MANIFEST_BYTES); false and *error filled when they are not usable,
    // *manifest then left empty. Touches no state, no network.
    static bool readManifest(const QByteArray& json, Manifest* manifest, QString* error);

    // Parses a manifest into this check's results; false and *error filled
    // when it is not usable.
    bool parseManifest(const QByteArray& json, QString* error);

public slots:
    // Starts one check; false when one is running already (ignored) or no
    // manifest address is set (reported as a failed check).
    bool checkForUpdates();

signals:
    // Emitted after the user has answered the last box of the check.
    void checkFinished(UpdateChecker::Result result);

private slots:
    void onReplyFinished();

private:
    void finish(Result result, const QString& error = QString());
    void askToUpdate();
    void clearManifest();

    QWidget* dialogParent;
    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> reply;
    QUrl url;
    QString version;
    bool notifyOnUpdate = true;
    bool notifyOnFinish = true;
    bool mandatorySetting = false;
    int transferTimeoutMs = DEFAULT_TRANSFER_TIMEOUT_MS;
    UrlOpener opener;
    QuitHandler quitHandler;

    Result result = NotChecked;
    Answer answer = NotAsked;
    QString error;
    QString latest;
    QString changes;
    QString downloadAddress;
    QString openAddress;
    bool mandatory = false;
};

#endif // UPDATECHECKER_H
