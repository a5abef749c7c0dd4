#ifndef TYPEDVALUEENTRY_H
#define TYPEDVALUEENTRY_H

#include <QObject>
#include <QString>

#include <functional>

class QAbstractSpinBox;
class QFocusEvent;
class QLineEdit;
class QWidget;

// How a spin box bound to a value (a controller register) takes what the user
// types. A number being typed is the user's until the user ends the entry:
//
// - It is taken (the box's value becomes it, and the box shows that value)
//   only by what the user does: Enter, Tab, a click elsewhere in the box's
//   window (a button such as Save, Read or Restore, a tab, a menu), a
//   keyboard shortcut, closing the box's window, or stepping the box (the
//   arrows, the arrow keys, Page Up/Down, the wheel: the step starts from the
//   value taken). Never on a pause, never key by key.
// - Nothing else ends it. A window that takes the focus (a message box
//   opening, another program) or the program moving the focus elsewhere
//   leaves the typed text in the box, for the user to go on with.
// - A box that the program disables or hides (a read that closes the access
//   level, the window changing what it shows) drops the typed text: the box
//   shows its value again, and the focus Qt would hand to the next box goes
//   to none, so that the keys that follow change nothing.
// - Escape ends the entry without taking it: the box shows its value again,
//   and the key goes on (a dialog closes on it with nothing typed applied).
// - A value shown in the box meanwhile (keepingTypedText) becomes the box's
//   value while the typed text stays until the entry ends.
// - A number beyond the box's range can be typed, and becomes the nearest
//   value of the range when taken. A comma and a point both stand for the
//   decimal separator, never for a group separator ("2,5" is two and a half;
//   in a box of whole numbers the fraction is refused).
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
    // Drops the number being typed in every box of an entry below root
    // (every box when root is null), as Escape does.
    static void dropTypedValues(const QWidget* root = nullptr);

    // A widget whose press acts on what it showed when the press began (a
    // graph's nodes, which a value taken may move): a press on it, or on a
    // widget inside it, takes no typed value before the widget has handled
    // it. The widget ends the entry itself, with takeTypedValues on its
    // window, once it has.
    static void letPressActFirst(QWidget* widget);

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

    // Watches the whole application for the user's acts that end an entry
    // outside its box.
    class ActionWatcher;
    // A mouse button pressed on the widget: the entries of its window end,
    // but for the box pressed and a widget whose press acts first.
    static void pressed(QWidget* widget);

    void textEdited(const QString& text);
    // Ends the entry, the typed number taken (take) or dropped (cancel).
    void take();
    void cancel();
    // The user ends the entry: the number typed is taken.
    void endEntry();
    // The box was disabled or hidden by the program while a number was typed.
    void dropForProgram();
    // The focus left the box; true when the box is not to see the event.
    bool focusLost(QFocusEvent* event);
    // The focus that Qt moved to another widget when the box was disabled or
    // hidden goes to none, once the window has done with its own changes.
    void releaseMovedFocus();

    QAbstractSpinBox* m_box;
    QLineEdit* m_edit;
    bool m_typing = false;
    // The box is its window's focus widget (also while another window is
    // active): Qt moves that focus to the next widget when the box is
    // disabled or hidden.
    bool m_holdsWindowFocus = false;
    // The text as the user left it; a text the box rewrote (a step, a value
    // shown outside keepingTypedText) is no longer the one being typed.
    QString m_typedText;
};

#endif // TYPEDVALUEENTRY_H
