#include "kestrovainecom.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include "commandwords.h"
#include "commitchain.h"
#include "commtimer.h"
#include "connectioncheck.h"
#include "constants.h"
#include "identityprobe.h"
#include "identitystep.h"
#include "kestrovaine.h"
#include "kestrovainecomchannel.h"
#include "logger.h"
#include "modbusframe.h"
#include "motorcheckreads.h"
#include "parameter.h"
#include "readallchain.h"
#include "writechain.h"

namespace {

// Register 509 holds the level-3 access code: its value is never shown.
constexpr int ACCESS_CODE_ADDR = 509;

} // namespace

KestrovaineCom::KestrovaineCom(Kestrovaine* kestrovaine)
    : QObject(nullptr)
    , kestrovaine(kestrovaine)
    , gate(kestrovaine)
    , level3Policy(kestrovaine)
    , channel(std::make_unique<Channel>(*this))
    , identityProbe(std::make_unique<IdentityProbe>(*channel, *kestrovaine))
    , identityStep(std::make_unique<IdentityStep>(*channel, gate, *identityProbe))
    , connectionCheck(std::make_unique<ConnectionCheck>(*channel, *kestrovaine, *identityProbe))
    , motorCheck(std::make_unique<MotorCheckReads>(*channel))
    , commitChain(std::make_unique<CommitChain>(*channel, *kestrovaine, *identityStep, *motorCheck))
    , readAllChain(std::make_unique<ReadAllChain>(*channel, *kestrovaine))
    , writeChain(std::make_unique<WriteChain>(*channel, gate, *identityStep, *motorCheck, *commitChain))
    , commandWords(std::make_unique<CommandWords>(*kestrovaine))
{
    serialPort = new QSerialPort(this);
    serialPort->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    serialPort->setParity(QSerialPort::NoParity);
    serialPort->setStopBits(QSerialPort::OneStop);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    serialPort->setDataBits(QSerialPort::Data8);

    commTimer = new CommTimer();
    devLogger = new Logger(this, kestrovaine);

    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processReadQueue);
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processReadQueue);
    connect(commTimer, &CommTimer::notifyTimeout, this, &KestrovaineCom::replyTimeUp);
    lateReplyJudge = new QTimer(this);
    lateReplyJudge->setSingleShot(true);
    lateReplyJudge->setInterval(0);
    connect(lateReplyJudge, &QTimer::timeout, this, &KestrovaineCom::endLateReplyWait);
}

KestrovaineCom::~KestrovaineCom()
{
    delete serialPort;
    delete commTimer;
    delete devLogger;
    delete testLog;
}

// ---------------------------------------------------------------------------
// Settings and state
// ---------------------------------------------------------------------------

void KestrovaineCom::setCurrentPortName(QString name)
{
    // A chain under way belongs to the controller it began with: what it has
    // still to send (the rest of a read-all, a resend, the next write) would
    // reach whatever answers on the port now chosen and mix two controllers.
    if (name != portName && (mode != ModeIdle || commitChain->running())) {
        portChangedUnderChain = true;
        // The selection moved because the port left the listing: what ends
        // is the port's loss, not a choice of the user's.
        if (!portLeavingListing.isEmpty() && portLeavingListing == portName)
            portGoneUnderChain = portName;
        // What waits in the queues now was asked of the controller left;
        // what is queued after this goes to the port chosen.
        readsBeforeSwitch = int(readQueue.size());
        writesBeforeSwitch = int(writeQueue.size());
    }
    // A read-all under way reads two controllers at the most: even one whose
    // last reply was already on its way identifies nobody.
    if (name != portName)
        readAllChain->portChanged();
    // Whatever answers on another port is a controller nothing was heard of.
    if (name != portName) {
        kestrovaine->motorState().controllerChanged();
        gate.changeMayHaveBeenMissed();
        // A late reply awaited on the port left is judged by what came.
        if (lateReplyAwaited)
            lateReplyJudge->start();
    }
    portName = name;
    portLeavingListing.clear();
}

void KestrovaineCom::portLeftListing(const QString& name)
{
    portLeavingListing = name;
}

void KestrovaineCom::enterIdle()
{
    mode = ModeIdle;
    // What waits to go on (requests queued before the change, a commit to
    // follow) belongs to the operation the port change ended.
    readsBeforeSwitch = std::min(readsBeforeSwitch, int(readQueue.size()));
    writesBeforeSwitch = std::min(writesBeforeSwitch, int(writeQueue.size()));
    if (readsBeforeSwitch == 0 && writesBeforeSwitch == 0 && !commitChain->running()) {
        portChangedUnderChain = false;
        portGoneUnderChain.clear();
    }
}

QString KestrovaineCom::getPortName() const
{
    return portName;
}

qint32 KestrovaineCom::getBaud() const
{
    return serialPort->baudRate(QSerialPort::AllDirections);
}

void KestrovaineCom::setBaud(QSerialPort::BaudRate baud)
{
    serialPort->setBaudRate(baud, QSerialPort::AllDirections);
}

int KestrovaineCom::getTimeoutTime() const
{
    return commTimer->getTimeoutTime();
}

void KestrovaineCom::setTimeoutTime(int ms)
{
    commTimer->setTimeoutTime(ms, false);
}

void KestrovaineCom::setDefaultTimeout(int ms)
{
    commTimer->setTimeoutTime(ms, true);
}

void KestrovaineCom::showHexMessage(bool show)
{
    showHex = show;
}

KestrovaineCom::Status KestrovaineCom::getStatus() const
{
    return status;
}

QString KestrovaineCom::getStatusString(Status status)
{
    switch (status) {
    case StatusSuccess:
        return QStringLiteral("Success");
    case StatusInvalidSerialPort:
        return QStringLiteral("Invalid serial port");
    case StatusTimeout:
        return QStringLiteral("Communication timeout");
    case StatusSendFailed:
        return QStringLiteral("Failed sending read message");
    case StatusControllerConnected:
        return QStringLiteral("Controller connected");
    case StatusControllerDisconnected:
        return QStringLiteral("Controller disconnected");
    case StatusRefused:
        return QStringLiteral("Request refused by the controller");
    case StatusNotSaved:
        return QStringLiteral("Not saved: the controller did not confirm writing its settings to flash");
    case StatusNotIdentified:
        return WriteGate::verdictText(WriteGate::Verdict::NotIdentified);
    case StatusMotorMayRun:
        return WriteGate::verdictText(WriteGate::Verdict::MotorMayRun);
    case StatusAnotherController:
        return QStringLiteral("Not written: another controller answers than the one read");
    case StatusIdentityUnconfirmed:
        return WriteGate::verdictText(WriteGate::Verdict::IdentityUnconfirmed);
    }
    return QStringLiteral("Unknown status");
}

QString KestrovaineCom::firmwareChangedText()
{
    return QStringLiteral("Not written: the controller's firmware has changed since it was read");
}

QString KestrovaineCom::statusText() const
{
    if (status == StatusRefused && refusedCode >= 0)
        return getStatusString(status) + QStringLiteral(": ") + ModbusFrame::exceptionText(refusedCode);
    const QString text =
        status == StatusAnotherController && refusalFirmwareChanged ? firmwareChangedText() : getStatusString(status);
    // A chain refused after its identity read tells what of it went out
    // before: that write reached the line.
    const bool afterIdentityRead = status == StatusAnotherController || status == StatusIdentityUnconfirmed;
    if (afterIdentityRead && refusalAfterWrites)
        return text + QStringLiteral(" (writes before it went out and were answered)");
    if (afterIdentityRead && refusalAfterUnansweredWrite)
        return text + QStringLiteral(" (a write before it went out unanswered: the controller it reached may hold it)");
    return text;
}

int KestrovaineCom::getMode() const
{
    return mode;
}

QString KestrovaineCom::getReplyText() const
{
    return replyText;
}

int KestrovaineCom::getExceptionCode() const
{
    return exceptionCode;
}

bool KestrovaineCom::lastReadAllSucceeded() const
{
    return readAllChain->lastSucceeded();
}

KestrovaineCom::AutotuneTestState KestrovaineCom::getAutotuneTestState() const
{
    return autotuneTestState;
}

int KestrovaineCom::getConnectionFailureCount() const
{
    return connectionCheck->failureCount();
}

QList<std::pair<int, int> > KestrovaineCom::getReadQueue() const
{
    return readQueue;
}

QList<std::pair<int, int> > KestrovaineCom::getWriteQueue() const
{
    return writeQueue;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

QByteArray KestrovaineCom::calculateCRC(const QByteArray& bytes)
{
    return ModbusFrame::crcBytes(bytes);
}

QByteArray KestrovaineCom::fillInCRC(const QByteArray& frame)
{
    return ModbusFrame::withCrc(frame);
}

bool KestrovaineCom::hasValidCRC(const QByteArray& frame)
{
    return ModbusFrame::hasValidCrc(frame);
}

QString KestrovaineCom::niceHex(const QString& hexDigits)
{
    return ModbusFrame::niceHex(hexDigits);
}

// ---------------------------------------------------------------------------
// One transaction
// ---------------------------------------------------------------------------

bool KestrovaineCom::read(int count, int address)
{
    requestCount = count;
    requestAddress = address;
    identityProbe->requestReplaced();
    const QByteArray request = ModbusFrame::readRequest(SLAVE_ADDRESS, address, count);
    replyBuffer = QByteArray(ModbusFrame::readReplySize(count), static_cast<char>(0xFF));
    receivedCount = 0;
    resendCount = 0;
    exceptionCode = -1;
    requestWentOut = false;

    if (!sendMessage(request)) {
        replyText = QStringLiteral("Failed sending read message");
        status = StatusSendFailed;
        return false;
    }
    return true;
}

QList<int> KestrovaineCom::registerWords(int count, int address) const
{
    QList<int> words;
    words.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Parameter* p = kestrovaine->getParameter(address + i);
        words.append(p ? p->getRegisterValue() : 0);
    }
    return words;
}

QList<int> KestrovaineCom::wordsOf(int index) const
{
    const std::pair<int, int>& request = writeQueue.at(index);
    const std::optional<QList<int> >& given = queuedWrites.at(index).words;
    return given ? *given : registerWords(request.first, request.second);
}

KestrovaineCom::Status KestrovaineCom::writeWords(int address, const QList<int>& words)
{
    requestCount = int(words.size());
    requestAddress = address;
    identityProbe->requestReplaced();
    const QByteArray request = ModbusFrame::writeRequest(SLAVE_ADDRESS, address, words);
    replyBuffer = QByteArray(ModbusFrame::WRITE_REPLY_SIZE, static_cast<char>(0xFF));
    receivedCount = 0;
    resendCount = 0;
    exceptionCode = -1;
    requestWentOut = false;

    const Status sent = sendFrame(request);
    if (sent == StatusSendFailed) {
        replyText = QStringLiteral("Failed sending write message");
        status = StatusSendFailed;
    }
    return sent;
}

KestrovaineCom::Sending KestrovaineCom::sendWrite(int address, const QList<int>& words)
{
    const Status sent = writeWords(address, words);
    if (sent == StatusSuccess)
        return Sending::Sent;
    if (sent == StatusSendFailed)
        return Sending::Failed;
    refuseWrite(sent);
    return Sending::Refused;
}

void KestrovaineCom::linkReadyRead()
{
    if (!readyReadLinked) {
        connect(serialPort, &QSerialPort::readyRead, this, &KestrovaineCom::readReply);
        readyReadLinked = true;
    }
}

void KestrovaineCom::cutReadyRead()
{
    if (readyReadLinked) {
        disconnect(serialPort, &QSerialPort::readyRead, this, &KestrovaineCom::readReply);
        readyReadLinked = false;
    }
}

KestrovaineCom::Status KestrovaineCom::statusOf(WriteGate::Verdict verdict)
{
    switch (verdict) {
    case WriteGate::Verdict::NotIdentified:
        return StatusNotIdentified;
    case WriteGate::Verdict::IdentityUnconfirmed:
        return StatusIdentityUnconfirmed;
    case WriteGate::Verdict::MotorMayRun:
        return StatusMotorMayRun;
    case WriteGate::Verdict::Goes:
        break;
    }
    return StatusSuccess;
}

KestrovaineCom::Status KestrovaineCom::judgeWrite(const QByteArray& frame, IdentityRule identity) const
{
    return statusOf(gate.judge(frame, identity, WriteGate::Confirmation::ReadFirst));
}

KestrovaineCom::Status KestrovaineCom::judgeWriteOf(int address, const QList<int>& words) const
{
    return judgeWrite(ModbusFrame::writeRequest(SLAVE_ADDRESS, address, words));
}

QByteArray KestrovaineCom::queuedFrame(int index) const
{
    return ModbusFrame::writeRequest(SLAVE_ADDRESS, writeQueue.at(index).second, wordsOf(index));
}

KestrovaineCom::Status KestrovaineCom::judgeQueued(int index) const
{
    // A queued write is still to be preceded by its identity read.
    return judgeWrite(queuedFrame(index));
}

bool KestrovaineCom::sendMessage(const QByteArray& message)
{
    return sendFrame(message) == StatusSuccess;
}

KestrovaineCom::Status KestrovaineCom::sendFrame(const QByteArray& message)
{
    if (portChangedUnderChain) {
        // The port was changed while this chain ran: it ends here, for that
        // reason (whatever the gate would say of the controller now chosen).
        portErrorCode = 0;
        portErrorText.clear();
        return StatusSendFailed;
    }
    // Every frame passes the gate as it goes out, whoever sends it and
    // however often: what held when it was queued may hold no longer, and a
    // write goes only right after its identity read agreed.
    const Status verdict = statusOf(gate.judge(message));
    if (verdict != StatusSuccess)
        return verdict;
    if (portName.isEmpty()) {
        // Opening a port without a name would try the device folder itself
        // and report that as the port's own failure: no port is chosen.
        portErrorCode = static_cast<int>(QSerialPort::DeviceNotFoundError);
        portErrorText = FailureReport::noPortText();
        emit comConnectError(portErrorCode, portErrorText);
        return StatusSendFailed;
    }
    serialPort->setPortName(portName);
    if (!serialPort->open(QIODevice::ReadWrite)) {
        // Keep the port's own account of the failure: closing a port that
        // never opened would replace it with "Device is not open".
        portErrorCode = static_cast<int>(serialPort->error());
        portErrorText = serialPort->errorString();
        emit comConnectError(portErrorCode, portErrorText);
        if (serialPort->isOpen())
            serialPort->close();
        return StatusSendFailed;
    }
    portErrorCode = 0;
    portErrorText.clear();
    serialPort->clearError();

    // A late byte of an earlier reply may still wait in the driver: drop it
    // so that it cannot land in front of this reply.
    serialPort->clear(QSerialPort::Input);
    serialPort->readAll();

    linkReadyRead();

    commTimer->setLastMsg(message);
    requestWentOut = true;
    const qint64 written = serialPort->write(message);
    if (written != message.size()) {
        if (serialPort->error() != QSerialPort::NoError) {
            portErrorCode = static_cast<int>(serialPort->error());
            portErrorText = serialPort->errorString();
        }
        cutReadyRead();
        serialPort->close();
        return StatusSendFailed;
    }
    // Hand the frame to the driver now rather than at the next turn of the
    // event loop, so the reply window starts with the frame on its way.
    serialPort->flush();
    awaitingReply = true;
    commTimer->startTimer();
    return StatusSuccess;
}

void KestrovaineCom::readReply()
{
    const QByteArray data = serialPort->readAll();
    for (char c : data) {
        if (receivedCount < 0 || receivedCount >= replyBuffer.size())
            break;
        replyBuffer[receivedCount] = c;
        ++receivedCount;
    }
    if (lateReplyAwaited && replyWhole())
        lateReplyJudge->start();
}

bool KestrovaineCom::replyWhole() const
{
    return receivedCount >= replyBuffer.size()
           || ModbusFrame::exceptionCode(commTimer->getLastMsg(), replyBuffer.left(qMax(receivedCount, 0))) >= 0;
}

void KestrovaineCom::replyTimeUp()
{
    if (lateReplyAwaited) {
        endLateReplyWait();
        return;
    }
    if (!awaitLateReply())
        handleReply();
}

bool KestrovaineCom::awaitLateReply()
{
    // Only the check's read of the live block, on an open port.
    if (!connectionCheck->awaitingReply() || identityProbe->readOut() || !readyReadLinked || !serialPort->isOpen()
        || replyWhole())
        return false;
    lateReplyAwaited = true;
    commTimer->startTimer();
    return true;
}

void KestrovaineCom::endLateReplyWait()
{
    if (!lateReplyAwaited)
        return;
    commTimer->stopTimer();
    const bool asked = std::exchange(askedDuringLateReply, false);
    handleReply();
    // A request asked during the wait goes now, as it would have had the
    // check ended when its time was first up.
    if (asked) {
        processReadQueue();
        processWriteQueue();
    }
}

void KestrovaineCom::requestAsked()
{
    if (!lateReplyAwaited)
        return;
    askedDuringLateReply = true;
    lateReplyJudge->start();
}

void KestrovaineCom::storeReadWords()
{
    kestrovaine->beginReplyStore();
    for (int i = 0; i < requestCount; ++i) {
        const int address = requestAddress + i;
        const Parameter* p = kestrovaine->getParameter(address);
        if (p) {
            const int word = ModbusFrame::replyWord(replyBuffer, i, p->isSigned());
            kestrovaine->storeReadWord(address, word);
            followReadWord(address, word);
        }
        createDevMessage(i, !showHex);
        if (autotuneTestState != NoTest && testLog)
            testLog->write(address, i == 0, true);
    }
    kestrovaine->endReplyStore();
    createDevMessage(0, showHex);
}

void KestrovaineCom::markWrittenWords()
{
    // The controller's working memory now holds what the frame carried
    // (Kestrovaine::storeWrittenWord); its flash only once a commit is
    // confirmed. The lines of the reply give the words the frame carried,
    // not what the registers show now.
    const QByteArray frame = commTimer->getLastMsg();
    for (int i = 0; i < requestCount; ++i) {
        const int address = requestAddress + i;
        const Parameter* p = kestrovaine->getParameter(address);
        if (i >= ModbusFrame::requestWordCount(frame)) {
            createDevMessage(i, !showHex);
            if (autotuneTestState != NoTest && testLog)
                testLog->write(address, i == 0, false);
            continue;
        }
        const int word = ModbusFrame::requestWord(frame, i, p && p->isSigned());
        if (p)
            kestrovaine->storeWrittenWord(address, word);
        followWrittenWord(address, word);
        chainWroteSomething = true;
        commandWords->answered(address);
        if (!showHex)
            emit replyMessageCreated(devLogger->formatDevSentWord(address, i == 0, word));
        if (autotuneTestState != NoTest && testLog)
            testLog->writeSentWord(address, i == 0, word);
    }
    createDevMessage(0, showHex);
}

QString KestrovaineCom::replyHex() const
{
    QString hex = ModbusFrame::hexText(replyBuffer);
    // A read that covers the access code shows its word masked.
    const int index = ACCESS_CODE_ADDR - requestAddress;
    if (mode == ModeRead && index >= 0 && index < requestCount && replyBuffer.size() >= 5 + 2 * requestCount) {
        // Byte k of the buffer starts at column 3k of the hex text.
        hex.replace(3 * (3 + 2 * index), 5, QStringLiteral("** **"));
    }
    return hex;
}

void KestrovaineCom::handleReply()
{
    awaitingReply = false;
    lateReplyAwaited = false;
    lateReplyJudge->stop();

    // A failure the port itself noticed during the transaction is kept for
    // the report before closing clears the picture.
    if (serialPort->isOpen() && serialPort->error() != QSerialPort::NoError) {
        portErrorCode = static_cast<int>(serialPort->error());
        portErrorText = serialPort->errorString();
    }
    cutReadyRead();
    serialPort->close();

    const bool inCheck = connectionCheck->awaitingReply();
    // A reply counts only when it answers this request: its slave, function
    // code and length (byte count, or echoed address and count) must match.
    // Anything else is treated like a garbled reply and asked again.
    const QByteArray request = commTimer->getLastMsg();
    const ModbusFrame::Verdict verdict = ModbusFrame::judgeReply(request, replyBuffer, ModbusFrame::Checking::Strict);
    // An exception reply is shorter than the reply the request expects; it
    // is found at the front of what arrived.
    exceptionCode = ModbusFrame::exceptionCode(request, replyBuffer.left(qMax(receivedCount, 0)));

    if (verdict == ModbusFrame::Verdict::ExceptionReply) {
        replyText = QStringLiteral("ERROR: Invalid address or number parameters. Reply: ")
                    + ModbusFrame::hexText(replyBuffer) + QStringLiteral("\n");
        refusalLine = QStringLiteral("REFUSED - ") + ModbusFrame::exceptionText(exceptionCode)
                      + QStringLiteral(" - Reply: ") + ModbusFrame::hexText(replyBuffer);
        status = inCheck ? StatusControllerDisconnected : StatusInvalidSerialPort;
    } else if (verdict == ModbusFrame::Verdict::Accepted) {
        status = inCheck ? StatusControllerConnected : StatusSuccess;
        if (identityProbe->readOut()) {
            identityProbe->judgeReply();
            // The check found another controller than the one identified.
            if (inCheck && identityProbe->differs())
                status = StatusControllerDisconnected;
        } else if (mode == ModeRead) {
            // Any other read of an identity register (the user's, a chain's)
            // is judged like the probe's, against the identity recorded (which
            // storing the words does not change): one that disagrees with the
            // controller identified is another controller, which is read
            // whole. The words are stored first, as any read's (what follows
            // them, a firmware check's report, runs before the connection
            // ends). (A read-all judges which controller it read at its end.)
            const bool another = !readAllChain->queued() && identityProbe->replyDiffers();
            storeReadWords();
            if (another)
                anotherControllerAnswers();
        }
        else if (mode == ModeWrite)
            markWrittenWords();
        replyText = QStringLiteral("SUCCESS - Reply: ") + replyHex() + QStringLiteral("\n");
        // A controller that answered after being asked again goes on at the
        // normal pace.
        if (resendCount > 0)
            commTimer->resetTime();
    } else if (exceptionCode >= 0) {
        // The controller is there and refused the request: a definite
        // answer, never asked again (a connection check too: a controller
        // that refuses is still connected).
        refusedCode = exceptionCode;
        refusalLine = QStringLiteral("REFUSED - ") + ModbusFrame::exceptionText(exceptionCode)
                      + QStringLiteral(" - Reply: ")
                      + ModbusFrame::hexText(replyBuffer.left(ModbusFrame::EXCEPTION_REPLY_SIZE));
        replyText = refusalLine + QStringLiteral("\n");
        status = StatusRefused;
        if (resendCount > 0)
            commTimer->resetTime();
    } else if (!inCheck) {
        status = StatusTimeout;
        // A reply that did not come is a silence: another controller may
        // have taken the place of the one identified meanwhile.
        gate.changeMayHaveBeenMissed();
        const Status resent = resend();
        if (resent == StatusSuccess) {
            writeMessageToLog(replyText);
            return;
        }
        if (resent == StatusIdentityUnconfirmed) {
            if (readIdentityBeforeResend())
                return;
            // The identity read could not be sent: the write is not sent
            // again either.
            commTimer->resetTime();
            replyText = QStringLiteral("Failed sending write message");
            status = StatusSendFailed;
        } else if (isGateVerdict(resent)) {
            refuseResend(resent);
            return;
        }
    } else {
        // In a check, no valid reply came. Of its live block, that fails the
        // check. Of its identity read, after the live block was answered, it
        // leaves the identity unconfirmed and nothing more: the check's
        // verdict (ConnectionCheck) counts the controller there.
        status = identityProbe->readOut() ? StatusTimeout : StatusControllerDisconnected;
        gate.changeMayHaveBeenMissed();
        writeMessageToLog(replyText);
    }
    transactionEnded();
}

void KestrovaineCom::transactionEnded()
{
    if (writeAwaitingResend) {
        continueResendAfterIdentity();
        return;
    }
    emit replyProcessed();
}

bool KestrovaineCom::readIdentityBeforeResend()
{
    // The write's doubled reply time stays for its resend; the identity
    // read in between keeps it too.
    writeAwaitingResend = WriteAwaitingResend{ commTimer->getLastMsg(), requestCount, requestAddress, resendCount };
    if (identityStep->before(writeAwaitingResend->frame) != IdentityStep::Outcome::Reading) {
        restoreWriteAwaitingResend();
        status = StatusSendFailed;
        return false;
    }
    return true;
}

void KestrovaineCom::announceResend()
{
    // A request sent again after its reply did not come in time.
    ++resendCount;
    replyText = QStringLiteral("TIMEOUT   - Timeout may be too short: ") + QString::number(commTimer->getTimeoutTime())
                + QStringLiteral("\n");
    emit timeoutOccured();
}

void KestrovaineCom::restoreWriteAwaitingResend()
{
    if (!writeAwaitingResend)
        return;
    const WriteAwaitingResend write = *std::exchange(writeAwaitingResend, std::nullopt);
    mode = ModeWrite;
    commTimer->setLastMsg(write.frame);
    requestCount = write.count;
    requestAddress = write.address;
    resendCount = write.resends;
    replyBuffer = QByteArray(ModbusFrame::WRITE_REPLY_SIZE, static_cast<char>(0xFF));
    receivedCount = 0;
    exceptionCode = -1;
    requestWentOut = true;
}

void KestrovaineCom::continueResendAfterIdentity()
{
    // Another controller, or a refused read: the write went out once, to
    // this controller or the one before, and is not sent again.
    const IdentityStep::Outcome outcome = identityStep->step([this]() {
        restoreWriteAwaitingResend();
        commTimer->resetTime();
        followUnansweredWrite();
    });
    if (outcome == IdentityStep::Outcome::Reading || outcome == IdentityStep::Outcome::Refused)
        return;
    restoreWriteAwaitingResend();
    if (outcome == IdentityStep::Outcome::Confirmed) {
        const Status sent = sendFrame(commTimer->getLastMsg());
        if (sent == StatusSuccess) {
            announceResend();
            writeMessageToLog(replyText);
            return;
        }
        commTimer->resetTime();
        if (isGateVerdict(sent)) {
            refuseResend(sent);
            return;
        }
        replyText = QStringLiteral("Failed sending write message");
        status = StatusSendFailed;
    } else {
        // Neither the write nor the identity read was answered (or the
        // identity read could not be sent again): the write ends so.
        commTimer->resetTime();
        if (status == StatusSendFailed)
            replyText = QStringLiteral("Failed sending write message");
        else
            status = StatusTimeout;
    }
    emit replyProcessed();
}

KestrovaineCom::Status KestrovaineCom::resend()
{
    // Each resend waits twice as long as the one before; once that would go
    // past the maximum (8 x base) the request ends as a timeout.
    const int current = commTimer->getTimeoutTime();
    if (commTimer->exceedsMaxTime() || static_cast<qint64>(current) * 2 > commTimer->getMaxTime()) {
        commTimer->resetTime();
        return StatusTimeout;
    }
    // A write of the discovery's command is not sent again: its frame may
    // have reached the controller and started a discovery, and while the
    // motor may run nothing is written. The controller did not answer: the
    // request ends as a timeout, as one whose resends ran out, and its error
    // report follows it as unanswered (followUnansweredWrite(): the words it
    // carried, and the motor that may run) before anything else is sent.
    if (WriteGate::writesDiscoveryCommand(commTimer->getLastMsg())) {
        commTimer->resetTime();
        return StatusTimeout;
    }
    commTimer->setTimeoutTime(current * 2, false);

    receivedCount = 0;
    // A write goes again only once the identity registers, read again, have
    // agreed (readIdentityBeforeResend()): the reply that did not come may
    // hide another controller.
    if (gate.judge(commTimer->getLastMsg()) == WriteGate::Verdict::IdentityUnconfirmed)
        return StatusIdentityUnconfirmed;
    const Status sent = sendFrame(commTimer->getLastMsg());
    if (sent == StatusSuccess) {
        announceResend();
        return StatusSuccess;
    }
    replyText = WriteGate::writesSomething(commTimer->getLastMsg()) ? QStringLiteral("Failed sending write message")
                                                                    : QStringLiteral("Failed sending read message");
    commTimer->resetTime();
    status = StatusSendFailed;
    return sent;
}

void KestrovaineCom::createDevMessage(int index, bool emitIt)
{
    if (!emitIt)
        return;
    QString text;
    if (showHex)
        text = replyHex() + QStringLiteral("\n");
    else
        text = devLogger->formatDevMessage(requestAddress + index, index == 0, mode == ModeRead);
    emit replyMessageCreated(text);
}

void KestrovaineCom::writeMessageToLog(const QString& text)
{
    if (autotuneTestState != NoTest && testLog) {
        QString copy = text;
        testLog->write(copy);
    }
}

// ---------------------------------------------------------------------------
// Connection check
// ---------------------------------------------------------------------------

void KestrovaineCom::checkConnection()
{
    connectionCheck->start();
}

void KestrovaineCom::checkConnectionWrapper()
{
    connectionCheck->step();
}

void KestrovaineCom::anotherControllerAnswers()
{
    endConnection(ConnectionEnd::AnotherController);
}

void KestrovaineCom::reportControllerLost()
{
    endConnection(ConnectionEnd::Lost);
}

void KestrovaineCom::endConnection(ConnectionEnd why, QList<std::pair<int, int> >* refusedChain, bool* usersRequest)
{
    gate.changeMayHaveBeenMissed();
    if (why == ConnectionEnd::AnotherController) {
        // The controller identified and what was seen of its motor are
        // forgotten: whatever answers is found and read whole before
        // anything is written to it.
        kestrovaine->motorState().controllerChanged();
        kestrovaine->controllerLost();
    } else if (!writeQueue.isEmpty()) {
        // A write queued before the loss (Save pressed while the failing
        // checks ran) would otherwise start on this very signal: it ends
        // here, with its error, and never goes out after the loss.
        writeChain->stop();
        reportFailure(QStringLiteral("Write Fail"), QStringLiteral("write"), FailedChain::Write);
    }
    // The chain that found it ends before anyone is told, so that what the
    // telling starts is not ended with it.
    if (refusedChain && usersRequest)
        endChainInFlight(refusedChain, usersRequest);
    emit controllerDisconnected();
}

// ---------------------------------------------------------------------------
// Fault clear, port hand-over
// ---------------------------------------------------------------------------

void KestrovaineCom::setCommandWord(int address, int raw)
{
    commandWords->set(address, raw);
}

void KestrovaineCom::clearFaults()
{
    setCommandWord(FAULT_CLEAR_ADDR, 1);
    // The read that shows the cleared faults is queued only when the write
    // has been answered (end of the write chain): queued now, a read chain
    // already running (the Dashboard's block read) would take it before the
    // waiting write and show the old faults. If the write fails, the read
    // goes with it.
    faultClearReadPending = true;
    oneWrite(FAULT_CLEAR_ADDR);
}

void KestrovaineCom::clearCloseIfOpen()
{
    // The port is handed over (to the firmware updater, or let go after a
    // controller failed the firmware check). Whatever the link had under way
    // ends here, quietly: the request in flight was cut off by the hand-over,
    // not left unanswered by the controller, so no reply is processed, no
    // failure is reported and nothing of it goes out later. The next request
    // starts afresh on the port chosen then.
    commTimer->stopTimer();
    commTimer->resetTime();
    readErrorPending = false;
    lateReplyAwaited = false;
    askedDuringLateReply = false;
    lateReplyJudge->stop();
    // A write that went out and was not answered (or whose identity read
    // before its resend is out) may or may not have reached the controller.
    const bool writeUnanswered =
        writeAwaitingResend.has_value()
        || (awaitingReply && requestWentOut && ModbusFrame::functionOf(commTimer->getLastMsg()) == 0x10);
    restoreWriteAwaitingResend();
    if (writeUnanswered)
        followUnansweredWrite();
    awaitingReply = false;
    identityProbe->requestReplaced();
    if (serialPort->isOpen())
        serialPort->clear(QSerialPort::AllDirections);
    cutReadyRead();
    serialPort->close();

    // Every chain ends without a word more.
    cutReplyProcessed(&KestrovaineCom::readWrapper);
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    const bool writesEnded = !writeQueue.isEmpty() || !writeChain->idle() || commitChain->running();
    writeChain->stop();
    motorCheck->cancel();
    commitChain->stop();
    connectionCheck->portHandedOver();
    readChain = ChainState::Idle;
    readQueue.clear();
    // A command register whose write dies unsent shows what it showed before.
    commandWords->restore(writeQueue);
    dropQueuedWrites();
    faultClearReadPending = false;
    enterIdle();
    // Nobody watches the controller while another holds the port.
    gate.changeMayHaveBeenMissed();
    kestrovaine->queuedReadsDied();
    if (writesEnded)
        emit enableSaveButtons(true);
    // A read-all cut short identifies nobody; it ends with the link at rest.
    readAllChain->portHandedOver();
}

// ---------------------------------------------------------------------------
// The motor's state
// ---------------------------------------------------------------------------

void KestrovaineCom::followReadWord(int address, int word)
{
    kestrovaine->motorState().followRead(address, word);
}

void KestrovaineCom::followWrittenWord(int address, int word)
{
    kestrovaine->motorState().followWritten(address, word);
}

void KestrovaineCom::followUnansweredWrite()
{
    // The words the frame carried: the controller may hold them or not.
    const QByteArray sentFrame = commTimer->getLastMsg();
    QList<int> sentWords;
    for (int i = 0; i < std::min(requestCount, ModbusFrame::requestWordCount(sentFrame)); ++i) {
        const Parameter* p = kestrovaine->getParameter(requestAddress + i);
        sentWords.append(ModbusFrame::requestWord(sentFrame, i, p && p->isSigned()));
    }
    kestrovaine->writeUnanswered(requestAddress, sentWords);
    chainWriteUnanswered = true;
    // The controller may have taken the command.
    if (WriteGate::writesDiscoveryCommand(sentFrame))
        kestrovaine->motorState().discoveryWriteUnanswered();
}

// ---------------------------------------------------------------------------
// Autotune logging
// ---------------------------------------------------------------------------

void KestrovaineCom::startAutotune(KestrovaineCom::AutotuneTestState state)
{
    if (state == StaticTest || state == DynamicTest)
        setAutotuneTestState(state);
}

void KestrovaineCom::haltLog()
{
    setAutotuneTestState(NoTest);
}

void KestrovaineCom::setAutotuneTestState(KestrovaineCom::AutotuneTestState state)
{
    if (autotuneTestState != NoTest && state == NoTest && testLog) {
        QString text = QStringLiteral("End of Test");
        testLog->write(text);
        delete testLog;
        testLog = nullptr;
    }
    if (autotuneTestState == NoTest && state != NoTest && !testLog) {
        testLog = new Logger(this, state == StaticTest ? QStringLiteral("static") : QStringLiteral("dynamic"),
                             kestrovaine);
    }
    autotuneTestState = state;
}
