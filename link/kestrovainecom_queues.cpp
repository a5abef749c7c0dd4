#include "kestrovainecom.h"

#include <QTimer>

#include "commitchain.h"
#include "commtimer.h"
#include "connectioncheck.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "readallchain.h"
#include "savewrites.h"
#include "writechain.h"

// The request queues and the chains that work them off: single reads and
// writes, the read-all, the write-all and the commit to flash.

// ---------------------------------------------------------------------------
// Queues
// ---------------------------------------------------------------------------

void KestrovaineCom::oneRead(int address, int count)
{
    queueRead(count, address);
}

void KestrovaineCom::oneWrite(int address, int count, WriteOrigin origin)
{
    if (refusedWhenAsked({std::make_pair(count, address)}, {}, origin))
        return;
    commTimer->resetTime();
    queueWrite(count, address, QueuedWrite{true, std::nullopt, origin == WriteOrigin::User});
}

void KestrovaineCom::oneWriteUncommitted(int address, int count, WriteOrigin origin)
{
    if (refusedWhenAsked({std::make_pair(count, address)}, {}, origin))
        return;
    commTimer->resetTime();
    queueWrite(count, address, QueuedWrite{false, std::nullopt, origin == WriteOrigin::User});
}

void KestrovaineCom::oneWriteWordsUncommitted(int address, const QList<int>& words, WriteOrigin origin)
{
    if (refusedWhenAsked({std::make_pair(int(words.size()), address)}, words, origin))
        return;
    commTimer->resetTime();
    queueWrite(int(words.size()), address, QueuedWrite{false, words, origin == WriteOrigin::User});
}

bool KestrovaineCom::isReadQueued(int address, int count) const
{
    return readQueue.contains(std::make_pair(count, address));
}

bool KestrovaineCom::isReadAllQueued() const
{
    return readAllChain->queued();
}

void KestrovaineCom::queueRead(int count, int address)
{
    readQueue.append(std::make_pair(count, address));
    queueReadHelper();
}

void KestrovaineCom::queueWrite(int count, int address, const QueuedWrite& details)
{
    writeQueue.append(std::make_pair(count, address));
    queuedWrites.append(details);
    queueWriteHelper();
}

void KestrovaineCom::queueMultipleReads(const QList<std::pair<int, int> >& requests)
{
    readQueue.append(requests);
    queueReadHelper();
}

void KestrovaineCom::queueMultipleWrites(const QList<std::pair<int, int> >& requests)
{
    writeQueue.append(requests);
    for (qsizetype i = 0; i < requests.size(); ++i)
        queuedWrites.append(QueuedWrite{});
    queueWriteHelper();
}

std::pair<int, int> KestrovaineCom::takeFirstWrite(QueuedWrite* details)
{
    *details = queuedWrites.takeFirst();
    if (writesBeforeSwitch > 0)
        --writesBeforeSwitch;
    return writeQueue.takeFirst();
}

std::pair<int, int> KestrovaineCom::takeFirstRead()
{
    if (readsBeforeSwitch > 0)
        --readsBeforeSwitch;
    return readQueue.takeFirst();
}

void KestrovaineCom::dropQueuedWrites()
{
    writeQueue.clear();
    queuedWrites.clear();
}

void KestrovaineCom::linkReadQueue()
{
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processReadQueue);
    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processReadQueue);
    connect(this, &KestrovaineCom::controllerConnected, this, &KestrovaineCom::processReadQueue);
    connect(this, &KestrovaineCom::controllerDisconnected, this, &KestrovaineCom::processReadQueue);
}

void KestrovaineCom::queueReadHelper()
{
    requestAsked();
    linkReadQueue();
    // A connection check that came due while the link was busy goes first.
    if (connectionCheck->runIfDue())
        return;
    if (mode == ModeIdle) {
        readChain = ChainState::Starting;
        readWrapper();
    }
}

void KestrovaineCom::queueWriteHelper()
{
    requestAsked();
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::controllerConnected, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::controllerDisconnected, this, &KestrovaineCom::processWriteQueue);
    if (connectionCheck->runIfDue())
        return;
    if (mode == ModeIdle) {
        writeChain->begin();
        writeWrapper();
    }
}

void KestrovaineCom::processReadQueue()
{
    if (readQueue.isEmpty()) {
        disconnect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processReadQueue);
        disconnect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processReadQueue);
        disconnect(this, &KestrovaineCom::controllerConnected, this, &KestrovaineCom::processReadQueue);
        disconnect(this, &KestrovaineCom::controllerDisconnected, this, &KestrovaineCom::processReadQueue);
        return;
    }
    if (connectionCheck->runIfDue())
        return;
    if (mode == ModeIdle) {
        readChain = ChainState::Starting;
        readWrapper();
    }
}

void KestrovaineCom::processWriteQueue()
{
    if (writeQueue.isEmpty()) {
        disconnect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processWriteQueue);
        disconnect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processWriteQueue);
        disconnect(this, &KestrovaineCom::controllerConnected, this, &KestrovaineCom::processWriteQueue);
        disconnect(this, &KestrovaineCom::controllerDisconnected, this, &KestrovaineCom::processWriteQueue);
        return;
    }
    if (connectionCheck->runIfDue())
        return;
    if (mode == ModeIdle) {
        writeChain->begin();
        writeWrapper();
    }
}

void KestrovaineCom::cutReplyProcessed(void (KestrovaineCom::*slot)())
{
    disconnect(this, &KestrovaineCom::replyProcessed, this, slot);
}

// ---------------------------------------------------------------------------
// Read and write chains
// ---------------------------------------------------------------------------

void KestrovaineCom::readWrapper()
{
    if (readChain == ChainState::Starting) {
        if (readQueue.isEmpty())
            return;
        connect(this, &KestrovaineCom::replyProcessed, this, &KestrovaineCom::readWrapper, Qt::UniqueConnection);
        mode = ModeRead;
        readChain = ChainState::AwaitingReply;
        const std::pair<int, int> request = takeFirstRead();
        if (!read(request.first, request.second)) {
            readErrorPending = true;
            // Reported unless the port was handed over meanwhile (which ends
            // the chain quietly) or the failure was reported already.
            QTimer::singleShot(10, this, [this]() {
                if (readErrorPending)
                    readError();
            });
        }
        return;
    }
    // Not a reply of this chain: the model detection's signal, or a
    // connection check's while this chain's unsent first read is still to be
    // reported (taking it would report the failure twice).
    if (readChain != ChainState::AwaitingReply || awaitingReply || readErrorPending)
        return;

    if (status != StatusSuccess) {
        readError();
        return;
    }
    if (readQueue.isEmpty()) {
        readChain = ChainState::Idle;
        enterIdle();
        cutReplyProcessed(&KestrovaineCom::readWrapper);
        readChainSucceeded = true;
        emit comSuccess();
        return;
    }
    const std::pair<int, int> request = takeFirstRead();
    if (!read(request.first, request.second))
        readError();
}

KestrovaineCom::Sending KestrovaineCom::sendWriteRequest(const std::pair<int, int>& request,
                                                         const QueuedWrite& details, bool* commitDue)
{
    const QList<int> words = details.words ? *details.words : registerWords(request.first, request.second);
    requestByUser = details.byUser;
    commitByUser = commitByUser || requestByUser;
    const Sending sent = sendWrite(request.second, words);
    if (sent != Sending::Sent || !details.committed)
        return sent;
    for (int i = 0; i < request.first; ++i) {
        const Parameter* p = kestrovaine->getParameter(request.second + i);
        if (p && p->isSavable())
            *commitDue = true;
    }
    return sent;
}

void KestrovaineCom::writeWrapper()
{
    writeChain->step();
}

void KestrovaineCom::faultClearWriteAnswered()
{
    if (!faultClearReadPending)
        return;
    // Waits for the end of this chain (its comSuccess, or that of the
    // commit that follows) like any read queued while the link is busy; an
    // error report empties the queue with it.
    faultClearReadPending = false;
    readQueue.append(std::make_pair(ConnectionCheck::COUNT, ConnectionCheck::FIRST_ADDR));
    linkReadQueue();
}

// ---------------------------------------------------------------------------
// Read-all and write-all
// ---------------------------------------------------------------------------

QList<std::pair<int, int> > KestrovaineCom::readAllRequests()
{
    return ReadAllChain::requests();
}

void KestrovaineCom::readAll()
{
    readAllChain->start();
}

void KestrovaineCom::finishReadAll()
{
    readAllChain->chainEnded();
}

void KestrovaineCom::writeAll()
{
    commTimer->resetTime();

    const QMap<int, int> unsaved = kestrovaine->getUnsavedValues();
    // A protected register would only be refused while level 3 is closed:
    // it waits, unsaved, for the level to be opened.
    const QList<int> level3Held = level3Policy.heldEdits(unsaved.keys(), writesAhead());
    // A value that shows otherwise only by the limits such an edit sets
    // waits with it: the controller keeps the limits its own word sets.
    const QList<int> followingHeld = kestrovaine->valuesFollowing(level3Held);
    const QList<std::pair<int, int> > runs =
        SaveWrites::runs(*kestrovaine, unsaved.keys(), level3Held + followingHeld);

    // One box for the user: a controller not identified gets nothing (its
    // refusal says so, also when nothing is marked or only held edits are),
    // otherwise the others go and the held ones are named.
    if (!runs.isEmpty() && refusedWhenAsked(runs, {}, WriteOrigin::User))
        return;
    if (runs.isEmpty() && !kestrovaine->isIdentified()) {
        announceRefusal(StatusNotIdentified, {}, true);
        return;
    }
    if (!level3Held.isEmpty())
        emit level3EditsHeld(level3Held, followingHeld);
    if (runs.isEmpty())
        return;
    emit enableSaveButtons(false);
    queueMultipleWrites(runs);
}

QList<Level3SavePolicy::WriteAhead> KestrovaineCom::writesAhead() const
{
    QList<Level3SavePolicy::WriteAhead> ahead;
    if (mode == ModeWrite && awaitingReply) {
        if (const auto inFlight = Level3SavePolicy::writeOf(commTimer->getLastMsg()))
            ahead.append(*inFlight);
    }
    for (int i = 0; i < writeQueue.size(); ++i)
        ahead.append(Level3SavePolicy::WriteAhead{writeQueue.at(i).second, wordsOf(i)});
    return ahead;
}

// ---------------------------------------------------------------------------
// Commit to flash
// ---------------------------------------------------------------------------

void KestrovaineCom::flashSaveAutotune()
{
    // The autotune test's own commit.
    commitByUser = false;
    commitChain->begin();
    commitChain->step();
}

void KestrovaineCom::saveValuesToFlash()
{
    commitChain->step();
}
