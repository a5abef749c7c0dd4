#ifndef CONTROLLERRECORDS_H
#define CONTROLLERRECORDS_H

#include <QList>
#include <QMap>
#include <QSet>

#include "controllerrecord.h"

class ControllerConnection;

// A record of each controller met in this run, and which of them was
// identified last (the current one). A record is never taken from another
// one's: going back to a controller met before brings its own record back.
class ControllerRecords
{
public:
    // How the controller read fits the records (matching()).
    enum class Fit {
        // A record of this controller, or none: it is another controller.
        Found,
        // Records of its identity exist, but their words kept in flash differ
        // from what it reports.
        SettingsDiffer,
        // The record of the same hardware with other firmware: it starts
        // afresh.
        FirmwareChanged,
    };
    struct Match {
        // The record's index, -1 for none.
        int index = -1;
        Fit fit = Fit::Found;
    };

    // The record that fits the controller read, now identified as now: the
    // one identified last first, then the others. A record fits when its
    // identity registers and the words it keeps in flash agree with what the
    // controller reported (ControllerConnection::agreesWith()), whether or
    // not a loss came between; stillIdentified (the one identified last read
    // again with no loss between) leaves out of the comparison only what its
    // own discovery may have measured again unseen.
    Match matching(const ControllerIdentity& now, const ControllerConnection& connection,
                   bool stillIdentified) const;

    int currentIndex() const { return current; }
    // The record that holds what the flash of the controller connected is
    // known to hold: the current one, or before any controller was
    // identified, one kept for the controller connected.
    ControllerRecord& inUse() { return current >= 0 ? records[current] : pending; }
    const ControllerRecord& inUse() const { return current >= 0 ? records.at(current) : pending; }
    // The record of the controller identified last; null before any.
    const ControllerRecord* currentRecord() const;
    ControllerRecord* currentRecord();
    void setCurrent(int index) { current = index; }
    // A new record, empty; its index.
    int add();
    ControllerRecord& at(int index) { return records[index]; }
    const ControllerRecord& at(int index) const { return records.at(index); }
    int count() const { return int(records.size()); }

    // Keeps the user's never-sent edit of the register for the record's
    // controller, out of view.
    void setEditAside(int index, int address, int raw);
    // The edits kept for the record's controller, taken out of it.
    QMap<int, int> takeEdits(int index);
    // How many edits other records than except keep for controllers of this
    // identity.
    int editsKeptFor(const ControllerIdentity& identity, int except) const;

    // The current record's controller was lost, and nothing answered since:
    // its record of flash still judges the registers.
    bool keptThroughLoss = false;
    // Restore offers the Restore snapshot of the record in use (inUse()):
    // from when the window offers it once a read-all succeeded until the
    // window withdraws it (its connection ended). Whichever controller is
    // identified meanwhile, it is that controller's own snapshot.
    bool restoreOffered = false;
    // Registers whose value the current record's controller ran but had not
    // committed when it was lost (or may have: a write went unanswered): they
    // stay unsaved, and counted, until a read-all has identified the
    // controller found.
    QSet<int> uncommittedAtLoss;

private:
    QList<ControllerRecord> records;
    int current = -1;
    // What is known of the flash of a controller before any was identified
    // (a commit confirmed then).
    ControllerRecord pending;
};

#endif // CONTROLLERRECORDS_H
