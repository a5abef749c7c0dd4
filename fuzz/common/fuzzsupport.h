#ifndef KV_FUZZSUPPORT_H
#define KV_FUZZSUPPORT_H

// Shared set-up of the fuzz programs: a core application (some Qt classes
// want one), and silence on the debug log and standard output, which the
// parsers write their refusals to (libFuzzer reports on standard error).

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QtGlobal>

namespace FuzzSupport {

inline void discardMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A fatal message still ends the run, so libFuzzer records the input.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

inline void initialize()
{
    static int argc = 1;
    static char name[] = "kv_fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(&discardMessage);
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (!std::freopen("/dev/null", "w", stdout))
        std::fclose(stdout);
}

// Reads the input front to back: small numbers first, the rest as bytes.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int word() { return (byte() << 8) | byte(); }
    bool flag() { return byte() & 1; }
    QByteArray rest()
    {
        const QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), static_cast<int>(m_size - m_pos));
        m_pos = m_size;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Stops the run with a message when an invariant does not hold.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace FuzzSupport

#endif // KV_FUZZSUPPORT_H
