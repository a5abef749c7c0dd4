#ifndef CLOSEQUESTION_H
#define CLOSEQUESTION_H

#include <QList>
#include <QString>

#include "kestrovaine.h"

class PendingSetBacks;
class QWidget;

// Ending the program (the main window's close button, Alt+F4, File > Exit,
// or "Close this instance" when another program holds the port) with unsaved
// changes loses them: the user is asked first, and Cancel, the default, keeps
// the program running with its changes. Counted: every register unsaved for
// the controller whose values are shown, and the edits set aside for every
// other controller met, named by controller. Told as well: a failed autotune
// test's settings that still wait to be set back on its controller (ending
// the program leaves them there).
class CloseQuestion
{
public:
    // True when the window may close: nothing is unsaved, or the user chose
    // to discard the changes. Should what would be lost change while the
    // question is open, the user is asked again with the new count.
    // setBacks: the owner of pending set-backs (none: nothing to tell).
    static bool mayClose(QWidget* window, const Kestrovaine* device, const PendingSetBacks* setBacks = nullptr);

    static QString title();
    // The question's text for the controller shown only.
    static QString text(int unsavedCount);
    // The question's text: what is unsaved for the controller shown, and a
    // sentence for each other controller with edits set aside. Empty when
    // nothing would be lost.
    static QString text(int unsavedCount, const QList<Kestrovaine::SetAsideEdits>& setAside);
    static QString text(const Kestrovaine* device);
    // The same, with a sentence on a set-back pending, when there is one.
    static QString text(const Kestrovaine* device, const PendingSetBacks* setBacks);
    // The sentence on a failed autotune test's set-back still pending.
    static QString setBackPendingText();
};

#endif // CLOSEQUESTION_H
