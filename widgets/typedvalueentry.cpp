#include "typedvalueentry.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

namespace {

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
    // value at once: what keyboard tracking off gives. The pause is added.
    box->setKeyboardTracking(false);
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMs);
    connect(&m_pause, &QTimer::timeout, this, &TypedValueEntry::takePausedValue);
    // textEdited comes from the user's keys only, never from a value shown.
    connect(edit, &QLineEdit::textEdited, this, &TypedValueEntry::textEdited);
    connect(box, &QAbstractSpinBox::editingFinished, this, &TypedValueEntry::entryFinished);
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

void TypedValueEntry::keepingTypedText(QAbstractSpinBox* box, const std::function<void()>& change)
{
    TypedValueEntry* entry = of(box);
    if (!entry || !entry->m_typing) {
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

    const QPointer<QAbstractSpinBox> alive(box);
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
    if (edit->text() != restored)
        edit->setText(restored);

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

void TypedValueEntry::textEdited()
{
    m_typing = true;
    m_pause.start();
}

void TypedValueEntry::entryFinished()
{
    m_typing = false;
    m_pause.stop();
}

void TypedValueEntry::takePausedValue()
{
    // A text that is no number yet ("", "-", a number beyond the box's range)
    // waits for more keys or the end of the entry.
    if (!m_typing || !m_box->isEnabled() || m_box->isReadOnly() || !m_box->hasAcceptableInput())
        return;
    keepingTypedText(m_box, [this]() { m_box->interpretText(); });
}
