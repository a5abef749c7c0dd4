#include "progressdialog.h"
#include "ui_progressdialog.h"

#include <QCloseEvent>
#include <QEventLoop>

ProgressDialog::ProgressDialog(const QString &title, bool closeLocked, QWidget *parent)
    : QDialog(parent), ui(new Ui::ProgressDialog), closeLocked(closeLocked)
{
    ui->setupUi(this);
    ui->progressBar->setValue(0);
    ui->progressBar->setMaximum(100);
    ui->progressLabel->setText(QString());
    setWindowTitle(title);
    if (closeLocked)
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    else
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    ui->abortButton->setVisible(!closeLocked);
    ui->doneButton->setVisible(false);
    connect(ui->abortButton, &QPushButton::clicked, this, &QDialog::rejected);
    connect(ui->doneButton, &QPushButton::clicked, this, &QDialog::rejected);
    connect(this, &QDialog::rejected, this, &ProgressDialog::abort);
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

bool ProgressDialog::wasAborted() const
{
    return abortedFlag;
}

void ProgressDialog::setProgressText(const QString &text)
{
    ui->progressLabel->setText(text);
    if (layout())
        layout()->update();
    updateGeometry();
}

void ProgressDialog::setProgress(int value)
{
    ui->progressBar->setValue(value);
}

void ProgressDialog::abort()
{
    setEnabled(false);
    abortedFlag = true;
    emit aborted();
}

void ProgressDialog::finish()
{
    ui->abortButton->setVisible(false);
    ui->doneButton->setVisible(true);
    disconnect(this, &QDialog::rejected, this, &ProgressDialog::abort);
    connect(this, &QDialog::rejected, this, &ProgressDialog::completed);

    QEventLoop loop;
    connect(this, &ProgressDialog::completed, &loop, &QEventLoop::quit);
    loop.exec();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (closeLocked) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
