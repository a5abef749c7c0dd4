// What the autotune tests share: a simulated controller on its own pty with
// the real link and device model in front of it, the requests the simulator
// saw in a readable form, and a clock that the tests set.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "autotunecommon.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ksim.h"
#include "parameter.h"

namespace autotunetest {

// One request as text: "R 258 42" for a read of 42 registers from 258,
// "W 481 1 =9" for a write of one register from 481 with its values.
inline QString describeRequest(const std::vector<uint8_t>& r)
{
    if (r.size() < 6)
        return QStringLiteral("?");
    const int address = (r[2] << 8) | r[3];
    const int count = (r[4] << 8) | r[5];
    if (r[1] == 0x03)
        return QStringLiteral("R %1 %2").arg(address).arg(count);
    if (r[1] != 0x10 || r.size() < size_t(7 + 2 * count))
        return QStringLiteral("?");
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << QString::number((r[7 + 2 * i] << 8) | r[8 + 2 * i]);
    return QStringLiteral("W %1 %2 =%3").arg(address).arg(count).arg(values.join(QLatin1Char(',')));
}

// Replaces every run of the repeated pair (first, second) by one marker, so
// that a poll of unknown length reads as one step.
inline QStringList foldPolls(const QStringList& requests, const QString& first, const QString& second,
                             const QString& marker)
{
    QStringList out;
    for (int i = 0; i < requests.size();) {
        if (i + 1 < requests.size() && requests.at(i) == first && requests.at(i + 1) == second) {
            out << marker;
            while (i + 1 < requests.size() && requests.at(i) == first && requests.at(i + 1) == second)
                i += 2;
            continue;
        }
        out << requests.at(i);
        ++i;
    }
    return out;
}

// A clock that answers from a list, one value per call, and then keeps
// answering the last one.
class ScriptedClock
{
public:
    explicit ScriptedClock(QList<qint64> values = {}) : values(std::move(values)) {}

    AutotuneClock function()
    {
        return [this] {
            ++calls;
            if (!values.isEmpty())
                last = values.takeFirst();
            return last;
        };
    }

    QList<qint64> values;
    qint64 last = 0;
    int calls = 0;
};

// The simulated controller with the link and device model in front of it.
class SimulatedController
{
public:
    // Reply timeout of the link. Every request waits this long for its
    // reply; on a loaded machine the link may now and then ask again.
    static constexpr int LINK_TIMEOUT_MS = 25;

    ~SimulatedController() { stop(); }

    bool start(const QString& profile = QStringLiteral("default.txt"))
    {
        if (!dir.isValid())
            return false;
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        const QString path = qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tools/ksim/profiles/") + profile;
        if (!sim->loadProfile(path.toStdString(), &error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        if (!sim->start((dir.path() + QStringLiteral("/ttyKV")).toStdString(), &error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        ksim::AutotuneConfig config;
        config.stationaryMs = 60;
        config.spinMs = 150;
        config.decayMs = 500;
        sim->setAutotune(config);
        device = new Kestrovaine();
        com = new KestrovaineCom(device);
        com->setCurrentPortName(QString::fromStdString(sim->portPath()));
        com->setDefaultTimeout(LINK_TIMEOUT_MS);
        QObject::connect(com, &KestrovaineCom::timeoutOccured, com, [this] { ++resends; });
        return true;
    }

    void stop()
    {
        delete com;
        com = nullptr;
        delete device;
        device = nullptr;
        if (sim)
            sim->stop();
    }

    // Reads every register range into the device model, as a connection does.
    bool readAll()
    {
        bool done = false;
        QObject context;
        QObject::connect(com, &KestrovaineCom::readAllComplete, &context, [&] { done = true; });
        com->readAll();
        return QTest::qWaitFor([&] { return done; }, 20000) && device->isValid();
    }

    // The requests the simulator saw, without the reads of the identity
    // registers that the link makes before every chain of writes and every
    // commit (identityReadsLeadWrites() judges those). When the link had to
    // ask again, a request sent twice in a row counts once (on both sides of
    // a comparison: see comparable()).
    QStringList requests() const
    {
        QStringList out;
        const QStringList identity = identityReads();
        for (const QString& request : allRequests()) {
            if (!identity.contains(request))
                out << request;
        }
        return comparable(out);
    }

    // Every request the simulator saw, as it saw it.
    QStringList allRequests() const
    {
        QStringList out;
        for (const ksim::LogEntry& e : sim->log())
            out << describeRequest(e.request);
        return out;
    }

    // The link's reads of the controller's identity registers.
    QStringList identityReads() const
    {
        QStringList reads;
        for (const auto& read : device->identityReads())
            reads << QStringLiteral("R %1 %2").arg(read.second).arg(read.first);
        return reads;
    }

    // Each write the simulator saw (but a close of the access level) went
    // out right after the identity registers were read and agreed, or right
    // after another write of the same chain; only the motor check's reads
    // (481, 263) may come between. Empty when it holds, else the first write
    // that broke it, with its index.
    QString identityReadsLeadWrites() const
    {
        const QStringList all = allRequests();
        const QStringList identity = identityReads();
        for (int i = 0; i < all.size(); ++i) {
            const QString& request = all.at(i);
            if (!request.startsWith(QLatin1String("W ")) || request == QLatin1String("W 509 1 =0"))
                continue;
            int before = i - 1;
            while (before >= 0
                   && (all.at(before) == QLatin1String("R 481 1") || all.at(before) == QLatin1String("R 263 1")
                       || all.at(before) == request))
                --before;
            const bool led = before >= 0
                             && (identity.contains(all.at(before)) || all.at(before).startsWith(QLatin1String("W ")));
            if (!led)
                return QString::number(i) + QStringLiteral(": ") + request;
        }
        return QString();
    }

    QStringList comparable(const QStringList& requests) const
    {
        if (resends == 0)
            return requests;
        QStringList out;
        for (const QString& r : requests) {
            if (out.isEmpty() || out.last() != r)
                out << r;
        }
        return out;
    }

    void clearLog()
    {
        sim->clearLog();
        resends = 0;
    }

    int count(const QString& request) const { return requests().count(request); }

    // Simulator command; the test fails when the simulator refuses it.
    void command(const QString& line)
    {
        const std::string answer = sim->command(line.toStdString());
        QVERIFY2(answer == "ok", (line + QStringLiteral(": ") + QString::fromStdString(answer)).toUtf8().constData());
    }

    QTemporaryDir dir;
    std::unique_ptr<ksim::Simulator> sim;
    Kestrovaine* device = nullptr;
    KestrovaineCom* com = nullptr;
    int resends = 0;
};

// The set-up the static and the spinning test share: one autotune test
// (StaticAutotune or DynamicAutotune) in front of the simulated controller,
// with spies on how it ends, its success signal and reportError. A test class
// derives from it, calls startController() and makeTest() from init() and
// tearDown() from cleanup().
template <class Test>
class AutotuneFixture
{
protected:
    using SuccessSignal = void (Test::*)();

    bool startController()
    {
        ctl = std::make_unique<SimulatedController>();
        return ctl->start();
    }

    // The test object, a child of the link, and the spies on its ends.
    void makeTest(SuccessSignal successSignal)
    {
        test = new Test(ctl->com, ctl->device, ctl->com);
        success = std::make_unique<QSignalSpy>(test, successSignal);
        errors = std::make_unique<QSignalSpy>(test, &Test::reportError);
    }

    void tearDown()
    {
        success.reset();
        errors.reset();
        test = nullptr;
        ctl.reset();
    }

    // Waits until the test reported its end; false when it does not end in
    // time.
    bool waitForEnd() const
    {
        return QTest::qWaitFor([&] { return success->count() + errors->count() > 0; }, 30000);
    }

    // The type of the first error reported, -1 when there was none.
    int errorType() const
    {
        return errors->isEmpty() ? -1 : int(errors->first().first().template value<typename Test::ErrorType>());
    }

    std::unique_ptr<SimulatedController> ctl;
    Test* test = nullptr;
    std::unique_ptr<QSignalSpy> success;
    std::unique_ptr<QSignalSpy> errors;
};

// The raw word a register would hold for a display value.
inline int rawFor(Kestrovaine* device, int address, double value)
{
    Parameter* p = device->getParameter(address);
    const int before = p->getRegisterValue();
    const bool blocked = p->blockSignals(true);
    p->setValue(value);
    const int raw = p->getRegisterValue();
    p->setRegisterValue(before);
    p->blockSignals(blocked);
    return raw;
}

} // namespace autotunetest
