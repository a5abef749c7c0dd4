#ifndef TYPEDVALUEENTRY_H
#define TYPEDVALUEENTRY_H

#include <QObject>
#include <QTimer>

#include <functional>

class QAbstractSpinBox;
class QLineEdit;

// How a spin box bound to a value (a controller register) takes what the user
// types: the typed number is taken once the user has finished typing it, on
// Enter, on leaving the box, or after a pause of PauseMs without typing; never
// keystroke by keystroke, so a value the register rounds never comes back into
// the text while the next key is still to come. The arrows, the arrow keys,
// Page Up/Down and the mouse wheel still step the value at once.
//
// A value taken on a pause leaves the text as the user typed it (the box may
// show the register's nearest value only when the entry ends); Enter and
// leaving the box take the text again, so the box then shows the value the
// register holds.
//
// Made by install(), as a child of its box; it lives as long as the box.
class TypedValueEntry : public QObject
{
    Q_OBJECT

public:
    // Quiet time after the last keystroke that takes the typed value.
    static constexpr int PauseMs = 1000;

    // Gives the box this way of taking typed values (keyboard tracking off
    // plus the pause); a second call on the same box changes nothing.
    static void install(QAbstractSpinBox* box);

    // Runs change, which may rewrite the box's text (a new suffix, say), and,
    // while the user is typing in the box, puts the typed number back where it
    // was, with the box's prefix and suffix as they are after the change, and
    // the cursor and selection where they were.
    static void keepingTypedText(QAbstractSpinBox* box, const std::function<void()>& change);

    // The installed entry of a box, or none.
    static TypedValueEntry* of(const QAbstractSpinBox* box);

    // True between a keystroke that changed the text and the end of the entry
    // (Enter or leaving the box).
    bool isTyping() const { return m_typing; }

private:
    explicit TypedValueEntry(QAbstractSpinBox* box, QLineEdit* edit);

    void textEdited();
    void entryFinished();
    void takePausedValue();

    QAbstractSpinBox* m_box;
    QLineEdit* m_edit;
    QTimer m_pause;
    bool m_typing = false;
};

#endif // TYPEDVALUEENTRY_H
