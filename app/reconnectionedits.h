#ifndef RECONNECTIONEDITS_H
#define RECONNECTIONEDITS_H

#include <QMap>
#include <QObject>

class Kestrovaine;
class KestrovaineCom;
class MainWindow;

// Keeps the user's unsaved edits through a lost-and-found controller.
//
// When the window finds a controller again it reads every value from it; the
// read replaces whatever the registers showed, unsaved edits included. This
// class remembers the edits from the moment the controller is lost (and
// those made while it is away or while the new connection reads), notes
// which of them a read replaced, and once a read-all of the new connection
// has ended with the model valid, sets those registers back to the user's
// raw values through the parameters' own setters: they show and count as
// ordinary unsaved edits ("**") on top of the values just read, and only the
// user's Save sends them. An edit equal to the value read simply matches it.
//
// The Restore snapshot of the new connection is taken when its read-all
// validates the model, before the edits come back, so Restore still gives
// the controller's values. A read-all that ends with the model invalid (a
// failed firmware check) keeps the edits for the next read-all that ends
// valid; a read-all that fails part-way puts them back on what it left and
// keeps them until a read-all of the program succeeds.
//
// The user's own Read All (any tab, the Dev Screen, the parameter editor)
// asks for the controller's values: it drops what is kept.
class ReconnectionEdits : public QObject
{
    Q_OBJECT

public:
    explicit ReconnectionEdits(MainWindow* window);

    // The window counts the controller lost (or another port was chosen).
    void controllerLost();
    // The window found the controller again and is about to read all.
    void controllerFound();

    // Address -> raw value of the edits kept for the next read-all's end.
    QMap<int, int> keptEdits() const;

public slots:
    // The user asked for the controller's values.
    void dropEdits();

signals:
    // The kept edits were set back after a read-all (count of registers).
    void editsReapplied(int count);

private:
    struct Kept {
        int raw = 0;
        // A read replaced the value the register showed: set it back.
        bool replaced = false;
    };

    void takeUnsavedEdits();
    void registerMarked(int address);
    void replyStored();
    void readAllEnded();
    bool isKeepable(int address) const;

    MainWindow* window;
    Kestrovaine* device;
    KestrovaineCom* link;
    QMap<int, Kept> kept;
    // From the loss until the edits are back (or dropped).
    bool tracking = false;
    // The controller was found again since the loss.
    bool found = false;
    // Right after a reply was stored: what changes now corrects a value read
    // (limits, graph order) and must not replace a kept edit.
    bool correctingReply = false;
    // The read-all now running (or last ended) met an error.
    bool readAllFailed = false;
};

#endif // RECONNECTIONEDITS_H
