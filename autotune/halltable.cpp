/*
 * Builds and updates the two-row hall table on the form. The constructor lays out the grid, with
 * sector numbers in the first row and blank second-row cells. calculateHallTable() reads register
 * 80 + state for each of the eight hall states and writes that state's three-bit code under its
 * sector. selectHallColumn() selects the column of the hall state read from the digital inputs.
 * readOnlyItem() creates every new cell, and both update paths truncate a register value to a
 * column index after a range check.
 */
#include "halltable.h"

#include <QHeaderView>
#include <QTableWidget>

#include "bitvector.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace {

constexpr Qt::Alignment CENTRED = Qt::AlignHCenter | Qt::AlignVCenter;

QTableWidgetItem* readOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // XOR toggles the editable flag; a new QTableWidgetItem carries it by default, so the item
    // ends up read-only.
    item->setFlags(item->flags() ^ Qt::ItemIsEditable);
    item->setTextAlignment(CENTRED);
    return item;
}

} // namespace

HallTable::HallTable(QObject* parent, QTableWidget* table, Kestrovaine* device)
    : QObject(parent)
    , m_table(table)
    , m_device(device)
{
    m_table->setRowCount(2);
    m_table->setColumnCount(COLUMNS);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->setVisible(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_table->setVerticalHeaderItem(0, readOnlyItem(tr("Position")));
    m_table->setVerticalHeaderItem(1, readOnlyItem(tr("Hall\nSector")));

    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            // Columns 0 to 5 show their sector number; columns 6 and 7, kept for states outside
            // the sectors, show a dash.
            const QString text = column < SECTORS ? QString::number(column) : QStringLiteral(" - ");
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setText(text);
            else
                m_table->setItem(row, column, readOnlyItem(row == 0 ? text : QStringLiteral(" ")));
            // Items that already exist are aligned here too, because only readOnlyItem() sets the
            // alignment of a new one.
            m_table->item(row, column)->setTextAlignment(CENTRED);
        }
    }
}

HallTable::~HallTable() = default;

QString HallTable::hallCode(int state)
{
    // Keeps the low three bits, padded to three binary digits: state 5 gives "101", and state 9
    // gives "001".
    return QStringLiteral("%1").arg(state & 7, 3, 2, QLatin1Char('0'));
}

int HallTable::configuredSector(int state) const
{
    // A value of 5.9 gives sector 5, while 6.0 gives -1; a NaN fails both comparisons and also
    // gives -1.
    const double value = m_device->getParameter(FIRST_SECTOR_ADDR + state)->getValue();
    // Truncation toward zero keeps values just below 0 in sector 0.
    if (!(value > -1.0 && value < double(SECTORS)))
        return -1;
    return int(value);
}

void HallTable::setCell(int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = m_table->item(row, column)) {
        item->setText(text);
        item->setTextAlignment(CENTRED);
    } else {
        m_table->setItem(row, column, readOnlyItem(text));
    }
}

void HallTable::calculateHallTable()
{
    // Columns 6 and 7 fill in state order: if states 0 and 7 both hold 7, state 0 lands in column
    // 6 and state 7 in column 7. States sharing a sector write the same cell, so the higher
    // state's code remains.
    int nextOverflowColumn = SECTORS;
    for (int state = 0; state < HALL_STATES; ++state) {
        int column = configuredSector(state);
        if (column < 0) {
            // Only two columns take states outside the sectors; a third
            // such state is left out rather than written past the table.
            if (nextOverflowColumn >= COLUMNS)
                continue;
            column = nextOverflowColumn++;
        }
        setCell(1, column, hallCode(state));
    }
}

void HallTable::selectHallColumn(BitVector* digitalInputs)
{
    if (!digitalInputs)
        return;
    // Bits 0, 1 and 2 weigh 1, 2 and 4: bits 1, 1, 0 give state 3, so register 83 chooses the
    // column.
    const int state = digitalInputs->getBit(0) + 2 * digitalInputs->getBit(1) + 4 * digitalInputs->getBit(2);
    const double value = m_device->getParameter(FIRST_SECTOR_ADDR + state)->getValue();
    // The bound is the table's 8 columns, not the 6 sectors, so a value of 6 or 7 selects an
    // overflow column; a value of 2.7 selects column 2.
    if (!(value > -1.0 && value < double(m_table->columnCount())))
        return;
    m_table->selectColumn(int(value));
}
