#include "aboutprogramwindow.h"
#include "autotunewizard.h"
#include "connectedwindow.h"
#include "defaultimporter.h"
#include "helpwindow.h"
#include "kestrovaine_build.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <memory>

namespace {

struct Seen {
    QString className;
    QObject *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool deleteOnClose = false;
    bool visible = false;
};

Seen describe(QWidget *w)
{
    Seen s;
    s.className = QString::fromLatin1(w->metaObject()->className());
    s.parent = w->parent();
    s.modality = w->windowModality();
    s.deleteOnClose = w->testAttribute(Qt::WA_DeleteOnClose);
    s.visible = w->isVisible();
    return s;
}

QDialog *findDialog(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits(className))
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

} // namespace

class TstLaunchers : public QObject
{
    Q_OBJECT
private slots:
    void launchers_data();
    void launchers();
    void aboutShowsVersion();
};

void TstLaunchers::launchers_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("waits");        // the call returns only when the window closes
    QTest::addColumn<int>("modality");      // a dialog run by exec() is application-modal
    QTest::addColumn<bool>("deleteOnClose");

    QTest::newRow("autotune") << "launchAutotune" << "AutotuneWizard" << true << int(Qt::ApplicationModal) << true;
    QTest::newRow("load defaults") << "launchDefaultChecker" << "DefaultImporter" << true << int(Qt::ApplicationModal)
                                   << false;
    QTest::newRow("about") << "showAboutProgramWindow" << "AboutProgramWindow" << false
                           << int(Qt::ApplicationModal) << true;
    QTest::newRow("help") << "showHelpWindow" << "HelpWindow" << false << int(Qt::NonModal) << true;
}

void TstLaunchers::launchers()
{
    QFETCH(QString, slot);
    QFETCH(QString, className);
    QFETCH(bool, waits);
    QFETCH(int, modality);
    QFETCH(bool, deleteOnClose);

    // The wizard opens on a controller the window has read.
    std::unique_ptr<kvtest::ControllerFixture> controller;
    if (className == QLatin1String("AutotuneWizard")) {
        controller = std::make_unique<kvtest::ControllerFixture>();
        QVERIFY(controller->start(kvtest::uniquePortName(QStringLiteral("ttyLaunch"))));
    }
    MainWindow window(nullptr, false);
    if (controller)
        QVERIFY(controller->connectWindow(window, kvtest::Ready::ValuesValid));
    Seen seen;
    QPointer<QDialog> opened;
    const QByteArray cls = className.toLatin1();
    if (waits) {
        // A modal window made by exec(): look at it from inside its loop, then close it.
        QTimer::singleShot(0, this, [&] {
            opened = findDialog(cls.constData());
            if (opened) {
                seen = describe(opened);
                opened->reject();
            }
        });
    }
    QVERIFY(QMetaObject::invokeMethod(&window, slot.toLatin1().constData(), Qt::DirectConnection));
    if (!waits) {
        opened = findDialog(cls.constData());
        QVERIFY(opened);
        seen = describe(opened);
        opened->close();
    }
    QCOMPARE(seen.className, className);
    QCOMPARE(seen.parent, static_cast<QObject *>(&window));
    QVERIFY(seen.visible);
    QCOMPARE(int(seen.modality), modality);
    // exec() holds the attribute back while it runs and deletes afterwards,
    // so it is seen only on windows shown without waiting.
    if (!waits)
        QCOMPARE(seen.deleteOnClose, deleteOnClose);
    // Windows that delete themselves are gone once closed; the dialog built on
    // the launcher's stack is gone when the call returns.
    QTRY_VERIFY(opened.isNull());
}

void TstLaunchers::aboutShowsVersion()
{
    AboutProgramWindow about;
    const auto *version = about.findChild<QLabel *>("version_label");
    QVERIFY(version);
    QCOMPARE(version->text(), AboutProgramWindow::versionText(QString::fromUtf8(BuildInfo::CHANNEL),
                                                              QString::fromUtf8(BuildInfo::VERSION),
                                                              QString::fromUtf8(BuildInfo::COMMIT_HASH)));
}

QTEST_MAIN(TstLaunchers)
#include "tst_launchers.moc"
