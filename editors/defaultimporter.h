#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class FirmwareDownloader;
class QComboBox;

namespace Ui {
class DefaultImporter;
}

// The Load Defaults dialog: offers the default parameter sets kept in the
// application-data folder in three groups (a motor by manufacturer and model,
// a controller configuration and a pedal-assist device). Apply asks for the
// chosen files to be applied with importFile(path), motor first, then
// controller, then PAS device (so the later file wins where two set the same
// register), and closes the dialog. The download button fetches the latest
// sets and refills the boxes when that succeeds; when no download server is
// configured it is disabled and the dialog says so.
//
// The dialog applies nothing itself: the main window connects importFile()
// to the parameter-file translator (which shows its own error boxes) and
// dataDownloaded() to the pedal-sensor preset list.
class DefaultImporter : public QDialog
{
    Q_OBJECT
public:
    explicit DefaultImporter(QWidget *parent);
    ~DefaultImporter() override;

    void initializeDropDowns();
    void getManufacturers();
    void getModels(const QString &manufacturer);

    FirmwareDownloader *downloader() const;

signals:
    // A chosen file is to be applied; emitted in the order of application.
    void importFile(const QString &path);
    // The boxes were refilled after a successful download.
    void dataDownloaded();

public slots:
    void manufacturerChanged(const QString &manufacturer);
    void applyButtonClicked();
    void downloadButtonClicked();
    void reloadBrands();
    void selectionChanged();

private:
    // Without a download server: the download button is disabled, and a
    // line in place of its hint says so and where the listed files are.
    void showNoServer();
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
    QList<QString> pasDeviceFiles;
};
