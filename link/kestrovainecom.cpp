#include "kestrovainecom.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include "commtimer.h"
#include "constants.h"
#include "kestrovaine.h"
#include "logger.h"
#include "modbusframe.h"
#include "parameter.h"

namespace {

const char* const ADVICE_TEXT =
    "\n\nIf this error continues to reappear and the connection has been checked, please go to "
    "File->Preferences->Communication Speed, double the 'Communication Timeout' time, and try again."
    "\n\nIf that does not resolve the issue, it is likely that the CRC check is failing (data coming "
    "from the controller is corrupted), likely due to using a noisy power supply or electromagnetic "
    "interference.Try using a battery instead of a power supply, reducing cable length, checking "
    "connections, and straightening any loops of cable";

// The port's account of a request made while the port box is empty.
const char* const NO_PORT_TEXT = "No serial port is chosen";

// Registers of the connection check (the live block).
constexpr int CHECK_FIRST_ADDR = 258;
constexpr int CHECK_COUNT = 42;

// The committed value the controller shows in register 511.
constexpr int FLASH_SAVE_REQUEST = 32767;
constexpr int FLASH_SAVE_DONE = 4096;
constexpr int FLASH_POLL_RETRIES = 9;

// Register 509 holds the level-3 access code: its value is never shown.
constexpr int ACCESS_CODE_ADDR = 509;

} // namespace

KestrovaineCom::KestrovaineCom(Kestrovaine* kestrovaine)
    : QObject(nullptr)
    , kestrovaine(kestrovaine)
    , gate(kestrovaine)
    , level3Policy(kestrovaine)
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
    connect(commTimer, &CommTimer::notifyTimeout, this, &KestrovaineCom::handleReply);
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
    if (name != portName && (mode != ModeIdle || flashCommit != CommitState::Idle)) {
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
    if (name != portName && readAllQueued)
        readAllPortChanged = true;
    // Whatever answers on another port is a controller nothing was heard of.
    if (name != portName)
        kestrovaine->motorState().controllerChanged();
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
    if (readsBeforeSwitch == 0 && writesBeforeSwitch == 0 && flashCommit == CommitState::Idle) {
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
        return QStringLiteral("Not written: the controller could not be read yet");
    case StatusMotorMayRun:
        return QStringLiteral("Not written: the motor may still be running");
    }
    return QStringLiteral("Unknown status");
}

QString KestrovaineCom::statusText() const
{
    if (status == StatusRefused && refusedCode >= 0)
        return getStatusString(status) + QStringLiteral(": ") + ModbusFrame::exceptionText(refusedCode);
    return getStatusString(status);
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
    return readAllSucceeded;
}

KestrovaineCom::AutotuneTestState KestrovaineCom::getAutotuneTestState() const
{
    return autotuneTestState;
}

int KestrovaineCom::getConnectionFailureCount() const
{
    return connectionFailCount;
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
    probeOut = false;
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

bool KestrovaineCom::write(int count, int address)
{
    return writeWords(address, registerWords(count, address)) == StatusSuccess;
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
    probeOut = false;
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
    case WriteGate::Verdict::MotorMayRun:
        return StatusMotorMayRun;
    case WriteGate::Verdict::Goes:
        break;
    }
    return StatusSuccess;
}

KestrovaineCom::Status KestrovaineCom::judgeWrite(const QByteArray& frame, IdentityRule identity) const
{
    return statusOf(gate.judge(frame, identity));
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
    return judgeWrite(queuedFrame(index));
}

bool KestrovaineCom::sendMessage(const QByteArray& message)
{
    return sendFrame(message) == StatusSuccess;
}

KestrovaineCom::Status KestrovaineCom::sendFrame(const QByteArray& message)
{
    // Every frame passes the gate as it goes out, whoever sends it and
    // however often: what held when it was queued may hold no longer.
    const Status verdict = judgeWrite(message);
    if (verdict != StatusSuccess)
        return verdict;
    if (portChangedUnderChain) {
        // The port was changed while this chain ran: it ends here.
        portErrorCode = 0;
        portErrorText.clear();
        return StatusSendFailed;
    }
    if (portName.isEmpty()) {
        // Opening a port without a name would try the device folder itself
        // and report that as the port's own failure: no port is chosen.
        portErrorCode = static_cast<int>(QSerialPort::DeviceNotFoundError);
        portErrorText = QString::fromLatin1(NO_PORT_TEXT);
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
        commandWordsBefore.remove(address);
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

    // A failure the port itself noticed during the transaction is kept for
    // the report before closing clears the picture.
    if (serialPort->isOpen() && serialPort->error() != QSerialPort::NoError) {
        portErrorCode = static_cast<int>(serialPort->error());
        portErrorText = serialPort->errorString();
    }
    cutReadyRead();
    serialPort->close();

    const bool inCheck = (connectionCheck == ChainState::AwaitingReply);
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
        if (probeOut) {
            judgeProbeReply();
            // The check found another controller than the one identified.
            if (inCheck && probeDiffers)
                status = StatusControllerDisconnected;
        } else if (mode == ModeRead)
            storeReadWords();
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
        const Status resent = resend();
        if (resent == StatusSuccess) {
            writeMessageToLog(replyText);
            return;
        }
        if (isGateVerdict(resent)) {
            refuseResend(resent);
            return;
        }
    } else {
        status = StatusControllerDisconnected;
        writeMessageToLog(replyText);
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
    commTimer->setTimeoutTime(current * 2, false);

    receivedCount = 0;
    const Status sent = sendFrame(commTimer->getLastMsg());
    if (sent == StatusSuccess) {
        ++resendCount;
        replyText = QStringLiteral("TIMEOUT   - Timeout may be too short: ")
                    + QString::number(commTimer->getTimeoutTime()) + QStringLiteral("\n");
        emit timeoutOccured();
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
    return readAllQueued;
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
    linkReadQueue();
    if (mode == ModeIdle) {
        readChain = ChainState::Starting;
        readWrapper();
    }
}

void KestrovaineCom::queueWriteHelper()
{
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::controllerConnected, this, &KestrovaineCom::processWriteQueue);
    connect(this, &KestrovaineCom::controllerDisconnected, this, &KestrovaineCom::processWriteQueue);
    if (mode == ModeIdle) {
        writeChain = ChainState::Starting;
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
    if (mode == ModeIdle) {
        writeChain = ChainState::Starting;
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
            QTimer::singleShot(10, this, &KestrovaineCom::readError);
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

void KestrovaineCom::sendNextWrite()
{
    const QByteArray next = queuedFrame(0);
    // The user's writes go to the controller identified only: the chain
    // reads the identity registers first (once), so that one swapped in
    // since the last connection check gets nothing.
    if (!chainIdentityChecked && gate.identityReadFirst(next, queuedWrites.first().byUser)) {
        mode = ModeRead;
        chainIdentityReading = true;
        if (startIdentityProbe() == ProbeStep::Failed) {
            chainIdentityReading = false;
            writeError();
        }
        return;
    }
    // A write the motor's state alone holds back: the chain reads 481 and
    // 263 first (once), which may clear the state; the gate judges after.
    if (!motorChecked && gate.motorCheckFirst(next)) {
        if (stepMotorCheck() == MotorCheck::Failed)
            writeError();
        return;
    }
    mode = ModeWrite;
    QueuedWrite details;
    const std::pair<int, int> request = takeFirstWrite(&details);
    if (sendWriteRequest(request, details) == Sending::Failed)
        writeError();
}

KestrovaineCom::Sending KestrovaineCom::sendWriteRequest(const std::pair<int, int>& request,
                                                         const QueuedWrite& details)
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
            savableWritten = true;
    }
    return sent;
}

void KestrovaineCom::writeWrapper()
{
    if (writeChain == ChainState::Starting) {
        connect(this, &KestrovaineCom::replyProcessed, this, &KestrovaineCom::writeWrapper, Qt::UniqueConnection);
        if (writeQueue.isEmpty()) {
            writeError();
            return;
        }
        writeChain = ChainState::AwaitingReply;
        motorReadsSent = 0;
        motorChecked = false;
        chainIdentityReading = false;
        chainIdentityChecked = false;
        savableWritten = false;
        commitByUser = false;
        sendNextWrite();
        return;
    }
    if (writeChain != ChainState::AwaitingReply || awaitingReply)
        return;

    if (chainIdentityReading) {
        const ProbeStep step = stepIdentityProbe();
        if (step == ProbeStep::Reading)
            return;
        chainIdentityReading = false;
        if (step == ProbeStep::Differs) {
            refuseForAnotherController();
            return;
        }
        // Refused or unanswered: the chain fails as any of its requests
        // would.
        if (step != ProbeStep::Agrees) {
            writeError();
            return;
        }
        chainIdentityChecked = true;
        sendNextWrite();
        return;
    }
    if (status != StatusSuccess) {
        writeError();
        return;
    }
    if (motorReadsSent > 0) {
        const MotorCheck check = stepMotorCheck();
        motorChecked = check == MotorCheck::Done;
        if (check == MotorCheck::Failed)
            writeError();
        else if (motorChecked)
            sendNextWrite();
        return;
    }
    if (!writeQueue.isEmpty()) {
        sendNextWrite();
        return;
    }
    writeChain = ChainState::Idle;
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    if (faultClearReadPending) {
        // Waits for the end of this chain (its comSuccess, or that of the
        // commit that follows) like any read queued while the link is busy;
        // an error report empties the queue with it.
        faultClearReadPending = false;
        readQueue.append(std::make_pair(CHECK_COUNT, CHECK_FIRST_ADDR));
        linkReadQueue();
    }
    const bool commitFollows = savableWritten && autotuneTestState == NoTest;
    if (commitFollows)
        flashCommit = CommitState::Starting;
    enterIdle();
    if (commitFollows) {
        saveValuesToFlash();
    } else {
        emit enableSaveButtons(true);
        emit comSuccess();
    }
}

// ---------------------------------------------------------------------------
// Read-all and write-all
// ---------------------------------------------------------------------------

QList<std::pair<int, int> > KestrovaineCom::readAllRequests()
{
    return {
        {125, 0}, {125, 125}, {125, 250}, {125, 375}, {11, 500},
        {1, MOTOR_DISCOVERY_SPEED_ADDR}, {2, L1_FEATURES_ADDR}, {107, FEATURES_3_ADDR},
    };
}

void KestrovaineCom::readAll()
{
    if (readAllQueued)
        return;
    readAllQueued = true;
    readAllPortChanged = false;
    // Every read-all judges which controller answers.
    kestrovaine->readAllStarting();
    emit readAllStarted();

    queueMultipleReads(readAllRequests());
    connect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::finishReadAll);
    connect(this, &KestrovaineCom::comError, this, &KestrovaineCom::finishReadAll);
}

void KestrovaineCom::finishReadAll()
{
    // A chain that was already running when the read-all was queued (a write
    // or a commit) ends with its own comSuccess(); the read-all is finished
    // only when its reads have been worked off.
    if (!readQueue.isEmpty() || (readChain == ChainState::AwaitingReply && mode == ModeRead))
        return;

    disconnect(this, &KestrovaineCom::comSuccess, this, &KestrovaineCom::finishReadAll);
    disconnect(this, &KestrovaineCom::comError, this, &KestrovaineCom::finishReadAll);
    commTimer->resetTime();
    readAllSucceeded = readChainSucceeded && !readAllPortChanged;
    if (readAllSucceeded) {
        kestrovaine->setValid(true);
        checkControllerType();
        // Which controller this is, before anyone acts on the values read.
        kestrovaine->identifyController();
    } else {
        kestrovaine->readAllFailed();
    }
    readAllQueued = false;
    emit readAllComplete();
}

void KestrovaineCom::checkControllerType()
{
    const int revision = kestrovaine->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)->getRegisterValue();
    const int idAddress = revision > 5999 ? HARDWARE_VERS_V6_L1_ADDR : HARDWARE_VERS_ADDR;
    const int hardwareId = kestrovaine->getParameter(idAddress)->getRegisterValue() >> 8;

    if (revision > 5920) {
        kestrovaine->setType(kestrovaine->isHWIDValid(hardwareId) ? hardwareId : 0);
    } else {
        const double rating = kestrovaine->getParameter(CONTROLLER_OUTPUT_CURRENT_RATING)->getValue();
        const double gain = kestrovaine->getParameter(VOLTAGE_GAIN)->getValue();
        if (rating <= 80 && gain >= 27 && gain <= 28)
            kestrovaine->setType(-2);
        else if (rating >= 100 && rating < 120 && gain >= 27 && gain <= 28)
            kestrovaine->setType(-3);
        else if (rating >= 120 && rating < 140 && gain >= 31 && gain <= 33)
            kestrovaine->setType(-1);
        else
            kestrovaine->setType(0);
    }
    emit replyProcessed();
}

void KestrovaineCom::writeAll()
{
    commTimer->resetTime();

    const QMap<int, int> unsaved = kestrovaine->getUnsavedValues();
    // A protected register would only be refused while level 3 is closed:
    // it waits, unsaved, for the level to be opened.
    const QList<int> level3Held = level3Policy.heldEdits(unsaved.keys(), writesAhead());
    QList<std::pair<int, int> > runs;
    int runStart = -1;
    int runCount = 0;
    int previous = -2;
    for (auto it = unsaved.constBegin(); it != unsaved.constEnd(); ++it) {
        const int address = it.key();
        const Parameter* p = kestrovaine->getParameter(address);
        // A command register is sent only by the action that asks for it.
        if (!p || !p->isWriteable() || Kestrovaine::isCommandRegister(address) || level3Held.contains(address)) {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runCount = 0;
            continue;
        }
        if (runCount > 0 && address == previous + 1 && runCount < MAX_WRITE_REGISTERS) {
            ++runCount;
        } else {
            if (runCount > 0)
                runs.append(std::make_pair(runCount, runStart));
            runStart = address;
            runCount = 1;
        }
        previous = address;
    }
    if (runCount > 0)
        runs.append(std::make_pair(runCount, runStart));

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
        emit level3EditsHeld(level3Held);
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
    flashCommit = CommitState::Starting;
    saveValuesToFlash();
}

void KestrovaineCom::sendSaveRequest()
{
    mode = ModeWrite;
    flashCommit = CommitState::RequestWritten;
    setCommandWord(SAVE_PARAMS_ADDR, FLASH_SAVE_REQUEST);
    // The values are written: from here on, a request of the commit that
    // cannot be sent, is refused or goes unanswered is a failed save, not a
    // failed write or read. One the gate holds back is its refusal.
    if (sendWrite(SAVE_PARAMS_ADDR, registerWords(1, SAVE_PARAMS_ADDR)) == Sending::Failed) {
        commTimer->resetTime();
        commitFailedError();
    }
}

void KestrovaineCom::saveValuesToFlash()
{
    switch (flashCommit) {
    case CommitState::Starting:
        connect(this, &KestrovaineCom::replyProcessed, this, &KestrovaineCom::saveValuesToFlash, Qt::UniqueConnection);
        if (kestrovaine->motorState().mayRun()) {
            // The motor check first, as before a write chain.
            flashCommit = CommitState::CheckingMotor;
            if (stepMotorCheck() == MotorCheck::Failed)
                commitFailedError();
            break;
        }
        sendSaveRequest();
        break;
    case CommitState::CheckingMotor: {
        if (awaitingReply)
            break;
        if (status != StatusSuccess) {
            commitFailedError();
            break;
        }
        const MotorCheck check = stepMotorCheck();
        if (check == MotorCheck::Failed)
            commitFailedError();
        else if (check == MotorCheck::Done)
            sendSaveRequest();
        break;
    }
    case CommitState::RequestWritten:
        if (awaitingReply)
            break;
        commTimer->resetTime();
        if (status != StatusSuccess) {
            commitFailedError();
            break;
        }
        mode = ModeRead;
        flashCommit = CommitState::PollingResult;
        flashPollCount = 0;
        if (!read(1, SAVE_PARAMS_ADDR))
            commitFailedError();
        break;
    case CommitState::PollingResult:
        if (awaitingReply)
            break;
        if (status != StatusSuccess) {
            // Asked again only when no usable answer came; a refusal stands.
            if (!refusedByController() && flashPollCount <= FLASH_POLL_RETRIES) {
                ++flashPollCount;
                if (!read(1, SAVE_PARAMS_ADDR))
                    commitFailedError();
            } else {
                commitFailedError();
            }
            break;
        }
        if (static_cast<int>(kestrovaine->getParameter(SAVE_PARAMS_ADDR)->getValue()) == FLASH_SAVE_DONE) {
            flashCommit = CommitState::Idle;
            enterIdle();
            cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
            // Flash holds what working memory holds.
            kestrovaine->commitConfirmed();
            emit enableSaveButtons(true);
            emit comSuccess();
            emit flashSaveComplete();
        } else {
            flashCommit = CommitState::ReadingTorque;
            if (!read(1, TORQUE_COMMAND))
                readError();
        }
        break;
    case CommitState::ReadingTorque: {
        if (awaitingReply)
            break;
        cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
        flashCommit = CommitState::Idle;
        enterIdle();
        const double torque = kestrovaine->getParameter(TORQUE_COMMAND)->getValue();
        const bool motorTurning = !qFuzzyCompare(torque + 1.0, 1.0);
        emit enableSaveButtons(true);
        emit comSuccess();
        // Either way flash holds what it held: the values written stay
        // unsaved in the device model's record.
        if (motorTurning)
            emit motorRunning();
        else
            flashSaveError();
        break;
    }
    case CommitState::Idle:
        break;
    }
}

// ---------------------------------------------------------------------------
// Connection check
// ---------------------------------------------------------------------------

void KestrovaineCom::checkConnection()
{
    if (mode != ModeIdle)
        return;
    connectionCheck = ChainState::Starting;
    checkConnectionWrapper();
}

void KestrovaineCom::checkConnectionWrapper()
{
    if (connectionCheck == ChainState::Starting) {
        connect(this, &KestrovaineCom::replyProcessed, this, &KestrovaineCom::checkConnectionWrapper, Qt::UniqueConnection);
        mode = ModeRead;
        connectionCheck = ChainState::AwaitingReply;
        if (!read(CHECK_COUNT, CHECK_FIRST_ADDR)) {
            connectionCheck = ChainState::Idle;
            enterIdle();
            cutReplyProcessed(&KestrovaineCom::checkConnectionWrapper);
            kestrovaine->motorState().controllerLost();
            reportControllerLost();
            status = StatusControllerDisconnected;
            emit replyProcessed();
        }
        return;
    }
    if (connectionCheck != ChainState::AwaitingReply || awaitingReply)
        return;

    // The check of an identified controller ends with the identity probe:
    // one swapped in with a silence shorter than the checks' period is seen
    // here.
    ProbeStep probe = ProbeStep::Agrees;
    if (probeOut)
        probe = stepIdentityProbe();
    else if (status == StatusControllerConnected && kestrovaine->isIdentified())
        probe = startIdentityProbe();
    if (probe == ProbeStep::Reading)
        return;
    const bool probeUnsent = probe == ProbeStep::Failed && status == StatusSendFailed;

    connectionCheck = ChainState::Idle;
    enterIdle();
    cutReplyProcessed(&KestrovaineCom::checkConnectionWrapper);
    if (probe == ProbeStep::Differs) {
        connectionFailCount = 0;
        status = StatusControllerDisconnected;
        anotherControllerAnswers();
    } else if (probe == ProbeStep::Agrees && status == StatusControllerConnected) {
        emit controllerConnected();
        connectionFailCount = 0;
    } else if (probe == ProbeStep::Refused || (probe == ProbeStep::Agrees && status == StatusRefused)) {
        status = StatusRefused;
        // The controller answered: it is there, and it is neither counted
        // found nor lost. Whatever waited behind this check goes ahead.
        connectionFailCount = 0;
        processWriteQueue();
        processReadQueue();
    } else {
        // A controller silent for a check may be another one, or its motor
        // may have been set turning, when it answers again.
        kestrovaine->motorState().controllerLost();
        ++connectionFailCount;
        status = StatusControllerDisconnected;
        if (connectionFailCount > 2)
            reportControllerLost();
        // The probe's read could not be sent: no reply tells the window.
        if (probeUnsent)
            emit replyProcessed();
    }
}

KestrovaineCom::ProbeStep KestrovaineCom::startIdentityProbe()
{
    probeRequests = kestrovaine->identityReads();
    probeDiffers = false;
    return sendProbeRead() ? ProbeStep::Reading : ProbeStep::Failed;
}

bool KestrovaineCom::sendProbeRead()
{
    const std::pair<int, int> request = probeRequests.takeFirst();
    const bool sent = read(request.first, request.second);
    probeOut = sent;
    return sent;
}

KestrovaineCom::ProbeStep KestrovaineCom::stepIdentityProbe()
{
    probeOut = false;
    if (probeDiffers)
        return ProbeStep::Differs;
    // A controller that refuses to tell is judged by what it does next.
    if (exceptionCode >= 0)
        return ProbeStep::Refused;
    if (status != StatusSuccess && status != StatusControllerConnected)
        return ProbeStep::Failed;
    if (probeRequests.isEmpty())
        return ProbeStep::Agrees;
    return sendProbeRead() ? ProbeStep::Reading : ProbeStep::Failed;
}

void KestrovaineCom::judgeProbeReply()
{
    QMap<int, int> words;
    for (int i = 0; i < requestCount; ++i) {
        const Parameter* p = kestrovaine->getParameter(requestAddress + i);
        words.insert(requestAddress + i, ModbusFrame::replyWord(replyBuffer, i, p && p->isSigned()));
    }
    probeDiffers = probeDiffers || !kestrovaine->identityAgrees(words);
}

void KestrovaineCom::anotherControllerAnswers()
{
    forgetController();
    emit controllerDisconnected();
}

void KestrovaineCom::forgetController()
{
    kestrovaine->motorState().controllerChanged();
    kestrovaine->controllerLost();
}

void KestrovaineCom::reportControllerLost()
{
    // A write queued before the loss (Save pressed while the failing checks
    // ran) would otherwise start on this very signal: it ends here, with
    // its error, and never goes out after the loss.
    if (!writeQueue.isEmpty()) {
        writeChain = ChainState::Idle;
        reportFailure(QStringLiteral("Write Fail"), QStringLiteral("write"), FailedChain::Write);
    }
    emit controllerDisconnected();
}

// ---------------------------------------------------------------------------
// Fault clear, port hand-over
// ---------------------------------------------------------------------------

void KestrovaineCom::setCommandWord(int address, int raw)
{
    Parameter* command = kestrovaine->getParameter(address);
    if (!command)
        return;
    if (!commandWordsBefore.contains(address))
        commandWordsBefore.insert(address, command->getRegisterValue());
    const bool wasBlocked = command->blockSignals(true);
    command->setRegisterValue(raw);
    command->blockSignals(wasBlocked);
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
    if (serialPort->isOpen()) {
        serialPort->clear(QSerialPort::AllDirections);
        cutReadyRead();
        serialPort->close();
    }
    readQueue.clear();
    dropQueuedWrites();
    faultClearReadPending = false;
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
    // The controller may have taken the command.
    if (requestAddress <= MOTOR_DISCOVER_ADDR && MOTOR_DISCOVER_ADDR < requestAddress + requestCount)
        kestrovaine->motorState().discoveryWriteUnanswered();
}

KestrovaineCom::MotorCheck KestrovaineCom::stepMotorCheck()
{
    // The gate's reads, in its order, read like any register. The gate
    // judges what follows.
    const QList<std::pair<int, int> > reads = WriteGate::motorCheckReads();
    if (motorReadsSent < reads.size()) {
        mode = ModeRead;
        const std::pair<int, int> request = reads.at(motorReadsSent++);
        return read(request.first, request.second) ? MotorCheck::Reading : MotorCheck::Failed;
    }
    motorReadsSent = 0;
    return MotorCheck::Done;
}

void KestrovaineCom::restoreCommandWords(const QList<std::pair<int, int> >& requests)
{
    for (const auto& request : requests) {
        for (int address = request.second; address < request.second + request.first; ++address) {
            if (!Kestrovaine::isCommandRegister(address))
                continue;
            const auto before = commandWordsBefore.constFind(address);
            Parameter* command = kestrovaine->getParameter(address);
            int word = 0;
            if (kestrovaine->getWorkingWord(address, word))
                command->setRegisterValue(word);
            else if (before != commandWordsBefore.cend())
                command->setRegisterValue(before.value());
            commandWordsBefore.remove(address);
        }
    }
}

// ---------------------------------------------------------------------------
// Refusals of the write gate
// ---------------------------------------------------------------------------
//
// A write the gate holds back is no failure of the link: no comError(), no
// error report; writeRefused() tells why. It meets the gate at two moments:
// when it is asked for, if the controller has not been identified
// (refusedWhenAsked(): nothing is queued, a chain in flight goes on), and as
// its frame is sent (sendWrite() for a first frame, handleReply() for a
// resend: refuseWrite() ends the request in flight). Both end in
// announceRefusal().

bool KestrovaineCom::isGateVerdict(Status status)
{
    return status == StatusNotIdentified || status == StatusMotorMayRun;
}

bool KestrovaineCom::refusedWhenAsked(const QList<std::pair<int, int> >& requests, const QList<int>& givenWords,
                                      WriteOrigin origin)
{
    const bool refused = std::any_of(requests.cbegin(), requests.cend(), [&](const std::pair<int, int>& request) {
        const QList<int> words = givenWords.isEmpty() ? registerWords(request.first, request.second) : givenWords;
        return judgeWrite(ModbusFrame::writeRequest(SLAVE_ADDRESS, request.second, words)) == StatusNotIdentified;
    });
    if (!refused)
        return false;
    // Nothing was queued: a chain in flight goes on as it was. A fault
    // clear's read waits only for a clear still queued.
    if (faultClearReadPending) {
        faultClearReadPending = std::any_of(writeQueue.cbegin(), writeQueue.cend(), [](const std::pair<int, int>& r) {
            return r.second <= FAULT_CLEAR_ADDR && FAULT_CLEAR_ADDR < r.second + r.first;
        });
    }
    announceRefusal(StatusNotIdentified, requests, origin == WriteOrigin::User);
    if (writeChain == ChainState::Idle && flashCommit == CommitState::Idle)
        emit enableSaveButtons(true);
    return true;
}

void KestrovaineCom::refuseWrite(Status why)
{
    const bool inCommit = flashCommit != CommitState::Idle;
    const std::pair<int, int> current(requestCount, requestAddress);
    QList<std::pair<int, int> > refused{current};
    bool usersRequest = inCommit ? commitByUser : requestByUser;
    // A resend held back: its frame went out before and was never answered.
    if (requestWentOut)
        followUnansweredWrite();
    // The queued writes the gate refuses as well die with this one; a
    // close of the access level still goes.
    takeRefusedWrites(&refused, &usersRequest);
    endRefusedChain(why, refused, usersRequest);
}

void KestrovaineCom::takeRefusedWrites(QList<std::pair<int, int> >* refused, bool* usersRequest)
{
    QList<std::pair<int, int> > goOn;
    QList<QueuedWrite> goOnDetails;
    for (int i = 0; i < writeQueue.size(); ++i) {
        if (judgeQueued(i) == StatusSuccess) {
            goOn.append(writeQueue.at(i));
            goOnDetails.append(queuedWrites.at(i));
            continue;
        }
        refused->append(writeQueue.at(i));
        *usersRequest = *usersRequest || queuedWrites.at(i).byUser;
    }
    writeQueue = goOn;
    queuedWrites = goOnDetails;
    faultClearReadPending = false;
}

void KestrovaineCom::endRefusedChain(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest)
{
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    writeChain = ChainState::Idle;
    motorReadsSent = 0;
    flashCommit = CommitState::Idle;
    enterIdle();
    announceRefusal(why, refused, usersRequest);
    emit enableSaveButtons(true);
    // What waited behind the refused chain goes ahead.
    processWriteQueue();
    processReadQueue();
}

void KestrovaineCom::refuseForAnotherController()
{
    // Nothing the chain holds goes out to the controller now answering: the
    // gate refuses it all once the controller identified is forgotten (a
    // close of the access level still goes), and the window learns of the
    // other controller before it is told of the refusal.
    forgetController();
    QList<std::pair<int, int> > refused;
    bool usersRequest = false;
    takeRefusedWrites(&refused, &usersRequest);
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    writeChain = ChainState::Idle;
    motorReadsSent = 0;
    enterIdle();
    // The rest of anotherControllerAnswers(): what answers is found and read
    // whole before anything is written to it.
    emit controllerDisconnected();
    endRefusedChain(StatusNotIdentified, refused, usersRequest);
}

void KestrovaineCom::refuseResend(Status why)
{
    // As for any resend that could not be sent, replyProcessed() tells that
    // nothing more of the request went out; its chain learns the refusal
    // from refuseWrite(), not as a failed reply.
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    emit replyProcessed();
    refuseWrite(why);
}

QString KestrovaineCom::refusalText(Status why) const
{
    return QStringLiteral("NOT WRITTEN - ") + (why == StatusMotorMayRun ? gate.motorReport() : getStatusString(why));
}

void KestrovaineCom::announceRefusal(Status why, const QList<std::pair<int, int> >& refused, bool usersRequest)
{
    status = why;
    lastRefused = refused;
    replyText = refusalText(why);
    writeMessageToLog(replyText);
    // Nothing of the refused requests stays behind: a command shows what
    // the controller holds again.
    restoreCommandWords(refused);
    emit writeRefused(why, usersRequest);
}

// ---------------------------------------------------------------------------
// Error reports
// ---------------------------------------------------------------------------

void KestrovaineCom::readError()
{
    readErrorPending = false;
    readChain = ChainState::Idle;
    // The reads of a commit belong to the write that started it.
    const FailedChain chain = flashCommit != CommitState::Idle ? FailedChain::Write : FailedChain::Read;
    reportFailure(QStringLiteral("Read Fail"), QStringLiteral("read"), chain);
}

void KestrovaineCom::writeError()
{
    writeChain = ChainState::Idle;
    motorReadsSent = 0;
    reportFailure(QStringLiteral("Write Fail"), QStringLiteral("write"), FailedChain::Write);
}

void KestrovaineCom::commitFailedError()
{
    // The values were written and answered; the controller refused the
    // save to flash itself or the read that tells its outcome, or left one
    // of them unanswered, or the port failed on the way.
    reportFailure(QStringLiteral("Save to Flash Fail"), QStringLiteral("save"), FailedChain::Write);
}

bool KestrovaineCom::refusedByController() const
{
    return (status == StatusRefused || status == StatusInvalidSerialPort) && exceptionCode >= 0;
}

void KestrovaineCom::flashSaveError()
{
    // Every request of the commit was answered: the controller is there and
    // did not save.
    status = StatusNotSaved;
    reportFailure(QStringLiteral("Save to Flash Fail"), QStringLiteral("save"), FailedChain::Write);
}

namespace {

// Port errors that mean the port itself is gone: unplugged, or taken away by
// the system while in use.
bool portWasLost(int code)
{
    switch (code) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
        return true;
    default:
        return false;
    }
}

} // namespace

KestrovaineCom::FailureCause KestrovaineCom::failureCause() const
{
    if (portChangedUnderChain)
        return portGoneUnderChain.isEmpty() ? FailureCause::PortChanged : FailureCause::PortGone;
    if (status == StatusNotSaved)
        return FailureCause::NotCommitted;
    // Only the request to save, or to tell the save's outcome, failed: what
    // was written is in the controller.
    const bool commitRequest =
        flashCommit == CommitState::RequestWritten || flashCommit == CommitState::PollingResult;
    if (refusedByController())
        return commitRequest ? FailureCause::CommitRefused : FailureCause::Refused;
    if (portErrorCode != 0)
        return FailureCause::Port;
    return commitRequest ? FailureCause::CommitUnanswered : FailureCause::NoAnswer;
}

QString KestrovaineCom::failureMessage(const QString& what, FailureCause cause) const
{
    const QString couldNot = QStringLiteral("Could not ") + what + QStringLiteral(" parameter(s) requested.");
    // What to check when the controller gave no answer at all.
    const QString noAnswerAdvice =
        QStringLiteral("\n\nThis is likely a disconnection between the controller and your computer.\n")
        + QStringLiteral("Ensure your controller is: \n")
        + QStringLiteral("  - Not running while you're trying to save parameters or autotune\n")
        + QStringLiteral("  - Connected correctly to the power source\n")
        + QStringLiteral("  - Connected correctly to the serial cord\n")
        + QStringLiteral("  - Connected correctly to the computer\n")
        + QStringLiteral("\nand please try again.") + QString::fromLatin1(ADVICE_TEXT);
    if (cause == FailureCause::CommitUnanswered) {
        return QStringLiteral("Save not confirmed. ") + couldNot + QStringLiteral("\n") + unansweredCommitText()
               + QStringLiteral(". It holds the values written for now and may lose them when it is switched off.")
               + QStringLiteral("\nError code: 0 - Timeout Error")
               + QStringLiteral("\n\nThe values stay marked as unsaved (**).") + noAnswerAdvice;
    }
    if (cause == FailureCause::NotCommitted || cause == FailureCause::CommitRefused) {
        QString why = QStringLiteral("The controller answered, but did not confirm writing its settings to flash.");
        QString answer;
        if (cause == FailureCause::CommitRefused) {
            why = flashCommit == CommitState::RequestWritten
                      ? QStringLiteral("The values were written, but the controller refused to write its "
                                       "settings to flash.")
                      : QStringLiteral("The values were written, but the controller refused to tell whether it "
                                       "wrote its settings to flash.");
            answer = QStringLiteral("\nController's answer: ") + ModbusFrame::exceptionText(exceptionCode);
        }
        return QStringLiteral("Save not confirmed. ") + couldNot + QStringLiteral("\n") + why
               + QStringLiteral(" It holds the values written for now and may lose them when it is switched off.")
               + answer
               + QStringLiteral("\n\nTry Save again. To see what the controller kept, switch it off and on "
                                "again, then read its parameters.")
               + QStringLiteral("\n\nThe values stay marked as unsaved (**).");
    }
    if (cause == FailureCause::Refused) {
        return QStringLiteral("The controller refused the request. ") + couldNot
               + QStringLiteral("\nController's answer: ") + ModbusFrame::exceptionText(exceptionCode)
               + QStringLiteral("\n\nThe controller is connected and answered, but did not accept this request. "
                                "Parameters protected by Access Level 3 can only be written while that level is "
                                "enabled, and a controller may refuse registers or values its firmware does not "
                                "support.");
    }
    if (cause == FailureCause::PortChanged) {
        return QStringLiteral("Communication fail. ") + couldNot
               + QStringLiteral("\nThe Serial Port selection changed while the request was under way: nothing "
                                "more of it was sent, so that no other controller receives it.")
               + QStringLiteral("\n\nCheck the Serial Port selection, then try again.");
    }
    if (cause == FailureCause::PortGone) {
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\nThe serial port ")
               + portGoneUnderChain
               + QStringLiteral(" was lost: the USB serial cable may have been unplugged, or the system "
                                "closed the port.\nThe system no longer lists the port; nothing more of the "
                                "request was sent.")
               + QStringLiteral("\n\nReconnect the cable and check the Serial Port selection, then try again.");
    }
    const int code = portErrorCode;
    if (cause == FailureCause::Port && portName.isEmpty()) {
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n")
               + QString::fromLatin1(NO_PORT_TEXT)
               + QStringLiteral(".\n\nChoose the controller's port in the Serial Port box, then try again.");
    }
    if (cause == FailureCause::Port) {
        const QString port = portName.isEmpty() ? QStringLiteral("The serial port")
                                                : QStringLiteral("The serial port ") + portName;
        const QString systemText =
            QStringLiteral("(System error ") + QString::number(code) + QStringLiteral(": ") + portErrorText
            + QStringLiteral(")");
        if (portWasLost(code)) {
            return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n") + port
                   + QStringLiteral(" was lost: the USB serial cable may have been unplugged, or the system "
                                    "closed the port.\n")
                   + systemText
                   + QStringLiteral("\n\nReconnect the cable and check the Serial Port selection, then try again.");
        }
        return QStringLiteral("Communication fail. ") + couldNot + QStringLiteral("\n") + port
               + QStringLiteral(" could not be used.\n") + systemText
               + QStringLiteral("\n\nMake sure no other program uses the port and that you may use serial "
                                "ports, then try again.");
    }
    // No answer, or none that could be used.
    return QStringLiteral("Communication fail. Could not write parameter(s) requested.\nError code: 0 - Timeout Error")
           + noAnswerAdvice;
}

QString KestrovaineCom::unansweredCommitText() const
{
    return flashCommit == CommitState::RequestWritten
               ? QStringLiteral("The values were written, but the controller did not answer the request to write "
                                "its settings to flash")
               : QStringLiteral("The values were written, but the controller did not answer when asked whether it "
                                "wrote its settings to flash");
}

void KestrovaineCom::reportFailure(const QString& title, const QString& what, FailedChain chain)
{
    readChainSucceeded = false;
    // A failure met while another one is being reported (inside its
    // signals, or while its box is open) is part of the same trouble: it
    // ends its operation like any failure but shows no box of its own.
    // The program's own close of the access level (after a read-all) is no
    // write the user asked for: its failure ends it without a box.
    const bool quiet = reportsUnderWay > 0
                       || (chain == FailedChain::Write && !requestByUser
                           && WriteGate::closesAccessLevel(commTimer->getLastMsg()));
    ++reportsUnderWay;

    const FailureCause cause = failureCause();
    lastFailureByPortChange = cause == FailureCause::PortChanged;
    const bool refused = cause == FailureCause::Refused || cause == FailureCause::CommitRefused;
    // The box's text is made now: what the signals below set going (the
    // access gate's write after a read-all, the next request of a queue)
    // starts new requests and with them forgets this one's answer.
    const QString message = failureMessage(what, cause);
    const QString unansweredCommit = cause == FailureCause::CommitUnanswered ? unansweredCommitText() : QString();

    // A write that went out and was not answered may or may not have
    // reached the controller: until a read tells, the device model does not
    // know what its working memory holds. (Nothing of a failed write or
    // commit reached flash; the record keeps what flash holds.)
    if (!refused && requestWentOut && ModbusFrame::functionOf(commTimer->getLastMsg()) == 0x10)
        followUnansweredWrite();
    cutReplyProcessed(&KestrovaineCom::readWrapper);
    cutReplyProcessed(&KestrovaineCom::writeWrapper);
    cutReplyProcessed(&KestrovaineCom::saveValuesToFlash);
    flashCommit = CommitState::Idle;
    // Whatever waited behind the failed request dies with it. A refusal is
    // the controller's answer to that one request: the link is sound, so
    // only the refused operation's own queue goes, and requests of the
    // other kind go ahead. A fault clear's read goes with its write.
    if (cause == FailureCause::PortChanged || cause == FailureCause::PortGone) {
        // Only what was asked of the controller left dies with it.
        readQueue.remove(0, std::min(readsBeforeSwitch, int(readQueue.size())));
        const int stale = std::min(writesBeforeSwitch, int(writeQueue.size()));
        writeQueue.remove(0, stale);
        queuedWrites.remove(0, stale);
        readsBeforeSwitch = 0;
        writesBeforeSwitch = 0;
        faultClearReadPending = false;
    } else {
        if (!refused || chain == FailedChain::Read)
            readQueue.clear();
        if (!refused || chain == FailedChain::Write) {
            dropQueuedWrites();
            faultClearReadPending = false;
        }
    }
    enterIdle();

    const int code = portErrorCode;
    if (refused) {
        replyText = refusalLine;
    } else if (cause == FailureCause::NotCommitted) {
        replyText = QStringLiteral("NOT SAVED - Every request was answered, but the controller did not confirm "
                                   "writing its settings to flash (register 511 read back ")
                    + QString::number(kestrovaine->getParameter(SAVE_PARAMS_ADDR)->getRegisterValue())
                    + QStringLiteral(", not ") + QString::number(FLASH_SAVE_DONE) + QStringLiteral(")");
    } else if (cause == FailureCause::CommitUnanswered) {
        replyText = QStringLiteral("NOT SAVED - ") + unansweredCommit
                    + QStringLiteral(" - Timeout Error - Error code: 0");
    } else if (cause == FailureCause::PortChanged) {
        replyText = QStringLiteral("Communication Error: the Serial Port selection changed - nothing more sent");
    } else if (cause == FailureCause::PortGone) {
        replyText = QStringLiteral("Communication Error: the serial port ") + portGoneUnderChain
                    + QStringLiteral(" is no longer listed - nothing more sent");
    } else {
        const QString portText = code != 0 ? portErrorText : QStringLiteral("- Timeout Error");
        replyText = QStringLiteral("Communication Error: ") + portText + QStringLiteral(" - Error code: ")
                    + QString::number(code);
    }
    writeMessageToLog(replyText);
    // A controller that answered is still there: the test that logs may
    // still set back what it changed, and ends its log itself afterwards.
    if (!refused && cause != FailureCause::NotCommitted)
        haltLog();

    emit enableSaveButtons(true);
    emit comError();
    if (!quiet)
        emit errorMessage(title, message);
    --reportsUnderWay;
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
