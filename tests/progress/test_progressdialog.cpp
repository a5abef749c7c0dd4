/*
 * Tests ProgressDialog through its child widgets found by object name: the label, the progress
 * bar, and the abort and done buttons. Checks cover what the close-locked flag changes at
 * construction and how close, Escape, the abort button and done(100) affect visibility and
 * wasAborted. They also cover finish() waiting for the done button, and a progress value past the
 * bar's maximum being dropped.
 */
#include "progressdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

class TestProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void closeLockedIgnoresClose();
    void escapeHidesAndAborts();
    void abortDisablesAndStaysVisible();
    void finishReturnsOnDone();
    void progressOutOfRangeIgnored();
};

void TestProgressDialog::construction_data()
{
    QTest::addColumn<bool>("closeLocked");
    QTest::newRow("close-locked") << true;
    QTest::newRow("closable") << false;
}

void TestProgressDialog::construction()
{
    QFETCH(bool, closeLocked);
    ProgressDialog d("Downloading Files", closeLocked);
    QCOMPARE(d.windowTitle(), QStringLiteral("Downloading Files"));
    QCOMPARE(d.windowModality(), Qt::ApplicationModal);
    QCOMPARE(d.size(), QSize(350, 200));
    auto *label = d.findChild<QLabel *>("progressLabel");
    auto *bar = d.findChild<QProgressBar *>("progressBar");
    auto *abort = d.findChild<QPushButton *>("abortButton");
    auto *done = d.findChild<QPushButton *>("doneButton");
    QVERIFY(label && bar && abort && done);
    QCOMPARE(label->text(), QString());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->maximum(), 100);
    // A close-locked dialog hides its abort button and drops the window's close button hint; a
    // closable one shows both.
    QCOMPARE(abort->isVisibleTo(&d), !closeLocked);
    QVERIFY(!done->isVisibleTo(&d));
    QCOMPARE(bool(d.windowFlags() & Qt::WindowCloseButtonHint), !closeLocked);
    QVERIFY(!d.isVisible());
}

void TestProgressDialog::closeLockedIgnoresClose()
{
    ProgressDialog d("t", true);
    d.show();
    // close() is refused while the dialog is close-locked, so it returns false and the dialog
    // stays shown.
    QVERIFY(!d.close());
    QVERIFY(d.isVisible());
    QVERIFY(!d.wasAborted());
    // done(100) is how the owner hides it; it is neither accept nor reject.
    d.done(100);
    QVERIFY(!d.isVisible());
    QVERIFY(!d.wasAborted());
}

void TestProgressDialog::escapeHidesAndAborts()
{
    ProgressDialog d("t", true);
    d.show();
    // Escape still works on a close-locked dialog; it hides the dialog and counts as an abort.
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QVERIFY(d.wasAborted());
}

void TestProgressDialog::abortDisablesAndStaysVisible()
{
    ProgressDialog d("t", false);
    QSignalSpy aborted(&d, &ProgressDialog::aborted);
    d.show();
    d.findChild<QPushButton *>("abortButton")->click();
    QCOMPARE(aborted.count(), 1);
    QVERIFY(d.wasAborted());
    // Abort disables the whole dialog rather than hiding it, so it stays on screen until its owner
    // closes it.
    QVERIFY(!d.isEnabled());
    QVERIFY(d.isVisible());
}

void TestProgressDialog::finishReturnsOnDone()
{
    ProgressDialog d("t", false);
    QSignalSpy completed(&d, &ProgressDialog::completed);
    d.show();
    auto *done = d.findChild<QPushButton *>("doneButton");
    // finish() does not return until done is clicked, so the click is queued on a zero timer that
    // runs inside the event loop finish() starts, once the done button is visible.
    QTimer::singleShot(0, done, [done] {
        QVERIFY(done->isVisible());
        done->click();
    });
    d.finish();
    QCOMPARE(completed.count(), 1);
    QVERIFY(!d.wasAborted());
    QVERIFY(d.isVisible());
    QVERIFY(!d.findChild<QPushButton *>("abortButton")->isVisible());
}

void TestProgressDialog::progressOutOfRangeIgnored()
{
    ProgressDialog d("t", true);
    d.setProgress(40);
    // 140 is above the bar's maximum of 100, so it is ignored and the value stays at 40.
    d.setProgress(140);
    QCOMPARE(d.findChild<QProgressBar *>("progressBar")->value(), 40);
    d.setProgressText("Downloading Files... 3 done.");
    QCOMPARE(d.findChild<QLabel *>("progressLabel")->text(), QStringLiteral("Downloading Files... 3 done."));
}

QTEST_MAIN(TestProgressDialog)
#include "test_progressdialog.moc"
