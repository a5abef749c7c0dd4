// The Dev Screen's reply log holds back lines while another tab is shown and
// ends up with exactly what appending each line at once would give.

#include <QTest>

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextDocument>

#include "replylog.h"

namespace {

// Texts as the link and the status line send them: register lines, reply
// headings that start with a line break, status texts.
QStringList sampleTexts(int n)
{
    // With i % 9 checked first, i = 0, 9, 18 and so on give headings that start with a line break,
    // and 17 or 34 give a reply ending with one. The mix makes a text's block count differ from
    // one per append, which the comparison with appendedAtOnce must survive.
    QStringList texts;
    for (int i = 0; i < n; ++i) {
        if (i % 9 == 0)
            texts.append(QStringLiteral("\nRead Res:\n12:00:%1  - Addr: %2 - Faults").arg(i % 60).arg(258 + i));
        else if (i % 17 == 0)
            texts.append(QStringLiteral("SUCCESS - Reply: 01 03 02 00 00\n"));
        else
            texts.append(QStringLiteral("12:00:%1  - Addr: %2 - Value: %3").arg(i % 60).arg(258 + i % 82).arg(i));
    }
    return texts;
}

// The log and font are declared before replyLog, so both exist when it is constructed. The tab
// widget takes ownership of both pages once addTab runs.
struct LogWindow
{
    QTabWidget tabs;
    QWidget* other = new QWidget;
    QPlainTextEdit* log = new QPlainTextEdit;
    QFont font{ QStringLiteral("Liberation Mono"), 11 };
    ReplyLog replyLog{ log, font, nullptr };

    explicit LogWindow(int maxBlocks)
    {
        log->setMaximumBlockCount(maxBlocks);
        tabs.addTab(other, QStringLiteral("Dashboard"));
        tabs.addTab(log, QStringLiteral("Dev Screen"));
    }
};

// This is the expected text: the same block limit, with every text appended the moment it arrives.
QString appendedAtOnce(const QStringList& texts, int maxBlocks)
{
    QPlainTextEdit reference;
    reference.setMaximumBlockCount(maxBlocks);
    for (const QString& text : texts)
        reference.appendPlainText(text);
    return reference.toPlainText();
}

} // namespace

class TstReplyLog : public QObject
{
    Q_OBJECT

private slots:
    void heldBackWhileHidden_data();
    void heldBackWhileHidden();
    void windowNotShownAppendsAtOnce();
};

void TstReplyLog::heldBackWhileHidden_data()
{
    QTest::addColumn<int>("maxBlocks");
    QTest::addColumn<int>("before");   // lines shown before the tab is left
    QTest::addColumn<int>("hidden");   // lines sent while it is hidden

    // In "more than the log keeps", 400 hidden lines meet a 50-block limit, so lines held back
    // must be trimmed as the log itself would trim them.
    QTest::newRow("a few") << 10000 << 5 << 20;
    QTest::newRow("more than the log keeps") << 50 << 30 << 400;
    QTest::newRow("nothing before") << 50 << 0 << 49;
}

void TstReplyLog::heldBackWhileHidden()
{
    QFETCH(int, maxBlocks);
    QFETCH(int, before);
    QFETCH(int, hidden);

    LogWindow w(maxBlocks);
    // The log tab is made current and the window exposed first, so the lines sent before are
    // appended at once.
    w.tabs.setCurrentIndex(1);
    w.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
    const QStringList texts = sampleTexts(before + hidden);
    for (int i = 0; i < before; ++i)
        w.replyLog.append(texts.at(i));
    QCOMPARE(w.log->toPlainText(), appendedAtOnce(texts.mid(0, before), maxBlocks));

    // Making the Dashboard current hides the log, and from here on appends are only held.
    w.tabs.setCurrentIndex(0);
    const QString shownBefore = w.log->toPlainText();
    for (int i = before; i < texts.size(); ++i)
        w.replyLog.append(texts.at(i));
    QCOMPARE(w.log->toPlainText(), shownBefore);
    QVERIFY(w.replyLog.pendingCount() > 0);
    // The held lines never exceed the block limit, whatever number was sent.
    QVERIFY(w.replyLog.pendingCount() <= maxBlocks);

    // Showing the log tab again flushes every held line and empties the pending count.
    w.tabs.setCurrentIndex(1);
    QCOMPARE(w.replyLog.pendingCount(), 0);
    QCOMPARE(w.log->toPlainText(), appendedAtOnce(texts, maxBlocks));
    QVERIFY(w.log->blockCount() <= maxBlocks);
    QCOMPARE(w.log->document()->defaultFont(), w.font);

    // Shown again, lines go straight in.
    w.replyLog.append(QStringLiteral("Controller is not connected"));
    QVERIFY(w.log->toPlainText().endsWith(QStringLiteral("\nController is not connected")));
}

// The window is never shown, so nothing is held back even though the log's tab is not current. The
// heading's leading line break yields the empty line between "first" and "Read Res:".
void TstReplyLog::windowNotShownAppendsAtOnce()
{
    LogWindow w(10000);
    w.tabs.setCurrentIndex(0);
    w.replyLog.append(QStringLiteral("first"));
    w.replyLog.append(QStringLiteral("\nRead Res:\nsecond"));
    QCOMPARE(w.replyLog.pendingCount(), 0);
    QCOMPARE(w.log->toPlainText(), QStringLiteral("first\n\nRead Res:\nsecond"));
    QCOMPARE(w.log->document()->defaultFont(), w.font);
}

QTEST_MAIN(TstReplyLog)
#include "tst_replylog.moc"
