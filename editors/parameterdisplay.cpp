#include "parameterdisplay.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <cmath>

#include "displayrange.h"
#include "parameter.h"
#include "parametertext.h"
#include "typedvalueentry.h"
#include "ui_parameterdisplay.h"

namespace {

// Shows a value in the box without sending it anywhere. The range is widened
// first, so neither the range nor the value clamps what the register holds.
void showValue(QDoubleSpinBox* box, const Parameter* parameter, double value)
{
    const QSignalBlocker blocker(box);
    const std::pair<double, double> range = displayRangeHolding(parameter, value);
    if (box->minimum() != range.first || box->maximum() != range.second)
        box->setRange(range.first, range.second);
    if (std::isfinite(value))
        box->setValue(value);
}

} // namespace

ParameterDisplay::ParameterDisplay(Parameter* parameter, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ParameterDisplay)
{
    ui->setupUi(this);
    QDoubleSpinBox* box = ui->value;
    box->setDecimals(parameter->numDecimals());
    box->setSuffix(QStringLiteral(" ") + parameter->getUnits());
    // Typing changes nothing until Enter, leaving the box or a pause in the
    // typing; arrows act at once.
    TypedValueEntry::install(box);
    if (parameter->isWriteable()) {
        box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    } else {
        box->setReadOnly(true);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // Before the connections: the first value is only shown.
    showValue(box, parameter, parameter->getValue());

    connect(box, &QDoubleSpinBox::valueChanged, parameter, &Parameter::setValue);
    connect(parameter, &Parameter::displayChanged, box,
            [box, parameter](double value) { showValue(box, parameter, value); });

    ui->name->setText(ParameterText::marks(parameter) + parameter->getName());
    ui->addr->setText(ParameterText::addressText(parameter->getAddress()));
}

ParameterDisplay::~ParameterDisplay()
{
    delete ui;
}
