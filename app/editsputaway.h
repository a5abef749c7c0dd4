#ifndef EDITSPUTAWAY_H
#define EDITSPUTAWAY_H

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "kestrovaine.h"

// Tells the user when unsaved edits went out of view: the device model set
// them aside for the controller they were made for (another one is read
// now), or dropped them (the controller they were made for has other
// firmware, or was never read and is gone). The model keeps each
// controller's edits; this class only words its report.
//
// Its boxes are boxes like every other: shown one at a time through the
// window's own routine (which holds the connection events while one is
// open), each once no other box or dialog is open, in the order the reports
// came (one identification may set edits aside and drop others).
class EditsPutAway : public QObject
{
    Q_OBJECT

public:
    // Shows one box and returns once it is closed.
    using ShowBox = std::function<void(const QString& title, const QString& text)>;

    // windowless: true in the command-line mode, where no box can be
    // answered; boxOpen: a box or a dialog of the window is open now.
    EditsPutAway(Kestrovaine* device, QObject* parent, std::function<bool()> windowless,
                 std::function<bool()> boxOpen, ShowBox showBox);

    // Title and text of the box for count edits that went out of view.
    static QString title(Kestrovaine::PutAwayReason why);
    static QString text(int count, Kestrovaine::PutAwayReason why);

    // The window's last box or dialog closed: reports that waited for it are
    // shown now.
    void boxesClosed();

private:
    void report(int count, Kestrovaine::PutAwayReason why);
    void showWaiting();

    struct Report {
        QString title;
        QString text;
    };
    std::function<bool()> windowless;
    std::function<bool()> boxOpen;
    ShowBox showBox;
    QList<Report> waiting;
    bool showing = false;
};

#endif // EDITSPUTAWAY_H
