// The update check: the version gate, the manifest address, and whole checks
// against a manifest served on loopback (or read from a file), with the
// message boxes answered by a timer and the browser replaced.

#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "updatechecker.h"

namespace {

// A one-file HTTP server on 127.0.0.1: every request gets the same answer,
// or no answer at all.
class ManifestServer : public QObject
{
public:
    // Reply body sent unchanged to every request; Content-Length is taken from its byte size.
    QByteArray body;
    // Only 200 gets the reason phrase " OK"; any other code, such as the 404 row, is labelled "
    // Not Found".
    int status = 200;
    // When set, each request is counted but never answered, so the client has to give up by its
    // own timeout.
    bool silent = false;
    // Counts requests whose header block has fully arrived, not connections, so a client that
    // connects and sends nothing adds zero.
    int requests = 0;

    // Must run before url(), because the port is only known once listen succeeds; returns false if
    // the loopback listen fails.
    bool start()
    {
        // One newConnection signal can stand for several queued sockets, so the loop drains
        // nextPendingConnection until it returns null.
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Parenting each socket to this object ties its lifetime to the server, so sockets
                // still open when a test ends are deleted with it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
                    // Bytes are gathered per socket because the request line and headers may
                    // arrive in several readyRead chunks.
                    pending[socket] += socket->readAll();
                    // The blank line that ends the headers marks a whole request; any request body
                    // is never read.
                    if (!pending[socket].contains("\r\n\r\n"))
                        return;
                    // The count goes up before the silent check, so a silent server still records
                    // that the request arrived.
                    ++requests;
                    if (silent)
                        return;
                    // The header is built by hand: for status 200 and a 10-byte body it reads
                    // "HTTP/1.1 200 OK", the JSON content type, "Content-Length: 10", "Connection:
                    // close", a blank line, then the body.
                    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status)
                                        + (status == 200 ? " OK" : " Not Found") + "\r\n"
                                        + "Content-Type: application/json\r\nContent-Length: "
                                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    socket->write(answer);
                    // Closing after the write lets the client see the end of the reply;
                    // QAbstractSocket finishes writing pending data before it disconnects.
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and parallel test runs do not collide.
        return server.listen(QHostAddress::LocalHost);
    }
    // Plain http on loopback, passed straight to setManifestUrl; manifestUrlFor would refuse an
    // http base, as the manifestAddress rows show.
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/KESTROVAINE/Kestrovaine_Versions.json")
                        .arg(server.serverPort()));
    }

private:
    QTcpServer server;
    // Partial request bytes per socket, kept until the header terminator is seen.
    QHash<QTcpSocket*, QByteArray> pending;
};

// Texts of one answered message box, recorded so tests can check what the user was shown.
struct BoxSeen {
    QString title;
    QString text;
    QString informative;
    QString detailed;
};

// Answers every modal message box that opens: the first question with the
// given button, every other box with its default.
class BoxAnswerer : public QObject
{
public:
    // Polling runs from the event loop, so a box opened with exec() is still answered from inside
    // its own nested loop.
    explicit BoxAnswerer(QMessageBox::StandardButton reply)
        : answer(reply)
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            // Only the active modal widget is inspected; a modal widget that is not a QMessageBox
            // is left alone.
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Recorded before clicking, so seen keeps the order in which boxes opened.
            seen.append({ box->windowTitle(), box->text(), box->informativeText(), box->detailedText() });
            // Every box that has the requested button gets it clicked; a box without it, such as
            // an information box answered with Yes, is accepted instead.
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->accept();
        });
        // Every 20 ms; the answerer keeps polling for as long as it exists.
        timer.start(20);
    }
    QList<BoxSeen> seen;

private:
    // Button clicked whenever the box offers it.
    QMessageBox::StandardButton answer;
    QTimer timer;
};

// Builds a versions file whose linux entry carries the given values; the windows entry says 9.9.9,
// so the rows that expect UpToDate against v2.1.9 show that only the linux entry decides.
QByteArray manifest(const QString& latest, const QString& openUrl, const QString& downloadUrl,
                    const QString& mandatoryJson = QString())
{
    // Arguments are pasted in as they are, so they must not contain quotes or backslashes.
    QString json = QStringLiteral("{\"updates\": {\"windows\": {\"latest-version\": \"9.9.9\"}, \"linux\": {"
                                  "\"latest-version\": \"%1\", \"open-url\": \"%2\", \"download-url\": \"%3\", "
                                  "\"changelog\": \"Faster reads.\"")
                       .arg(latest, openUrl, downloadUrl);
    // mandatoryJson is raw JSON text: "true" gives a boolean, "\"yes\"" a string; empty leaves the
    // key out.
    if (!mandatoryJson.isEmpty())
        json += QStringLiteral(", \"mandatory-update\": ") + mandatoryJson;
    // Closes the linux object, then updates, then the root.
    json += QStringLiteral("}}}");
    return json.toUtf8();
}

} // namespace

// Tests UpdateChecker through its static helpers and through whole checks whose boxes, browser and
// quit are replaced.
class TstUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    // Pure checks of the static helpers, with no network.
    void releaseGate_data();
    void releaseGate();
    void moduleVersion_data();
    void moduleVersion();
    void manifestAddress_data();
    void manifestAddress();
    void versionOrder_data();
    void versionOrder();

    // Whole checks, driven by checkForUpdates and ended by checkFinished.
    void check_data();
    void check();
    void unreachableServer();
    void silentServerTimesOut();
    void oversizedManifestRefused();
    void manifestSizeLimit_data();
    void manifestSizeLimit();
    void manifestFromFile();
    void secondCheckWhileRunningIgnored();
    void checkWithoutAddressReportsFailure();
};

// The rows imply that a version is offered only when it contains a lowercase v, one digit, a dot,
// a digit, a dot and a digit, and has no a or b anywhere: "release v3.0.1" fails on its "a", and
// "v10.1.0" fails on the second digit.
void TstUpdateChecker::releaseGate_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("offered");

    QTest::newRow("release") << "v2.1.0" << true;
    QTest::newRow("release 2.0.3") << "v2.0.3" << true;
    QTest::newRow("alpha") << "v2.1.0a1" << false;
    QTest::newRow("beta") << "v2.1.0b3" << false;
    QTest::newRow("beta build default") << "v2.0.3b5" << false;
    QTest::newRow("revision hash") << "3f9c2e1" << false;
    QTest::newRow("hash with digits only") << "1234567" << false;
    QTest::newRow("no v") << "2.1.0" << false;
    QTest::newRow("capital V") << "V2.1.0" << false;
    QTest::newRow("release candidate") << "v2.1.0-rc1" << true;
    QTest::newRow("pattern inside text") << "suite v3.0.1" << true;
    QTest::newRow("a elsewhere") << "release v3.0.1" << false;
    QTest::newRow("two-digit major") << "v10.1.0" << false;
    QTest::newRow("empty") << "" << false;
}

void TstUpdateChecker::releaseGate()
{
    QFETCH(QString, version);
    QFETCH(bool, offered);
    QCOMPARE(UpdateChecker::isReleaseVersion(version), offered);
}

void TstUpdateChecker::moduleVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("module");

    // Every lowercase v is removed wherever it stands: "vv2.v1.0" becomes "2.1.0"; a capital V is
    // kept.
    QTest::newRow("release") << "v2.1.0" << "2.1.0";
    QTest::newRow("every v") << "vv2.v1.0" << "2.1.0";
    QTest::newRow("capital V stays") << "V2.1.0" << "V2.1.0";
}

void TstUpdateChecker::moduleVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, module);
    QCOMPARE(UpdateChecker::moduleVersion(version), module);

    // The configuration of one check for the build's version.
    UpdateChecker checker(nullptr);
    // configureFor must store the same module version the static helper gives.
    checker.configureFor(version);
    QCOMPARE(checker.getModuleVersion(), module);
}

void TstUpdateChecker::manifestAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");   // empty: refused

    // The fixed path KESTROVAINE/Kestrovaine_Versions.json is appended to the base.
    QTest::newRow("https base") << "https://updates.example.com"
                                << "https://updates.example.com/KESTROVAINE/Kestrovaine_Versions.json";
    // A trailing slash on the base is not doubled.
    QTest::newRow("trailing slash") << "https://updates.example.com/"
                                    << "https://updates.example.com/KESTROVAINE/Kestrovaine_Versions.json";
    // A base with no scheme is taken as a host and given https.
    QTest::newRow("bare host gets https") << "updates.example.com"
                                          << "https://updates.example.com/KESTROVAINE/Kestrovaine_Versions.json";
    QTest::newRow("other scheme") << "ftp://updates.example.com" << "";
    // The manifest is fetched over TLS only.
    QTest::newRow("plain http refused") << "http://updates.example.com" << "";
    QTest::newRow("empty") << "" << "";
}

void TstUpdateChecker::manifestAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    const QUrl url = UpdateChecker::manifestUrlFor(base);
    // An empty expected value means the base is refused and the returned QUrl is empty.
    if (expected.isEmpty())
        QVERIFY(url.isEmpty());
    else
        QCOMPARE(url.toString(), expected);
}

void TstUpdateChecker::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    // Parts compare as numbers, so 2.1.10 beats 2.1.9; a missing part counts as 0; a leading v is
    // ignored.
    QTest::newRow("equal") << "2.1.0" << "2.1.0" << 0;
    QTest::newRow("patch newer") << "2.1.1" << "2.1.0" << 1;
    QTest::newRow("numeric, not text") << "2.1.10" << "2.1.9" << 1;
    QTest::newRow("major older") << "1.9.9" << "2.0.0" << -1;
    QTest::newRow("missing part is 0") << "2.1" << "2.1.0" << 0;
    QTest::newRow("leading v") << "v2.2.0" << "2.1.0" << 1;
}

void TstUpdateChecker::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    QVERIFY(UpdateChecker::isValidVersion(a));
    QVERIFY(UpdateChecker::isValidVersion(b));
    const int order = UpdateChecker::compareVersions(a, b);
    // Only the sign of compareVersions is defined, so it is folded to -1, 0 or 1 before comparing.
    QCOMPARE(order > 0 ? 1 : (order < 0 ? -1 : 0), sign);
}

void TstUpdateChecker::check_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("answer");            // QMessageBox::Yes or No
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("opened");        // address given to the browser, or empty
    QTest::addColumn<bool>("quit");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("firstBoxText");  // part of the first box's text

    const QString page = QStringLiteral("https://kestrovaine.example/download");
    const QString file = QStringLiteral("https://kestrovaine.example/files/suite-2.2.0.tar.gz");
    // Stored as int because the columns hold plain ints; check() casts back to StandardButton.
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;

    // check() configures v2.1.9, so 2.2.0 is newer; Yes opens the open-url.
    QTest::newRow("newer, yes opens the page")
        << manifest("2.2.0", page, file) << 200 << yes << int(UpdateChecker::UpdateAvailable) << page << false << 1
        << "Version 2.2.0";
    // With open-url empty, Yes opens the download-url instead.
    QTest::newRow("newer, no page: download address")
        << manifest("2.2.0", "", file) << 200 << yes << int(UpdateChecker::UpdateAvailable) << file << false << 1
        << "Version 2.2.0";
    QTest::newRow("newer, declined")
        << manifest("2.2.0", page, file) << 200 << no << int(UpdateChecker::UpdateAvailable) << "" << false << 1
        << "Version 2.2.0";
    QTest::newRow("newer by number not text")
        << manifest("2.1.10", page, file) << 200 << no << int(UpdateChecker::UpdateAvailable) << "" << false << 1
        << "Version 2.1.10";
    // A mandatory update that is declined calls the quit handler exactly once.
    QTest::newRow("mandatory, declined: program ends")
        << manifest("2.2.0", page, file, "true") << 200 << no << int(UpdateChecker::UpdateAvailable) << "" << true
        << 1 << "Version 2.2.0";
    QTest::newRow("mandatory, accepted")
        << manifest("2.2.0", page, file, "true") << 200 << yes << int(UpdateChecker::UpdateAvailable) << page
        << false << 1 << "Version 2.2.0";
    QTest::newRow("not mandatory when the manifest says false")
        << manifest("2.2.0", page, file, "false") << 200 << no << int(UpdateChecker::UpdateAvailable) << "" << false
        << 1 << "Version 2.2.0";
    // A file: address is never handed to the browser; a second box follows the question, hence two
    // boxes.
    QTest::newRow("file address never opened")
        << manifest("2.2.0", "file:///etc/passwd", file) << 200 << yes << int(UpdateChecker::UpdateAvailable) << ""
        << false << 2 << "Version 2.2.0";
    QTest::newRow("script address never opened")
        << manifest("2.2.0", "javascript:alert(1)", file) << 200 << yes << int(UpdateChecker::UpdateAvailable)
        << "" << false << 2 << "Version 2.2.0";
    // With neither address set, Yes likewise leads to a second box and nothing is opened.
    QTest::newRow("no address at all")
        << manifest("2.2.0", "", "") << 200 << yes << int(UpdateChecker::UpdateAvailable) << "" << false << 2
        << "Version 2.2.0";
    // 2.1.9 equals the configured v2.1.9 once the v is dropped, so the result is UpToDate.
    QTest::newRow("same version")
        << manifest("2.1.9", page, file) << 200 << yes << int(UpdateChecker::UpToDate) << "" << false << 1
        << "No updates";
    QTest::newRow("older version")
        << manifest("2.0.0", page, file) << 200 << yes << int(UpdateChecker::UpToDate) << "" << false << 1
        << "No updates";
    // Malformed files, a missing linux entry, wrong JSON types and an unreadable version all end
    // in CheckFailed with a single box.
    QTest::newRow("not JSON")
        << QByteArray("<html>maintenance</html>") << 200 << yes << int(UpdateChecker::CheckFailed) << "" << false
        << 1 << "could not be completed";
    QTest::newRow("no linux entry")
        << QByteArray("{\"updates\": {\"windows\": {\"latest-version\": \"9.0.0\"}}}") << 200 << yes
        << int(UpdateChecker::CheckFailed) << "" << false << 1 << "could not be completed";
    QTest::newRow("version not a text")
        << QByteArray("{\"updates\": {\"linux\": {\"latest-version\": 3}}}") << 200 << yes
        << int(UpdateChecker::CheckFailed) << "" << false << 1 << "could not be completed";
    QTest::newRow("version not a version")
        << manifest("latest", page, file) << 200 << yes << int(UpdateChecker::CheckFailed) << "" << false << 1
        << "could not be completed";
    QTest::newRow("mandatory not a boolean")
        << manifest("2.2.0", page, file, "\"yes\"") << 200 << yes << int(UpdateChecker::CheckFailed) << "" << false
        << 1 << "could not be completed";
    // A 404 fails the check even though its body is a valid versions file.
    QTest::newRow("server error")
        << manifest("2.2.0", page, file) << 404 << yes << int(UpdateChecker::CheckFailed) << "" << false << 1
        << "could not be completed";
}

void TstUpdateChecker::check()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QString, opened);
    QFETCH(bool, quit);
    QFETCH(int, boxes);
    QFETCH(QString, firstBoxText);

    ManifestServer server;
    server.body = body;
    server.status = status;
    QVERIFY(server.start());

    // Parent widget for the checker and its boxes.
    QWidget window;
    UpdateChecker checker(&window);
    checker.configureFor(QStringLiteral("v2.1.9"));
    checker.setManifestUrl(server.url());
    QList<QUrl> browser;
    // Replaces the system browser; returning true reports the address as opened.
    checker.setUrlOpener([&](const QUrl& url) {
        browser.append(url);
        return true;
    });
    int quits = 0;
    // Replaces ending the program, so a declined mandatory update only counts here.
    checker.setQuitHandler([&]() { ++quits; });

    // Created before the check, so boxes that open while the spy waits are answered.
    BoxAnswerer answerer(static_cast<QMessageBox::StandardButton>(answer));
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QVERIFY(checker.checkForUpdates());
    QVERIFY(finished.wait(10000));

    // Exactly one request reaches the server per check.
    QCOMPARE(server.requests, 1);
    QCOMPARE(int(checker.lastResult()), result);
    // The signal's argument carries the same result that lastResult returns.
    QCOMPARE(finished.first().first().value<UpdateChecker::Result>(), UpdateChecker::Result(result));
    QCOMPARE(answerer.seen.size(), boxes);
    QVERIFY2(answerer.seen.first().text.contains(firstBoxText), qPrintable(answerer.seen.first().text));
    if (opened.isEmpty())
        QVERIFY(browser.isEmpty());
    else
        QCOMPARE(browser, QList<QUrl>{ QUrl(opened) });
    QCOMPARE(quits, quit ? 1 : 0);
    if (result == UpdateChecker::UpdateAvailable) {
        // The changelog from the versions file appears as the first box's detailed text.
        QCOMPARE(answerer.seen.first().detailed, QStringLiteral("Faster reads."));
        QCOMPARE(checker.lastAnswer(), answer == QMessageBox::Yes ? UpdateChecker::Accepted : UpdateChecker::Declined);
    }
    if (result == UpdateChecker::CheckFailed)
        QVERIFY(!checker.lastError().isEmpty());
}

void TstUpdateChecker::unreachableServer()
{
    // The probe server closes when its block ends, leaving a loopback port where nothing listens,
    // so the connection is refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.1.0"));
    checker.setManifestUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/KESTROVAINE/Kestrovaine_Versions.json").arg(port)));
    bool browserUsed = false;
    // The assignment yields true, so the opener both reports success and records that it was
    // called.
    checker.setUrlOpener([&](const QUrl&) { return browserUsed = true; });

    BoxAnswerer answerer(QMessageBox::Ok);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QVERIFY(checker.checkForUpdates());
    QVERIFY(finished.wait(10000));
    QCOMPARE(checker.lastResult(), UpdateChecker::CheckFailed);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.first().text.contains(QStringLiteral("could not be completed")));
    QVERIFY(!browserUsed);
}

void TstUpdateChecker::silentServerTimesOut()
{
    ManifestServer server;
    server.silent = true;
    QVERIFY(server.start());

    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.1.0"));
    checker.setManifestUrl(server.url());
    // 300 ms timeout; finishing within 5 s shows this limit ended the wait, not a slower default.
    checker.setTransferTimeout(300);
    BoxAnswerer answerer(QMessageBox::Ok);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(checker.checkForUpdates());
    QVERIFY(finished.wait(10000));
    QCOMPARE(checker.lastResult(), UpdateChecker::CheckFailed);
    QVERIFY(checker.lastError().contains(QStringLiteral("in time")));
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(answerer.seen.size(), 1);
}

void TstUpdateChecker::oversizedManifestRefused()
{
    ManifestServer server;
    // About 400 KiB of trailing spaces; the expected refusal means the size limit lies below that.
    server.body = manifest("2.2.0", "https://kestrovaine.example/", "") + QByteArray(400 * 1024, ' ');
    QVERIFY(server.start());

    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.1.0"));
    checker.setManifestUrl(server.url());
    BoxAnswerer answerer(QMessageBox::Ok);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QVERIFY(checker.checkForUpdates());
    QVERIFY(finished.wait(10000));
    QCOMPARE(checker.lastResult(), UpdateChecker::CheckFailed);
    QVERIFY(checker.lastError().contains(QStringLiteral("too large")));
}

// The limit itself, on the bytes as read (padding after the document is
// legal JSON whitespace).
void TstUpdateChecker::manifestSizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the limit") << int(UpdateChecker::MAX_MANIFEST_BYTES) << true;
    QTest::newRow("one byte over") << int(UpdateChecker::MAX_MANIFEST_BYTES + 1) << false;
}

void TstUpdateChecker::manifestSizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, accepted);
    QByteArray body = manifest("2.2.0", "https://kestrovaine.example/", "", "true");
    // Pads the body to exactly size bytes; this needs size to be at least the length of the
    // manifest itself.
    body += QByteArray(size - body.size(), ' ');
    QCOMPARE(body.size(), size);

    UpdateChecker::Manifest read;
    QString error;
    // Static read of bytes already in hand, with no network involved.
    QCOMPARE(UpdateChecker::readManifest(body, &read, &error), accepted);
    if (accepted) {
        QVERIFY(error.isEmpty());
        QCOMPARE(read.latestVersion, QStringLiteral("2.2.0"));
        QCOMPARE(read.openUrl, QStringLiteral("https://kestrovaine.example/"));
        QVERIFY(read.hasMandatory && read.mandatory);
    } else {
        QCOMPARE(error, QStringLiteral("the versions file is too large"));
        // A refused file leaves the output empty, with no version and no mandatory flag.
        QVERIFY(read.latestVersion.isEmpty() && !read.hasMandatory);
    }
}

void TstUpdateChecker::manifestFromFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Kestrovaine_Versions.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(manifest("2.0.4", "", "https://kestrovaine.example/suite.tar.gz", "true"));
    file.close();

    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.0.3"));
    // A local file URL stands in for the server.
    checker.setManifestUrl(QUrl::fromLocalFile(file.fileName()));
    QList<QUrl> browser;
    checker.setUrlOpener([&](const QUrl& url) {
        browser.append(url);
        return true;
    });
    int quits = 0;
    checker.setQuitHandler([&]() { ++quits; });
    BoxAnswerer answerer(QMessageBox::Yes);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QVERIFY(checker.checkForUpdates());
    QVERIFY(finished.wait(10000));
    QCOMPARE(checker.lastResult(), UpdateChecker::UpdateAvailable);
    QVERIFY(checker.isMandatory());
    QVERIFY(answerer.seen.first().informative.contains(QStringLiteral("mandatory")));
    // open-url is empty, so Yes opens the download address; the mandatory update was accepted, so
    // quit stays at zero.
    QCOMPARE(browser, QList<QUrl>{ QUrl(QStringLiteral("https://kestrovaine.example/suite.tar.gz")) });
    QCOMPARE(quits, 0);
}

void TstUpdateChecker::secondCheckWhileRunningIgnored()
{
    ManifestServer server;
    server.body = manifest("2.1.0", "", "");
    QVERIFY(server.start());

    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.1.0"));
    checker.setManifestUrl(server.url());
    BoxAnswerer answerer(QMessageBox::Ok);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    QVERIFY(checker.checkForUpdates());
    QVERIFY(checker.isChecking());
    // A second call while the first is still running returns false and sends no request.
    QVERIFY(!checker.checkForUpdates());
    QVERIFY(finished.wait(10000));
    // Waits a little longer so that a late second checkFinished would still be counted.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server.requests, 1);
    QCOMPARE(checker.lastResult(), UpdateChecker::UpToDate);
    QVERIFY(!checker.isChecking());
}

// A check the user asked for with no usable server address says so instead
// of doing nothing.
void TstUpdateChecker::checkWithoutAddressReportsFailure()
{
    UpdateChecker checker(nullptr);
    checker.configureFor(QStringLiteral("v2.1.0"));
    // An http base is refused, so the manifest address ends up empty.
    checker.setManifestUrl(UpdateChecker::manifestUrlFor(QStringLiteral("http://updates.example.com")));
    QVERIFY(checker.manifestUrl().isEmpty());
    BoxAnswerer answerer(QMessageBox::Ok);
    QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
    // With no address the call returns false, yet it emits checkFinished and shows its box before
    // returning, since both counts are already 1 without any wait.
    QVERIFY(!checker.checkForUpdates());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(checker.lastResult(), UpdateChecker::CheckFailed);
    QVERIFY(!checker.lastError().isEmpty());
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(answerer.seen.first().text.contains(QStringLiteral("could not be completed")));
    QVERIFY(!checker.isChecking());
}

// QTEST_MAIN supplies main and the application object that the boxes and sockets need.
QTEST_MAIN(TstUpdateChecker)
#include "tst_updatechecker.moc"
