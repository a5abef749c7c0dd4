#ifndef FIRMWAREUPDATER_H
#define FIRMWAREUPDATER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>

#include "kestrovainecom.h"
class Kestrovaine;
class QMessageBox;
class QSerialPort;
class QWidget;

// Updates a controller of the newest generation through its bootloader.
//
// updateFirmware() is one interactive run, synchronous in the GUI thread: it
// takes the serial line from the link engine, reads the controller's firmware
// revision over Modbus, lets the user pick one of the compiled-in images,
// switches the controller into its bootloader (a write to register 510),
// unlocks it with a seed-and-key exchange, erases the sectors the image names,
// programs the image record by record, finishes and asks for a power cycle;
// a finish the bootloader does not acknowledge ends with a box that says the
// update could not be confirmed. One message box, "Update Controller
// Firmware", carries every question and result.
// From the unlock on, a bootloader reply that comes late or incomplete ends
// the run with the step's message before the next request is sent.
//
// Images are the containers ":/FW_6023.ehx" and ":/FW_6025.ehx": an XML
// document whose "data" element holds, in base64, an inner XML document with
// the sector mask and the image as Intel HEX lines.
//
// Bootloader frames: data, command byte, CRC-16/CCITT-FALSE (high byte first),
// every FF of these doubled, then the end marker FF FE; the bootloader ends an
// error answer with FF FD instead.
//
// The unlock key and the boot-entry value are the controller's secrets: the
// owner hands them over (setBootloaderKey, setBootEntryValue); they are never
// shown or logged.
//
// The boot-entry write passes the link's write gate (KestrovaineCom::
// judgeWrite) each time it is sent, without its identity rule: a forced
// update must reach a controller that cannot be read, but nothing starts a
// bootloader while the controller's motor may run. Unless the motor was
// seen standing, the run first reads 481 and 263 from the controller on the
// port, so that it is judged by its own words. A controller that answered
// none of the run's reads, on the forced path the user confirmed, is no
// controller the program can see turning: its boot entry goes. A refused
// entry ends the run at once with bootEntryRefused(); its owner tells the
// user why.
//
// What the motor of the controller connected now may be doing lives in the
// device model the owner hands over; the updater reads and updates it there.
class FirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    // One Intel HEX record.
    struct hexLine {
        QByteArray address;   // 2 bytes, high byte first
        QByteArray type;      // 1 byte
        QByteArray data;      // byte-count bytes
    };

    // Positions in the command table.
    enum Command {
        Probe = 0,
        UnlockStart = 1,
        SeedRequest = 2,
        SendKey = 3,
        PreErase = 4,
        Erase = 5,
        ProgramRecord = 6,
        Finish = 7
    };

    // Runs one message box of the update modally and returns once it is
    // answered; the box's clickedButton() is the answer. The program's own
    // runner is QMessageBox::exec(); tests put one in that answers by text.
    using ModalRunner = std::function<void(QMessageBox*)>;

    // device: the device model whose motor state the boot entry is judged
    // by (the same one the link's gate asks).
    FirmwareUpdater(QWidget* parent, KestrovaineCom* link, Kestrovaine* device);
    ~FirmwareUpdater() override;

    // The 128-bit unlock key, 16 bytes (four 32-bit words, high byte first).
    // Anything else is ignored.
    void setBootloaderKey(const QByteArray& key);
    // The value whose write to register 510 starts the bootloader.
    void setBootEntryValue(quint16 value);
    // Text forms of the two settings: the key as 32 hex digits, the entry
    // value as a decimal or 0x-prefixed hex number up to 65535. False (and
    // nothing stored in *out) for any other text.
    static bool parseBootloaderKey(const QString& text, QByteArray* out);
    static bool parseBootEntryValue(const QString& text, quint16* out);
    // The built-in defaults of both.
    static QByteArray defaultBootloaderKey();
    static quint16 defaultBootEntryValue();

    void setModalRunner(ModalRunner runner);

    // How long each kind of exchange waits for the controller's answer. The
    // defaults suit a real controller and its bootloader; a shorter set
    // keeps a run against a fast peer short when its subject is not a
    // waiting time.
    struct Timeouts {
        int reply = 3000;            // a bootloader command
        int erase = 8000;            // the erase, which takes the bootloader a while
        int probeAfterEntry = 2000;  // the probe right after the boot entry
        int bootEntry = 2000;        // the acknowledgement of the boot-entry write
        int version = 1000;          // the Modbus read of the firmware revision
    };
    void setTimeouts(const Timeouts& timeouts) { waits = timeouts; }
    const Timeouts& timeouts() const { return waits; }

    // The updater's own port (a child of the updater).
    QSerialPort* serialPort() const { return port; }
    // The progress window of the last run that reached programming, if any.
    QProgressDialog* progressWindow() const { return progress; }

    // --- Container and HEX records ------------------------------------------
    bool loadFirmwareFile(const QString& path);
    QByteArray getSectorMask() const;
    bool loadFirmwareHexLines();
    bool parseHexLine(const QString& line);
    const QList<hexLine>& records() const { return hexLines; }
    const QString& firmwareDocument() const { return firmwareDoc; }

    // --- Bootloader frames ---------------------------------------------------
    static QByteArray calculateCRC(const QByteArray& bytes);
    static QByteArray makeFrame(char command, const QByteArray& data);
    static bool checkCRC(const QByteArray& reply);
    // The marker that ends the bytes (FF FE or FF FD), read with the escapes
    // in mind: an escaped FF followed by a data byte FE is no end. 0 when the
    // bytes do not end in a marker.
    static quint8 endMarker(const QByteArray& bytes);
    // The length of the first frame in the bytes: up to and including its
    // end marker (FF FE or FF FD, escapes minded); -1 when no marker has come.
    static int frameLength(const QByteArray& bytes);
    // Whether the bytes hold an error end FF FD outside an escape.
    static bool containsErrorEnd(const QByteArray& bytes);
    // The bytes without their end marker, every FF FF collapsed into FF.
    static QByteArray unescape(const QByteArray& bytes);
    static quint64 getSeed(const QByteArray& reply);
    // Whether the reply to a program-record command accepts the record: its
    // status (the first two bytes, escapes undone) is not 00 01 and its
    // result (bytes 4 and 5) is 00 00.
    static bool recordAccepted(const QByteArray& reply);
    // Whether the reply to the finish command acknowledges it: one complete
    // frame with a good CRC whose status (the first two bytes, escapes
    // undone) is 00 00. Only then has the bootloader handed over to the new
    // firmware; otherwise the controller stays in its bootloader.
    static bool finishAcknowledged(const QByteArray& reply);
    quint64 processSeed(quint64 seed) const;
    quint64 xtea_encipher(quint64 value) const;
    quint64 xtea_decipher(quint64 value) const;
    // How the reply of an exchange came: complete, its first bytes within
    // the time-out; complete, but begun only after the time-out; not
    // complete when the exchange ended (nothing, or bytes without an end
    // marker); or a frame followed by more bytes, which only a line whose
    // requests and replies are out of step delivers.
    enum class Arrival { InTime, Late, Incomplete, OutOfStep };
    // One exchange on the updater's open port, repeated on a bad CRC. Bytes
    // still waiting from an earlier exchange are dropped before the request
    // is written. The reply is gathered while its pieces keep coming until
    // a frame has ended; each wait lasts at most the time-out, the whole
    // exchange at most twice the time-out. Bytes beyond the first frame are
    // returned too, and never lead to a repetition.
    QByteArray sendCommand(char command, const QByteArray& data, int timeoutMs, int retries,
                           Arrival* arrival = nullptr);
    QByteArray commandByte(Command command) const { return commands.value(command); }

    // --- Modbus frames of the update ----------------------------------------
    static QByteArray versionReadFrame();
    QByteArray bootEntryFrame() const;
    static QByteArray bootEntryAcknowledgement();
    // The revision in a reply to the version read; 0 unless the reply is
    // exactly one well-formed read reply (slave 1, function 3, two bytes,
    // good CRC).
    static int revisionFromReply(const QByteArray& reply);

public slots:
    void updateFirmware();

signals:
    // The gate held the boot-entry write back (why: StatusMotorMayRun);
    // nothing was written and the run has ended.
    void bootEntryRefused(KestrovaineCom::Status why);

private:
    void abort(const QString& message);
    void closePort();
    void runModal();
    int getFWVersion();
    bool initBootMode();
    QByteArray sendBootInit();
    // Why the gate held the boot entry back; StatusSuccess while it goes.
    KestrovaineCom::Status entryRefusal = KestrovaineCom::StatusSuccess;
    bool program();
    // sendCommand for the steps after the bootloader answered: false when
    // the reply came late or incomplete.
    bool exchange(Command command, const QByteArray& data, int timeoutMs, QByteArray* reply);
    QByteArray waitForBytes(int timeoutMs);
    // Bytes until at least `size` have come or the time is up.
    QByteArray waitForReply(int size, int timeoutMs);
    // Before the first boot-entry write of a run, while the device model
    // says the motor may run: 481 and 263 read from the controller on the
    // port, for the gate to judge by its own words: not asked (the motor was
    // seen standing), at least one read answered, or neither.
    enum class MotorWords { NotAsked, Answered, Unanswered };
    MotorWords readMotorWords();
    // The gate's verdict on the next boot-entry write, with the forced
    // path's waiver for a controller that answers no read.
    KestrovaineCom::Status judgeBootEntry() const;
    void writeFrame(const QByteArray& frame);

    QWidget* m_parentWidget;
    KestrovaineCom* m_link;
    Kestrovaine* m_device;
    // The run took the forced path (the revision read went unanswered and
    // the user chose to go on), and the controller has answered none of the
    // motor reads since.
    bool forcedRun = false;
    bool motorSilent = false;
    QSerialPort* port;
    QPointer<QProgressDialog> progress;
    QMessageBox* messageBox = nullptr;
    QString firmwareDoc;
    QList<hexLine> hexLines;
    QByteArray frameEnd;
    QByteArray errorEnd;
    QMap<int, QByteArray> commands;
    QMap<int, QByteArray> statuses;

    quint32 key[4];
    quint16 bootEntryValue;
    ModalRunner modalRunner;
    Timeouts waits;
};

#endif // FIRMWAREUPDATER_H
