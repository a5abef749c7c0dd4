#include "heldlevel3notice.h"

#include <QTimer>

#include "kestrovainecom.h"

HeldLevel3Notice::HeldLevel3Notice(KestrovaineCom* link, ShowBox showBox, QObject* parent)
    : QObject(parent)
    , m_showBox(std::move(showBox))
{
    // A write chain starts with enableSaveButtons(false) and ends (done,
    // refused or failed) with enableSaveButtons(true).
    connect(link, &KestrovaineCom::enableSaveButtons, this, &HeldLevel3Notice::writesEnded);
    connect(link, &KestrovaineCom::writeRefused, this, [this](KestrovaineCom::Status, bool usersRequest) {
        if (usersRequest)
            drop();
    });
    connect(link, &KestrovaineCom::comError, this, &HeldLevel3Notice::drop);
    connect(link, &KestrovaineCom::motorRunning, this, &HeldLevel3Notice::drop);
}

void HeldLevel3Notice::hold(const QString& title, const QString& text)
{
    m_title = title;
    m_text = text;
    m_pending = true;
    // Save queues its writes right after naming what it left out: once it
    // has, the box either waits for them or, with none, is shown.
    QTimer::singleShot(0, this, &HeldLevel3Notice::showIfDue);
}

void HeldLevel3Notice::writesEnded(bool ended)
{
    m_writing = !ended;
    // The link tells how the writes ended (an error, a refused commit)
    // right after it releases the buttons.
    if (ended)
        QTimer::singleShot(0, this, &HeldLevel3Notice::showIfDue);
}

void HeldLevel3Notice::drop()
{
    m_pending = false;
}

void HeldLevel3Notice::showIfDue()
{
    // Writes under way wait for their end: a Save pressed after other
    // writes ended and before that end's turn came holds its box until
    // its own writes end.
    if (!m_pending || m_writing)
        return;
    m_pending = false;
    m_showBox(m_title, m_text);
}
