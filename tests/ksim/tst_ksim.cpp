// Self-tests of the simulated controller, driven by libmodbus's own master API
// and by plain POSIX reads and writes on the pty (never by the program's link
// code).

#include "ksim.h"
#include "ksim_bootloader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <modbus/modbus.h>

#include "modbusmaster.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
// Registers Bytes with Qt's meta-type system, which QTest::addColumn and QFETCH need before a data
// column can hold this type.
Q_DECLARE_METATYPE(Bytes)
// Register address and raw value pairs.
using RegisterValues = QList<QPair<int, int> >;

namespace {

// Frames with their CRC, as a master sends them.
const Bytes kRead0 = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};     // read 1 at 0
// Several tests preset register 256 to 5921, so the data bytes of this read's reply are 0x17 0x21:
// 5921 is 0x1721, sent high byte first.
const Bytes kRead256 = {0x01, 0x03, 0x01, 0x00, 0x00, 0x01, 0x85, 0xF6};   // read 1 at 256
// The same read as kRead0 but addressed to slave 2, which the simulator does not answer;
// invalidRequestsGetNoAnswer compares the logged request against it.
const Bytes kRead0Slave2 = {0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x39};

// A libmodbus RTU master with the short timeouts these tests time the
// faults by.
class Master : public ksimtest::Master {
public:
    // These defaults replace the base class's 1000 ms response timeout and libmodbus's own byte
    // timeout. replyFaults_data chooses its delays and gaps to fall on either side of 150 ms and
    // 60 ms.
    explicit Master(const std::string &path, int baud = 115200, int responseMs = 150, int byteMs = 60)
        : ksimtest::Master(path, baud, responseMs, byteMs)
    {
    }
};

// A plain client: opens the port raw at 115200, writes bytes and collects
// whatever comes back until the line stays quiet.
class RawPort {
public:
    explicit RawPort(const std::string &path)
    {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal. If the
        // open fails, fd stays -1, and the tests check it before using the port.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return;
        termios tio{};
        tcgetattr(fd, &tio);
        // Raw mode turns off echo, line editing and byte translation, so the binary frames pass
        // through unchanged in both directions.
        cfmakeraw(&tio);
        // Both directions are set to 115200, the rate the simulator serves unless a test changes
        // it with setBaud or the "baud" command.
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~RawPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    // True only when the whole frame goes out in one write; a short write counts as failure and is
    // not retried.
    bool send(const Bytes &b) { return ::write(fd, b.data(), b.size()) == ssize_t(b.size()); }

    // Reads until the line has been quiet for quietMs. The first byte may
    // take up to firstMs (by default quietMs): a loaded machine can delay the
    // simulator's answer far longer than the gaps inside one reply.
    Bytes receive(int quietMs, int firstMs = -1)
    {
        Bytes got;
        pollfd p{fd, POLLIN, 0};
        // While nothing has arrived, the wait is firstMs if one was given; after that every wait
        // is quietMs. For example, receive(30, 3000) allows up to 3 s for the reply to start, then
        // returns once 30 ms pass with no new byte. A poll timeout or error ends the loop.
        while (::poll(&p, 1, got.empty() && firstMs >= 0 ? firstMs : quietMs) > 0) {
            uint8_t buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A read of 0 bytes or an error also ends collection, so a closed or failed port
            // returns whatever was gathered so far.
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    int fd = -1;
};

// How long a test waits for the first byte of an answer it expects.
constexpr int WAIT_FIRST_MS = 3000;

// Appends the Modbus RTU CRC-16. It starts at 0xFFFF, XORs in each byte, then shifts right eight
// times, XORing 0xA001 whenever the bit shifted out is 1. The vector is taken by value, so the
// caller's copy is left as it was.
Bytes withCrc(Bytes b)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t x : b) {
        crc ^= x;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    // The CRC goes out low byte first, as RTU frames carry it: a CRC of 0x1234 would append 0x34,
    // then 0x12.
    b.push_back(uint8_t(crc & 0xFF));
    b.push_back(uint8_t(crc >> 8));
    return b;
}

// Connects to the control socket at path (-1 when it cannot).
int connectControl(const std::string &path)
{
    // A stream socket, so answers arrive as a byte stream. Callers collect them until a count of
    // lines, a quiet spell or the end of the stream.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes are copied. Because addr was zeroed first, the path always
    // ends in a NUL, and a longer path is cut short instead of overflowing.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The socket is closed here on failure, so callers only need to check for -1.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends script as a client that ends its side right after it (echo ... |
// socat) and collects the answers until the simulator closes the
// connection (*ended) or 3 s pass without a byte.
QByteArray runControlScript(const std::string &path, const QByteArray &script, bool *ended = nullptr)
{
    // Cleared first, so a failed connect or write reports false.
    if (ended)
        *ended = false;
    const int fd = connectControl(path);
    if (fd < 0)
        return QByteArray();
    QByteArray got;
    // Shutting down only the write side sends end-of-stream to the simulator while answers can
    // still be read. If the write or the shutdown fails, nothing is read and an empty array is
    // returned.
    if (::write(fd, script.constData(), size_t(script.size())) == ssize_t(script.size())
        && ::shutdown(fd, SHUT_WR) == 0) {
        pollfd p{fd, POLLIN, 0};
        // Each wait for the next chunk lasts up to 3 s. A timeout ends the loop with *ended still
        // false.
        while (::poll(&p, 1, 3000) > 0) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // n == 0 is an orderly close by the simulator, the only case that sets *ended to true;
            // a read error stops the loop with it false.
            if (n <= 0) {
                if (ended)
                    *ended = n == 0;
                break;
            }
            got.append(buf, int(n));
        }
    }
    ::close(fd);
    return got;
}

QString sourcePath(const QString &relative)
{
    // KV_SOURCE_DIR, when set, overrides the directory compiled in as KSIM_SOURCE_DIR, so the
    // profile files are looked up under that tree instead.
    return qEnvironmentVariable("KV_SOURCE_DIR", QStringLiteral(KSIM_SOURCE_DIR)) + '/' + relative;
}

} // namespace

// Each test gets a new simulator from init. Its pty is reached through a symlink inside a
// temporary directory that lasts for the whole run. cleanup destroys the simulator and checks that
// the link went with it.
class TestKsim : public QObject {
    Q_OBJECT

private:
    // One directory serves all tests; every init reuses the same "port" path inside it.
    QTemporaryDir tmp;
    std::unique_ptr<ksim::Simulator> sim;
    // The symlink path that Master and RawPort clients open, not the pty device itself.
    std::string link;

    // errno is reset first, so after a failure the caller reads the error of this call alone.
    // Returns libmodbus's count of registers read (1) or -1.
    int readOne(int address, uint16_t *value, Master &m)
    {
        errno = 0;
        return modbus_read_registers(m.ctx, address, 1, value);
    }

private slots:
    void init()
    {
        QVERIFY(tmp.isValid());
        link = (tmp.path() + "/port").toStdString();
        // A new Simulator for every test; the one before it was destroyed in cleanup.
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        // start creates the pty and the symlink at link. On failure it fills error, which becomes
        // the test's failure message.
        QVERIFY2(sim->start(link, &error), error.c_str());
    }

    void cleanup()
    {
        // Destroying the simulator must remove its symlink, which the next line checks. Tests that
        // already stopped the simulator pass through here too.
        sim.reset();
        QVERIFY(!QFile::exists(QString::fromStdString(link)));
    }

    void linkPointsToSlave()
    {
        QCOMPARE(sim->portPath(), link);
        const QString target = QFile::symLinkTarget(QString::fromStdString(link));
        // The link must resolve to the pty slave the simulator reports, which is what clients
        // actually open.
        QCOMPARE(target.toStdString(), sim->slaveDevice());
        QVERIFY(sim->isRunning());
    }

    void readAndWrite()
    {
        sim->setRegs(100, {11, 22, 33});
        sim->setReg(2047, 0xBEEF);
        Master m(link);
        QVERIFY(m.connected);

        // Sized for the largest read below, 125 registers.
        uint16_t regs[125] = {};
        QCOMPARE(modbus_read_registers(m.ctx, 100, 3, regs), 3);
        QCOMPARE(regs[0], uint16_t(11));
        QCOMPARE(regs[2], uint16_t(33));
        // 1923 + 124 = 2047, the last address of the map, so regs[124] holds the 0xBEEF set there.
        // 125 is also the largest count the simulator accepts (see requestLimits).
        QCOMPARE(modbus_read_registers(m.ctx, 1923, 125, regs), 125);
        QCOMPARE(regs[124], uint16_t(0xBEEF));

        const uint16_t values[] = {0x1234, 0xFFFF};
        QCOMPARE(modbus_write_registers(m.ctx, 200, 2, values), 2);
        // A function 0x10 write reaches the live registers at once, as the direct reg() reads
        // show.
        QCOMPARE(sim->reg(200), uint16_t(0x1234));
        QCOMPARE(sim->reg(201), uint16_t(0xFFFF));
        QCOMPARE(modbus_read_registers(m.ctx, 200, 2, regs), 2);
        QCOMPARE(regs[1], uint16_t(0xFFFF));
        // Writing changes the live image only, not the flash copy.
        QCOMPARE(sim->flashReg(200), uint16_t(0));
    }

    // Limits of the two functions and of the register space, checked on the
    // bytes of the answer.
    void requestLimits_data()
    {
        QTest::addColumn<Bytes>("pdu");        // slave + PDU, without CRC
        QTest::addColumn<int>("exception");    // 0: a normal answer

        // A read of 125 registers is the largest answered normally.
        QTest::newRow("read 125") << Bytes{1, 0x03, 0x00, 0x00, 0x00, 125} << 0;
        // Exception codes follow Modbus: 1 for a function that is not served, 2 for a range
        // outside the map, 3 for a bad count. Reads of 126 or 0 registers both get 3.
        QTest::newRow("read 126") << Bytes{1, 0x03, 0x00, 0x00, 0x00, 126} << 3;
        QTest::newRow("read 0") << Bytes{1, 0x03, 0x00, 0x00, 0x00, 0} << 3;
        QTest::newRow("read last register") << Bytes{1, 0x03, 0x07, 0xFF, 0x00, 1} << 0;
        // 0x07FF is 2047, the last register. A count of 2 reaches address 2048, past the map, so
        // the answer is exception 2.
        QTest::newRow("read past the end") << Bytes{1, 0x03, 0x07, 0xFF, 0x00, 2} << 2;
        // The byte count 246 is 2 × 123. The 246 zero data bytes appended on the next line make a
        // complete 123-register write.
        Bytes write123 = {1, 0x10, 0x00, 0x00, 0x00, 123, 246};
        write123.resize(write123.size() + 246, 0);
        QTest::newRow("write 123") << write123 << 0;
        QTest::newRow("write 0") << Bytes{1, 0x10, 0x00, 0x00, 0x00, 0, 0} << 3;
        // A count of 2 needs a byte count of 4. The stated 2 does not match it, so the request
        // gets exception 3.
        QTest::newRow("write count and bytes differ") << Bytes{1, 0x10, 0x00, 0x00, 0x00, 2, 2, 0, 1} << 3;
        // Functions 0x06 and 0x04 are not served at all, so both get exception 1.
        QTest::newRow("write single register") << Bytes{1, 0x06, 0x00, 0x00, 0x00, 1} << 1;
        QTest::newRow("read input registers") << Bytes{1, 0x04, 0x00, 0x00, 0x00, 1} << 1;
    }

    void requestLimits()
    {
        QFETCH(Bytes, pdu);
        QFETCH(int, exception);
        Master m(link);
        QVERIFY(m.connected);
        // The request goes out as raw bytes so that counts outside the Modbus limits can still be
        // sent. libmodbus adds the CRC.
        QVERIFY(modbus_send_raw_request(m.ctx, pdu.data(), int(pdu.size())) > 0);
        uint8_t rsp[MODBUS_RTU_MAX_ADU_LENGTH];
        const int n = modbus_receive_confirmation(m.ctx, rsp);
        QVERIFY2(n > 0, modbus_strerror(errno));
        if (exception) {
            // An exception reply is 5 bytes: slave, the function with bit 0x80 set, the exception
            // code and two CRC bytes.
            QCOMPARE(n, 5);
            QCOMPARE(int(rsp[1]), pdu[1] | 0x80);
            QCOMPARE(int(rsp[2]), exception);
        } else {
            QCOMPARE(int(rsp[1]), int(pdu[1]));
            // A read reply has slave, function, byte count, 2 bytes per register and the CRC, so
            // reading 125 registers gives 5 + 250 = 255 bytes. A write reply echoes the address
            // and count, always 8 bytes.
            if (pdu[1] == 0x03)
                QCOMPARE(n, 5 + 2 * pdu[5]);
            else
                QCOMPARE(n, 8);
        }
    }

    void commit_data()
    {
        QTest::addColumn<QString>("mode");
        // reg511 is what 511 reads back after the commit request; torqueNonZero is whether 477
        // reads nonzero; saved is whether 100's value reached flash.
        QTest::addColumn<int>("reg511");
        QTest::addColumn<bool>("torqueNonZero");
        QTest::addColumn<bool>("saved");

        // A commit that completes leaves 4096 in 511 and stores the written 100. "running" shows
        // torque in 477 and saves nothing, and "flashfail" saves nothing either, with 511 back at
        // 0.
        QTest::newRow("done") << "normal" << 4096 << false << true;
        QTest::newRow("motor running") << "running" << 0 << true << false;
        QTest::newRow("flash fail") << "flashfail" << 0 << false << false;
    }

    void commit()
    {
        QFETCH(QString, mode);
        QFETCH(int, reg511);
        QFETCH(bool, torqueNonZero);
        QFETCH(bool, saved);
        // The mode is set through the text command interface, the same one the control socket
        // feeds. "ok" means the command was accepted.
        QCOMPARE(sim->command("mode " + mode.toStdString()), std::string("ok"));
        if (mode == "flashfail")
            sim->setReg(477, 900);   // a stale torque must not read as "running"

        Master m(link);
        QVERIFY(m.connected);
        // The simulator answers 0x06 with an exception (requestLimits shows code 1), so libmodbus
        // returns -1.
        QCOMPARE(modbus_write_register(m.ctx, 0, 1), -1);   // 0x06 is not served
        const uint16_t value = 1234;
        QCOMPARE(modbus_write_registers(m.ctx, 100, 1, &value), 1);
        // Writing 32767 to 511 requests the commit. In every row the write itself is acknowledged,
        // even when the commit then fails.
        const uint16_t commitRequest = 32767;
        QCOMPARE(modbus_write_registers(m.ctx, 511, 1, &commitRequest), 1);

        // Preset to 0xFFFF, so a value the simulator never filled in cannot pass as 0.
        uint16_t r511 = 0xFFFF, r477 = 0xFFFF;
        QCOMPARE(readOne(511, &r511, m), 1);
        QCOMPARE(readOne(477, &r477, m), 1);
        QCOMPARE(int(r511), reg511);
        QCOMPARE(r477 != 0, torqueNonZero);
        QCOMPARE(sim->flashReg(100), uint16_t(saved ? 1234 : 0));
        // Flash never stores the 32767 itself, even after a successful commit.
        QCOMPARE(sim->flashReg(511), uint16_t(0));   // the command itself is not kept
    }

    void faultClear_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<bool>("cleared");
        // Only the value 1 clears the fault registers; any other value written to 508 leaves them.
        QTest::newRow("1 clears") << 1 << true;
        QTest::newRow("2 does not") << 2 << false;
    }

    void faultClear()
    {
        QFETCH(int, written);
        QFETCH(bool, cleared);
        // Fault bits are preset in 258 and 299, and 269 gets a value the clear must leave alone.
        sim->setReg(258, 0x0021);
        sim->setReg(299, 0x4000);
        sim->setReg(269, 0x0001);
        Master m(link);
        QVERIFY(m.connected);
        const uint16_t v = uint16_t(written);
        // Register 508 takes the clear request.
        QCOMPARE(modbus_write_registers(m.ctx, 508, 1, &v), 1);
        uint16_t regs[42] = {};
        // 42 registers starting at 258 end at 258 + 41 = 299, so one read covers all three preset
        // registers: regs[11] is 269 and regs[41] is 299.
        QCOMPARE(modbus_read_registers(m.ctx, 258, 42, regs), 42);
        QCOMPARE(regs[0], uint16_t(cleared ? 0 : 0x0021));
        QCOMPARE(regs[299 - 258], uint16_t(cleared ? 0 : 0x4000));
        QCOMPARE(regs[269 - 258], uint16_t(0x0001));   // the last fault stays
        uint16_t r508 = 0xFFFF;
        // 508 reads back 0 after either value, so the request is not kept in the register.
        QCOMPARE(readOne(508, &r508, m), 1);
        QCOMPARE(r508, uint16_t(0));
    }

    void powerCycleKeepsOnlyCommittedValues()
    {
        // Values set directly, before anything is committed.
        sim->setReg(100, 5);
        sim->setReg(101, 6);
        Master m(link);
        QVERIFY(m.connected);
        const uint16_t a = 500, b = 600, commitRequest = 32767;
        // The commit falls between the two writes: 500 at 100 is written before it and 600 at 101
        // after it, so only the first survives the power cycle.
        QCOMPARE(modbus_write_registers(m.ctx, 100, 1, &a), 1);
        QCOMPARE(modbus_write_registers(m.ctx, 511, 1, &commitRequest), 1);
        QCOMPARE(modbus_write_registers(m.ctx, 101, 1, &b), 1);
        // After "powercycle" the live registers show what flash held, and the uncommitted 600 is
        // gone.
        QCOMPARE(sim->command("powercycle"), std::string("ok"));
        uint16_t regs[2] = {};
        QCOMPARE(modbus_read_registers(m.ctx, 100, 2, regs), 2);
        QCOMPARE(regs[0], uint16_t(500));
        QCOMPARE(regs[1], uint16_t(6));   // the committed image held 6
        uint16_t r511 = 0xFFFF;
        // 511 reads 0 after the power cycle, not the 4096 a completed commit leaves there.
        QCOMPARE(readOne(511, &r511, m), 1);
        QCOMPARE(r511, uint16_t(0));
    }

    // Each reply fault against libmodbus's master (response timeout 150 ms,
    // byte timeout 60 ms), reading one register (a 7-byte reply).
    void replyFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("errorCode");     // 0: the read succeeds
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("replyLength");   // as logged
        QTest::addColumn<int>("minElapsedMs");

        // errorCode is the errno libmodbus leaves: ETIMEDOUT for anything it waits out, or
        // EMBBADCRC and EMBXILADD from libmodbus's own error range. answered and replyLength are
        // checked against the first log entry.
        QTest::newRow("none") << "clear" << 0 << true << 7 << 0;
        // noreply logs the request as unanswered with an empty reply.
        QTest::newRow("no reply") << "noreply on" << ETIMEDOUT << false << 0 << 0;
        QTest::newRow("bad crc") << "badcrc on" << int(EMBBADCRC) << true << 7 << 0;
        // Only 4 of the 7 bytes are sent, so libmodbus waits for the rest and times out.
        QTest::newRow("truncated") << "truncate on" << ETIMEDOUT << true << 4 << 0;
        // 3 bytes sent past the 7-byte frame are logged as a 10-byte reply, and libmodbus still
        // accepts the read.
        QTest::newRow("extra bytes") << "extra 3" << 0 << true << 10 << 0;
        // 40 ms is under the 150 ms response timeout, so the read succeeds but takes at least 40
        // ms.
        QTest::newRow("short delay") << "delay 40" << 0 << true << 7 << 40;
        // 300 ms exceeds 150 ms, so libmodbus gives up even though the reply is still sent and
        // logged.
        QTest::newRow("long delay") << "delay 300" << ETIMEDOUT << true << 7 << 0;
        // Three pieces have two gaps, so the read takes at least 2 × 25 = 50 ms. Each gap stays
        // under the 60 ms byte timeout.
        QTest::newRow("fragments") << "fragments 3 25" << 0 << true << 7 << 50;
        // 120 ms gaps exceed the 60 ms byte timeout, so libmodbus stops partway through the reply.
        QTest::newRow("fragments, long gaps") << "fragments 3 120" << ETIMEDOUT << true << 7 << 0;
        // Exception 2 sends the 5-byte exception reply, which libmodbus reports as EMBXILADD.
        QTest::newRow("exception") << "exception 2" << int(EMBXILADD) << true << 5 << 0;
        // With address 0 the exception applies only to requests for register 0, so this read
        // fails; with address 1 (next row) it does not apply and the read succeeds.
        QTest::newRow("exception for the register read") << "exception 2 0" << int(EMBXILADD) << true << 5 << 0;
        QTest::newRow("exception for another register") << "exception 2 1" << 0 << true << 7 << 0;
        // Only the writes of the register are refused: its read is answered.
        QTest::newRow("exception for the register's writes") << "exception 2 0 writes" << 0 << true << 7 << 0;
    }

    void replyFaults()
    {
        QFETCH(QString, fault);
        QFETCH(int, errorCode);
        QFETCH(bool, answered);
        QFETCH(int, replyLength);
        QFETCH(int, minElapsedMs);
        // 0x0A0B in register 0 is what every successful read must return; its reply data bytes are
        // 0x0A 0x0B.
        sim->setReg(0, 0x0A0B);
        QCOMPARE(sim->command(fault.toStdString()), std::string("ok"));
        {
            // The master lives in its own block, so its port is closed before the log check and
            // before the later raw client opens.
            Master m(link);
            QVERIFY(m.connected);
            uint16_t v = 0;
            QElapsedTimer timer;
            timer.start();
            const int rc = readOne(0, &v, m);
            // Saved at once, so later calls cannot change the errno being checked.
            const int err = errno;
            if (errorCode == 0) {
                QVERIFY2(rc == 1, modbus_strerror(err));
                QCOMPARE(v, uint16_t(0x0A0B));
                QVERIFY(timer.elapsed() >= minElapsedMs);
            } else {
                QCOMPARE(rc, -1);
                QCOMPARE(err, errorCode);
            }
        }
        // Waits up to 500 ms for the first log entry, since the simulator may finish logging after
        // libmodbus has already given up.
        QVERIFY(sim->waitForLog(1, 500));
        const ksim::LogEntry e = sim->log().front();
        QCOMPARE(e.request, kRead0);
        QCOMPARE(e.answered, answered);
        QCOMPARE(int(e.reply.size()), replyLength);
        // Only the last byte, the CRC's high byte, is compared against the correct CRC; the row's
        // errno already shows libmodbus rejected the reply.
        if (errorCode == int(EMBBADCRC))
            QVERIFY(e.reply.back() != withCrc({1, 3, 2, 0x0A, 0x0B}).back());

        // Cleared, the controller answers a new client at once, and nothing
        // late or left over from the fault reaches it.
        QThread::msleep(20);   // the simulator notices the close
        // Faults are cleared before the new client opens, so its read should be served normally.
        sim->clearFaults();
        RawPort p(link);
        QVERIFY(p.fd >= 0);
        QVERIFY(p.send(kRead0));
        // After the reply starts, the short 30 ms quiet time still takes in anything that follows
        // at once. Any late or leftover bytes from the faulted reply would therefore land in the
        // result and fail the exact comparison.
        QCOMPARE(p.receive(30, WAIT_FIRST_MS), withCrc({1, 3, 2, 0x0A, 0x0B}));
    }

    // Replies with a good CRC that do not fit the request.
    void misfitReplies_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<Bytes>("first");    // reply to the first request
        QTest::addColumn<Bytes>("second");   // reply to the same request sent again
        QTest::addColumn<QString>("note");   // first log entry's note

        // One register read at 0 and its normal reply, used where a fault kind leaves the reply
        // unchanged.
        const Bytes read = kRead0;
        const Bytes readReply = withCrc({1, 3, 2, 0x0A, 0x0B});
        // A write of value 9 to register 5, and its normal reply echoing address 5 and count 1.
        const Bytes write = withCrc({1, 0x10, 0, 5, 0, 1, 2, 0, 9});
        const Bytes writeReply = withCrc({1, 0x10, 0, 5, 0, 1});

        // "slave" puts slave 7 in place of 1. "exception" sets 0x80 on the function but keeps the
        // data. "bytecount" claims 4 data bytes where 2 follow. "echo" returns address 6 instead
        // of 5. Each reply carries a CRC that is correct for its altered bytes.
        QTest::newRow("another slave") << "replyfault slave" << read << withCrc({7, 3, 2, 0x0A, 0x0B})
                                       << withCrc({7, 3, 2, 0x0A, 0x0B}) << "reply from slave 7";
        QTest::newRow("exception with data") << "replyfault exception" << read
                                             << withCrc({1, 0x83, 2, 0x0A, 0x0B})
                                             << withCrc({1, 0x83, 2, 0x0A, 0x0B}) << "reply as exception with data";
        QTest::newRow("exception, write") << "replyfault exception" << write << withCrc({1, 0x90, 0, 5, 0, 1})
                                          << withCrc({1, 0x90, 0, 5, 0, 1}) << "reply as exception with data";
        QTest::newRow("byte count") << "replyfault bytecount" << read << withCrc({1, 3, 4, 0x0A, 0x0B})
                                    << withCrc({1, 3, 4, 0x0A, 0x0B}) << "reply byte count 4";
        QTest::newRow("echo") << "replyfault echo" << write << withCrc({1, 0x10, 0, 6, 0, 1})
                              << withCrc({1, 0x10, 0, 6, 0, 1}) << "reply echoes another address";
        // A kind that does not fit the reply leaves it alone.
        QTest::newRow("echo, read") << "replyfault echo" << read << readReply << readReply << "";
        QTest::newRow("byte count, write") << "replyfault bytecount" << write << writeReply << writeReply << "";
        // A trailing count limits the fault to that many replies. With 1, the first reply is
        // altered and the repeat comes back whole, while the first log entry still carries the
        // note.
        QTest::newRow("once") << "replyfault slave 1" << read << withCrc({7, 3, 2, 0x0A, 0x0B}) << readReply
                              << "reply from slave 7";
        // "off" removes the reply fault, so both replies are normal and the note is empty.
        QTest::newRow("off") << "replyfault off" << read << readReply << readReply << "";
    }

    void misfitReplies()
    {
        QFETCH(QString, command);
        QFETCH(Bytes, request);
        QFETCH(Bytes, first);
        QFETCH(Bytes, second);
        QFETCH(QString, note);
        sim->setReg(0, 0x0A0B);
        QCOMPARE(sim->command(command.toStdString()), std::string("ok"));
        // A raw client is used because libmodbus would reject these replies before the test could
        // see their bytes.
        RawPort p(link);
        QVERIFY(p.fd >= 0);
        QVERIFY(p.send(request));
        QCOMPARE(p.receive(30, WAIT_FIRST_MS), first);
        // Sending the same request again shows whether the fault outlasts one reply.
        QVERIFY(p.send(request));
        QCOMPARE(p.receive(30, WAIT_FIRST_MS), second);
        // Two log entries, one per request. Only the first one's note is compared, and it is empty
        // where the fault left the reply alone.
        QVERIFY(sim->waitForLog(2, 500));
        QCOMPARE(QString::fromStdString(sim->log().front().note), note);
    }

    void extraBytesReachTheLine()
    {
        sim->setReg(256, 5921);
        // The command's answer is not checked here; the bytes on the line are.
        sim->command("extra 3");
        RawPort p(link);
        QVERIFY(p.send(kRead256));
        Bytes expected = withCrc({1, 3, 2, 0x17, 0x21});
        // The 3 extra bytes arrive as zeros after the CRC, within the same quiet window as the
        // frame.
        expected.insert(expected.end(), 3, 0x00);
        QCOMPARE(p.receive(30, WAIT_FIRST_MS), expected);
    }

    void fragmentsArriveApart()
    {
        sim->setReg(256, 5921);
        // The reply is sent in 2 pieces with a 60 ms gap between them.
        sim->command("fragments 2 60");
        RawPort p(link);
        QVERIFY(p.send(kRead256));
        const Bytes first = p.receive(30, WAIT_FIRST_MS);     // the line goes quiet between pieces
        // The 30 ms quiet time is shorter than the 60 ms gap, so the first receive stopped after
        // the first piece. This one waits up to 100 ms for the rest.
        const Bytes second = p.receive(100);
        // The first piece holds 4 of the 7 bytes, so 3 follow in the second.
        QCOMPARE(first.size(), size_t(4));
        Bytes whole = first;
        whole.insert(whole.end(), second.begin(), second.end());
        QCOMPARE(whole, withCrc({1, 3, 2, 0x17, 0x21}));
    }

    void lateReplyIsDroppedWhenTheClientCloses()
    {
        sim->setReg(0, 7);
        // The reply is held back 80 ms.
        sim->command("delay 80");
        {
            RawPort p(link);
            QVERIFY(p.send(kRead0));
            // The 20 ms quiet time is shorter than the 80 ms delay, so nothing has arrived before
            // this client closes.
            QVERIFY(p.receive(20).empty());
        }   // closed before the reply is due
        // 120 ms outlasts the 80 ms delay, so the dropped reply would have been due by now.
        QThread::msleep(120);
        sim->clearFaults();
        RawPort p(link);
        QVERIFY(p.send(kRead0));
        // The new client gets only the reply to its own request, with data 0x00 0x07.
        QCOMPARE(p.receive(30, WAIT_FIRST_MS), withCrc({1, 3, 2, 0, 7}));
    }

    void exclusiveUseEndsWithTheClient()
    {
        {
            RawPort p(link);
            // TIOCEXCL marks the tty for exclusive use, and TIOCGEXCL reads that flag back.
            QCOMPARE(ioctl(p.fd, TIOCEXCL), 0);
            int excl = 0;
            QCOMPARE(ioctl(p.fd, TIOCGEXCL, &excl), 0);
            QCOMPARE(excl, 1);
        }
        // Gives the simulator time to notice the close.
        QThread::msleep(20);
        // Opening again must succeed and find the flag cleared, so one client's exclusive mode
        // does not lock out the next.
        RawPort again(link);
        int excl = 1;
        QCOMPARE(ioctl(again.fd, TIOCGEXCL, &excl), 0);
        QCOMPARE(excl, 0);
    }

    void silentRequests()
    {
        // The next two requests go unanswered; the third is served.
        sim->command("silent 2");
        // A 60 ms response timeout keeps the two unanswered reads short.
        Master m(link, 115200, 60);
        QVERIFY(m.connected);
        uint16_t v = 0;
        QCOMPARE(readOne(0, &v, m), -1);
        QCOMPARE(readOne(0, &v, m), -1);
        QCOMPARE(readOne(0, &v, m), 1);
        // The counter counts down as requests are silenced and stops at 0.
        QCOMPARE(sim->faults().silentRequests, 0);
        const auto log = sim->log();
        // Silenced requests are logged too, so three requests give three entries.
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(log[0].note, std::string("silenced"));
        QCOMPARE(log[1].note, std::string("silenced"));
        QVERIFY(log[2].answered);
    }

    void silencedWritesAreNotApplied()
    {
        sim->command("noreply on");
        // A 60 ms response timeout, since this write is expected to go unanswered.
        Master m(link, 115200, 60);
        const uint16_t v = 99;
        QCOMPARE(modbus_write_registers(m.ctx, 10, 1, &v), -1);
        // Register 10 stays at 0: a write that gets no reply also has no effect.
        QCOMPARE(sim->reg(10), uint16_t(0));
    }

    void gone()
    {
        const QString path = QString::fromStdString(link);
        // Opened before the fault, so this client keeps a descriptor to the port.
        Master open(link, 115200, 60);
        QVERIFY(open.connected);
        QCOMPARE(sim->command("gone on"), std::string("ok"));
        // "gone on" removes the symlink.
        QVERIFY(!QFile::exists(path));
        {
            // A new client cannot connect, because the link path no longer exists.
            Master late(link);
            QVERIFY(!late.connected);
        }
        uint16_t v = 0;
        QCOMPARE(readOne(0, &v, open), -1);   // a client that kept the port open hears nothing
        // The open client's request still reaches the log, with the note "gone".
        QVERIFY(sim->waitForLog(1, 200));
        QCOMPARE(sim->log().front().note, std::string("gone"));

        QCOMPARE(sim->command("gone off"), std::string("ok"));
        // "gone off" restores the link, and a new client is served again.
        QVERIFY(QFile::exists(path));
        Master again(link);
        QVERIFY(again.connected);
        QCOMPARE(readOne(0, &v, again), 1);
    }

    void baudMismatch()
    {
        // The simulator now serves only 9600.
        sim->setBaud(9600);
        {
            Master fast(link, 115200, 60);
            uint16_t v = 0;
            QCOMPARE(readOne(0, &v, fast), -1);
            QCOMPARE(errno, ETIMEDOUT);
        }
        // The request at the wrong rate is logged with a note and left unanswered.
        QCOMPARE(sim->log().back().note, std::string("baud mismatch"));
        QVERIFY(!sim->log().back().answered);
        {
            Master slow(link, 9600);
            uint16_t v = 0;
            QCOMPARE(readOne(0, &v, slow), 1);
        }
        // setBaud(0) accepts any rate, so a master at 57600 is served as well.
        sim->setBaud(0);
        Master any(link, 57600);
        uint16_t v = 0;
        QCOMPARE(readOne(0, &v, any), 1);
    }

    void invalidRequestsGetNoAnswer()
    {
        // A corrupted CRC, sent by hand.
        {
            RawPort p(link);
            Bytes bad = kRead0;
            // Flips the lowest bit of the last CRC byte, so the frame no longer checks.
            bad[7] ^= 0x01;
            QVERIFY(p.send(bad));
            // No answer comes within a 50 ms quiet window.
            QVERIFY(p.receive(50).empty());
            QVERIFY(sim->waitForLog(1, 200));
            QCOMPARE(sim->log()[0].request, bad);
            QCOMPARE(sim->log()[0].note, std::string("bad crc"));
            // The next sound frame is served.
            QVERIFY(p.send(kRead0));
            // 7 bytes is the size of a one-register read reply.
            QCOMPARE(p.receive(30, WAIT_FIRST_MS).size(), size_t(7));
        }
        // Another slave, then this one on the same master.
        Master m(link, 115200, 60);
        // Only the slave id changes; the same open context and port are reused.
        modbus_set_slave(m.ctx, 2);
        uint16_t v = 0;
        // The request to slave 2 gets no answer, so libmodbus times out after 60 ms.
        QCOMPARE(readOne(0, &v, m), -1);
        QCOMPARE(sim->log().back().request, kRead0Slave2);
        QCOMPARE(sim->log().back().note, std::string("wrong slave"));
        modbus_set_slave(m.ctx, 1);
        // After switching back to slave 1, two reads in a row succeed.
        QCOMPARE(readOne(0, &v, m), 1);
        QCOMPARE(readOne(0, &v, m), 1);
    }

    void reopenForEveryRequest()
    {
        sim->setReg(256, 5921);
        const Bytes expected = withCrc({1, 3, 2, 0x17, 0x21});
        // 100 clients in turn, each opening the link, sending one read and closing.
        for (int i = 0; i < 100; ++i) {
            RawPort p(link);
            QVERIFY(p.fd >= 0);
            QVERIFY(p.send(kRead256));
            Bytes got;
            // Read exactly one reply, then close at once.
            pollfd pf{p.fd, POLLIN, 0};
            // Stops as soon as the 7 expected bytes have arrived instead of waiting for quiet, so
            // the close follows the reply at once. Each poll waits up to 200 ms.
            while (got.size() < expected.size() && ::poll(&pf, 1, 200) > 0) {
                uint8_t buf[64];
                const ssize_t n = ::read(p.fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.insert(got.end(), buf, buf + n);
            }
            QCOMPARE(got, expected);
        }
        // Every request is logged exactly once.
        QCOMPARE(sim->log().size(), size_t(100));
    }

    void requestLog()
    {
        sim->setReg(0, 0x0102);
        // Before any request the log is empty, so the wait times out after 20 ms and returns
        // false.
        QVERIFY(!sim->waitForLog(1, 20));
        Master m(link);
        uint16_t v = 0;
        QCOMPARE(readOne(0, &v, m), 1);
        const uint16_t w = 3;
        QCOMPARE(modbus_write_registers(m.ctx, 100, 1, &w), 1);
        QVERIFY(sim->waitForLog(2, 200));
        const auto log = sim->log();
        QCOMPARE(log.size(), size_t(2));
        // toHex writes uppercase bytes separated by single spaces.
        QCOMPARE(ksim::toHex(log[0].request), std::string("01 03 00 00 00 01 84 0A"));
        QCOMPARE(log[0].reply, withCrc({1, 3, 2, 1, 2}));
        QVERIFY(log[0].answered);
        QVERIFY(log[0].note.empty());
        QCOMPARE(log[1].request, withCrc({1, 0x10, 0, 100, 0, 1, 2, 0, 3}));
        QCOMPARE(log[1].reply, withCrc({1, 0x10, 0, 100, 0, 1}));
        // timeMs is non-negative and does not decrease in log order.
        QVERIFY(log[0].timeMs >= 0);
        QVERIFY(log[1].timeMs >= log[0].timeMs);
        // A formatted entry carries the request after "req: " and a time in ms, and the "log"
        // command prints the reply after "rep: ".
        const std::string line = ksim::formatLogEntry(log[0]);
        QVERIFY(line.find("req: 01 03 00 00 00 01 84 0A") != std::string::npos);
        QVERIFY(line.find(" ms") != std::string::npos);
        QVERIFY(sim->command("log").find("rep: 01 03 02 01 02") != std::string::npos);
        sim->clearLog();
        QVERIFY(sim->log().empty());
    }

    void hex_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<QString>("text");
        // An empty input gives an empty string, with no stray space.
        QTest::newRow("empty") << Bytes{} << "";
        QTest::newRow("one") << Bytes{0x0F} << "0F";
        QTest::newRow("several") << Bytes{0x01, 0xAB, 0x00, 0xFF} << "01 AB 00 FF";
    }

    void hex()
    {
        QFETCH(Bytes, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ksim::toHex(bytes)), text);
    }

    void textCommands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");   // "error" matches any "error: ..."

        // "get" prints the value in decimal; register 5 reads 0 in a new simulator.
        QTest::newRow("set") << "set 5 42" << "ok";
        QTest::newRow("get") << "get 5" << "0";
        // Both the address and the value accept 0x hex.
        QTest::newRow("set hex") << "set 0x10 0xFFFF" << "ok";
        // Values from -32768 to 65535 are accepted, and negatives are stored as their 16-bit two's
        // complement (see commandsChangeState). -32769 and 65536 are refused.
        QTest::newRow("set negative") << "set 5 -1" << "ok";
        // 2048 is one past the last address, 2047.
        QTest::newRow("address too high") << "set 2048 1" << "error";
        QTest::newRow("value too high") << "set 5 65536" << "error";
        QTest::newRow("value too low") << "set 5 -32769" << "error";
        QTest::newRow("value missing") << "set 5" << "error";
        QTest::newRow("not a number") << "get five" << "error";
        QTest::newRow("mode") << "mode running" << "ok";
        QTest::newRow("bad mode") << "mode fast" << "error";
        // Only certain rates are accepted: 9600 is, 12345 is not.
        QTest::newRow("baud") << "baud 9600" << "ok";
        QTest::newRow("odd baud") << "baud 12345" << "error";
        // On/off switches take only "on" or "off".
        QTest::newRow("on/off") << "badcrc maybe" << "error";
        QTest::newRow("negative count") << "extra -1" << "error";
        // "fragments" needs both a count and a gap.
        QTest::newRow("fragments without gap") << "fragments 3" << "error";
        QTest::newRow("reply fault") << "replyfault bytecount" << "ok";
        // A reply fault takes a kind and an optional count. "off" takes no count, and a count of 0
        // is refused.
        QTest::newRow("reply fault, count") << "replyfault echo 3" << "ok";
        QTest::newRow("unknown reply fault") << "replyfault sideways" << "error";
        QTest::newRow("reply fault off with a count") << "replyfault off 2" << "error";
        QTest::newRow("reply fault count 0") << "replyfault slave 0" << "error";
        QTest::newRow("unknown") << "frobnicate" << "error";
        // A blank line is an error, not ignored.
        QTest::newRow("empty") << "   " << "error";
    }

    void textCommands()
    {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        const QString got = QString::fromStdString(sim->command(line.toStdString()));
        // Error answers are compared only by their "error: " prefix, since the text after it
        // varies.
        if (answer == "error")
            QVERIFY2(got.startsWith("error: "), qPrintable(got));
        else
            QCOMPARE(got, answer);
    }

    void commandsChangeState()
    {
        // -2 is stored as 0xFFFE and printed back unsigned as 65534.
        QCOMPARE(sim->command("set 100 -2"), std::string("ok"));
        QCOMPARE(sim->reg(100), uint16_t(0xFFFE));
        QCOMPARE(sim->command("get 100"), std::string("65534"));
        sim->command("mode flashfail");
        QCOMPARE(sim->commitMode(), ksim::CommitMode::FlashFail);
        sim->command("baud 115200");
        QCOMPARE(sim->baud(), 115200);
        // Every fault is switched on at once. "gone on" also removes the link, which "clear" must
        // restore (checked below).
        for (const char *c : {"noreply on", "badcrc on", "truncate on", "extra 2", "delay 15",
                              "fragments 4 5", "silent 3", "gone on"})
            QCOMPARE(sim->command(c), std::string("ok"));
        ksim::Faults f = sim->faults();
        QVERIFY(f.noReply && f.badCrc && f.truncate && f.gone);
        QCOMPARE(f.extraBytes, 2);
        QCOMPARE(f.delayMs, 15);
        QCOMPARE(f.fragments, 4);
        QCOMPARE(f.fragmentGapMs, 5);
        QCOMPARE(f.silentRequests, 3);
        QCOMPARE(sim->command("badcrc off"), std::string("ok"));
        QVERIFY(!sim->faults().badCrc);
        // "clear" turns all of them off; badCrc was already switched off above.
        QCOMPARE(sim->command("clear"), std::string("ok"));
        f = sim->faults();
        QVERIFY(!f.noReply && !f.truncate && !f.gone && f.extraBytes == 0 && f.delayMs == 0
                && f.fragments == 0 && f.silentRequests == 0);
        QVERIFY(QFile::exists(QString::fromStdString(link)));
        // The help text lists the syntax of the fragments command.
        QVERIFY(sim->command("help").find("fragments N GAPMS") != std::string::npos);
        // The count 2 is stored as the number of replies left to alter.
        QCOMPARE(sim->command("replyfault exception 2"), std::string("ok"));
        QCOMPARE(int(sim->faults().replyFault), int(ksim::ReplyFault::Exception));
        QCOMPARE(sim->faults().replyFaultsLeft, 2);
        QCOMPARE(sim->command("clear"), std::string("ok"));
        QCOMPARE(int(sim->faults().replyFault), int(ksim::ReplyFault::None));
    }

    void controlSocket()
    {
        const std::string path = (tmp.path() + "/control").toStdString();
        std::string error;
        // The control socket is placed in the test's temporary directory.
        QVERIFY2(sim->openControlSocket(path, &error), error.c_str());
        const int fd = connectControl(path);
        QVERIFY(fd >= 0);
        // Four commands, one of them unknown. This client keeps its side open, so answers are
        // counted instead of waiting for the end of the stream.
        const std::string script = "set 7 99\nget 7\nbogus\nnoreply on\n";
        QCOMPARE(::write(fd, script.data(), script.size()), ssize_t(script.size()));
        std::string got;
        pollfd p{fd, POLLIN, 0};
        // Reads until four newline-ended answers arrive, one per command, or 1 s passes without
        // data.
        while (std::count(got.begin(), got.end(), '\n') < 4 && ::poll(&p, 1, 1000) > 0) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        ::close(fd);
        // rfind at position 0 is a prefix test: the first three answers come in order, and the
        // rest of the error text is not pinned here.
        QVERIFY2(got.rfind("ok\n99\nerror: unknown command \"bogus\"", 0) == 0, got.c_str());
        // The last answer, to "noreply on", is "ok".
        QVERIFY(got.size() >= 3 && got.compare(got.size() - 3, 3, "ok\n") == 0);
        // Commands after the unknown one still ran.
        QCOMPARE(sim->reg(7), uint16_t(99));
        QVERIFY(sim->faults().noReply);
    }

    // A client that ends its side right after its commands (echo ... | socat,
    // nc -N) gets every answer and then the end of the stream; one that
    // closes at once still has its commands run.
    void controlClientEndsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("readsAnswer");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("one command") << QByteArray("set 7 99\n") << true << QByteArray("ok\n");
        // The answer to an unknown command ends with "(try help)".
        QTest::newRow("several") << QByteArray("set 7 99\nget 7\nbogus\n") << true
                                 << QByteArray("ok\n99\nerror: unknown command \"bogus\" (try help)\n");
        // A last command without a line end still runs once the stream ends.
        QTest::newRow("no line end") << QByteArray("set 7 99\nget 7") << true << QByteArray("ok\n99\n");
        // This client writes and closes without reading anything.
        QTest::newRow("closed without reading") << QByteArray("set 7 99\n") << false << QByteArray();
    }

    void controlClientEndsAtOnce()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, readsAnswer);
        QFETCH(QByteArray, answer);
        const std::string path = (tmp.path() + "/control").toStdString();
        std::string error;
        QVERIFY2(sim->openControlSocket(path, &error), error.c_str());
        // The client closes at once, with no shutdown and no read.
        if (!readsAnswer) {
            const int fd = connectControl(path);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, script.constData(), size_t(script.size())), ssize_t(script.size()));
            ::close(fd);
            // Polls for up to 3 s, since the command may run only after the client has gone.
            QTRY_COMPARE_WITH_TIMEOUT(sim->reg(7), uint16_t(99), 3000);
            return;
        }
        bool ended = false;
        const QByteArray got = runControlScript(path, script, &ended);
        QCOMPARE(got, answer);
        // ended is true only when the simulator closed the connection itself.
        QVERIFY(ended);   // the simulator closes once everything is answered
        QCOMPARE(sim->reg(7), uint16_t(99));
    }

    // "clear" on the control channel, as a user sends it with socat, turns
    // every fault off, the commit's fault modes and the write traps too: the
    // next write is answered, kept and committed to flash. The controller's
    // own settings (its rate, its access code) stay.
    void clearEndsEveryFault_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("motor running") << QByteArray("mode running");
        QTest::newRow("flash failure") << QByteArray("mode flashfail");
        QTest::newRow("no reply") << QByteArray("noreply on");
        QTest::newRow("bad CRC") << QByteArray("badcrc on");
        QTest::newRow("silent requests") << QByteArray("silent 5");
        QTest::newRow("exception") << QByteArray("exception 4");
        QTest::newRow("reply fault") << QByteArray("replyfault slave");
        QTest::newRow("write trap") << QByteArray("trapwrite 100");
        QTest::newRow("ignored write") << QByteArray("ignorewrite 100");
        QTest::newRow("all at once")
            << QByteArray("mode flashfail\nnoreply on\ntrapwrite 100\nignorewrite 100\nbadcrc on");
    }

    void clearEndsEveryFault()
    {
        QFETCH(QByteArray, fault);
        const std::string path = (tmp.path() + "/control").toStdString();
        std::string error;
        QVERIFY2(sim->openControlSocket(path, &error), error.c_str());
        // The settings are set first, each answered "ok".
        QCOMPARE(runControlScript(path, "baud 115200\naccess 4321\n"), QByteArray("ok\nok\n"));
        // There is one command per line, so "all at once" has 5 lines and expects 5 "ok" answers.
        const int faults = int(fault.count('\n')) + 1;
        QCOMPARE(runControlScript(path, fault + '\n'), QByteArray("ok\n").repeated(faults));
        QCOMPARE(runControlScript(path, "clear\n"), QByteArray("ok\n"));

        Master m(link);
        QVERIFY(m.connected);
        const uint16_t value = 1234;
        const uint16_t commitRequest = 32767;
        // Write and commit are what the faults would otherwise refuse, trap or leave unsaved.
        QCOMPARE(modbus_write_registers(m.ctx, 100, 1, &value), 1);
        QCOMPARE(modbus_write_registers(m.ctx, 511, 1, &commitRequest), 1);
        uint16_t regs[2] = {};
        QCOMPARE(readOne(100, &regs[0], m), 1);
        QCOMPARE(readOne(511, &regs[1], m), 1);
        QCOMPARE(int(regs[0]), 1234);
        // 4096 in 511 is what a completed commit leaves, as in the commit test.
        QCOMPARE(int(regs[1]), 4096);
        QCOMPARE(int(sim->flashReg(100)), 1234);
        QCOMPARE(int(sim->commitMode()), int(ksim::CommitMode::Normal));
        // The controller's settings are not faults.
        QCOMPARE(sim->baud(), 115200);
        QCOMPARE(sim->accessCode(), 4321);
    }

    // The motor discovery's scenarios and the bootloader's faults are faults
    // too: "clear" ends them, with the fault bits they set and a discovery
    // they hold (481 back to 0 at once, nothing measured); the simulated
    // motor's own settings (and the bootloader's) stay as they were set. A
    // discovery that no scenario holds runs on to its measurement.
    void clearEndsMotorAndBootloaderFaults_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("discovery");     // command a master writes to 481 after the fault (0: none)
        QTest::addColumn<bool>("endedBefore");  // that discovery ends before the clear
        QTest::addColumn<bool>("runsOn");       // it runs on after the clear, to its measurement
        QTest::addColumn<int>("faults");        // 258 before the clear
        QTest::addColumn<int>("faults2");       // 299 before the clear
        // A fault set and nothing else done.
        const auto faultOnly = [](const char *name, const char *fault) {
            QTest::newRow(name) << QByteArray(fault) << 0 << false << false << 0 << 0;
        };
        faultOnly("autotune stall", "autotune stall on");
        faultOnly("autotune hang", "autotune hang on");
        faultOnly("autotune spinfaults", "autotune spinfaults 4 8");
        // sticky sets 258 to 4 and 299 to 8 at once, without any spin.
        QTest::newRow("autotune sticky") << QByteArray("autotune sticky 4 8") << 0 << false << false << 4 << 8;
        // spinfaults sets its bits when a spin ends. With discovery 2 the test waits for 481 to
        // return to 0, and then 258 reads 4 and 299 reads 8.
        QTest::newRow("autotune spinfaults, after a spin")
            << QByteArray("autotune spinfaults 4 8") << 2 << true << false << 4 << 8;
        QTest::newRow("autotune stall, spinning") << QByteArray("autotune stall on") << 2 << false << false << 0 << 0;
        QTest::newRow("autotune hang, spinning with command 9")
            << QByteArray("autotune hang on") << 9 << false << false << 0 << 0;
        QTest::newRow("autotune hang, stationary") << QByteArray("autotune hang on") << 1 << false << false << 0 << 0;
        QTest::newRow("autotune overrun, stationary")
            << QByteArray("autotune overrun 5000") << 1 << false << false << 0 << 0;
        QTest::newRow("autotune overrun, spinning")
            << QByteArray("autotune overrun 5000") << 2 << false << false << 0 << 0;
        // spinfaults does not hold the spin: the clear comes while it still runs, and it goes on
        // to its measurement.
        QTest::newRow("autotune spinfaults, spinning: the spin runs on")
            << QByteArray("autotune spinfaults 4 8") << 2 << false << true << 0 << 0;
        faultOnly("boot errors", "boot errors 3");
        faultOnly("boot silent", "boot silent 2");
        faultOnly("boot mute", "boot mute on");
        faultOnly("boot badcrc", "boot badcrc 2");
        faultOnly("boot split", "boot split 5 3");
        faultOnly("boot refuse", "boot refuse 1 2");
        faultOnly("boot fail", "boot fail 0xD0");
        faultOnly("boot startup", "boot startup 5000");
        faultOnly("boot delay", "boot delay 300");
        faultOnly("boot laterecord", "boot laterecord 100 1");
        faultOnly("boot babble", "boot babble 10 5");
        faultOnly("boot twice", "boot twice on");
        faultOnly("boot finish", "boot finish refuse");
        // Six lines; "autotune sticky 1 2" leaves 258 at 1 and 299 at 2 before the clear.
        QTest::newRow("all at once") << QByteArray("autotune stall on\nautotune hang on\nautotune sticky 1 2\n"
                                                   "boot mute on\nboot fail 0xD0\nnoreply on")
                                     << 0 << false << false << 1 << 2;
    }

    void clearEndsMotorAndBootloaderFaults()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, discovery);
        QFETCH(bool, endedBefore);
        QFETCH(bool, runsOn);
        QFETCH(int, faults);
        QFETCH(int, faults2);
        const std::string path = (tmp.path() + "/control").toStdString();
        std::string error;
        QVERIFY2(sim->openControlSocket(path, &error), error.c_str());
        // Motor and bootloader settings, not faults; they must survive "clear".
        const QByteArray motor = "autotune stationary 250\nautotune samples 99:400 98:401\nautotune spin 900 300\n"
                                 "autotune decay 700\nautotune halls ezee\nautotune offset 100\nautotune kv 600\n"
                                 "autotune lsrs 400 100\nboot entryvalue 0x1234\n";
        // Every line of the settings script ends in a newline, so 9 lines give 9 "ok" answers.
        QCOMPARE(runControlScript(path, motor), QByteArray("ok\n").repeated(int(motor.count('\n'))));
        // The printed settings are saved for comparison after the clear.
        const std::string settings = sim->command("autotune");
        Master m(link);
        QVERIFY(m.connected);
        // The fault script has no trailing newline, so its line count is newlines + 1, and one
        // newline is appended when it is sent.
        const int faultLines = int(fault.count('\n')) + 1;
        QCOMPARE(runControlScript(path, fault + '\n'), QByteArray("ok\n").repeated(faultLines));
        if (discovery) {
            const uint16_t command = uint16_t(discovery);
            // Writing the command to 481 starts a discovery.
            QCOMPARE(modbus_write_registers(m.ctx, 481, 1, &command), 1);
            if (endedBefore)
                QTRY_COMPARE_WITH_TIMEOUT(int(sim->reg(481)), 0, 5000);
        }
        // What a discovery measures: Ls and Rs (74, 75 after command 9; 426,
        // 425), the hall sectors, the hall offset and Kv.
        const auto measured = [this]() {
            QList<int> out;
            for (int address : {74, 75, 425, 426, 440, 441, 442, 443, 444, 445, 446, 447, 460, 462})
                out << int(sim->reg(address));
            return out;
        };
        // The measured registers are saved before the clear; for a discovery that a scenario holds
        // they must not change.
        const QList<int> before = measured();
        QCOMPARE(int(sim->reg(258)), faults);
        QCOMPARE(int(sim->reg(299)), faults2);
        QCOMPARE(runControlScript(path, "clear\n"), QByteArray("ok\n"));

        // No fault bit a scenario set is left.
        QCOMPARE(int(sim->reg(258)), 0);
        QCOMPARE(int(sim->reg(299)), 0);
        // For runsOn, 481 still holds the command right after the clear and then drops to 0 within
        // 5 s. 462 then reads 600, 441 reads 3 × 4096, and the spin leaves no fault bits.
        if (runsOn) {
            QCOMPARE(int(sim->reg(481)), discovery);
            QTRY_COMPARE_WITH_TIMEOUT(int(sim->reg(481)), 0, 5000);
            QCOMPARE(int(sim->reg(462)), 600);
            QCOMPARE(int(sim->reg(441)), 3 * 4096);
            QCOMPARE(int(sim->reg(258)), 0);
            QCOMPARE(int(sim->reg(299)), 0);
        } else {
            // Otherwise 481 is back to 0 at once and nothing new is measured.
            QCOMPARE(int(sim->reg(481)), 0);
            QCOMPARE(measured(), before);
        }

        // The motor's settings as they were set, every scenario off, no
        // discovery running.
        QCOMPARE(sim->command("autotune"), settings);
        // Every scenario is off while the settings remain: spinMs 900 from "autotune spin 900
        // 300", kv 600, and sector 1 at 3.
        const ksim::AutotuneConfig motorNow = sim->autotune();
        QVERIFY(!motorNow.stall && !motorNow.hang);
        QCOMPARE(motorNow.overrunMs, 0);
        QCOMPARE(int(motorNow.faultsAfterSpin | motorNow.faults2AfterSpin), 0);
        QCOMPARE(int(motorNow.stickyFaults | motorNow.stickyFaults2), 0);
        QCOMPARE(motorNow.spinMs, 900);
        QCOMPARE(int(motorNow.kvTimesVolts), 600);
        QCOMPARE(int(motorNow.sectors[1]), 3);

        // The bootloader answers a probe at once, whole and only once.
        ksim::Bootloader &boot = sim->bootloader();
        const ksim::BootFaults left = boot.faults();
        // A default-constructed BootFaults supplies the value "finish" must return to.
        const ksim::BootFaults none;
        QCOMPARE(left.errorAnswers + left.silentFrames + left.badCrcReplies, 0);
        QVERIFY(!left.mute && !left.twice);
        QVERIFY(left.splitAt.empty() && left.refusedRecords.empty() && left.failedCommands.empty());
        QVERIFY(left.lateRecords.empty());
        QCOMPARE(left.startupDelayMs + left.delayMs + left.babbleBytes, 0);
        QCOMPARE(int(left.finish), int(none.finish));
        // The entry value set by "boot entryvalue" is kept.
        QCOMPARE(int(boot.entryValue()), 0x1234);
        QCOMPARE(sim->command("boot enter"), std::string("ok"));
        const Bytes probe = ksim::Bootloader::frame({0xD0});
        // The probe frame is fed directly, at time 1000.0, between "boot enter" and "boot leave".
        const std::vector<ksim::BootExchange> answers = boot.feed(probe.data(), probe.size(), 1000.0);
        QCOMPARE(sim->command("boot leave"), std::string("ok"));
        // Exactly one answer echoes the probe, with no delay and no cuts into pieces.
        QCOMPARE(answers.size(), size_t(1));
        QCOMPARE(ksim::toHex(answers.front().reply), ksim::toHex(probe));
        QCOMPARE(answers.front().delayMs, 0);
        QVERIFY(answers.front().cuts.empty());

        // A fault clear now clears every fault bit.
        sim->setReg(258, 0x0004);
        const uint16_t one = 1;
        // Writing 1 to 508 must now clear the bit, since no sticky scenario is left to restore it.
        QCOMPARE(modbus_write_registers(m.ctx, 508, 1, &one), 1);
        uint16_t faultBits = 0xFFFF;
        QCOMPARE(readOne(258, &faultBits, m), 1);
        QCOMPARE(int(faultBits), 0);
    }

    // "autotune reset" brings the motor's built-in settings back and ends the
    // scenarios as "clear" does: their fault bits go, a discovery they hold
    // ends with nothing measured.
    void autotuneResetEndsScenarios()
    {
        // The built-in settings are saved for comparison after the reset.
        const std::string builtIn = sim->command("autotune");
        for (const char *c : {"autotune spin 900 300", "autotune kv 600", "autotune sticky 4 8", "autotune stall on"})
            QCOMPARE(sim->command(c), std::string("ok"));
        Master m(link);
        QVERIFY(m.connected);
        const uint16_t spin = 2;
        QCOMPARE(modbus_write_registers(m.ctx, 481, 1, &spin), 1);
        // sticky sets 258 and 299 at once, and the stall holds 481 at 2.
        QCOMPARE(int(sim->reg(258)), 4);
        QCOMPARE(int(sim->reg(299)), 8);
        QCOMPARE(int(sim->reg(481)), 2);
        // "autotune reset" zeroes the fault bits, 481 and the measured 462 and 441, and prints the
        // built-in settings again.
        QCOMPARE(sim->command("autotune reset"), std::string("ok"));
        QCOMPARE(int(sim->reg(258)), 0);
        QCOMPARE(int(sim->reg(299)), 0);
        QCOMPARE(int(sim->reg(481)), 0);
        QCOMPARE(int(sim->reg(462)), 0);
        QCOMPARE(int(sim->reg(441)), 0);
        QCOMPARE(sim->command("autotune"), builtIn);
    }

    void defaultProfile()
    {
        std::string error;
        const std::string path = sourcePath("tools/ksim/profiles/default.txt").toStdString();
        // The profile is loaded through the library call, not the program.
        QVERIFY2(sim->loadProfile(path, &error), error.c_str());
        QCOMPARE(sim->reg(256), uint16_t(5921));
        QCOMPARE(sim->reg(237) >> 8, 1);       // a model id the program knows
        // A profile sets the flash copy as well as the live register.
        QCOMPARE(sim->flashReg(256), uint16_t(5921));
        QCOMPARE(sim->reg(70), uint16_t(48));
        QCOMPARE(sim->reg(4), uint16_t(1152));  // 115200 bit/s
        QVERIFY(sim->reg(19) != 0);            // divisor of the thermistor scales
        Master m(link);
        uint16_t v = 0;
        // Register 265 is also read over Modbus to confirm the value is served.
        QCOMPARE(readOne(265, &v, m), 1);
        QCOMPARE(v, uint16_t(1677));
    }

    void badProfiles_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("where");
        QTest::newRow("address too high") << "1 1\n2048 5\n" << ":2:";
        QTest::newRow("value too high") << "# c\n5 65536\n" << ":2:";
        // Each line must hold exactly two words, address and value.
        QTest::newRow("value missing") << "5\n" << ":1:";
        QTest::newRow("three words") << "5 1 2\n" << ":1:";
        QTest::newRow("not a number") << "\n\nx 1\n" << ":3:";
    }

    void badProfiles()
    {
        QFETCH(QString, content);
        QFETCH(QString, where);
        const QString path = tmp.path() + "/bad.txt";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content.toUtf8());
        f.close();
        sim->setReg(1, 77);
        std::string error;
        QVERIFY(!sim->loadProfile(path.toStdString(), &error));
        QVERIFY2(QString::fromStdString(error).contains(where), error.c_str());
        QCOMPARE(sim->reg(1), uint16_t(77));   // nothing applied from a bad file
        // A missing file also fails.
        QVERIFY(!sim->loadProfile((tmp.path() + "/missing.txt").toStdString(), &error));
    }

    void profileValues()
    {
        const QString path = tmp.path() + "/p.txt";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Covers leading spaces, a hex value, a trailing comment, -1 and the hex address 0x12,
        // which is 18.
        f.write("# comment\n  10   0x1F   # hex\n11 -1\n0x12 65535\n");
        f.close();
        std::string error;
        QVERIFY2(sim->loadProfile(path.toStdString(), &error), error.c_str());
        QCOMPARE(sim->reg(10), uint16_t(31));
        QCOMPARE(sim->reg(11), uint16_t(0xFFFF));
        // Both -1 and 65535 become 0xFFFF, and register 18's flash copy holds it too.
        QCOMPARE(sim->flashReg(18), uint16_t(0xFFFF));
    }

    // --profile given several times: each file over the ones before; a bad
    // line in any of them stops the program with the file and line named.
    void programProfiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<RegisterValues>("registers");
        QTest::addColumn<QString>("message");
        using Regs = RegisterValues;
        // Files are applied in order, and later ones override earlier ones: 11 is set to 2, then
        // to 3.
        QTest::newRow("layered") << QStringList{"10 1\n11 2\n", "# over\n11 3\n12 4\n"}
                                 << Regs{{10, 1}, {11, 3}, {12, 4}} << QString();
        QTest::newRow("last one wins") << QStringList{"5 1\n", "5 2\n", "5 0x30\n"} << Regs{{5, 0x30}}
                                       << QString();
        // A name instead of a numeric address is reported as an unknown key.
        QTest::newRow("unknown key") << QStringList{"10 1\n", "# a name is no address\nmaxrpm 46\n"} << Regs{}
                                     << QStringLiteral("p1.txt:2: unknown key \"maxrpm\"");
        QTest::newRow("address out of range") << QStringList{"10 1\n\n\n2048 7\n", "11 1\n"} << Regs{}
                                              << QStringLiteral("p0.txt:4: address 2048 is outside the register map");
        QTest::newRow("value out of range") << QStringList{"10 1\n", "10 2\n", "12 70000\n"} << Regs{}
                                            << QStringLiteral("p2.txt:1: value 70000 of register 12");
    }

    void programProfiles()
    {
        QFETCH(QStringList, files);
        QFETCH(RegisterValues, registers);
        QFETCH(QString, message);
        // A link apart from the fixture's own "port", so both can exist at once.
        const QString programLink = tmp.path() + "/layered-port";
        QStringList args{"--link", programLink};
        // Files are named p0.txt, p1.txt and so on, each passed with its own --profile, in order.
        for (int i = 0; i < files.size(); ++i) {
            const QString path = tmp.path() + QStringLiteral("/p%1.txt").arg(i);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(files[i].toUtf8());
            f.close();
            args << "--profile" << path;
        }
        QProcess ksimProcess;
        ksimProcess.start(QStringLiteral(KSIM_PROGRAM), args);
        QVERIFY(ksimProcess.waitForStarted(5000));
        // On a bad line the program exits with 1, names the file by its full path and line, prints
        // nothing to stdout and creates no link.
        if (!message.isEmpty()) {
            QVERIFY(ksimProcess.waitForFinished(5000));
            QCOMPARE(ksimProcess.exitCode(), 1);
            const QString err = QString::fromUtf8(ksimProcess.readAllStandardError());
            QVERIFY2(err.contains(tmp.path() + '/' + message), qPrintable(err));
            QVERIFY(ksimProcess.readAllStandardOutput().isEmpty());   // no port was offered
            QVERIFY(!QFile::exists(programLink));
            return;
        }
        // The program prints the link path as its first stdout line once the port is ready, and
        // the test waits for that before connecting.
        QVERIFY(ksimProcess.waitForReadyRead(5000));
        QCOMPARE(ksimProcess.readLine().trimmed(), programLink.toUtf8());
        {
            // The block closes the master before the program is terminated.
            Master m(programLink.toStdString());
            QVERIFY(m.connected);
            for (const auto &r : registers) {
                uint16_t v = 0;
                QCOMPARE(readOne(r.first, &v, m), 1);
                QCOMPARE(int(v), r.second);
            }
        }
        ::kill(pid_t(ksimProcess.processId()), SIGTERM);
        QVERIFY(ksimProcess.waitForFinished(5000));
        // SIGTERM ends the program with exit code 0.
        QCOMPARE(ksimProcess.exitCode(), 0);
    }

    void linkNeverReplacesAFile()
    {
        // stop removes the link, leaving the path free for a regular file.
        sim->stop();
        QFile f(QString::fromStdString(link));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        std::string error;
        // start refuses while a regular file sits at the link path, and leaves the file's contents
        // untouched.
        QVERIFY(!sim->start(link, &error));
        QVERIFY(!error.empty());
        QVERIFY(!sim->isRunning());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        f.close();
        // Removed, so the next step can try a dangling link at the same path.
        QVERIFY(f.remove());
        // A stale link is replaced.
        QVERIFY(QFile::link("/nonexistent", QString::fromStdString(link)));
        // A dangling symlink is replaced by one to the new pty.
        QVERIFY2(sim->start(link, &error), error.c_str());
        QCOMPARE(QFile::symLinkTarget(QString::fromStdString(link)).toStdString(), sim->slaveDevice());
    }

    void restartGivesANewPort()
    {
        sim->stop();
        QVERIFY(!sim->isRunning());
        QVERIFY(!QFile::exists(QString::fromStdString(link)));
        std::string error;
        // Starting again after stop creates the link again, and a new client is served.
        QVERIFY2(sim->start(link, &error), error.c_str());
        Master m(link);
        uint16_t v = 0;
        QCOMPARE(readOne(0, &v, m), 1);
    }

    void program()
    {
        QProcess help;
        // --help exits with 0 and mentions the --link option.
        help.start(QStringLiteral(KSIM_PROGRAM), {"--help"});
        QVERIFY(help.waitForFinished(5000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--link PATH"));

        const QString programLink = tmp.path() + "/program-port";
        const QString control = tmp.path() + "/program-control";
        QProcess ksimProcess;
        // Runs the program with the default profile and a control socket.
        ksimProcess.start(QStringLiteral(KSIM_PROGRAM),
                          {"--link", programLink, "--profile",
                           sourcePath("tools/ksim/profiles/default.txt"), "--control", control});
        QVERIFY(ksimProcess.waitForStarted(5000));
        QVERIFY(ksimProcess.waitForReadyRead(5000));
        QCOMPARE(ksimProcess.readLine().trimmed(), programLink.toUtf8());
        {
            Master m(programLink.toStdString());
            QVERIFY(m.connected);
            uint16_t v = 0;
            QCOMPARE(readOne(256, &v, m), 1);
            QCOMPARE(v, uint16_t(5921));
        }
        {
            // At another rate than the default 115200 the program stays silent.
            Master m(programLink.toStdString(), 9600, 60);
            uint16_t v = 0;
            // A master at 9600 gets no answer, so the read fails.
            QCOMPARE(readOne(256, &v, m), -1);
        }
        // The control socket exists while the program runs.
        QVERIFY(QFile::exists(control));
        ::kill(pid_t(ksimProcess.processId()), SIGTERM);
        QVERIFY(ksimProcess.waitForFinished(5000));
        QCOMPARE(ksimProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ksimProcess.exitCode(), 0);
        // After SIGTERM the program has removed both the link and the control socket.
        QVERIFY(!QFile::exists(programLink));
        QVERIFY(!QFile::exists(control));

        QProcess bad;
        // A baud rate that is not a number makes the program exit with a nonzero code.
        bad.start(QStringLiteral(KSIM_PROGRAM), {"--baud", "fast"});
        QVERIFY(bad.waitForFinished(5000));
        QVERIFY(bad.exitCode() != 0);
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestKsim)
#include "tst_ksim.moc"
