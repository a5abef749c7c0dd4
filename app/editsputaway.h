#ifndef EDITSPUTAWAY_H
#define EDITSPUTAWAY_H

#include <QObject>
#include <QString>

#include <functional>

#include "kestrovaine.h"

class QWidget;

// Tells the user when unsaved edits went out of view: the device model set
// them aside for the controller they were made for (another one is read
// now), or dropped them (the controller they were made for has other
// firmware, or was never read and is gone). The model keeps each
// controller's edits; this class only words its report.
class EditsPutAway : public QObject
{
    Q_OBJECT

public:
    // windowless: true in the command-line mode, where no box can be answered.
    EditsPutAway(Kestrovaine* device, QWidget* window, std::function<bool()> windowless);

    // Title and text of the box for count edits that went out of view.
    static QString title(Kestrovaine::EditsPutAway why);
    static QString text(int count, Kestrovaine::EditsPutAway why);

private:
    void show(int count, Kestrovaine::EditsPutAway why);

    QWidget* window;
    std::function<bool()> windowless;
};

#endif // EDITSPUTAWAY_H
