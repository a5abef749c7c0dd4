// The simulated controller's bootloader on its own, without a pty: its frame
// parser (escapes, end markers, frames cut into pieces, noise), the unlock
// sequence and the flash model. Also run under the sanitizers, since every
// firmware test leans on this parser.

#include "ksim_bootloader.h"

#include <QTest>

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {

const uint32_t kKey[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

// Body, CRC and end marker undone: what a reply says. Empty for anything
// that is no well-formed frame with a good CRC.
Bytes replyBody(const Bytes &raw, bool *errorAnswer = nullptr)
{
    if (raw.size() < 2 || raw[raw.size() - 2] != 0xFF || (raw.back() != 0xFE && raw.back() != 0xFD))
        return {};
    if (errorAnswer)
        *errorAnswer = raw.back() == 0xFD;
    Bytes plain;
    for (size_t i = 0; i + 2 < raw.size(); ++i) {
        plain.push_back(raw[i]);
        if (raw[i] == 0xFF && raw[i + 1] == 0xFF)
            ++i;
    }
    if (plain.size() < 3)
        return {};
    const Bytes body(plain.begin(), plain.end() - 2);
    const uint16_t crc = uint16_t((plain[plain.size() - 2] << 8) | plain.back());
    return ksim::Bootloader::crc16(body) == crc ? body : Bytes();
}

Bytes request(uint8_t command, Bytes data = {})
{
    data.push_back(command);
    return ksim::Bootloader::frame(data);
}

Bytes bytes(std::initializer_list<int> list)
{
    Bytes out;
    for (int b : list)
        out.push_back(uint8_t(b));
    return out;
}

// A bootloader started at time 0 with a known key and seed; frames are fed
// 1 ms apart so none of them counts as noise after a pause.
class Session {
public:
    Session()
    {
        boot.setKey(kKey);
        boot.setFixedSeed(0x1122334455667788ull);
        boot.enter(0);
    }

    std::vector<ksim::BootExchange> feed(const Bytes &raw)
    {
        now += 1;
        return boot.feed(raw.data(), raw.size(), now);
    }

    // One request, one reply body.
    Bytes exchange(const Bytes &raw, bool *errorAnswer = nullptr)
    {
        const std::vector<ksim::BootExchange> out = feed(raw);
        if (out.size() != 1)
            return {};
        return replyBody(out.front().reply, errorAnswer);
    }

    bool unlock()
    {
        if (exchange(request(0xD6)) != bytes({0x00, 0x00, 0xD6}))
            return false;
        const Bytes seedReply = exchange(request(0xDC));
        if (seedReply.size() != 9 || seedReply.back() != 0xDC)
            return false;
        uint64_t seed = 0;
        for (int i = 0; i < 8; ++i)
            seed = (seed << 8) | seedReply[size_t(i)];
        const uint64_t key = ksim::Bootloader::keyForSeed(seed, kKey);
        Bytes keyBytes;
        for (int shift = 56; shift >= 0; shift -= 8)
            keyBytes.push_back(uint8_t(key >> shift));
        return exchange(request(0xD4, keyBytes)) == bytes({0x00, 0x00, 0xD4});
    }

    ksim::Bootloader boot;
    double now = 0;
};

} // namespace

class TstKsimBootloader : public QObject
{
    Q_OBJECT

private slots:
    // Frames with FF in data and CRC come back whole however the bytes
    // arrive: at once, one byte at a time, or cut inside the escapes.
    void framesInPieces_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("whole") << 0;
        QTest::newRow("one byte at a time") << 1;
        QTest::newRow("two bytes") << 2;
        QTest::newRow("three bytes") << 3;
    }

    void framesInPieces()
    {
        QFETCH(int, pieceSize);
        Session s;
        QVERIFY(s.unlock());
        QCOMPARE(s.exchange(request(0xD1, bytes({0x00, 0x02}))), bytes({0x00, 0x00, 0xD1}));
        // Upper address, address, 16 data bytes holding FF FE, FF FD and FF FF.
        Bytes data = bytes({0x08, 0x00, 0x40, 0x00});
        const Bytes record = bytes({0xFF, 0xFE, 0x00, 0xFF, 0xFD, 0xFF, 0xFF, 0x12,
                                    0xFE, 0xFF, 0x34, 0x56, 0x78, 0x9A, 0xFF, 0xFE});
        data.insert(data.end(), record.begin(), record.end());
        const Bytes raw = request(0xD5, data);
        std::vector<ksim::BootExchange> out;
        if (pieceSize == 0) {
            out = s.feed(raw);
        } else {
            for (size_t i = 0; i < raw.size(); i += size_t(pieceSize)) {
                const Bytes piece(raw.begin() + long(i), raw.begin() + long(std::min(raw.size(), i + size_t(pieceSize))));
                const std::vector<ksim::BootExchange> got = s.feed(piece);
                out.insert(out.end(), got.begin(), got.end());
            }
        }
        QCOMPARE(int(out.size()), 1);
        QVERIFY(out.front().request == raw);
        QVERIFY(replyBody(out.front().reply) == bytes({0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xD5}));
        const std::vector<uint8_t> flash = s.boot.flash(0x08004000u, record.size());
        QVERIFY(flash == record);
    }

    // What the bootloader refuses, and how.
    void refusals_data()
    {
        QTest::addColumn<bool>("unlockFirst");
        QTest::addColumn<Bytes>("raw");
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<bool>("errorAnswer");
        Bytes badCrc = request(0xD0);
        badCrc[1] ^= 0x01;
        QTest::newRow("bad CRC") << false << badCrc << bytes({0x00, 0x03, 0xD0}) << true;
        QTest::newRow("seed before unlock start") << false << request(0xDC) << bytes({0x00, 0x02, 0xDC}) << true;
        QTest::newRow("erase while locked") << false << request(0xD1, bytes({0x00, 0x02}))
                                            << bytes({0x00, 0x02, 0xD1}) << true;
        QTest::newRow("erase of the bootloader's sector") << true << request(0xD1, bytes({0x00, 0x03}))
                                                          << bytes({0x00, 0x01, 0xD1}) << false;
        QTest::newRow("erase mask of one byte") << true << request(0xD1, bytes({0x02}))
                                                << bytes({0x00, 0x01, 0xD1}) << false;
        QTest::newRow("program before erase") << true << request(0xD5, Bytes(20, 0x00))
                                              << bytes({0x00, 0x02, 0xD5}) << true;
        QTest::newRow("key of 7 bytes") << false << request(0xD4, Bytes(7, 0x00)) << bytes({0x00, 0x01, 0xD4})
                                        << false;
    }

    void refusals()
    {
        QFETCH(bool, unlockFirst);
        QFETCH(Bytes, raw);
        QFETCH(Bytes, reply);
        QFETCH(bool, errorAnswer);
        Session s;
        if (unlockFirst)
            QVERIFY(s.unlock());
        bool gotError = false;
        QVERIFY(s.exchange(raw, &gotError) == reply);
        QCOMPARE(gotError, errorAnswer);
        QCOMPARE(s.boot.erasedMask(), uint16_t(0));
    }

    // Programming only clears bits, and stays inside the erased sectors.
    void flashModel()
    {
        Session s;
        QVERIFY(s.unlock());
        QVERIFY(s.exchange(request(0xD1, bytes({0x00, 0x02}))) == bytes({0x00, 0x00, 0xD1}));
        QVERIFY(s.boot.flash(0x08004000u, 16) == Bytes(16, 0xFF));

        Bytes first = bytes({0x08, 0x00, 0x40, 0x10});
        first.insert(first.end(), 16, 0x0F);
        QVERIFY(s.exchange(request(0xD5, first)) == bytes({0x00, 0x00, 0x40, 0x10, 0x00, 0x00, 0xD5}));
        // The same address again without the upper address: the flash is no
        // longer blank there.
        Bytes again = bytes({0x40, 0x10});
        again.insert(again.end(), 16, 0xF0);
        QVERIFY(s.exchange(request(0xD5, again)) == bytes({0x00, 0x00, 0x40, 0x10, 0x00, 0x02, 0xD5}));
        QVERIFY(s.boot.flash(0x08004010u, 16) == Bytes(16, 0x00));
        // Sector 2 was not erased.
        Bytes outside = bytes({0x08, 0x00, 0x80, 0x00});
        outside.insert(outside.end(), 16, 0x00);
        QVERIFY(s.exchange(request(0xD5, outside)) == bytes({0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0xD5}));
        QCOMPARE(s.boot.programFrames(), 3);
        QVERIFY(s.exchange(request(0xD8)) == bytes({0x00, 0x00, 0xD8}));
        QVERIFY(s.boot.finished());
    }

    // Late program frames: only the named ones (counted from the erase) get
    // the delay; the reply itself is the usual one.
    void lateRecords()
    {
        Session s;
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "laterecord", "4000", "2", "3"})),
                 QStringLiteral("ok"));
        QVERIFY(s.unlock());
        QVERIFY(s.exchange(request(0xD1, bytes({0x00, 0x02}))) == bytes({0x00, 0x00, 0xD1}));
        const int expectedDelay[] = {0, 4000, 4000, 0};
        for (int k = 0; k < 4; ++k) {
            Bytes record = bytes({0x08, 0x00, 0x40, uint8_t(0x10 * k)});
            record.insert(record.end(), 16, 0x0F);
            const std::vector<ksim::BootExchange> out = s.feed(request(0xD5, record));
            QCOMPARE(int(out.size()), 1);
            QCOMPARE(out[0].delayMs, expectedDelay[k]);
            QVERIFY(replyBody(out[0].reply) == bytes({0x00, 0x00, 0x40, 0x10 * k, 0x00, 0x00, 0xD5}));
        }
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "laterecord", "none"})), QStringLiteral("ok"));
        QVERIFY(s.boot.faults().lateRecords.empty());
        QVERIFY(QString::fromStdString(s.boot.command({"boot", "laterecord", "100"})).startsWith("error"));
    }

    // A babbling line: every frame is answered by bytes without an end,
    // one at a time.
    void babble()
    {
        Session s;
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "babble", "5", "10"})), QStringLiteral("ok"));
        const std::vector<ksim::BootExchange> out = s.feed(request(0xD0));
        QCOMPARE(int(out.size()), 1);
        QVERIFY(out[0].reply == Bytes(5, 0x55));
        QVERIFY(out[0].cuts == (std::vector<size_t>{1, 2, 3, 4}));
        QCOMPARE(out[0].gapMs, 10);
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "babble", "0", "0"})), QStringLiteral("ok"));
        QVERIFY(replyBody(s.feed(request(0xD0)).at(0).reply) == bytes({0xD0}));
        QVERIFY(QString::fromStdString(s.boot.command({"boot", "babble", "5"})).startsWith("error"));
    }

    void repliesTwice()
    {
        Session s;
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "twice", "on"})), QStringLiteral("ok"));
        const Bytes probeReply = ksim::Bootloader::frame(bytes({0xD0}));
        Bytes both = probeReply;
        both.insert(both.end(), probeReply.begin(), probeReply.end());
        QVERIFY(s.feed(request(0xD0)).at(0).reply == both);
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "twice", "off"})), QStringLiteral("ok"));
        QVERIFY(s.feed(request(0xD0)).at(0).reply == probeReply);
    }

    // The finish after an erase: acknowledged, it completes the update and a
    // power cycle starts the application; refused or left unanswered, the
    // bootloader stays through the power cycle.
    void finishAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<bool>("finished");
        QTest::newRow("acknowledged") << "ok" << bytes({0x00, 0x00, 0xD8}) << true;
        QTest::newRow("refused") << "refuse" << bytes({0x00, 0x01, 0xD8}) << false;
        QTest::newRow("unanswered") << "silent" << Bytes() << false;
    }

    void finishAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(Bytes, reply);
        QFETCH(bool, finished);
        Session s;
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "finish", answer.toStdString()})),
                 QStringLiteral("ok"));
        QVERIFY(s.unlock());
        QVERIFY(s.exchange(request(0xD1, bytes({0x00, 0x02}))) == bytes({0x00, 0x00, 0xD1}));
        const std::vector<ksim::BootExchange> out = s.feed(request(0xD8));
        QCOMPARE(out.size(), size_t(1));
        if (reply.empty())
            QVERIFY(out.front().reply.empty());
        else
            QVERIFY(replyBody(out.front().reply) == reply);
        QCOMPARE(s.boot.finished(), finished);
        s.boot.powerCycle();
        QCOMPARE(s.boot.active(), !finished);
        QCOMPARE(QString::fromStdString(s.boot.command({"boot", "finish", "later"})).left(6),
                 QStringLiteral("error:"));
    }

    // Bytes that never end a frame, then a pause: they are dropped as noise
    // and the next frame is read on its own. Random bytes never break the
    // parser.
    void noise()
    {
        Session s;
        const Bytes modbus = bytes({0x01, 0x03, 0x01, 0x00, 0x00, 0x01, 0x85, 0xF6});
        QCOMPARE(int(s.feed(modbus).size()), 0);
        s.now += 2 * ksim::Bootloader::kFrameGapMs;
        const std::vector<ksim::BootExchange> out = s.feed(request(0xD0));
        QCOMPARE(int(out.size()), 2);
        QCOMPARE(QString::fromStdString(out[0].note), QStringLiteral("noise dropped"));
        QVERIFY(out[0].request == modbus);
        QVERIFY(replyBody(out[1].reply) == bytes({0xD0}));

        // A trailing lone FF waits for its partner.
        QCOMPARE(int(s.feed(bytes({0xD0, 0x2A, 0x8D, 0xFF})).size()), 0);
        const std::vector<ksim::BootExchange> done = s.feed(bytes({0xFE}));
        QCOMPARE(int(done.size()), 1);
        QVERIFY(replyBody(done[0].reply) == bytes({0xD0}));

        uint32_t state = 12345;
        for (int round = 0; round < 200; ++round) {
            Bytes junk;
            for (int i = 0; i < 64; ++i) {
                state = state * 1103515245u + 12345u;
                const uint8_t b = uint8_t(state >> 16);
                junk.push_back((state & 0x3000) == 0 ? 0xFF : b);
            }
            for (const ksim::BootExchange &e : s.feed(junk))
                QVERIFY(e.reply.empty() || e.reply.size() >= 5);
        }
        s.now += 2 * ksim::Bootloader::kFrameGapMs;
        const std::vector<ksim::BootExchange> after = s.feed(request(0xD0));
        QVERIFY(!after.empty());
        QVERIFY(replyBody(after.back().reply) == bytes({0xD0}));
    }
};

QTEST_GUILESS_MAIN(TstKsimBootloader)
#include "tst_ksim_bootloader.moc"
