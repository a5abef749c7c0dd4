#ifndef FIRMWAREDOWNLOADER_H
#define FIRMWAREDOWNLOADER_H

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class ProgressDialog;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// Mirrors the download server's folders of default parameter sets (XML
// parameter files for motors, controllers and pedal-assist sensors) into the
// per-user application-data folder.
//
// A run walks the server's HTML directory listings (the root listing and the
// folders it names, one level deep), downloads every listed file that the
// skip list "data/local_firmwares.txt" does not name, replaces the local
// copies and, when every listed file was saved, deletes the local files that
// the server no longer lists. Outcomes are shown in message boxes parented to
// the given widget and reported by updateSuccess() and updateFail().
//
// Names from the server never choose a local path on their own: the folder
// and file names are taken from the parsed listings (not from a reply's
// address, which a redirect could change), names that could leave their
// folder are refused, and a file is written only when its target lies
// directly inside its folder of the data folder.
class FirmwareDownloader : public QObject
{
    Q_OBJECT

public:
    // One entry of a server listing.
    struct ListingEntry
    {
        enum Kind { File, Folder };
        Kind kind = File;
        QString name;
        bool operator==(const ListingEntry& other) const { return kind == other.kind && name == other.name; }
    };
    enum class ListingResult { Ok, NoListBody, BadItem };

    // The folder of default sets below the build's server (ends in "qx/";
    // only the path when the build names no server).
    static const QString FW_URL;
    static const QString FW_SEPARATOR;
    static const int LIST_TIMEOUT_MILLIS = 10000;
    static const int FILE_TIMEOUT_MILLIS = 10000;
    // A request that moves no data for this long is abandoned as failed.
    static const int TRANSFER_TIMEOUT_MILLIS = 60000;
    static const QString FILE_FIRMWARE_LIST;

    // The flag is kept for the callers' sake and has no effect.
    FirmwareDownloader(QWidget* parent, bool flag);
    ~FirmwareDownloader() override;

    // Starts one asynchronous run and returns at once. Does nothing while a
    // run is in progress. Without a download server (or without a data
    // folder) a box says so and updateFail() follows; no request is sent.
    void getFirmware();
    bool isRunning() const;

    // Reads one listing page. Entries are appended in page order; on failure
    // the entries read so far are left in the list.
    static ListingResult parseListing(const QString& page, QList<ListingEntry>* entries);
    // A name that can stand as one path component inside a folder: not empty,
    // not "." or "..", without separators, NUL or control characters.
    static bool isSafeName(const QString& name);

    // Record names ("folder/file") of the local mirror: the entries of every
    // first-level folder of the data folder.
    QStringList listLocalFiles() const;
    // Deletes the local files that the last run's listings no longer name;
    // returns how many were deleted.
    int removeDeprecatedFiles();

    QString dataFolder() const;
    ProgressDialog* progressWindow() const;
    // Inactivity limits in milliseconds (listing, file batch, single transfer).
    void setTimeouts(int listMillis, int fileMillis, int transferMillis);

signals:
    void updateSuccess();
    void updateFail();

public slots:
    void getFirmwareListFinished(QNetworkReply* reply);
    void getFirmwareListTimeout();
    void firmwareFileDownloadFinished(QNetworkReply* reply);
    void getFirmwareTimeout();
    void listDownloadProgress(qint64 received, qint64 total);
    void fileDownloadProgress(qint64 received, qint64 total);

private:
    struct FileRequest
    {
        QString folder;
        QString name;
        QUrl url;
    };

    void resetRunState();
    void endRun();
    // Ends the run with a box and updateFail().
    void failRun(QMessageBox::Icon icon, const QString& title, const QString& text);
    // A GET request with the download TLS settings and transfer limit,
    // marked with this run and the names it is for.
    QNetworkReply* sendRequest(const QUrl& url, const QString& folder, const QString& name);
    // Requests the listing of one folder; rootFolder() is the listing root.
    void getFirmware(const QString& folder);
    void startBatch();
    void allDownloadsFinished();
    QString rootFolder() const;
    QUrl folderUrl(const QString& folder) const;
    QStringList readSkipList() const;
    // The absolute path a listed file is written to, or empty when it would
    // not lie directly inside its first-level folder of the data folder.
    QString writableTarget(const QString& folder, const QString& name) const;
    QString localPath(const QString& folder, const QString& name) const;
    bool belongsToRun(QNetworkReply* reply) const;
    void showBox(QMessageBox::Icon icon, const QString& title, const QString& text);

    QPointer<QWidget> m_parentWidget;
    QList<QNetworkReply*> m_pendingReplies;
    QMutex m_replyMutex;
    QStringList m_savedFiles;
    QStringList m_serverFiles;
    QMutex m_savedMutex;
    QTimer m_listTimer;
    QTimer m_fileTimer;
    QMutex m_timerMutex;
    QPointer<ProgressDialog> m_progress;
    int m_requestTotal = 0;
    QString m_dataFolder;
    int m_folderCount = 0;
    QMap<QString, QList<FileRequest>> m_requestedFiles;
    QStringList m_pendingFolders;

    QNetworkAccessManager* m_network;
    QUrl m_listingRoot;
    QSet<QString> m_requestedFolders;
    // A listed name was refused: the run is not a complete mirror.
    bool m_incomplete = false;
    bool m_running = false;
    quint64 m_runNumber = 0;
    int m_listTimeout = LIST_TIMEOUT_MILLIS;
    int m_fileTimeout = FILE_TIMEOUT_MILLIS;
    int m_transferTimeout = TRANSFER_TIMEOUT_MILLIS;
    bool m_flag;
};

#endif // FIRMWAREDOWNLOADER_H
