#ifndef CONTROLLERRECORD_H
#define CONTROLLERRECORD_H

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// Which controller this is, as its identity registers tell it, and the
// model its reported words name (the table row's name and hardware id).
struct ControllerIdentity {
    QString model;
    int modelId = 0;
    int revision = 0;
    int hardwareIdAddress = 0;
    int hardwareId = 0;
    int serialNumberAddress = 0;
    int serialNumber = 0;

    // The same hardware: everything but the firmware revision agrees.
    bool sameHardware(const ControllerIdentity& other) const
    {
        return model == other.model && modelId == other.modelId && hardwareIdAddress == other.hardwareIdAddress
               && hardwareId == other.hardwareId && serialNumberAddress == other.serialNumberAddress
               && serialNumber == other.serialNumber;
    }
    bool operator==(const ControllerIdentity& other) const
    {
        return sameHardware(other) && revision == other.revision;
    }
    bool operator!=(const ControllerIdentity& other) const { return !(*this == other); }
};

// What the device model knows of one controller met in this run. Controllers
// whose identity registers agree are told apart by the words they keep in
// flash.
struct ControllerRecord {
    ControllerIdentity identity;
    // What the flash of the registers kept in flash holds, once known.
    QMap<int, int> flashWords;
    bool flashKnown = false;
    // Its Restore snapshot: the values of its writeable registers as it
    // reported them when it was first identified while Restore was offered,
    // or when Restore was first offered for it (empty until then).
    QMap<int, int> firstReadValues;
    // The user's never-sent edits made for it (address -> raw value), kept
    // while another controller's values are shown.
    QMap<int, int> edits;
    // For each register kept in flash, the words this controller may report
    // when it is read again: what its flash holds (switched off and on),
    // what its working memory held when it was last read or left, and words
    // sent to it since (answered or not, even when the outcome came only
    // after its loss: a port change cut the chain of writes).
    QMap<int, QList<int> > agreeingWords;
    // Registers a motor discovery may have changed since they were last
    // reported: left out of the comparison.
    QSet<int> discoveryChanged;
};

#endif // CONTROLLERRECORD_H
