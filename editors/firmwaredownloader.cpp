/*
 * Mirrors the download server's default parameter files into the data folder in one asynchronous
 * run. getFirmware() resets the run state, raises the run number and requests the root listing.
 * Each finished listing is parsed: its safe file names are queued per listing address unless the
 * skip list names them, and new folder names go on a list that is fetched one listing at a time.
 * After the last listing, startBatch() sends every file request at once, and the reply that
 * finishes last triggers allDownloadsFinished(), which prunes files the server no longer lists.
 * Two single-shot timers, restarted on progress, watch for a stalled listing or batch.
 */
#include "firmwaredownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>

#include "defaultsets.h"
#include "progressdialog.h"

namespace {

// Properties that tie a reply to the run and the names it was requested for.
const char* const RUN_PROPERTY = "kvRun";
const char* const FOLDER_PROPERTY = "kvFolder";
// A listing request carries a null name, and a file request carries the listed file name; together
// with the run number these are all the finished slots read back.
const char* const NAME_PROPERTY = "kvName";

// The folder that holds the skip list; nothing in it is ever deleted.
const QString SKIP_LIST_FOLDER = QStringLiteral("data");

} // namespace

// Computed once when statics are initialised; runs use m_listingRoot, which resetRunState() reads
// again from DefaultSets.
const QString FirmwareDownloader::FW_URL = DefaultSets::listingRoot().toString();
const QString FirmwareDownloader::FW_SEPARATOR = QStringLiteral(",");
// Joined onto the data folder's absolute path by readSkipList(), giving "<data
// folder>/./data/local_firmwares.txt".
const QString FirmwareDownloader::FILE_FIRMWARE_LIST = QStringLiteral("./data/local_firmwares.txt");

FirmwareDownloader::FirmwareDownloader(QWidget* parent, bool flag)
    : QObject(parent),
      m_parentWidget(parent),
      m_progress(new ProgressDialog(QStringLiteral("Downloading Files"), true, parent)),
      m_dataFolder(DefaultSets::dataFolder()),
      m_network(new QNetworkAccessManager(this)),
      m_listingRoot(DefaultSets::listingRoot()),
      m_flag(flag)
{
    // Both timers fire once and are restarted by the progress slots, so they measure inactivity
    // rather than total time.
    m_listTimer.setSingleShot(true);
    m_fileTimer.setSingleShot(true);
    connect(&m_listTimer, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareListTimeout);
    connect(&m_fileTimer, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareTimeout);
}

FirmwareDownloader::~FirmwareDownloader()
{
    // The progress window is a child of the parent widget; it goes with the
    // downloader unless the widget has already taken it along.
    delete m_progress.data();
}

bool FirmwareDownloader::isRunning() const
{
    return m_running;
}

QString FirmwareDownloader::dataFolder() const
{
    return m_dataFolder;
}

ProgressDialog* FirmwareDownloader::progressWindow() const
{
    return m_progress.data();
}

// New values apply at the next timer start or request; a request already sent keeps the transfer
// limit it was sent with.
void FirmwareDownloader::setTimeouts(int listMillis, int fileMillis, int transferMillis)
{
    m_listTimeout = listMillis;
    m_fileTimeout = fileMillis;
    m_transferTimeout = transferMillis;
}

// ---------------------------------------------------------------------------
// Listings
// ---------------------------------------------------------------------------

FirmwareDownloader::ListingResult FirmwareDownloader::parseListing(const QString& page, QList<ListingEntry>* entries)
{
    // Static, so the patterns are compiled once. The non-greedy body means only the first
    // <ul>…</ul> on the page is read.
    static const QRegularExpression listPattern(QStringLiteral("<ul>([\\s\\S]+?)<\\/ul>"));
    // The link text after whitespace following the opening tag, up to </a> and </li>; for example,
    // '<a href="m/"> m/</a></li>' captures "m/".
    static const QRegularExpression itemPattern(QStringLiteral("<a[\\s\\S]*?>[\\s]+(.*)<\\/a>\\s*<\\/li>"));

    const QRegularExpressionMatch list = listPattern.match(page);
    if (!list.hasMatch())
        return ListingResult::NoListBody;

    // Splitting on <li> leaves an empty first part when the body starts with it, and the loop
    // skips that part; any other part without the link pattern fails the whole page.
    const QStringList parts = list.captured(1).trimmed().split(QStringLiteral("<li>"));
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        const QRegularExpressionMatch item = itemPattern.match(part);
        if (!item.hasMatch())
            return ListingResult::BadItem;
        QString name = item.captured(1).trimmed();
        // A name containing ".xml" anywhere counts as a file. Every other name except the parent
        // link is a folder with all slashes removed, so "m/" becomes "m".
        if (name.contains(QStringLiteral(".xml"))) {
            entries->append({ ListingEntry::File, name });
        } else if (!name.contains(QStringLiteral("Parent Directory"))) {
            name.remove(QLatin1Char('/'));
            entries->append({ ListingEntry::Folder, name });
        }
    }
    return ListingResult::Ok;
}

bool FirmwareDownloader::isSafeName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Checked per UTF-16 unit; both separators are refused, so the name cannot split into
    // components on either convention.
    for (const QChar ch : name) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() == 0
            || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString FirmwareDownloader::rootFolder() const
{
    // The last component of the listing root's path ("qx").
    QString path = m_listingRoot.path();
    // Trailing slashes are chopped first, because the last section of "/a/qx/" would otherwise be
    // empty.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

QUrl FirmwareDownloader::folderUrl(const QString& folder) const
{
    if (folder.isNull())
        return m_listingRoot;
    // The percent-encoded name and a slash are appended to the encoded root, so the root must end
    // in "/". For example, folder "pas sensors" gives root + "pas%20sensors/".
    return QUrl::fromEncoded(m_listingRoot.toEncoded() + QUrl::toPercentEncoding(folder) + '/');
}

void FirmwareDownloader::resetRunState()
{
    // Replies still in flight are not aborted here. Their finished slots drop them, because the
    // run number is raised after this reset.
    m_listTimer.stop();
    m_fileTimer.stop();
    {
        QMutexLocker lock(&m_replyMutex);
        m_pendingReplies.clear();
        m_requestTotal = 0;
    }
    {
        QMutexLocker lock(&m_savedMutex);
        m_savedFiles.clear();
    }
    m_serverFiles.clear();
    m_requestedFiles.clear();
    m_pendingFolders.clear();
    m_folderCount = 0;
    m_requestedFolders.clear();
    m_incomplete = false;
    // Read again per run, so a changed server setting applies to the next run.
    m_listingRoot = DefaultSets::listingRoot();
}

void FirmwareDownloader::endRun()
{
    // With m_running cleared, belongsToRun() rejects every later reply, including ones of this
    // run.
    m_running = false;
    m_listTimer.stop();
}

void FirmwareDownloader::failRun(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    endRun();
    showBox(icon, title, text);
    emit updateFail();
}

void FirmwareDownloader::getFirmware()
{
    if (m_running)
        return;
    if (!DefaultSets::serverConfigured()) {
        showBox(QMessageBox::Warning, QStringLiteral("Download Not Possible"),
                QStringLiteral("No download server is configured, so the default parameter files cannot be "
                               "downloaded."));
        emit updateFail();
        return;
    }
    if (m_dataFolder.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("Download Not Possible"),
                QStringLiteral("This computer names no folder for application data, so the default parameter "
                               "files cannot be downloaded."));
        emit updateFail();
        return;
    }
    // The run number is raised only after the reset, so any reply sent earlier carries an older
    // number.
    resetRunState();
    ++m_runNumber;
    m_running = true;
    // A null folder selects the root listing.
    getFirmware(QString());
}

void FirmwareDownloader::getFirmware(const QString& folder)
{
    QDir().mkpath(m_dataFolder);

    QNetworkReply* reply = sendRequest(folderUrl(folder), folder.isNull() ? rootFolder() : folder, QString());
    connect(reply, &QNetworkReply::downloadProgress, this, &FirmwareDownloader::listDownloadProgress);
    // finished() carries no argument, so the reply is captured. The slot frees it with
    // deleteLater().
    connect(reply, &QNetworkReply::finished, this, [this, reply] { getFirmwareListFinished(reply); });
    m_requestedFolders.insert(folder);

    // Restarted for each listing request, so the timer covers the current listing only.
    m_listTimer.start(m_listTimeout);
}

QNetworkReply* FirmwareDownloader::sendRequest(const QUrl& url, const QString& folder, const QString& name)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(DefaultSets::tlsConfiguration());
    request.setTransferTimeout(m_transferTimeout);
    // The reply is parented to the access manager, which is a child of this object.
    QNetworkReply* reply = m_network->get(request);
    reply->setProperty(RUN_PROPERTY, m_runNumber);
    reply->setProperty(FOLDER_PROPERTY, folder);
    reply->setProperty(NAME_PROPERTY, name);
    return reply;
}

bool FirmwareDownloader::belongsToRun(QNetworkReply* reply) const
{
    // A reply whose number matches still fails once the run has ended.
    return m_running && reply->property(RUN_PROPERTY).toULongLong() == m_runNumber;
}

void FirmwareDownloader::getFirmwareListFinished(QNetworkReply* reply)
{
    // Scheduled before any early return, so a dropped reply is still freed.
    reply->deleteLater();
    if (!belongsToRun(reply))
        return;
    m_listTimer.stop();

    if (reply->error() != QNetworkReply::NoError) {
        failRun(QMessageBox::Warning, QStringLiteral("Network Error"),
                QStringLiteral("There was a network error getting the remote firmware list.\nPlease ensure you are "
                               "connected to the internet.\n\nError code: %1 - Network Connection Error")
                    .arg(int(reply->error())));
        return;
    }

    QList<ListingEntry> entries;
    const ListingResult parsed = parseListing(QString::fromUtf8(reply->readAll()), &entries);
    if (parsed != ListingResult::Ok) {
        failRun(QMessageBox::Information, QStringLiteral("Firmware list read failed"),
                parsed == ListingResult::NoListBody ? QStringLiteral("Failed to parse page read from server.")
                                                    : QStringLiteral("Failed to parse firmware list read from server."));
        return;
    }

    // The folder is the one this listing was requested for, whatever address
    // the reply finally came from.
    const QString folder = reply->property(FOLDER_PROPERTY).toString();
    // The request's own URL, not the final address after redirects, keys the file requests and is
    // their base. For example, root + "m/" + "a.xml" becomes ".../m/a.xml".
    const QUrl listingUrl = reply->request().url();
    QStringList fileNames;
    for (const ListingEntry& entry : std::as_const(entries)) {
        // A refused name is dropped and marks the run incomplete, which later stops all pruning.
        if (!isSafeName(entry.name)) {
            m_incomplete = true;
            continue;
        }
        if (entry.kind == ListingEntry::File) {
            fileNames.append(entry.name);
        } else if (!m_requestedFolders.contains(entry.name) && !m_pendingFolders.contains(entry.name)) {
            // Each folder is listed once per run, so listings that name each
            // other cannot keep the run going.
            m_pendingFolders.append(entry.name);
            // m_folderCount tracks the size of m_pendingFolders; the two change together here and
            // below.
            ++m_folderCount;
        }
    }

    QDir().mkpath(m_dataFolder);
    // Read again for every listing, matching whole names split on the separator.
    const QStringList skipList = readSkipList();
    const QString listingKey = listingUrl.toString();
    for (const QString& name : std::as_const(fileNames)) {
        if (!skipList.contains(name)) {
            const QUrl fileUrl = QUrl::fromEncoded(listingUrl.toEncoded() + QUrl::toPercentEncoding(name));
            m_requestedFiles[listingKey].append({ folder, name, fileUrl });
        }
        // Every listed safe file counts as on the server, whether skipped or not, so
        // removeDeprecatedFiles() never deletes its local copy. Root files are recorded under
        // rootFolder(), for example "qx/a.xml".
        m_serverFiles.append(folder + QLatin1Char('/') + name);
    }

    // Folders are taken from the back of the list, one request at a time. Files are requested only
    // after the last listing.
    if (m_folderCount >= 1) {
        const QString next = m_pendingFolders.takeLast();
        --m_folderCount;
        getFirmware(next);
        return;
    }

    // Empty when nothing was listed or everything was skipped; the run then ends as a success with
    // no download and no pruning.
    if (m_requestedFiles.isEmpty()) {
        endRun();
        showBox(QMessageBox::Information, QStringLiteral("No new firmware versions"),
                QStringLiteral("You have all of the latest firmware! There are no further firmware versions "
                               "available."));
        emit updateSuccess();
        return;
    }
    startBatch();
}

QStringList FirmwareDownloader::readSkipList() const
{
    QFile file(QDir(m_dataFolder).absolutePath() + QLatin1Char('/') + FILE_FIRMWARE_LIST);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file skips nothing. For example, "a.xml,b.xml" gives the entries
    // "a.xml" and "b.xml" untrimmed.
    return QString::fromUtf8(file.readAll()).split(FW_SEPARATOR);
}

// ---------------------------------------------------------------------------
// File batch
// ---------------------------------------------------------------------------

void FirmwareDownloader::startBatch()
{
    // All folders are created before any request is sent, so a reply that finishes early finds its
    // folder; writableTarget() refuses a target whose folder is missing.
    const QString base = QDir(m_dataFolder).absolutePath();
    for (auto it = m_requestedFiles.cbegin(); it != m_requestedFiles.cend(); ++it) {
        for (const FileRequest& file : it.value())
            QDir().mkpath(base + QLatin1Char('/') + file.folder);
    }

    for (auto it = m_requestedFiles.cbegin(); it != m_requestedFiles.cend(); ++it) {
        for (const FileRequest& file : it.value()) {
            QNetworkReply* reply = sendRequest(file.url, file.folder, file.name);
            connect(reply, &QNetworkReply::downloadProgress, this, &FirmwareDownloader::fileDownloadProgress);
            connect(reply, &QNetworkReply::finished, this, [this, reply] { firmwareFileDownloadFinished(reply); });
            // The lock guards the pending list and the total that the finished slot reads.
            // m_requestTotal counts every request of the batch and is the divisor for progress.
            QMutexLocker lock(&m_replyMutex);
            m_pendingReplies.append(reply);
            ++m_requestTotal;
        }
    }

    // One timer covers the whole batch, and any reply's progress restarts it.
    m_fileTimer.start(m_fileTimeout);
    if (m_progress) {
        m_progress->setProgress(0);
        m_progress->show();
        m_progress->setProgressText(QStringLiteral("Downloading Files..."));
    }
}

QString FirmwareDownloader::localPath(const QString& folder, const QString& name) const
{
    // Used only in the error message; unlike writableTarget() it resolves nothing.
    return QDir(m_dataFolder).absolutePath() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
}

QString FirmwareDownloader::writableTarget(const QString& folder, const QString& name) const
{
    if (!isSafeName(folder) || !isSafeName(name))
        return {};
    // Resolving links in the base lets the folder's canonical path be compared exactly. An empty
    // result means the data folder does not exist.
    const QString base = QFileInfo(m_dataFolder).canonicalFilePath();
    if (base.isEmpty())
        return {};
    const QString folderPath = base + QLatin1Char('/') + folder;
    const QFileInfo folderInfo(folderPath);
    // A folder that is a link, or whose path resolves elsewhere, is refused.
    if (folderInfo.isSymLink() || !folderInfo.isDir() || folderInfo.canonicalFilePath() != folderPath)
        return {};
    const QString target = folderPath + QLatin1Char('/') + name;
    const QFileInfo targetInfo(target);
    // A missing target is allowed; an existing one must be a plain file and not a link.
    if (targetInfo.isSymLink() || (targetInfo.exists() && !targetInfo.isFile()))
        return {};
    return target;
}

void FirmwareDownloader::firmwareFileDownloadFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (!belongsToRun(reply))
        return;

    const QString folder = reply->property(FOLDER_PROPERTY).toString();
    const QString name = reply->property(NAME_PROPERTY).toString();
    const QString record = folder + QLatin1Char('/') + name;

    bool last = false;
    int percent = 0;
    int done = 0;
    {
        QMutexLocker lock(&m_replyMutex);
        m_pendingReplies.removeAll(reply);
        // Decided under the same lock as the removal, so only the reply that empties the list
        // calls allDownloadsFinished().
        last = m_pendingReplies.isEmpty();
        const int pending = int(m_pendingReplies.size());
        // Integer percent of finished replies. With 10 requests and 7 still pending, 100 - 700/10
        // = 30. The total is at least 1 because this reply was counted.
        percent = 100 - pending * 100 / m_requestTotal;
        done = m_requestTotal - pending;
    }
    if (m_progress) {
        m_progress->setProgressText(QStringLiteral("Downloading Files... %1 done.").arg(done));
        m_progress->setProgress(percent);
    }

    // A failed file gets a box but the batch goes on. It is never recorded as saved, so this run
    // prunes nothing.
    if (reply->error() != QNetworkReply::NoError) {
        showBox(QMessageBox::Warning, QStringLiteral("Network Error"),
                QStringLiteral("There was an error getting the remote firmware file: %1.\nError code: %2")
                    .arg(localPath(folder, name))
                    .arg(int(reply->error())));
    } else {
        // Written through a temporary file, so a failed write keeps the
        // earlier copy; a file that cannot be written is skipped silently.
        const QString target = writableTarget(folder, name);
        if (!target.isEmpty()) {
            QSaveFile file(target);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(reply->readAll());
                // Only a committed file counts as saved. The record uses the listing's names, so
                // it matches m_serverFiles.
                if (file.commit()) {
                    QMutexLocker lock(&m_savedMutex);
                    m_savedFiles.append(record);
                }
            }
        }
    }

    if (last)
        allDownloadsFinished();
}

void FirmwareDownloader::allDownloadsFinished()
{
    m_fileTimer.stop();
    if (m_progress) {
        m_progress->done(100);
        m_progress->close();
    }

    const int removed = removeDeprecatedFiles();
    QString text = QStringLiteral("Default parameter files have been downloaded to \"%1\".").arg(m_dataFolder)
        + QStringLiteral("\n\nThe dropdowns in the \"Load Default Parameters\" menu have been updated with the latest "
                         "Vesk default files.");
    // Zero removed files add no sentence; one removed file takes the singular text.
    if (removed >= 2)
        text += QStringLiteral("\n\n%1 deprecated default files were removed.").arg(removed);
    else if (removed == 1)
        text += QStringLiteral("\n\n1 deprecated default file was removed.");

    endRun();
    showBox(QMessageBox::Information, QStringLiteral("Parameter Files Download Complete"), text);
    emit updateSuccess();
}

// ---------------------------------------------------------------------------
// Local mirror
// ---------------------------------------------------------------------------

QStringList FirmwareDownloader::listLocalFiles() const
{
    QStringList records;
    if (m_dataFolder.isEmpty())
        return records;
    // Entries are sorted by name, ignoring case. Files lying directly in the data folder are never
    // listed.
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QDir base(m_dataFolder);
    for (const QString& folder : base.entryList(filters, order)) {
        const QDir inner(base.absoluteFilePath(folder));
        // inner.path() is absolute, so this skips plain files of the data folder. A link to a
        // folder passes, because isDir() follows links.
        if (!QFileInfo(inner.path()).isDir())
            continue;
        for (const QString& entry : inner.entryList(filters, order))
            records.append(folder + QLatin1Char('/') + entry);
    }
    return records;
}

int FirmwareDownloader::removeDeprecatedFiles()
{
    // Pruning needs a complete run: no refused name, and every listed file saved in it. Otherwise
    // 0 is returned.
    if (m_incomplete)
        return 0;
    {
        QMutexLocker lock(&m_savedMutex);
        for (const QString& record : std::as_const(m_serverFiles)) {
            if (!m_savedFiles.contains(record))
                return 0;
        }
    }

    const QString base = QDir(m_dataFolder).absolutePath();
    int removed = 0;
    for (const QString& record : listLocalFiles()) {
        if (m_serverFiles.contains(record))
            continue;
        // The record's first component; for example, "data/local_firmwares.txt" gives "data", so
        // the skip list's folder is left alone.
        const QString folder = record.section(QLatin1Char('/'), 0, 0);
        if (folder == SKIP_LIST_FOLDER)
            continue;
        // Only plain files in real first-level folders: a symlinked folder
        // may lead anywhere, and a folder or link in a folder is not ours.
        const QFileInfo folderInfo(base + QLatin1Char('/') + folder);
        if (folderInfo.isSymLink() || !folderInfo.isDir())
            continue;
        const QFileInfo fileInfo(base + QLatin1Char('/') + record);
        if (fileInfo.isSymLink() || !fileInfo.isFile())
            continue;
        // A failed removal is neither counted nor reported.
        if (QFile::remove(fileInfo.filePath()))
            ++removed;
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Inactivity time-outs
// ---------------------------------------------------------------------------

void FirmwareDownloader::listDownloadProgress(qint64 received, qint64 total)
{
    Q_UNUSED(received);
    Q_UNUSED(total);
    // Only a running timer is restarted, so progress after it fired or stopped does not revive it.
    if (m_listTimer.isActive())
        m_listTimer.start(m_listTimeout);
}

void FirmwareDownloader::fileDownloadProgress(qint64 received, qint64 total)
{
    Q_UNUSED(received);
    Q_UNUSED(total);
    QMutexLocker lock(&m_timerMutex);
    if (m_fileTimer.isActive())
        m_fileTimer.start(m_fileTimeout);
}

void FirmwareDownloader::getFirmwareListTimeout()
{
    showBox(QMessageBox::Information, QStringLiteral("Request Timed Out"),
            QStringLiteral("Timed out getting firmware list from %1. The server could be down or under high load.")
                .arg(m_listingRoot.host()));
    emit updateFail();
}

void FirmwareDownloader::getFirmwareTimeout()
{
    showBox(QMessageBox::Information, QStringLiteral("Request Timed Out"),
            QStringLiteral("Timed out getting firmware files from %1. The server could be down or under high load.")
                .arg(m_listingRoot.host()));
    emit updateFail();
}

void FirmwareDownloader::showBox(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // The parent is the widget if it still exists, otherwise none; DefaultSets::runMessageBox()
    // decides how the box is run.
    QMessageBox box(icon, title, text, QMessageBox::Ok, m_parentWidget.data());
    DefaultSets::runMessageBox(&box);
}
