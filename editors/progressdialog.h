#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ProgressDialog;
}
class QCloseEvent;

// A small application-modal window with a message line, a progress bar and one
// button: Abort while work runs, Done once the owner has finished. The owner
// drives it entirely.
class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    ProgressDialog(const QString &title, bool closeLocked, QWidget *parent = nullptr);
    ~ProgressDialog() override;

    bool wasAborted() const;
    // Switches to the Done button and waits until the user dismisses it.
    void finish();

signals:
    void aborted();
    void completed();

public slots:
    void setProgressText(const QString &text);
    void setProgress(int value);
    void abort();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::ProgressDialog *ui;
    bool closeLocked;
    bool abortedFlag = false;
};
