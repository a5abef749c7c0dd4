#ifndef KV_XMLTRANSLATOR_H
#define KV_XMLTRANSLATOR_H

#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

#include "parameterfile.h"

class Kestrovaine;
class QFile;
class QWidget;

// The menu side of XML parameter files: the file dialogs, the warnings around
// level-3 imports, the choice of export type and the error boxes. Reading and
// writing the files themselves is ParameterFileReader's and
// ParameterFileWriter's work (model/parameterfile.h). An import only changes
// parameter objects; nothing is sent to the controller. An export only reads
// the values already held.
//
// Every dialog goes through two replaceable hooks, so that the whole
// interaction can run without a person in front of the screen: the file-name
// hooks stand in for QFileDialog, the box hook runs each QMessageBox (by
// default with exec()); the caller sees the answer as the box's clicked
// button.
class XMLTranslator : public QObject
{
    Q_OBJECT

public:
    // Selection of the writing operation.
    enum ExportMode {
        ExportAll = ParameterFile::ExportAll,
        ExportMotor = ParameterFile::ExportMotor,
        ExportController = ParameterFile::ExportController
    };

    // (parent widget, caption, start folder, filter) -> chosen name or empty.
    using FileNameHook = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    // Runs one modal box to its end.
    using MessageBoxHook = std::function<void(QMessageBox*)>;

    explicit XMLTranslator(Kestrovaine* device, QObject* parent = nullptr);
    ~XMLTranslator() override;

    // After an advanced import: when a level-3 register is now unsaved, a
    // box offers to restore all first-read values or the level-3 ones. The
    // level-3 restore takes back, with the level-3 values, what their limits
    // did to the other registers during the import.
    void display_level_3_import_warning();

    QString exportFolder() const;

    void setOpenFileNameHook(FileNameHook hook);
    void setSaveFileNameHook(FileNameHook hook);
    void setMessageBoxHook(MessageBoxHook hook);

signals:
    void dialogOpened(bool open);

public slots:
    void importFromXML();
    void advanced_importFromXML();
    void exportToXML();
    void technican_exportToXML();
    void importFromXML(QString path);

private:
    // Opens a file chosen in the open dialog; null on cancel or failure. The
    // file stays the translator's until closeImportFile().
    QFile* chooseFile(const QString& startFolder);
    void closeImportFile();
    // Creates a file chosen in the save dialog; null on cancel or failure.
    QFile* chooseSaveFile();
    // Closes the file from chooseSaveFile(), reports a failed write (written
    // false, or the file's own error) in an "Error" box and frees the file.
    // True when the file was written.
    bool finishExport(bool written);
    // Asks for the file and writes the export into it.
    void writeExport(bool includeLevel3, ParameterFile::ExportMode mode);

    QWidget* parentWidget() const;
    void runBox(QMessageBox* box);
    void showError(const QString& text, const QString& details = QString());
    // A parentless box with Yes and Cancel (the default); true for Yes.
    bool askToProceed(const QString& title, QMessageBox::Icon icon, const QString& text, const QString& details);
    // Checks the file, then applies its values together. False when the check
    // failed (reported in an "Error" box) and nothing was applied.
    bool applyFile(QFile* file, bool level3Allowed, QMap<int, int>* applied = nullptr);
    // The raw values of the registers an import may change or move.
    QMap<int, int> writeableValues() const;
    // For the level-3 restore after an import: the registers of other levels
    // that the file holds, at the file's values, and those whose value the
    // import's limits moved, at their values before the import.
    QMap<int, int> otherValuesOfImport() const;

    Kestrovaine* m_device;
    QFile* m_importFile;
    QString m_exportFolder;
    QFile* m_exportFile;
    FileNameHook m_openFileNameHook;
    FileNameHook m_saveFileNameHook;
    MessageBoxHook m_messageBoxHook;
    // The advanced import the level-3 warning follows: the raw values before
    // it and the values the file applied.
    QMap<int, int> m_valuesBeforeImport;
    QMap<int, int> m_importedValues;
};

#endif // KV_XMLTRANSLATOR_H
