// The default-parameter downloader against a scripted server on 127.0.0.1,
// over plain HTTP and over HTTPS with a certificate made for this run: the
// listing parser, the names-to-path checks, the mirror and its clean-up,
// progress, time-outs and the message boxes. The application-data folder is
// a temporary one.

#include <QTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "defaultsets.h"
#include "downloadfixture.h"
#include "firmwaredownloader.h"
#include "kestrovaine_build.h"
#include "progressdialog.h"

using namespace dlfixture;
using Entry = FirmwareDownloader::ListingEntry;
using Result = FirmwareDownloader::ListingResult;

// Registers ListingResult with the meta-type system so parseListing_data can hold it in a column
// and QFETCH can read it back as a typed value.
Q_DECLARE_METATYPE(FirmwareDownloader::ListingResult)

namespace {

// Title of the box that closes a run which saved files; several tests compare the recorded titles
// against it.
const char* const COMPLETE_TITLE = "Parameter Files Download Complete";
// Title of the box shown when a run finds no file to fetch, as nothingToDownload checks.
const char* const NOTHING_NEW_TITLE = "No new firmware versions";

// Returns the marker "<missing>" when the file cannot be opened, so a failed QCOMPARE against
// expected content prints a readable value rather than an empty array.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates every parent folder first, so tests can seed nested paths such as
// "data/local_firmwares.txt" in one call. It is true only when the open succeeds and every byte is
// written; the file is truncated, not appended to.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file below a folder, as paths relative to it (links not followed).
QStringList treeOf(const QString& root)
{
    // Hidden and System entries are included so dot-files and links are counted too. The iterator
    // is given no FollowSymlinks flag, so a linked folder is reported as one entry and is not
    // walked into.
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Plain folders are dropped and everything else is kept, including a link to a folder. An
        // empty folder therefore never appears in the result.
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink())
            files.append(QDir(root).relativeFilePath(it.filePath()));
    }
    // Sorted so comparisons against expected lists do not depend on the order in which the file
    // system returns entries.
    files.sort();
    return files;
}

} // namespace

// Each test builds its own FirmwareDownloader on the stack, while the server, home folder, box
// recorder and parent window live in fields that init and server() create and cleanup tears down.
class TstFirmwareDownloader : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: it makes the certificate that every HTTPS row shares, both as the server's
    // identity and as the authority the test adds to the TLS configuration.
    void initTestCase();
    // Runs before each test and gives it a fresh home folder, a fresh box recorder and a new
    // parent window.
    void init();
    // Runs after each test; it undoes every override made through DefaultSets so the next test
    // starts from the build's values.
    void cleanup();

    // Each _data slot fills the rows that QTest feeds one at a time to the slot of the same name
    // without the suffix.
    void parseListing_data();
    void parseListing();
    void safeNames_data();
    void safeNames();
    void listingRootFollowsServer();

    void mirrorsServer_data();
    void mirrorsServer();
    void progressTexts();
    void fileErrorMidBatch_data();
    void fileErrorMidBatch();
    void unwritableLastFile();
    void listingFailures_data();
    void listingFailures();
    void untrustedCertificate();
    void nothingToDownload_data();
    void nothingToDownload();
    void skipListEntriesAsWritten();
    void namesNeverLeaveTheirFolder_data();
    void namesNeverLeaveTheirFolder();
    void deletionSets_data();
    void deletionSets();
    void listingTimeoutThenLateReply();
    void fileTimeoutThenLateReply();
    void progressKeepsTimerAlive();
    void stalledFileFailsAlone();
    void stalledListingEnds();
    void foldersListedOncePerRun();
    void oneRunAtATime();
    void eachRunStartsClean();
    void noApplicationDataFolder();

private:
    // Server of the current test, over the scheme of the current data row
    // ("https" in a row name or tag selects it).
    FixtureServer& server(bool https = false);
    // Path part of the listing root URL as bytes; fixture routes are keyed by request path, so r +
    // "PAS/" is the address of that folder's listing.
    QByteArray root() const;
    // With no argument this is the application-data folder itself, with no trailing slash.
    QString dataPath(const QString& relative = QString()) const;
    // Runs the downloader until it reports an end (success or failure).
    bool runToEnd(FirmwareDownloader& downloader, int timeoutMs = 30000);
    // Files and links outside the data folder, below the test's home.
    QStringList outsideTree() const;
    // Serves one root listing with two folders and a file, plus every page and file it names, so a
    // run has four files to fetch.
    void serveStandardMirror(FixtureServer& fixture);

    // Generated once in initTestCase; later tests only read it.
    TestCertificate m_certificate;
    // Set by initTestCase; initTestCase stops the whole test case when generation fails.
    bool m_haveCertificate = false;
    QString m_certificateProblem;
    // Temporary home of the current test; XDG_DATA_HOME points below it, so every file the
    // downloader writes is deleted when this is reset.
    std::unique_ptr<QTemporaryDir> m_home;
    // Created on first use by server(), or directly by untrustedCertificate, and destroyed in
    // cleanup.
    std::unique_ptr<FixtureServer> m_server;
    // Records each message box the downloader shows, in order, instead of letting it block.
    std::unique_ptr<BoxRecorder> m_boxes;
    // Parent for the downloader's progress window and boxes; owned here as a raw pointer and
    // deleted in cleanup.
    QWidget* m_window = nullptr;
};

void TstFirmwareDownloader::initTestCase()
{
    // Static, so the certificate files outlive initTestCase and stay on disk for every test; they
    // are removed when the process exits.
    static QTemporaryDir certificateDir;
    QVERIFY(certificateDir.isValid());
    m_haveCertificate = m_certificate.generate(certificateDir.path(), &m_certificateProblem);
    QVERIFY2(m_haveCertificate, qPrintable(m_certificateProblem));
    // The HTTPS rows need a TLS back-end; without one they cannot pass.
    QVERIFY(QSslSocket::supportsSsl());
}

void TstFirmwareDownloader::init()
{
    // A new temporary folder per test, so no test sees files another test left behind.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The per-user data folder of this test only.
    qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("share")).toLocal8Bit());
    // Guards every later step: if the data location did not follow XDG_DATA_HOME, tests could
    // write into the real user's data, so the test stops here instead.
    QVERIFY(dataPath().startsWith(m_home->path()));
    m_boxes = std::make_unique<BoxRecorder>();
    m_window = new QWidget;
}

void TstFirmwareDownloader::cleanup()
{
    // The window is deleted before the server and the DefaultSets overrides are reset; the
    // downloader, a local of the test, is already gone by then.
    delete m_window;
    m_window = nullptr;
    m_boxes.reset();
    m_server.reset();
    // Overrides made through DefaultSets are static calls, so they would carry into the next test
    // unless set back to their defaults here.
    DefaultSets::setServerBase(QUrl());
    DefaultSets::setTlsConfiguration(std::nullopt);
    DefaultSets::setDataFolder(std::nullopt);
    // Removed last, which deletes every file the test or the downloader wrote below the temporary
    // home.
    m_home.reset();
}

FixtureServer& TstFirmwareDownloader::server(bool https)
{
    // The server is built on the first call only; later calls return it unchanged and ignore the
    // https argument.
    if (!m_server) {
        // currentDataTag() is null in tests without data rows, which then get plain HTTP unless
        // https is passed.
        const QByteArray tag = QTest::currentDataTag() ? QByteArray(QTest::currentDataTag()) : QByteArray();
        // A tag such as "https bad item" selects TLS; "http folder missing" does not, because it
        // lacks the letter s after http.
        https = https || tag.contains("https");
        m_server = std::make_unique<FixtureServer>(https ? &m_certificate : nullptr);
        // Without a listening server no run can reach it, so the whole process is stopped rather
        // than letting every later check fail.
        if (!m_server->start())
            qFatal("the fixture server cannot listen on 127.0.0.1");
        // Points the downloader at the fixture's own address and port.
        DefaultSets::setServerBase(m_server->base());
        if (https) {
            // Trusted by this test only: its own authority added to the
            // defaults of the downloader's requests.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // The generated certificate is added as an authority, so the fixture's TLS handshake
            // succeeds only because of this step; untrustedCertificate skips it on purpose.
            tls.addCaCertificate(m_certificate.certificate);
            DefaultSets::setTlsConfiguration(tls);
        }
    }
    return *m_server;
}

QByteArray TstFirmwareDownloader::root() const
{
    // Taken from DefaultSets::listingRoot(); listingRootFollowsServer checks that this path ends
    // in "/qx/" and equals the path of FW_URL.
    return DefaultSets::listingRoot().path().toUtf8();
}

QString TstFirmwareDownloader::dataPath(const QString& relative) const
{
    // Resolves below the XDG_DATA_HOME that init sets, as init verifies.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty argument returns the folder itself; otherwise one slash joins the parts, so
    // dataPath("qx/a.xml") is the folder plus "/qx/a.xml".
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

bool TstFirmwareDownloader::runToEnd(FirmwareDownloader& downloader, int timeoutMs)
{
    // getFirmware only starts the run; QTest::qWait keeps the event loop turning so network
    // replies, timers and box recording can happen while it polls.
    downloader.getFirmware();
    QElapsedTimer clock;
    clock.start();
    while (downloader.isRunning() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    // False when the run is still going after timeoutMs (30 s by default), so the calling QVERIFY
    // fails rather than letting the test hang.
    return !downloader.isRunning();
}

QStringList TstFirmwareDownloader::outsideTree() const
{
    // The trailing slash keeps a sibling folder whose name merely begins with the data folder's
    // name from being treated as inside it.
    const QString inside = QDir(m_home->path()).relativeFilePath(dataPath()) + QLatin1Char('/');
    QStringList files;
    // Used before and after a run; equal lists show that nothing below the temporary home but
    // outside the data folder was created, changed into a link, or removed.
    for (const QString& file : treeOf(m_home->path())) {
        if (!file.startsWith(inside))
            files.append(file);
    }
    return files;
}

// Root: two folders and one file; Bafang: two models; PAS: one preset.
void TstFirmwareDownloader::serveStandardMirror(FixtureServer& fixture)
{
    // Root files are saved under "qx/" locally while each folder is saved directly below the data
    // folder, as mirrorsServer checks.
    const QByteArray r = root();
    fixture.setBody(r, apacheListing(QString::fromUtf8(r), { "Bafang/", "PAS/", "generic.xml" }));
    fixture.setBody(r + "Bafang/", apacheListing("Bafang", { "BBS02.xml", "BBSHD.xml" }));
    fixture.setBody(r + "PAS/", apacheListing("PAS", { "Sempu_T4.xml" }));
    fixture.setBody(r + "generic.xml", "<generic/>");
    fixture.setBody(r + "Bafang/BBS02.xml", "<bbs02/>");
    fixture.setBody(r + "Bafang/BBSHD.xml", "<bbshd/>");
    fixture.setBody(r + "PAS/Sempu_T4.xml", "<sempu/>");
}

// ---------------------------------------------------------------------------
// Listing parser and names
// ---------------------------------------------------------------------------

void TstFirmwareDownloader::parseListing_data()
{
    // Each row gives a page, the result parseListing must return, and the entries it must have
    // appended by then.
    QTest::addColumn<QString>("page");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QList<Entry>>("entries");

    // Builders for expected entries; a folder entry holds its name without the trailing slash.
    const auto folder = [](const QString& n) { return Entry{ Entry::Folder, n }; };
    const auto file = [](const QString& n) { return Entry{ Entry::File, n }; };

    QTest::newRow("apache page") << QString::fromUtf8(apacheListing("/qx", { "Bafang/", "PAS/", "generic.xml" }))
                                 << Result::Ok
                                 << QList<Entry>{ folder("Bafang"), folder("PAS"), file("generic.xml") };
    // A page with no list element is NoListBody, not an empty success.
    QTest::newRow("no list") << QStringLiteral("<html><body>Forbidden</body></html>") << Result::NoListBody
                             << QList<Entry>{};
    // An opening list tag without its closing tag is also NoListBody.
    QTest::newRow("list without end") << QStringLiteral("<ul><li><a href=\"x\"> x.xml</a></li>")
                                      << Result::NoListBody << QList<Entry>{};
    // A list holding only white space is Ok with no entries.
    QTest::newRow("empty list") << QStringLiteral("<ul>  \n </ul>") << Result::Ok << QList<Entry>{};
    // The second item's name follows its tag with no white space and is rejected, yet the entry
    // parsed before it stays in the output list: BadItem does not undo earlier entries.
    QTest::newRow("text right after the tag")
        << QStringLiteral("<ul><li><a href=\"a.xml\"> a.xml</a></li><li><a href=\"b.xml\">b.xml</a></li></ul>")
        << Result::BadItem << QList<Entry>{ file("a.xml") };
    // An item with no closing item tag before the list ends is BadItem and adds nothing.
    QTest::newRow("item without its end tag")
        << QStringLiteral("<ul><li><a href=\"a.xml\"> a.xml</a></ul>") << Result::BadItem << QList<Entry>{};
    // A line break inside the link text is BadItem, while line breaks around the name are allowed,
    // as the next row shows.
    QTest::newRow("link text over a line break")
        << QStringLiteral("<ul><li><a href=\"a.xml\"> a\n.xml</a></li></ul>") << Result::BadItem << QList<Entry>{};
    // Leading and trailing white space is trimmed while inner spaces stay ("Motors A"); the link
    // tag may also span a line break.
    QTest::newRow("white space around names")
        << QStringLiteral("<ul>\n<li><a href=\"A/\">\n   Motors A/  </a>  </li>\n<li><a\nhref=\"x.xml\">\t x.xml </a>\n</li>\n</ul>")
        << Result::Ok << QList<Entry>{ folder("Motors A"), file("x.xml") };
    // Every slash is removed, not only the last: "a/b/" becomes the folder "ab".
    QTest::newRow("every slash leaves a folder name")
        << QStringLiteral("<ul><li><a href=\"x\"> a/b/</a></li></ul>") << Result::Ok << QList<Entry>{ folder("ab") };
    // A name containing ".xml" is a file even with more after it; the check is case-sensitive, so
    // "notes.XML" becomes a folder.
    QTest::newRow(".xml inside a name is a file")
        << QStringLiteral("<ul><li><a href=\"x\"> BBS02.xml.bak</a></li><li><a href=\"y\"> notes.XML</a></li></ul>")
        << Result::Ok << QList<Entry>{ file("BBS02.xml.bak"), folder("notes.XML") };
    // The folder whose name contains "Parent Directory" is dropped, while the .xml name containing
    // the same words is kept as a file.
    QTest::newRow("Parent Directory anywhere is ignored")
        << QStringLiteral("<ul><li><a href=\"x\"> Old Parent Directory copy/</a></li>"
                          "<li><a href=\"y\"> Parent Directory.xml</a></li></ul>")
        << Result::Ok << QList<Entry>{ file("Parent Directory.xml") };
    // Parsing stops at the first closing list tag, so the broken second list has no effect.
    QTest::newRow("only the first list counts")
        << QStringLiteral("<ul><li><a href=\"a\"> a.xml</a></li></ul><ul><li>broken</li></ul>") << Result::Ok
        << QList<Entry>{ file("a.xml") };
    // Upper-case item tags are not recognised as items, and the row yields BadItem.
    QTest::newRow("upper-case items are one part")
        << QStringLiteral("<ul><LI><a href=\"a\"> a.xml</a></LI></ul>") << Result::BadItem << QList<Entry>{};
    // The parser neither decodes entities nor screens names: "../" is reported as the folder "..",
    // leaving rejection to isSafeName and the run itself.
    QTest::newRow("names kept as written")
        << QStringLiteral("<ul><li><a href=\"x\"> A&amp;B ../x.xml</a></li><li><a href=\"y\"> ../</a></li></ul>")
        << Result::Ok << QList<Entry>{ file("A&amp;B ../x.xml"), folder("..") };
}

void TstFirmwareDownloader::parseListing()
{
    QFETCH(QString, page);
    QFETCH(Result, result);
    QFETCH(QList<Entry>, entries);

    QList<Entry> found;
    // Kind and name are compared one at a time, so a failure reports which field of which entry
    // differs.
    QCOMPARE(FirmwareDownloader::parseListing(page, &found), result);
    QCOMPARE(found.size(), entries.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        QCOMPARE(found.at(i).kind, entries.at(i).kind);
        QCOMPARE(found.at(i).name, entries.at(i).name);
    }
}

void TstFirmwareDownloader::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    // Rows only decide what isSafeName accepts; namesNeverLeaveTheirFolder checks the same names
    // during real runs.
    QTest::newRow("model") << QStringLiteral("BBS02 750W.xml") << true;
    // Only the exact names "." and ".." are refused; leading dots inside a longer name are
    // accepted.
    QTest::newRow("leading dots") << QStringLiteral("..BBS02.xml") << true;
    QTest::newRow("non-ASCII") << QStringLiteral("Drehmoment-Sensör.xml") << true;
    // An empty name is refused.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    // A name holding either kind of path separator is refused, as the backslash row shows too.
    QTest::newRow("slash") << QStringLiteral("../evil.xml") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\evil.xml") << false;
    // The explicit length keeps the embedded NUL, which a plain C-string conversion would stop at.
    QTest::newRow("NUL") << QString::fromUtf8("a\0b.xml", 7) << false;
    // Line break, tab, DEL and a C1 control character are each refused, as the following rows
    // show.
    QTest::newRow("line break") << QStringLiteral("a\nb.xml") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb.xml") << false;
    QTest::newRow("DEL") << QStringLiteral("a\x7f.xml") << false;
    QTest::newRow("C1 control") << QString(QChar(0x85)) + QStringLiteral(".xml") << false;
}

void TstFirmwareDownloader::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(FirmwareDownloader::isSafeName(name), safe);
}

void TstFirmwareDownloader::listingRootFollowsServer()
{
    // The build's root is the channel's folder ending in "qx/" below the
    // build's server (an http or https address; just the path when the build
    // names no server).
    QVERIFY(FirmwareDownloader::FW_URL.endsWith(QStringLiteral("/qx/")));
    // FW_URL is the build's server plus the channel path, so the comparison below needs the server
    // without trailing slashes.
    QString buildServer = DefaultSets::buildServer().toString();
    while (buildServer.endsWith(QLatin1Char('/')))
        buildServer.chop(1);
    // Builds whose channel is "INTERNAL" use "/qx/"; every other channel uses "/downloads/qx/".
    const QString channelPath = QLatin1String(BuildInfo::CHANNEL) == QLatin1String("INTERNAL")
                                    ? QStringLiteral("/qx/")
                                    : QStringLiteral("/downloads/qx/");
    QCOMPARE(FirmwareDownloader::FW_URL, buildServer + channelPath);
    // The build server is empty exactly when the build names no download server, and FW_URL is
    // then only the path.
    QCOMPARE(buildServer.isEmpty(), QString::fromUtf8(BuildInfo::DOWNLOAD_SERVER).isEmpty());
    if (!buildServer.isEmpty())
        QVERIFY(buildServer.startsWith(QStringLiteral("http://")) || buildServer.startsWith(QStringLiteral("https://")));
    // An override keeps the scheme and port it is given, while the listing path stays that of
    // FW_URL.
    DefaultSets::setServerBase(QUrl(QStringLiteral("http://127.0.0.1:8080")));
    const QUrl rootUrl = DefaultSets::listingRoot();
    QCOMPARE(rootUrl.scheme(), QStringLiteral("http"));
    QCOMPARE(rootUrl.port(), 8080);
    QVERIFY(rootUrl.path().endsWith(QStringLiteral("/qx/")));
    QCOMPARE(QUrl(FirmwareDownloader::FW_URL).path(), rootUrl.path());
    // A replaced TLS configuration never turns verification off.
    QSslConfiguration lax = QSslConfiguration::defaultConfiguration();
    lax.setPeerVerifyMode(QSslSocket::VerifyNone);
    DefaultSets::setTlsConfiguration(lax);
    // A configuration handed in with verification off is read back with VerifyPeer.
    QCOMPARE(DefaultSets::tlsConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

// ---------------------------------------------------------------------------
// Whole runs
// ---------------------------------------------------------------------------

// Rows that only choose the scheme (by their names).
void TstFirmwareDownloader::mirrorsServer_data()
{
    // The column carries nothing; the rows exist only for their names, which server() reads to
    // pick the scheme.
    QTest::addColumn<bool>("unused");
    QTest::newRow("http") << true;
    QTest::newRow("https") << true;
}

void TstFirmwareDownloader::mirrorsServer()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    // Names that need percent-encoding in an address.
    const QByteArray r = root();
    // The root listing is replaced to add a folder whose name has "&", a space and "#", which only
    // work once percent-encoded.
    fixture.setBody(r, apacheListing(QString(), { "Bafang/", "PAS/", "A&B #1/", "generic.xml" }));
    // Routes are keyed as the downloader requests them: "&" as %26, space as %20, "#" as %23 and
    // "%" as %25, for example "Motor 50% #2.xml" becomes "Motor%2050%25%20%232.xml".
    fixture.setBody(r + "A%26B%20%231/", apacheListing("A&B", { "Motor 50% #2.xml" }));
    fixture.setBody(r + "A%26B%20%231/Motor%2050%25%20%232.xml", "<ab/>");

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(success.count(), 1);
    QCOMPARE(fail.count(), 0);
    // A root file lands under "qx/", while each folder's files go straight below the data folder
    // under the folder's name.
    QCOMPARE(readAll(dataPath("qx/generic.xml")), QByteArray("<generic/>"));
    QCOMPARE(readAll(dataPath("Bafang/BBS02.xml")), QByteArray("<bbs02/>"));
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray("<bbshd/>"));
    QCOMPARE(readAll(dataPath("PAS/Sempu_T4.xml")), QByteArray("<sempu/>"));
    // On disk the names are decoded again, so the saved path holds the original characters.
    QCOMPARE(readAll(dataPath("A&B #1/Motor 50% #2.xml")), QByteArray("<ab/>"));

    // Listings one after the other, the folder found last first; then the
    // files of the listings in order of their addresses.
    const QList<QByteArray> requests = fixture.requests();
    // Listings are requested one at a time: after the root, the folder named last comes first, so
    // the order is the reverse of the listing.
    QCOMPARE(requests.mid(0, 4), (QList<QByteArray>{ r, r + "A%26B%20%231/", r + "PAS/", r + "Bafang/" }));
    // Nine requests: four listings and five files, each asked for once.
    QCOMPARE(requests.size(), 9);

    QCOMPARE(m_boxes->boxes.size(), 1);
    const BoxRecord& box = m_boxes->boxes.first();
    QCOMPARE(box.title, QString::fromLatin1(COMPLETE_TITLE));
    QCOMPARE(box.icon, QMessageBox::Information);
    // The box is parented to the window given to the downloader.
    QVERIFY(box.hasParent);
    QCOMPARE(box.text, QStringLiteral("Default parameter files have been downloaded to \"%1\".\n\nThe dropdowns in the "
                                      "\"Load Default Parameters\" menu have been updated with the latest Vesk default "
                                      "files.")
                           .arg(dataPath()));
    // The progress window is hidden again once the run has ended.
    QVERIFY(!downloader.progressWindow()->isVisible());
}

void TstFirmwareDownloader::progressTexts()
{
    FixtureServer& fixture = server();
    const QByteArray r = root();
    // Four root files, so each saved file moves the bar by 25.
    fixture.setBody(r, apacheListing(QString(), { "a.xml", "b.xml", "c.xml", "d.xml" }));
    for (const char* name : { "a.xml", "b.xml", "c.xml", "d.xml" })
        fixture.setBody(r + name, name);

    FirmwareDownloader downloader(m_window, false);
    ProgressDialog* window = downloader.progressWindow();
    QVERIFY(window);
    // The window exists before the run starts, already titled and parented to the test's window.
    QCOMPARE(window->windowTitle(), QStringLiteral("Downloading Files"));
    QCOMPARE(window->parentWidget(), m_window);
    auto* bar = window->findChild<QProgressBar*>();
    // The label is found by its object name, so renaming it in ProgressDialog would break this
    // lookup.
    auto* label = window->findChild<QLabel*>(QStringLiteral("progressLabel"));
    QVERIFY(bar && label);

    QStringList seen;
    // Records, at each bar change, the value, the label's text and whether the window is visible;
    // the expected lines show the label is already updated when the bar moves.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        seen.append(QStringLiteral("%1 %2 %3").arg(value).arg(label->text(), window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
    });
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(seen, (QStringList{ QStringLiteral("25 Downloading Files... 1 done. shown"),
                                 QStringLiteral("50 Downloading Files... 2 done. shown"),
                                 QStringLiteral("75 Downloading Files... 3 done. shown"),
                                 QStringLiteral("100 Downloading Files... 4 done. shown") }));
    QVERIFY(!window->isVisible());
    // ProgressDialog's result() reads 100 once all four files are done.
    QCOMPARE(window->result(), 100);
    QCOMPARE(success.count(), 1);
}

void TstFirmwareDownloader::fileErrorMidBatch_data()
{
    // Reuses the http and https rows, so the same run is checked over both schemes.
    mirrorsServer_data();
}

void TstFirmwareDownloader::fileErrorMidBatch()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    const QByteArray r = root();
    // A 404 for one model file while every other address is served normally.
    Route missing;
    missing.status = 404;
    fixture.setRoute(r + "Bafang/BBS02.xml", missing);
    // A local file the server no longer lists survives a run with a failure.
    QVERIFY(writeAll(dataPath("Bafang/Retired.xml"), "<old/>"));

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    // The error box for the failed file comes first, then the run carries on and ends with the
    // success box.
    QCOMPARE(m_boxes->titles(), (QStringList{ QStringLiteral("Network Error"), QString::fromLatin1(COMPLETE_TITLE) }));
    const BoxRecord& error = m_boxes->boxes.first();
    QCOMPARE(error.icon, QMessageBox::Warning);
    // The text names the local destination path, not the address, and the numeric QNetworkReply
    // error code.
    QCOMPARE(error.text, QStringLiteral("There was an error getting the remote firmware file: %1.\nError code: %2")
                             .arg(dataPath("Bafang/BBS02.xml"))
                             .arg(int(QNetworkReply::ContentNotFoundError)));
    // With a failed file the closing box carries no note about removed files.
    QVERIFY(!m_boxes->boxes.last().text.contains(QStringLiteral("removed")));
    QCOMPARE(success.count(), 1);
    QCOMPARE(fail.count(), 0);
    // The failed download leaves no file behind, not even an empty one.
    QVERIFY(!QFile::exists(dataPath("Bafang/BBS02.xml")));
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray("<bbshd/>"));
    QCOMPARE(readAll(dataPath("PAS/Sempu_T4.xml")), QByteArray("<sempu/>"));
    QCOMPARE(readAll(dataPath("Bafang/Retired.xml")), QByteArray("<old/>"));
}

void TstFirmwareDownloader::unwritableLastFile()
{
    FixtureServer& fixture = server();
    const QByteArray r = root();
    fixture.setBody(r, apacheListing(QString(), { "a.xml", "z.xml" }));
    fixture.setBody(r + "a.xml", "<a/>");
    Route late;
    late.body = "<z/>";
    // The delay makes z.xml the last file to arrive, after a.xml has been saved.
    late.delayMs = 1000;
    fixture.setRoute(r + "z.xml", late);
    // A folder stands where the last file would go.
    QVERIFY(QDir().mkpath(dataPath("qx/z.xml")));
    QVERIFY(writeAll(dataPath("qx/stale.xml"), "<stale/>"));

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));

    // Failing to write z.xml shows no error box; the run still ends with the success box and
    // signal.
    QCOMPARE(m_boxes->titles(), QStringList{ QString::fromLatin1(COMPLETE_TITLE) });
    QCOMPARE(success.count(), 1);
    QCOMPARE(readAll(dataPath("qx/a.xml")), QByteArray("<a/>"));
    // The folder in the file's place is left as it was.
    QVERIFY(QFileInfo(dataPath("qx/z.xml")).isDir());
    // Not every listed file was saved: nothing is removed.
    QVERIFY(QFile::exists(dataPath("qx/stale.xml")));
}

void TstFirmwareDownloader::listingFailures_data()
{
    // Rows named with "https" run over TLS via server(); the others use plain HTTP.
    QTest::addColumn<QByteArray>("folderPage");  // empty: the folder is not served
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");

    const QString networkText = QStringLiteral(
        "There was a network error getting the remote firmware list.\nPlease ensure you are connected to the "
        "internet.\n\nError code: %1 - Network Connection Error");
    // An unserved folder answers as ContentNotFoundError, shown as a network error with a warning
    // icon.
    QTest::newRow("http folder missing") << QByteArray() << QStringLiteral("Network Error")
                                         << networkText.arg(int(QNetworkReply::ContentNotFoundError))
                                         << int(QMessageBox::Warning);
    QTest::newRow("https folder missing") << QByteArray() << QStringLiteral("Network Error")
                                          << networkText.arg(int(QNetworkReply::ContentNotFoundError))
                                          << int(QMessageBox::Warning);
    // A page with no list (NoListBody) and a page with a bad item (BadItem) get different texts,
    // both with an information icon.
    QTest::newRow("http no list") << QByteArray("<html><body>Index</body></html>")
                                  << QStringLiteral("Firmware list read failed")
                                  << QStringLiteral("Failed to parse page read from server.")
                                  << int(QMessageBox::Information);
    // The link text here starts straight after its tag, which parseListing rejects as BadItem.
    QTest::newRow("https bad item") << QByteArray("<ul><li><a href=\"a.xml\">a.xml</a></li></ul>")
                                    << QStringLiteral("Firmware list read failed")
                                    << QStringLiteral("Failed to parse firmware list read from server.")
                                    << int(QMessageBox::Information);
}

void TstFirmwareDownloader::listingFailures()
{
    QFETCH(QByteArray, folderPage);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);

    FixtureServer& fixture = server();
    const QByteArray r = root();
    fixture.setBody(r, apacheListing(QString(), { "Bafang/", "generic.xml" }));
    fixture.setBody(r + "generic.xml", "<generic/>");
    if (!folderPage.isEmpty())
        fixture.setBody(r + "Bafang/", folderPage);

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().title, title);
    QCOMPARE(m_boxes->boxes.first().text, text);
    QCOMPARE(int(m_boxes->boxes.first().icon), icon);
    QCOMPARE(fail.count(), 1);
    QCOMPARE(success.count(), 0);
    // The run ended before any file was fetched.
    QCOMPARE(fixture.requestCount(r + "generic.xml"), 0);
    QVERIFY(!QFile::exists(dataPath("qx/generic.xml")));
}

void TstFirmwareDownloader::untrustedCertificate()
{
    // The server's certificate is valid for 127.0.0.1 but signed by nobody
    // the downloader trusts.
    m_server = std::make_unique<FixtureServer>(&m_certificate);
    QVERIFY(m_server->start());
    DefaultSets::setServerBase(m_server->base());
    serveStandardMirror(*m_server);

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(m_boxes->titles(), QStringList{ QStringLiteral("Network Error") });
    QCOMPARE(m_boxes->boxes.first().text,
             QStringLiteral("There was a network error getting the remote firmware list.\nPlease ensure you are "
                            "connected to the internet.\n\nError code: %1 - Network Connection Error")
                 .arg(int(QNetworkReply::SslHandshakeFailedError)));
    QCOMPARE(fail.count(), 1);
    QCOMPARE(success.count(), 0);
    // The handshake fails before any request reaches the fixture, so none is recorded.
    QVERIFY(m_server->requests().isEmpty());
    // Nothing at all is written below the data folder.
    QCOMPARE(treeOf(dataPath()), QStringList());
}

void TstFirmwareDownloader::nothingToDownload_data()
{
    QTest::addColumn<QStringList>("rootNames");
    QTest::addColumn<QByteArray>("skipList");

    // The root listing names nothing, so no file or folder can be fetched.
    QTest::newRow("only the parent") << QStringList() << QByteArray();
    // The skip list in "data/local_firmwares.txt" names both the root file and the only file of
    // the listed folder, so nothing is left to fetch.
    QTest::newRow("every file skipped") << QStringList{ "generic.xml", "PAS/" } << QByteArray("generic.xml,Sempu_T4.xml");
}

void TstFirmwareDownloader::nothingToDownload()
{
    QFETCH(QStringList, rootNames);
    QFETCH(QByteArray, skipList);

    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    fixture.setBody(root(), apacheListing(QString(), rootNames));
    if (!skipList.isEmpty())
        QVERIFY(writeAll(dataPath("data/local_firmwares.txt"), skipList));
    // A local file the server does not list.
    QVERIFY(writeAll(dataPath("PAS/Old.xml"), "<old/>"));
    const QStringList before = treeOf(dataPath());

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(m_boxes->titles(), QStringList{ QString::fromLatin1(NOTHING_NEW_TITLE) });
    QCOMPARE(m_boxes->boxes.first().text,
             QStringLiteral("You have all of the latest firmware! There are no further firmware versions available."));
    QCOMPARE(success.count(), 1);
    QCOMPARE(fail.count(), 0);
    // A run with nothing to download removes nothing, so the tree is exactly as before, unlisted
    // file included.
    QCOMPARE(treeOf(dataPath()), before);
    QVERIFY(!downloader.progressWindow()->isVisible());
}

void TstFirmwareDownloader::skipListEntriesAsWritten()
{
    FixtureServer& fixture = server();
    const QByteArray r = root();
    fixture.setBody(r, apacheListing(QString(), { "a.xml", "b.xml", "c.xml", "PAS/" }));
    fixture.setBody(r + "PAS/", apacheListing("PAS", { "a.xml" }));
    // Each file's body is its own name in angle brackets, such as "<b.xml/>".
    for (const char* name : { "a.xml", "b.xml", "c.xml", "PAS/a.xml" })
        fixture.setBody(r + name, "<" + QByteArray(name) + "/>");
    // A space after each comma and a line break at the end: only the first
    // name matches; it is skipped in every folder.
    QVERIFY(writeAll(dataPath("data/local_firmwares.txt"), "a.xml, b.xml, c.xml\n"));
    QVERIFY(writeAll(dataPath("qx/a.xml"), "<local a/>"));
    QVERIFY(writeAll(dataPath("qx/stale.xml"), "<stale/>"));

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));

    // A skipped name matches in every folder: a.xml is requested neither at the root nor in the
    // folder.
    QCOMPARE(fixture.requestCount(r + "a.xml"), 0);
    QCOMPARE(fixture.requestCount(r + "PAS/a.xml"), 0);
    // " b.xml" with its leading space does not match, so b.xml is fetched.
    QCOMPARE(fixture.requestCount(r + "b.xml"), 1);
    // "c.xml\n" keeps its line break and does not match either.
    QCOMPARE(fixture.requestCount(r + "c.xml"), 1);
    // The skipped file's local copy is not overwritten.
    QCOMPARE(readAll(dataPath("qx/a.xml")), QByteArray("<local a/>"));
    // A skipped name is still listed, so nothing is removed as deprecated.
    QVERIFY(QFile::exists(dataPath("qx/stale.xml")));
    QCOMPARE(success.count(), 1);
}

// ---------------------------------------------------------------------------
// Names from the server and local paths
// ---------------------------------------------------------------------------

void TstFirmwareDownloader::namesNeverLeaveTheirFolder_data()
{
    QTest::addColumn<QStringList>("rootNames");
    QTest::addColumn<QString>("setup");  // local preparation
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QStringList>("expected");  // files below the data folder afterwards

    // Retired.xml is unlisted, yet each row using this list expects it to remain after the run.
    const QStringList base{ "Bafang/BBS02.xml", "Bafang/Retired.xml", "qx/generic.xml" };
    // A file name leading two levels up; the route table also serves that address, so a request
    // would show up as a saved "<evil/>".
    QTest::newRow("file name with ..") << QStringList{ "Bafang/", "generic.xml", "../../outside.xml" } << QString()
                                       << false << base;
    QTest::newRow("file name with backslash")
        << QStringList{ "Bafang/", "generic.xml", "..\\..\\outside.xml" } << QString() << false << base;
    // "../" parses as the folder "..", which must not be listed or followed.
    QTest::newRow("folder ..") << QStringList{ "Bafang/", "generic.xml", "../" } << QString() << false << base;
    QTest::newRow("folder with a control character")
        << QStringList{ "Bafang/", "generic.xml", "Evil\x01/" } << QString() << false << base;
    // The first folder locally is a link to a folder outside; afterwards only the link remains,
    // and nothing is written through it.
    QTest::newRow("symlinked folder") << QStringList{ "Bafang/", "generic.xml" } << QStringLiteral("link folder")
                                      << false
                                      << QStringList{ "Bafang", "qx/generic.xml" };
    // The model file is a link to an outside file; the link stays and the outside file keeps its
    // content, as checked after the run.
    QTest::newRow("symlinked file") << QStringList{ "Bafang/", "generic.xml" } << QStringLiteral("link file") << false
                                    << QStringList{ "Bafang/BBS02.xml", "Bafang/Retired.xml", "qx/generic.xml" };
    // The listing and its file are both redirected; Retired.xml is deleted beforehand, so it is
    // missing from the expected tree.
    QTest::newRow("https redirects") << QStringList{ "Bafang/", "generic.xml" } << QString() << true
                                     << QStringList{ "Bafang/BBS02.xml", "qx/generic.xml" };
}

void TstFirmwareDownloader::namesNeverLeaveTheirFolder()
{
    QFETCH(QStringList, rootNames);
    QFETCH(QString, setup);
    QFETCH(bool, redirect);
    QFETCH(QStringList, expected);

    FixtureServer& fixture = server();
    const QByteArray r = root();
    fixture.setBody(r, apacheListing(QString(), rootNames));
    fixture.setBody(r + "Bafang/", apacheListing("Bafang", { "BBS02.xml" }));
    fixture.setBody(r + "generic.xml", "<generic/>");
    fixture.setBody(r + "Bafang/BBS02.xml", "<bbs02/>");
    // Whatever the names would reach, if requested.
    const QByteArray evil = "<evil/>";
    for (const QByteArray& path : { QByteArray("/outside.xml"), r + "..%2F..%2Foutside.xml", r + "..%5C..%5Coutside.xml",
                                   r + "../outside.xml", QByteArray("/downloads/outside.xml") })
        fixture.setBody(path, evil);

    const QString outsideDir = m_home->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outsideDir));
    // Outside files named like a listed file and an unlisted one, so a write or removal through a
    // link would change them.
    QVERIFY(writeAll(outsideDir + "/BBS02.xml", "<precious/>"));
    QVERIFY(writeAll(outsideDir + "/Retired.xml", "<precious/>"));
    if (setup == QLatin1String("link folder")) {
        QVERIFY(QDir().mkpath(dataPath()));
        // The data folder's entry for the first folder becomes a link to the outside folder.
        QVERIFY(QFile::link(outsideDir, dataPath("Bafang")));
    } else {
        QVERIFY(writeAll(dataPath("Bafang/Retired.xml"), "<old/>"));
    }
    if (setup == QLatin1String("link file"))
        QVERIFY(QFile::link(outsideDir + "/BBS02.xml", dataPath("Bafang/BBS02.xml")));
    if (redirect) {
        // The listing of Bafang comes from another folder, and its file
        // from an address outside the mirror: names still come from the
        // listing that was asked for.
        QVERIFY(QFile::remove(dataPath("Bafang/Retired.xml")));
        fixture.setBody(r + "Elsewhere/", apacheListing("Elsewhere", { "BBS02.xml" }));
        Route moved;
        moved.status = 302;
        moved.location = r + "Elsewhere/";
        fixture.setRoute(r + "Bafang/", moved);
        Route movedFile;
        movedFile.status = 302;
        movedFile.location = "/outside.xml";
        // The file itself redirects to an address outside the mirror.
        fixture.setRoute(r + "Bafang/BBS02.xml", movedFile);
    }
    // Snapshot taken after all set-up, so only the run's own effects can change it.
    const QStringList outsideBefore = outsideTree();

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));
    QCOMPARE(success.count(), 1);

    QStringList expectedTree = expected;
    expectedTree.sort();
    // Compares against the sorted expectation, since treeOf returns a sorted list.
    QCOMPARE(treeOf(dataPath()), expectedTree);
    // Nothing outside the data folder was written or removed.
    QCOMPARE(outsideTree(), outsideBefore);
    QCOMPARE(readAll(outsideDir + "/BBS02.xml"), QByteArray("<precious/>"));
    QCOMPARE(readAll(outsideDir + "/Retired.xml"), QByteArray("<precious/>"));
    // Nothing was created directly in the home folder under the name the unsafe listings pointed
    // at.
    QVERIFY(!QFile::exists(m_home->filePath("outside.xml")));
    if (redirect)
        QCOMPARE(readAll(dataPath("Bafang/BBS02.xml")), evil);
    else if (setup.isEmpty())
        QCOMPARE(readAll(dataPath("Bafang/Retired.xml")), QByteArray("<old/>"));
}

void TstFirmwareDownloader::deletionSets_data()
{
    QTest::addColumn<QStringList>("stale");  // local files the server does not list
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("note");

    // No stale files, so the closing text ends without a note.
    QTest::newRow("none") << QStringList() << QStringList() << QString();
    // One stale file in a listed folder is removed, with the singular note.
    QTest::newRow("one") << QStringList{ "Bafang/Old.xml" } << QStringList{ "Bafang/Old.xml" }
                         << QStringLiteral("\n\n1 deprecated default file was removed.");
    // Files of a folder the server no longer lists are removed too; the plural form appears for
    // two. The "https" in the name selects TLS.
    QTest::newRow("https two, one in a folder the server dropped")
        << QStringList{ "Bafang/Old.xml", "Gone/Old.xml" } << QStringList{ "Bafang/Old.xml", "Gone/Old.xml" }
        << QStringLiteral("\n\n2 deprecated default files were removed.");
    // Only "qx/Old.xml" is removed. Kept are anything under "data/", a loose file directly in the
    // data folder, a file two levels deep, an empty folder, and both kinds of link.
    QTest::newRow("kept: data, loose, deeper, links, folders")
        << QStringList{ "data/local_firmwares.txt", "data/notes.txt", "loose.xml", "Bafang/sub/deep.xml",
                        "Bafang/emptyfolder/", "Linked/Old.xml", "PAS/link.xml", "qx/Old.xml" }
        << QStringList{ "qx/Old.xml" } << QStringLiteral("\n\n1 deprecated default file was removed.");
}

void TstFirmwareDownloader::deletionSets()
{
    QFETCH(QStringList, stale);
    QFETCH(QStringList, removed);
    QFETCH(QString, note);

    FixtureServer& fixture = server();
    serveStandardMirror(fixture);

    const QString outsideDir = m_home->filePath(QStringLiteral("outside"));
    QVERIFY(writeAll(outsideDir + "/Old.xml", "<outside/>"));
    QVERIFY(writeAll(outsideDir + "/link-target.xml", "<outside/>"));
    for (const QString& relative : stale) {
        // "Linked" becomes a link to the outside folder, which holds its own Old.xml, so removing
        // through it would reach outside.
        if (relative == QLatin1String("Linked/Old.xml")) {
            QVERIFY(QFile::link(outsideDir, dataPath("Linked")));
        } else if (relative == QLatin1String("PAS/link.xml")) {
            QVERIFY(QDir().mkpath(dataPath("PAS")));
            QVERIFY(QFile::link(outsideDir + "/link-target.xml", dataPath(relative)));
        } else if (relative.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(dataPath(relative)));
        } else {
            QVERIFY(writeAll(dataPath(relative), "<local/>"));
        }
    }

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));
    QCOMPARE(success.count(), 1);

    QCOMPARE(m_boxes->titles(), QStringList{ QString::fromLatin1(COMPLETE_TITLE) });
    // The note about removals follows the usual text directly.
    QVERIFY(m_boxes->boxes.first().text.endsWith(
        QStringLiteral("updated with the latest Vesk default files.") + note));
    for (const QString& relative : stale) {
        const QFileInfo info(dataPath(relative));
        // isSymLink is checked too because exists() follows links, and a link whose target is gone
        // would look absent.
        const bool present = info.exists() || info.isSymLink();
        // Each entry must be present exactly when it is not expected to be removed.
        QVERIFY2(present != removed.contains(relative), qPrintable(relative));
    }
    QCOMPARE(readAll(outsideDir + "/Old.xml"), QByteArray("<outside/>"));
    QCOMPARE(readAll(outsideDir + "/link-target.xml"), QByteArray("<outside/>"));
    // Listed files are still saved alongside the clean-up.
    QVERIFY(QFile::exists(dataPath("Bafang/BBS02.xml")));
}

// ---------------------------------------------------------------------------
// Time-outs
// ---------------------------------------------------------------------------

void TstFirmwareDownloader::listingTimeoutThenLateReply()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    Route late;
    late.body = apacheListing("Bafang", { "BBS02.xml", "BBSHD.xml" });
    // The listing arrives long after the 200 ms listing limit set below.
    late.delayMs = 3000;
    fixture.setRoute(root() + "Bafang/", late);

    FirmwareDownloader downloader(m_window, false);
    // The first limit applies to listings, the second to files; the timeout tests each shorten one
    // of them.
    downloader.setTimeouts(200, 10000, 60000);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    // The time-out box comes first, then the run still completes.
    QCOMPARE(m_boxes->titles(),
             (QStringList{ QStringLiteral("Request Timed Out"), QString::fromLatin1(COMPLETE_TITLE) }));
    QCOMPARE(m_boxes->boxes.first().text,
             QStringLiteral("Timed out getting firmware list from 127.0.0.1. The server could be down or under high "
                            "load."));
    QCOMPARE(m_boxes->boxes.first().icon, QMessageBox::Information);
    QCOMPARE(fail.count(), 1);
    // One run emits both signals: fail for the time-out, success at the end.
    QCOMPARE(success.count(), 1);
    // The late listing's files are still saved.
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray("<bbshd/>"));
}

void TstFirmwareDownloader::fileTimeoutThenLateReply()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    Route late;
    late.body = "<bbshd/>";
    late.delayMs = 3000;
    fixture.setRoute(root() + "Bafang/BBSHD.xml", late);

    FirmwareDownloader downloader(m_window, false);
    // Only the file limit is short here.
    downloader.setTimeouts(10000, 200, 60000);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    bool progressShownAtTimeout = false;
    // Runs as each box is recorded, capturing the progress window's visibility at that moment.
    m_boxes->onBox = [&](const BoxRecord& box) {
        if (box.title == QLatin1String("Request Timed Out"))
            progressShownAtTimeout = downloader.progressWindow()->isVisible();
    };
    QVERIFY(runToEnd(downloader));

    QCOMPARE(m_boxes->titles(),
             (QStringList{ QStringLiteral("Request Timed Out"), QString::fromLatin1(COMPLETE_TITLE) }));
    QCOMPARE(m_boxes->boxes.first().text,
             QStringLiteral("Timed out getting firmware files from 127.0.0.1. The server could be down or under high "
                            "load."));
    // The progress window is still shown when the time-out box appears.
    QVERIFY(progressShownAtTimeout);
    QCOMPARE(fail.count(), 1);
    QCOMPARE(success.count(), 1);
    // The late reply still produces the saved file.
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray("<bbshd/>"));
}

void TstFirmwareDownloader::progressKeepsTimerAlive()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    // Both a listing and a file arrive over four seconds, a chunk every
    // 100 ms: never idle for the 2 s limit.
    Route slowListing;
    slowListing.body = apacheListing("Bafang", { "BBS02.xml", "BBSHD.xml" });
    // One fortieth of the listing per chunk, at least one byte, so about 40 chunks at 100 ms take
    // roughly four seconds.
    slowListing.chunkSize = qMax(1, int(slowListing.body.size() / 40));
    slowListing.dribbleMs = 100;
    fixture.setRoute(root() + "Bafang/", slowListing);
    Route slowFile;
    // 400 bytes in 10-byte chunks is 40 chunks, about four seconds, twice the limit set below.
    slowFile.body = QByteArray(400, 'x');
    slowFile.chunkSize = 10;
    slowFile.dribbleMs = 100;
    fixture.setRoute(root() + "Bafang/BBSHD.xml", slowFile);

    FirmwareDownloader downloader(m_window, false);
    downloader.setTimeouts(2000, 2000, 60000);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    QCOMPARE(m_boxes->titles(), QStringList{ QString::fromLatin1(COMPLETE_TITLE) });
    QCOMPARE(fail.count(), 0);
    // Every byte arrived in order, although the whole transfer took longer than the 2 s limit.
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray(400, 'x'));
}

void TstFirmwareDownloader::stalledFileFailsAlone()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    Route stalled;
    stalled.body = "<new bbshd that never completes/>";
    stalled.stall = true;
    fixture.setRoute(root() + "Bafang/BBSHD.xml", stalled);
    // A local copy from before the run.
    QVERIFY(writeAll(dataPath("Bafang/BBSHD.xml"), "<earlier copy/>"));

    FirmwareDownloader downloader(m_window, false);
    // The listing and file limits are long, so only the third value of 1500 ms can end the stalled
    // file.
    downloader.setTimeouts(10000, 60000, 1500);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    // The stalled file is reported as a network error and the run goes on to complete.
    QCOMPARE(m_boxes->titles(), (QStringList{ QStringLiteral("Network Error"), QString::fromLatin1(COMPLETE_TITLE) }));
    QVERIFY(m_boxes->boxes.first().text.startsWith(
        QStringLiteral("There was an error getting the remote firmware file: %1.\nError code: ")
            .arg(dataPath("Bafang/BBSHD.xml"))));
    QCOMPARE(success.count(), 1);
    QCOMPARE(fail.count(), 0);
    // The earlier copy is not replaced by the partial download.
    QCOMPARE(readAll(dataPath("Bafang/BBSHD.xml")), QByteArray("<earlier copy/>"));
    QCOMPARE(readAll(dataPath("Bafang/BBS02.xml")), QByteArray("<bbs02/>"));
    // No partial or temporary file is left next to the two model files.
    QCOMPARE(treeOf(dataPath("Bafang")), (QStringList{ "BBS02.xml", "BBSHD.xml" }));
}

void TstFirmwareDownloader::stalledListingEnds()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    Route stalled;
    stalled.body = apacheListing("PAS", { "Sempu_T4.xml" });
    stalled.stall = true;
    fixture.setRoute(root() + "PAS/", stalled);

    FirmwareDownloader downloader(m_window, false);
    // With the listing and file limits at 10 s, only the third limit of 1500 ms can end the
    // stalled listing.
    downloader.setTimeouts(10000, 10000, 1500);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    QVERIFY(runToEnd(downloader));

    // A listing that stalls ends the whole run with one network error and no success box.
    QCOMPARE(m_boxes->titles(), QStringList{ QStringLiteral("Network Error") });
    QVERIFY(m_boxes->boxes.first().text.startsWith(
        QStringLiteral("There was a network error getting the remote firmware list.")));
    QCOMPARE(fail.count(), 1);
    // A new run can start.
    fixture.setBody(root() + "PAS/", apacheListing("PAS", { "Sempu_T4.xml" }));
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));
    QCOMPARE(success.count(), 1);
    QCOMPARE(readAll(dataPath("PAS/Sempu_T4.xml")), QByteArray("<sempu/>"));
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

void TstFirmwareDownloader::foldersListedOncePerRun()
{
    FixtureServer& fixture = server();
    const QByteArray r = root();
    // Two folders that list each other and themselves.
    fixture.setBody(r, apacheListing(QString(), { "A/", "B/" }));
    fixture.setBody(r + "A/", apacheListing("A", { "A/", "B/", "a.xml" }));
    fixture.setBody(r + "B/", apacheListing("B", { "A/", "B/", "b.xml" }));
    fixture.setBody(r + "A/a.xml", "<a/>");
    fixture.setBody(r + "B/b.xml", "<b/>");

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));
    QCOMPARE(success.count(), 1);
    // Each folder is listed once, however often it is named.
    QCOMPARE(fixture.requestCount(r + "A/"), 1);
    QCOMPARE(fixture.requestCount(r + "B/"), 1);
    // Five requests: the root, the two folders and their two files.
    QCOMPARE(fixture.requests().size(), 5);
    QCOMPARE(readAll(dataPath("A/a.xml")), QByteArray("<a/>"));
}

void TstFirmwareDownloader::oneRunAtATime()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    // One file answers late, so the run is still going at the third call.
    Route late;
    late.body = "<generic/>";
    // The delay keeps the run going past the second and third calls.
    late.delayMs = 1500;
    fixture.setRoute(root() + "generic.xml", late);

    FirmwareDownloader downloader(m_window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    // The first call starts a run.
    downloader.getFirmware();
    QVERIFY(downloader.isRunning());
    // A second call during the run starts no new run.
    downloader.getFirmware();
    // Waits until the run is visibly in progress before trying a third call.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.requests().size() >= 2, 30000);
    QVERIFY(downloader.isRunning());
    downloader.getFirmware();
    QTRY_VERIFY_WITH_TIMEOUT(!downloader.isRunning(), 30000);

    QCOMPARE(success.count(), 1);
    // The root was listed only once, so the later calls started no listing.
    QCOMPARE(fixture.requestCount(root()), 1);
    // Seven requests, as for one run alone: three listings and four files.
    QCOMPARE(fixture.requests().size(), 7);
    QCOMPARE(m_boxes->titles(), QStringList{ QString::fromLatin1(COMPLETE_TITLE) });
}

void TstFirmwareDownloader::eachRunStartsClean()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);

    FirmwareDownloader downloader(m_window, false);
    // Looked up before any run so the same label can be read after both.
    auto* label = downloader.progressWindow()->findChild<QLabel*>(QStringLiteral("progressLabel"));
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QVERIFY(runToEnd(downloader));
    // Four files were saved in the first run.
    QCOMPARE(label->text(), QStringLiteral("Downloading Files... 4 done."));

    // The server drops a folder; the second run counts only its own files
    // and removes what the first run saved of that folder.
    const QByteArray r = root();
    // The second root listing drops the first folder.
    fixture.setBody(r, apacheListing(QString(), { "PAS/", "generic.xml" }));
    QVERIFY(runToEnd(downloader));
    QCOMPARE(success.count(), 2);
    // The count restarts for the second run: two files, not six.
    QCOMPARE(label->text(), QStringLiteral("Downloading Files... 2 done."));
    // The dropped folder is neither listed nor fetched again.
    QCOMPARE(fixture.requestCount(r + "Bafang/"), 1);
    QCOMPARE(fixture.requestCount(r + "Bafang/BBS02.xml"), 1);
    // The folder's file is fetched in both runs, even though a local copy already exists.
    QCOMPARE(fixture.requestCount(r + "PAS/Sempu_T4.xml"), 2);
    QVERIFY(!QFile::exists(dataPath("Bafang/BBS02.xml")));
    // Both files the first run saved from the dropped folder are removed.
    QVERIFY(m_boxes->boxes.last().text.endsWith(QStringLiteral("\n\n2 deprecated default files were removed.")));
}

void TstFirmwareDownloader::noApplicationDataFolder()
{
    FixtureServer& fixture = server();
    serveStandardMirror(fixture);
    // An empty path as the data folder leaves the downloader with nowhere to save.
    DefaultSets::setDataFolder(QString());
    // Snapshot of the working folder, to check that an empty data folder does not lead to writes
    // there.
    const QStringList workingDirBefore = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    FirmwareDownloader downloader(m_window, false);
    QVERIFY(downloader.dataFolder().isEmpty());
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    // The run fails at once: it is not running right after the call, fail has fired, and the box
    // has been shown.
    downloader.getFirmware();
    QVERIFY(!downloader.isRunning());
    QCOMPARE(fail.count(), 1);
    QCOMPARE(success.count(), 0);
    QCOMPARE(m_boxes->titles(), QStringList{ QStringLiteral("Download Not Possible") });
    QCOMPARE(m_boxes->boxes.first().icon, QMessageBox::Warning);
    // Gives any late request time to reach the fixture before checking that none came.
    QTest::qWait(200);
    QVERIFY(fixture.requests().isEmpty());
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), workingDirBefore);
    // With no folder, listing local files returns nothing and removal reports zero.
    QVERIFY(downloader.listLocalFiles().isEmpty());
    QCOMPARE(downloader.removeDeprecatedFiles(), 0);
}

// Builds the application object that QTest needs for widgets and message boxes, then runs every
// slot.
QTEST_MAIN(TstFirmwareDownloader)
#include "tst_firmwaredownloader.moc"
