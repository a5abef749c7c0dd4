#ifndef CLOSEQUESTION_H
#define CLOSEQUESTION_H

#include <QString>

class QWidget;

// Ending the program (the main window's close button, Alt+F4, File > Exit,
// or "Close this instance" when another program holds the port) with unsaved
// changes loses them: the user is asked first, and Cancel, the default, keeps
// the program running with its changes.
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
