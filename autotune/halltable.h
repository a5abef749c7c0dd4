#ifndef HALLTABLE_H
#define HALLTABLE_H

#include <QObject>
#include <QString>

class BitVector;
class Kestrovaine;
class QTableWidget;

// The Dashboard's hall-sector table: one column per motor sector (0 to 5),
// the sector numbers in the first row and, in the second, the three-bit hall
// code (Blue, Yellow, Green) that the hall sector registers 80 to 87 assign
// to that sector. Two more columns take the first two hall states whose
// configured sector lies outside 0 to 5 (normally the never-seen states 0
// and 7). The column of the hall state the motor is in is selected while the
// Dashboard polls.
class HallTable : public QObject
{
    Q_OBJECT

public:
    static constexpr int FIRST_SECTOR_ADDR = 80;
    static constexpr int SECTORS = 6;
    static constexpr int COLUMNS = 8;
    static constexpr int HALL_STATES = 8;

    // Shapes the form's empty table: 2 rows, 8 columns, row headers, sector
    // numbers, no hall codes yet.
    HallTable(QObject* parent, QTableWidget* table, Kestrovaine* device);
    ~HallTable() override;

    // Writes the hall code of every state into the column of its configured
    // sector.
    void calculateHallTable();
    // Selects the column of the hall state given by bits 0 to 2 of the
    // digital inputs (register 276).
    void selectHallColumn(BitVector* digitalInputs);

    // "001" for state 1: the state in base 2, Blue first.
    static QString hallCode(int state);

private:
    // The configured sector of a hall state, truncated; -1 when it lies
    // outside 0 to 5.
    int configuredSector(int state) const;
    void setCell(int row, int column, const QString& text);

    QTableWidget* m_table;
    Kestrovaine* m_device;
};

#endif // HALLTABLE_H
