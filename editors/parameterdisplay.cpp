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

// A row's box reaches this far, so that any number a user means can be typed
// and the register's own limits decide what it becomes; a signed register's
// box reaches below zero.
constexpr double ROW_MAXIMUM = 65535.0;
constexpr double SIGNED_ROW_MINIMUM = -9999.0;

// Shows a value in the box without sending it anywhere. The range is widened
// first, so neither the range nor the value clamps what the register holds;
// a number being typed stays in the box's text.
void showValue(QDoubleSpinBox* box, const Parameter* parameter, double value)
{
    const QSignalBlocker blocker(box);
    TypedValueEntry::keepingTypedText(box, [box, parameter, value]() {
        const double low = parameter->isSigned() ? SIGNED_ROW_MINIMUM : 0.0;
        const std::pair<double, double> range = entryRange(parameter, { low, ROW_MAXIMUM }, value);
        if (box->minimum() != range.first || box->maximum() != range.second)
            box->setRange(range.first, range.second);
        if (std::isfinite(value))
            box->setValue(value);
    });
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
    // Typing changes nothing until the entry ends (Enter, leaving the box);
    // arrows act at once.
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
