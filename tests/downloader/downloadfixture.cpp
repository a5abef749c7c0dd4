#include "downloadfixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include "defaultsets.h"

namespace dlfixture {

// error must point to a string. On failure it gets a reason and the method returns false, and key
// and certificate are only assigned once both files open.
bool TestCertificate::generate(const QString& folder, QString* error)
{
    const QString keyPath = QDir(folder).filePath(QStringLiteral("server.key"));
    const QString certPath = QDir(folder).filePath(QStringLiteral("server.crt"));
    QProcess openssl;
    // Merged channels let readAll on failure collect both stdout and stderr for the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
                    QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Kestrovaine test server"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1") });
    // A start beyond 30 s or a finish beyond 120 s counts as failure, the same as a nonzero exit
    // code.
    if (!openssl.waitForStarted(30000)) {
        *error = QStringLiteral("the openssl program could not be started");
        return false;
    }
    if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the certificate files cannot be read");
        return false;
    }
    // The -nodes option writes the key unencrypted, so it loads here without a passphrase.
    key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    if (key.isNull() || certificate.isNull()) {
        *error = QStringLiteral("the certificate files do not load");
        return false;
    }
    return true;
}

FixtureServer::FixtureServer(const TestCertificate* certificate, QObject* parent)
    : QObject(parent), m_certificate(certificate)
{
    // The certificate pointer is kept after construction so that base() can choose between https
    // and http.
    if (m_certificate) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(m_certificate->certificate);
        configuration.setPrivateKey(m_certificate->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // the clients show no certificate
        ssl->setSslConfiguration(configuration);
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    // Both kinds announce a connection here; the TLS one after its handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FixtureServer::accept);
}

FixtureServer::~FixtureServer() = default;

bool FixtureServer::start()
{
    // Port 0 makes the system pick a free port, which base() reads back, so start must come before
    // base.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FixtureServer::base() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_certificate ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort()));
}

void FixtureServer::setRoute(const QByteArray& path, const Route& route)
{
    m_routes.insert(path, route);
}

// Replaces any existing route for the path with a default 200 route that carries only this body.
void FixtureServer::setBody(const QByteArray& path, const QByteArray& body)
{
    Route route;
    route.body = body;
    m_routes.insert(path, route);
}

QList<QByteArray> FixtureServer::requests() const
{
    return m_requests;
}

int FixtureServer::requestCount(const QByteArray& path) const
{
    return int(m_requests.count(path));
}

void FixtureServer::accept()
{
    // Drains every pending connection, since one signal may cover several. Parenting each socket
    // to the server frees it with the server even if it never disconnects.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_received.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would otherwise wait for more input,
        // so they are served at once.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void FixtureServer::serve(QTcpSocket* socket)
{
    // A request split across several reads waits here until the blank line arrives. Any bytes
    // after the headers are dropped by the clear below.
    QByteArray& received = m_received[socket];
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // "GET /path HTTP/1.1"
    const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
    received.clear();
    // For "GET /a%20b?x=1 HTTP/1.1" the path is "/a%20b?x=1", query included. A line without a
    // space gives an empty path, which is still recorded.
    const QByteArray path = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray();
    m_requests.append(path);

    Route route;
    if (m_routes.contains(path)) {
        route = m_routes.value(path);
    } else {
        route.status = 404;
        route.body = "<html><body>Not Found</body></html>";
    }
    if (route.delayMs > 0) {
        // The QPointer skips the answer if the disconnect handler deleted the socket during the
        // delay.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(route.delayMs, this, [this, guard, route] {
            if (guard)
                answer(guard, route);
        });
    } else {
        answer(socket, route);
    }
}

void FixtureServer::answer(QTcpSocket* socket, const Route& route)
{
    // The reason phrase depends only on status: 404 gives Not Found, 300–399 gives Found, and any
    // other code, 500 included, gives OK.
    QByteArray reason = "OK";
    if (route.status == 404)
        reason = "Not Found";
    else if (route.status >= 300 && route.status < 400)
        reason = "Found";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason + "\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += "Content-Type: text/html; charset=UTF-8\r\nContent-Length: " + QByteArray::number(route.body.size())
            + "\r\nConnection: close\r\n\r\n";

    // Content-Length announces the full body, so the client keeps waiting for the rest while the
    // socket stays open.
    if (route.stall) {
        // Half of the body, then silence until the client gives up.
        socket->write(head + route.body.left(route.body.size() / 2));
        return;
    }
    if (route.dribbleMs <= 0 || route.body.isEmpty()) {
        socket->write(head + route.body);
        socket->disconnectFromHost();
        return;
    }
    // The timer belongs to the socket and dies with it, and the shared offset carries the position
    // across ticks. With a 40-byte body and chunk 16, three ticks write 16, 16 and 8 bytes, then
    // offset 48 ≥ 40 stops the timer and closes.
    socket->write(head);
    auto* timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    const QByteArray body = route.body;
    const int chunk = qMax(1, route.chunkSize);
    connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body, chunk] {
        socket->write(body.mid(*offset, chunk));
        *offset += chunk;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(route.dribbleMs);
}

// Title and names go into the HTML as raw UTF-8. Each href is percent-encoded but keeps "/", so "a
// b/" links to "a%20b/".
QByteArray apacheListing(const QString& title, const QStringList& names)
{
    QByteArray page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<html>\n <head>\n  <title>Index of "
                      + title.toUtf8() + "</title>\n </head>\n <body>\n<h1>Index of " + title.toUtf8()
                      + "</h1>\n<ul><li><a href=\"/\"> Parent Directory</a></li>\n";
    for (const QString& name : names) {
        page += "<li><a href=\"" + QUrl::toPercentEncoding(name, "/") + "\"> " + name.toUtf8() + "</a></li>\n";
    }
    page += "</ul>\n</body></html>\n";
    return page;
}

BoxRecorder::BoxRecorder()
{
    // The record is appended before onBox runs, so the callback already finds it in boxes.
    DefaultSets::setMessageBoxRunner([this](QMessageBox* box) {
        BoxRecord record;
        record.icon = box->icon();
        record.title = box->windowTitle();
        record.text = box->text();
        record.hasParent = box->parentWidget() != nullptr;
        boxes.append(record);
        if (onBox)
            onBox(record);
    });
}

BoxRecorder::~BoxRecorder()
{
    // Resets the runner to an empty function. A second recorder replaces the first one's runner,
    // and either destructor clears it.
    DefaultSets::setMessageBoxRunner({});
}

QStringList BoxRecorder::titles() const
{
    QStringList list;
    for (const BoxRecord& box : boxes)
        list.append(box.title);
    return list;
}

} // namespace dlfixture
