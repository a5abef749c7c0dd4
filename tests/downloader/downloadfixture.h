#ifndef KV_DOWNLOADFIXTURE_H
#define KV_DOWNLOADFIXTURE_H

// A scripted web server on 127.0.0.1 for the default-parameter download
// tests (plain HTTP, or HTTPS with a certificate made at test time), Apache
// style directory listings, and a recorder for the downloader's message
// boxes.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace dlfixture {

// How the server answers one path.
struct Route
{
    int status = 200;
    QByteArray body;
    QByteArray location;  // Location header of a redirect
    int delayMs = 0;      // wait before the answer starts
    int dribbleMs = 0;    // > 0: the body goes out in chunks, one per interval
    int chunkSize = 16;
    bool stall = false;   // headers and half of the body, then nothing more
};

// A self-signed certificate for IP 127.0.0.1, made with the openssl program.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
    // Writes the files into folder; false with a reason when openssl fails.
    bool generate(const QString& folder, QString* error);
};

class FixtureServer : public QObject
{
    Q_OBJECT

public:
    // With a certificate the server speaks HTTPS, otherwise plain HTTP.
    explicit FixtureServer(const TestCertificate* certificate = nullptr, QObject* parent = nullptr);
    ~FixtureServer() override;

    bool start();
    // Scheme, host and port, e.g. "http://127.0.0.1:40123".
    QUrl base() const;

    // Paths are the raw (percent-encoded) request paths.
    void setRoute(const QByteArray& path, const Route& route);
    void setBody(const QByteArray& path, const QByteArray& body);
    // The paths requested so far, in order of arrival.
    QList<QByteArray> requests() const;
    int requestCount(const QByteArray& path) const;

private:
    void accept();
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route);

    const TestCertificate* m_certificate;
    QTcpServer* m_server = nullptr;
    QMap<QByteArray, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_received;
    QList<QByteArray> m_requests;
};

// An Apache directory listing page: a "Parent Directory" item followed by one
// item per name (folders end in "/").
QByteArray apacheListing(const QString& title, const QStringList& names);

// What a box showed.
struct BoxRecord
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    bool hasParent = false;
};

// Takes over the downloader's boxes while it lives: each box is recorded and
// closed at once, and onBox (if set) runs with it first.
class BoxRecorder
{
public:
    BoxRecorder();
    ~BoxRecorder();
    QList<BoxRecord> boxes;
    std::function<void(const BoxRecord&)> onBox;
    QStringList titles() const;
};

} // namespace dlfixture

#endif // KV_DOWNLOADFIXTURE_H
