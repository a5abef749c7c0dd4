#ifndef KV_XMLTRANSLATOR_H
#define KV_XMLTRANSLATOR_H

#include <QObject>
#include <QString>

#include <functional>

#include "controllertype.h"

class Kestrovaine;
class QFile;
class QIODevice;
class QMessageBox;
class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

// Saves the register values held by the device model into XML parameter files
// ("ArrayOfSerializableParameter") and applies such files back to the
// parameter objects. An import only changes parameter objects; nothing is sent
// to the controller. An export only reads the values already held.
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
    enum ExportMode { ExportAll = 0, ExportMotor = 1, ExportController = 2 };

    // (parent widget, caption, start folder, filter) -> chosen name or empty.
    using FileNameHook = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    // Runs one modal box to its end.
    using MessageBoxHook = std::function<void(QMessageBox*)>;

    static const QString rootTag;
    static const QString rootTagAttr1Key;
    static const QString rootTagAttr1Value;
    static const QString rootTagAttr2Key;
    static const QString rootTagAttr2Value;
    static const QString parameterTag;
    static const QString addressTag;
    static const QString valueTag;
    static const QString notesTag;

    explicit XMLTranslator(Kestrovaine* device, QObject* parent = nullptr);
    ~XMLTranslator() override;

    // Opens a file chosen in the open dialog; null on cancel or failure.
    QXmlStreamReader* chooseFile(QString startFolder);
    // Creates a file chosen in the save dialog; null on cancel or failure.
    // The writer is freed, and its file closed, by finishExport().
    QXmlStreamWriter* chooseSaveFile();
    // Closes the file of a writer from chooseSaveFile(), reports write errors
    // in an "Error" box and frees the writer. True when the file was written.
    bool finishExport(QXmlStreamWriter* writer);

    // One reading pass over the reader's file, applying every value.
    void processFile(QXmlStreamReader* reader, bool level3Allowed);
    // Writes one whole document (mode: ExportMode).
    void writeParameterFile(QXmlStreamWriter* writer, bool includeLevel3, int mode);
    // Writes one whole document to a device, as the exports do (no dialog).
    bool exportToDevice(QIODevice* device, bool includeLevel3, int mode);
    // Applies a document from an open, seekable device as importFromXML(QString)
    // does: checked first, then two passes. False when nothing was applied.
    bool importFromDevice(QIODevice* device, bool level3Allowed);

    // Checks a whole document before anything of it is applied: well-formed
    // XML whose root element is "ArrayOfSerializableParameter" and that each
    // reading pass can read to its end. On failure, problem names it with
    // its line.
    static bool checkFile(QIODevice* device, QString* problem);

    // The Notes text of one register, as exports write it.
    QString notesFor(int address) const;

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
    QWidget* parentWidget() const;
    void runBox(QMessageBox* box);
    void showError(const QString& text, const QString& details = QString());
    // Checks the file, then applies it in two passes. False when the check
    // failed (reported in an "Error" box) and nothing was applied.
    bool applyFile(QIODevice* device, QXmlStreamReader* reader, bool level3Allowed);
    void closeImportFile(QXmlStreamReader* reader);
    void applyValue(int address, int value, bool level3Allowed, const ControllerType& type);

    Kestrovaine* m_device;
    QFile* m_importFile;
    QString m_exportFolder;
    QFile* m_exportFile;
    FileNameHook m_openFileNameHook;
    FileNameHook m_saveFileNameHook;
    MessageBoxHook m_messageBoxHook;
};

#endif // KV_XMLTRANSLATOR_H
