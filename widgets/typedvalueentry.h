#ifndef TYPEDVALUEENTRY_H
#define TYPEDVALUEENTRY_H

#include <QObject>
#include <QString>

#include <functional>

class QAbstractSpinBox;
class QLineEdit;
class QWidget;

// How a spin box bound to a value (a controller register) takes what the user
// types. A number being typed is the user's until the entry ends:
//
// - It is taken (the box's value becomes it, and the box shows that value)
//   only when the entry ends: Enter, leaving the box, or an action that uses
//   the values: a click on a button or a menu (both take the focus), a
//   keyboard shortcut, closing the box's window. Never on a pause, never key
//   by key. The arrows, the arrow keys and Page Up/Down step at once.
// - Escape ends the entry without taking it: the box shows its value again,
//   and the key goes on (a dialog closes on it with nothing typed applied).
// - A value shown in the box meanwhile (keepingTypedText) becomes the box's
//   value while the typed text stays until the entry ends.
//
// Made by install(), as a child of its box; it lives as long as the box.
class TypedValueEntry : public QObject
{
    Q_OBJECT

public:
    // Gives the box this way of taking typed values (keyboard tracking off,
    // Escape, the actions that take it); a second call on the same box
    // changes nothing.
    static void install(QAbstractSpinBox* box);

    // Runs change, which may set the box's value or rewrite its text (a new
    // suffix, say), and, while the user is typing in the box, puts the typed
    // number back where it was, with the box's prefix and suffix as they are
    // after the change, and the cursor and selection where they were.
    static void keepingTypedText(QAbstractSpinBox* box, const std::function<void()>& change);

    // Takes the number being typed in every box of an entry below root (the
    // root itself included; every box when root is null), as Enter does.
    static void takeTypedValues(const QWidget* root = nullptr);

    // The installed entry of a box, or none.
    static TypedValueEntry* of(const QAbstractSpinBox* box);

    // True while the text of the box is the one the user typed, from the
    // keystroke that changed it to the end of the entry.
    bool isTyping() const;

    ~TypedValueEntry() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TypedValueEntry(QAbstractSpinBox* box, QLineEdit* edit);

    void textEdited(const QString& text);
    // Ends the entry, the typed number taken (take) or dropped (cancel).
    void take();
    void cancel();

    QAbstractSpinBox* m_box;
    QLineEdit* m_edit;
    bool m_typing = false;
    // The text as the user left it; a text the box rewrote (a step, a value
    // shown outside keepingTypedText) is no longer the one being typed.
    QString m_typedText;
};

#endif // TYPEDVALUEENTRY_H
