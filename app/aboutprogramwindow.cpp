/*
 * Fills the About dialog's labels from the build constants and closes it from its button. The
 * version label shows the commit hash instead of the version only for the INTERNAL channel, the
 * date comes from the compiler's __DATE__, and the website label is a rich-text link whose visible
 * text drops the scheme.
 */
#include "aboutprogramwindow.h"

#include "kestrovaine_build.h"
#include "ui_aboutprogramwindow.h"

#include <QLabel>
#include <QRegularExpression>

AboutProgramWindow::AboutProgramWindow(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_AboutProgramWindow)
{
    ui->setupUi(this);
    // Closing frees the dialog and with it ui, so a caller must not use its pointer after close().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->version_label->setText(versionText(QString::fromUtf8(BuildInfo::CHANNEL),
                                           QString::fromUtf8(BuildInfo::VERSION),
                                           QString::fromUtf8(BuildInfo::COMMIT_HASH)));
    ui->build_date->setText(buildDateText());
    ui->label_6->setText(websiteLinkText(QString::fromUtf8(BuildInfo::WEBSITE)));
}

AboutProgramWindow::~AboutProgramWindow()
{
    delete ui;
}

QString AboutProgramWindow::versionText(const QString &channel, const QString &version, const QString &commitHash)
{
    const bool internal = channel == QLatin1String("INTERNAL");
    // Any channel other than INTERNAL shows the version, followed by " - " and the channel name.
    return (internal ? commitHash : version) + QStringLiteral(" - ") + channel;
}

QString AboutProgramWindow::buildDateText()
{
    // __DATE__ pads a one-digit day with a blank ("Mar  1 2026").
    return QString::fromLatin1(__DATE__).simplified();
}

QString AboutProgramWindow::websiteLinkText(const QString &url)
{
    QString shown = url;
    shown.remove(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://")));
    // Both parts are HTML-escaped so that quotes or angle brackets in the setting cannot break the
    // href attribute or the markup.
    return QStringLiteral("<a href=\"%1\"><span style=\" text-decoration: underline; color:#0000ff;\">%2</span></a>")
        .arg(url.toHtmlEscaped(), shown.toHtmlEscaped());
}

void AboutProgramWindow::on_pushButton_clicked()
{
    close();
}
