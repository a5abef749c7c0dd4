/*
 * Shows one bit of a bit-vector register as a check box in a custom-editor row. Ticking or
 * clearing the box sets or clears that bit in the register, then announces the register's new
 * value. Every row bound to the same register hears that announcement and re-reads its own bit.
 * The register's write permission decides whether the box can be changed.
 */
#include "bitparameterdisplay.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "bitvector.h"
#include "parametertext.h"
#include "ui_bitparameterdisplay.h"

BitParameterDisplay::BitParameterDisplay(BitVector* parameter, int bit, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_BitParameterDisplay)
    , m_parameter(parameter)
    , m_bit(bit)
{
    ui->setupUi(this);
    ui->value->setEnabled(parameter->isWriteable());
    setDisplay(parameter->getValue());
    // User clicks flow through setValue into the register; register changes come back through
    // setDisplay.
    connect(ui->value, &QCheckBox::stateChanged, this, &BitParameterDisplay::setValue);
    connect(parameter, &Parameter::displayChanged, this, &BitParameterDisplay::setDisplay);

    const QMap<int, QString>* defs = parameter->getBitDefs();
    // A register without bit definitions, or with none for this bit, gets an empty bit text.
    const QString bitText = defs ? defs->value(bit) : QString();
    ui->name->setText(ParameterText::marks(parameter)
                      + ParameterText::bitName(parameter->getName(), bit, bitText));
    ui->addr->setText(ParameterText::addressText(parameter->getAddress()));
}

BitParameterDisplay::~BitParameterDisplay()
{
    delete ui;
}

void BitParameterDisplay::setValue(int state)
{
    if (state == Qt::Checked)
        m_parameter->setBit(m_bit);
    else if (state == Qt::Unchecked)
        m_parameter->unsetBit(m_bit);
    // The whole register's value goes out with displayChanged, so rows for other bits of the same
    // register also refresh from it.
    emit m_parameter->valueChanged();
    emit m_parameter->displayChanged(m_parameter->getValue());
}

void BitParameterDisplay::setDisplay(double)
{
    // Without the blocker, setChecked would emit stateChanged and call setValue again, writing the
    // bit and re-emitting the signals in a loop.
    const QSignalBlocker blocker(ui->value);
    ui->value->setChecked(m_parameter->getBit(m_bit) != 0);
}
