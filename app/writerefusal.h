#ifndef WRITEREFUSAL_H
#define WRITEREFUSAL_H

#include <QList>
#include <QString>

#include "kestrovainecom.h"
#include "motorstate.h"

class Kestrovaine;

// The words of the boxes that tell the user why nothing was written: the
// link's write gate refused a request of the user's (KestrovaineCom::
// writeRefused), the autotune wizard's Launch or the firmware update's boot
// entry was held back, or Save left access-level-3 edits for later. The
// link reports the reason and what the controller last reported; the words
// are the window's.
namespace WriteRefusal {

// "Not Written" for a controller not identified, "Motor May Be Running" for
// one whose motor may run.
QString title(KestrovaineCom::Status why);
// What held the write back and what the user can do about it; the motor's
// words are those the controller connected now last exchanged (motor).
// afterWrites: writes of the same chain had gone out before (the rest, or
// the save to flash, was held back); identityReadRefusal: the exception
// code with which the controller refused the read of its identity
// registers (-1: it left it unanswered); afterUnansweredWrite: a write of the
// chain went out before and its answer never came (the controller it
// reached may hold it); firmwareChanged: the identity read found the
// controller identified with another firmware revision.
QString text(KestrovaineCom::Status why, const Kestrovaine* device, const MotorState& motor, bool afterWrites = false,
             int identityReadRefusal = -1, bool afterUnansweredWrite = false, bool firmwareChanged = false);

// Save left these access-level-3 registers out while level 3 is closed.
QString level3HeldTitle();
// Names the registers left out (addresses), and those following them left
// out with them (following, named only when there are any).
// accessBoxShown: the Advanced Setup tab offers "Enable Access Level 3"
// (older firmware); otherwise the level is opened from the Dev Screen.
QString level3HeldText(const Kestrovaine* device, const QList<int>& addresses, const QList<int>& following,
                       bool accessBoxShown);

} // namespace WriteRefusal

#endif // WRITEREFUSAL_H
