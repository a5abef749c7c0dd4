#ifndef KESTROVAINECOM_H
#define KESTROVAINECOM_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <utility>

class CommTimer;
class Kestrovaine;
class Logger;

// The link engine: the only user of the main serial port and the Modbus RTU
// master (slave 1, functions 0x03 and 0x10) of the one controller on it.
//
// Every request is one transaction: open the port, write the frame, collect
// the reply until the reply timer expires, close the port, judge the reply
// against its request (CRC, slave id, function code, byte count or echo:
// ModbusFrame::judgeReply, strict) and store it. Operations built from
// transactions (read and write chains, read-all, write-all, commit to flash,
// connection check, fault clear) are small state machines re-entered from
// replyProcessed(); each keeps its own named state, and their outcome travels
// as signals. Frames are built and taken apart by ModbusFrame (modbusframe.h).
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
        // and identified yet.
        StatusNotIdentified = 8,
        // Nothing was written: the controller reported that a motor
        // discovery may still run or the motor turns (see
        // noteDiscoveryMayRun()).
        StatusMotorMayRun = 9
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

    // Modbus limits and the addresses the link works with.
    static constexpr int SLAVE_ADDRESS = 1;
    static constexpr int MAX_READ_REGISTERS = 125;
    static constexpr int MAX_WRITE_REGISTERS = 123;

    explicit KestrovaineCom(Kestrovaine* kestrovaine);
    ~KestrovaineCom() override;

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
    // The status's text; a refusal also names the controller's answer.
    QString statusText() const;
    int getMode() const;
    QString getReplyText() const;
    // The exception code of the last reply judged when it was an exception
    // reply, else -1.
    int getExceptionCode() const;
    // Whether the last read-all that ended had read every range.
    bool lastReadAllSucceeded() const;
    AutotuneTestState getAutotuneTestState() const;
    int getConnectionFailureCount() const;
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

    // --- Transactions -----------------------------------------------------------
    bool read(int count, int address);
    bool write(int count, int address);
    bool sendMessage(const QByteArray& message);
    bool retransmitMessage();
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
    void ignoreConnectionFails(bool ignore);
    // Gives a command register (508 fault clear, 511 save to flash) the
    // word its next write sends. A command is never an edit: change tracking
    // is not told, so it never counts as unsaved, also when its write fails.
    void setCommandWord(int address, int raw);
    // Writes 1 to register 508 and, once that write has been answered,
    // reads the 42 registers from 258 that show the faults.
    void clearFaults();
    // A fault clear's write is waiting or out, its read not queued yet.
    bool isFaultClearWaiting() const { return faultClearReadPending; }
    void clearCloseIfOpen();
    void startAutotune(KestrovaineCom::AutotuneTestState state);

    // --- Motor discovery guard ------------------------------------------------
    // An autotune test ended without seeing the controller's motor discovery
    // end, or with the motor still turning. Until the controller reports
    // both the end of the discovery (481 reads 0) and, read after that, a
    // standing motor (263 reads 0), every write request first reads those
    // two registers; when both read 0 the writes go ahead, otherwise nothing
    // is written and the request fails with StatusMotorMayRun. Any read of
    // the two in that order ends the state (a controller switched off and on,
    // or another one, reads 0).
    void noteDiscoveryMayRun();
    bool discoveryMayRun() const;
    // What the controller last reported of its discovery (481) and motor
    // speed (263), and what the user can do about it: the text of the
    // refusal.
    QString motorMayRunText() const;

public slots:
    void setCurrentPortName(QString name);
    void showHexMessage(bool show);
    void oneRead(int address, int count = 1);
    void oneWrite(int address, int count = 1);
    // The same write, never followed by a commit to flash: the controller
    // holds the values until it is powered off.
    void oneWriteUncommitted(int address, int count = 1);
    // The same for words given here rather than the registers' own: they go
    // out exactly as given, also where the registers' limits of the moment
    // would hold a parameter off them (a controller's former words set back).
    void oneWriteWordsUncommitted(int address, const QList<int>& words);
    void readAll();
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
    void enableSaveButtons(bool enable);
    // A read-all has been queued (not emitted when one is queued already).
    void readAllStarted();
    void readAllComplete();

private slots:
    void readReply();
    void handleReply();
    void processReadQueue();
    void processWriteQueue();
    void readWrapper();
    void writeWrapper();
    void saveValuesToFlash();
    void checkConnectionWrapper();
    void finishReadAll();
    void checkControllerType();
    void readError();

private:
    // Where a read or write chain, or the connection check, stands.
    enum class ChainState {
        Starting,       // the next step sends the chain's first request
        AwaitingReply,  // a request of the chain is out; its reply re-enters
        Idle            // no chain of this kind runs
    };
    // Where a commit to flash stands.
    enum class CommitState {
        Starting,        // the next step writes the save request to register 511
        RequestWritten,  // the save request is out
        PollingResult,   // reading register 511 until it shows the save done
        ReadingTorque,   // the save was not confirmed: reading register 477
        Idle
    };

    void queueRead(int count, int address);
    void queueWrite(int count, int address);
    void queueMultipleReads(const QList<std::pair<int, int> >& requests);
    void queueMultipleWrites(const QList<std::pair<int, int> >& requests);
    void queueReadHelper();
    // Links the signals that start a waiting read queue (the chain starts
    // on the next of them once the link is idle).
    void linkReadQueue();
    void queueWriteHelper();
    bool sendWriteRequest(const std::pair<int, int>& request);
    bool writeWords(int address, const QList<int>& words);
    void writeError();
    // A write may go to the controller: every register is a command, or the
    // controller is not one that may be another than the controller
    // identified before (Kestrovaine::awaitsIdentification). Otherwise the
    // write is refused (refuseUnidentifiedWrite).
    bool mayWrite(int address, int count);
    // Queues a write that no commit follows.
    void queueUncommittedWrite(int address, int count);
    // Reports a write that was not sent because the controller has not been
    // identified (StatusNotIdentified).
    void refuseUnidentifiedWrite();
    static QString notIdentifiedMessage();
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
    // Why an operation failed, as the report tells it.
    enum class FailureCause {
        Refused,       // the controller answered with an exception
        CommitRefused, // every write answered, the commit's request refused
        CommitUnanswered, // every write answered, no usable answer to the commit's request
        NotCommitted,  // every request answered, the save to flash not confirmed
        MotorMayRun,   // nothing written: the discovery may still run (guard)
        Port,          // the port could not be used or was lost
        NoAnswer       // no answer that could be used
    };
    FailureCause failureCause() const;
    QString failureMessage(const QString& what, FailureCause cause) const;
    // Which request of the commit in flight went unanswered, as one clause.
    QString unansweredCommitText() const;
    void setAutotuneTestState(KestrovaineCom::AutotuneTestState state);
    // The reply buffer in hex, the access code's word masked.
    QString replyHex() const;
    void storeReadWords();
    void markWrittenWords();
    // Follows the reads of 481 and 263 for the discovery guard.
    void noteGuardedRead(int address, int word);
    // The write chain's first request, once the guard (if any) has passed.
    void startWriteRequests();
    // The guard's reads showed that the discovery may still run.
    void motorMayRunError();
    void linkReadyRead();
    void cutReadyRead();
    void cutReplyProcessed(const char* slot);

    Kestrovaine* kestrovaine;
    QString portName;
    bool ignoreConnFails = false;
    int connectionFailCount = 0;
    bool readAllQueued = false;
    QSerialPort* serialPort = nullptr;
    QByteArray replyBuffer;
    int receivedCount = -1;
    Mode mode = ModeIdle;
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
    ChainState writeChain = ChainState::Idle;
    QList<std::pair<int, int> > writeQueue;
    // Queued writes (count, first address) that make no commit follow.
    QList<std::pair<int, int> > uncommittedWrites;
    // Of those, the ones that send given words: (request, words).
    QList<std::pair<std::pair<int, int>, QList<int> > > givenWordWrites;
    int flashPollCount = 0;
    bool savableWritten = false;
    // The frame of the request in flight went out (at least once).
    bool requestWentOut = false;
    ChainState connectionCheck = ChainState::Idle;
    AutotuneTestState autotuneTestState = NoTest;
    CommitState flashCommit = CommitState::Idle;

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
    // Exception code of the last reply judged, -1 when it was none.
    int exceptionCode = -1;
    // The line that names a refusal, for the report and the test log.
    QString refusalLine;
    // The exception code of the refusal the status tells of (kept while the
    // next request is on its way).
    int refusedCode = -1;
    bool readAllSucceeded = false;
    // Error reports under way: a failure met while another is being
    // reported (its box may still be open) ends quietly, without a box of
    // its own: one loss, one box.
    int reportsUnderWay = 0;
    // A fault clear's write of register 508 is queued or out: its read of
    // the fault block follows once a write chain has ended with it answered.
    bool faultClearReadPending = false;
    // The discovery guard (noteDiscoveryMayRun()): whether the state is set,
    // whether 481 has read 0 since, and which of its reads a write chain has
    // out before its writes.
    bool motorMayRun = false;
    bool discoveryEndRead = false;
    enum class GuardRead { None, Discovery, Speed };
    GuardRead guardRead = GuardRead::None;
};

#endif // KESTROVAINECOM_H
