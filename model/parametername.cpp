/*
 * A list-widget item that carries a register address and a bit index, -1 for the whole register,
 * beside its text.
 */
#include "parametername.h"

#include <QListWidget>

ParameterName::ParameterName(QString text, int address, int bit, QListWidget* list)
    : QListWidgetItem(text, list, QListWidgetItem::Type), m_address(address), m_bit(bit)
{
}

ParameterName::~ParameterName() = default;

int ParameterName::getAddress() const { return m_address; }
int ParameterName::getBit() const { return m_bit; }
