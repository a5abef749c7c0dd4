// The simulated controller's access-level-3 gate and its write and read
// traps, driven by
// libmodbus's own master API (never by the program's link code).

#include "ksim.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <modbus/modbus.h>

#include "modbusmaster.h"

#include <memory>

namespace {

constexpr uint16_t kCode = 19286;
using ksimtest::Master;

} // namespace

class TestKsimAccess : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp;
    std::unique_ptr<ksim::Simulator> sim;
    std::string link;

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

    // Which writes the gate lets through, by the code register's value.
    void gate_data()
    {
        QTest::addColumn<int>("gateCode");      // -1: gate off
        QTest::addColumn<int>("register509");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("taken");

        QTest::newRow("gate off, protected") << -1 << 0 << 47 << 1 << true;
        QTest::newRow("locked: 47") << int(kCode) << 0 << 47 << 1 << false;
        QTest::newRow("locked: 48") << int(kCode) << 0 << 48 << 1 << false;
        QTest::newRow("locked: current rating") << int(kCode) << 0 << 0 << 1 << false;
        QTest::newRow("locked: BMS gain") << int(kCode) << 0 << 19 << 1 << false;
        QTest::newRow("locked: 237 and 238") << int(kCode) << 0 << 237 << 2 << false;
        QTest::newRow("locked: 238 alone") << int(kCode) << 0 << 238 << 1 << false;
        QTest::newRow("locked: a range ending on 0's neighbour") << int(kCode) << 0 << 44 << 4 << false;
        QTest::newRow("locked, wrong code") << int(kCode) << int(kCode) + 1 << 47 << 1 << false;
        QTest::newRow("locked, unprotected register") << int(kCode) << 0 << 73 << 1 << true;
        QTest::newRow("locked, range next to protected") << int(kCode) << 0 << 49 << 3 << true;
        QTest::newRow("open: 47") << int(kCode) << int(kCode) << 47 << 1 << true;
        QTest::newRow("open: 237 and 238") << int(kCode) << int(kCode) << 237 << 2 << true;
        QTest::newRow("code 0 is a code like any other") << 0 << 0 << 47 << 1 << true;
    }

    void gate()
    {
        QFETCH(int, gateCode);
        QFETCH(int, register509);
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(bool, taken);

        sim->setAccessCode(gateCode);
        QCOMPARE(sim->accessCode(), gateCode);
        sim->setReg(509, uint16_t(register509));
        Master m(link);
        QVERIFY(m.connected);
        std::vector<uint16_t> words(size_t(count), 0x1111);
        const int rc = m.write(address, words);
        if (taken) {
            QCOMPARE(rc, count);
            QCOMPARE(sim->reg(address), uint16_t(0x1111));
        } else {
            QCOMPARE(rc, -1);
            QCOMPARE(errno, int(EMBXILADD));
            for (int i = 0; i < count; ++i)
                QCOMPARE(sim->reg(address + i), uint16_t(0));
            const std::vector<ksim::LogEntry> log = sim->log();
            QVERIFY(!log.empty());
            QCOMPARE(log.back().note, std::string("level 3 locked"));
            // The exception reply: slave, 0x90, code 2, CRC.
            QCOMPARE(log.back().reply.size(), size_t(5));
            QCOMPARE(int(log.back().reply[1]), 0x90);
            QCOMPARE(int(log.back().reply[2]), 2);
        }
    }

    // The code written first opens the gate for the request after it.
    void codeThenProtectedWrite()
    {
        sim->setAccessCode(kCode);
        Master m(link);
        QVERIFY(m.connected);
        QCOMPARE(m.write(47, {100}), -1);
        QCOMPARE(m.write(509, {kCode}), 1);
        QCOMPARE(m.write(47, {100}), 1);
        QCOMPARE(sim->reg(47), uint16_t(100));
        // Closing the gate locks it again; a power cycle clears 509 as well.
        QCOMPARE(m.write(509, {0}), 1);
        QCOMPARE(m.write(48, {7}), -1);
        QCOMPARE(m.write(509, {kCode}), 1);
        sim->powerCycle();
        QCOMPARE(m.write(48, {7}), -1);
    }

    // A write trap silences the controller right after the trapped write.
    void writeTrap()
    {
        sim->setWriteTrap(238);
        Master m(link);
        QVERIFY(m.connected);
        QCOMPARE(m.write(236, {1}), 1);                 // not covering 238
        QVERIFY(!sim->faults().noReply);
        QCOMPARE(m.write(237, {513, 1100}), 2);         // answered, then silent
        QVERIFY(sim->faults().noReply);
        QCOMPARE(sim->reg(238), uint16_t(1100));
        QCOMPARE(m.write(73, {5}), -1);                 // no answer any more
        QCOMPARE(sim->reg(73), uint16_t(0));
        sim->setWriteTrap(-1);
        sim->clearFaults();
        QCOMPARE(m.write(238, {3}), 1);
        QVERIFY(!sim->faults().noReply);
    }

    // A read trap silences the controller once, at the first read starting at
    // its register (of its count, when one is given): after answering it, or
    // from that read on.
    void readTrap_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::addColumn<bool>("trappedAnswered");

        QTest::newRow("after the read") << "trapread 237" << true;
        QTest::newRow("after the read of 20") << "trapread 237 20" << true;
        QTest::newRow("unanswered") << "trapread 237 unanswered" << false;
        QTest::newRow("unanswered, of 20") << "trapread 237 20 unanswered" << false;
    }

    void readTrap()
    {
        QFETCH(QString, trap);
        QFETCH(bool, trappedAnswered);
        QCOMPARE(sim->command(trap.toStdString()), std::string("ok"));
        Master m(link, 115200, 300);
        QVERIFY(m.connected);
        std::vector<uint16_t> words;
        // Reads that start elsewhere, or at the register with another count
        // where the trap names one, or writes covering it, spring nothing.
        QCOMPARE(m.read(236, 3, &words), 3);
        QCOMPARE(m.write(237, {0x0101}), 1);
        if (trap.contains(" 20"))
            QCOMPARE(m.read(237, 2, &words), 2);
        QVERIFY(!sim->faults().noReply);
        QCOMPARE(m.read(237, 20, &words), trappedAnswered ? 20 : -1);
        QVERIFY(sim->faults().noReply);
        QCOMPARE(m.read(258, 1, &words), -1);
        // Spent: the controller answering again is not silenced by the
        // next such read.
        sim->clearFaults();
        QCOMPARE(m.read(237, 20, &words), 20);
        QVERIFY(!sim->faults().noReply);
    }

    // An ignored write is answered as taken; the register keeps its value,
    // its neighbours in the same request take theirs.
    void ignoredWrite()
    {
        sim->setReg(0, 96);
        sim->setIgnoredWrite(0);
        Master m(link);
        QVERIFY(m.connected);
        QCOMPARE(m.write(0, {95, 7}), 2);
        QCOMPARE(sim->reg(0), uint16_t(96));
        QCOMPARE(sim->reg(1), uint16_t(7));
        QCOMPARE(sim->log().back().note, std::string("write ignored"));
        QCOMPARE(m.write(2, {9}), 1);
        QCOMPARE(sim->log().back().note, std::string());
        QCOMPARE(sim->command("ignorewrite off"), std::string("ok"));
        QCOMPARE(m.write(0, {95}), 1);
        QCOMPARE(sim->reg(0), uint16_t(95));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");   // accessCode() afterwards

        QTest::newRow("code") << "access 19286" << "ok" << 19286;
        QTest::newRow("hex code") << "access 0x4B56" << "ok" << 19286;
        QTest::newRow("zero") << "access 0" << "ok" << 0;
        QTest::newRow("off") << "access off" << "ok" << -1;
        QTest::newRow("too high") << "access 65536" << "error" << -1;
        QTest::newRow("negative") << "access -1" << "error" << -1;
        QTest::newRow("octal-looking is decimal") << "access 010" << "ok" << 10;
        QTest::newRow("missing") << "access" << "error" << -1;
        QTest::newRow("trap") << "trapwrite 237" << "ok" << -1;
        QTest::newRow("trap off") << "trapwrite off" << "ok" << -1;
        QTest::newRow("trap too high") << "trapwrite 2048" << "error" << -1;
        QTest::newRow("read trap") << "trapread 237" << "ok" << -1;
        QTest::newRow("read trap of a count, unanswered") << "trapread 0 125 unanswered" << "ok" << -1;
        QTest::newRow("read trap off") << "trapread off" << "ok" << -1;
        QTest::newRow("read trap of no register") << "trapread" << "error" << -1;
        QTest::newRow("read trap of a count beyond a read") << "trapread 0 126" << "error" << -1;
        QTest::newRow("read trap, a word it does not know") << "trapread 0 5 later" << "error" << -1;
        QTest::newRow("ignore") << "ignorewrite 0" << "ok" << -1;
        QTest::newRow("ignore without address") << "ignorewrite" << "error" << -1;
    }

    void commands()
    {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(int, code);
        const QString got = QString::fromStdString(sim->command(line.toStdString()));
        if (answer == "error")
            QVERIFY2(got.startsWith("error: "), qPrintable(got));
        else
            QCOMPARE(got, answer);
        QCOMPARE(sim->accessCode(), code);
        QVERIFY(sim->command("help").find("access CODE|off") != std::string::npos);
    }

    // The program's option.
    void programOption()
    {
        QProcess p;
        p.start(QStringLiteral(KSIM_PROGRAM), {"--access-code", "nope"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("invalid access code"));
    }
};

QTEST_GUILESS_MAIN(TestKsimAccess)
#include "tst_ksim_access.moc"
