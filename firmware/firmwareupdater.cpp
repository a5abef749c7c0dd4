// FirmwareUpdater: the interactive update run.

#include "firmwareupdater.h"

#include "constants.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "parameter.h"
#include "modbusframe.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSerialPort>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Boot entry: error answers, silent writes and writes that did not bring up
// the bootloader each end the attempt at the fifth.
const int BOOT_ENTRY_LIMIT = 3;
const int BOOT_ENTRY_WRITES = 5;

const quint8 RECORD_DATA = 0x00;
const quint8 RECORD_END = 0x01;
const quint8 RECORD_UPPER_ADDRESS = 0x04;

const int MODBUS_SLAVE = 1;
const int VERSION_REGISTER = 256;
const int BOOT_ENTRY_REGISTER = 510;

struct Image {
    const char* label;
    const char* path;
};
const Image IMAGES[] = {
    {"6.023", ":/FW_6023.ehx"},
    {"6.025", ":/FW_6025.ehx"},
};

const char* const TITLE = "Update Controller Firmware";

const char* const TEXT_NO_PORT = "Unable to communicate with controller.\n\nAborting firmware update process.";
const char* const TEXT_TOO_OLD =
    "The detected controller is too old to be eligible for a firmware upgrade.\n\nAborting firmware update process.";
const char* const TEXT_FORCE =
    "Something went wrong with communications.\n\nIf you are certain you have the correct COM port selected, here "
    "are some possible reasons:\n\n- the controller may be disconnected from the communications cable\n- the "
    "controller may have lost power\n- the controller may already be in boot mode from a previously attempted "
    "firmware update\n\nIf you want to try to force a firmware update, you can continue by clicking OK.\n\n"
    "Otherwise, it is recommended you hit cancel now and try again after verifying controller power and "
    "communications.";
const char* const TEXT_CHOOSE = "Select the firmware version you wish to install on the controller.";
const char* const TEXT_READ_ERROR =
    "An error occured while attempting to read the new firmware file.\n\nAborting firmware update process.";
const char* const TEXT_MASK_ERROR =
    "An error occured while attempting to parse the new firmware file.\n\nCould not parse sector mask from "
    "firmware file.\n\nAborting firmware update process.";
const char* const TEXT_PARSE_ERROR =
    "An error occured while attempting to parse the new firmware file.\n\nAborting firmware update process.";
const char* const TEXT_WARNING_HEAD = "Preparing to install firmware version ";
const char* const TEXT_WARNING_TAIL =
    " on your controller.\n\nThe process typically takes about 60 seconds.\n\nBefore you begin, ensure that: \n1. "
    "The controller is using the default baud rate of 115200\n2. The controller will NOT lose power \n3. The "
    "controller will NOT lose its communications with the computer \n\nLoss of power or communications during "
    "the firmware update will leave the controller non-functional and in a state that is difficult to "
    "restore.\n\nIf your setup involves a display with a sleep feature, shutting off the system after a certain "
    "period of inactivity, you need to make sure that this does not happen while the firmware update is in "
    "progress (toggling the assist levels, for instance, should do the trick).\n\nAfter you click OK below, it is "
    "normal for the program to appear unresponsive for up to 15 seconds. Don't worry - the firmware update is "
    "doing its thing under the hood, and should still complete within about 60 seconds as long as you don't "
    "close the program.\n\nAre you ready to proceed?";
const char* const TEXT_BOOT_MODE =
    "An error occured while attempting to put the controller into bootloader mode.\n\nAborting firmware update "
    "process.\n\nYou may wish to power-cycle the controller.";
const char* const TEXT_UNLOCK =
    "An error occured while attempting to unlock flash memory.\n\nAborting firmware update process.\n\nPlease "
    "turn the controller off, wait a few seconds, then turn it back on.";
const char* const TEXT_ERASE_SECTOR =
    "An error occured while attempting to erase flash memory.\nThe firmware file specifies a sector that the "
    "controller considers invalid:\n";
const char* const TEXT_ERASE_UNKNOWN = "An unknown error occured while attempting to erase flash memory";
const char* const TEXT_ERASE_TAIL =
    "\n\nPlease turn the controller off, wait a few seconds, then turn it on and click OK to abort the firmware "
    "update.";
const char* const TEXT_PROGRESS = "Writing firmware to controller...";
const char* const TEXT_WRITE_ERROR =
    "An error occured while attempting to write new firmware to the controller\n\nYour controller is in an "
    "undetermined state - it may or may not work after a power cycle\n\nRecommended action is to attempt the "
    "update again";
const char* const TEXT_UNCONFIRMED =
    "The firmware update could not be confirmed: the controller did not acknowledge the end of the update.\n\n"
    "Your controller may still be in its bootloader. After a power cycle the program then shows \"Controller is "
    "not connected\".\n\nRunning the firmware update again will recover the controller: when asked whether to "
    "force a firmware update, click OK.";
const char* const TEXT_SUCCESS_HEAD = "Success! Your controller firmware is now updated to version ";
const char* const TEXT_SUCCESS_TAIL =
    ".\n\nAfter closing this dialog, you must power cycle your controller (disconnect from power, wait ~5 "
    "seconds, reconnect to power).";

QString text(const char* s)
{
    return QString::fromUtf8(s);
}

QByteArray statusWord(quint8 high, quint8 low)
{
    QByteArray word;
    word.append(char(high));
    word.append(char(low));
    return word;
}

} // namespace

FirmwareUpdater::FirmwareUpdater(QWidget* parent, KestrovaineCom* link, Kestrovaine* device)
    : QObject(parent)
    , m_parentWidget(parent)
    , m_link(link)
    , m_device(device)
    , bootEntryValue(defaultBootEntryValue())
{
    port = new QSerialPort(this);
    // The line settings are fixed at 115200 baud, 8 data bits, no parity, one stop bit and no flow
    // control, matching the default baud rate the warning text asks the user to check; the port is
    // a child of the updater and goes with it.
    port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);

    frameEnd = QByteArray::fromHex("fffe");
    errorEnd = QByteArray::fromHex("fffd");
    const quint8 codes[] = {0xD0, 0xD6, 0xDC, 0xD4, 0xD7, 0xD1, 0xD5, 0xD8};
    // The table is keyed by the Command enum's positions, so commands.value(c).at(0) is the single
    // command byte for step c; the byte values themselves come only from this table.
    for (int i = 0; i < 8; ++i)
        commands.insert(i, QByteArray(1, char(codes[i])));
    // Status 0 (00 00) is what the unlock and erase checks require; status 1 (00 01) marks an
    // erase of a sector the controller rejects and a refused program record.
    statuses.insert(0, statusWord(0x00, 0x00));
    statuses.insert(1, statusWord(0x00, 0x01));

    std::fill(std::begin(key), std::end(key), 0u);
    // The key array is cleared first so it holds a defined value before setBootloaderKey, which
    // ignores anything but 16 bytes.
    setBootloaderKey(defaultBootloaderKey());
}

FirmwareUpdater::~FirmwareUpdater()
{
    // messageBox has no parent and is deleted here or when the next run replaces it; deleting it
    // while still null does nothing.
    delete messageBox;
}

void FirmwareUpdater::setModalRunner(ModalRunner runner)
{
    modalRunner = std::move(runner);
}

void FirmwareUpdater::runModal()
{
    // An installed runner replaces exec(), so a test can answer each box; either way
    // clickedButton() on the box is read afterwards as the answer.
    if (modalRunner)
        modalRunner(messageBox);
    else
        messageBox->exec();
}

void FirmwareUpdater::closePort()
{
    if (port->isOpen()) {
        // Buffered bytes in both directions are dropped before closing, so nothing from this run
        // is left on the port.
        port->clear(QSerialPort::AllDirections);
        port->close();
    }
}

void FirmwareUpdater::abort(const QString& message)
{
    // The port is released before the final box waits on the user.
    closePort();
    messageBox->setText(message);
    messageBox->setStandardButtons(QMessageBox::Ok);
    runModal();
}

// ---------------------------------------------------------------------------
// Modbus frames
// ---------------------------------------------------------------------------

QByteArray FirmwareUpdater::versionReadFrame()
{
    return ModbusFrame::readRequest(MODBUS_SLAVE, VERSION_REGISTER, 1);
}

QByteArray FirmwareUpdater::bootEntryFrame() const
{
    return ModbusFrame::writeRequest(MODBUS_SLAVE, BOOT_ENTRY_REGISTER, {bootEntryValue});
}

QByteArray FirmwareUpdater::bootEntryAcknowledgement()
{
    // A write reply echoes slave, function, address and count.
    return ModbusFrame::withCrc(ModbusFrame::writeRequest(MODBUS_SLAVE, BOOT_ENTRY_REGISTER, {0}).left(6));
}

int FirmwareUpdater::revisionFromReply(const QByteArray& reply)
{
    // The size is checked before judgeReply, so a reply that carries more or fewer words never
    // yields a revision; 0 therefore means either no answer or an unusable one.
    if (reply.size() != ModbusFrame::readReplySize(1)
        || ModbusFrame::judgeReply(versionReadFrame(), reply, ModbusFrame::Checking::Strict)
               != ModbusFrame::Verdict::Accepted)
        return 0;
    return ModbusFrame::replyWord(reply, 0, false);
}

int FirmwareUpdater::getFWVersion()
{
    writeFrame(versionReadFrame());
    // The wait ends as soon as one single-word read reply's worth of bytes has arrived, or after
    // waits.version.
    return revisionFromReply(waitForReply(ModbusFrame::readReplySize(1), waits.version));
}

FirmwareUpdater::MotorWords FirmwareUpdater::readMotorWords()
{
    // What the device model heard of the motor may be older than the
    // controller on the port (a power cycle since, another controller): it
    // asks the controller itself, 481 first and then 263, as any read
    // clears the motor's state. A word not answered leaves the state as it
    // was, and 263 counts only after 481 was answered; both are asked, so
    // that a controller answering either is known to answer.
    if (!m_device || !m_device->motorState().mayRun())
        return MotorWords::NotAsked;
    // The result starts as Unanswered and turns to Answered on any accepted word or exception
    // reply; it never goes back.
    MotorWords heard = MotorWords::Unanswered;
    bool inOrder = true;
    for (const int address : {MOTOR_DISCOVER_ADDR, MOTOR_RPM_ADDR}) {
        const QByteArray request = ModbusFrame::readRequest(MODBUS_SLAVE, address, 1);
        writeFrame(request);
        const QByteArray reply = waitForReply(ModbusFrame::readReplySize(1), waits.version);
        const ModbusFrame::Verdict verdict = ModbusFrame::judgeReply(request, reply, ModbusFrame::Checking::Strict);
        const bool word = reply.size() == ModbusFrame::readReplySize(1) && verdict == ModbusFrame::Verdict::Accepted;
        // A refusal is an answer too: the controller is there.
        if (word || verdict == ModbusFrame::Verdict::ExceptionReply)
            heard = MotorWords::Answered;
        // Once one read has failed, inOrder stays false, so a 263 word that follows an unanswered
        // 481 is never fed into the motor state.
        inOrder = inOrder && word;
        if (!inOrder)
            continue;
        const Parameter* parameter = m_device->getParameter(address);
        m_device->motorState().followRead(address,
                                          ModbusFrame::replyWord(reply, 0, parameter && parameter->isSigned()));
    }
    return heard;
}

KestrovaineCom::Status FirmwareUpdater::judgeBootEntry() const
{
    if (!m_link)
        return KestrovaineCom::StatusSuccess;
    const KestrovaineCom::Status verdict = m_link->judgeWrite(bootEntryFrame(), KestrovaineCom::IdentityRule::Waived);
    // The forced path is for a controller that answers nothing: one that
    // answered none of the run's reads is not one the program can see
    // turning, and the user confirmed the update of whatever is on the port.
    if (verdict == KestrovaineCom::StatusMotorMayRun && forcedRun && motorSilent)
        return KestrovaineCom::StatusSuccess;
    return verdict;
}

QByteArray FirmwareUpdater::sendBootInit()
{
    writeFrame(bootEntryFrame());
    // Only as many bytes as the acknowledgement holds are awaited, within waits.bootEntry.
    return waitForReply(bootEntryAcknowledgement().size(), waits.bootEntry);
}

// ---------------------------------------------------------------------------
// Boot entry and programming
// ---------------------------------------------------------------------------

bool FirmwareUpdater::initBootMode()
{
    // A running bootloader answers the probe with this exact frame: the probe command with no
    // data, CRC and end marker.
    const QByteArray probeFrame = makeFrame(commands.value(Probe).at(0), QByteArray());
    enum { StateProbe, StateBootEntry } state = StateProbe;
    int errors = 0;
    int silent = 0;
    int entryWrites = 0;
    bool motorAsked = false;
    // Error answers are shared by both states; with a limit of 3 the counter runs 0 to 4, and the
    // fifth error returns false.
    auto countError = [&errors]() {
        if (errors > BOOT_ENTRY_LIMIT)
            return false;
        ++errors;
        return true;
    };
    for (;;) {
        if (state == StateProbe) {
            const QByteArray reply = sendCommand(commands.value(Probe).at(0), QByteArray(), waits.reply, 1);
            // No answer to the probe means no bootloader yet, so the boot-entry write is tried
            // next.
            if (reply.isEmpty()) {
                // A controller that takes the boot-entry write without
                // starting its bootloader would be written to for ever.
                if (entryWrites >= BOOT_ENTRY_WRITES)
                    return false;
                state = StateBootEntry;
            } else if (containsErrorEnd(reply)) {
                if (!countError())
                    return false;
            } else {
                // Any other non-empty answer decides the attempt: only a reply equal to probeFrame
                // counts as the bootloader being there.
                return reply == probeFrame;
            }
        } else {
            // std::exchange returns the old flag and sets it, so the motor words are read once per
            // run unless the unexpected-answer branch below resets it.
            if (!std::exchange(motorAsked, true))
                motorSilent = readMotorWords() == MotorWords::Unanswered;
            entryRefusal = judgeBootEntry();
            // The gate is asked before every write, not only the first, so a refusal can end the
            // attempt at any round.
            if (entryRefusal != KestrovaineCom::StatusSuccess)
                return false;
            ++entryWrites;
            const QByteArray reply = sendBootInit();
            // An unanswered write keeps the state at boot entry, so the write is sent again at
            // once. For example, a controller that answers nothing is written to five times:
            // silent goes from 0 to 4, and the fifth silent reply returns false.
            if (reply.isEmpty()) {
                if (silent > BOOT_ENTRY_LIMIT)
                    return false;
                ++silent;
            } else if (containsErrorEnd(reply)) {
                if (!countError())
                    return false;
                state = StateProbe;
            } else if (reply == bootEntryAcknowledgement()) {
                // The bootloader starts: one short probe, its reply unread.
                sendCommand(commands.value(Probe).at(0), QByteArray(), waits.probeAfterEntry, 0);
                state = StateProbe;
            } else {
                // Something answered that is neither the bootloader nor the
                // acknowledgement: the motor is asked about again before
                // the next entry.
                motorAsked = false;
                state = StateProbe;
            }
        }
    }
}

bool FirmwareUpdater::exchange(Command command, const QByteArray& data, int timeoutMs, QByteArray* reply)
{
    // Once the bootloader has answered, requests and replies must stay in
    // step: a reply that begins only after its time-out, or has not ended
    // when the exchange does, may still be on its way (or be an earlier
    // one), and the next request would take it as its own. A bootloader
    // that answers that late would also make every record cost two
    // time-outs. Either way the run ends before its next request.
    Arrival arrival = Arrival::Incomplete;
    *reply = sendCommand(commands.value(command).at(0), data, timeoutMs, 1, &arrival);
    // Late, Incomplete and OutOfStep all count as out of step, while *reply still receives
    // whatever came.
    return arrival == Arrival::InTime;
}

bool FirmwareUpdater::recordAccepted(const QByteArray& reply)
{
    const QByteArray plain = unescape(reply);
    // A 00 01 status rejects the record outright; otherwise at least six unescaped bytes are
    // needed, with bytes 4 and 5 both zero, so an empty or short reply is a rejection.
    if (plain.left(2) == statusWord(0x00, 0x01))
        return false;
    return plain.size() >= 6 && plain.at(4) == 0 && plain.at(5) == 0;
}

bool FirmwareUpdater::program()
{
    // upper stays empty until a type-04 record arrives, so data records before one are sent with
    // only their two address bytes.
    QByteArray upper;
    int errors = 0;
    int n = 0;
    // n counts every record, not only data, so the progress value is the position in hexLines,
    // matching the dialog's range of 0 to hexLines.size().
    for (const hexLine& record : hexLines) {
        ++n;
        // A record without a type byte becomes 0xFF, which matches no branch and is skipped.
        const quint8 type = record.type.isEmpty() ? 0xFF : quint8(record.type.at(0));
        if (type == RECORD_UPPER_ADDRESS) {
            upper = record.data;
        } else if (type == RECORD_END) {
            // A rejected record does not stop programming; the rest is still written, and the run
            // fails only here at the end record.
            return errors == 0;
        } else if (type == RECORD_DATA) {
            QByteArray reply;
            // The payload is the upper record's data, then the record's two address bytes, then
            // its data; for example, an upper of 08 00 and an address of 12 34 give 08 00 12 34
            // followed by the data bytes.
            const bool inStep = exchange(ProgramRecord, upper + record.address + record.data, waits.reply,
                                         &reply);
            if (!recordAccepted(reply))
                ++errors;
            progress->setValue(n);
            // A reply out of step ends programming at once, after the record was counted, so the
            // next request never takes a stray reply as its own.
            if (!inStep)
                return false;
        }
    }
    // A list with no end record never counts as programmed.
    return false;
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

void FirmwareUpdater::updateFirmware()
{
    // Each run builds a fresh box, so no button, icon or text is carried over from an earlier run.
    delete messageBox;
    messageBox = new QMessageBox();
    messageBox->setWindowTitle(text(TITLE));
    messageBox->setIcon(QMessageBox::Information);
    messageBox->setStandardButtons(QMessageBox::NoButton);

    // The link gives up the line first, so the updater's own port can open the same port name.
    m_link->clearCloseIfOpen();
    port->setPortName(m_link->getPortName());
    if (!port->open(QIODevice::ReadWrite)) {
        abort(text(TEXT_NO_PORT));
        return;
    }

    // Both flags are reset per run; judgeBootEntry reads them when it waives the gate on the
    // forced path.
    forcedRun = false;
    motorSilent = false;
    const int revision = getFWVersion();
    // Revision 0 means the read gave no usable reply; any value from 1 to 5999 is refused as too
    // old, while 6023, for example, goes on.
    if (revision > 0 && revision < 6000) {
        abort(text(TEXT_TOO_OLD));
        return;
    }
    if (revision == 0) {
        messageBox->setText(text(TEXT_FORCE));
        messageBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        runModal();
        if (messageBox->clickedButton() != messageBox->button(QMessageBox::Ok)) {
            closePort();
            return;
        }
        forcedRun = true;
    }

    messageBox->setText(text(TEXT_CHOOSE));
    messageBox->setStandardButtons(QMessageBox::Cancel);
    messageBox->setDefaultButton(QMessageBox::Cancel);
    QList<QPushButton*> versionButtons;
    for (const Image& image : IMAGES)
        versionButtons.append(messageBox->addButton(text(image.label), QMessageBox::ActionRole));
    runModal();
    // Cancel and a closed box are not in versionButtons, so indexOf gives -1 and the run ends.
    const int chosen = versionButtons.indexOf(qobject_cast<QPushButton*>(messageBox->clickedButton()));
    for (QPushButton* button : versionButtons) {
        // The version buttons are removed and deleted after each choice, so later boxes of this
        // run and later runs show only their own buttons.
        messageBox->removeButton(button);
        button->deleteLater();
    }
    if (chosen < 0) {
        closePort();
        return;
    }
    const QString version = text(IMAGES[chosen].label);

    if (!loadFirmwareFile(text(IMAGES[chosen].path))) {
        abort(text(TEXT_READ_ERROR));
        return;
    }
    const QByteArray sectorMask = getSectorMask();
    // getSectorMask pads a one-byte mask to two, so 0F becomes 00 0F; an empty element still
    // yields only one byte, and three or more bytes fail here too.
    if (sectorMask.size() != 2) {
        abort(text(TEXT_MASK_ERROR));
        return;
    }
    if (!loadFirmwareHexLines()) {
        abort(text(TEXT_PARSE_ERROR));
        return;
    }

    messageBox->setIcon(QMessageBox::Warning);
    messageBox->setText(text(TEXT_WARNING_HEAD) + version + text(TEXT_WARNING_TAIL));
    messageBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    runModal();
    if (messageBox->clickedButton() != messageBox->button(QMessageBox::Ok)) {
        closePort();
        return;
    }

    // Reset here, so a refusal left over from an earlier run is never reported.
    entryRefusal = KestrovaineCom::StatusSuccess;
    if (!initBootMode()) {
        if (entryRefusal != KestrovaineCom::StatusSuccess) {
            closePort();
            // A refused entry shows no box here; the owner receives the reason through the signal.
            emit bootEntryRefused(entryRefusal);
            return;
        }
        abort(text(TEXT_BOOT_MODE));
        return;
    }

    QByteArray reply;
    // && stops at the first exchange out of step, so the seed is requested only after the unlock
    // start came in time.
    bool inStep = exchange(UnlockStart, QByteArray(), waits.reply, &reply)
                  && exchange(SeedRequest, QByteArray(), waits.reply, &reply);
    if (inStep) {
        const quint64 keyValue = processSeed(getSeed(reply));
        QByteArray keyBytes;
        // The 64-bit key goes out high byte first: 0x0102030405060708 is sent as 01 02 03 04 05 06
        // 07 08.
        for (int shift = 56; shift >= 0; shift -= 8)
            keyBytes.append(char(keyValue >> shift));
        inStep = exchange(SendKey, keyBytes, waits.reply, &reply);
    }
    // Unlock succeeds only when every exchange was in step and the key reply's first two bytes are
    // 00 00.
    if (!inStep || reply.left(2) != statuses.value(0)) {
        abort(text(TEXT_UNLOCK));
        return;
    }

    QByteArray eraseReply;
    inStep = exchange(PreErase, QByteArray(), waits.reply, &eraseReply)
             && exchange(Erase, sectorMask, waits.erase, &eraseReply);
    if (!inStep)
        eraseReply.clear();
    if (eraseReply.left(2) != statuses.value(0)) {
        // Status 00 01 names the rejected mask in hex, e.g. "00 0F" shows as 000f; any other
        // status gets the generic text.
        QString message = eraseReply.left(2) == statuses.value(1)
                              ? text(TEXT_ERASE_SECTOR) + QString::fromLatin1(sectorMask.toHex())
                              : text(TEXT_ERASE_UNKNOWN);
        abort(message + text(TEXT_ERASE_TAIL));
        return;
    }

    // progress is a QPointer, so a dialog already deleted with its parent is null here and the
    // delete does nothing.
    delete progress;
    // The dialog's maximum is the record count, which program() advances record by record.
    progress = new QProgressDialog(text(TEXT_PROGRESS), QString(), 0, int(hexLines.size()), m_parentWidget);
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::WindowModal);
    progress->setFixedSize(400, 200);
    progress->setValue(0);
    progress->show();

    if (!program()) {
        progress->close();
        abort(text(TEXT_WRITE_ERROR));
        return;
    }

    // Only an acknowledged finish hands the controller over to the new
    // firmware; without it the controller stays in its bootloader, and a
    // later (forced) update is the way out.
    const QByteArray finishReply = sendCommand(commands.value(Finish).at(0), QByteArray(), waits.reply, 1);
    // The port is closed before any result is shown, whether or not the finish was acknowledged.
    closePort();
    progress->setValue(int(hexLines.size()));
    messageBox->hide();
    // Without an acknowledged finish the run ends with the warning instead of the success box,
    // telling the user a forced run is the way out.
    if (!finishAcknowledged(finishReply)) {
        progress->close();
        messageBox->setText(text(TEXT_UNCONFIRMED));
        messageBox->setStandardButtons(QMessageBox::Ok);
        messageBox->setIcon(QMessageBox::Warning);
        runModal();
        return;
    }
    messageBox->setText(text(TEXT_SUCCESS_HEAD) + version + text(TEXT_SUCCESS_TAIL));
    messageBox->setStandardButtons(QMessageBox::Ok);
    messageBox->setIcon(QMessageBox::Information);
    runModal();
}
