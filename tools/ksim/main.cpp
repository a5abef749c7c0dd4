// ksim: the simulated motor controller as a program of its own.
//
// Prints the path of its serial port on standard output and serves until
// SIGINT or SIGTERM; the port's link (and the control socket) are removed on
// exit.

#include "ksim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Printed on --help, and after an unknown option or a missing value, where it directly follows the
// error line.
const char *kUsage =
    "Usage: ksim [options]\n"
    "A simulated Kestrovaine motor controller: Modbus RTU slave 1 on a pseudo-terminal.\n"
    "\n"
    "Options:\n"
    "  --link PATH      publish the port as a symbolic link at PATH (default: print /dev/pts/N)\n"
    "  --profile FILE   load the register image from FILE (lines \"address value\", # comments);\n"
    "                   may be given several times: each file is loaded over the ones before\n"
    "  --baud N         the controller's line rate; requests at another rate are ignored;\n"
    "                   0 accepts any rate (default 115200)\n"
    "  --control PATH   accept text commands on a Unix socket at PATH (send \"help\" for the list)\n"
    "  --access-code N  refuse writes to the level-3 registers unless register 509 holds N\n"
    "                   (0-65535; the program's placeholder code is 19286)\n"
    "  --verbose        print every request and reply on standard error\n"
    "  --help           show this text\n"
    "\n"
    "The port path is printed on standard output once the port is ready.\n";

// Accepts only a whole decimal number from 0 to 4000000 with nothing after it; errno catches a
// value too large for long. "115200" passes, "9600x", "" and "-1" fail, and *out is left untouched
// on failure.
bool parseBaud(const char *text, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 4000000)
        return false;
    *out = int(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Line buffering sends the port path out at once even when standard output is a pipe, so a
    // reader waiting for that line gets it before exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::string link;
    std::vector<std::string> profiles;
    std::string control;
    int baud = 115200;
    bool verbose = false;
    std::string accessCode;

    // A later --link, --control, --baud or --access-code replaces an earlier one, while each
    // --profile is added to the list.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next word as the option's value and steps past it; with no word left it prints
        // the usage and ends with status 2.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ksim: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--link") {
            link = value("--link");
        } else if (arg == "--profile") {
            profiles.push_back(value("--profile"));
        } else if (arg == "--control") {
            control = value("--control");
        } else if (arg == "--baud") {
            const char *v = value("--baud");
            if (!parseBaud(v, &baud)) {
                std::fprintf(stderr, "ksim: invalid baud rate \"%s\"\n", v);
                return 2;
            }
        } else if (arg == "--access-code") {
            // Kept as text; the simulator's own "access" command judges it below.
            accessCode = value("--access-code");
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else {
            std::fprintf(stderr, "ksim: unknown option \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }

    // The signals are taken with sigtimedwait below; every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked before the simulator is made or started, so the signals stay pending for
    // sigtimedwait instead of ending the process; SIGHUP ends the loop like the other two.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ksim::Simulator sim;
    std::string error;
    // Profiles load in the order given, each over the ones before; the first that fails ends the
    // program with status 1.
    for (const std::string &profile : profiles) {
        if (!sim.loadProfile(profile, &error)) {
            std::fprintf(stderr, "ksim: %s\n", error.c_str());
            return 1;
        }
    }
    sim.setBaud(baud);
    // Only the exact answer "ok" counts; any other answer is reported as an invalid code with
    // status 2.
    if (!accessCode.empty() && sim.command("access " + accessCode) != "ok") {
        std::fprintf(stderr, "ksim: invalid access code \"%s\"\n", accessCode.c_str());
        return 2;
    }
    // Opened before the port, so a failure here ends the program before any path is printed.
    if (!control.empty() && !sim.openControlSocket(control, &error)) {
        std::fprintf(stderr, "ksim: %s\n", error.c_str());
        return 1;
    }
    if (!sim.start(link, &error)) {
        std::fprintf(stderr, "ksim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", sim.portPath().c_str());

    // How many log entries are already printed; each tick reads the log and prints only the
    // entries past this count.
    size_t printed = 0;
    for (;;) {
        const timespec tick{0, 200 * 1000 * 1000};
        // Waits at most 200 ms for one of the blocked signals; on a timeout it returns -1 and the
        // loop prints new log entries.
        const int sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig > 0)
            break;
        if (verbose) {
            const std::vector<ksim::LogEntry> entries = sim.log();
            for (; printed < entries.size(); ++printed)
                std::fprintf(stderr, "%s\n", ksim::formatLogEntry(entries[printed]).c_str());
        }
    }
    sim.stop();
    // Removed only after stop(), so the simulator no longer serves the socket when its path goes.
    if (!control.empty())
        std::remove(control.c_str());
    return 0;
}
