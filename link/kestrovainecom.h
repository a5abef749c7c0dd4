#ifndef KESTROVAINECOM_H
#define KESTROVAINECOM_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include "failurereport.h"
#include "level3savepolicy.h"
#include "writegate.h"

class CommandWords;
class CommitChain;
class CommTimer;
class ConnectionCheck;
class IdentityProbe;
class IdentityStep;
class Kestrovaine;
class Logger;
class MotorCheckReads;
class QTimer;
class ReadAllChain;
class WriteChain;

// The link engine: the only user of the main serial port and the Modbus RTU
// master (slave 1, functions 0x03 and 0x10) of the one controller on it.
//
// Every request is one transaction: open the port, write the frame, collect
// the reply until the reply timer expires, close the port, judge the reply
// against its request (CRC, slave id, function code, byte count or echo:
// ModbusFrame::judgeReply, strict) and store it. A connection check's read
// of the live block whose reply is not whole when its time is up is waited
// for a little longer, while nothing else is asked (awaitLateReply()). Operations built from
// transactions are small state machines re-entered from replyProcessed(),
// and their outcome travels as signals. The link keeps the transport, the
// read and write queues and their chains, the gate's refusals and the error
// reports; the other chains have classes of their own, handed the link's
// transport and queues (LinkChannel) and the device model: the read-all
// (ReadAllChain), the commit to flash (CommitChain), the connection check
// (ConnectionCheck), the identity probe (IdentityProbe) and the motor check
// (MotorCheckReads). Frames are built and taken apart by ModbusFrame
// (modbusframe.h); a failure's words by FailureReport.
class KestrovaineCom : public QObject
{
    Q_OBJECT

public:
    enum Status {
        StatusSuccess = 0,
        StatusInvalidSerialPort = 1,
        StatusTimeout = 2,
        StatusSendFailed = 3,
        StatusControllerConnected = 4,
        StatusControllerDisconnected = 5,
        // The controller answered with a Modbus exception: it is there and
        // refused the request (getExceptionCode() tells which exception).
        StatusRefused = 6,
        // Every request was answered, but the controller did not confirm
        // writing its settings to flash.
        StatusNotSaved = 7,
        // A write was not sent: the controller connected has not been read
        // and identified since it was found (judgeWrite()). (Another
        // controller found by an identity read is StatusAnotherController.)
        StatusNotIdentified = 8,
        // A write was not sent: what the controller reported since it was
        // connected says that its motor may still run
        // (Kestrovaine::motorState()).
        StatusMotorMayRun = 9,
        // A write was not sent: the read of the identity registers that goes
        // before it found another controller than the one identified.
        StatusAnotherController = 10,
        // A write was not sent: which controller answers could not be
        // confirmed (the read of its identity registers before it was
        // refused or not answered).
        StatusIdentityUnconfirmed = 11
    };
    Q_ENUM(Status)

    enum Mode {
        ModeRead = 0,
        ModeWrite = 1,
        ModeIdle = 3
    };
    Q_ENUM(Mode)

    enum AutotuneTestState {
        NoTest = 0,
        StaticTest = 1,
        DynamicTest = 2
    };
    Q_ENUM(AutotuneTestState)

    // Who asked for a write. Every write meets the same rule whoever asked
    // (WriteGate); who asked decides only who is told of a refusal: the
    // user's own request is announced with a box (writeRefused() with
    // usersRequest); an autotune test learns of it by writeRefused() and
    // tells the user on its page; the program's own writes (repairs of a
    // controller's identity or settings, the close of the access level that
    // ends a read-all or follows the register) end quietly.
    enum class WriteOrigin { User, AutotuneTest, Program };

    // Whether the gate holds a frame against the controller's identity
    // (WriteGate::IdentityRule).
    using IdentityRule = WriteGate::IdentityRule;

    // Modbus limits and the addresses the link works with.
    static constexpr int SLAVE_ADDRESS = 1;
    static constexpr int MAX_READ_REGISTERS = 125;
    static constexpr int MAX_WRITE_REGISTERS = 123;

    explicit KestrovaineCom(Kestrovaine* kestrovaine);
    ~KestrovaineCom() override;
    // The device model the link stores what it exchanges in.
    Kestrovaine* deviceModel() const { return kestrovaine; }

    // --- Settings and state -------------------------------------------------
    QString getPortName() const;
    qint32 getBaud() const;
    void setBaud(QSerialPort::BaudRate baud);
    int getTimeoutTime() const;
    // Current timeout only; the next reset returns it to the base.
    void setTimeoutTime(int ms);
    // Base, maximum (8 * ms) and current timeout.
    void setDefaultTimeout(int ms);
    Status getStatus() const;
    static QString getStatusString(Status status);
    // The status's text; a refusal also names the controller's answer, or
    // what of its chain went out before, or that the controller identified
    // answers with other firmware.
    QString statusText() const;
    // The text of a refusal for the controller identified answering with
    // another firmware revision (lastRefusalFirmwareChanged()).
    static QString firmwareChangedText();
    int getMode() const;
    QString getReplyText() const;
    // The exception code of the last reply judged when it was an exception
    // reply, else -1.
    int getExceptionCode() const;
    // Whether the last read-all that ended had read every range.
    bool lastReadAllSucceeded() const;
    // The last failure reported ended its chain because the port selection
    // changed under it.
    bool lastFailureWasPortChange() const { return lastFailureByPortChange; }
    // Of the last refusal: whether writes of its chain had gone out and
    // been answered before it, whether one had gone out and its answer never
    // came (the controller it reached may hold it), and the exception code
    // with which the controller refused the read of its identity registers
    // (-1: it did not refuse it; StatusIdentityUnconfirmed without it: the
    // read went unanswered).
    bool lastRefusalAfterWrites() const { return refusalAfterWrites; }
    bool lastRefusalAfterUnansweredWrite() const { return refusalAfterUnansweredWrite; }
    // Of the last refusal as StatusAnotherController: the identity read
    // found the controller identified with another firmware revision (its
    // hardware id and serial number agree).
    bool lastRefusalFirmwareChanged() const { return refusalFirmwareChanged; }
    int lastIdentityReadRefusal() const { return identityReadRefusal; }
    AutotuneTestState getAutotuneTestState() const;
    int getConnectionFailureCount() const;
    // A check's read of the live block waits for its late reply (its reply
    // time is up and the reply has not come whole).
    bool isAwaitingLateReply() const { return lateReplyAwaited; }
    QList<std::pair<int, int> > getReadQueue() const;
    QList<std::pair<int, int> > getWriteQueue() const;

    // --- Frames (see ModbusFrame) ------------------------------------------------
    // CRC-16/MODBUS of the bytes, two bytes, low byte first.
    static QByteArray calculateCRC(const QByteArray& bytes);
    // The frame with its CRC appended.
    static QByteArray fillInCRC(const QByteArray& frame);
    // A frame whose last two bytes are the CRC of the bytes before them.
    static bool hasValidCRC(const QByteArray& frame);
    // Lower-case hex digit pairs separated by single blanks.
    static QString niceHex(const QString& hexDigits);

    // --- The write gate -------------------------------------------------------
    // The write gate's verdict (WriteGate) on a write about to be started
    // (its own identity read still to come), as a status: StatusSuccess lets
    // it go, else StatusNotIdentified or StatusMotorMayRun. The link asks the
    // gate again as each frame is sent (sendFrame()), then with the identity
    // read counted; the firmware update asks it for its boot entry. A write
    // asked for while the identity rule holds it back is refused at once by
    // the same verdict, rather than left waiting to go out to whatever
    // controller is identified later. Every chain of writes, whoever asked
    // for it, first reads the identity registers (WriteGate::identityReadFirst()),
    // and so does a commit, and a write sent again after its reply did not
    // come: when they differ from the controller identified, nothing more is
    // written, the chain is refused as StatusAnotherController, and what
    // answers is another controller (controllerDisconnected(), as when the
    // connection check sees it).
    // A refusal is no failure of the link: writeRefused(), no comError().
    Status judgeWrite(const QByteArray& frame, IdentityRule identity = IdentityRule::Applies) const;
    // The gate's verdict on a write of these words from address.
    Status judgeWriteOf(int address, const QList<int>& words) const;
    // The requests (count, first address) of the last refusal: the one
    // refused and the queued ones that died with it.
    QList<std::pair<int, int> > refusedRequests() const { return lastRefused; }

    // The request on which the last failure reported (comError()) ended its
    // chain: its (count, first address), whether it wrote, and whether it
    // was the user's. A read that goes before a write in its chain (the
    // identity read, the motor check), or before a write is sent again,
    // fails on that write; a request of a commit fails on the commit.
    struct FailedRequest {
        int count = 0;
        int address = -1;
        bool write = false;
        bool commit = false;
        bool byUser = false;
    };
    FailedRequest lastFailedRequest() const { return lastFailed; }

    // --- The motor's state --------------------------------------------------
    // The device model's MotorState follows the words of 481 and 263 the
    // controller reports, by any read, and of 481 by any write. While it says
    // the motor may run, a write chain or a commit first reads 481 and then
    // 263 (WriteGate::motorCheckReads()), and the gate refuses what is still
    // to be refused.

    // --- Transactions -----------------------------------------------------------
    bool read(int count, int address);
    bool sendMessage(const QByteArray& message);
    void createDevMessage(int index, bool emitIt);
    void writeMessageToLog(const QString& text);

    // --- Operations ----------------------------------------------------------
    bool isReadAllQueued() const;
    // The requests of a read-all, in the order they are sent: (count, first address).
    static QList<std::pair<int, int> > readAllRequests();
    // True when the read queue holds a request of exactly count registers
    // from address.
    bool isReadQueued(int address, int count) const;
    void flashSaveAutotune();
    // Gives a command register (508 fault clear, 511 save to flash) the
    // word its next write sends. A command is never an edit: change tracking
    // is not told, so it never counts as unsaved, also when its write fails.
    // A refused write gives the register back the word it showed before.
    void setCommandWord(int address, int raw);
    // Writes 1 to register 508 and, once that write has been answered,
    // reads the 42 registers from 258 that show the faults.
    void clearFaults();
    // A fault clear's write is waiting or out, its read not queued yet.
    bool isFaultClearWaiting() const { return faultClearReadPending; }
    // Hands the port over (the firmware updater opens its own on it, or a
    // controller that failed the firmware check is let go): the port is
    // closed, and the request in flight, the queued requests and every
    // chain end quietly, without a reply processed or a failure reported
    // (nothing of them is sent later). A read-all under way ends as one that
    // read nobody (readAllComplete()), the connection check starts afresh.
    void clearCloseIfOpen();
    void startAutotune(KestrovaineCom::AutotuneTestState state);

public slots:
    void setCurrentPortName(QString name);
    // The system no longer lists this port: a selection change that follows
    // is the port's loss, and a chain it ends reports the port lost.
    void portLeftListing(const QString& name);
    void showHexMessage(bool show);
    void oneRead(int address, int count = 1);
    void oneWrite(int address, int count = 1, KestrovaineCom::WriteOrigin origin = WriteOrigin::User);
    // The same write, never followed by a commit to flash: the controller
    // holds the values until it is powered off.
    void oneWriteUncommitted(int address, int count = 1, KestrovaineCom::WriteOrigin origin = WriteOrigin::User);
    // The same for words given here rather than the registers' own: they go
    // out exactly as given, also where the registers' limits of the moment
    // would hold a parameter off them (a controller's former words set back).
    void oneWriteWordsUncommitted(int address, const QList<int>& words,
                                  KestrovaineCom::WriteOrigin origin = WriteOrigin::User);
    void readAll();
    // Writes the unsaved registers (Save). An access-level-3 register waits,
    // unsaved, while the controller's register 509 does not hold a code
    // (level 3 closed, Level3SavePolicy), and so does a value that shows
    // otherwise than the controller's only by the limits such an edit sets:
    // level3EditsHeld() names those left out.
    void writeAll();
    void checkConnection();
    void haltLog();

signals:
    void errorMessage(QString title, QString message);
    void replyProcessed();
    void replyMessageCreated(QString text);
    void comError();
    void comConnectError(int errorCode, QString errorText);
    void comSuccess();
    void flashSaveComplete();
    void controllerDisconnected();
    void controllerConnected();
    void timeoutOccured();
    void motorRunning();
    // The gate refused a write (why: StatusNotIdentified,
    // StatusIdentityUnconfirmed, StatusMotorMayRun or
    // StatusAnotherController): nothing more of it was sent, nor of the
    // queued writes that died with it (refusedRequests();
    // lastRefusalAfterWrites() and lastRefusalAfterUnansweredWrite() tell
    // what of its chain went out before). usersRequest: one of them was
    // the user's own request; a refusal of the program's own writes only is
    // not announced. No comError() follows: nothing else the link does is
    // disturbed by it.
    void writeRefused(KestrovaineCom::Status why, bool usersRequest);
    // Save left these access-level-3 registers out: level 3 is closed. It
    // left out with them the registers following (Kestrovaine::
    // valuesFollowing()): their values shown follow from those edits only.
    void level3EditsHeld(const QList<int>& addresses, const QList<int>& following);
    void enableSaveButtons(bool enable);
    // A read-all has been queued (not emitted when one is queued already).
    void readAllStarted();
    void readAllComplete();

private slots:
    void readReply();
    // The reply timer ran out: the reply is judged (handleReply()), or the
    // check's live block waits on for its late reply (awaitLateReply()), or
    // that wait ends.
    void replyTimeUp();
    void handleReply();
    // The late reply awaited is judged now (whole, a request asked, the
    // port changed, or its time up); a request asked meanwhile goes next.
    void endLateReplyWait();
    void processReadQueue();
    void processWriteQueue();
    void readWrapper();
    void writeWrapper();
    void saveValuesToFlash();
    void checkConnectionWrapper();
    // The write chain's, commit's and check's steps after a reply (above),
    // the read-all's after a chain's end: taken by their classes.
    void finishReadAll();
    void readError();

private:
    // What a queued write request (writeQueue[i]) carries besides its
    // registers: whether a commit may follow it, the words given for it
    // (else the registers' own go out), and who asked for it.
    struct QueuedWrite {
        bool committed = true;
        std::optional<QList<int> > words;
        bool byUser = true;
    };
    // Where the read chain stands.
    enum class ChainState {
        Starting,       // the next step sends the chain's first request
        AwaitingReply,  // a request of the chain is out; its reply re-enters
        Idle            // no read chain runs
    };
    // The link as its chains see it (LinkChannel).
    class Channel;
    friend class Channel;

    void queueRead(int count, int address);
    void queueWrite(int count, int address, const QueuedWrite& details);
    void queueMultipleReads(const QList<std::pair<int, int> >& requests);
    void queueMultipleWrites(const QList<std::pair<int, int> >& requests);
    void queueReadHelper();
    // Links the signals that start a waiting read queue (the chain starts
    // on the next of them once the link is idle).
    void linkReadQueue();
    void queueWriteHelper();
    // The frame through the gate and out (sendMessage() is this with a yes or no): StatusSuccess
    // when it went out, the gate's verdict when the gate held it back,
    // StatusSendFailed when the port could not take it.
    Status sendFrame(const QByteArray& frame);
    // The write transaction of words from address; the outcome as
    // sendFrame() tells it.
    Status writeWords(int address, const QList<int>& words);
    // How a write request left the link.
    enum class Sending {
        Sent,
        Refused, // the gate held it back: refuseWrite() has ended it
        Failed   // it could not be sent: the caller reports the failure
    };
    // Sends the write request in flight; the one place where the gate's
    // verdict on a first frame is acted on.
    Sending sendWrite(int address, const QList<int>& words);
    // The queued write request sent; commitDue set when it went out, may be
    // committed and writes a savable register.
    Sending sendWriteRequest(const std::pair<int, int>& request, const QueuedWrite& details, bool* commitDue);
    // The resend of the request in flight: StatusSuccess when it went out,
    // StatusTimeout when its time is up or it writes the discovery's command
    // (never sent again: the motor may run from its first frame on), else as
    // sendFrame() tells it.
    Status resend();
    // The words the queued write i sends.
    QList<int> wordsOf(int index) const;
    std::pair<int, int> takeFirstWrite(QueuedWrite* details);
    void dropQueuedWrites();
    QList<int> registerWords(int count, int address) const;
    void writeError();
    // The frame of the queued write i, were it sent now.
    QByteArray queuedFrame(int index) const;
    // The gate's verdict on the queued write i, were it sent now.
    Status judgeQueued(int index) const;
    // The gate's verdict as a status.
    static Status statusOf(WriteGate::Verdict verdict);
    // A status that is the gate's refusal (StatusNotIdentified,
    // StatusIdentityUnconfirmed, StatusMotorMayRun, StatusAnotherController).
    static bool isGateVerdict(Status status);
    // The write in flight went out and its reply did not come: before it is
    // sent again, the identity registers are read (another controller may
    // have taken the place of the one identified meanwhile). False when the
    // read could not be sent.
    bool readIdentityBeforeResend();
    // A reply of that identity read was processed: its next read, or the
    // write sent again (agreeing), or the write's end (another controller,
    // or no answer).
    void continueResendAfterIdentity();
    // The write the identity read interrupted is the transaction in flight
    // again.
    void restoreWriteAwaitingResend();
    void announceResend();
    // Every transaction ends here: replyProcessed() for the chains, unless
    // the identity read before a resend goes on.
    void transactionEnded();
    // A request asked of a controller not identified since it was found
    // dies at once, as the gate would refuse it: it never waits to go out
    // to whatever controller is identified by then. True when it did.
    bool refusedWhenAsked(const QList<std::pair<int, int> >& requests, const QList<int>& givenWords,
                          WriteOrigin origin);
    // The gate refused the frame being sent: the request ends, with the
    // queued writes the gate refuses too, and nothing of them is left
    // behind (command words set back); reads and writes that may go go on.
    void refuseWrite(Status why);
    // The queued writes the gate refuses now leave the queue: added to
    // refused, usersRequest set when one of them was the user's.
    // identityUnconfirmed: which controller answers could not be confirmed;
    // every queued write but a close of the access level is taken.
    void takeRefusedWrites(QList<std::pair<int, int> >* refused, bool* usersRequest,
                           bool identityUnconfirmed = false);
    // The write chain (or the commit) ends refused, after the request in
    // flight, if any, was taken care of.
    void endRefusedChain(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest);
    // The identity read of a chain of writes (or of a commit, or before a
    // resend) found another controller than the one identified: nothing more
    // of the chain is written, the connection ends (what answers is another
    // controller), and the chain is refused.
    void refuseForAnotherController();
    // The identity read of a chain of writes was refused or went
    // unanswered: nothing more of the chain is written, and it is refused.
    void refuseForUnconfirmedIdentity();
    // Ends the chain in flight (write chain, motor check, commit) and takes
    // the queued writes the gate now refuses; what it took, and whether one
    // of them was the user's.
    void endChainInFlight(QList<std::pair<int, int> >* refused, bool* usersRequest,
                          bool identityUnconfirmed = false);
    // The gate held back the resend of the request in flight: the reply is
    // processed as one not sent again, then the request is refused.
    void refuseResend(Status why);
    // The line that tells the refusal, for the reply text and the test log.
    QString refusalText(Status why) const;
    // What every refusal ends with: the status, refusedRequests(), the
    // line, command words set back, writeRefused().
    void announceRefusal(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest);
    // The writes that go out before any queued now: the frame in flight,
    // then the write queue.
    QList<Level3SavePolicy::WriteAhead> writesAhead() const;
    // Why a connection ends.
    enum class ConnectionEnd {
        // The connection checks went unanswered (or could not be sent).
        Lost,
        // The identity registers read show another controller.
        AnotherController,
    };
    // The one place where the link ends a connection: the device model
    // forgets what it knew of the controller now on the port, writes queued
    // before a loss die with their error first (none goes out after it),
    // and the window is told (controllerDisconnected()). A chain of writes
    // in flight that found the other controller ends before the telling:
    // its requests and those queued that the gate now refuses go to
    // refusedChain (usersRequest: one of them was the user's).
    void endConnection(ConnectionEnd why, QList<std::pair<int, int> >* refusedChain = nullptr,
                       bool* usersRequest = nullptr);
    // The link reports the lost controller (endConnection(Lost)).
    void reportControllerLost();
    void flashSaveError();
    // A request of the commit (the save request to register 511 or its
    // read-back) was refused (exception reply), went unanswered or could not
    // be sent, after every write before it was answered.
    void commitFailedError();
    // The last reply judged was the controller's exception reply.
    bool refusedByController() const;
    // Which queue belongs to the request that failed.
    enum class FailedChain { Read, Write };
    // Ends the operation in flight and reports its failure; what names the
    // action in the message ("read", "write", "save").
    void reportFailure(const QString& title, const QString& what, FailedChain chain);
    // Why the operation in flight failed, and what its report tells
    // besides (what names the action).
    FailureReport::Cause failureCause() const;
    FailureReport::Facts failureFacts(const QString& what) const;
    void setAutotuneTestState(KestrovaineCom::AutotuneTestState state);
    // The reply buffer in hex, the access code's word masked.
    QString replyHex() const;
    void storeReadWords();
    void markWrittenWords();
    // The motor's state follows a word of 481 or 263 read, a word of 481
    // written and answered, and a write of 481 that went unanswered.
    void followReadWord(int address, int word);
    void followWrittenWord(int address, int word);
    // The write in flight went out and no answer came: the device model
    // learns the words it carried, and a write of 481 leaves the
    // discovery's state unknown.
    void followUnansweredWrite();
    // The write chain's requests were all answered: a fault clear's read of
    // the fault block is queued.
    void faultClearWriteAnswered();
    // What answers is not the controller identified: as after a loss, it is
    // found and read whole before anything is written to it, and what was
    // seen of the motor was another controller's (endConnection()).
    void anotherControllerAnswers();
    void linkReadyRead();
    void cutReadyRead();
    // A connection check's read of the live block whose reply has not come
    // whole when its time is up: a whole, valid reply to it that arrives
    // later, before anything else is sent, is the controller's answer (not a
    // silence). The port stays open and what arrives is still collected;
    // the link stays the check's, and the reply is judged as soon as it is
    // whole, a request is asked (requestAsked(): the request is not held
    // back), or the reply time has passed once more. False when the reply is
    // judged now (no such read, or its reply whole already).
    bool awaitLateReply();
    // All of the reply has come: the length the request expects, or the
    // controller's exception reply.
    bool replyWhole() const;
    // A request was queued: a late reply awaited is judged at once, so that
    // the request goes out as it would have once the check's time was up.
    void requestAsked();
    void cutReplyProcessed(void (KestrovaineCom::*slot)());

    Kestrovaine* kestrovaine;
    // Judges every frame that writes, from what the device model knows.
    WriteGate gate;
    // Which of Save's edits wait for access level 3.
    Level3SavePolicy level3Policy;
    QString portName;
    QSerialPort* serialPort = nullptr;
    QByteArray replyBuffer;
    int receivedCount = -1;
    Mode mode = ModeIdle;
    // The port name changed while a chain was under way: nothing more of
    // that chain is sent (sendFrame()); cleared when the link falls idle.
    bool portChangedUnderChain = false;
    // The port a chain under way used left the system's listing (the
    // selection moved because of it, not by the user): its name, until the
    // chain's failure is reported.
    QString portGoneUnderChain;
    // The next change of selection follows this port leaving the listing.
    QString portLeavingListing;
    bool lastFailureByPortChange = false;
    // How many of the queued requests were queued before that change.
    int readsBeforeSwitch = 0;
    int writesBeforeSwitch = 0;
    std::pair<int, int> takeFirstRead();
    void enterIdle();
    Status status = StatusSendFailed;
    QString replyText;
    int requestCount = -1;
    int requestAddress = -1;
    CommTimer* commTimer = nullptr;
    Logger* testLog = nullptr;
    Logger* devLogger = nullptr;
    bool showHex = false;
    ChainState readChain = ChainState::Idle;
    QList<std::pair<int, int> > readQueue;
    QList<std::pair<int, int> > writeQueue;
    // One for each request of writeQueue, in the same order.
    QList<QueuedWrite> queuedWrites;
    // The frame of the request in flight went out (at least once).
    bool requestWentOut = false;
    AutotuneTestState autotuneTestState = NoTest;

    // The port's own error of the last failed open or transaction, kept for
    // the error report (0 and empty after a clean open).
    int portErrorCode = 0;
    QString portErrorText;
    // A frame has been written and its reply is not judged yet.
    bool awaitingReply = false;
    // Frames sent again in the transaction in flight.
    int resendCount = 0;
    // The first read of a chain could not be sent; its report is on its way.
    bool readErrorPending = false;
    bool readyReadLinked = false;
    // The check's live block waits for its late reply (awaitLateReply()),
    // and a request was asked meanwhile.
    bool lateReplyAwaited = false;
    bool askedDuringLateReply = false;
    // Judges the late reply on the next turn of the event loop.
    QTimer* lateReplyJudge = nullptr;
    // Exception code of the last reply judged, -1 when it was none.
    int exceptionCode = -1;
    // The line that names a refusal, for the report and the test log.
    QString refusalLine;
    // The exception code of the refusal the status tells of (kept while the
    // next request is on its way).
    int refusedCode = -1;
    // Error reports under way: a failure met while another is being
    // reported (its box may still be open) ends quietly, without a box of
    // its own: one loss, one box.
    int reportsUnderWay = 0;
    // A fault clear's write of register 508 is queued or out: its read of
    // the fault block follows once a write chain has ended with it answered.
    bool faultClearReadPending = false;
    QList<std::pair<int, int> > lastRefused;
    FailedRequest lastFailed;
    // The request the failure being reported ends its chain on
    // (lastFailedRequest()), taken before the queues are dropped.
    FailedRequest failedRequestNow(FailedChain chain) const;
    // The request in flight is the user's; the commit under way follows a
    // chain that wrote one of the user's requests.
    bool requestByUser = true;
    bool commitByUser = true;
    // A write of the chain under way went out and was answered; one went
    // out and its answer never came.
    bool chainWroteSomething = false;
    bool chainWriteUnanswered = false;
    // Of the last refusal (lastRefusalAfterWrites(),
    // lastRefusalAfterUnansweredWrite(), lastIdentityReadRefusal()).
    bool refusalAfterWrites = false;
    bool refusalAfterUnansweredWrite = false;
    bool refusalFirmwareChanged = false;
    int identityReadRefusal = -1;
    // The write whose reply did not come, while the identity registers are
    // read before it is sent again: its frame, registers and resends.
    struct WriteAwaitingResend {
        QByteArray frame;
        int count = 0;
        int address = 0;
        int resends = 0;
    };
    std::optional<WriteAwaitingResend> writeAwaitingResend;
    // The last read chain ended with every reply valid (the read-all's
    // verdict, which a refusal between its end and finishReadAll() must not
    // change).
    bool readChainSucceeded = false;

    // The chains with classes of their own, and what they are handed.
    std::unique_ptr<Channel> channel;
    std::unique_ptr<IdentityProbe> identityProbe;
    // The identity step of every chain that writes, and of a resend.
    std::unique_ptr<IdentityStep> identityStep;
    std::unique_ptr<ConnectionCheck> connectionCheck;
    // The motor check of the write chain and of the commit.
    std::unique_ptr<MotorCheckReads> motorCheck;
    std::unique_ptr<CommitChain> commitChain;
    std::unique_ptr<ReadAllChain> readAllChain;
    std::unique_ptr<WriteChain> writeChain;
    // The words command registers showed before setCommandWord().
    std::unique_ptr<CommandWords> commandWords;
};

#endif // KESTROVAINECOM_H
