/*
 * Builds the dialog listing unsaved registers and keeps it current, one fixed-width text line per
 * register. The constructor loads a bundled monospaced font, lists once and connects the device's
 * state signals and every parameter's displayChanged() to relistSoon(). relistSoon() folds a burst
 * of signals into one relist() on the next event-loop turn. relist() takes the device's unsaved
 * values, formats a line per known register with unsavedLine() and redraws only when the lines
 * differ, keeping the scroll position.
 */
#include "listunsavedparams.h"

#include <QFontDatabase>
#include <QMap>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <utility>

#include "kestrovaine.h"
#include "parameter.h"
#include "ui_listunsavedparams.h"

namespace {

// Blanks appended while the text is at most (width - 1) long.
QString padded(const QString& text, int width)
{
    // Longer text is kept whole, so a long entry shifts the columns after it.
    return text.leftJustified(width, QLatin1Char(' '));
}

QString valueText(double value)
{
    // Up to six significant digits; for example, 1234567 becomes "1.23457e+06".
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
    // An empty family when the font did not load.
    m_fontFamily = families.isEmpty() ? QString() : families.first();
    ui->unsaved_list->setFontFamily(m_fontFamily);

    ui->level_3_label->hide();
    relist();
    ui->unsaved_list->moveCursor(QTextCursor::Start);

    // Every change of a register's mark, and of what the values shown stand
    // for (a change of scale, another controller's values in view).
    connect(m_device, &Kestrovaine::parameterIsOriginal, this, &ListUnsavedParams::relistSoon);
    connect(m_device, &Kestrovaine::validated, this, &ListUnsavedParams::relistSoon);
    connect(m_device, &Kestrovaine::editsPutAway, this, &ListUnsavedParams::relistSoon);
    connect(m_device, &Kestrovaine::anotherControllerIdentified, this, &ListUnsavedParams::relistSoon);
    connect(m_device, &Kestrovaine::replyStored, this, &ListUnsavedParams::relistSoon);
    const QMap<int, Parameter*> parameters = m_device->getAllParameters();
    for (Parameter* parameter : parameters)
        connect(parameter, &Parameter::displayChanged, this, &ListUnsavedParams::relistSoon);
}

void ListUnsavedParams::relistSoon()
{
    // exchange() sets the flag and returns its old value, so only the first signal before the
    // timer runs schedules a relist.
    if (std::exchange(m_relistPending, true))
        return;
    QTimer::singleShot(0, this, [this]() {
        m_relistPending = false;
        relist();
    });
}

void ListUnsavedParams::relist()
{
    const QMap<int, int> unsaved = m_device->getUnsavedValues();
    const QMap<int, Parameter*> parameters = m_device->getAllParameters();

    QStringList lines;
    bool level3 = false;
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        const Parameter* parameter = parameters.value(it.key());
        // Unsaved addresses without a parameter are left out.
        if (!parameter)
            continue;
        lines << unsavedLine(m_device, it.key());
        level3 = level3 || parameter->getLevel() == 3;
    }
    // Unchanged lines leave the text and its scroll position alone.
    if (lines == m_lines)
        return;
    m_lines = lines;

    QScrollBar* scroll = ui->unsaved_list->verticalScrollBar();
    const int scrolledTo = scroll->value();
    ui->unsaved_list->clear();
    ui->unsaved_list->setFontFamily(m_fontFamily);
    for (const QString& line : std::as_const(lines))
        ui->unsaved_list->append(line);
    // The scroll bar clamps the value to its new range if the list shrank.
    scroll->setValue(scrolledTo);
    ui->level_3_label->setVisible(level3);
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
    // For example, address 12 at level 3 becomes "12³" padded to 6 columns, and a 40-character
    // name takes 48 columns.
    return padded(address, 6) + padded(name, name.size() < 35 ? 35 : 48)
           + padded(valueText(saved), 6) + QStringLiteral("  --->  ")
           + padded(valueText(parameter->getValue()), 6) + parameter->getUnits();
}
