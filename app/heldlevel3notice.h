#ifndef HELDLEVEL3NOTICE_H
#define HELDLEVEL3NOTICE_H

#include <QObject>
#include <QString>

#include <functional>

class KestrovaineCom;

// The box that names the access-level-3 edits a Save left out waits for the
// end of the writes that Save sent: one Save shows one box. When those
// writes are refused (the motor may run), fail, or their commit is refused
// (the motor turns), that box alone says why nothing was written or saved,
// and this one is not shown; otherwise it is shown once
// they have ended (at once when Save sent nothing else).
class HeldLevel3Notice : public QObject
{
    Q_OBJECT

public:
    using ShowBox = std::function<void(const QString& title, const QString& text)>;

    HeldLevel3Notice(KestrovaineCom* link, ShowBox showBox, QObject* parent = nullptr);

    // Save left edits out: the box, worded now, waits for Save's writes.
    void hold(const QString& title, const QString& text);

private:
    void writesEnded(bool ended);
    void drop();
    void showIfDue();

    ShowBox m_showBox;
    QString m_title;
    QString m_text;
    bool m_pending = false;
    bool m_writing = false;
};

#endif // HELDLEVEL3NOTICE_H
