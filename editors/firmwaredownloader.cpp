#include "firmwaredownloader.h"

#include <QWidget>

FirmwareDownloader::FirmwareDownloader(QWidget* parent, bool flag)
    : QObject(parent)
    , m_flag(flag)
{
}

FirmwareDownloader::~FirmwareDownloader() = default;

void FirmwareDownloader::getFirmware()
{
}
