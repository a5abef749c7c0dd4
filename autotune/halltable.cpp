#include "halltable.h"

HallTable::HallTable(QObject* parent, QTableWidget* table, Kestrovaine* device)
    : QObject(parent)
    , m_table(table)
    , m_device(device)
{
}

HallTable::~HallTable() = default;

void HallTable::calculateHallTable()
{
}

void HallTable::selectHallColumn(BitVector*)
{
}
