// The rules the simulated controller judges every request by (the command
// "invariants"), driven by libmodbus's own master API and the control
// commands (never by the program's link code).

#include "ksim.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "modbusmaster.h"

#include <memory>

namespace {

using ksimtest::Master;

// How long a step waits for the simulated motor (its discovery ends in
// tenths of a second, its run-down in half a second).
constexpr int kMotorWaitMs = 20000;

// The short name of a breach's rule, as the rows below expect it.
QString ruleKey(const std::string &rule)
{
    if (rule.find("read whole") != std::string::npos)
        return QStringLiteral("whole");
    if (rule.find("discovery runs") != std::string::npos)
        return QStringLiteral("discovery");
    if (rule.find("263 read 0") != std::string::npos)
        return QStringLiteral("coasting");
    return QString::fromStdString(rule);
}

} // namespace

class TestKsimInvariants : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;
    std::unique_ptr<ksim::Simulator> sim;
    std::string link;

    // Reads each block of the program's read-all; the blocks named in
    // skipped (by first register) are left out.
    bool readAll(Master &m, const QList<int> &skipped = {})
    {
        std::vector<uint16_t> words;
        for (const ksim::InvariantChecker::Block &b : ksim::InvariantChecker::readAllBlocks()) {
            if (!skipped.contains(b.first) && m.read(b.first, b.count, &words) != b.count)
                return false;
        }
        return true;
    }

    // Reads the register until it answers value.
    bool readUntil(Master &m, int address, int value)
    {
        std::vector<uint16_t> word;
        return QTest::qWaitFor([&] { return m.read(address, 1, &word) == 1 && word[0] == value; }, kMotorWaitMs);
    }

    // One step of a row (see rules_data); false when it could not be done.
    bool step(Master &m, const QString &text)
    {
        const QStringList w = text.split(QLatin1Char(' '));
        std::vector<uint16_t> words;
        if (w[0] == "readall")
            return readAll(m) || (w.size() == 2 && w[1] == "any");
        if (w[0] == "readall-except")
            return readAll(m, {w[1].toInt()});
        // Answered or not: the controller judges what it received.
        if (w[0] == "read") {
            m.read(w[1].toInt(), w[2].toInt(), &words);
            return true;
        }
        if (w[0] == "write") {
            m.write(w[1].toInt(), {uint16_t(w[2].toInt())});
            return true;
        }
        if (w[0] == "until")
            return readUntil(m, w[1].toInt(), w[2].toInt());
        if (w[0] == "stands")   // the motor stands, seen on the control channel only
            return QTest::qWaitFor([&] { return sim->reg(263) == 0; }, kMotorWaitMs);
        if (w[0] == "sim")
            return sim->command(text.mid(4).toStdString()) == "ok";
        return false;
    }

private slots:
    void init()
    {
        QVERIFY(tmp.isValid());
        link = (tmp.path() + "/port").toStdString();
        sim = std::make_unique<ksim::Simulator>();
        std::string error;
        QVERIFY2(sim->start(link, &error), error.c_str());
    }

    void cleanup() { sim.reset(); }

    void rules_data()
    {
        // Steps: "readall" (every block of the read-all; "readall any": its
        // requests sent, answered or not), "readall-except
        // FIRST" (all but the block from FIRST), "read FIRST COUNT", "write
        // ADDR VALUE" (one register; reads and writes answered or not),
        // "until ADDR VALUE" (read ADDR until it
        // answers VALUE), "stands" (wait on the control channel until 263 is
        // 0), "sim COMMAND" (a control command).
        QTest::addColumn<QStringList>("steps");
        // The breaches, in order: rule and the first register written.
        QTest::addColumn<QStringList>("breaches");

        // Read whole since it came up.
        QTest::newRow("write before the first read-all") << QStringList{"write 229 8192"} << QStringList{"whole 229"};
        QTest::newRow("access level closed before the first read-all") << QStringList{"write 509 0"}
                                                                      << QStringList{};
        QTest::newRow("access code before the first read-all") << QStringList{"write 509 19286"}
                                                              << QStringList{"whole 509"};
        QTest::newRow("write after a read-all") << QStringList{"readall", "write 229 8192"} << QStringList{};
        for (const ksim::InvariantChecker::Block &b : ksim::InvariantChecker::readAllBlocks()) {
            QTest::addRow("read-all without the block from %d", b.first)
                << QStringList{QStringLiteral("readall-except %1").arg(b.first), "write 229 8192"}
                << QStringList{"whole 229"};
        }
        QTest::newRow("wider reads cover the blocks")
            << QStringList{"readall-except 1683", "readall-except 1880", "read 1680 10", "read 1870 20",
                           "write 229 8192"}
            << QStringList{};
        QTest::newRow("a block read in part does not count")
            << QStringList{"readall-except 500", "read 500 10", "write 229 8192"} << QStringList{"whole 229"};
        QTest::newRow("a refused block does not count")
            << QStringList{"sim exception 2 400", "readall any", "sim exception 0", "write 229 8192"}
            << QStringList{"whole 229"};
        QTest::newRow("an unanswered block does not count")
            << QStringList{"readall-except 1919", "sim silent 1", "read 1919 107", "write 229 8192"}
            << QStringList{"whole 229"};
        QTest::newRow("a spoilt reply does not count")
            << QStringList{"readall-except 0", "sim badcrc on", "read 0 125", "sim badcrc off", "write 229 8192"}
            << QStringList{"whole 229"};

        // Came up again.
        QTest::newRow("power cycle") << QStringList{"readall", "sim powercycle", "write 229 8192"}
                                     << QStringList{"whole 229"};
        QTest::newRow("link restored") << QStringList{"readall", "sim gone on", "sim gone off", "write 229 8192"}
                                       << QStringList{"whole 229"};
        QTest::newRow("link gone, not yet back") << QStringList{"readall", "sim gone on", "write 229 8192"}
                                                 << QStringList{};
        for (int identity : {237, 238, 1881, 2017}) {
            QTest::addRow("identity register %d set", identity)
                << QStringList{"readall", QStringLiteral("sim set %1 4243").arg(identity), "write 229 8192"}
                << QStringList{"whole 229"};
        }
        QTest::newRow("another register set") << QStringList{"readall", "sim set 229 4243", "write 229 8192"}
                                              << QStringList{};
        QTest::newRow("every fault cleared") << QStringList{"readall", "sim clear", "write 229 8192"}
                                             << QStringList{};
        QTest::newRow("the client writes the serial number itself")
            << QStringList{"readall", "write 238 4243", "write 229 8192"} << QStringList{};
        QTest::newRow("read whole again after coming up")
            << QStringList{"readall", "sim powercycle", "readall", "write 229 8192"} << QStringList{};

        // The bootloader's entry is exempt from being read whole only.
        QTest::newRow("boot entry before the first read-all") << QStringList{"write 510 45063"} << QStringList{};
        QTest::newRow("another value of 510 before the first read-all") << QStringList{"write 510 1"}
                                                                        << QStringList{"whole 510"};
        QTest::newRow("boot entry while a discovery runs")
            << QStringList{"sim set 481 1", "write 510 45063"} << QStringList{"discovery 510"};

        // A running discovery.
        QTest::newRow("write while 481 = 1")
            << QStringList{"sim autotune hang on", "readall", "write 481 1", "write 229 8192"}
            << QStringList{"discovery 229"};
        QTest::newRow("access level closed while 481 = 1")
            << QStringList{"sim autotune hang on", "readall", "write 481 1", "write 509 0"} << QStringList{};
        QTest::newRow("access code while 481 = 1")
            << QStringList{"sim autotune hang on", "readall", "write 481 1", "write 509 19286"}
            << QStringList{"discovery 509"};
        QTest::newRow("481 set on the control channel")
            << QStringList{"readall", "sim set 481 2", "write 77 1"} << QStringList{"discovery 77"};
        QTest::newRow("unread and discovering: both rules")
            << QStringList{"sim set 481 1", "write 229 8192"} << QStringList{"whole 229", "discovery 229"};
        QTest::newRow("after a stationary discovery ended")
            << QStringList{"readall", "write 481 1", "until 481 0", "write 229 8192"} << QStringList{};

        // A discovery that ended with the motor turning.
        const QStringList spun{"sim autotune spin 100 240", "sim autotune decay 1500", "readall", "write 481 2",
                               "until 481 0"};
        QTest::newRow("written while the motor coasts") << spun + QStringList{"write 229 8192"}
                                                        << QStringList{"coasting 229"};
        QTest::newRow("263 read turning, then written") << spun + QStringList{"read 263 1", "write 229 8192"}
                                                        << QStringList{"coasting 229"};
        QTest::newRow("263 read 0, then written") << spun + QStringList{"until 263 0", "write 229 8192"}
                                                  << QStringList{};
        QTest::newRow("a block holding 263 read 0")
            << spun + QStringList{"stands", "read 250 125", "write 229 8192"} << QStringList{};
        QTest::newRow("the motor stood, but 263 was not read")
            << spun + QStringList{"stands", "read 481 1", "write 229 8192"} << QStringList{"coasting 229"};
        QTest::newRow("access level closed while the motor coasts") << spun + QStringList{"write 509 0"}
                                                                    << QStringList{};
        QTest::newRow("a hanging spin given up while turning")
            << QStringList{"sim autotune hang on", "readall", "write 481 2", "sim clear", "write 229 8192"}
            << QStringList{"coasting 229"};
        // A discovery started on the controller itself (its display, another
        // program): no client asked for it, and the rules hold alike.
        QTest::newRow("a spin started on the controller itself, written while it coasts")
            << QStringList{"sim autotune spin 100 240", "sim autotune decay 1500", "readall", "sim autotune run 2",
                           "until 481 0", "write 229 8192"}
            << QStringList{"coasting 229"};
        QTest::newRow("a spin started on the controller itself, 263 read 0, then written")
            << QStringList{"sim autotune spin 100 240", "sim autotune decay 600", "readall", "sim autotune run 9",
                           "until 481 0", "until 263 0", "write 229 8192"}
            << QStringList{};
        QTest::newRow("a stationary discovery started on the controller itself")
            << QStringList{"sim autotune hang on", "readall", "sim autotune run 1", "write 229 8192"}
            << QStringList{"discovery 229"};
        QTest::newRow("a blocked motor never turned")
            << QStringList{"sim autotune stall on", "sim set 109 0", "readall", "write 481 2", "until 481 0",
                           "write 229 8192"}
            << QStringList{};

        // Resends: the same frame as the very next request is not judged again.
        // The discovery started with the first frame; the client did not take
        // its spoilt reply and sends it again.
        QTest::newRow("a resend after a lost reply is not counted")
            << QStringList{"sim autotune hang on", "readall", "sim badcrc on", "write 481 1", "write 481 1",
                           "sim badcrc off", "write 229 8192"}
            << QStringList{"discovery 229"};
        QTest::newRow("a resend after a late reply is not counted")
            << QStringList{"sim autotune hang on", "readall", "write 481 1", "write 481 1"} << QStringList{};
        QTest::newRow("the same frame after another request is judged")
            << QStringList{"sim autotune hang on", "readall", "write 481 1", "read 481 1", "write 481 1"}
            << QStringList{"discovery 481"};
        QTest::newRow("a write before the read-all and its resend count once")
            << QStringList{"sim silent 1", "write 229 8192", "write 229 8192"} << QStringList{"whole 229"};
        QTest::newRow("the same frame to a controller that came up is judged")
            << QStringList{"readall", "write 229 8192", "sim powercycle", "write 229 8192"}
            << QStringList{"whole 229"};
    }

    void rules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, breaches);
        sim->setAccessCode(-1);
        Master m(link);
        QVERIFY(m.connected);
        for (const QString &s : steps)
            QVERIFY2(step(m, s), qPrintable(s));
        QStringList seen;
        for (const ksim::Breach &b : sim->invariantBreaches()) {
            QVERIFY(b.request.size() >= 8);
            QCOMPARE(int(b.request[1]), 0x10);
            seen << ruleKey(b.rule) + QLatin1Char(' ') + QString::number((b.request[2] << 8) | b.request[3]);
        }
        QCOMPARE(seen, breaches);
    }

    // The checker on its own (no simulator, no link): the register image
    // and the discovery's ends handed in as the simulator hands them. Each
    // rule judges a write it forbids, and lets the same write pass once its
    // reason is gone.
    void checkerAlone()
    {
        constexpr int kRead = 0x03;
        constexpr int kWrite = 0x10;
        constexpr int kRpm = 263;
        constexpr int kDiscovery = 481;
        ksim::InvariantChecker checker;
        std::vector<uint16_t> registers(65536, 0);
        ksim::InvariantChecker::DiscoveryEnds ends;
        int value = 1;
        // A write of 230 (another value each time: no resend); true when
        // the checker judged it a breach.
        const auto breaches = [&]() {
            const uint8_t frame[] = {1, kWrite, 0, 230, 0, 1, 2, 0, uint8_t(value++)};
            const size_t before = checker.breaches().size();
            checker.judge(0, frame, int(sizeof frame), registers.data(), false, ends);
            return checker.breaches().size() > before;
        };
        // Every block of the read-all answered, 263 holding rpm.
        const auto readAll = [&](uint16_t rpm) {
            for (const ksim::InvariantChecker::Block &block : ksim::InvariantChecker::readAllBlocks()) {
                const uint8_t request[] = {1, kRead, uint8_t(block.first >> 8), uint8_t(block.first & 0xFF),
                                           uint8_t(block.count >> 8), uint8_t(block.count & 0xFF)};
                std::vector<uint8_t> reply(size_t(3 + 2 * block.count), 0);
                reply[0] = 1;
                reply[1] = kRead;
                reply[2] = uint8_t(2 * block.count);
                if (block.first <= kRpm && kRpm < block.first + block.count)
                    reply[size_t(3 + 2 * (kRpm - block.first) + 1)] = uint8_t(rpm);
                checker.readAnswered(request, int(sizeof request), reply);
            }
        };
        checker.cameUp();
        QVERIFY2(breaches(), "a write before the controller was read whole");
        readAll(0);
        QVERIFY2(!breaches(), "a write after a read-all");
        registers[kDiscovery] = 1;
        QVERIFY2(breaches(), "a write while 481 is not 0");
        registers[kDiscovery] = 0;
        // The discovery ended with the motor turning.
        registers[kRpm] = 200;
        ends.count = 1;
        ends.rpmAtLastEnd = 200;
        const uint8_t poll[] = {1, kRead, 0, 0, 0, 1};
        checker.judge(0, poll, int(sizeof poll), registers.data(), false, ends);
        QVERIFY2(breaches(), "a write while the motor coasts after a discovery");
        registers[kRpm] = 0;
        readAll(0);
        QVERIFY2(!breaches(), "a write once 263 read 0");
    }

    // The command prints one line per breach (time, request, rule) or none;
    // "clear" keeps them, "invariants clear" empties them.
    void command()
    {
        QCOMPARE(sim->command("invariants"), std::string("none"));
        Master m(link);
        QVERIFY(m.connected);
        m.write(229, {8192});
        m.write(73, {1000});
        const QString report = QString::fromStdString(sim->command("invariants"));
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        const QRegularExpression line(QStringLiteral(
            R"(^ *\d+\.\d{3} ms  01 10 00 E5 00 01 02 20 00 [0-9A-F]{2} [0-9A-F]{2}  written before the controller was read whole since it came up$)"));
        QVERIFY2(line.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QStringLiteral("01 10 00 49 00 01 02 03 E8")), qPrintable(lines[1]));
        QCOMPARE(sim->command("clear"), std::string("ok"));
        QCOMPARE(sim->command("invariants"), report.toStdString());
        QCOMPARE(sim->command("invariants clear"), std::string("ok"));
        QCOMPARE(sim->command("invariants"), std::string("none"));
        QVERIFY(sim->invariantBreaches().empty());
        QVERIFY(sim->command("invariants please").rfind("error: usage: invariants", 0) == 0);
        // Only a discovery's own commands start one.
        for (const char *run : {"autotune run 0", "autotune run 3", "autotune run", "autotune run 2 2"})
            QVERIFY2(sim->command(run).rfind("error: usage: autotune run", 0) == 0, run);
        QCOMPARE(sim->reg(481), uint16_t(0));
        QVERIFY(sim->command("help").find("invariants [clear]") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestKsimInvariants)
#include "tst_ksim_invariants.moc"
