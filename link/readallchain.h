#ifndef READALLCHAIN_H
#define READALLCHAIN_H

#include <QList>

#include <utility>

class Kestrovaine;
class LinkChannel;

// The read-all: every range of the controller's registers queued as reads,
// and, once they are worked off, the verdict: a read-all that read every
// range of one controller (the port unchanged under it) tells the device
// model which controller this is (Kestrovaine::identifyController()), which
// tells its model too; one that did not identifies nobody (Kestrovaine::readAllFailed()).
class ReadAllChain
{
public:
    ReadAllChain(LinkChannel& channel, Kestrovaine& device);

    // The requests of a read-all, in the order they are sent: (count, first address).
    static QList<std::pair<int, int> > requests();

    // Queues a read-all, unless one is queued already.
    void start();
    // A chain ended (comSuccess() or comError()): the read-all ends once its
    // reads have been worked off.
    void chainEnded();
    // The port selection changed: a read-all under way reads two controllers
    // at the most and identifies nobody.
    void portChanged();
    // The port was handed over with the read-all under way (its reads were
    // dropped): it ends as one that read nobody, and its end is announced.
    void portHandedOver();
    bool queued() const { return isQueued; }
    // The last read-all that ended had read every range.
    bool lastSucceeded() const { return succeeded; }

private:
    void endFailed();

    LinkChannel& channel;
    Kestrovaine& device;
    bool isQueued = false;
    bool portChangedUnderIt = false;
    bool succeeded = false;
};

#endif // READALLCHAIN_H
