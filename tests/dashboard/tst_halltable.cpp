// The Dashboard's hall-sector table: its shape, the hall codes laid out by
// the configured sectors, and the selected column.

#include <QTest>

#include <QHeaderView>
#include <QTableWidget>

#include "bitvector.h"
#include "halltable.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Writes the eight values into parameters 80 to 87, so hall state s (0 to 7) gets the sector held
// in sectors[s]. The list must hold at least eight entries.
void setSectors(Kestrovaine& device, const QList<int>& sectors)
{
    for (int s = 0; s < 8; ++s)
        device.getParameter(80 + s)->setRegisterValue(sectors.at(s));
}

QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c)
        texts.append(table.item(row, c) ? table.item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
}

// Only columns with every row selected are reported, so a selection covering one cell of a column
// does not count.
QList<int> selectedColumns(const QTableWidget& table)
{
    QList<int> columns;
    for (const QModelIndex& index : table.selectionModel()->selectedColumns())
        columns.append(index.column());
    return columns;
}

} // namespace

class TstHallTable : public QObject
{
    Q_OBJECT

private slots:
    void shape();
    void calculateHallTable_data();
    void calculateHallTable();
    void selectHallColumn_data();
    void selectHallColumn();
};

// The constructor alone builds the table. The positions row shows 0 to 5 for the sectors and " - "
// for the two spare columns, and the hall row starts blank.
void TstHallTable::shape()
{
    Kestrovaine device;
    QTableWidget table;
    HallTable hall(nullptr, &table, &device);
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.columnCount(), 8);
    QVERIFY(table.horizontalHeader()->isHidden());
    QVERIFY(!table.verticalHeader()->isHidden());
    QCOMPARE(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(table.verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(table.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(table.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(table.verticalHeaderItem(0)->text(), QStringLiteral("Position"));
    QCOMPARE(table.verticalHeaderItem(1)->text(), QStringLiteral("Hall\nSector"));
    QCOMPARE(rowTexts(table, 0), QStringList({ "0", "1", "2", "3", "4", "5", " - ", " - " }));
    QCOMPARE(rowTexts(table, 1), QStringList(8, QStringLiteral(" ")));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 8; ++c) {
            QVERIFY(!(table.item(r, c)->flags() & Qt::ItemIsEditable));
            QCOMPARE(table.item(r, c)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        }
    }
    // A state is shown as three binary digits, most significant first, so 6 becomes "110".
    QCOMPARE(HallTable::hallCode(1), QStringLiteral("001"));
    QCOMPARE(HallTable::hallCode(4), QStringLiteral("100"));
    QCOMPARE(HallTable::hallCode(6), QStringLiteral("110"));
}

void TstHallTable::calculateHallTable_data()
{
    QTest::addColumn<QList<int> >("sectors");
    QTest::addColumn<QStringList>("row");

    // Each state s is placed in column sectors[s]: state 1 lands in column 0 as "001", state 3 in
    // column 1 as "011", and state 6 in column 3. States 0 and 7 hold 15, outside 0 to 5, so they
    // fill the spare columns 6 and 7 in state order.
    QTest::newRow("states 0 and 7 unseen")
        << QList<int>({ 15, 0, 2, 1, 4, 5, 3, 15 })
        << QStringList({ "001", "011", "010", "110", "100", "101", "000", "111" });
    // Here state 4 names sector 0 and state 5 names sector 1, so the row opens with "100" and
    // "101".
    QTest::newRow("other order")
        << QList<int>({ 15, 2, 4, 3, 0, 1, 5, 15 })
        << QStringList({ "100", "101", "001", "011", "010", "110", "000", "111" });
    // Every state names sector 0: the last one stands there, the other
    // columns keep what they showed.
    QTest::newRow("all in sector 0")
        << QList<int>({ 0, 0, 0, 0, 0, 0, 0, 0 })
        << QStringList({ "111", " ", " ", " ", " ", " ", " ", " " });
    // More states outside 0 to 5 than spare columns: the first two take
    // columns 6 and 7, the rest are left out (nothing past the table).
    QTest::newRow("four states outside the sectors")
        << QList<int>({ -1, 0, 15, 6, 1, 2, 3, 4 })
        << QStringList({ "001", "100", "101", "110", "111", " ", "000", "010" });
}

// The sectors are written before calculateHallTable runs, because the layout is read from the
// parameters at that call.
void TstHallTable::calculateHallTable()
{
    QFETCH(QList<int>, sectors);
    QFETCH(QStringList, row);

    Kestrovaine device;
    QTableWidget table;
    HallTable hall(nullptr, &table, &device);
    setSectors(device, sectors);
    hall.calculateHallTable();
    QCOMPARE(table.rowCount(), 2);
    QCOMPARE(table.columnCount(), 8);
    QCOMPARE(rowTexts(table, 1), row);
    QCOMPARE(rowTexts(table, 0), QStringList({ "0", "1", "2", "3", "4", "5", " - ", " - " }));
    // Recalculation rewrites the hall row's texts without making its cells editable.
    QVERIFY(!(table.item(1, 0)->flags() & Qt::ItemIsEditable));
}

void TstHallTable::selectHallColumn_data()
{
    QTest::addColumn<int>("inputs");       // register 276
    QTest::addColumn<int>("sector");       // register 80 + the new state
    QTest::addColumn<QList<int> >("selected");

    // Green and Blue (state 5): the column of register 85.
    QTest::newRow("state 5 in sector 4") << 0b101 << 4 << QList<int>({ 4 });
    // Sectors 4 and 7 select their own column. Sectors 15 and -3 select nothing new, so column 2
    // from the first selection stays.
    QTest::newRow("state 5 in sector 15: no change") << 0b101 << 15 << QList<int>({ 2 });
    QTest::newRow("state 5 in sector 7") << 0b101 << 7 << QList<int>({ 7 });
    QTest::newRow("state 0 in sector -3: no change") << 0b000 << -3 << QList<int>({ 2 });
    // Only bits 0 to 2 count: PAS 1 (bit 3) does not change the state.
    QTest::newRow("higher bits ignored") << 0b1101 << 4 << QList<int>({ 4 });
}

void TstHallTable::selectHallColumn()
{
    QFETCH(int, inputs);
    QFETCH(int, sector);
    QFETCH(QList<int>, selected);

    Kestrovaine device;
    QTableWidget table;
    HallTable hall(nullptr, &table, &device);
    // These are the sectors of the first calculation row. State 2 names sector 2, so the first
    // check expects column 2.
    setSectors(device, { 15, 0, 2, 1, 4, 5, 3, 15 });
    // First state 2 (Yellow): register 82 holds sector 2.
    auto* digital = static_cast<BitVector*>(device.getParameter(276));
    digital->setRegisterValue(0b010);
    hall.selectHallColumn(digital);
    QCOMPARE(selectedColumns(table), QList<int>({ 2 }));

    // The new state's sector is written before the inputs change, since selectHallColumn looks up
    // register 80 plus the state taken from the low three bits.
    device.getParameter(80 + (inputs & 7))->setRegisterValue(sector);
    digital->setRegisterValue(inputs);
    hall.selectHallColumn(digital);
    QCOMPARE(selectedColumns(table), selected);
}

QTEST_MAIN(TstHallTable)
#include "tst_halltable.moc"
