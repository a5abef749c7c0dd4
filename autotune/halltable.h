#ifndef HALLTABLE_H
#define HALLTABLE_H

#include <QObject>

class BitVector;
class Kestrovaine;
class QTableWidget;

// The Dashboard's hall-sector table.
//
// Placeholder: leaves the form's table as it is; the table proper replaces
// this file. The interface is final.
class HallTable : public QObject
{
    Q_OBJECT

public:
    HallTable(QObject* parent, QTableWidget* table, Kestrovaine* device);
    ~HallTable() override;

    void calculateHallTable();
    void selectHallColumn(BitVector* digitalInputs);

private:
    QTableWidget* m_table;
    Kestrovaine* m_device;
};

#endif // HALLTABLE_H
