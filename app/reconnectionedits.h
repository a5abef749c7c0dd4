#ifndef RECONNECTIONEDITS_H
#define RECONNECTIONEDITS_H

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class Kestrovaine;
class KestrovaineCom;
class MainWindow;

// Keeps the user's unsaved edits through a lost-and-found controller.
//
// When the window finds a controller again it reads every value from it; the
// read replaces whatever the registers showed, unsaved edits included. This
// class remembers, from the moment the controller is lost, what the user
// changed and never sent (the value shown differs from what the controller's
// working memory was known to hold), and the changes made while it is away
// or while the new connection reads. What was sent and answered, or only
// read, is not kept: the read tells what the controller holds now (a value it
// ran without keeping it in flash is gone after a power cycle). The class
// notes which edits a read replaced, and once a read-all of the new
// connection has ended with the model valid, sets those registers back to the
// user's raw values through the parameters' own setters: they show and count
// as ordinary unsaved edits ("**") on top of the values just read, and only
// the user's Save sends them. An edit equal to the value read simply matches
// it.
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
//
// Edits belong to the controller they were made on. The device model tells
// which controller a read-all found (its identity, and values that agree with
// what was known of the one lost); when it is another controller, the kept
// edits are dropped instead and the user is told how many. A read-all that
// fails part-way drops them as soon as what it did read shows another
// controller.
//
// Values the program itself corrects on reading (a value outside its limits
// held to them, a graph put back in order) show as unsaved too, but they are
// not the user's: they are never kept, so they never reach the next
// controller (reading the same one makes them again).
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
    // The registers whose unsaved value the program set itself on reading
    // and the user has not edited since.
    QSet<int> readCorrections() const
    {
        const QList<int> addresses = corrections.keys();
        return QSet<int>(addresses.cbegin(), addresses.cend());
    }

    // Text of the box that tells of edits dropped for another controller.
    static QString discardedText(int count);

public slots:
    // The user asked for the controller's values.
    void dropEdits();

signals:
    // The kept edits were set back after a read-all (count of registers).
    void editsReapplied(int count);
    // Another controller was found: the kept edits were dropped (count of
    // those the user loses: the value read differs from the edit; nothing
    // is told when none is lost).
    void editsDiscarded(int count);

private:
    struct Kept {
        int raw = 0;
        // A read replaced the value the register showed: set it back.
        bool replaced = false;
    };

    // Drops the kept edits for another controller and tells the user.
    void discardForAnotherController();

    void takeUnsavedEdits();
    // Every change of a register's saved/unsaved state: notes whether its
    // unsaved value is the program's correction or the user's edit.
    void noteMarking(int address);
    void registerMarked(int address);
    void replyStored();
    void readAllEnded();
    bool isKeepable(int address) const;
    // An unsaved value of the user's that never reached the controller: the
    // value shown differs from what its working memory is known to hold.
    bool isUsersChange(int address) const;

    MainWindow* window;
    Kestrovaine* device;
    KestrovaineCom* link;
    QMap<int, Kept> kept;
    // The read-all now running (or last ended) identified another controller.
    bool anotherIdentified = false;
    // Unsaved registers the program itself set on reading: the value it set.
    QMap<int, int> corrections;
    // From a stored reply until the event loop turns: the corrections of
    // the values read (and the validation of the model at a read-all's end).
    bool programCorrecting = false;
    // From the model's validation until the read-all's end is handled: the
    // corrections postponed until the model was valid.
    bool validating = false;
    // From the loss until the edits are back (or dropped).
    bool tracking = false;
    // The controller was found again since the loss.
    bool found = false;
    // Right after a reply was stored: what changes now corrects a value read
    // (limits, graph order) and must not replace a kept edit.
    bool correctingReply = false;
};

#endif // RECONNECTIONEDITS_H
