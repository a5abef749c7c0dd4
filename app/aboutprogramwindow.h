#pragma once

#include <QDialog>
#include <QString>

class Ui_AboutProgramWindow;

// The About window: version with release channel, build date and a link to
// the product page. Application-modal; it deletes itself when closed.
class AboutProgramWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AboutProgramWindow(QWidget *parent = nullptr);
    ~AboutProgramWindow() override;

    // "<version> - <channel>": an internal build names its commit instead of
    // a version.
    static QString versionText(const QString &channel, const QString &version, const QString &commitHash);
    // The compiler's build date, "Mar 11 2026".
    static QString buildDateText();
    // The product page link as rich text: the address without its scheme,
    // underlined in blue.
    static QString websiteLinkText(const QString &url);

private slots:
    void on_pushButton_clicked();

private:
    Ui_AboutProgramWindow *ui;
};
