#ifndef FIRMWAREUPDATER_H
#define FIRMWAREUPDATER_H

#include <QObject>

class KestrovaineCom;
class QWidget;

// Updates a controller of the newest generation through its bootloader.
//
// Placeholder: updateFirmware() does nothing yet; the updater proper
// replaces this file. The interface is final.
class FirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    FirmwareUpdater(QWidget* parent, KestrovaineCom* link);
    ~FirmwareUpdater() override;

public slots:
    void updateFirmware();

private:
    QWidget* m_parentWidget;
    KestrovaineCom* m_link;
};

#endif // FIRMWAREUPDATER_H
