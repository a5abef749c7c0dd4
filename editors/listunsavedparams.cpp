#include "listunsavedparams.h"

#include <QFontDatabase>
#include <QMap>
#include <QTextCursor>

#include "kestrovaine.h"
#include "parameter.h"
#include "ui_listunsavedparams.h"

namespace {

// Blanks appended while the text is at most (width - 1) long.
QString padded(const QString& text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

QString valueText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

ListUnsavedParams::ListUnsavedParams(Kestrovaine* device, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ListUnsavedParams)
    , m_device(device)
{
    ui->setupUi(this);

    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    ui->unsaved_list->setFontFamily(families.isEmpty() ? QString() : families.first());

    const QMap<int, int> unsaved = m_device->getUnsavedValues();
    const QMap<int, Parameter*> parameters = m_device->getAllParameters();

    ui->level_3_label->hide();
    bool level3 = false;
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        const Parameter* parameter = parameters.value(it.key());
        if (!parameter)
            continue;
        ui->unsaved_list->append(unsavedLine(m_device, it.key()));
        level3 = level3 || parameter->getLevel() == 3;
    }
    ui->unsaved_list->moveCursor(QTextCursor::Start);
    if (level3)
        ui->level_3_label->show();
}

ListUnsavedParams::~ListUnsavedParams()
{
    delete ui;
}

QString ListUnsavedParams::unsavedLine(const Kestrovaine* device, int registerAddress)
{
    const Parameter* parameter = device->getParameter(registerAddress);
    QString address = QString::number(parameter->getAddress());
    if (parameter->getLevel() == 3)
        address += QStringLiteral("³");
    const QString name = parameter->getName();
    // The controller's value as the controller holds it: a change of another
    // register's value that moves this one's scale or limits does not change
    // what the controller's value stands for.
    const double saved = device->controllerDisplayValue(registerAddress);
    return padded(address, 6) + padded(name, name.size() < 35 ? 35 : 48)
           + padded(valueText(saved), 6) + QStringLiteral("  --->  ")
           + padded(valueText(parameter->getValue()), 6) + parameter->getUnits();
}
