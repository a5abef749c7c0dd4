/*
 * Builds the Help dialog and loads the user guide into its text browser; closing the window
 * deletes the dialog, and its destructor frees the form.
 */
#include "helpwindow.h"

#include "ui_helpwindow.h"

#include <QFile>
#include <QTextBrowser>

HelpWindow::HelpWindow(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_HelpWindow)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("Help"));

    QFile guide(QString::fromLatin1(GUIDE_PATH));
    // A guide that cannot be opened still gives a window, showing a plain message instead.
    if (guide.open(QIODevice::ReadOnly))
        ui->textBrowser->setHtml(QString::fromUtf8(guide.readAll()));
    else
        ui->textBrowser->setPlainText(tr("The user guide could not be loaded."));
}

HelpWindow::~HelpWindow()
{
    delete ui;
}
