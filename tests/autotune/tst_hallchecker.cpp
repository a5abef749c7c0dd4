// The hall-sector table judgement, on the device model alone.

#include <QTest>

#include "hallchecker.h"
#include "kestrovaine.h"
#include "parameter.h"

using Table = QList<int>;
Q_DECLARE_METATYPE(Table)

class TestHallChecker : public QObject
{
    Q_OBJECT

private:
    Kestrovaine* device = nullptr;
    HallChecker* checker = nullptr;

    // Sectors of states 0 to 7 as the spinning test leaves them (440-447),
    // copied into the configured sectors (80-87) as the test does.
    void setTable(const Table& sectors)
    {
        for (int s = 0; s < 8; ++s) {
            device->getParameter(440 + s)->setRegisterValue(sectors.at(s) * 4096);
            device->getParameter(80 + s)->setValue(sectors.at(s));
        }
    }

    Table configured() const
    {
        Table out;
        for (int s = 0; s < 8; ++s)
            out << int(device->getParameter(80 + s)->getValue());
        return out;
    }

private slots:
    void init()
    {
        device = new Kestrovaine();
        checker = new HallChecker(device, device);
    }

    void cleanup()
    {
        delete device;
        device = nullptr;
        checker = nullptr;
    }

    void accessors()
    {
        QVERIFY(!checker->isHallFailure());
        QCOMPARE(checker->getStatusText(), QString());
        QCOMPARE(checker->getWarningText(), QString());
        checker->setStatusText(QStringLiteral("s"));
        checker->setWarningText(QStringLiteral("w"));
        checker->setHallOffSet(-9.5);
        QCOMPARE(checker->getStatusText(), QStringLiteral("s"));
        QCOMPARE(checker->getWarningText(), QStringLiteral("w"));
        QCOMPARE(checker->getHallOffSet(), -9.5);
    }

    void judgement_data()
    {
        QTest::addColumn<Table>("sectors");
        QTest::addColumn<bool>("errors");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("description");

        const QString none = QStringLiteral("No valid hall signals. Maybe the hall cable is disconnected.\n");
        const QString invalid = QStringLiteral(
            "Invalid hall pattern detected. Sensors may be shorted together, or have connection issues.\n");
        QTest::newRow("Bafang pattern") << Table{15, 2, 4, 3, 0, 1, 5, 15} << false << true << QString();
        QTest::newRow("eZee pattern") << Table{15, 3, 1, 2, 5, 4, 0, 15} << false << true << QString();
        // Sensors 60 degrees apart: states 0 and 7 occur, 2 and 5 never.
        QTest::newRow("60 degree table") << Table{0, 1, 15, 2, 5, 15, 4, 3} << false << true << QString();
        QTest::newRow("all unseen") << Table{15, 15, 15, 15, 15, 15, 15, 15} << true << true << none;
        QTest::newRow("only state 7 seen") << Table{15, 15, 15, 15, 15, 15, 15, 3} << true << true << none;
        QTest::newRow("only state 0 seen") << Table{3, 15, 15, 15, 15, 15, 15, 15} << true << true << none;
        QTest::newRow("states 2, 4, 6: green stuck high")
            << Table{15, 15, 0, 15, 2, 15, 4, 15} << true << true
            << QStringLiteral("Green hall faulty (high - disconnected or shorted to Hall V+?)\n");
        QTest::newRow("states 1, 3, 5, 7: green stuck low")
            << Table{15, 0, 15, 1, 15, 2, 15, 3} << true << true
            << QStringLiteral("Green hall faulty (low - shorted to ground?)\n");
        QTest::newRow("states 1 and 3: blue high, green low")
            << Table{15, 0, 15, 1, 15, 15, 15, 15} << true << true
            << QStringLiteral("Blue hall faulty (high - disconnected or shorted to Hall V+?)\n"
                              "Green hall faulty (low - shorted to ground?)\n");
        QTest::newRow("states 4 and 6: green high, blue low")
            << Table{15, 15, 15, 15, 0, 15, 1, 15} << true << true
            << QStringLiteral("Green hall faulty (high - disconnected or shorted to Hall V+?)\n"
                              "Blue hall faulty (low - shorted to ground?)\n");
        QTest::newRow("all eight seen") << Table{0, 1, 2, 3, 4, 5, 0, 1} << true << true << invalid;
        QTest::newRow("three unseen") << Table{15, 2, 4, 3, 0, 1, 15, 15} << true << true << invalid;
        QTest::newRow("one unseen") << Table{15, 2, 4, 3, 0, 1, 5, 0} << true << true << invalid;
        QTest::newRow("two unseen, one sector twice")
            << Table{15, 0, 2, 1, 4, 5, 2, 15} << true << false << invalid;
        QTest::newRow("two unseen, a value above 5")
            << Table{15, 0, 2, 1, 4, 5, 7, 15} << true << true << invalid;
    }

    void judgement()
    {
        QFETCH(Table, sectors);
        QFETCH(bool, errors);
        QFETCH(bool, valid);
        QFETCH(QString, description);

        setTable(sectors);
        QCOMPARE(checker->hallSensorErrors(), errors);
        QCOMPARE(checker->isHallFailure(), errors);
        QCOMPARE(checker->areHallsValid(), valid);
        if (errors)
            QCOMPARE(checker->describeHallError(), description);
    }

    void repair_data()
    {
        QTest::addColumn<Table>("sectors");
        QTest::addColumn<Table>("repaired");

        // Sector 2 held by states 2 and 6, sector 3 free; the probe sector 4
        // is held by state 4, one bit from 6: state 6 moves to 3.
        QTest::newRow("duplicate moves") << Table{15, 0, 2, 1, 4, 5, 2, 15} << Table{15, 0, 2, 1, 4, 5, 3, 15};
        // Sector 1 held by states 2 and 3, sector 2 free; the probe sector 3
        // is held by state 6, two bits from 3: the first holder, 2, moves.
        QTest::newRow("first holder moves") << Table{15, 0, 1, 1, 4, 5, 3, 15} << Table{15, 0, 2, 1, 4, 5, 3, 15};
        // Sector 5 held by states 1 and 5, sector 0 free (across the wrap);
        // the probe sector 1 is held by state 3, two bits from 5: state 1 moves.
        QTest::newRow("across the wrap") << Table{15, 5, 2, 1, 4, 5, 3, 15} << Table{15, 0, 2, 1, 4, 5, 3, 15};
        // The sector after the duplicate is held, the one before is free.
        QTest::newRow("free sector before") << Table{15, 0, 1, 3, 4, 5, 3, 15} << Table{15, 0, 1, 3, 4, 5, 2, 15};
        QTest::newRow("nothing to repair") << Table{15, 2, 4, 3, 0, 1, 5, 15} << Table{15, 2, 4, 3, 0, 1, 5, 15};
        // Two unseen states among 1 to 6 are no shared sector: the table
        // stays as measured instead of gaining a duplicate.
        QTest::newRow("60 degree table untouched")
            << Table{0, 1, 15, 2, 5, 15, 4, 3} << Table{0, 1, 15, 2, 5, 15, 4, 3};
    }

    void repair()
    {
        QFETCH(Table, sectors);
        QFETCH(Table, repaired);
        setTable(sectors);
        checker->adjustHallValues();
        QCOMPARE(configured(), repaired);
    }
};

QTEST_GUILESS_MAIN(TestHallChecker)
#include "tst_hallchecker.moc"
