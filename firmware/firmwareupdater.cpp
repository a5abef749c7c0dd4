#include "firmwareupdater.h"

#include <QWidget>

FirmwareUpdater::FirmwareUpdater(QWidget* parent, KestrovaineCom* link)
    : QObject(parent)
    , m_parentWidget(parent)
    , m_link(link)
{
}

FirmwareUpdater::~FirmwareUpdater() = default;

void FirmwareUpdater::updateFirmware()
{
}
