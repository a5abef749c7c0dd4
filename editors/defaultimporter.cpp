/*
 * Fills four combo boxes from the default-set folders in the application-data folder. The
 * top-level entries are manufacturers, except the Controller and PAS folders, which feed their own
 * boxes; each manufacturer's folder feeds the model box. Each box starts with a placeholder, and
 * any text containing that placeholder counts as no choice. Apply becomes enabled as soon as any
 * box has a real choice. On apply, one path is emitted for each chosen box, motor, then
 * controller, then PAS. After a successful download the lists are rebuilt and the previous
 * manufacturer is selected again if it still exists.
 */
#include "defaultimporter.h"
#include "ui_defaultimporter.h"

#include <QComboBox>
#include <QDir>

#include "defaultsets.h"
#include "firmwaredownloader.h"

namespace {

// Each placeholder is item 0 of its box; isChosen treats any text containing it as unchosen.
const QString MANUFACTURER_PLACEHOLDER = QStringLiteral("<Select Manufacturer>");
const QString MODEL_PLACEHOLDER = QStringLiteral("<Select Model>");
const QString CONTROLLER_PLACEHOLDER = QStringLiteral("<Select Controller>");
const QString PAS_PLACEHOLDER = QStringLiteral("<Select PAS Device>");
// These folders in the data folder hold controller and PAS sets, so getManufacturers removes them
// from the manufacturer list.
const QString CONTROLLER_FOLDER = QStringLiteral("Controller");
const QString PAS_FOLDER = QStringLiteral("PAS");

} // namespace

DefaultImporter::DefaultImporter(QWidget *parent)
    : QDialog(parent),
      ui(new Ui::DefaultImporter),
      dataFolder(DefaultSets::dataFolder()),
      firmwareDownloader(nullptr)
{
    ui->setupUi(this);
    firmwareDownloader = new FirmwareDownloader(this, false);

    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->manufacturerBox, &QComboBox::currentTextChanged, this, &DefaultImporter::manufacturerChanged);
    connect(ui->applyButton, &QPushButton::clicked, this, &DefaultImporter::applyButtonClicked);
    connect(ui->downloadButton, &QPushButton::clicked, this, &DefaultImporter::downloadButtonClicked);
    connect(ui->modelBox, &QComboBox::currentTextChanged, this, &DefaultImporter::selectionChanged);
    connect(ui->controllerBox, &QComboBox::currentTextChanged, this, &DefaultImporter::selectionChanged);
    connect(ui->pasBox, &QComboBox::currentTextChanged, this, &DefaultImporter::selectionChanged);

    // Without a server, only downloading is blocked; the local lists are still filled below.
    if (!DefaultSets::serverConfigured())
        showNoServer();

    // Without a known application-data folder there is nothing to list; the
    // working directory is never taken in its place.
    if (!dataFolder.isEmpty() && QDir(dataFolder).exists())
        getManufacturers();
    else
        initializeDropDowns();
}

DefaultImporter::~DefaultImporter()
{
    delete firmwareDownloader;
    delete ui;
}

void DefaultImporter::showNoServer()
{
    QString text = QStringLiteral("No download server is configured (setting \"downloadServer\" in "
                                  "resources/preferences.ini), so the latest defaults cannot be downloaded.");
    if (!dataFolder.isEmpty())
        text += QStringLiteral(" The lists show the default files already in \"%1\".")
                    .arg(QDir::toNativeSeparators(QDir(dataFolder).absolutePath()));
    ui->label_3->hide();
    ui->noServerLabel->setText(text);
    ui->noServerLabel->show();
    ui->downloadButton->setEnabled(false);
}

FirmwareDownloader *DefaultImporter::downloader() const
{
    return firmwareDownloader;
}

void DefaultImporter::fill(QComboBox *box, const QList<QString> &items)
{
    box->clear();
    box->addItems(items);
}

bool DefaultImporter::isChosen(const QComboBox *box, const QString &placeholder)
{
    // Matching uses contains, so an entry whose name includes the placeholder text also counts as
    // not chosen.
    return !box->currentText().contains(placeholder);
}

QList<QString> DefaultImporter::entriesOf(const QString &placeholder, const QString &folder) const
{
    // The placeholder always comes first. An empty folder argument lists the data folder itself,
    // and a missing folder leaves just the placeholder. Entries are sorted by name, ignoring case.
    QList<QString> items{ placeholder };
    if (dataFolder.isEmpty())
        return items;
    const QDir dir(folder.isEmpty() ? dataFolder : QDir(dataFolder).filePath(folder));
    if (dir.exists())
        items += dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    return items;
}

QString DefaultImporter::pathOf(const QString &folder, const QString &file) const
{
    // For example, data folder "/data", folder "PAS" and file "p.xml" give "/data/PAS/p.xml".
    return QDir(dataFolder).absolutePath() + QLatin1Char('/') + folder + QLatin1Char('/') + file;
}

void DefaultImporter::initializeDropDowns()
{
    manufacturers = { MANUFACTURER_PLACEHOLDER };
    models = { MODEL_PLACEHOLDER };
    controllers = { CONTROLLER_PLACEHOLDER };
    pasDeviceFiles = { PAS_PLACEHOLDER };
    fill(ui->manufacturerBox, manufacturers);
    fill(ui->modelBox, models);
    fill(ui->controllerBox, controllers);
    fill(ui->pasBox, pasDeviceFiles);
    // With only placeholders in the boxes there is nothing to apply.
    ui->applyButton->setEnabled(false);
}

void DefaultImporter::getManufacturers()
{
    if (dataFolder.isEmpty()) {
        initializeDropDowns();
        return;
    }
    // The folder is created if absent, so later downloads have somewhere to land.
    QDir().mkpath(dataFolder);

    manufacturers = entriesOf(MANUFACTURER_PLACEHOLDER, QString());
    manufacturers.removeOne(PAS_FOLDER);

    // The PAS box is filled before the manufacturer box, so its contents are ready when the
    // manufacturer box's change signals start model refreshes.
    pasDeviceFiles = entriesOf(PAS_PLACEHOLDER, PAS_FOLDER);
    fill(ui->pasBox, pasDeviceFiles);

    manufacturers.removeOne(CONTROLLER_FOLDER);
    controllers = entriesOf(CONTROLLER_PLACEHOLDER, CONTROLLER_FOLDER);
    fill(ui->controllerBox, controllers);

    fill(ui->manufacturerBox, manufacturers);
    // first() is the placeholder, so the model box starts with just its placeholder.
    getModels(manufacturers.first());
}

void DefaultImporter::manufacturerChanged(const QString &manufacturer)
{
    getModels(manufacturer);
}

void DefaultImporter::getModels(const QString &manufacturer)
{
    ui->modelBox->clear();
    models = { MODEL_PLACEHOLDER };
    // Only names the data folder itself lists lead to a folder of models.
    if (manufacturers.contains(manufacturer) && manufacturer != MANUFACTURER_PLACEHOLDER)
        models = entriesOf(MODEL_PLACEHOLDER, manufacturer);
    ui->modelBox->addItems(models);
}

void DefaultImporter::selectionChanged()
{
    // Apply is enabled if any one of the three boxes holds a real entry.
    ui->applyButton->setEnabled(isChosen(ui->modelBox, MODEL_PLACEHOLDER)
                                || isChosen(ui->controllerBox, CONTROLLER_PLACEHOLDER)
                                || isChosen(ui->pasBox, PAS_PLACEHOLDER));
}

void DefaultImporter::applyButtonClicked()
{
    // The emission order sets the application order, so a controller or PAS file overrides a motor
    // file where they share registers.
    if (isChosen(ui->modelBox, MODEL_PLACEHOLDER))
        emit importFile(pathOf(ui->manufacturerBox->currentText(), ui->modelBox->currentText()));
    if (isChosen(ui->controllerBox, CONTROLLER_PLACEHOLDER))
        emit importFile(pathOf(CONTROLLER_FOLDER, ui->controllerBox->currentText()));
    if (isChosen(ui->pasBox, PAS_PLACEHOLDER))
        emit importFile(pathOf(PAS_FOLDER, ui->pasBox->currentText()));
    close();
}

void DefaultImporter::downloadButtonClicked()
{
    // The connection is made per click and removed again in reloadBrands, so only the download
    // started here refreshes the lists.
    connect(firmwareDownloader, &FirmwareDownloader::updateSuccess, this, &DefaultImporter::reloadBrands);
    firmwareDownloader->getFirmware();
}

void DefaultImporter::reloadBrands()
{
    disconnect(firmwareDownloader, &FirmwareDownloader::updateSuccess, this, &DefaultImporter::reloadBrands);
    // getManufacturers refills the box, so the current manufacturer is saved first and looked up
    // again afterwards.
    const QString remembered = ui->manufacturerBox->currentText();
    getManufacturers();
    const int index = ui->manufacturerBox->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A manufacturer that has disappeared falls back to index 0, the placeholder.
    ui->manufacturerBox->setCurrentIndex(index >= 0 ? index : 0);
    emit dataDownloaded();
}
