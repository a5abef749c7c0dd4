#include "enumparameterdisplay.h"

#include <QComboBox>
#include <QListView>
#include <QSignalBlocker>

#include "enumparameter.h"
#include "kvnumeric.h"
#include "parametertext.h"
#include "ui_enumparameterdisplay.h"

EnumParameterDisplay::EnumParameterDisplay(EnumParameter* parameter, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_EnumParameterDisplay)
    , m_parameter(parameter)
{
    ui->setupUi(this);
    QComboBox* box = ui->value;
    QListView* view = new QListView(box);
    box->setView(view);
    if (const QMap<int, QString>* defs = parameter->getEnumDefs()) {
        for (auto it = defs->cbegin(); it != defs->cend(); ++it)
            box->addItem(QLatin1Char('[') + QString::number(it.key()) + QLatin1Char(']') + it.value(), it.key());
    }
    // The drop-down list is as wide as its widest entry.
    view->setMinimumWidth(view->sizeHintForColumn(0));
    box->setEnabled(parameter->isWriteable());

    setDisplay(parameter->getValue());
    connect(box, &QComboBox::currentIndexChanged, this, &EnumParameterDisplay::setValue);
    connect(parameter, &Parameter::displayChanged, this, &EnumParameterDisplay::setDisplay);

    ui->name->setText(ParameterText::marks(parameter) + parameter->getName());
    ui->addr->setText(ParameterText::addressText(parameter->getAddress()));
}

EnumParameterDisplay::~EnumParameterDisplay()
{
    delete ui;
}

void EnumParameterDisplay::setValue(int index)
{
    // No current item names no key: there is nothing to store.
    if (index < 0 || index >= ui->value->count())
        return;
    const int key = ui->value->itemData(index).toInt();
    m_parameter->setValue(double(key));
    // Every view of the register, this row included, shows what the parameter
    // holds now: the key when it was taken, the old value when it was refused.
    emit m_parameter->valueChanged();
    emit m_parameter->displayChanged(m_parameter->getValue());
}

void EnumParameterDisplay::setDisplay(double value)
{
    const QSignalBlocker blocker(ui->value);
    ui->value->setCurrentIndex(ui->value->findData(KvNumeric::truncToInt(value)));
}
