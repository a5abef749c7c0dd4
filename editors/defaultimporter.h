#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class FirmwareDownloader;
class PasDeviceLoader;
class QComboBox;
class XMLTranslator;

namespace Ui {
class DefaultImporter;
}

// The Load Defaults dialog: offers the default parameter sets kept in the
// application-data folder in three groups (a motor by manufacturer and model,
// a controller configuration and a pedal-assist device). Apply loads the
// chosen files through the parameter-file translator, motor first, then
// controller, then PAS device (so the later file wins where two set the same
// register), and closes the dialog. The download button fetches the latest
// sets and refills the boxes when that succeeds.
class DefaultImporter : public QDialog
{
    Q_OBJECT
public:
    DefaultImporter(QWidget *parent, XMLTranslator *translator, PasDeviceLoader *pasDevices);
    ~DefaultImporter() override;

    void initializeDropDowns();
    void getManufacturers();
    void getModels(const QString &manufacturer);

    FirmwareDownloader *downloader() const;

signals:
    // The boxes were refilled after a successful download.
    void dataDownloaded();

public slots:
    void manufacturerChanged(const QString &manufacturer);
    void applyButtonClicked();
    void downloadButtonClicked();
    void reloadBrands();
    void selectionChanged();

private:
    // The placeholder followed by the entries of a folder of the data folder.
    QList<QString> entriesOf(const QString &placeholder, const QString &folder) const;
    static void fill(QComboBox *box, const QList<QString> &items);
    static bool isChosen(const QComboBox *box, const QString &placeholder);
    QString pathOf(const QString &folder, const QString &file) const;

    Ui::DefaultImporter *ui;
    QString dataFolder;
    QList<QString> manufacturers;
    QList<QString> models;
    QList<QString> controllers;
    FirmwareDownloader *firmwareDownloader;
    XMLTranslator *translator;
    PasDeviceLoader *pasDevices;
    QList<QString> pasDeviceFiles;
};
