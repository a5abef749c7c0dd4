#ifndef FIRMWARECHECK_H
#define FIRMWARECHECK_H

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

class Kestrovaine;
class MainWindow;
class Parameter;

// The check that the connected controller runs a supported firmware revision
// on a known model, the report when it does not, and the one-time repairs of
// known factory mistakes on revision-5921 controllers.
//
// A failed check makes the device model invalid and, one reply timeout
// later, the report lets the port go, puts the values read back to the first
// ones and shows a "Hardware Error" box with an error code built from the
// controller's identity registers.
//
// The check and the repairs judge the words the controller reported, never
// a value shown: an unsaved edit of its hardware version or current rating
// neither changes its model nor sets a repair off.
//
// The repairs run after the read-all in which the revision was seen; those
// that read a value back to confirm it wait on a one-shot link. Every such
// link is cut on a communication error, when the controller counts as
// disconnected and when the next read-all starts, so that a repair meant for
// one controller never acts on another.
class FirmwareCheck : public QObject
{
    Q_OBJECT

public:
    explicit FirmwareCheck(MainWindow* window);

    // Connects to the link's signals that end the repairs' links and that
    // close a read-all whose check failed. Called once the link exists.
    void connectLink();

    // Whether a value read at the address passes: the firmware revision
    // (register 256) must be a supported one, the model id (register 237,
    // high byte) a known one; other addresses always pass, and so does
    // everything in factory mode.
    bool checkHWCompatible(int address, int value);
    // Runs the check on a newly read revision; a failure starts the report.
    void ensureHWCompatible(Parameter* revision);
    // Marks the model invalid and schedules the report once (the command-line
    // mode prints "Controller error" and ends with status 255 instead).
    void incompatibleHW();

    // The V5 identity repair in the device model (revision 5921): a V5
    // controller delivered with the V4 identity 7 gets 1793. True when it
    // changed register 237.
    bool detectProblematicV5Qiv();
    // The V4 serial swap: hardware version 513 and the old hardware version
    // as serial number, written together in one request.
    void fixHWVers(int oldHardwareVersion);

    // The last controller passed the check.
    bool isCompatible() const { return hwCompatible; }
    // A report is scheduled or its box is open.
    bool isReportPending() const { return hwErrorPending; }
    // The values the device model holds may become the first-read snapshot
    // (Restore): not while a report is pending, not after a failed check
    // until a controller passes again, and, once the snapshot was dropped
    // with its connection, not before a read-all of the next connection has
    // succeeded (a write of the old connection may still end after the
    // switch, with the old values held).
    bool allowsFirstReadSnapshot() const { return !hwErrorPending && !checkFailed && !snapshotDropped; }
    void firstReadSnapshotDropped() { snapshotDropped = true; }
    // A read-all succeeded: the model holds the connected controller's values.
    void readAllSucceeded() { snapshotDropped = false; }

public slots:
    // The check's result no longer holds; the repairs' links are cut.
    void controllerDisconnected();
    // The report itself (scheduled by incompatibleHW()).
    void incompatibleHWHelper();

    // One-time repairs after a read-all of a revision-5921 controller.
    void detectProblematicV4Qiv();
    void fixV5Qiv_HWID();
    void detectWrongABMSGain();
    void detectWrongCurrentRatingV4Qiv();
    // Read-backs of the two repairs that confirm their result.
    void fixSerialNum(int oldHardwareVersion);
    void verifyCurrentRatingV4Qiv(int oldRating);

    // Cuts every pending repair link (read-all links and read-backs).
    void cutFixUpLinks();
    // The link's gate refused a repair's write: the registers it changed
    // show the controller's words again.
    void repairRefused();

private:
    void linkFixUps(bool v5IdentityRepaired);
    void applyRev5931VoltageLimits();
    void readAllCompleted();
    // Shows an information box titled "Notice" once the reply being stored
    // has been handled (never from inside the link's reply processing).
    void showNotice(const QString& text, bool richText);
    // The word a repair's read-back brought for the register (its reply is
    // being stored when the read-back's link fires).
    int readBack(int address) const;

    MainWindow* window;
    Kestrovaine* device;
    bool hwCompatible = false;
    bool hwErrorPending = false;
    // A check failed and no controller has passed since.
    bool checkFailed = false;
    // The check failed during the read-all in progress.
    bool failedDuringReadAll = false;
    bool voltageLimitsApplied = false;
    // The first-read snapshot was dropped and no read-all has succeeded since.
    bool snapshotDropped = false;
    QMetaObject::Connection fixSerialNumLink;
    QMetaObject::Connection verifyCurrentRatingLink;
    // The words repairs gave registers, until their write has ended.
    QMap<int, int> repairWords;
    void noteRepair(int address);
};

#endif // FIRMWARECHECK_H
