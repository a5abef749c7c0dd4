#include "pathcombobox.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

PathComboBox::PathComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The drop-down list is as wide as its longest path; were it held
    // narrower, its paths too keep their file names.
    view()->setTextElideMode(Qt::ElideMiddle);
    QAbstractItemModel* items = model();
    connect(items, &QAbstractItemModel::rowsInserted, this, &PathComboBox::fitWidth);
    connect(items, &QAbstractItemModel::rowsRemoved, this, &PathComboBox::fitWidth);
    connect(items, &QAbstractItemModel::modelReset, this, &PathComboBox::fitWidth);
    connect(items, &QAbstractItemModel::dataChanged, this, &PathComboBox::fitWidth);
    connect(this, &QComboBox::currentTextChanged, this, &PathComboBox::updateToolTip);
}

void PathComboBox::setHelpToolTip(const QString& help)
{
    m_help = help;
    updateToolTip();
}

QString PathComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label one pixel in from each side of the field.
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, qMax(0, field.width() - 2));
}

void PathComboBox::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PathComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    emit resized();
}

void PathComboBox::fitWidth()
{
    // Held within the minimum and maximum width by resize itself.
    resize(sizeHint().width(), height());
}

void PathComboBox::updateToolTip()
{
    const QString path = currentText();
    setToolTip(path.isEmpty() ? m_help : QStringLiteral("<p>") + path.toHtmlEscaped() + QStringLiteral("</p>") + m_help);
}
