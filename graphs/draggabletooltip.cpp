#include "draggabletooltip.h"

#include <QVariant>
#include <QWidget>

#include "parameter.h"

DraggableTooltipManager::DraggableTooltipManager(QWidget* widget)
    : QObject(nullptr)
    , m_widget(widget)
{
}

DraggableTooltipManager::~DraggableTooltipManager() = default;

void DraggableTooltipManager::clearAll()
{
}

void DraggableTooltipManager::insertToolTipButton(QWidget* container, Parameter* parameter)
{
    if (!container || !parameter)
        return;
    QString id = QStringLiteral("p") + QString::number(parameter->getAddress());
    if (parameter->getType() == ParameterDefinition::TypeBitVector)
        id += QStringLiteral(":") + container->property("bit").toString();
    insertToolTipButton(container, id);
}

void DraggableTooltipManager::insertToolTipButton(QWidget*, QString)
{
}
