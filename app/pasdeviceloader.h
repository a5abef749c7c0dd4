#ifndef KV_PASDEVICELOADER_H
#define KV_PASDEVICELOADER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class XMLTranslator;

// Fills the pedal-sensor box of the PAS Setup tab with the parameter files of
// the folder "PAS" in the user's application-data folder, and applies the
// chosen file at once through the translator (access level 3 included).
//
// Item 0 of the box is a blank (" ", no data); every further item is labelled
// after its file name and carries the file name as data.
class PasDeviceLoader : public QObject
{
    Q_OBJECT

public:
    // The owner is not made the Qt parent: the loader lives until the process
    // ends. Connects the box's index change and reads the folder once.
    PasDeviceLoader(QObject* owner, QComboBox* box, XMLTranslator* translator);
    ~PasDeviceLoader() override;

    // Appends one item for a file name.
    void addDeviceToDropdown(QString fileName);

    // The folder that is listed.
    QString folder() const;
    // The entries found at the last refresh.
    QStringList fileNames() const;

    // The label shown for a file name: "_" becomes " ", ".xml" (any case,
    // anywhere) is removed.
    static QString labelFor(const QString& fileName);

public slots:
    void refreshPasDeviceList();
    void on_PAS_Device_Changed(int index);

private:
    QString m_folder;
    XMLTranslator* m_translator;
    QComboBox* m_box;
    QStringList m_fileNames;
};

#endif // KV_PASDEVICELOADER_H
