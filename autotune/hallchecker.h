#ifndef HALLCHECKER_H
#define HALLCHECKER_H

#include <QObject>
#include <QString>

class Kestrovaine;

// Judges the hall-sector table that the spinning-motor test leaves in
// registers 440 to 447: for each 3-bit hall state (bit 0 Green, bit 1
// Yellow, bit 2 Blue) the sector 0 to 5 the controller assigned to it, or 15
// for a state it never saw. It tells whether the table is usable, describes
// which sensor looks faulty when it is not, repairs one duplicated sector in
// the configured hall sectors (registers 80 to 87), and carries the texts and
// the hall offset that the wizard shows after the test.
class HallChecker : public QObject
{
    Q_OBJECT

public:
    // Sector value of a hall state the controller did not see.
    static constexpr int UNSEEN = 15;

    HallChecker(QObject* parent, Kestrovaine* device);

    QString getStatusText() const;
    void setStatusText(QString text);
    QString getWarningText() const;
    void setWarningText(QString text);
    double getHallOffSet() const;
    void setHallOffSet(double offset);
    bool isHallFailure() const;

    // True when the table is unusable: it passes only when exactly two states
    // read 15 and the other six hold each sector 0 to 5 once. The result is
    // kept as the hall-failure flag.
    bool hallSensorErrors();
    // True when the sectors of states 1 to 6 that were seen all differ.
    bool areHallsValid();
    // Where two of the states 1 to 6 share a sector next to a sector nobody
    // holds, moves one of them into the free sector (registers 80 to 87).
    void adjustHallValues();
    // Which sensor looks faulty, one line per finding.
    QString describeHallError();

private:
    // Sector of a hall state: the display value of 440 + state, truncated.
    int sector(int state) const;

    Kestrovaine* device;
    bool hallFailure = false;
    double hallOffset = 0.0;
    QString warningText;
    QString statusText;
};

#endif // HALLCHECKER_H
