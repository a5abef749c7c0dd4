#include "assistlevelchart.h"

AssistLevelChart::AssistLevelChart(QObject* parent, QWidget* container, Kestrovaine* device)
    : QObject(parent)
    , m_container(container)
    , m_device(device)
{
}

AssistLevelChart::~AssistLevelChart() = default;

void AssistLevelChart::toggleMode(bool torqueMode)
{
    m_torqueMode = torqueMode;
}

void AssistLevelChart::setNumLevels(int levels)
{
    m_levels = levels;
    toggleMode(m_torqueMode);
}
