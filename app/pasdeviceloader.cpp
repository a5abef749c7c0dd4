/*
 * Lists the entries of the "PAS" folder under the application-data location into the combo box,
 * after a blank item 0. Each item shows a label made from its file name and keeps the file name as
 * data. Picking any item other than the blank passes that file's full path to the translator's
 * import.
 */
#include "pasdeviceloader.h"

#include <QComboBox>
#include <QDir>
#include <QStandardPaths>

#include "xmltranslator.h"

PasDeviceLoader::PasDeviceLoader(QObject* owner, QComboBox* box, XMLTranslator* translator)
    : QObject(nullptr),
      m_folder(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath()
               + QDir::separator() + QStringLiteral("PAS")),
      m_translator(translator),
      m_box(box)
{
    Q_UNUSED(owner);
    if (m_box)
        connect(m_box, SIGNAL(currentIndexChanged(int)), this, SLOT(on_PAS_Device_Changed(int)));
    refreshPasDeviceList();
}

PasDeviceLoader::~PasDeviceLoader() = default;

QString PasDeviceLoader::folder() const
{
    return m_folder;
}

QStringList PasDeviceLoader::fileNames() const
{
    return m_fileNames;
}

QString PasDeviceLoader::labelFor(const QString& fileName)
{
    QString label = fileName;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    // For example, "Cadence_Sensor.xml" becomes "Cadence Sensor".
    label.remove(QStringLiteral(".xml"), Qt::CaseInsensitive);
    return label;
}

void PasDeviceLoader::refreshPasDeviceList()
{
    QDir dir(m_folder);
    // A missing folder leaves both the list and the box as they were.
    if (!dir.exists())
        return;

    m_fileNames.clear();
    // The directory's default filter and sort: every entry that is not
    // hidden, by name without regard to case.
    m_fileNames = dir.entryList();
    m_fileNames.removeAll(QStringLiteral("."));
    m_fileNames.removeAll(QStringLiteral(".."));
    // An empty folder clears the list but leaves the box's old items.
    if (m_fileNames.isEmpty() || !m_box)
        return;

    m_box->clear();
    m_box->insertItem(0, QStringLiteral(" "));
    for (const QString& name : std::as_const(m_fileNames))
        addDeviceToDropdown(name);
}

void PasDeviceLoader::addDeviceToDropdown(QString fileName)
{
    if (m_box)
        m_box->addItem(labelFor(fileName), fileName);
}

void PasDeviceLoader::on_PAS_Device_Changed(int index)
{
    // Index 0 is the blank item, and -1 is what the box reports while it is emptied, so neither
    // imports anything.
    if (index <= 0 || !m_box || !m_translator)
        return;
    const QString fileName = m_box->currentData().toString();
    m_translator->importFromXML(m_folder + QDir::separator() + fileName);
}
