#ifndef REPLYLOG_H
#define REPLYLOG_H

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

class QPlainTextEdit;

// Appends lines to the Dev Screen's reply log, cheaply.
//
// While the window is shown but the log is not (another tab is current), the
// lines wait here and go into the log together when it is shown again; a
// polling Dashboard sends hundreds of lines a second that would otherwise be
// laid out for nobody. The log ends up with the same lines in the same order
// either way: the waiting lines are capped at the log's own block limit, as
// the log would have dropped the older ones. The log's default font is set
// only when it is not the given font already (setting it lays out the whole
// log again).
class ReplyLog : public QObject
{
    Q_OBJECT

public:
    ReplyLog(QPlainTextEdit* log, const QFont& font, QObject* parent);

    // Appends the text as a new paragraph (its line breaks start further
    // ones), now or when the log is next shown.
    void append(const QString& text);
    // Puts the waiting lines into the log.
    void flush();
    // Lines waiting for the log to be shown.
    int pendingCount() const { return int(pending.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool deferring() const;
    void appendNow(const QString& text);

    QPlainTextEdit* log;
    QFont font;
    QStringList pending;
    // Blocks the waiting texts make in the log.
    qsizetype pendingBlocks = 0;
};

#endif // REPLYLOG_H
