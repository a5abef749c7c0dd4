// Which of Save's edits wait for access level 3: the level counts as open as
// the last write of 509 that goes out ahead of Save's leaves it, or, with
// none, when the controller's working memory holds a code in 509; while it
// is closed, the writeable level-3 registers of the dictionary are held and
// every other edit goes.

#include <QTest>

#include "kestrovaine.h"
#include "level3savepolicy.h"
#include "modbusframe.h"
#include "parameter.h"

using WriteAhead = Level3SavePolicy::WriteAhead;
using Writes = QList<WriteAhead>;

Q_DECLARE_METATYPE(WriteAhead)

namespace {

constexpr int CODE = 19286;
// Level-3 registers of the dictionary, and ordinary ones.
constexpr int RATING = 0;
constexpr int TEST_WINDOW = 47;
constexpr int MODEL_NUMBER = 240;
constexpr int FAULT_CLEAR = 508;
// An address the dictionary does not have.
constexpr int OUTSIDE = 3000;

// Words of a write from 500 on, with word i at index i - 500 of 509's place.
QList<int> wordsFrom500(int accessWord, int count = 11)
{
    QList<int> words;
    for (int address = 500; address < 500 + count; ++address)
        words.append(address == 509 ? accessWord : 7);
    return words;
}

} // namespace

class TestLevel3SavePolicy : public QObject
{
    Q_OBJECT

private slots:
    void dictionaryAsAssumed()
    {
        Kestrovaine device;
        for (int address : {RATING, TEST_WINDOW}) {
            QCOMPARE(device.getParameter(address)->getLevel(), 3);
            QVERIFY(device.getParameter(address)->isWriteable());
        }
        QVERIFY(device.getParameter(MODEL_NUMBER)->getLevel() != 3);
        QVERIFY(Kestrovaine::isCommandRegister(FAULT_CLEAR));
        QVERIFY(device.isRawRegister(OUTSIDE));
    }

    void heldEdits_data()
    {
        QTest::addColumn<int>("accessWord");   // 509 in working memory, -1: not known
        QTest::addColumn<Writes>("ahead");
        QTest::addColumn<QList<int> >("held");
        const QList<int> level3{RATING, TEST_WINDOW};
        QTest::newRow("closed") << 0 << Writes{} << level3;
        QTest::newRow("509 never exchanged") << -1 << Writes{} << level3;
        QTest::newRow("code held") << CODE << Writes{} << QList<int>{};
        QTest::newRow("any word but 0 held") << 1 << Writes{} << QList<int>{};
        QTest::newRow("code queued") << 0 << Writes{{509, {CODE}}} << QList<int>{};
        QTest::newRow("code queued, 509 never exchanged") << -1 << Writes{{509, {CODE}}} << QList<int>{};
        QTest::newRow("code inside a longer write") << 0 << Writes{{500, wordsFrom500(CODE)}} << QList<int>{};
        QTest::newRow("close queued") << 0 << Writes{{509, {0}}} << level3;
        QTest::newRow("0 inside a longer write") << 0 << Writes{{500, wordsFrom500(0)}} << level3;
        QTest::newRow("write ends before 509") << 0 << Writes{{500, wordsFrom500(0, 9)}} << level3;
        QTest::newRow("write starts after 509") << 0 << Writes{{510, {CODE}}} << level3;
        QTest::newRow("other writes, then the code") << 0 << Writes{{240, {9}}, {509, {0}}, {509, {CODE}}}
                                                     << QList<int>{};
        // A close ahead of Save's writes closes the level for them, whatever
        // working memory holds now.
        QTest::newRow("code held, close queued") << CODE << Writes{{509, {0}}} << level3;
        QTest::newRow("code held, 0 inside a longer write") << CODE << Writes{{500, wordsFrom500(0)}} << level3;
        QTest::newRow("code queued, then the close") << 0 << Writes{{509, {CODE}}, {240, {9}}, {509, {0}}}
                                                     << level3;
        QTest::newRow("code held, other writes ahead") << CODE << Writes{{240, {9}}, {510, {0}}} << QList<int>{};
    }

    void heldEdits()
    {
        QFETCH(int, accessWord);
        QFETCH(Writes, ahead);
        QFETCH(QList<int>, held);
        Kestrovaine device;
        if (accessWord >= 0) {
            device.beginReplyStore();
            device.storeReadWord(509, accessWord);
            device.endReplyStore();
        }
        const Level3SavePolicy policy(&device);
        QCOMPARE(policy.isOpenAfter(ahead), held.isEmpty());
        // Save's edits in ascending order, as the unsaved map gives them.
        const QList<int> unsaved{RATING, TEST_WINDOW, MODEL_NUMBER, FAULT_CLEAR, OUTSIDE};
        QCOMPARE(policy.heldEdits(unsaved, ahead), held);
    }

    void writeOf_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("isWrite");
        QTest::addColumn<int>("address");
        QTest::addColumn<QList<int> >("words");
        QTest::newRow("code to 509") << ModbusFrame::writeRequest(1, 509, {CODE}) << true << 509 << QList<int>{CODE};
        QTest::newRow("words from 500, unsigned")
            << ModbusFrame::writeRequest(1, 500, {1, 0xFFFF, 0}) << true << 500 << QList<int>{1, 0xFFFF, 0};
        QTest::newRow("read of 509") << ModbusFrame::readRequest(1, 509, 1) << false << 0 << QList<int>{};
        QTest::newRow("single register write")
            << ModbusFrame::withCrc(QByteArray::fromHex("010601FD4B56")) << false << 0 << QList<int>{};
        QTest::newRow("nothing") << QByteArray() << false << 0 << QList<int>{};
    }

    void writeOf()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, isWrite);
        QFETCH(int, address);
        QFETCH(QList<int>, words);
        const std::optional<WriteAhead> write = Level3SavePolicy::writeOf(frame);
        QCOMPARE(write.has_value(), isWrite);
        if (!write)
            return;
        QCOMPARE(write->address, address);
        QCOMPARE(write->words, words);
    }
};

QTEST_GUILESS_MAIN(TestLevel3SavePolicy)
#include "tst_level3savepolicy.moc"
