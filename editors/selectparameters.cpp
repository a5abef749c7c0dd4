#include "selectparameters.h"

#include <QListWidget>
#include <QMap>

#include "kestrovaine.h"
#include "parametername.h"
#include "parametertext.h"
#include "ui_selectparameters.h"

SelectParameters::SelectParameters(Kestrovaine* device, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SelectParameters)
    , m_device(device)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    fillByName();
    m_sortedByName = true;

    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->done, &QPushButton::clicked, this, &SelectParameters::signalParametersAndClose);
    connect(ui->sort_name, &QPushButton::clicked, this, &SelectParameters::sort_by_name);
    connect(ui->sort_address, &QPushButton::clicked, this, &SelectParameters::sort_by_address);
    connect(ui->search_params, &QLineEdit::textEdited, this, &SelectParameters::searchParameters);
    connect(ui->paramList, &QListWidget::itemDoubleClicked, this, &SelectParameters::parameterDoubleClicked);
}

SelectParameters::~SelectParameters()
{
    delete ui;
}

QString SelectParameters::nameOrderText(const QString& marks, const QString& name, int address)
{
    return marks + name + QStringLiteral(", Addr: ") + QString::number(address);
}

QString SelectParameters::addressOrderText(const QString& marks, const QString& name, int address)
{
    return QString::number(address) + marks + QLatin1Char('\t') + name;
}

QString SelectParameters::marksOf(int address) const
{
    return ParameterText::marks(m_device->getParameter(address));
}

void SelectParameters::fillByName()
{
    const QMap<QString, std::pair<int, int> > names = m_device->getAllNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int address = it.value().first;
        new ParameterName(nameOrderText(marksOf(address), it.key(), address), address, it.value().second,
                          ui->paramList);
    }
}

void SelectParameters::fillByAddress()
{
    const QMap<QString, std::pair<int, int> > names = m_device->getAllNames();
    QMap<std::pair<int, int>, QString> byAddress;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        byAddress.insert(it.value(), it.key());
    for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it) {
        const int address = it.key().first;
        new ParameterName(addressOrderText(marksOf(address), it.value(), address), address, it.key().second,
                          ui->paramList);
    }
}

void SelectParameters::sort_by_name()
{
    if (m_sortedByName)
        return;
    ui->paramList->clear();
    fillByName();
    m_sortedByName = true;
    searchParameters(ui->search_params->text());
}

void SelectParameters::sort_by_address()
{
    if (!m_sortedByName)
        return;
    ui->paramList->clear();
    fillByAddress();
    m_sortedByName = false;
    searchParameters(ui->search_params->text());
}

void SelectParameters::searchParameters(const QString& text)
{
    const bool filter = text.size() > 1;
    for (int row = 0; row < ui->paramList->count(); ++row) {
        QListWidgetItem* item = ui->paramList->item(row);
        item->setHidden(filter && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

void SelectParameters::signalParametersAndClose()
{
    QList<std::pair<int, int> > chosen;
    const QList<QListWidgetItem*> items = ui->paramList->selectedItems();
    for (QListWidgetItem* item : items) {
        if (const ParameterName* line = dynamic_cast<const ParameterName*>(item))
            chosen.append(std::make_pair(line->getAddress(), line->getBit()));
    }
    emit selectedParameters(chosen);
    close();
}

void SelectParameters::parameterDoubleClicked(QListWidgetItem* item)
{
    const ParameterName* line = dynamic_cast<const ParameterName*>(item);
    if (!line)
        return;
    emit selectedParameters(QList<std::pair<int, int> >{std::make_pair(line->getAddress(), line->getBit())});
    close();
}
