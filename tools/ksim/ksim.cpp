// ksim: a simulated motor controller on a pseudo-terminal (see ksim.h).
//
// One worker thread runs a select() loop over the pty master, a wake-up pipe,
// an inotify watch on the slave device and the control socket. Requests are
// parsed and validated by libmodbus (modbus_receive on the pty master); the
// reply is produced by modbus_reply into a socket pair and read back, so that
// reply faults (bad CRC, truncation, trailing bytes, delay, fragments) can be
// applied before the bytes go out on the pty.
//
// A real USB serial adapter drops whatever arrives while no program has the
// port open. The simulator's own handle keeps the slave end open for ever, so
// it watches the clients' opens and closes (inotify on the slave device):
// unread bytes are flushed when a client opens or closes the port, and a
// reply scheduled before a close is dropped. The watch notices an open or
// close a moment after it happens.

#include "ksim.h"
#include "ksim_access.h"
#include "ksim_autotune.h"
#include "ksim_bootloader.h"
#include "ksim_faults.h"
#include "ksim_invariants.h"
#include "ksim_replyfaults.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace ksim {

namespace {

using Clock = std::chrono::steady_clock;

// Size of the holding-register map and of the flash image. Every address check compares against
// it, so valid addresses run from 0 to 2047.
constexpr int kRegisterCount = 2048;
// The only slave id that modbus_receive accepts as this controller's. A frame for any other id
// comes back as 0 and is logged as "wrong slave".
constexpr int kSlaveId = 1;
// Writing kCommitRequest to this register starts the commit handling in afterWriteLocked. The
// result depends on the commit mode, and the register reads kCommitDone after a successful commit.
constexpr int kCommitRegister = 511;
constexpr int kCommitRequest = 32767;
constexpr int kCommitDone = 4096;
// Register whose written value is checked by the bootloader's isBootEntry. Writing the entry value
// switches the line to bootloader mode after the acknowledgement.
constexpr int kBootEntryRegister = 510;
// Any write here leaves the register at 0 again. Only the value 1 also clears both fault registers
// and tells the autotune engine.
constexpr int kFaultClearRegister = 508;
// Holds the access code written by a client. A commit zeroes it in the flash image, so a power
// cycle brings it back as 0.
constexpr int kAccessCodeRegister = 509;
// Touched only by the refused commit modes. MotorRunning puts kRunningTorque here if it was 0, and
// FlashFail zeroes it.
constexpr int kTorqueCommandRegister = 477;
// Both fault registers are zeroed together when 1 is written to kFaultClearRegister.
constexpr int kFaultsRegister = 258;
constexpr int kFaults2Register = 299;
// Every write that reaches this register is passed to the autotune engine as a command, with the
// current time.
constexpr int kDiscoveryRegister = 481;
constexpr uint16_t kRunningTorque = 1500;
// Passed to modbus_set_byte_timeout as 20000 µs (20 ms). A gap this long inside a frame makes
// modbus_receive fail with ETIMEDOUT, which is logged as "incomplete frame".
constexpr int kByteTimeoutUs = 20000;    // gap that ends an incomplete request

// Always leaves the handle at -1, so a second call on the same variable does nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Adds O_NONBLOCK and keeps the other status flags. If F_GETFL fails, the descriptor is left as it
// was.
void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Raw mode with the receiver on and modem lines ignored. VMIN 1 and VTIME 0 make a blocking read
// return as soon as one byte is there.
bool makeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Turns a termios speed constant into bits per second. Any unlisted constant gives -1, which never
// equals a configured rate, so an odd line rate always counts as a mismatch.
int speedToBaud(speed_t s)
{
    switch (s) {
    case B0: return 0;
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B576000: return 576000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B1152000: return 1152000;
    case B1500000: return 1500000;
    case B2000000: return 2000000;
    default: return -1;
    }
}

// Length of a request frame as libmodbus reads it (slave, function, fixed
// part, data, CRC), judged from the bytes at hand; used only to log what an
// invalid frame held.
int requestFrameLength(const uint8_t *m, int avail)
{
    // Without a function code nothing more can be judged, so the bytes at hand are the length.
    if (avail < 2)
        return avail;
    const int fc = m[1];
    int meta = 0;
    int data = 0;
    // Codes up to 0x06 carry a 4-byte fixed part and no data. For example, a read of holding
    // registers (0x03) is 2 + 4 + 0 + 2 = 8 bytes.
    if (fc <= 0x06) {
        meta = 4;
    } else if (fc == 0x0F || fc == 0x10) {
        meta = 5;
        if (avail < 7)
            return avail;
        data = m[6];
    } else if (fc == 0x16) {
        meta = 6;
    } else if (fc == 0x17) {
        meta = 9;
        if (avail < 11)
            return avail;
        data = m[10];
    }
    return 2 + meta + data + 2;
}

// Whether a read or write request's registers include address; every
// request when address is negative.
bool covers(const uint8_t *m, int length, int address)
{
    // A negative address is the "any request" setting of the exception fault.
    if (address < 0)
        return true;
    if (length < 6)
        return false;
    // First register and count are big-endian at offsets 2 to 5. For example, first 470 with count
    // 10 covers 470 through 479, so 480 does not match.
    const int first = (m[2] << 8) | m[3];
    const int count = (m[4] << 8) | m[5];
    return address >= first && address < first + count;
}

std::string trim(const std::string &s)
{
    // A string of nothing but blanks gives an empty result.
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Whole-string integer in decimal or 0x hex, optionally negative.
bool parseInt(const std::string &text, long long *out)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    size_t pos = 0;
    bool negative = false;
    // One optional sign is allowed, and the 0x prefix may only follow it.
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        pos = 1;
    }
    int base = 10;
    if (t.size() > pos + 1 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // Rejects a lone sign or a bare "0x" with no digits after it.
    if (pos >= t.size())
        return false;
    long long v = 0;
    for (; pos < t.size(); ++pos) {
        const char c = t[pos];
        int digit;
        // Any character that is not a digit of the chosen base rejects the whole string, so "12a"
        // fails in decimal and "0x" digits must be hex.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * base + digit;
        // Capping the magnitude at 0xFFFFFFFF stops v * base from ever overflowing long long. For
        // example, "0x100000000" is rejected.
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    *out = negative ? -v : v;
    return true;
}

// A register value as text: -32768..65535 (negative values are two's complement).
bool parseRegisterValue(const std::string &text, uint16_t *out)
{
    long long v = 0;
    // Negative values wrap into 16 bits: -1 becomes 0xFFFF and -32768 becomes 0x8000.
    if (!parseInt(text, &v) || v < -32768 || v > 65535)
        return false;
    *out = uint16_t(v & 0xFFFF);
    return true;
}

bool parseAddress(const std::string &text, int *out)
{
    long long v = 0;
    // Accepts only 0 to kRegisterCount - 1, using the same parser, so hex addresses such as 0x1FF
    // work.
    if (!parseInt(text, &v) || v < 0 || v >= kRegisterCount)
        return false;
    *out = int(v);
    return true;
}

std::vector<std::string> splitWords(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    // Splits on any run of whitespace. A blank line yields an empty vector.
    while (in >> w)
        words.push_back(w);
    return words;
}

// The help command prints this after the access and invariant help texts and before the
// bootloader's.
const char *kHelpText =
    "set ADDR VALUE      store a register (decimal, 0x hex, negative allowed)\n"
    "get ADDR            read a register\n"
    "mode normal|running|flashfail\n"
    "                    answer to a commit (32767 to 511): done, motor running, flash failure\n"
    "powercycle          reload the image from flash (uncommitted values are lost)\n"
    "baud N              the controller's line rate; 0 accepts any\n"
    "noreply on|off      never answer\n"
    "badcrc on|off       answer with a corrupted CRC\n"
    "truncate on|off     drop the last bytes of each reply\n"
    "extra N             append N trailing bytes to each reply\n"
    "delay MS            answer MS milliseconds late\n"
    "fragments N GAPMS   send each reply in N pieces, GAPMS apart\n"
    "silent N            ignore the next N requests\n"
    "gone on|off         remove the port's link and stop answering\n"
    "exception CODE [ADDR [writes]]\n"
    "                    answer every request (only those covering ADDR; only the writes among\n"
    "                    them) with this exception (0 = off)\n"
    "replyfault off|slave|exception|bytecount|echo [N]\n"
    "                    answer with a good CRC but the wrong slave, function, byte count or\n"
    "                    echo (the next N replies; every reply without N)\n"
    "clear               clear every fault: those above, mode normal, trapwrite, trapread and\n"
    "                    ignorewrite off, the autotune scenarios (stall, hang, overrun,\n"
    "                    spinfaults, sticky) with the 258 and 299 bits they set and a\n"
    "                    discovery a stall, hang or overrun holds (481 back to 0, nothing\n"
    "                    measured), and the bootloader's faults (as boot clear); the rate,\n"
    "                    the access code, the motor's and the bootloader's settings stay\n"
    "log                 show the request log\n"
    "clearlog            empty the request log\n"
    "help                this text\n"
    "autotune ...        motor discovery (\"autotune help\")";

bool isStandardBaud(int baud)
{
    // The same rates speedToBaud knows, without 0. The baud command accepts only these (or 0), so
    // a configured rate can actually equal a line rate.
    switch (baud) {
    case 50: case 75: case 110: case 134: case 150: case 200: case 300: case 600:
    case 1200: case 1800: case 2400: case 4800: case 9600: case 19200: case 38400:
    case 57600: case 115200: case 230400: case 460800: case 500000: case 576000:
    case 921600: case 1000000: case 1152000: case 1500000: case 2000000:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string toHex(const std::vector<uint8_t> &bytes)
{
    // Two uppercase digits per byte with single spaces between them, for example {0x01, 0xAB}
    // becomes "01 AB". An empty vector gives an empty string.
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

std::string formatLogEntry(const LogEntry &e)
{
    char stamp[32];
    // Milliseconds since start, with three decimals in a ten-character field.
    std::snprintf(stamp, sizeof stamp, "%10.3f ms", e.timeMs);
    std::string line = stamp;
    line += "  req: ";
    line += e.request.empty() ? std::string("-") : toHex(e.request);
    line += "  rep: ";
    // A dash stands for an empty request or an unanswered one.
    line += e.answered ? toHex(e.reply) : std::string("-");
    if (!e.note.empty()) {
        line += "  (";
        line += e.note;
        line += ')';
    }
    return line;
}

struct Simulator::Impl {
    // Everything below the mutex is guarded by it.
    mutable std::mutex mutex;
    // Notified after each append to the log; waitForLog sleeps on it.
    mutable std::condition_variable logChanged;

    // Allocated in the constructor with holding registers only. It can be null if that allocation
    // failed, which start reports.
    modbus_mapping_t *map = nullptr;
    // Register image that a commit writes and that a power cycle copies back into the map.
    std::vector<uint16_t> flash = std::vector<uint16_t>(kRegisterCount, 0);
    CommitMode mode = CommitMode::Normal;
    // 0 means requests are answered whatever rate the client sets on the line.
    int baud = 0;
    Faults faults;
    AccessGate access;
    InvariantChecker invariants;
    std::vector<LogEntry> log;
    // An empty link path means no link is made. slaveName is the pty device and is empty while
    // stopped.
    std::string linkPath;
    std::string slaveName;
    // Set only when this object made the link, so removeLinkLocked never unlinks a path it did not
    // create.
    bool linkPresent = false;
    // Read by the worker under the mutex on every loop pass, because openControlSocket may replace
    // it while the worker runs.
    int controlListenFd = -1;
    std::string controlPath;
    AutotuneEngine autotune;

    // Owned by whoever starts and stops the thread.
    std::thread worker;
    std::atomic<bool> running{false};
    int masterFd = -1;
    int slaveFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    // Reset by start, so log times count from the moment the thread starts.
    Clock::time_point started = Clock::now();

    // Worker-thread state.
    modbus_t *ctx = nullptr;
    int replyPair[2] = {-1, -1};   // [0] read back, [1] libmodbus writes
    int inotifyFd = -1;
    // Each queued chunk carries the generation it was queued in. sendDue throws away chunks from
    // an older generation.
    unsigned generation = 0;       // bumped whenever a client closes the port
    struct Outgoing {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        unsigned generation;
    };
    // Chunks go out strictly in queue order. A chunk that is due sooner still waits behind the
    // front one, and the select timeout is computed from the front alone.
    std::deque<Outgoing> outgoing;
    // input holds bytes of an unfinished line; output holds answers not yet sent.
    struct ControlClient {
        int fd;
        std::string input;
        std::string output;
        bool closing = false;   // the client has sent all it will: answer, then close
    };
    std::vector<ControlClient> controlClients;
    std::atomic<bool> stopRequested{false};

    // Back pointer used to run control lines through Simulator::command.
    Simulator *owner = nullptr;
    Bootloader boot;

    double nowMs() const
    {
        // Milliseconds since started, as a fractional number.
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }

    void wake()
    {
        // One byte on the pipe makes select return. The pipe is non-blocking, so when it is full
        // the write just fails; a wake-up is then already pending.
        if (wakeWrite >= 0) {
            const char c = 'w';
            ssize_t r = ::write(wakeWrite, &c, 1);
            (void)r;
        }
    }

    // mutex held
    bool createLinkLocked(std::string *error)
    {
        // Nothing to link is not an error.
        if (linkPath.empty() || slaveName.empty())
            return true;
        // Replace an old link, but never a file or folder that happens to be there.
        struct stat st{};
        // lstat does not follow links, so an old link whose target is gone is still found and
        // replaced.
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                if (error)
                    *error = linkPath + " exists and is not a symbolic link";
                return false;
            }
            ::unlink(linkPath.c_str());
        }
        // The link points at the pty slave device name.
        if (::symlink(slaveName.c_str(), linkPath.c_str()) != 0) {
            if (error)
                *error = "cannot create link " + linkPath + ": " + std::strerror(errno);
            return false;
        }
        linkPresent = true;
        return true;
    }

    // mutex held
    void removeLinkLocked()
    {
        // Clears the flag even when nothing was removed, so a second call is a no-op.
        if (linkPresent && !linkPath.empty())
            ::unlink(linkPath.c_str());
        linkPresent = false;
    }

    bool newContext()
    {
        // Rebuilt at start and after a frame for another slave, dropping whatever state libmodbus
        // kept from the last frame.
        if (ctx) {
            modbus_free(ctx);
            ctx = nullptr;
        }
        // The device name is never opened: the context works on the pty
        // master handed over with modbus_set_socket.
        ctx = modbus_new_rtu(slaveName.empty() ? "/dev/null" : slaveName.c_str(), 115200, 'N', 8, 1);
        if (!ctx)
            return false;
        modbus_set_slave(ctx, kSlaveId);
        // A gap of kByteTimeoutUs between bytes ends the frame as a timeout.
        modbus_set_byte_timeout(ctx, 0, kByteTimeoutUs);
        // Zero means modbus_receive waits without limit for a request's first byte. It is only
        // called once select has seen data on the master.
        modbus_set_indication_timeout(ctx, 0, 0);
        // Errors are returned instead of being recovered inside libmodbus, so handleRequest can
        // log them and resynchronise itself.
        modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
        // libmodbus waits one response timeout before some exception replies
        // (meant to let a line settle); answer at once instead.
        modbus_set_response_timeout(ctx, 0, 1);
        // Reads and writes of this context go to the pty master until replyTo redirects them for a
        // moment.
        modbus_set_socket(ctx, masterFd);
        return true;
    }

    std::vector<uint8_t> drainMaster()
    {
        std::vector<uint8_t> drained;
        uint8_t buf[512];
        // The master is non-blocking, so the loop ends when a read finds nothing left (EAGAIN) or
        // fails.
        for (;;) {
            const ssize_t n = ::read(masterFd, buf, sizeof buf);
            if (n <= 0)
                break;
            drained.insert(drained.end(), buf, buf + n);
        }
        return drained;
    }

    int currentLineBaud() const
    {
        termios tio{};
        // The client sets its rate on the slave end, so that end's output speed is what it chose.
        // The result is -1 when stopped or when the speed is unknown to speedToBaud.
        if (slaveFd < 0 || tcgetattr(slaveFd, &tio) != 0)
            return -1;
        return speedToBaud(cfgetospeed(&tio));
    }

    // mutex held. Applies the controller's reactions to registers just written.
    void afterWriteLocked(int first, int count, std::string *note)
    {
        uint16_t *regs = map->tab_registers;
        // Walks every written register in order and stops at the end of the map even if the count
        // runs past it.
        for (int a = first; a < first + count && a < kRegisterCount; ++a) {
            if (a == kFaultClearRegister) {
                // Only the value 1 clears faults, but the register is zeroed whatever was written.
                if (regs[a] == 1) {
                    regs[kFaultsRegister] = 0;
                    regs[kFaults2Register] = 0;
                    autotune.faultsCleared();
                    *note = "fault clear";
                }
                regs[a] = 0;
            } else if (a == kBootEntryRegister && boot.isBootEntry(regs[a])) {
                // The acknowledgement still goes out; the bytes after it are
                // the bootloader's.
                boot.enter(nowMs());
                *note = "boot entry";
            } else if (a == kCommitRegister && regs[a] == kCommitRequest) {
                // Commit outcome follows the mode set with setCommitMode or the mode command.
                switch (mode) {
                case CommitMode::Normal:
                    regs[a] = kCommitDone;
                    // The whole map becomes the flash image. The fault-clear, access-code and
                    // commit registers are then zeroed in flash only, so the map keeps 4096 in the
                    // commit register while flash holds 0 there.
                    flash.assign(regs, regs + kRegisterCount);
                    flash[kFaultClearRegister] = 0;
                    flash[kAccessCodeRegister] = 0;
                    flash[kCommitRegister] = 0;
                    *note = "commit done";
                    break;
                case CommitMode::MotorRunning:
                    // A refused commit reads back 0. The torque register is raised to
                    // kRunningTorque only if it was 0, so an existing non-zero torque stays.
                    regs[a] = 0;
                    if (regs[kTorqueCommandRegister] == 0)
                        regs[kTorqueCommandRegister] = kRunningTorque;
                    *note = "commit refused: motor running";
                    break;
                case CommitMode::FlashFail:
                    regs[a] = 0;
                    regs[kTorqueCommandRegister] = 0;
                    *note = "commit refused: flash failure";
                    break;
                }
            } else if (a == kDiscoveryRegister) {
                // The value just stored is passed on, with the map, for the autotune engine to act
                // on.
                autotune.commandWritten(regs, regs[a], nowMs());
            }
        }
    }

    // A write of the bootloader's entry value to its register, alone.
    bool isBootEntryRequest(const uint8_t *req, int len) const
    {
        // Nine bytes reach the first register's value: slave, function, two address bytes, two
        // count bytes, byte count, two value bytes. Exactly one register must be written, and the
        // byte count is not checked.
        return len >= 9 && req[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && ((req[2] << 8) | req[3]) == kBootEntryRegister
               && ((req[4] << 8) | req[5]) == 1 && boot.isBootEntry(uint16_t((req[7] << 8) | req[8]));
    }

    // Produces the reply for a valid request to this slave (mutex held).
    std::vector<uint8_t> replyTo(const uint8_t *req, int len, std::string *note)
    {
        const int fc = req[1];
        int rc;
        // Only reads of holding registers (0x03) and multiple writes (0x10) are served. Every
        // other function gets illegal function. Each branch points the context at the socket pair
        // so the reply lands there, then points it back at the master for the next receive.
        if (fc != MODBUS_FC_READ_HOLDING_REGISTERS && fc != MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
            modbus_set_socket(ctx, replyPair[1]);
            rc = modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            modbus_set_socket(ctx, masterFd);
            *note = "illegal function";
        } else if (access.refusesWrite(req, len, map->tab_registers)) {
            modbus_set_socket(ctx, replyPair[1]);
            rc = modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            modbus_set_socket(ctx, masterFd);
            *note = "level 3 locked";
        } else {
            // heldBefore records a value before modbus_reply writes the request into the map.
            // restoreIgnored puts it back afterwards and reports whether it did, so the client
            // gets a normal acknowledgement for a write that did not stick.
            const int kept = access.heldBefore(req, len, map->tab_registers);
            modbus_set_socket(ctx, replyPair[1]);
            rc = modbus_reply(ctx, req, len, map);
            modbus_set_socket(ctx, masterFd);
            if (access.restoreIgnored(kept, map->tab_registers))
                *note = "write ignored";
        }
        std::vector<uint8_t> reply;
        // rc is the number of bytes libmodbus wrote into the pair. They are read back from the
        // non-blocking end, and a short read ends with what arrived.
        if (rc > 0) {
            reply.resize(size_t(rc));
            size_t got = 0;
            while (got < reply.size()) {
                const ssize_t n = ::read(replyPair[0], reply.data() + got, reply.size() - got);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            reply.resize(got);
        }
        // Exception replies keep any note set earlier and never trigger the controller's reactions
        // to a write.
        if (reply.size() >= 2 && (reply[1] & 0x80)) {
            if (note->empty())
                *note = "exception " + std::to_string(reply.size() >= 3 ? reply[2] : 0);
        } else if (fc == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && len >= 6) {
            const int first = (req[2] << 8) | req[3];
            const int count = (req[4] << 8) | req[5];
            afterWriteLocked(first, count, note);
        }
        return reply;
    }

    void queueReply(std::vector<uint8_t> bytes, const Faults &f)
    {
        // A negative delay counts as none.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(std::max(0, f.delayMs));
        int pieces = std::max(1, f.fragments);
        // There are never more pieces than bytes. For example, 8 bytes in 3 fragments gives base 2
        // and extra 2, so pieces of 3, 3 and 2 bytes due at t, t+gap and t+2·gap.
        pieces = std::min<int>(pieces, int(bytes.size()));
        if (pieces <= 1) {
            outgoing.push_back({due, std::move(bytes), generation});
            return;
        }
        const size_t base = bytes.size() / size_t(pieces);
        size_t extra = bytes.size() % size_t(pieces);
        size_t pos = 0;
        for (int i = 0; i < pieces; ++i) {
            const size_t n = base + (extra > 0 ? 1 : 0);
            if (extra > 0)
                --extra;
            outgoing.push_back({due, std::vector<uint8_t>(bytes.begin() + long(pos), bytes.begin() + long(pos + n)), generation});
            pos += n;
            due += std::chrono::milliseconds(std::max(0, f.fragmentGapMs));
        }
    }

    void sendDue()
    {
        // Replies meant for a client that has closed the port since are void.
        outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(),
                                      [this](const Outgoing &o) { return o.generation != generation; }),
                       outgoing.end());
        // Only chunks whose time has come are written, in queue order.
        const auto now = Clock::now();
        while (!outgoing.empty() && outgoing.front().due <= now) {
            Outgoing o = std::move(outgoing.front());
            outgoing.pop_front();
            size_t done = 0;
            while (done < o.bytes.size()) {
                // The master is non-blocking, so a full pty buffer ends the write early instead of
                // stalling the worker.
                const ssize_t n = ::write(masterFd, o.bytes.data() + done, o.bytes.size() - done);
                if (n <= 0)
                    break;   // the client does not read: the rest is lost, as on a line
                done += size_t(n);
            }
        }
    }

    void handleInotify()
    {
        // Aligned for inotify_event, because events are read in place from this buffer.
        alignas(inotify_event) char buf[4096];
        for (;;) {
            // The inotify handle is non-blocking, so the loop stops when no events are left.
            const ssize_t n = ::read(inotifyFd, buf, sizeof buf);
            if (n <= 0)
                break;
            // Each record is a fixed header followed by ev->len bytes of name, so the walk
            // advances by both.
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<inotify_event *>(p);
                // A port that nobody holds open drops what arrives, and a
                // freshly opened one starts empty. Opens and closes are not
                // counted (inotify merges repeated events); one client at a
                // time is what a serial port serves.
                if (ev->mask & (IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW))
                    tcflush(slaveFd, TCIFLUSH);
                if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                    // Voids every chunk still queued for the client that closed. sendDue then
                    // drops them.
                    ++generation;
                    // The last close of a real port ends the exclusive use a
                    // client asked for (TIOCEXCL); a client that died holding
                    // it must not lock everyone else out.
                    ioctl(slaveFd, TIOCNXCL);
                }
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    void handleRequest()
    {
        uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
        // Zeroed so the bytes logged for a failed frame beyond what libmodbus stored are defined.
        std::memset(req, 0, sizeof req);
        int avail = 0;
        // Bytes waiting before modbus_receive consumes them. This sizes the log entry of a frame
        // that fails.
        if (ioctl(masterFd, FIONREAD, &avail) != 0)
            avail = 0;
        // The rate is sampled at the start of the request, the moment the client sent it.
        const int lineBaud = currentLineBaud();
        const double t = nowMs();

        // Cleared so err reflects only this modbus_receive call.
        errno = 0;
        const int rc = modbus_receive(ctx, req);
        const int err = errno;

        LogEntry entry;
        entry.timeMs = t;
        std::string note;
        bool valid = false;
        if (rc > 0) {
            entry.request.assign(req, req + rc);
            valid = true;
        } else {
            // Logs the smaller of what was waiting and what the frame claims to need, within one
            // ADU. For example, 20 waiting bytes of a read (8 bytes) log 8, then the drain below
            // appends the rest.
            int n = std::min<int>(std::max(avail, 0), requestFrameLength(req, std::max(avail, 0)));
            n = std::max(0, std::min<int>(n, MODBUS_RTU_MAX_ADU_LENGTH));
            entry.request.assign(req, req + n);
            // libmodbus returns 0 for a well-formed frame addressed to another slave.
            if (rc == 0) {
                note = "wrong slave";
                // libmodbus now expects the other slave's answer and would
                // swallow the next request as that answer: start afresh.
                newContext();
            } else {
                // Resynchronise on silence: whatever follows a broken frame
                // belongs to it.
                const std::vector<uint8_t> rest = drainMaster();
                entry.request.insert(entry.request.end(), rest.begin(), rest.end());
                if (err == EMBBADCRC)
                    note = "bad crc";
                else if (err == ETIMEDOUT)
                    note = "incomplete frame";
                else
                    note = std::string("malformed frame: ") + modbus_strerror(err);
            }
            // Nothing is logged when select woke for bytes that were gone by the time they were
            // read.
            if (entry.request.empty())
                return;   // nothing arrived after all
        }

        std::unique_lock<std::mutex> lock(mutex);
        // Gone and baud mismatch both log the frame and answer nothing. With baud 9600 set, a
        // client at 19200, or a rate unknown to speedToBaud (-1), is a mismatch.
        if (faults.gone) {
            note = "gone";
            valid = false;
        } else if (baud != 0 && lineBaud != baud) {
            note = "baud mismatch";
            valid = false;
        }
        if (valid) {
            // Time-driven registers are brought up to date before the request is judged or
            // answered.
            autotune.tick(map->tab_registers, t);
            invariants.judge(t, req, rc, map->tab_registers, isBootEntryRequest(req, rc),
                             {autotune.endings(), autotune.rpmAtLastEnd()});
            // The unanswered read trap silences this very read. Disarming the trap (first = -1)
            // keeps it from firing again, while noReply stays on until faults change.
            if (!faults.noReply && access.readTrapUnanswered && access.trapsRead(req, rc)) {
                faults.noReply = true;
                access.readTrapFirst = -1;
                note = "trap: silent from this read on";
            } else if (faults.noReply) {
                note = "no reply";
            } else if (faults.silentRequests > 0) {
                --faults.silentRequests;
                note = "silenced";
            } else {
                // An injected exception needs a non-zero code, a request covering the chosen
                // address (any when negative) and, with the writes flag, function 0x10. Such a
                // request never reaches the map, so a refused write changes nothing.
                const bool refuse = faults.exceptionCode > 0 && covers(req, rc, faults.exceptionAddress)
                                    && (!faults.exceptionWritesOnly || (rc > 1 && req[1] == 0x10));
                std::vector<uint8_t> reply = refuse ? exceptionReply(req, faults.exceptionCode)
                                                    : replyTo(req, rc, &note);
                if (refuse)
                    note = "exception " + std::to_string(faults.exceptionCode) + " injected";
                if (!reply.empty()) {
                    std::vector<std::string> applied;
                    // Copy of the controller's reply before spoilReply may alter it, used to tell
                    // the invariant checker what was read.
                    const std::vector<uint8_t> produced = reply;
                    // spoilReply applies any replyfault to the reply and names what it did; an
                    // empty name means the reply is untouched.
                    const std::string spoiled = spoilReply(&faults, req, reply);
                    if (!spoiled.empty())
                        applied.push_back(spoiled);
                    // Only a reply that goes out as the controller made it
                    // tells the client what it read.
                    if (!refuse && spoiled.empty() && !faults.badCrc && !faults.truncate && faults.extraBytes == 0)
                        invariants.readAnswered(req, rc, produced);
                    // Flips every bit of the final byte, which ends the CRC, so the client's CRC
                    // check fails.
                    if (faults.badCrc && reply.size() >= 2) {
                        reply.back() ^= 0xFF;
                        applied.push_back("reply crc corrupted");
                    }
                    if (faults.truncate && reply.size() > 1) {
                        // Drops up to three bytes but always keeps one. An 8-byte reply goes out
                        // as 5 bytes; a 2-byte reply goes out as 1.
                        reply.resize(reply.size() - std::min<size_t>(3, reply.size() - 1));
                        applied.push_back("reply truncated");
                    }
                    if (faults.extraBytes > 0) {
                        // The zero bytes follow the CRC, so the frame itself stays correct.
                        reply.insert(reply.end(), size_t(faults.extraBytes), uint8_t(0x00));
                        applied.push_back("extra " + std::to_string(faults.extraBytes));
                    }
                    // Delay and fragments are only noted here; queueReply applies them.
                    if (faults.delayMs > 0)
                        applied.push_back("delay " + std::to_string(faults.delayMs) + " ms");
                    if (faults.fragments > 1)
                        applied.push_back("fragments " + std::to_string(faults.fragments) + "/"
                                          + std::to_string(faults.fragmentGapMs) + " ms");
                    for (const std::string &a : applied)
                        note += (note.empty() ? "" : "; ") + a;
                    // The log shows the bytes as they go out, after every fault.
                    entry.reply = reply;
                    entry.answered = true;
                    queueReply(std::move(reply), faults);
                    // The trapping write is still acknowledged; only the requests after it go
                    // unanswered.
                    if (access.trapsWrite(req, rc)) {
                        faults.noReply = true;
                        note += (note.empty() ? "" : "; ") + std::string("trap: silent from now on");
                    }
                    // The answered read trap lets this read through, silences everything after it
                    // and disarms itself. Injected exceptions do not fire it.
                    if (!refuse && access.trapsRead(req, rc)) {
                        faults.noReply = true;
                        access.readTrapFirst = -1;
                        note += (note.empty() ? "" : "; ") + std::string("trap: silent from now on");
                    }
                }
            }
        }
        entry.note = note;
        log.push_back(std::move(entry));
        // The lock is released before waking waiters and before writing to the pty. A reply with
        // no delay goes out right here.
        lock.unlock();
        logChanged.notify_all();
        sendDue();
    }

    // The line in bootloader mode: raw bytes, no Modbus.
    void handleBootloaderBytes()
    {
        // In bootloader mode everything waiting on the line goes to the bootloader as raw bytes.
        const std::vector<uint8_t> bytes = drainMaster();
        const std::vector<BootExchange> exchanges = boot.feed(bytes.data(), bytes.size(), nowMs());
        std::unique_lock<std::mutex> lock(mutex);
        for (const BootExchange &ex : exchanges) {
            LogEntry entry;
            entry.timeMs = nowMs();
            entry.request = ex.request;
            entry.note = "boot: " + ex.note;
            // Exchanges are logged while gone, but nothing is sent.
            if (!ex.reply.empty() && !faults.gone) {
                entry.reply = ex.reply;
                entry.answered = true;
                Clock::time_point due = Clock::now() + std::chrono::milliseconds(ex.delayMs);
                size_t from = 0;
                // Each cut is a split point in the reply. Cuts not beyond the previous one, or at
                // or past the end, are skipped. For example, a 10-byte reply with cuts {4, 4, 12}
                // goes out as bytes 0-4, then after gapMs bytes 4-10.
                for (size_t cut : ex.cuts) {
                    if (cut <= from || cut >= ex.reply.size())
                        continue;
                    outgoing.push_back({due, std::vector<uint8_t>(ex.reply.begin() + long(from), ex.reply.begin() + long(cut)), generation});
                    due += std::chrono::milliseconds(ex.gapMs);
                    from = cut;
                }
                // The rest of the reply, or all of it when no cut applies.
                outgoing.push_back({due, std::vector<uint8_t>(ex.reply.begin() + long(from), ex.reply.end()), generation});
            }
            log.push_back(std::move(entry));
        }
        lock.unlock();
        logChanged.notify_all();
        sendDue();
    }

    void handleControlAccept(int listenFd)
    {
        for (;;) {
            // The listening socket is non-blocking, so every pending connection is taken and the
            // loop ends on EAGAIN.
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                break;
            setNonBlocking(fd);
            controlClients.push_back({fd, std::string(), std::string()});
        }
    }

    // Returns false when the client is gone. A client that ends its side
    // right after its commands (echo ... | socat) still has them run and
    // answered; a last line without a line end counts as a command too.
    bool handleControlInput(ControlClient &c)
    {
        char buf[1024];
        for (;;) {
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // End of input: the remaining commands are still run and answered, then the client is
            // closed.
            if (n == 0) {
                c.closing = true;
                break;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno == EINTR)
                    continue;
                return false;
            }
            c.input.append(buf, size_t(n));
            // More than 64 KiB read in one go without line processing drops the client.
            if (c.input.size() > 65536)
                return false;   // not a command client
        }
        size_t nl;
        // Runs each complete line in arrival order and appends one answer line per command.
        while ((nl = c.input.find('\n')) != std::string::npos) {
            const std::string line = c.input.substr(0, nl);
            c.input.erase(0, nl + 1);
            // Blank lines get no answer.
            if (trim(line).empty())
                continue;
            c.output += owner->command(line);
            c.output += '\n';
        }
        if (c.closing && !trim(c.input).empty()) {
            c.output += owner->command(c.input);
            c.output += '\n';
        }
        // After the last command nothing more will come, so leftover blanks are dropped.
        if (c.closing)
            c.input.clear();
        return flushControlOutput(c);
    }

    bool flushControlOutput(ControlClient &c)
    {
        while (!c.output.empty()) {
            // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE.
            const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
            if (n < 0) {
                // A full socket keeps the rest of the output; the loop then watches for
                // writability and sends it later.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                if (errno == EINTR)
                    continue;
                return false;
            }
            c.output.erase(0, size_t(n));
        }
        return true;
    }

    void run()
    {
        while (!stopRequested) {
            int listenFd;
            {
                // Taken under the mutex because openControlSocket can swap it from another thread.
                std::lock_guard<std::mutex> lock(mutex);
                listenFd = controlListenFd;
            }
            fd_set rset, wset;
            FD_ZERO(&rset);
            FD_ZERO(&wset);
            int maxFd = -1;
            auto add = [&](int fd, fd_set *set) {
                if (fd >= 0) {
                    FD_SET(fd, set);
                    maxFd = std::max(maxFd, fd);
                }
            };
            add(masterFd, &rset);
            add(wakeRead, &rset);
            add(inotifyFd, &rset);
            add(listenFd, &rset);
            for (const ControlClient &c : controlClients) {
                // A closing client is not watched for reading, since its end of input would make
                // select report it readable on every pass.
                if (!c.closing)
                    add(c.fd, &rset);
                if (!c.output.empty())
                    add(c.fd, &wset);
            }
            timeval tv{};
            timeval *ptv = nullptr;
            // Without queued chunks, select waits until input arrives or a wake-up comes.
            if (!outgoing.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                                      outgoing.front().due - Clock::now()).count();
                // An overdue front chunk gives a zero timeout, so select only polls.
                const long long us = std::max<long long>(0, left);
                tv.tv_sec = time_t(us / 1000000);
                tv.tv_usec = suseconds_t(us % 1000000);
                ptv = &tv;
            }
            const int n = ::select(maxFd + 1, &rset, &wset, nullptr, ptv);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (FD_ISSET(wakeRead, &rset)) {
                char buf[64];
                // Drains every wake byte so the pipe does not keep select returning.
                while (::read(wakeRead, buf, sizeof buf) > 0) {
                }
            }
            if (stopRequested)
                break;
            // Opens and closes first: they happened before the bytes that follow.
            if (inotifyFd >= 0 && FD_ISSET(inotifyFd, &rset))
                handleInotify();
            // Sends whatever fell due while waiting, before new input can queue more.
            sendDue();
            if (FD_ISSET(masterFd, &rset)) {
                // While the bootloader is active, the line carries its raw protocol instead of
                // Modbus.
                if (boot.active())
                    handleBootloaderBytes();
                else
                    handleRequest();
            }
            if (listenFd >= 0 && FD_ISSET(listenFd, &rset))
                handleControlAccept(listenFd);
            // Erasing a client moves the later ones down, so the index only advances when the
            // client stays.
            for (size_t i = 0; i < controlClients.size();) {
                ControlClient &c = controlClients[i];
                bool keep = true;
                // A readable client is also flushed inside handleControlInput; writability alone
                // only flushes.
                if (FD_ISSET(c.fd, &rset))
                    keep = handleControlInput(c);
                else if (FD_ISSET(c.fd, &wset))
                    keep = flushControlOutput(c);
                if (keep && c.closing && c.output.empty())
                    keep = false;   // everything answered
                if (!keep) {
                    ::close(c.fd);
                    controlClients.erase(controlClients.begin() + long(i));
                } else {
                    ++i;
                }
            }
        }
        // On exit the worker closes every control client and discards unsent chunks. The pty and
        // the other handles are closed by stop.
        for (ControlClient &c : controlClients)
            ::close(c.fd);
        controlClients.clear();
        outgoing.clear();
    }
};

Simulator::Simulator()
    : d(new Impl)
{
    d->owner = this;
    // Only holding registers are allocated. A null map makes start fail.
    d->map = modbus_mapping_new(0, 0, kRegisterCount, 0);
}

Simulator::~Simulator()
{
    // Stopping first ensures the worker no longer touches the listening socket that is closed
    // next.
    stop();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->controlListenFd >= 0) {
            closeFd(d->controlListenFd);
            ::unlink(d->controlPath.c_str());
        }
    }
    if (d->map)
        modbus_mapping_free(d->map);
}

bool Simulator::start(const std::string &linkPath, std::string *error)
{
    if (d->running) {
        if (error)
            *error = "already running";
        return false;
    }
    if (!d->map) {
        if (error)
            *error = "cannot allocate the register map";
        return false;
    }
    // openpty writes the slave device's name here; it is watched and linked below.
    char name[256] = {0};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = std::string("openpty failed: ") + std::strerror(errno);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Both ends need raw mode so no byte of a binary frame is translated or taken as a control
    // character.
    if (!makeRaw(slave) || !makeRaw(master)) {
        if (error)
            *error = std::string("cannot set raw mode: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return false;
    }
    // Only the master is non-blocking. The simulator's own slave handle is used just for termios
    // calls, flushing and the exclusivity ioctl.
    setNonBlocking(master);

    int wake[2];
    // Non-blocking on both ends, so wake never stalls and draining stops when the pipe is empty.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe failed: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        if (error)
            *error = std::string("socketpair failed: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        ::close(wake[0]);
        ::close(wake[1]);
        return false;
    }
    // Only the read-back end is non-blocking, so replyTo's read loop ends when the bytes run out.
    setNonBlocking(pair[0]);

    d->masterFd = master;
    d->slaveFd = slave;
    d->wakeRead = wake[0];
    d->wakeWrite = wake[1];
    d->replyPair[0] = pair[0];
    d->replyPair[1] = pair[1];
    // A fresh start begins with no queued chunks and generation 0.
    d->outgoing.clear();
    d->generation = 0;
    d->stopRequested = false;

    // The watch is on the device name. The simulator opened its own slave handle before the watch
    // existed, so that open does not count.
    d->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->inotifyFd >= 0
        && inotify_add_watch(d->inotifyFd, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        closeFd(d->inotifyFd);   // no watch: replies are simply never dropped

    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->slaveName = name;
        d->linkPath = linkPath;
        d->linkPresent = false;
        // While gone, no link is made. A failed link clears slaveName, which the check below
        // treats as failure, keeping the error text createLinkLocked wrote.
        if (!d->faults.gone && !d->createLinkLocked(error)) {
            d->slaveName.clear();
        }
    }
    if (d->slaveName.empty() || !d->newContext()) {
        if (error && error->empty())
            *error = "cannot create the Modbus context";
        closeFd(d->masterFd);
        closeFd(d->slaveFd);
        closeFd(d->wakeRead);
        closeFd(d->wakeWrite);
        closeFd(d->replyPair[0]);
        closeFd(d->replyPair[1]);
        closeFd(d->inotifyFd);
        if (d->ctx) {
            modbus_free(d->ctx);
            d->ctx = nullptr;
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->slaveName.clear();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // The invariant checker learns that the controller is up before any request is served.
        d->invariants.cameUp();
    }
    // Times restart at zero, and running is set before the thread exists so stop can join it.
    d->started = Clock::now();
    d->running = true;
    d->worker = std::thread([this] { d->run(); });
    return true;
}

void Simulator::stop()
{
    if (!d->running)
        return;
    // The flag is set before the wake-up so that the worker, once select returns, sees it and
    // leaves the loop.
    d->stopRequested = true;
    d->wake();
    // The worker is joined before its handles and context are freed, since it uses them until run
    // returns.
    if (d->worker.joinable())
        d->worker.join();
    d->running = false;
    if (d->ctx) {
        modbus_free(d->ctx);
        d->ctx = nullptr;
    }
    closeFd(d->inotifyFd);
    closeFd(d->replyPair[0]);
    closeFd(d->replyPair[1]);
    closeFd(d->wakeRead);
    closeFd(d->wakeWrite);
    closeFd(d->masterFd);
    closeFd(d->slaveFd);
    // The link goes last, under the mutex, because portPath and setFaults read link state there.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->removeLinkLocked();
    d->slaveName.clear();
}

bool Simulator::isRunning() const
{
    return d->running;
}


std::string Simulator::portPath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The link path when one was asked for, otherwise the pty device name.
    return d->linkPath.empty() ? d->slaveName : d->linkPath;
}

std::string Simulator::slaveDevice() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->slaveName;
}

uint16_t Simulator::reg(int address) const
{
    // An out-of-range address reads as 0.
    if (address < 0 || address >= kRegisterCount)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    // Time-driven autotune registers are updated before the value is read, as for a Modbus read.
    d->autotune.tick(d->map->tab_registers, d->nowMs());
    return d->map->tab_registers[address];
}

void Simulator::setReg(int address, uint16_t value)
{
    // Stores the value without the controller's reactions: setting the commit register to 32767
    // here commits nothing. The invariant checker is told the value changed from outside.
    if (address < 0 || address >= kRegisterCount)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->map->tab_registers[address] = value;
    d->invariants.registerSet(address);
}

void Simulator::setRegs(int address, const std::vector<uint16_t> &values)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (size_t i = 0; i < values.size(); ++i) {
        const long a = long(address) + long(i);
        // Addresses outside the map are skipped one by one, so a range that runs off the end
        // stores the part that fits.
        if (a >= 0 && a < kRegisterCount) {
            d->map->tab_registers[a] = values[i];
            d->invariants.registerSet(int(a));
        }
    }
}

void Simulator::setRegAndFlash(int address, uint16_t value)
{
    if (address < 0 || address >= kRegisterCount)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->map->tab_registers[address] = value;
    // Writes both the live map and the flash image, so the value also survives a power cycle.
    d->flash[size_t(address)] = value;
    d->invariants.registerSet(address);
}

uint16_t Simulator::flashReg(int address) const
{
    if (address < 0 || address >= kRegisterCount)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->flash[size_t(address)];
}

bool Simulator::loadProfile(const std::string &path, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot open profile " + path;
        return false;
    }
    std::vector<std::pair<int, uint16_t>> values;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Everything from a hash to the end of the line is a comment.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const std::vector<std::string> words = splitWords(line);
        if (words.empty())
            continue;
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        long long number = 0;
        int address = 0;
        uint16_t value = 0;
        std::string problem;
        // Each line is "address value". For example, "0x1F4 -1" stores 0xFFFF in register 500. A
        // first word that is not a number counts as an unknown key.
        if (!parseInt(words[0], &number))
            problem = "unknown key \"" + words[0] + "\": a line is \"address value\"";
        else if (!parseAddress(words[0], &address))
            problem = "address " + words[0] + " is outside the register map (0-" +
                      std::to_string(kRegisterCount - 1) + ")";
        else if (words.size() != 2)
            problem = "expected \"address value\", got \"" + trim(line) + "\"";
        else if (!parseRegisterValue(words[1], &value))
            problem = "value " + words[1] + " of register " + words[0] + " is not a number from -32768 to 65535";
        // The first bad line aborts the load, and its file and line number lead the error.
        if (!problem.empty()) {
            if (error)
                *error = where + problem;
            return false;
        }
        values.emplace_back(address, value);
    }
    // Nothing is applied unless the whole file is sound.
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto &v : values) {
        // Profile values go into both the map and flash, like setRegAndFlash.
        d->map->tab_registers[v.first] = v.second;
        d->flash[size_t(v.first)] = v.second;
        d->invariants.registerSet(v.first);
    }
    return true;
}

void Simulator::powerCycle()
{
    // The bootloader is reset outside the mutex; then the map is reloaded from flash, so values
    // not committed are lost.
    d->boot.powerCycle();
    std::lock_guard<std::mutex> lock(d->mutex);
    std::copy(d->flash.begin(), d->flash.end(), d->map->tab_registers);
    d->invariants.cameUp();
}

void Simulator::setCommitMode(CommitMode mode)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->mode = mode;
}

CommitMode Simulator::commitMode() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->mode;
}

void Simulator::setBaud(int baud)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A negative rate is stored as 0, which accepts any line rate.
    d->baud = std::max(0, baud);
}

int Simulator::baud() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->baud;
}

void Simulator::setAccessCode(int code)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A value outside 16 bits stores -1.
    d->access.code = (code >= 0 && code <= 0xFFFF) ? code : -1;
}

int Simulator::accessCode() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->access.code;
}

void Simulator::setWriteTrap(int address)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Any address outside the map, such as -1, disarms the write trap.
    d->access.trapAddress = (address >= 0 && address < kRegisterCount) ? address : -1;
}

void Simulator::setReadTrap(int first, int count, bool unanswered)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // An invalid first register disarms the read trap entirely. A negative count becomes 0.
    const bool set = first >= 0 && first < kRegisterCount;
    d->access.readTrapFirst = set ? first : -1;
    d->access.readTrapCount = set ? std::max(0, count) : 0;
    d->access.readTrapUnanswered = set && unanswered;
}

void Simulator::setIgnoredWrite(int address)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // An address outside the map, such as -1, turns ignored writes off.
    d->access.ignoredAddress = (address >= 0 && address < kRegisterCount) ? address : -1;
}

void Simulator::setFaults(const Faults &faults)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const bool wasGone = d->faults.gone;
    // The whole set is replaced, with a negative silent count raised to 0. Entering gone removes
    // the link; leaving it recreates the link only while running, and tells the invariant checker
    // the controller came back.
    d->faults = faults;
    d->faults.silentRequests = std::max(0, d->faults.silentRequests);
    if (faults.gone && !wasGone)
        d->removeLinkLocked();
    else if (!faults.gone && wasGone && d->running)
        d->createLinkLocked(nullptr);
    if (wasGone && !faults.gone)
        d->invariants.cameUp();
}

Faults Simulator::faults() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->faults;
}

void Simulator::clearFaults()
{
    // Default faults include gone off, so a gone port gets its link back.
    setFaults(Faults());
}

void Simulator::clearEveryFault()
{
    // Each step takes the mutex by itself. The line rate, the access code and the motor's and
    // bootloader's settings are left as they are.
    clearFaults();
    setCommitMode(CommitMode::Normal);
    setWriteTrap(-1);
    setReadTrap(-1);
    setIgnoredWrite(-1);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Ends the autotune scenarios, together with the fault bits and held discovery they set.
        d->autotune.endScenarios(d->map->tab_registers, d->nowMs());
    }
    // Resets the bootloader's faults as boot clear does.
    d->boot.setFaults(BootFaults());
}

std::vector<LogEntry> Simulator::log() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy, so callers may read it while the worker keeps logging.
    return d->log;
}

std::vector<LogEntry> Simulator::logSince(size_t first) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // An index at or past the end gives an empty result rather than an error.
    if (first >= d->log.size())
        return {};
    return std::vector<LogEntry>(d->log.begin() + long(first), d->log.end());
}

void Simulator::clearLog()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
}

std::vector<Breach> Simulator::invariantBreaches() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->invariants.breaches();
}

std::string Simulator::invariantReport() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->invariants.report();
}

void Simulator::clearInvariantBreaches()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->invariants.clearBreaches();
}

bool Simulator::waitForLog(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // The condition is tested before waiting, so an already long enough log returns at once. A
    // negative timeout counts as 0. The result is false when time ran out first.
    return d->logChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                  [&] { return d->log.size() >= n; });
}

std::string Simulator::command(const std::string &line)
{
    // Words are split on whitespace; the first word names the command.
    const std::vector<std::string> w = splitWords(line);
    if (w.empty())
        return "error: empty command";
    const std::string &cmd = w[0];
    auto usage = [&](const char *form) { return std::string("error: usage: ") + form; };
    // Accepts exactly one argument: on or 1, off or 0.
    auto onOff = [&](bool *out) {
        if (w.size() != 2)
            return false;
        if (w[1] == "on" || w[1] == "1") {
            *out = true;
            return true;
        }
        if (w[1] == "off" || w[1] == "0") {
            *out = false;
            return true;
        }
        return false;
    };
    auto count = [&](size_t index, int *out) {
        long long v = 0;
        // Counts are decimal or hex from 0 to 1000000. Each command then narrows its own range.
        if (index >= w.size() || !parseInt(w[index], &v) || v < 0 || v > 1000000)
            return false;
        *out = int(v);
        return true;
    };

    if (cmd == "set") {
        int address = 0;
        uint16_t value = 0;
        if (w.size() != 3 || !parseAddress(w[1], &address) || !parseRegisterValue(w[2], &value))
            return usage("set ADDR VALUE (ADDR 0-2047, VALUE -32768-65535)");
        // Goes through setReg, so a controller reaction such as a commit does not happen.
        setReg(address, value);
        return "ok";
    }
    if (cmd == "get") {
        int address = 0;
        if (w.size() != 2 || !parseAddress(w[1], &address))
            return usage("get ADDR (0-2047)");
        // Printed as unsigned, so a stored -1 reads "65535".
        return std::to_string(reg(address));
    }
    if (cmd == "mode") {
        if (w.size() == 2 && w[1] == "normal")
            setCommitMode(CommitMode::Normal);
        else if (w.size() == 2 && w[1] == "running")
            setCommitMode(CommitMode::MotorRunning);
        else if (w.size() == 2 && w[1] == "flashfail")
            setCommitMode(CommitMode::FlashFail);
        else
            return usage("mode normal|running|flashfail");
        return "ok";
    }
    if (cmd == "powercycle") {
        if (w.size() != 1)
            return usage("powercycle");
        powerCycle();
        return "ok";
    }
    if (cmd == "baud") {
        int b = 0;
        // 0 or one of the standard rates isStandardBaud knows.
        if (w.size() != 2 || !count(1, &b) || (b != 0 && !isStandardBaud(b)))
            return usage("baud N (a standard rate, or 0 for any)");
        setBaud(b);
        return "ok";
    }
    if (cmd == "clear") {
        if (w.size() != 1)
            return usage("clear");
        clearEveryFault();
        return "ok";
    }
    if (cmd == "log") {
        std::string out;
        // Extra words after log are ignored.
        for (const LogEntry &e : log()) {
            if (!out.empty())
                out += '\n';
            out += formatLogEntry(e);
        }
        return out.empty() ? std::string("(log empty)") : out;
    }
    if (cmd == "invariants") {
        if (w.size() == 2 && w[1] == "clear") {
            clearInvariantBreaches();
            return "ok";
        }
        if (w.size() != 1)
            return usage("invariants [clear]");
        return invariantReport();
    }
    if (cmd == "clearlog") {
        clearLog();
        return "ok";
    }
    if (cmd == "help")
        return std::string(accessHelpText()) + invariantsHelpText() + kHelpText + "\n" + Bootloader::helpText();
    if (cmd == "autotune") {
        if (w.size() == 2 && w[1] == "help")
            return AutotuneEngine::helpText();
        // The autotune engine works on the map, so it runs under the mutex.
        std::lock_guard<std::mutex> lock(d->mutex);
        return d->autotune.command(w, d->map->tab_registers, d->nowMs());
    }
    if (cmd == "boot")
        return d->boot.command(w);
    bool handled = false;
    // Access commands are tried before the fault commands; handled says whether one matched.
    const std::string accessAnswer = accessCommand(*this, w, &handled);
    if (handled)
        return accessAnswer;

    // Fault commands change one field of a copy of the current faults and store the copy, so the
    // other faults stay as they were.
    Faults f = faults();
    if (cmd == "noreply") {
        if (!onOff(&f.noReply))
            return usage("noreply on|off");
    } else if (cmd == "badcrc") {
        if (!onOff(&f.badCrc))
            return usage("badcrc on|off");
    } else if (cmd == "truncate") {
        if (!onOff(&f.truncate))
            return usage("truncate on|off");
    } else if (cmd == "gone") {
        if (!onOff(&f.gone))
            return usage("gone on|off");
    } else if (cmd == "extra") {
        if (w.size() != 2 || !count(1, &f.extraBytes) || f.extraBytes > 256)
            return usage("extra N (0-256)");
    } else if (cmd == "delay") {
        if (w.size() != 2 || !count(1, &f.delayMs) || f.delayMs > 60000)
            return usage("delay MS (0-60000)");
    } else if (cmd == "fragments") {
        if (w.size() != 3 || !count(1, &f.fragments) || !count(2, &f.fragmentGapMs)
            || f.fragments > 256 || f.fragmentGapMs > 60000)
            return usage("fragments N GAPMS");
    } else if (cmd == "exception") {
        if (w.size() < 2 || w.size() > 4 || !count(1, &f.exceptionCode) || f.exceptionCode > 255)
            return usage("exception CODE [ADDR [writes]] (CODE 0 = off, 1-255)");
        // Each exception command resets the address to "any" and sets the writes flag only with
        // four words, for example "exception 2 477 writes".
        f.exceptionAddress = -1;
        f.exceptionWritesOnly = w.size() == 4;
        if ((w.size() >= 3 && !parseAddress(w[2], &f.exceptionAddress)) || (w.size() == 4 && w[3] != "writes"))
            return usage("exception CODE [ADDR [writes]] (CODE 0 = off, 1-255)");
    } else if (cmd == "replyfault") {
        if (!parseReplyFault(w, &f))
            return usage("replyfault off|slave|exception|bytecount|echo [N]");
    } else if (cmd == "silent") {
        if (w.size() != 2 || !count(1, &f.silentRequests))
            return usage("silent N");
    } else {
        return "error: unknown command \"" + cmd + "\" (try help)";
    }
    // Reached only by a fault command that parsed; every other path has already returned.
    setFaults(f);
    return "ok";
}

void Simulator::setAutotune(const AutotuneConfig &config)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->autotune.config = config;
}

AutotuneConfig Simulator::autotune() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->autotune.config;
}

Bootloader &Simulator::bootloader()
{
    // Returns the bootloader itself, without taking the mutex.
    return d->boot;
}

bool Simulator::openControlSocket(const std::string &path, std::string *error)
{
    sockaddr_un addr{};
    // The path and its terminating NUL must fit in sun_path.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        if (error)
            *error = "control socket path is empty or too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("socket failed: ") + std::strerror(errno);
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st{};
    // Only a leftover socket is removed; any other kind of file makes bind fail.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());   // left behind by an earlier run
    // Up to 8 connections may wait to be accepted.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        if (error)
            *error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->controlListenFd >= 0) {
            ::close(d->controlListenFd);
            // The old path is unlinked only when it differs. Bind has just recreated the same
            // path, so unlinking it would remove the new socket.
            if (d->controlPath != path)
                ::unlink(d->controlPath.c_str());
        }
        d->controlListenFd = fd;
        d->controlPath = path;
    }
    // Wakes the worker so its next loop pass reads the new listening handle.
    d->wake();
    return true;
}

} // namespace ksim
