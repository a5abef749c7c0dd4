#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

#include "bitvector.h"
#include "constants.h"
#include "enumparameter.h"
#include "kestrovaine.h"
#include "parameter.h"

using Names = QMap<QString, std::pair<int, int> >;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(KV_FIXTURE_DIR "/") + QLatin1String(name);
}

std::unique_ptr<Kestrovaine> fixtureModel()
{
    return std::make_unique<Kestrovaine>(fixture("legacy.json"), fixture("second.json"));
}

// One read reply of one word, as the link stores it.
void readReply(Kestrovaine& model, int address, int word)
{
    model.beginReplyStore();
    model.storeReadWord(address, word);
    model.endReplyStore();
}

struct Marker
{
    int address;
    int bit;
    bool original;
};

// What the controller found after a loss reported so far shows another
// controller than the one identified before it.
bool reportsAnotherController(const Kestrovaine& model)
{
    const ControllerRecord* before = model.controllerRecords().currentRecord();
    return model.awaitsIdentification() && before && model.connection().reportsOtherThan(*before, true);
}

QList<Marker> markers(const QSignalSpy& spy)
{
    QList<Marker> result;
    for (const QList<QVariant>& args : spy)
        result.append({args.at(0).toInt(), args.at(1).toInt(), args.at(2).toBool()});
    return result;
}

// The sixteen per-bit markers that close a change of a bit vector: every bit
// but those in notOriginal reported as original.
void verifyBitMarkers(const QList<Marker>& last16, int address, const QList<int>& notOriginal)
{
    QCOMPARE(last16.size(), 16);
    for (int bit = 0; bit < 16; ++bit) {
        QCOMPARE(last16.at(bit).address, address);
        QCOMPARE(last16.at(bit).bit, bit);
        QCOMPARE(last16.at(bit).original, !notOriginal.contains(bit));
    }
}

} // namespace

class TestDeviceModel : public QObject
{
    Q_OBJECT

private slots:
    void setTypeSelectsRow_data();
    void setTypeSelectsRow();
    void isHWIDValid_data();
    void isHWIDValid();

    void constructionState();
    void getParameterFallsBackToPlaceholder();
    void getParameterWithFailedFormula();
    void getParameterWithoutDictionary();
    void parameterKinds();

    void trackingInactiveUntilValid();
    void trackingEditAwayAndBack();
    void trackingComparesDisplayValues();
    void trackingBits_data();
    void trackingBits();
    void trackingStopsWhenInvalidated();
    void placeholderIsNotTracked();
    void setValidEmitsOnEveryCall();
    void readReplyIsWorkingMemory();
    void writtenWordBitMarkers();
    void recordOfFlashAndWorkingMemory_data();
    void recordOfFlashAndWorkingMemory();
    void bitsWorkingMemoryAgainstFlash();
    void identification_data();
    void identification();
    void discoveryResultsAfterLoss_data();
    void discoveryResultsAfterLoss();
    void failedCheckTakesIdentificationBack();
    void identityFromTheReportedWords_data();
    void identityFromTheReportedWords();

    void firstReadSnapshot();
    void restoreFirstReadValues();
    void restoreWithoutSnapshotChangesNothing();
    void restoreLevel3FirstReadValues();
    void dependencyOrder();
    void setTogether_data();
    void setTogether();
    void restoreKeepsNoHeldWord_data();
    void restoreKeepsNoHeldWord();
    void infiniteScaleKeepsNoHeldWord_data();
    void infiniteScaleKeepsNoHeldWord();

    void allNames_data();
    void allNames();
    void allNamesCount_data();
    void allNamesCount();

    void realDictionaries();
    void realAllNames();
    void realSnapshot();
};

// ---------------------------------------------------------------------------
// Controller model table

void TestDeviceModel::setTypeSelectsRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hwId");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("flags"); // temp tab, flag 2, hdq led, hdq hall, fixed routing
    QTest::addColumn<bool>("com2");

    // Every row of the table is reached once, by hardware id where it is the
    // first row of its id, else by firmware revision.
    QTest::newRow("row 0 by id 0") << 0 << "Controller" << 0 << 6000 << "00000" << false;
    QTest::newRow("row 1 by id -1") << -1 << "Kestrovaine" << -1 << 5838 << "00010" << false;
    QTest::newRow("row 1 by revision 5838") << 5838 << "Kestrovaine" << -1 << 5838 << "00010" << false;
    QTest::newRow("row 2 by revision 5857") << 5857 << "Kestrovaine" << -1 << 5857 << "00010" << false;
    QTest::newRow("row 3 by revision 5875") << 5875 << "Kestrovaine" << -1 << 5875 << "00010" << false;
    QTest::newRow("row 4 by id -2") << -2 << "Mirovander" << -2 << 5857 << "00010" << false;
    QTest::newRow("row 5 by id -3") << -3 << "Mirovander L10" << -3 << 5857 << "00010" << false;
    QTest::newRow("row 6 by id 1") << 1 << "Mirovander V4 Z9" << 1 << 5921 << "10101" << false;
    QTest::newRow("row 6 by revision 5921") << 5921 << "Mirovander V4 Z9" << 1 << 5921 << "10101" << false;
    QTest::newRow("row 7 by id 2") << 2 << "Mirovander V4 L10" << 2 << 5921 << "10101" << false;
    QTest::newRow("row 8 by id 3") << 3 << "Mirovander V4 DualPort" << 3 << 5921 << "10101" << true;
    QTest::newRow("row 9 by id 4") << 4 << "Mirovander V4 TSM" << 4 << 5921 << "11101" << false;
    QTest::newRow("row 10 by id 5") << 5 << "Dravenspindle L10" << 5 << 5931 << "10101" << false;
    QTest::newRow("row 10 by revision 5931") << 5931 << "Dravenspindle L10" << 5 << 5931 << "10101" << false;
    QTest::newRow("row 11 by id 6") << 6 << "Dravenspindle MT" << 6 << 5931 << "10101" << false;
    QTest::newRow("row 12 by id 7") << 7 << "Mirovander V5 L10" << 7 << 5921 << "10101" << false;
    QTest::newRow("row 13 by id 8") << 8 << "Kestrovaine V6 L10" << 8 << 6019 << "10011" << true;
    QTest::newRow("row 13 by revision 6019") << 6019 << "Kestrovaine V6 L10" << 8 << 6019 << "10011" << true;
    QTest::newRow("row 14 by revision 6021") << 6021 << "Kestrovaine V6 L10" << 8 << 6021 << "10011" << true;
    QTest::newRow("row 15 by revision 6023") << 6023 << "Kestrovaine V6 L10" << 8 << 6023 << "10011" << true;
    QTest::newRow("row 16 by id 9") << 9 << "Mirovander V6 L10" << 9 << 6023 << "10101" << true;
    QTest::newRow("row 17 by id 10") << 10 << "Mirovander V5 Z9" << 10 << 5921 << "10101" << false;
    QTest::newRow("row 18 by id 11") << 11 << "Mirovander V6 Z9" << 11 << 6025 << "10101" << false;
    QTest::newRow("row 18 by revision 6025") << 6025 << "Mirovander V6 Z9" << 11 << 6025 << "10101" << false;
    QTest::newRow("row 19 by id 12") << 12 << "Kestrovaine V6 MT" << 12 << 6025 << "10011" << false;
    QTest::newRow("row 0 by revision 6000") << 6000 << "Controller" << 0 << 6000 << "00000" << false;
    QTest::newRow("unknown 99 gives row 0") << 99 << "Controller" << 0 << 6000 << "00000" << false;
    QTest::newRow("unknown 13 gives row 0") << 13 << "Controller" << 0 << 6000 << "00000" << false;
    QTest::newRow("unknown -4 gives row 0") << -4 << "Controller" << 0 << 6000 << "00000" << false;
}

void TestDeviceModel::setTypeSelectsRow()
{
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(int, hwId);
    QFETCH(int, revision);
    QFETCH(QString, flags);
    QFETCH(bool, com2);

    auto model = fixtureModel();
    model->setType(12); // start away from row 0 so that a fall-back is visible
    model->setType(key);
    const ControllerType type = model->getControllerType();
    QCOMPARE(type.name, name);
    QCOMPARE(type.hwId, hwId);
    QCOMPARE(type.firmwareRevision, revision);
    const QString actual = QString::number(type.needsTemperatureTab) + QString::number(type.modelFlag2)
                           + QString::number(type.hdqAsFaultLed) + QString::number(type.hdqReplicatesHall)
                           + QString::number(type.fixedSignalRouting);
    QCOMPARE(actual, flags);
    QCOMPARE(model->needsTemperatureTab(), flags.at(0) == QLatin1Char('1'));
    QCOMPARE(model->displayOnCom2(), com2);
}

void TestDeviceModel::isHWIDValid_data()
{
    QTest::addColumn<int>("hwId");
    QTest::addColumn<bool>("valid");
    QTest::newRow("-3 (older model, no id register)") << -3 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("0 (generic row)") << 0 << false;
    for (int id = 1; id <= 12; ++id)
        QTest::addRow("%d", id) << id << true;
    QTest::newRow("13") << 13 << false;
    QTest::newRow("255") << 255 << false;
    QTest::newRow("5921 (a revision, not an id)") << 5921 << false;
}

void TestDeviceModel::isHWIDValid()
{
    QFETCH(int, hwId);
    QFETCH(bool, valid);
    auto model = fixtureModel();
    QCOMPARE(model->isHWIDValid(hwId), valid);
}

// ---------------------------------------------------------------------------
// Construction and lookups

void TestDeviceModel::constructionState()
{
    auto model = fixtureModel();
    QVERIFY(!model->isValid());
    QCOMPARE(model->getControllerType().name, QStringLiteral("Controller"));
    QVERIFY(model->getUnsavedValues().isEmpty());
    QVERIFY(!model->areFirstReadValuesSaved());

    const QMap<int, Parameter*> all = model->getAllParameters();
    const QList<int> addresses = {0, 4, 70, 124, 212, 256, 258, 290, 300, 301, 302, 303, 304,
                                  434, 509, 511, 1683, 1880, 1881};
    QCOMPARE(all.keys(), addresses);

    // Working memory starts with every active register at its raw value 0.
    const QMap<int, int> working = model->getWorkingMemoryWords();
    QCOMPARE(working.keys(), addresses);
    for (int value : working)
        QCOMPARE(value, 0);

    // The active map is built from the first dictionary only.
    QCOMPARE(model->getParameter(70)->getName(), QStringLiteral("Rated System Voltage"));
    QCOMPARE(model->getParameter(70), all.value(70));
}

void TestDeviceModel::getParameterFallsBackToPlaceholder()
{
    auto model = fixtureModel();
    Parameter* placeholder = model->getParameter(9999);
    QVERIFY(placeholder);
    QCOMPARE(placeholder->getName(), QStringLiteral("invalid"));
    QVERIFY(!placeholder->isWriteable());
    QCOMPARE(placeholder->getLevel(), 3);
    QCOMPARE(placeholder->getValue(), -1.0);
    // Every unknown address shares the one placeholder.
    QCOMPARE(model->getParameter(5), placeholder);
    QVERIFY(!model->getAllParameters().contains(5));

    placeholder->setValue(12.0);
    QCOMPARE(placeholder->getRegisterValue(), 0);
    placeholder->setRegisterValue(77);
    QCOMPARE(model->getParameter(1234)->getRegisterValue(), 77);
}

void TestDeviceModel::getParameterWithFailedFormula()
{
    Kestrovaine model(fixture("badformula.json"), fixture("second.json"));
    Parameter* good = model.getParameter(10);
    QCOMPARE(good->getName(), QStringLiteral("Good Register"));
    Parameter* bad = model.getParameter(20);
    QCOMPARE(bad->getName(), QStringLiteral("invalid"));
    QVERIFY(model.getAllParameters().contains(20));
}

void TestDeviceModel::getParameterWithoutDictionary()
{
    Kestrovaine model(fixture("notobject.json"), fixture("second.json"));
    QVERIFY(model.getAllParameters().isEmpty());
    QCOMPARE(model.getParameter(0), nullptr);
    QVERIFY(model.getAllNames().isEmpty());
    // The table does not depend on the dictionary.
    model.setType(8);
    QCOMPARE(model.getControllerType().firmwareRevision, 6019);
}

void TestDeviceModel::parameterKinds()
{
    auto model = fixtureModel();
    QVERIFY(dynamic_cast<BitVector*>(model->getParameter(212)));
    QVERIFY(dynamic_cast<BitVector*>(model->getParameter(258)));
    QVERIFY(dynamic_cast<EnumParameter*>(model->getParameter(4)));
    Parameter* plain = model->getParameter(70);
    QVERIFY(!dynamic_cast<BitVector*>(plain) && !dynamic_cast<EnumParameter*>(plain));
}

// ---------------------------------------------------------------------------
// Change tracking

void TestDeviceModel::trackingInactiveUntilValid()
{
    auto model = fixtureModel();
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    Parameter* voltage = model->getParameter(70);
    voltage->setValue(52);
    QCOMPARE(voltage->getRegisterValue(), 52);
    static_cast<BitVector*>(model->getParameter(212))->toggleBit(6);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(spy.count(), 0);
}

void TestDeviceModel::trackingEditAwayAndBack()
{
    auto model = fixtureModel();
    readReply(*model, 70, 48);
    model->setValid(true);
    QCOMPARE(model->getWorkingMemoryWords().value(70), 48);

    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    Parameter* voltage = model->getParameter(70);
    voltage->setValue(52);
    QCOMPARE(model->getUnsavedValues(), (QMap<int, int>{{70, 52}}));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{70, -1, false}));

    voltage->setValue(48);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), (QList<QVariant>{70, -1, true}));
}

void TestDeviceModel::trackingComparesDisplayValues()
{
    // Register 124: scale 256, one decimal. 6400 shows 25.0.
    auto model = fixtureModel();
    readReply(*model, 124, 6400);
    model->setValid(true);
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    Parameter* speed = model->getParameter(124);

    // 6410 shows 25.0 after rounding: not a change.
    speed->setRegisterValue(6410);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(spy.takeLast(), (QList<QVariant>{124, -1, true}));

    // 6426 shows 25.1; the unsaved map keeps the display value cut to an int.
    speed->setRegisterValue(6426);
    QCOMPARE(model->getUnsavedValues(), (QMap<int, int>{{124, 25}}));
    QCOMPARE(spy.takeLast(), (QList<QVariant>{124, -1, false}));
}

void TestDeviceModel::trackingBits_data()
{
    QTest::addColumn<QList<int> >("toggles");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QList<int> >("changedBits");

    // Register 212 was read as 1 (bit 0 set); defined bits 0, 6, 10, 15.
    QTest::newRow("set bit 6") << QList<int>{6} << 65 << QList<int>{6};
    QTest::newRow("clear bit 0") << QList<int>{0} << 0 << QList<int>{0};
    QTest::newRow("set bits 6 and 15") << QList<int>{6, 15} << (1 | 64 | 32768) << QList<int>{6, 15};
    QTest::newRow("bit 6 set and cleared again") << QList<int>{6, 6} << 1 << QList<int>{};
    QTest::newRow("bit 10 on, bit 0 off") << QList<int>{10, 0} << 1024 << QList<int>{0, 10};
}

void TestDeviceModel::trackingBits()
{
    QFETCH(QList<int>, toggles);
    QFETCH(int, raw);
    QFETCH(QList<int>, changedBits);

    auto model = fixtureModel();
    readReply(*model, 212, 1);
    model->setValid(true);
    auto* features = static_cast<BitVector*>(model->getParameter(212));
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);

    for (int bit : toggles)
        features->toggleBit(bit);

    QCOMPARE(features->getRegisterValue(), raw);
    // One full set of sixteen bit markers per change, never a whole-register one.
    const QList<Marker> all = markers(spy);
    QCOMPARE(all.size(), 16 * toggles.size());
    verifyBitMarkers(all.mid(all.size() - 16), 212, changedBits);
    if (changedBits.isEmpty())
        QVERIFY(model->getUnsavedValues().isEmpty());
    else
        QCOMPARE(model->getUnsavedValues(), (QMap<int, int>{{212, raw}}));
}

void TestDeviceModel::trackingStopsWhenInvalidated()
{
    auto model = fixtureModel();
    readReply(*model, 70, 48);
    model->setValid(true);
    model->getParameter(70)->setValue(50);
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>{70});

    model->setValid(false);
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    // Nothing is recorded while the model is not valid.
    model->getParameter(0)->setValue(300);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>{70});
    // A register marked before keeps its mark while it differs from what
    // the controller holds, and loses it once it shows the controller's word.
    model->getParameter(70)->setValue(52);
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>{70});
    model->getParameter(70)->setValue(48);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).toInt(), 70);
    QCOMPARE(spy.last().at(2).toBool(), true);
    for (const QList<QVariant>& marker : std::as_const(spy))
        QCOMPARE(marker.at(0).toInt(), 70);
}

void TestDeviceModel::placeholderIsNotTracked()
{
    auto model = fixtureModel();
    model->setValid(true);
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    model->getParameter(4000)->setRegisterValue(9);
    QCOMPARE(spy.count(), 0);
    QVERIFY(model->getUnsavedValues().isEmpty());
}

void TestDeviceModel::setValidEmitsOnEveryCall()
{
    auto model = fixtureModel();
    QSignalSpy spy(model.get(), &Kestrovaine::validated);
    model->setValid(true);
    model->setValid(true);
    model->setValid(false);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    QCOMPARE(spy.at(2).at(0).toBool(), false);
    QVERIFY(!model->isValid());
}

void TestDeviceModel::readReplyIsWorkingMemory()
{
    auto model = fixtureModel();
    readReply(*model, 70, 48);
    model->setValid(true);

    // A reply bringing the same value leaves the register saved.
    readReply(*model, 70, 48);
    QVERIFY(model->getUnsavedValues().isEmpty());

    // A reply bringing a new value: unsaved for a moment, then matched.
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    readReply(*model, 70, 60);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(model->getWorkingMemoryWords().value(70), 60);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QList<QVariant>{70, -1, false}));
    QCOMPARE(spy.at(1), (QList<QVariant>{70, -1, true}));

    // An edit is now compared with the word read.
    model->getParameter(70)->setValue(48);
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>{70});
}

void TestDeviceModel::writtenWordBitMarkers()
{
    auto model = fixtureModel();
    readReply(*model, 212, 1);
    model->setValid(true);
    static_cast<BitVector*>(model->getParameter(212))->toggleBit(6);
    QCOMPARE(model->getUnsavedValues().keys(), QList<int>{212});

    // The write of register 212 succeeded.
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    model->storeWrittenWord(212, 65);
    QVERIFY(model->getUnsavedValues().isEmpty());
    QCOMPARE(model->getWorkingMemoryWords().value(212), 65);
    const QList<Marker> all = markers(spy);
    QCOMPARE(all.size(), 17);
    verifyBitMarkers(all.mid(0, 16), 212, {});
    QCOMPARE(all.at(16).bit, -1);
    QVERIFY(all.at(16).original);
}

// Register 70 (kept in flash) of an identified controller whose flash and
// working memory hold 48, then what the user, the link and the controller do.
// What the record says afterwards: unsaved or not, the value shown, what the
// unsaved list names as the controller's side, whether working memory holds
// something flash does not, whether another controller was identified.
void TestDeviceModel::recordOfFlashAndWorkingMemory_data()
{
    // Steps: "edit N" (the user's), "write N" (a write reply confirmed N),
    // "unanswered N" (a write of N went out, no answer), "read N" (a read
    // reply the user's Read asked for carried N), "commit" (the controller
    // confirmed a commit), "lost", "id N" (a read reply carried hardware id
    // N), "identify" (a read-all ended: which controller is this?).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("controllerSide");
    QTest::addColumn<bool>("uncommitted");
    QTest::addColumn<bool>("another");
    QTest::newRow("edit") << QStringList{"edit 52"} << true << 52 << 48 << false << false;
    QTest::newRow("edited back") << QStringList{"edit 52", "edit 48"} << false << 48 << 48 << false << false;
    QTest::newRow("written, commit not confirmed") << QStringList{"edit 52", "write 52"} << true << 52 << 48 << true
                                                   << false;
    QTest::newRow("written, commit confirmed") << QStringList{"edit 52", "write 52", "commit"} << false << 52 << 52
                                               << false << false;
    QTest::newRow("written, Read finds the word") << QStringList{"edit 52", "write 52", "read 52"} << true << 52
                                                  << 48 << true << false;
    QTest::newRow("written, read again, then commit") << QStringList{"edit 52", "write 52", "read 52", "commit"}
                                                      << false << 52 << 52 << false << false;
    QTest::newRow("written, switched off and on") << QStringList{"edit 52", "write 52", "read 48"} << false << 48
                                                  << 48 << false << false;
    QTest::newRow("written, set back and not written")
        << QStringList{"edit 52", "write 52", "edit 48"} << true << 48 << 52 << true << false;
    QTest::newRow("written, flash's value written back")
        << QStringList{"edit 52", "write 52", "edit 48", "write 48"} << false << 48 << 48 << false << false;
    QTest::newRow("written, another value written") << QStringList{"edit 52", "write 52", "edit 50", "write 50"}
                                                    << true << 50 << 48 << true << false;
    QTest::newRow("the controller changed it itself") << QStringList{"read 74"} << true << 74 << 48 << true << false;
    QTest::newRow("the controller changed it, then commit") << QStringList{"read 74", "commit"} << false << 74
                                                            << 74 << false << false;
    QTest::newRow("write unanswered") << QStringList{"edit 52", "unanswered 52"} << true << 52 << 48 << true
                                      << false;
    QTest::newRow("write unanswered, edited back") << QStringList{"edit 52", "unanswered 52", "edit 48"} << true
                                                   << 48 << 48 << true << false;
    QTest::newRow("write unanswered, read tells flash's value")
        << QStringList{"edit 52", "unanswered 52", "read 48"} << false << 48 << 48 << false << false;
    // Lost, the controller is judged by what it was last known to hold
    // until something answers; from then until the controller found is
    // identified, only what it reported judges (working memory), and what
    // the lost one ran uncommitted stays unsaved.
    QTest::newRow("written, lost") << QStringList{"edit 52", "write 52", "lost"} << true << 52 << 48 << true
                                   << false;
    QTest::newRow("edit never sent, lost") << QStringList{"edit 52", "lost"} << true << 52 << 48 << false << false;
    QTest::newRow("written, lost, found still holding the word")
        << QStringList{"edit 52", "write 52", "lost", "read 52"} << true << 52 << 52 << false << false;
    QTest::newRow("lost and found the same, still holding the word")
        << QStringList{"edit 52", "write 52", "lost", "read 52", "identify"} << true << 52 << 48 << true << false;
    QTest::newRow("lost and found the same, switched off and on")
        << QStringList{"edit 52", "write 52", "lost", "read 48", "identify"} << false << 48 << 48 << false << false;
    QTest::newRow("lost and found another hardware id")
        << QStringList{"edit 52", "write 52", "lost", "read 52", "id 2222", "identify"} << false << 52 << 52 << false
        << true;
    QTest::newRow("edit, lost and another hardware id found")
        << QStringList{"edit 52", "lost", "read 60", "id 2222", "identify"} << false << 60 << 60 << false << true;
    // The same identity, but a word neither its flash nor its working memory
    // held: another controller.
    QTest::newRow("lost, found holding another word")
        << QStringList{"lost", "read 60", "identify"} << false << 60 << 60 << false << true;
    QTest::newRow("written, lost, found holding another word")
        << QStringList{"edit 52", "write 52", "lost", "read 60", "identify"} << false << 60 << 60 << false << true;
    QTest::newRow("the controller changed it itself, lost, found still holding it")
        << QStringList{"read 74", "lost", "read 74", "identify"} << true << 74 << 48 << true << false;
    // A write that went unanswered may have reached the controller or not.
    QTest::newRow("write unanswered, lost, found holding the word sent")
        << QStringList{"edit 52", "unanswered 52", "lost", "read 52", "identify"} << true << 52 << 48 << true
        << false;
    QTest::newRow("write unanswered, lost, found holding the word before")
        << QStringList{"edit 52", "unanswered 52", "lost", "read 48", "identify"} << false << 48 << 48 << false
        << false;
    QTest::newRow("two writes unanswered, lost, found holding the first")
        << QStringList{"edit 52", "unanswered 52", "edit 50", "unanswered 50", "lost", "read 52", "identify"} << true
        << 52 << 48 << true << false;
    QTest::newRow("write unanswered, lost, found holding a third word")
        << QStringList{"edit 52", "unanswered 52", "lost", "read 60", "identify"} << false << 60 << 60 << false
        << true;
    // Lost again before a read-all identified anything: the controller
    // identified before is the one to compare with.
    QTest::newRow("lost twice, found still holding the word")
        << QStringList{"edit 52", "write 52", "lost", "read 60", "lost", "read 52", "identify"} << true << 52 << 48
        << true << false;
}

void TestDeviceModel::recordOfFlashAndWorkingMemory()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, unsaved);
    QFETCH(int, shown);
    QFETCH(int, controllerSide);
    QFETCH(bool, uncommitted);
    QFETCH(bool, another);
    auto model = fixtureModel();
    readReply(*model, 70, 48);
    // Newest generation firmware: 1881 and 2017 tell the controller.
    readReply(*model, 256, 6019);
    readReply(*model, 1881, 1111);
    model->setValid(true);
    model->identifyController();
    QVERIFY(model->isIdentified());
    Parameter* p = model->getParameter(70);
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    QSignalSpy anotherFound(model.get(), &Kestrovaine::anotherControllerIdentified);
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const int value = words.value(1).toInt();
        if (words.first() == "edit") {
            p->setRegisterValue(value);
        } else if (words.first() == "write") {
            model->storeWrittenWord(70, value);
        } else if (words.first() == "unanswered") {
            model->writeUnanswered(70, {value});
        } else if (words.first() == "read") {
            // The user's Read: the word read replaces the user's edit.
            model->controllerValuesAsked(70);
            readReply(*model, 70, value);
        } else if (words.first() == "id") {
            readReply(*model, 1881, value);
        } else if (words.first() == "commit") {
            model->commitConfirmed();
        } else if (words.first() == "lost") {
            model->controllerLost();
            QVERIFY(!model->isIdentified());
        } else if (words.first() == "identify") {
            model->identifyController();
            QVERIFY(model->isIdentified());
        }
    }
    QCOMPARE(anotherFound.count(), another ? 1 : 0);
    QCOMPARE(p->getRegisterValue(), shown);
    QCOMPARE(model->getUnsavedValues().contains(70), unsaved);
    QCOMPARE(model->isUncommitted(70), uncommitted);
    QCOMPARE(model->controllerDisplayValue(70), double(controllerSide));
    // The register's last marker tells the same.
    QList<QVariant> last;
    for (const QList<QVariant>& marker : spy) {
        if (marker.at(0).toInt() == 70)
            last = marker;
    }
    QCOMPARE(last, (QList<QVariant>{70, -1, !unsaved}));
}

// A bit the controller runs and its flash does not hold keeps its marker,
// also once the user clears it again; a commit takes it into flash.
void TestDeviceModel::bitsWorkingMemoryAgainstFlash()
{
    auto model = fixtureModel();
    readReply(*model, 212, 1);
    model->setValid(true);
    model->identifyController();
    auto* bits = static_cast<BitVector*>(model->getParameter(212));
    bits->toggleBit(6);
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);
    model->storeWrittenWord(212, 65);
    verifyBitMarkers(markers(spy).mid(0, 16), 212, {6});
    QVERIFY(model->isUncommitted(212));

    spy.clear();
    bits->toggleBit(15);
    verifyBitMarkers(markers(spy), 212, {6, 15});
    spy.clear();
    bits->toggleBit(6);
    bits->toggleBit(15);
    verifyBitMarkers(markers(spy).mid(16), 212, {6});
    QVERIFY(model->getUnsavedValues().contains(212));

    // Committed: flash holds bit 6 set, the value shown has it clear.
    spy.clear();
    model->commitConfirmed();
    QVERIFY(model->getUnsavedValues().contains(212));
    verifyBitMarkers(markers(spy).mid(0, 16), 212, {6});
    QVERIFY(!model->isUncommitted(212));

    // A write that goes unanswered leaves every bit in doubt.
    spy.clear();
    model->writeUnanswered(212, {1});
    verifyBitMarkers(markers(spy).mid(0, 16), 212, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

// Which controller this is: the first read-all identifies the first one;
// after a loss the controller found is the same one only when its
// revision, hardware id and serial number (the registers its reported
// revision names) are those of the one lost (as it last reported them,
// identity registers written since included).
void TestDeviceModel::identification_data()
{
    QTest::addColumn<int>("idBeforeLoss");
    QTest::addColumn<int>("idFound");
    QTest::addColumn<bool>("another");
    QTest::newRow("same") << 1111 << 1111 << false;
    QTest::newRow("another hardware id") << 1111 << 2222 << true;
    QTest::newRow("hardware id written before the loss") << 3333 << 3333 << false;
    QTest::newRow("hardware id written before the loss, found as read first") << 3333 << 1111 << true;
}

void TestDeviceModel::identification()
{
    QFETCH(int, idBeforeLoss);
    QFETCH(int, idFound);
    QFETCH(bool, another);
    auto model = fixtureModel();
    QSignalSpy anotherFound(model.get(), &Kestrovaine::anotherControllerIdentified);
    QVERIFY(!model->isIdentified());
    // Newest generation firmware: 1881 and 2017 tell the controller.
    readReply(*model, 256, 6019);
    readReply(*model, 1881, 1111);
    model->setValid(true);
    model->identifyController();
    QVERIFY(model->isIdentified());
    // While identified, a read-all names the same controller.
    model->identifyController();
    QCOMPARE(anotherFound.count(), 0);
    model->storeWrittenWord(1881, idBeforeLoss);
    model->controllerLost();
    QVERIFY(!model->isIdentified());
    QVERIFY(model->awaitsIdentification());
    // Lost again before anything was identified: still the first one's.
    model->controllerLost();
    readReply(*model, 1881, idFound);
    // The read so far tells already.
    QCOMPARE(reportsAnotherController(*model), another);
    model->identifyController();
    QVERIFY(model->isIdentified());
    QVERIFY(!model->awaitsIdentification());
    QCOMPARE(anotherFound.count(), another ? 1 : 0);
}

// Newer firmware's spinning discovery measures Ls and Rs again in working
// memory. A controller lost after a discovery was commanded (or reported
// running), before it reported those two again once the discovery ended, is
// the same one whatever they read when it is found again; any other
// register kept in flash reading a word it was not known to hold shows
// another controller.
void TestDeviceModel::discoveryResultsAfterLoss_data()
{
    // Before the loss: "command N" (481 written N), "read A W" (a read
    // reply carried W for A).
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("another");
    const QStringList commanded{ "command 9" };
    QTest::newRow("Ls, discovery commanded") << commanded << int(LS_ADDRESS) << false;
    QTest::newRow("Rs, discovery commanded") << commanded << int(RS_ADDRESS) << false;
    QTest::newRow("Ls, discovery reported running") << QStringList{ "read 481 9" } << int(LS_ADDRESS) << false;
    QTest::newRow("Ls, discovery ended, Ls not read since")
        << QStringList{ "command 9", "read 481 0" } << int(LS_ADDRESS) << false;
    QTest::newRow("Ls, discovery ended, Ls read since")
        << QStringList{ "command 9", "read 481 0", "read 74 100" } << int(LS_ADDRESS) << true;
    QTest::newRow("Ls, read while the discovery ran")
        << QStringList{ "command 9", "read 74 100" } << int(LS_ADDRESS) << false;
    QTest::newRow("Ls, no discovery") << QStringList{} << int(LS_ADDRESS) << true;
    QTest::newRow("Ls, discovery command 0") << QStringList{ "command 0" } << int(LS_ADDRESS) << true;
    QTest::newRow("maximum speed, discovery commanded") << commanded << 229 << true;
}

void TestDeviceModel::discoveryResultsAfterLoss()
{
    QFETCH(QStringList, before);
    QFETCH(int, address);
    QFETCH(bool, another);
    Kestrovaine model;
    QSignalSpy anotherFound(&model, &Kestrovaine::anotherControllerIdentified);
    readReply(model, address, 100);
    model.setValid(true);
    model.identifyController();
    for (const QString& step : before) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.first() == "command")
            model.storeWrittenWord(MOTOR_DISCOVER_ADDR, words.at(1).toInt());
        else
            readReply(model, words.at(1).toInt(), words.at(2).toInt());
    }
    model.controllerLost();
    // Found again: the discovery has ended, the register holds a new word.
    readReply(model, address, 120);
    readReply(model, MOTOR_DISCOVER_ADDR, 0);
    QCOMPARE(reportsAnotherController(model), another);
    model.identifyController();
    QCOMPARE(anotherFound.count(), another ? 1 : 0);
    // The same controller runs a word its flash does not hold; another one's
    // record is taken from what it reported.
    QCOMPARE(model.getUnsavedValues().contains(address), !another);
}

// A controller found after a loss that fails the firmware or model check
// (the check makes the model invalid right after the read-all) is no
// controller the program works with: the one identified before stays the
// one to compare with, and its record of flash stands.
void TestDeviceModel::failedCheckTakesIdentificationBack()
{
    auto model = fixtureModel();
    QSignalSpy anotherFound(model.get(), &Kestrovaine::anotherControllerIdentified);
    // Newest generation firmware: 1881 and 2017 tell the controller.
    readReply(*model, 256, 6019);
    readReply(*model, 1881, 1111);
    readReply(*model, 70, 48);
    model->setValid(true);
    model->identifyController();
    readReply(*model, 70, 52);
    QVERIFY(model->isUncommitted(70));
    model->controllerLost();
    readReply(*model, 1881, 2222);
    readReply(*model, 70, 60);
    model->setValid(true);
    model->identifyController();
    QCOMPARE(anotherFound.count(), 1);
    model->setValid(false);
    QVERIFY(!model->isIdentified());
    QVERIFY(model->awaitsIdentification());
    QVERIFY(!model->isUncommitted(70));
    // The first controller again, still running 52: the same one, and 70
    // differs from what its flash holds.
    readReply(*model, 1881, 1111);
    readReply(*model, 70, 52);
    model->setValid(true);
    QVERIFY(!reportsAnotherController(*model));
    model->identifyController();
    QCOMPARE(anotherFound.count(), 1);
    QVERIFY(model->isUncommitted(70));
    QVERIFY(model->getUnsavedValues().contains(70));
    QCOMPARE(model->controllerDisplayValue(70), 48.0);
}

void TestDeviceModel::identityFromTheReportedWords_data()
{
    // The words a read-all brought, as "address=word".
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("model");
    // The identity reads, as "count@first" in order.
    QTest::addColumn<QString>("reads");
    QTest::addColumn<int>("serialAddress");
    QTest::newRow("5857, rating and gain of no row: Controller")
        << QStringList{ "256=5857", "237=257", "238=4242", "0=90", "15=7040" } << "Controller" << "20@237" << 238;
    QTest::newRow("5857, 60 A and gain 27.5: Mirovander")
        << QStringList{ "256=5857", "237=0", "238=4242", "0=60", "15=7040" } << "Mirovander" << "20@237" << 238;
    QTest::newRow("5921, model id 1")
        << QStringList{ "256=5921", "237=257", "238=4242", "0=130" } << "Mirovander V4 Z9" << "20@237" << 238;
    QTest::newRow("5921, early V5 delivered with the V4 identity 7")
        << QStringList{ "256=5921", "237=7", "238=1720" } << "Mirovander V5 L10" << "20@237" << 238;
    QTest::newRow("6019, model id 8") << QStringList{ "256=6019", "1881=2049", "2017=4242", "237=257", "238=1" }
                                      << "Kestrovaine V6 L10" << "1@1881 1@2017 1@256" << 2017;
}

// The identity registers follow the firmware revision the controller
// reported, never the model row shown (the generic row "Controller" is of
// the newest generation's revision); the model follows its words, on older
// firmware its own rating and voltage gain. Unsaved edits of those registers
// change neither; a read of the identity registers that finds another serial
// number does not agree.
void TestDeviceModel::identityFromTheReportedWords()
{
    QFETCH(QStringList, words);
    QFETCH(QString, model);
    QFETCH(QString, reads);
    QFETCH(int, serialAddress);
    Kestrovaine device;
    QSignalSpy anotherFound(&device, &Kestrovaine::anotherControllerIdentified);
    device.controllerConnected();
    QMap<int, int> reported;
    for (const QString& pair : words)
        reported.insert(pair.section(QLatin1Char('='), 0, 0).toInt(), pair.section(QLatin1Char('='), 1).toInt());
    const auto readAll = [&]() {
        device.readAllStarting();
        for (auto it = reported.cbegin(); it != reported.cend(); ++it)
            readReply(device, it.key(), it.value());
        device.setValid(true);
        device.identifyController();
    };
    readAll();
    QVERIFY(device.isIdentified());
    QCOMPARE(device.getControllerType().name, model);

    // The user edits every register the model or identity is told by (never
    // sent), and the controller is read again.
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (it.key() != SOFTWARE_REVISION_LEVEL_ADDR)
            device.getParameter(it.key())->setRegisterValue(it.value() + 513);
    }
    QVERIFY(!device.getUnsavedValues().isEmpty());
    readAll();
    QCOMPARE(anotherFound.count(), 0);
    QCOMPARE(device.getControllerType().name, model);

    QStringList requests;
    for (const auto& [count, first] : device.identityReads())
        requests << QStringLiteral("%1@%2").arg(count).arg(first);
    QCOMPARE(requests.join(QLatin1Char(' ')), reads);
    QVERIFY(device.identityAgrees(reported));
    QMap<int, int> swapped = reported;
    swapped.insert(serialAddress, 9999);
    QVERIFY(!device.identityAgrees(swapped));
}

// ---------------------------------------------------------------------------
// First-read snapshot and restore

void TestDeviceModel::firstReadSnapshot()
{
    auto model = fixtureModel();
    int value = -7;
    QVERIFY(!model->getFirstReadValue(0, value));
    QCOMPARE(value, -7);

    readReply(*model, 0, 100);
    readReply(*model, 256, 6023);
    readReply(*model, 509, 1234);
    readReply(*model, 511, 4096);
    model->saveFirstReadValues();
    QVERIFY(model->areFirstReadValuesSaved());

    QVERIFY(model->getFirstReadValue(0, value));
    QCOMPARE(value, 100);
    value = -7;
    QVERIFY(!model->getFirstReadValue(256, value)); // not writeable
    QCOMPARE(value, -7);
    QVERIFY(!model->getFirstReadValue(511, value)); // the flash command
    QVERIFY(!model->getFirstReadValue(9999, value));
    QCOMPARE(value, -7);
    // The access gate is a command register too: a restore never sets it.
    QVERIFY(!model->getFirstReadValue(509, value));
    QCOMPARE(value, -7);

    // Taken once: a later call keeps the first values.
    readReply(*model, 0, 200);
    model->saveFirstReadValues();
    QVERIFY(model->getFirstReadValue(0, value));
    QCOMPARE(value, 100);

    model->clearFirstReadValues();
    QVERIFY(!model->areFirstReadValuesSaved());
    QVERIFY(!model->getFirstReadValue(0, value));
    model->saveFirstReadValues();
    QVERIFY(model->getFirstReadValue(0, value));
    QCOMPARE(value, 200);
}

void TestDeviceModel::restoreFirstReadValues()
{
    auto model = fixtureModel();
    readReply(*model, 0, 100);
    readReply(*model, 70, 48);
    readReply(*model, 212, 1);
    readReply(*model, 511, 4096);
    model->setValid(true);
    model->saveFirstReadValues();

    model->getParameter(0)->setValue(200);
    model->getParameter(124)->setValue(30.0);
    static_cast<BitVector*>(model->getParameter(212))->toggleBit(6);
    model->getParameter(511)->setValue(32767);
    // The controller reports a new value for 70 after the snapshot.
    readReply(*model, 70, 50);
    // The flash-save command is no edit.
    QCOMPARE(model->getUnsavedValues().keys(), (QList<int>{0, 124, 212}));

    QStringList emitted;
    connect(model.get(), &Kestrovaine::resetTempSensorDropdown, this, [&] { emitted << "temp"; });
    connect(model.get(), &Kestrovaine::resetPasDeviceDropdown, this, [&] { emitted << "pas"; });
    QSignalSpy spy(model.get(), &Kestrovaine::parameterIsOriginal);

    model->restoreFirstReadValues();
    QCOMPARE(model->getParameter(0)->getRegisterValue(), 100);
    QCOMPARE(model->getParameter(70)->getRegisterValue(), 48);
    QCOMPARE(model->getParameter(124)->getRegisterValue(), 0);
    QCOMPARE(model->getParameter(212)->getRegisterValue(), 1);
    QCOMPARE(model->getParameter(511)->getRegisterValue(), 32767); // never restored
    QCOMPARE(emitted, (QStringList{"temp", "pas"}));
    // Restored values still pass the change tracking: 70 now differs from
    // what the controller holds.
    QCOMPARE(model->getUnsavedValues(), (QMap<int, int>{{70, 48}}));
    bool marked70 = false;
    for (const Marker& m : markers(spy))
        marked70 = marked70 || (m.address == 70 && m.bit == -1 && !m.original);
    QVERIFY(marked70);
}

void TestDeviceModel::restoreWithoutSnapshotChangesNothing()
{
    auto model = fixtureModel();
    readReply(*model, 0, 100);
    readReply(*model, 70, 48);
    readReply(*model, 301, 55);
    model->setValid(true);
    model->getParameter(70)->setValue(60);
    QVERIFY(!model->areFirstReadValuesSaved());

    QSignalSpy markersSpy(model.get(), &Kestrovaine::parameterIsOriginal);
    QSignalSpy tempSpy(model.get(), &Kestrovaine::resetTempSensorDropdown);
    QSignalSpy pasSpy(model.get(), &Kestrovaine::resetPasDeviceDropdown);
    model->restoreFirstReadValues();
    model->restoreLevel3FirstReadValues();

    QCOMPARE(model->getParameter(0)->getRegisterValue(), 100);
    QCOMPARE(model->getParameter(70)->getRegisterValue(), 60);
    QCOMPARE(model->getParameter(301)->getRegisterValue(), 55);
    QCOMPARE(model->getUnsavedValues(), (QMap<int, int>{{70, 60}}));
    QCOMPARE(markersSpy.count(), 0);
    QCOMPARE(tempSpy.count(), 0);
    QCOMPARE(pasSpy.count(), 0);
}

void TestDeviceModel::restoreLevel3FirstReadValues()
{
    // Level-3 writeable registers of the fixture: 0 and 301.
    auto model = fixtureModel();
    readReply(*model, 0, 100);
    readReply(*model, 301, 55);
    readReply(*model, 70, 48);
    model->setValid(true);
    model->saveFirstReadValues();

    model->getParameter(0)->setValue(200);
    model->getParameter(70)->setValue(60);
    readReply(*model, 301, 66); // controller changed after the snapshot
    QCOMPARE(model->getUnsavedValues().keys(), (QList<int>{0, 70}));

    QSignalSpy tempSpy(model.get(), &Kestrovaine::resetTempSensorDropdown);
    QSignalSpy pasSpy(model.get(), &Kestrovaine::resetPasDeviceDropdown);
    model->restoreLevel3FirstReadValues();

    QCOMPARE(model->getParameter(0)->getRegisterValue(), 100);
    QCOMPARE(model->getParameter(301)->getRegisterValue(), 55);
    QCOMPARE(model->getParameter(70)->getRegisterValue(), 60);
    // 0 is back at the controller's value; 301 is back at the first-read
    // value, which the controller no longer holds, so it is an unsaved edit;
    // 70 keeps its edit.
    QCOMPARE(model->getUnsavedValues().keys(), (QList<int>{70, 301}));
    QCOMPARE(tempSpy.count(), 0);
    QCOMPARE(pasSpy.count(), 0);
}

// ---------------------------------------------------------------------------
// Registers set together

namespace {

using RawValues = QMap<int, int>;

// A chain of limits that refer to higher addresses, all of level 3: 10 may
// reach the value of 20, which may reach the value of 30 (0 to 1000); 40
// (level 1) caps 15 at bit 6 times 500.
const QByteArray CHAIN_DICTIONARY = R"({
  "10": {"name": "Ten", "read": true, "write": true, "saved": true, "scale": 1, "min": 0, "max": "p[20]", "accessLevel": 3},
  "15": {"name": "Fifteen", "read": true, "write": true, "saved": true, "scale": 1, "max": "p[40] b 6 * 500", "accessLevel": 1},
  "20": {"name": "Twenty", "read": true, "write": true, "saved": true, "scale": 1, "min": 0, "max": "p[30]", "accessLevel": 3},
  "30": {"name": "Thirty", "read": true, "write": true, "saved": true, "scale": 1, "min": 0, "max": 1000, "accessLevel": 3},
  "40": {"name": "Features", "read": true, "write": true, "saved": true, "scale": 1, "accessLevel": 1, "type": "bit vector", "bitDefs": {"6": "Six"}}
})";

// The chain's dictionary written into dir, with 30 of level 1 where asked;
// empty when it could not be written.
QString writtenDictionary(const QTemporaryDir& dir, bool thirtyOfLevel1 = false)
{
    QByteArray dictionary = CHAIN_DICTIONARY;
    if (thirtyOfLevel1)
        dictionary.replace(R"("max": 1000, "accessLevel": 3)", R"("max": 1000, "accessLevel": 1)");
    QFile file(dir.filePath(QStringLiteral("chain.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(dictionary) != dictionary.size())
        return {};
    return file.fileName();
}

// The first read, each register after those its limits refer to, then the
// Restore snapshot of it.
void readFirst(Kestrovaine& model, const QMap<int, int>& firstRead)
{
    for (int address : model.dependencyOrder())
        readReply(model, address, firstRead.value(address));
    model.setValid(true);
    model.saveFirstReadValues();
}

// Restore: "all" puts back every register, otherwise the level-3 ones only.
void restore(Kestrovaine& model, const QString& way)
{
    if (way == QStringLiteral("all"))
        model.restoreFirstReadValues();
    else
        model.restoreLevel3FirstReadValues();
}

// Each register shows the raw word given.
bool shows(const Kestrovaine& model, const QMap<int, int>& words)
{
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (model.getParameter(it.key())->getRegisterValue() != it.value()) {
            qWarning() << "register" << it.key() << "shows" << model.getParameter(it.key())->getRegisterValue()
                       << "not" << it.value();
            return false;
        }
    }
    return true;
}

} // namespace

void TestDeviceModel::dependencyOrder()
{
    QTemporaryDir dir;
    const QString path = writtenDictionary(dir);
    QVERIFY(!path.isEmpty());
    Kestrovaine model(path, fixture("second.json"));
    QCOMPARE(model.dependencyOrder(), (QList<int>{ 30, 20, 10, 40, 15 }));
}

// The controller holds every register of the chain low (and bit 6 of 40
// clear); the first read held them high. Each way of setting them together
// leaves each at the value asked where the final limits allow it; a value
// they refuse is held to them and, where that differs from the controller,
// is an unsaved edit.
void TestDeviceModel::setTogether_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<RawValues>("controller");
    QTest::addColumn<RawValues>("expected");
    QTest::addColumn<QList<int>>("unsaved");
    const QMap<int, int> low{ { 10, 5 }, { 15, 0 }, { 20, 10 }, { 30, 20 }, { 40, 0 } };
    const QMap<int, int> firstRead{ { 10, 300 }, { 15, 400 }, { 20, 400 }, { 30, 500 }, { 40, 64 } };
    QTest::newRow("restore all") << QStringLiteral("all") << low << firstRead << QList<int>{ 10, 15, 20, 30, 40 };
    // Level 3 only: 15 and 40 keep the controller's values; the chain comes
    // back to the first read, which the controller no longer holds: unsaved.
    QMap<int, int> level3 = low;
    level3.insert(10, 300);
    level3.insert(20, 400);
    level3.insert(30, 500);
    QTest::newRow("restore level 3") << QStringLiteral("level 3") << low << level3 << QList<int>{ 10, 20, 30 };
    // 30 is not level 3 here: it stays 20, so 20 is held to 20 (the
    // controller has 10: an unsaved edit) and 10 to that 20.
    QMap<int, int> level3Held = low;
    level3Held.insert(10, 20);
    level3Held.insert(20, 20);
    QTest::newRow("restore level 3, held") << QStringLiteral("level 3 without 30") << low << level3Held
                                           << QList<int>{ 10, 20 };
}

void TestDeviceModel::setTogether()
{
    QFETCH(QString, way);
    QFETCH(RawValues, controller);
    QFETCH(RawValues, expected);
    QFETCH(QList<int>, unsaved);
    QTemporaryDir dir;
    const QString path = writtenDictionary(dir, way == QStringLiteral("level 3 without 30"));
    QVERIFY(!path.isEmpty());
    Kestrovaine model(path, fixture("second.json"));

    // The first read, in address order, then the controller's values read.
    readFirst(model, { { 10, 300 }, { 15, 400 }, { 20, 400 }, { 30, 500 }, { 40, 64 } });
    for (auto it = controller.cbegin(); it != controller.cend(); ++it)
        readReply(model, it.key(), it.value());
    QVERIFY(model.getUnsavedValues().isEmpty());

    restore(model, way);

    QVERIFY(shows(model, expected));
    QCOMPARE(model.getUnsavedValues().keys(), unsaved);
}

namespace {

// What the user sets, register by register, in this order (raw words).
using Edits = QList<std::pair<int, int>>;

} // namespace

// A register held at a limit shows a value worked out from its own word:
// that is no fact, and a restore keeps none. 30 is of level 1 here, so a
// level-3 restore leaves it (and 40) as they are. After the restore the user
// widens the limit: each register shows its own word again (the value the
// restore or the user set, else the controller's), unmarked where that is
// the controller's word.
void TestDeviceModel::restoreKeepsNoHeldWord_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<RawValues>("firstRead");
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<RawValues>("shownAfter");
    QTest::addColumn<QList<int>>("unsavedAfter");
    QTest::addColumn<RawValues>("ownAfter");
    QTest::addColumn<Edits>("widen");
    QTest::addColumn<RawValues>("shownWidened");
    QTest::addColumn<QList<int>>("unsavedWidened");
    const QMap<int, int> firstRead{ { 10, 300 }, { 15, 400 }, { 20, 400 }, { 30, 500 }, { 40, 64 } };
    // 20 edited to 300, then held at 100 by 30 (and 10 with it).
    const Edits heldByThirty{ { 20, 300 }, { 30, 100 } };
    QTest::newRow("all: the limit goes back")
        << QStringLiteral("all") << firstRead << heldByThirty << RawValues{ { 10, 300 }, { 20, 400 }, { 30, 500 } }
        << QList<int>{} << RawValues{ { 10, 300 }, { 20, 400 }, { 30, 500 } } << Edits{ { 30, 1000 } }
        << RawValues{ { 10, 300 }, { 20, 400 } } << QList<int>{ 30 };
    // The restored 20 (and 10) are the user's, held by the 30 the user set.
    QTest::newRow("level 3: the limit stays")
        << QStringLiteral("level 3") << firstRead << heldByThirty << RawValues{ { 10, 100 }, { 20, 100 }, { 30, 100 } }
        << QList<int>{ 10, 20, 30 } << RawValues{ { 10, 300 }, { 20, 400 }, { 30, 100 } } << Edits{ { 30, 1000 } }
        << RawValues{ { 10, 300 }, { 20, 400 } } << QList<int>{ 30 };
    // 15 edited to 450, then held at 0 by bit 6 of 40 cleared; the restore
    // sets neither.
    QTest::newRow("level 3: an edit it leaves held")
        << QStringLiteral("level 3") << firstRead << Edits{ { 15, 450 }, { 40, 0 } } << RawValues{ { 15, 0 }, { 40, 0 } }
        << QList<int>{ 15, 40 } << RawValues{ { 15, 450 }, { 40, 0 } } << Edits{ { 40, 64 } }
        << RawValues{ { 15, 450 }, { 40, 64 } } << QList<int>{ 15 };
    // The controller's 15 held at 0 by its own 40 at the read: the
    // program's, and the restore sets neither.
    QMap<int, int> featureClear = firstRead;
    featureClear.insert(40, 0);
    QTest::newRow("level 3: a word held at the read it leaves")
        << QStringLiteral("level 3") << featureClear << Edits{} << RawValues{ { 15, 0 }, { 40, 0 } } << QList<int>{ 15 }
        << RawValues{ { 15, 400 }, { 40, 0 } } << Edits{ { 40, 64 } } << RawValues{ { 15, 400 }, { 40, 64 } }
        << QList<int>{ 40 };
    // The snapshot's 20 (the controller's word) was held at 500 by 30 at the
    // read: the restore shows it held there again, the user's.
    QMap<int, int> twentyHigh = firstRead;
    twentyHigh.insert(20, 600);
    QTest::newRow("all: a snapshot word held at the read")
        << QStringLiteral("all") << twentyHigh << Edits{ { 20, 300 } } << RawValues{ { 20, 500 }, { 30, 500 } }
        << QList<int>{ 20 } << RawValues{ { 20, 600 }, { 30, 500 } } << Edits{ { 30, 1000 } }
        << RawValues{ { 20, 600 }, { 30, 1000 } } << QList<int>{ 30 };
}

void TestDeviceModel::restoreKeepsNoHeldWord()
{
    QFETCH(QString, way);
    QFETCH(RawValues, firstRead);
    QFETCH(Edits, edits);
    QFETCH(RawValues, shownAfter);
    QFETCH(QList<int>, unsavedAfter);
    QFETCH(RawValues, ownAfter);
    QFETCH(Edits, widen);
    QFETCH(RawValues, shownWidened);
    QFETCH(QList<int>, unsavedWidened);
    QTemporaryDir dir;
    const QString path = writtenDictionary(dir, true);
    QVERIFY(!path.isEmpty());
    Kestrovaine model(path, fixture("second.json"));
    readFirst(model, firstRead);
    const auto userSets = [&model](const Edits& steps) {
        for (const auto& [address, raw] : steps)
            model.getParameter(address)->setValue(raw);
    };
    userSets(edits);

    restore(model, way);
    QVERIFY(shows(model, shownAfter));
    QCOMPARE(model.getUnsavedValues().keys(), unsavedAfter);
    for (auto it = ownAfter.cbegin(); it != ownAfter.cend(); ++it)
        QCOMPARE(model.ownWord(it.key()).value_or(-1), it.value());

    userSets(widen);
    QVERIFY(shows(model, shownWidened));
    QCOMPARE(model.getUnsavedValues().keys(), unsavedWidened);
}

// The battery currents (155, 156) are scaled by the power limit (73) it
// divides: at a power limit of 0 their scale is infinite, every word shows
// as 0 and no limit holds any word. A register held at its maximum by a high
// power limit then shows its own word again (the controller's, or the value
// the user set), never the word the limit held it at, unmarked where that is
// the controller's word.
void TestDeviceModel::infiniteScaleKeepsNoHeldWord_data()
{
    // The values the user sets, in this order (of 73, its words).
    QTest::addColumn<Edits>("holding");
    QTest::addColumn<RawValues>("held");
    QTest::addColumn<Edits>("then");
    QTest::addColumn<RawValues>("shown");
    QTest::addColumn<QList<int>>("unsaved");
    // At 11932 W, 155's maximum of 96.5 A is word 1590: the controller's 3932
    // is held there.
    const Edits highPower{ { 73, 11932 } };
    QTest::newRow("the controller's word, then 0 W")
        << highPower << RawValues{ { 155, 1590 }, { 156, 983 } } << Edits{ { 73, 0 } }
        << RawValues{ { 155, 3932 }, { 156, 983 } } << QList<int>{ 73 };
    QTest::newRow("the controller's word, then 0 W and back")
        << highPower << RawValues{ { 155, 1590 } } << Edits{ { 73, 0 }, { 73, 1117 } }
        << RawValues{ { 155, 3932 }, { 156, 983 } } << QList<int>{};
    // 50 A at 1117 W is word 8801; at 0 W it shows 0 A, as the controller's
    // word does (marks compare what is shown).
    QTest::newRow("the user's word, then 0 W")
        << Edits{ { 155, 50 }, { 73, 11932 } } << RawValues{ { 155, 1590 } } << Edits{ { 73, 0 } }
        << RawValues{ { 155, 8801 }, { 156, 983 } } << QList<int>{ 73 };
}

void TestDeviceModel::infiniteScaleKeepsNoHeldWord()
{
    QFETCH(Edits, holding);
    QFETCH(RawValues, held);
    QFETCH(Edits, then);
    QFETCH(RawValues, shown);
    QFETCH(QList<int>, unsaved);
    if (!QFile::exists(QStringLiteral(":/BOD.json")))
        QSKIP("the compiled-in dictionaries are not part of this build yet");
    Kestrovaine model;
    readFirst(model, { { 0, 130 }, { 70, 48 }, { 73, 1117 }, { 155, 3932 }, { 156, 983 } });
    // Of the registers watched, those unsaved (the others read 0, and a
    // limit holds some of those).
    const auto unsavedWatched = [&model]() {
        QList<int> watched;
        for (int address : { 73, 155, 156 }) {
            if (model.getUnsavedValues().contains(address))
                watched.append(address);
        }
        return watched;
    };
    QCOMPARE(unsavedWatched(), QList<int>{});
    const auto userSets = [&model](const Edits& steps) {
        for (const auto& [address, raw] : steps)
            model.getParameter(address)->setValue(raw);
    };
    userSets(holding);
    QVERIFY(shows(model, held));

    userSets(then);
    QVERIFY(shows(model, shown));
    QCOMPARE(unsavedWatched(), unsaved);
}

// ---------------------------------------------------------------------------
// Names for the parameter pickers

void TestDeviceModel::allNames_data()
{
    QTest::addColumn<int>("modelKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");

    // Row 0 has firmware revision 6000, above 5999: registers above 511 are listed.
    QTest::newRow("row 0: plain register") << 0 << "Rated System Voltage" << true << 70 << -1;
    QTest::newRow("row 0: enumeration") << 0 << "Baud Rate" << true << 4 << -1;
    QTest::newRow("row 0: bit 0, two digits") << 0 << "Features[00]: Enable Feature Zero" << true << 212 << 0;
    QTest::newRow("row 0: bit 6, two digits") << 0 << "Features[06]: Enable Virtual Freewheeling" << true << 212 << 6;
    QTest::newRow("row 0: bit 10") << 0 << "Features[10]: Enable Feature Ten" << true << 212 << 10;
    QTest::newRow("row 0: bit 15") << 0 << "Features[15]: Enable Feature Fifteen" << true << 212 << 15;
    QTest::newRow("row 0: read-only bit vector") << 0 << "Faults[00]: Controller Over Voltage" << true << 258 << 0;
    QTest::newRow("row 0: bit vector itself") << 0 << "Features" << false << 0 << 0;
    QTest::newRow("row 0: undefined bit") << 0 << "Features[01]: " << false << 0 << 0;
    QTest::newRow("row 0: shared name, higher address") << 0 << "Ic RMS" << true << 434 << -1;
    QTest::newRow("row 0: register 511") << 0 << "Write Parameters to Flash" << true << 511 << -1;
    QTest::newRow("row 0: register 1683") << 0 << "Motor Discovery Speed" << true << 1683 << -1;
    QTest::newRow("row 0: bit of 1880") << 0 << "Level 1 Features[02]: Level One Bit Two" << true << 1880 << 2;
    QTest::newRow("row 0: register 1881") << 0 << "Hardware Version" << true << 1881 << -1;
    QTest::newRow("row 13: register 1881") << 8 << "Hardware Version" << true << 1881 << -1;
    QTest::newRow("row 13: register 511") << 8 << "Write Parameters to Flash" << true << 511 << -1;
    QTest::newRow("row 6 (5921): register 511") << 1 << "Write Parameters to Flash" << true << 511 << -1;
    QTest::newRow("row 6 (5921): register 1683") << 1 << "Motor Discovery Speed" << false << 0 << 0;
    QTest::newRow("row 6 (5921): bit of 1880") << 1 << "Level 1 Features[02]: Level One Bit Two" << false << 0 << 0;
    QTest::newRow("row 1 (5838): register 1881") << -1 << "Hardware Version" << false << 0 << 0;
}

void TestDeviceModel::allNames()
{
    QFETCH(int, modelKey);
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QFETCH(int, address);
    QFETCH(int, bit);

    auto model = fixtureModel();
    model->setType(modelKey);
    const Names names = model->getAllNames();
    QCOMPARE(names.contains(name), listed);
    if (listed)
        QCOMPARE(names.value(name), std::make_pair(address, bit));
}

void TestDeviceModel::allNamesCount_data()
{
    QTest::addColumn<int>("modelKey");
    QTest::addColumn<int>("count");
    // Up to 511: 13 names (290 and 434 share one) and 6 bits; above: 2 names, 1 bit.
    QTest::newRow("row 0") << 0 << 22;
    QTest::newRow("row 19 (6025)") << 12 << 22;
    QTest::newRow("row 10 (5931)") << 5 << 19;
    QTest::newRow("row 5 (5857)") << -3 << 19;
}

void TestDeviceModel::allNamesCount()
{
    QFETCH(int, modelKey);
    QFETCH(int, count);
    auto model = fixtureModel();
    model->setType(modelKey);
    QCOMPARE(model->getAllNames().size(), count);
}

// ---------------------------------------------------------------------------
// The compiled-in dictionaries

void TestDeviceModel::realDictionaries()
{
    if (!QFile::exists(QStringLiteral(":/BOD.json")) || !QFile::exists(QStringLiteral(":/BOD_v6.json")))
        QSKIP("the compiled-in dictionaries are not part of this build yet");
    Kestrovaine model;
    const QMap<int, Parameter*> all = model.getAllParameters();
    QVERIFY(all.size() > 400);
    // Every formula of the active dictionary parses, so no register falls
    // back to the placeholder.
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        QVERIFY2(model.getParameter(it.key()) == it.value(), qPrintable(QString::number(it.key())));
    QCOMPARE(model.getParameter(2030)->getName(), QStringLiteral("invalid"));
    QVERIFY(dynamic_cast<BitVector*>(model.getParameter(212)));
    QVERIFY(dynamic_cast<EnumParameter*>(model.getParameter(4)));
    QVERIFY(!dynamic_cast<BitVector*>(model.getParameter(257)));
    QVERIFY(all.contains(1683) && all.contains(1880) && all.contains(1881));
}

void TestDeviceModel::realAllNames()
{
    if (!QFile::exists(QStringLiteral(":/BOD.json")))
        QSKIP("the compiled-in dictionaries are not part of this build yet");
    Kestrovaine model;

    auto highest = [](const Names& names) {
        int high = -1;
        for (const auto& entry : names)
            high = qMax(high, entry.first);
        return high;
    };
    auto listsAddress = [](const Names& names, int address) {
        for (const auto& entry : names) {
            if (entry.first == address)
                return true;
        }
        return false;
    };

    Names names = model.getAllNames();
    QVERIFY(listsAddress(names, 1683));
    QVERIFY(listsAddress(names, 1880));
    QVERIFY(listsAddress(names, 1881));
    QCOMPARE(names.value(QStringLiteral("Ic RMS")), std::make_pair(434, -1));

    auto* faults = dynamic_cast<BitVector*>(model.getParameter(258));
    QVERIFY(faults && faults->getBitDefs() && faults->getBitDefs()->contains(0));
    const QString faultKey = QStringLiteral("Faults[00]: ") + faults->getBitDefs()->value(0);
    QCOMPARE(names.value(faultKey), std::make_pair(258, 0));
    QVERIFY(!names.contains(QStringLiteral("Faults")));

    model.setType(8);
    names = model.getAllNames();
    QVERIFY(listsAddress(names, 1683) && listsAddress(names, 1881));

    model.setType(5921);
    names = model.getAllNames();
    QVERIFY(highest(names) <= 511);
    QVERIFY(listsAddress(names, 511) || !model.getAllParameters().contains(511));
}

void TestDeviceModel::realSnapshot()
{
    if (!QFile::exists(QStringLiteral(":/BOD.json")))
        QSKIP("the compiled-in dictionaries are not part of this build yet");
    Kestrovaine model;
    Parameter* rating = model.getParameter(0);
    QVERIFY(rating->isWriteable());
    rating->setRegisterValue(96);
    const int ratingRaw = rating->getRegisterValue();
    model.setValid(true);

    int value = -7;
    QVERIFY(!model.getFirstReadValue(0, value));
    // Restoring before any snapshot keeps every value.
    model.restoreFirstReadValues();
    QCOMPARE(rating->getRegisterValue(), ratingRaw);

    model.saveFirstReadValues();
    QVERIFY(model.getFirstReadValue(0, value));
    QCOMPARE(value, ratingRaw);
    value = -7;
    QVERIFY(!model.getFirstReadValue(256, value));
    QCOMPARE(value, -7);
    QVERIFY(!model.getFirstReadValue(511, value));
}

QTEST_GUILESS_MAIN(TestDeviceModel)
#include "tst_devicemodel.moc"
