#include "typedvalueentry.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// Every entry that lives, in the order they were made.
QList<TypedValueEntry*>& entries()
{
    static QList<TypedValueEntry*> list;
    return list;
}

// Watches the whole application for the actions that take a number being
// typed without moving the focus out of its box: a keyboard shortcut (a
// menu's or a button's; the shortcut event comes before the action it
// triggers) and closing a window (its close event comes before the window
// decides whether to close, so a question about unsaved changes counts
// what was typed).
class EntryActionWatcher : public QObject
{
public:
    using QObject::QObject;

    static void ensureInstalled()
    {
        static QPointer<EntryActionWatcher> watcher;
        if (watcher || !QCoreApplication::instance())
            return;
        watcher = new EntryActionWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
            TypedValueEntry::takeTypedValues();
            break;
        case QEvent::Close:
            if (watched->isWidgetType())
                TypedValueEntry::takeTypedValues(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};

// The text around the number: the box's prefix and suffix (both spin box
// classes have them as properties).
struct Affixes
{
    QString prefix;
    QString suffix;
};

Affixes affixesOf(const QAbstractSpinBox* box)
{
    return { box->property("prefix").toString(), box->property("suffix").toString() };
}

// The text parted into prefix, number and suffix; an affix the user deleted
// while typing is no part of it.
struct Parts
{
    int prefix = 0;
    int number = 0;
    int suffix = 0;
    bool hasPrefix = true;
    bool hasSuffix = true;
};

Parts partsOf(const QString& text, const Affixes& affixes)
{
    Parts parts;
    parts.hasPrefix = text.startsWith(affixes.prefix);
    if (parts.hasPrefix)
        parts.prefix = int(affixes.prefix.size());
    const int rest = int(text.size()) - parts.prefix;
    parts.hasSuffix = rest >= affixes.suffix.size() && text.endsWith(affixes.suffix);
    if (parts.hasSuffix)
        parts.suffix = int(affixes.suffix.size());
    parts.number = rest - parts.suffix;
    return parts;
}

// The same place in the number with other affixes around it: a place in
// the prefix or the suffix stays in it, as near its old place as it can.
int mapPosition(int position, const Parts& from, const Parts& to)
{
    if (position <= from.prefix)
        return std::min(position, to.prefix);
    if (position <= from.prefix + from.number)
        return position - from.prefix + to.prefix;
    return to.prefix + to.number + std::min(position - from.prefix - from.number, to.suffix);
}

} // namespace

TypedValueEntry::TypedValueEntry(QAbstractSpinBox* box, QLineEdit* edit)
    : QObject(box)
    , m_box(box)
    , m_edit(edit)
{
    // Enter and leaving the box take the typed value, stepping takes the
    // value at once: what keyboard tracking off gives.
    box->setKeyboardTracking(false);
    // textEdited comes from the user's keys only, never from a value shown.
    connect(edit, &QLineEdit::textEdited, this, &TypedValueEntry::textEdited);
    connect(box, &QAbstractSpinBox::editingFinished, this, [this]() { m_typing = false; });
    // Escape reaches the box before its line edit and its window.
    box->installEventFilter(this);
    entries().append(this);
    EntryActionWatcher::ensureInstalled();
}

TypedValueEntry::~TypedValueEntry()
{
    entries().removeAll(this);
}

void TypedValueEntry::install(QAbstractSpinBox* box)
{
    if (!box || of(box))
        return;
    // The box's own line edit, its direct child.
    auto* edit = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!edit)
        return;
    new TypedValueEntry(box, edit);
}

TypedValueEntry* TypedValueEntry::of(const QAbstractSpinBox* box)
{
    return box ? box->findChild<TypedValueEntry*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool TypedValueEntry::isTyping() const
{
    return m_typing && m_edit->text() == m_typedText;
}

void TypedValueEntry::keepingTypedText(QAbstractSpinBox* box, const std::function<void()>& change)
{
    TypedValueEntry* entry = of(box);
    if (!entry || !entry->isTyping()) {
        change();
        return;
    }

    QLineEdit* edit = entry->m_edit;
    const QString text = edit->text();
    const Parts before = partsOf(text, affixesOf(box));
    const int cursor = edit->cursorPosition();
    const bool selected = edit->hasSelectedText();
    const int selectionStart = edit->selectionStart();
    const int selectionEnd = edit->selectionEnd();

    const QPointer<TypedValueEntry> alive(entry);
    change();
    if (!alive)
        return;

    // The number as typed, between the affixes the box has now (an affix the
    // user had deleted stays away).
    const Affixes now = affixesOf(box);
    const QString prefix = before.hasPrefix ? now.prefix : QString();
    const QString suffix = before.hasSuffix ? now.suffix : QString();
    const QString number = text.mid(before.prefix, before.number);
    const Parts after{ int(prefix.size()), int(number.size()), int(suffix.size()), before.hasPrefix,
                       before.hasSuffix };
    const QString restored = prefix + number + suffix;
    // Setting the text tells the box again that it holds typed text to take
    // when the entry ends.
    if (edit->text() != restored)
        edit->setText(restored);
    entry->m_typedText = restored;
    entry->m_typing = true;

    if (selected) {
        const int start = mapPosition(selectionStart, before, after);
        const int end = mapPosition(selectionEnd, before, after);
        // The cursor stays at the end of the selection it was at.
        if (cursor == selectionStart)
            edit->setSelection(end, start - end);
        else
            edit->setSelection(start, end - start);
    } else {
        edit->setCursorPosition(mapPosition(cursor, before, after));
    }
}

void TypedValueEntry::takeTypedValues(const QWidget* root)
{
    QList<QPointer<TypedValueEntry>> typing;
    for (TypedValueEntry* entry : std::as_const(entries())) {
        if (entry->isTyping() && (!root || root == entry->m_box || root->isAncestorOf(entry->m_box)))
            typing << entry;
    }
    // Taking a value may change what other boxes show, never which entries live;
    // the guard holds for the rare box that goes meanwhile.
    for (const QPointer<TypedValueEntry>& entry : std::as_const(typing)) {
        if (entry)
            entry->take();
    }
}

bool TypedValueEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            if (isTyping())
                cancel();
            // The key goes on: a dialog closes on Escape.
            break;
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The box takes the text (and steps) next: the entry ends before
            // the value it takes is shown back.
            m_typing = false;
            break;
        default:
            break;
        }
        break;
    case QEvent::FocusOut:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
        // Leaving the box, or stepping it with the wheel or its arrows.
        m_typing = false;
        break;
    default:
        break;
    }
    return false;
}

void TypedValueEntry::textEdited(const QString& text)
{
    m_typing = true;
    m_typedText = text;
}

void TypedValueEntry::take()
{
    m_typing = false;
    // As Enter: the text becomes the box's value (a text that is no number
    // brings the value back), and the box shows that value.
    m_box->interpretText();
}

void TypedValueEntry::cancel()
{
    m_typing = false;
    // Showing the value the box holds again rewrites the text and drops the
    // typed one; the value itself is unchanged, so nothing is emitted.
    m_box->setProperty("value", m_box->property("value"));
}
