// The download server setting: how "downloadServer" in the settings file, the
// environment override and the build's server choose the server, which
// addresses count, the warning for one that does not, and the downloader's
// refusal when there is none.

#include <QTest>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "defaultsets.h"
#include "downloadfixture.h"
#include "downloadserversettings.h"
#include "firmwaredownloader.h"
#include "kestrovaine_build.h"

using namespace dlfixture;

namespace {

const QString BUILD_SERVER = QStringLiteral("https://defaults.example.org");
const QString SETTING_WARNING =
    QStringLiteral("Settings: \"downloadServer\" is not an http or https address; no download server is used");
const QString ENVIRONMENT_WARNING = QStringLiteral(
    "Environment: KESTROVAINE_DOWNLOAD_SERVER is not an http or https address; no download server is used");

} // namespace

class TstServerSetting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resolve_data();
    void resolve();
    void applyChoosesTheProgramsServer_data();
    void applyChoosesTheProgramsServer();
    void downloaderRefusesWithoutServer();

private:
    // A settings file with these lines in its General section; null: no file.
    std::unique_ptr<QSettings> settingsWith(const QString& lines);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstServerSetting::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("share")).toLocal8Bit());
    qunsetenv(DownloadServerSettings::ENVIRONMENT);
}

void TstServerSetting::cleanup()
{
    qunsetenv(DownloadServerSettings::ENVIRONMENT);
    DefaultSets::setConfiguredServer(std::nullopt);
    DefaultSets::setServerBase(QUrl());
    DefaultSets::setMessageBoxRunner({});
    m_dir.reset();
}

std::unique_ptr<QSettings> TstServerSetting::settingsWith(const QString& lines)
{
    const QString path = m_dir->filePath(QStringLiteral("preferences.ini"));
    if (!lines.isNull()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(("[General]\nfirstRun=false\n" + lines + "\n").toUtf8());
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void TstServerSetting::resolve_data()
{
    QTest::addColumn<QString>("lines");         // null: no settings file
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("buildServer");
    QTest::addColumn<QString>("expected");      // empty: no server
    QTest::addColumn<QString>("warning");

    const QString none;
    QTest::newRow("no file: the build's server") << QString() << QByteArray() << BUILD_SERVER << BUILD_SERVER << none;
    QTest::newRow("absent: the build's server") << "commTimeout=100" << QByteArray() << BUILD_SERVER << BUILD_SERVER
                                                << none;
    QTest::newRow("absent, the build names none") << "commTimeout=100" << QByteArray() << QString() << QString()
                                                  << none;
    QTest::newRow("set") << "downloadServer=http://127.0.0.1:8765" << QByteArray() << BUILD_SERVER
                         << "http://127.0.0.1:8765" << none;
    QTest::newRow("set with a path, quoted") << "downloadServer=\"https://mirror.example.net/kv\"" << QByteArray()
                                             << QString() << "https://mirror.example.net/kv" << none;
    QTest::newRow("scheme in capitals") << "downloadServer=HTTPS://Mirror.Example.net" << QByteArray() << QString()
                                        << "https://mirror.example.net" << none;
    QTest::newRow("empty: none, not the build's") << "downloadServer=" << QByteArray() << BUILD_SERVER << QString()
                                                  << none;
    QTest::newRow("blank: none") << "downloadServer=\"   \"" << QByteArray() << BUILD_SERVER << QString() << none;
    QTest::newRow("no scheme") << "downloadServer=127.0.0.1:8765" << QByteArray() << BUILD_SERVER << QString()
                               << SETTING_WARNING;
    QTest::newRow("scheme typo") << "downloadServer=http//127.0.0.1:8765" << QByteArray() << BUILD_SERVER
                                 << QString() << SETTING_WARNING;
    QTest::newRow("other scheme") << "downloadServer=ftp://mirror.example.net" << QByteArray() << BUILD_SERVER
                                  << QString() << SETTING_WARNING;
    QTest::newRow("no host") << "downloadServer=https://" << QByteArray() << BUILD_SERVER << QString()
                             << SETTING_WARNING;
    QTest::newRow("port out of range") << "downloadServer=http://127.0.0.1:99999" << QByteArray() << BUILD_SERVER
                                       << QString() << SETTING_WARNING;
    QTest::newRow("user and password") << "downloadServer=https://kv:secret@mirror.example.net" << QByteArray()
                                       << BUILD_SERVER << QString() << SETTING_WARNING;
    QTest::newRow("query") << "downloadServer=https://mirror.example.net/?x=1" << QByteArray() << BUILD_SERVER
                           << QString() << SETTING_WARNING;
    QTest::newRow("two addresses (a list)") << "downloadServer=https://a.example.net, https://b.example.net"
                                            << QByteArray() << BUILD_SERVER << QString() << SETTING_WARNING;
    QTest::newRow("environment before the setting")
        << "downloadServer=https://mirror.example.net" << QByteArray("http://127.0.0.1:40123") << BUILD_SERVER
        << "http://127.0.0.1:40123" << none;
    QTest::newRow("environment before an empty setting")
        << "downloadServer=" << QByteArray("http://127.0.0.1:40123") << QString() << "http://127.0.0.1:40123" << none;
    QTest::newRow("malformed environment: none")
        << "downloadServer=https://mirror.example.net" << QByteArray("127.0.0.1:40123") << BUILD_SERVER << QString()
        << ENVIRONMENT_WARNING;
}

void TstServerSetting::resolve()
{
    QFETCH(QString, lines);
    QFETCH(QByteArray, environment);
    QFETCH(QString, buildServer);
    QFETCH(QString, expected);
    QFETCH(QString, warning);

    const std::unique_ptr<QSettings> settings = settingsWith(lines);
    QString said;
    const QUrl server = DownloadServerSettings::resolve(*settings, environment, QUrl(buildServer), &said);
    QCOMPARE(server.toString(), expected);
    QCOMPARE(said, warning);
    // The warning names the setting, never the value.
    if (!lines.isNull() && lines.startsWith(QStringLiteral("downloadServer=")) && lines.size() > 20)
        QVERIFY(!said.contains(lines.mid(15)));
}

void TstServerSetting::applyChoosesTheProgramsServer_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("expected");  // "build": the build's server
    QTest::addColumn<QString>("warning");

    QTest::newRow("absent") << "commTimeout=100" << QByteArray() << "build" << QString();
    QTest::newRow("set") << "downloadServer=http://127.0.0.1:8765" << QByteArray() << "http://127.0.0.1:8765"
                         << QString();
    QTest::newRow("empty") << "downloadServer=" << QByteArray() << QString() << QString();
    QTest::newRow("malformed") << "downloadServer=http//127.0.0.1:8765" << QByteArray() << QString()
                               << SETTING_WARNING;
    QTest::newRow("environment") << "downloadServer=" << QByteArray("http://127.0.0.1:40123")
                                 << "http://127.0.0.1:40123" << QString();
    QTest::newRow("malformed environment") << "downloadServer=http://127.0.0.1:8765" << QByteArray("nonsense")
                                           << QString() << ENVIRONMENT_WARNING;
}

void TstServerSetting::applyChoosesTheProgramsServer()
{
    QFETCH(QString, lines);
    QFETCH(QByteArray, environment);
    QFETCH(QString, expected);
    QFETCH(QString, warning);

    if (!environment.isEmpty())
        qputenv(DownloadServerSettings::ENVIRONMENT, environment);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("download server")));
    DownloadServerSettings::apply(*settingsWith(lines));

    const QUrl wanted = expected == QLatin1String("build") ? DefaultSets::buildServer() : QUrl(expected);
    QCOMPARE(DefaultSets::serverBase(), wanted);
    QCOMPARE(DefaultSets::serverConfigured(), !wanted.isEmpty());
    // The build's server is an http or https address or none at all.
    const QString built = QString::fromUtf8(BuildInfo::DOWNLOAD_SERVER);
    QCOMPARE(DefaultSets::buildServer().isEmpty(), built.isEmpty());
    if (!wanted.isEmpty())
        QVERIFY(DefaultSets::listingRoot().toString().startsWith(wanted.toString()));
}

// Without a server a run is refused at once, with a box that says why; no
// request leaves (the fixture would see it).
void TstServerSetting::downloaderRefusesWithoutServer()
{
    FixtureServer fixture;
    QVERIFY(fixture.start());
    QSettings settings(m_dir->filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("downloadServer"), QString());
    DownloadServerSettings::apply(settings);
    QVERIFY(!DefaultSets::serverConfigured());

    BoxRecorder boxes;
    QWidget window;
    FirmwareDownloader downloader(&window, false);
    QSignalSpy success(&downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy fail(&downloader, &FirmwareDownloader::updateFail);
    downloader.getFirmware();
    QVERIFY(!downloader.isRunning());
    QCOMPARE(fail.count(), 1);
    QCOMPARE(success.count(), 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Download Not Possible"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("No download server is configured, so the default parameter files cannot be downloaded."));
    QVERIFY(boxes.boxes.first().hasParent);
    QTest::qWait(100);
    QVERIFY(fixture.requests().isEmpty());

    // Once a server is named the same downloader runs against it.
    DefaultSets::setConfiguredServer(fixture.base());
    fixture.setBody(DefaultSets::listingRoot().path().toUtf8(), apacheListing(QString(), {}));
    downloader.getFirmware();
    QTRY_VERIFY_WITH_TIMEOUT(!downloader.isRunning(), 30000);
    QCOMPARE(success.count(), 1);
    QCOMPARE(fixture.requests().size(), 1);
}

QTEST_MAIN(TstServerSetting)
#include "tst_serversetting.moc"
