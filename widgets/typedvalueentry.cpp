#include "typedvalueentry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QValidator>
#include <QWidget>

#include <algorithm>

namespace {

// Every entry that lives, in the order they were made.
QList<TypedValueEntry*>& entries()
{
    static QList<TypedValueEntry*> list;
    return list;
}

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

// Dynamic property of a widget whose press acts before a typed value is
// taken.
const char* const PRESS_ACTS_FIRST = "typedValuePressActsFirst";

bool pressActsFirstOn(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property(PRESS_ACTS_FIRST).toBool())
            return true;
    }
    return false;
}

// The decimal separator of the box's numbers (a single character in every
// locale Qt knows).
QChar decimalPointOf(const QAbstractSpinBox* box)
{
    const QString point = box->locale().decimalPoint();
    return point.size() == 1 ? point.at(0) : QLatin1Char('.');
}

// The decimals the box shows (a box of whole numbers has none).
int decimalsOf(const QAbstractSpinBox* box)
{
    return std::max(0, box->property("decimals").toInt());
}

// A number as far as it is typed: a sign, digits, one decimal separator and
// no more digits after it than the box shows, each part possibly still
// missing ("-" and "1." are numbers being typed). Complete once it has a
// digit: a number the box can take.
struct TypedNumber
{
    bool wellFormed = false;
    bool complete = false;
    double value = 0.0;
};

TypedNumber typedNumber(const QAbstractSpinBox* box, const QString& text)
{
    const QString number = text.trimmed();
    const QChar point = decimalPointOf(box);
    int digits = 0;
    int fractionDigits = 0;
    bool pointSeen = false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number.at(i);
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
            continue;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++(pointSeen ? fractionDigits : digits);
        else if (c == point && !pointSeen)
            pointSeen = true;
        else
            return {};
    }
    if (fractionDigits > decimalsOf(box))
        return {};
    TypedNumber typed;
    typed.wellFormed = true;
    if (digits + fractionDigits > 0) {
        QString plain = number;
        plain.replace(point, QLatin1Char('.'));
        typed.value = plain.toDouble(&typed.complete);
    }
    return typed;
}

// The box's own validator, with two changes: every comma or point in the
// number stands for the decimal separator (never for a group separator), and
// a number beyond the box's range may be typed whole (taking it gives the
// nearest value of the range).
class EntryValidator : public QValidator
{
public:
    EntryValidator(QAbstractSpinBox* box, const QValidator* boxValidator, QObject* parent)
        : QValidator(parent)
        , m_box(box)
        , m_boxValidator(boxValidator)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        const QString special = m_box->specialValueText();
        if (!special.isEmpty() && input == special)
            return m_boxValidator->validate(input, pos);
        const Parts parts = partsOf(input, affixesOf(m_box));
        const QChar point = decimalPointOf(m_box);
        // Only the run of number characters: an affix the user has cut may
        // hold separators of its own.
        for (int i = parts.prefix; i < parts.prefix + parts.number; ++i) {
            const QChar c = input.at(i);
            if (c == QLatin1Char(',') || c == QLatin1Char('.'))
                input[i] = point;
            else if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-') && !c.isSpace())
                break;
        }
        const QString number = input.mid(parts.prefix, parts.number);
        const State state = m_boxValidator->validate(input, pos);
        if (state == Invalid && parts.hasPrefix && parts.hasSuffix && typedNumber(m_box, number).wellFormed)
            return Intermediate;
        return state;
    }

    void fixup(QString& input) const override { m_boxValidator->fixup(input); }

private:
    QAbstractSpinBox* m_box;
    const QValidator* m_boxValidator;
};

} // namespace

// Watches the whole application for the user's acts that end an entry
// outside its box: a keyboard shortcut (a menu's or a button's; the shortcut
// event comes before the action it triggers), closing a window (its close
// event comes before the window decides whether to close, so a question
// about unsaved changes counts what was typed) and a mouse button pressed
// elsewhere in the window (before the widget pressed acts on it: a tab
// switched, a button that does not take the focus).
class TypedValueEntry::ActionWatcher : public QObject
{
public:
    using QObject::QObject;

    static void ensureInstalled()
    {
        static QPointer<ActionWatcher> watcher;
        if (watcher || !QCoreApplication::instance())
            return;
        watcher = new ActionWatcher(QCoreApplication::instance());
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
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched->isWidgetType())
                TypedValueEntry::pressed(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }
};

TypedValueEntry::TypedValueEntry(QAbstractSpinBox* box, QLineEdit* edit)
    : QObject(box)
    , m_box(box)
    , m_edit(edit)
{
    // The typed value is taken when the entry ends, not key by key;
    // stepping acts at once: what keyboard tracking off gives.
    box->setKeyboardTracking(false);
    // The keys that reach the line edit: commas, points and numbers beyond
    // the range as this entry reads them.
    if (const QValidator* boxValidator = edit->validator())
        edit->setValidator(new EntryValidator(box, boxValidator, this));
    // textEdited comes from the user's keys only, never from a value shown.
    connect(edit, &QLineEdit::textEdited, this, &TypedValueEntry::textEdited);
    connect(box, &QAbstractSpinBox::editingFinished, this, [this]() { m_typing = false; });
    // Keys, the focus and the mouse reach the box before its line edit and
    // its window.
    box->installEventFilter(this);
    m_holdsWindowFocus = box->hasFocus();
    entries().append(this);
    ActionWatcher::ensureInstalled();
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

void TypedValueEntry::letPressActFirst(QWidget* widget)
{
    if (widget)
        widget->setProperty(PRESS_ACTS_FIRST, true);
    ActionWatcher::ensureInstalled();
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

namespace {

// The entries with a number typed whose box lies below root (every one when
// root is null) and is wanted (every one when wanted is empty).
QList<QPointer<TypedValueEntry>> typingBelow(const QWidget* root,
                                             const std::function<bool(const QAbstractSpinBox*)>& wanted = {})
{
    QList<QPointer<TypedValueEntry>> typing;
    for (TypedValueEntry* entry : std::as_const(entries())) {
        const auto* box = qobject_cast<const QAbstractSpinBox*>(entry->parent());
        if (entry->isTyping() && box && (!root || root == box || root->isAncestorOf(box)) && (!wanted || wanted(box)))
            typing << entry;
    }
    return typing;
}

} // namespace

void TypedValueEntry::takeTypedValues(const QWidget* root)
{
    // Taking a value may change what other boxes show, never which entries
    // live; the guard holds for the rare box that goes meanwhile.
    for (const QPointer<TypedValueEntry>& entry : typingBelow(root)) {
        if (entry)
            entry->take();
    }
}

void TypedValueEntry::dropTypedValues(const QWidget* root)
{
    for (const QPointer<TypedValueEntry>& entry : typingBelow(root)) {
        if (entry)
            entry->cancel();
    }
}

void TypedValueEntry::pressed(QWidget* widget)
{
    if (pressActsFirstOn(widget))
        return;
    // Elsewhere in the window: not in the box the press lands in.
    const auto elsewhere = [widget](const QAbstractSpinBox* box) {
        return box->window() == widget->window() && box != widget && !box->isAncestorOf(widget);
    };
    for (const QPointer<TypedValueEntry>& entry : typingBelow(nullptr, elsewhere)) {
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
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The value is taken before the box acts on the key: a step
            // starts from it, and a key the box leaves to its window (Ctrl+Tab
            // switching the tab) ends the entry all the same.
            endEntry();
            break;
        default:
            break;
        }
        break;
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Stepping the box with the wheel or its arrows.
        endEntry();
        break;
    case QEvent::FocusIn:
        m_holdsWindowFocus = true;
        break;
    case QEvent::FocusOut:
        return focusLost(static_cast<QFocusEvent*>(event));
    case QEvent::EnabledChange:
        if (!m_box->isEnabled())
            dropForProgram();
        break;
    case QEvent::Hide:
        // A window minimised hides its widgets too (a spontaneous event).
        if (!event->spontaneous())
            dropForProgram();
        break;
    default:
        break;
    }
    return false;
}

bool TypedValueEntry::focusLost(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (!m_box->isEnabled() || !m_box->isVisible()) {
        // Qt moves the focus on from a box disabled or hidden.
        dropForProgram();
        m_holdsWindowFocus = false;
        return false;
    }
    // Another window made active (a message box, another program) or a popup
    // leaves the box its window's focus widget.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_holdsWindowFocus = false;
    if (!isTyping()) {
        m_typing = false;
        return false;
    }
    switch (reason) {
    case Qt::MouseFocusReason:
        // A click elsewhere in the window; a widget whose press acts first
        // takes the value itself once it has handled the press.
        if (pressActsFirstOn(QApplication::focusWidget()))
            break;
        take();
        return false;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::MenuBarFocusReason:
        take();
        return false;
    default:
        break;
    }
    // Not the user's doing: the typed text stays for the user to go on
    // with. The box, which would take it, does not see the event; its line
    // edit does (its cursor stops blinking).
    QCoreApplication::sendEvent(m_edit, event);
    m_box->update();
    return true;
}

void TypedValueEntry::textEdited(const QString& text)
{
    m_typing = true;
    m_typedText = text;
}

void TypedValueEntry::endEntry()
{
    if (isTyping())
        take();
    m_typing = false;
}

void TypedValueEntry::take()
{
    m_typing = false;
    // A number beyond the box's range becomes the nearest value of the range
    // (the box itself would bring its old value back).
    QString text = m_edit->text();
    int position = m_edit->cursorPosition();
    if (m_box->validate(text, position) != QValidator::Acceptable) {
        const Parts parts = partsOf(m_edit->text(), affixesOf(m_box));
        const TypedNumber number = typedNumber(m_box, m_edit->text().mid(parts.prefix, parts.number));
        if (number.complete) {
            const double low = m_box->property("minimum").toDouble();
            const double high = m_box->property("maximum").toDouble();
            if (number.value < low || number.value > high) {
                m_box->setProperty("value", std::clamp(number.value, low, high));
                return;
            }
        }
    }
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

void TypedValueEntry::dropForProgram()
{
    if (!isTyping())
        return;
    cancel();
    if (m_holdsWindowFocus)
        releaseMovedFocus();
}

void TypedValueEntry::releaseMovedFocus()
{
    // Once the window has done with what disabled or hid the box (a page
    // switched puts the focus on the new page): no widget of the window
    // keeps the focus, unless the box itself has it back.
    const QPointer<QWidget> window(m_box->window());
    const QPointer<QAbstractSpinBox> box(m_box);
    QTimer::singleShot(0, window, [window, box]() {
        QWidget* focus = window ? window->focusWidget() : nullptr;
        if (focus && focus != box)
            focus->clearFocus();
    });
}
