#ifndef CLOSEQUESTION_H
#define CLOSEQUESTION_H

#include <QString>

class QWidget;

// Closing the main window (its close button, Alt+F4, File > Exit) with
// unsaved changes loses them: the user is asked first, and Cancel, the
// default, keeps the window open with its changes.
class CloseQuestion
{
public:
    // True when the window may close: nothing is unsaved, or the user chose
    // to discard the changes.
    static bool mayClose(QWidget* window, int unsavedCount);

    static QString title();
    static QString text(int unsavedCount);
};

#endif // CLOSEQUESTION_H
