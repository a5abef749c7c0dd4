/*
 * Holds reply-log text while the window is shown but the log is hidden, and puts it in with one
 * append when the log's Show event reaches the filter. Otherwise text goes in at once, after
 * anything still waiting, so the order stays the same.
 */
#include "replylog.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

qsizetype blocksOf(const QString& text)
{
    // Each line break starts another block, so "a\nb" makes 2.
    return text.count(QLatin1Char('\n')) + 1;
}

} // namespace

ReplyLog::ReplyLog(QPlainTextEdit* log, const QFont& font, QObject* parent)
    : QObject(parent)
    , log(log)
    , font(font)
{
    log->installEventFilter(this);
}

bool ReplyLog::deferring() const
{
    // A window that was never shown (start-up, tests) appends at once.
    return log->window()->isVisible() && !log->isVisible();
}

void ReplyLog::append(const QString& text)
{
    if (!deferring()) {
        flush();
        appendNow(text);
        return;
    }
    pending.append(text);
    pendingBlocks += blocksOf(text);
    const int limit = log->maximumBlockCount();
    // Oldest texts go while the rest still fill the limit, keeping at least one: limit 3 and texts
    // of 2,2,2 blocks drop one (6-2=4≥3), then stop (4-2=2).
    while (limit > 0 && pending.size() > 1 && pendingBlocks - blocksOf(pending.first()) >= limit)
        pendingBlocks -= blocksOf(pending.takeFirst());
}

void ReplyLog::flush()
{
    if (pending.isEmpty())
        return;
    // Joining with line breaks gives the same blocks as separate appends.
    const QString text = pending.join(QLatin1Char('\n'));
    pending.clear();
    pendingBlocks = 0;
    appendNow(text);
}

void ReplyLog::appendNow(const QString& text)
{
    log->appendPlainText(text);
    if (log->document()->defaultFont() != font)
        log->document()->setDefaultFont(font);
}

bool ReplyLog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == log && event->type() == QEvent::Show)
        flush();
    return QObject::eventFilter(watched, event);
}
