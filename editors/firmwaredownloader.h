#ifndef FIRMWAREDOWNLOADER_H
#define FIRMWAREDOWNLOADER_H

#include <QObject>

class QWidget;

// Mirrors the server's default-parameter folders into the application-data
// folder.
//
// Placeholder: getFirmware() starts nothing yet; the downloader proper
// replaces this file. Constructor and getFirmware() are the final interface.
class FirmwareDownloader : public QObject
{
    Q_OBJECT

public:
    FirmwareDownloader(QWidget* parent, bool flag);
    ~FirmwareDownloader() override;

    // Starts one asynchronous download run and returns at once.
    void getFirmware();

private:
    bool m_flag;
};

#endif // FIRMWAREDOWNLOADER_H
