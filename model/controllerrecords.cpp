#include "controllerrecords.h"

#include "controllerconnection.h"

#include <utility>

ControllerRecords::Match ControllerRecords::matching(const ControllerIdentity& now,
                                                     const ControllerConnection& connection,
                                                     bool stillIdentified) const
{
    Match match;
    int updated = -1;
    // The controller identified last first.
    QList<int> order;
    if (current >= 0)
        order.append(current);
    for (int index = 0; index < records.size(); ++index) {
        if (index != current)
            order.append(index);
    }
    for (int index : std::as_const(order)) {
        const ControllerRecord& record = records.at(index);
        if (!record.identity.sameHardware(now))
            continue;
        if (record.identity.revision != now.revision) {
            if (updated < 0)
                updated = index;
            continue;
        }
        // Read again, with or without a loss between: the words it keeps in
        // flash tell it from a twin of the same identity (allowing for the
        // words sent to it and what its discovery changes by itself, which
        // it may do unseen while it is watched).
        if (connection.agreesWith(record, index == current && stillIdentified)) {
            match.index = index;
            return match;
        }
        match.fit = Fit::SettingsDiffer;
    }
    if (updated >= 0)
        match.fit = Fit::FirmwareChanged;
    match.index = updated;
    return match;
}

const ControllerRecord* ControllerRecords::currentRecord() const
{
    return current >= 0 ? &records.at(current) : nullptr;
}

ControllerRecord* ControllerRecords::currentRecord()
{
    return current >= 0 ? &records[current] : nullptr;
}

int ControllerRecords::add()
{
    records.append(ControllerRecord{});
    return int(records.size()) - 1;
}

void ControllerRecords::setEditAside(int index, int address, int raw)
{
    records[index].edits.insert(address, raw);
}

QMap<int, int> ControllerRecords::takeEdits(int index)
{
    return std::exchange(records[index].edits, {});
}

int ControllerRecords::editsKeptFor(const ControllerIdentity& identity, int except) const
{
    int kept = 0;
    for (int other = 0; other < records.size(); ++other) {
        if (other != except && records.at(other).identity == identity)
            kept += int(records.at(other).edits.size());
    }
    return kept;
}
