/*
 * Runs a dialog that collects rows for any register, enum register or single bit picked in a
 * SelectParameters window, and keeps one list of keys for each kind. Adding a row first checks
 * that list for a duplicate. It then builds the matching display widget and wraps it with a remove
 * button above the trailing spacer. It registers a tooltip button for it and records the key.
 * Removing a row deletes its container and drops the key. After each add batch or removal, the
 * legend labels for level-3 and dependent registers are recomputed from the remaining keys.
 */
#include "customparameteredit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "bitparameterdisplay.h"
#include "bitvector.h"
#include "draggabletooltip.h"
#include "enumparameter.h"
#include "enumparameterdisplay.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterdisplay.h"
#include "selectparameters.h"
#include "ui_customparameteredit.h"

CustomParameterEdit::CustomParameterEdit(Kestrovaine* device, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_CustomParameterEdit)
    , m_device(device)
    , m_tooltips(nullptr)
{
    ui->setupUi(this);
    // The manager is parented to the dialog, and every row gets a tooltip button from it.
    m_tooltips = new DraggableTooltipManager(this, this);

    // Rows stack from the top, above a spacer that takes the rest.
    QVBoxLayout* rows = new QVBoxLayout(ui->parameterList);
    // The spacer must stay the last item, because insertRow inserts each new row at count() - 1.
    rows->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));

    connect(ui->addParameters, &QPushButton::clicked, this, &CustomParameterEdit::showParameters);
    connect(ui->done, &QPushButton::clicked, this, &CustomParameterEdit::closeEditor);
    // Done closes the dialog and also removes any tooltips left open.
    connect(ui->done, &QPushButton::clicked, m_tooltips, &DraggableTooltipManager::clearAll);
    connect(ui->write, &QPushButton::clicked, this, &CustomParameterEdit::write);
    connect(ui->read, &QPushButton::clicked, this, &CustomParameterEdit::read);
    // No write-all before a read-all has succeeded.
    connect(m_device, &Kestrovaine::validated, ui->write, &QPushButton::setEnabled);

    ui->level_3_note->hide();
    ui->level_3_label->hide();
    ui->dependent_label->hide();
    // Write starts disabled until the device is valid; after that, each validated signal switches
    // it on or off.
    if (!m_device->isValid())
        ui->write->setEnabled(false);
}

CustomParameterEdit::~CustomParameterEdit()
{
    m_tooltips->clearAll();
    delete ui;
}

void CustomParameterEdit::closeEditor()
{
    done(QDialog::Accepted);
}

void CustomParameterEdit::showParameters()
{
    SelectParameters* picker = new SelectParameters(m_device, this);
    connect(picker, &SelectParameters::selectedParameters, this, &CustomParameterEdit::addSelectedParameters);
    picker->show();
}

void CustomParameterEdit::addSelectedParameters(QList<std::pair<int, int> > parameters)
{
    // An empty pick changes nothing, so the legend is not recomputed.
    if (parameters.isEmpty())
        return;
    for (const std::pair<int, int>& entry : parameters) {
        Parameter* parameter = m_device->getParameter(entry.first);
        if (!parameter)
            continue;
        // A bit index of -1 means the whole register; for example (address, 3) makes a row for bit
        // 3 alone.
        if (entry.second != -1)
            addBitParameter(parameter, entry.second);
        else if (parameter->getType() == ParameterDefinition::TypeEnum)
            addEnumParameter(parameter);
        else
            addParameter(parameter);
    }
    check_for_level_3_and_dependent();
}

void CustomParameterEdit::addParameter(Parameter* parameter)
{
    const int address = parameter->getAddress();
    // A register that already has a numeric row is not added twice.
    if (m_numeric.contains(address))
        return;
    ParameterDisplay* row = new ParameterDisplay(parameter, nullptr);
    // The remove callback captures only the key, so it can drop the entry after the row widget is
    // gone.
    insertRow(row, [this, address] { removeParameter(address); });
    m_tooltips->insertToolTipButton(row, address);
    m_numeric.append(address);
}

void CustomParameterEdit::addEnumParameter(Parameter* parameter)
{
    // A register that is not an EnumParameter gets no row.
    EnumParameter* coded = dynamic_cast<EnumParameter*>(parameter);
    const int address = parameter->getAddress();
    if (!coded || m_enums.contains(address))
        return;
    EnumParameterDisplay* row = new EnumParameterDisplay(coded, nullptr);
    insertRow(row, [this, address] { removeEnumParameter(address); });
    m_tooltips->insertToolTipButton(row, address);
    m_enums.append(address);
}

void CustomParameterEdit::addBitParameter(Parameter* parameter, int bit)
{
    BitVector* bits = dynamic_cast<BitVector*>(parameter);
    // Bit rows are keyed by address and bit, so two bits of one register can each have their own
    // row.
    const std::pair<int, int> key(parameter->getAddress(), bit);
    if (!bits || m_bits.contains(key))
        return;
    BitParameterDisplay* row = new BitParameterDisplay(bits, bit, nullptr);
    insertRow(row, [this, key] { removeBitParameter(key.first, key.second); });
    m_tooltips->insertToolTipButton(row, key.first, key.second);
    m_bits.append(key);
}

void CustomParameterEdit::insertRow(QWidget* row, const std::function<void()>& remove)
{
    QPushButton* removeButton = new QPushButton();
    removeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    removeButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    removeButton->setAutoDefault(false);

    QHBoxLayout* layout = new QHBoxLayout();
    layout->addWidget(row);
    layout->addWidget(removeButton);
    layout->setContentsMargins(0, 0, 8, 0);
    QWidget* container = new QWidget();
    container->setLayout(layout);

    // The container, with the row inside it, is deleted after the click handler returns; the
    // callback then drops the key and refreshes the legend.
    connect(removeButton, &QPushButton::clicked, container, &QObject::deleteLater);
    connect(removeButton, &QPushButton::clicked, this, remove);

    // This relies on the QVBoxLayout the constructor placed on parameterList.
    QVBoxLayout* rows = static_cast<QVBoxLayout*>(ui->parameterList->layout());
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    // With two rows and the spacer, count() is 3, so the new row goes in at index 2, just above
    // the spacer.
    rows->insertWidget(rows->count() - 1, container);
}

void CustomParameterEdit::removeParameter(int address)
{
    m_numeric.removeOne(address);
    check_for_level_3_and_dependent();
}

void CustomParameterEdit::removeEnumParameter(int address)
{
    m_enums.removeOne(address);
    check_for_level_3_and_dependent();
}

void CustomParameterEdit::removeBitParameter(int address, int bit)
{
    m_bits.removeOne(std::make_pair(address, bit));
    check_for_level_3_and_dependent();
}

void CustomParameterEdit::check_for_level_3_and_dependent()
{
    // Bit rows add their register's address, so one register may appear more than once; this is
    // harmless because the flags are only ORed.
    QList<int> addresses = m_numeric + m_enums;
    for (const std::pair<int, int>& bit : m_bits)
        addresses.append(bit.first);
    bool level3 = false;
    bool dependent = false;
    for (int address : addresses) {
        const Parameter* parameter = m_device->getParameter(address);
        // Addresses the device no longer resolves are skipped.
        if (!parameter)
            continue;
        level3 = level3 || parameter->getLevel() == 3;
        dependent = dependent || parameter->getType() == ParameterDefinition::TypeDependent;
    }
    ui->level_3_note->setVisible(level3);
    ui->level_3_label->setVisible(level3);
    ui->dependent_label->setVisible(dependent);
}
