#ifndef CONTROLLERCONNECTION_H
#define CONTROLLERCONNECTION_H

#include <QList>
#include <QMap>
#include <QSet>

#include "controllerrecord.h"
#include "motorstate.h"

// What the device model knows of the controller connected now, from the
// moment it was found until it is lost (or another port is chosen, or a
// read-all identifies another controller): whether it answers the checks, whether a
// read-all identified it, what it reported since, the reads the user asked
// of it.
//
// A loss ends the connection: the next one starts empty (not connected,
// not identified, nothing reported, no read of the user's waiting) but for
// what the controller lost leaves behind (afterLoss()): the words last
// exchanged with it, against which whatever answers next is judged until it
// reports its own; the read-all under way, which ends (failed) on its own;
// and the motor, whose state the link follows through every check (a
// discovery's coast outlives the controller's silence).
class ControllerConnection
{
public:
    // The words last exchanged with the controller, as far as they are known.
    struct Words {
        // What its working memory holds: the words last exchanged with it.
        QMap<int, int> working;
        // Registers whose working memory is not known: a write went
        // unanswered.
        QSet<int> unknown;
        // The words such writes sent, by register, since its working memory
        // was last known.
        QMap<int, QList<int> > unanswered;
        // Registers whose working memory word came from the controller
        // (read or written), not from the dictionary's starting value.
        QSet<int> exchanged;
        // The word each register last brought by a read, as the reply
        // carried it.
        QMap<int, int> lastRead;
        // The words of registers outside the dictionary, by address.
        QMap<int, int> raw;
    };

    // The connection that follows the loss of this one: empty, but for the
    // words, the read-all and the motor carried over.
    ControllerConnection afterLoss() const;
    // The connection that starts when a read-all identifies another
    // controller than the one identified before on this link: it keeps what
    // the read-all exchanged (the words are the new controller's), that it
    // is connected, identified and the read-all's state; what belonged to
    // the other controller goes (the reads the user asked of it, the reads
    // that were to replace its edits, what it reported). Its motor counts
    // as just connected, then follows this read-all's words of 263 and 481.
    ControllerConnection forAnotherController() const;

    // A word the controller reported (reported) or answered to a write: its
    // working memory holds it.
    void wordExchanged(int address, int word, bool reported);
    // A write of the word went out and no answer came: the controller may
    // hold the word sent or the one it held before.
    void wordUnanswered(int address, int word);
    // The word the controller's working memory holds for the register; false
    // while none is known (never exchanged, or a write went unanswered).
    bool workingWord(int address, int& word) const;

    // What the controller reported since the loss (or the read-all's start)
    // agrees with what the record knows of the words it keeps in flash.
    // watchedSince: the controller was read again with no loss since the
    // record was kept; its own discovery may have measured its results
    // (DISCOVERY_RESULT_ADDRS) again in working memory between two reads, so
    // they are not compared.
    bool agreesWith(const ControllerRecord& record, bool watchedSince = false) const;
    // What the controller reported since the loss (or the read-all's start)
    // shows another controller than the record's: an identity register holds
    // another word, or (byFlash) a register kept in flash holds a word that
    // neither the record's flash nor its working memory was known to hold (a
    // write that went unanswered may have left the word sent or the one
    // before). A register a motor discovery changes by itself
    // (DISCOVERY_RESULT_ADDRS) is not compared when a discovery was
    // commanded or reported running (481 not 0) and the register not
    // reported since it ended, before the record was kept.
    bool reportsOtherThan(const ControllerRecord& record, bool byFlash) const;

    Words words;
    // Registers the controller reported since it was connected, or since the
    // start of a read-all of it once identified, or its identification.
    QSet<int> reportedSinceLoss;
    // It answers the checks.
    bool connected = false;
    // A read-all of it succeeded and told the model which controller it is.
    bool identified = false;
    // It was read and failed the firmware or model check: it is no
    // controller the program works with.
    bool rejected = false;
    // The registers the user asked to read of it, until their word arrives,
    // and whether the user asked for every register (until the read-all
    // ends).
    QSet<int> usersReads;
    bool usersReadAll = false;
    // Registers whose next word read replaces the user's edit.
    QSet<int> readReplacesEdit;
    // From the start of a read-all until it identifies (or fails), and
    // whether the firmware or model check failed meanwhile.
    bool readAllRunning = false;
    bool readAllRejected = false;
    // What its motor may be doing.
    MotorState motor;
};

#endif // CONTROLLERCONNECTION_H
