/*
 * Runs the user's side of XML parameter files: it asks for file names, opens or creates the files,
 * hands them to ParameterFileReader or ParameterFileWriter, and reports failures in "Error" boxes.
 * Each file-name dialog and each QMessageBox goes through its hook when one is set, and
 * dialogOpened(true) and dialogOpened(false) bracket the file dialogs and the replace prompt. An
 * advanced import takes a snapshot of the writeable registers' raw values before reading and
 * records what the file applied, so that the level-3 warning after it can work out which other
 * registers to reinstate; both maps are cleared once that warning is done. An export keeps its
 * file in m_exportFile from chooseSaveFile() until finishExport() closes and frees it.
 */
#include "xmltranslator.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QWidget>

#include "kestrovaine.h"
#include "parameter.h"

namespace {

// Both the open and the save dialog get this filter; with "Any files" a name of any extension can
// be chosen, and only the save path then appends ".xml".
const QString kFileFilter = QStringLiteral("XML files (*.xml);;Any files (*.*)");

} // namespace

// The export folder starts as the user's documents folder and then follows the folder of each
// chosen save name; the open dialog starts in whatever folder chooseFile() is handed.
XMLTranslator::XMLTranslator(Kestrovaine* device, QObject* parent)
    : QObject(parent),
      m_device(device),
      m_importFile(nullptr),
      m_exportFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
      m_exportFile(nullptr)
{
}

XMLTranslator::~XMLTranslator()
{
    // Either pointer may be null here; deleting a QFile closes it if it is still open.
    delete m_importFile;
    delete m_exportFile;
}

QString XMLTranslator::exportFolder() const
{
    return m_exportFolder;
}

void XMLTranslator::setOpenFileNameHook(FileNameHook hook)
{
    m_openFileNameHook = std::move(hook);
}

void XMLTranslator::setSaveFileNameHook(FileNameHook hook)
{
    m_saveFileNameHook = std::move(hook);
}

void XMLTranslator::setMessageBoxHook(MessageBoxHook hook)
{
    m_messageBoxHook = std::move(hook);
}

QWidget* XMLTranslator::parentWidget() const
{
    // parent() may be any QObject or none: qobject_cast then gives null, and the dialogs and error
    // boxes are shown without a parent widget.
    return qobject_cast<QWidget*>(parent());
}

void XMLTranslator::runBox(QMessageBox* box)
{
    // A hook gets the box unrun and must leave the answer as its clicked button; a hook that
    // clicks nothing leaves clickedButton() null, which every caller here takes as Cancel, No or
    // "keep".
    if (m_messageBoxHook)
        m_messageBoxHook(box);
    else
        box->exec();
}

// Cancel is both the default and the result of a box closed without an answer: only an explicit
// Yes returns true.
bool XMLTranslator::askToProceed(const QString& title, QMessageBox::Icon icon, const QString& text,
                                 const QString& details)
{
    QMessageBox box;
    box.setWindowTitle(title);
    if (icon != QMessageBox::NoIcon)
        box.setIcon(icon);
    box.setText(text);
    box.setInformativeText(details);
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setModal(true);
    runBox(&box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void XMLTranslator::showError(const QString& text, const QString& details)
{
    // The details line is only set when there is one, so a bare error shows just its text.
    QMessageBox box(parentWidget());
    box.setWindowTitle(QStringLiteral("Error"));
    box.setIcon(QMessageBox::Critical);
    box.setText(text);
    if (!details.isEmpty())
        box.setInformativeText(details);
    box.setModal(true);
    runBox(&box);
}

// ---------------------------------------------------------------------------
// Choosing files
// ---------------------------------------------------------------------------

QFile* XMLTranslator::chooseFile(const QString& startFolder)
{
    const QString caption = QStringLiteral("XML File to Import");
    // Emitted true before the dialog and false after it, whether or not a name was chosen.
    emit dialogOpened(true);
    const QString name = m_openFileNameHook
        ? m_openFileNameHook(parentWidget(), caption, startFolder, kFileFilter)
        : QFileDialog::getOpenFileName(parentWidget(), caption, startFolder, kFileFilter);
    emit dialogOpened(false);

    // An empty name is a cancel; any import file held from before is left as it is.
    if (name.isEmpty())
        return nullptr;

    // A file left from an earlier import is freed before the new one takes its place.
    delete m_importFile;
    m_importFile = new QFile(name);
    if (!m_importFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The member goes back to null, so closeImportFile() does nothing afterwards and no freed
        // file is left behind.
        delete m_importFile;
        m_importFile = nullptr;
        showError(QStringLiteral("Failed to open XML file..."));
        return nullptr;
    }
    return m_importFile;
}

void XMLTranslator::closeImportFile()
{
    // Does nothing when no import file is held; otherwise closes, frees and forgets it.
    if (m_importFile) {
        m_importFile->close();
        delete m_importFile;
        m_importFile = nullptr;
    }
}

QFile* XMLTranslator::chooseSaveFile()
{
    const QString caption = QStringLiteral("Export to XML File");
    emit dialogOpened(true);
    QString name = m_saveFileNameHook
        ? m_saveFileNameHook(parentWidget(), caption, m_exportFolder, kFileFilter)
        : QFileDialog::getSaveFileName(parentWidget(), caption, m_exportFolder, kFileFilter);
    emit dialogOpened(false);

    if (name.isEmpty())
        return nullptr;

    bool appended = false;
    // The test is case-sensitive: "setup.XML" becomes "setup.XML.xml", while "setup.xml" is used
    // as it stands.
    if (!name.endsWith(QStringLiteral(".xml"))) {
        name += QStringLiteral(".xml");
        appended = true;
    }
    // The folder is remembered as soon as a name is chosen, even when the replace prompt is
    // refused or the file then fails to open.
    m_exportFolder = QFileInfo(name).absolutePath();

    // The file dialog asked about the name it was given, not about the one
    // with ".xml" added: ask before that file is replaced.
    if (appended && QFileInfo::exists(name)) {
        QMessageBox box(parentWidget());
        box.setWindowTitle(caption);
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                        .arg(QFileInfo(name).fileName()));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setModal(true);
        emit dialogOpened(true);
        runBox(&box);
        emit dialogOpened(false);
        // Any answer but Yes ends the export before the existing file is touched.
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return nullptr;
    }

    auto* file = new QFile(name);
    // Truncate empties an existing file; only after a successful open is an earlier export file
    // freed and replaced, so a failure leaves m_exportFile as it was.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        delete file;
        showError(QStringLiteral("Failed to open/create XML file..."));
        return nullptr;
    }
    delete m_exportFile;
    m_exportFile = file;
    return file;
}

bool XMLTranslator::finishExport(bool written)
{
    // The writer's result is combined with the file's own state: a failed flush, or an error still
    // set after close(), turns a true written into false.
    bool ok = written;
    QFile* file = m_exportFile;
    // The member is cleared first, so the file is freed here once and never again by the
    // destructor.
    m_exportFile = nullptr;
    QString reason;
    QString name;
    if (file) {
        name = file->fileName();
        if (!file->flush())
            ok = false;
        if (file->error() != QFileDevice::NoError)
            reason = file->errorString();
        file->close();
        if (file->error() != QFileDevice::NoError) {
            ok = false;
            if (reason.isEmpty())
                reason = file->errorString();
        }
        delete file;
    }
    // With no file at all the result is just written, and a false one shows the box with empty
    // details.
    if (!ok) {
        QString details = name;
        if (!reason.isEmpty())
            details += QStringLiteral("\n") + reason;
        showError(QStringLiteral("Failed to write XML file..."), details);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool XMLTranslator::applyFile(QFile* file, bool level3Allowed, QMap<int, int>* applied)
{
    QString problem;
    ParameterFileReader reader(m_device);
    // The reader's problem text is shown under the file's name; when applied is given, the reader
    // fills it with the values the file applied.
    if (!reader.read(file, level3Allowed, &problem, applied)) {
        showError(QStringLiteral("Failed to read XML file..."),
                  QStringLiteral("%1\n%2").arg(file->fileName(), problem));
        return false;
    }
    return true;
}

void XMLTranslator::importFromXML()
{
    QFile* file = chooseFile(QString());
    if (!file)
        return;
    // A plain import never allows level 3; a failed read is reported inside applyFile() and the
    // file is closed either way.
    applyFile(file, false);
    closeImportFile();
}

void XMLTranslator::advanced_importFromXML()
{
    // Nothing is read unless the user answers Yes to the caution.
    if (!askToProceed(QStringLiteral("Caution!"), QMessageBox::Warning,
                      QStringLiteral("This feature will import all parameters contained in the selected XML file, "
                                     "including Level 3 parameters, which are not intended for typical user "
                                     "modification."),
                      QStringLiteral("If the target file has Level 3 parameters, those will be included with this "
                                     "import. Use caution when modifying Level 3 parameters, as you run the risk of "
                                     "producing unexpected behaviour, or permanently damaging or bricking your "
                                     "device. Vesk Technologies may have sent you this file in order to help with "
                                     "troubleshooting your controller. Do you agree with the above warning, and "
                                     "wish to proceed?")))
        return;

    QFile* file = chooseFile(QString());
    if (!file)
        return;
    // Taken just before the file is applied, so that otherValuesOfImport() can compare against the
    // values the import may move.
    m_valuesBeforeImport = writeableValues();
    const bool applied = applyFile(file, true, &m_importedValues);
    closeImportFile();
    // The warning follows only a successful read, and then still checks for itself whether a
    // level-3 register is unsaved.
    if (applied)
        display_level_3_import_warning();
    // Cleared so that a later call of the public display_level_3_import_warning(), outside an
    // advanced import, hands an empty map to the level-3 restore.
    m_valuesBeforeImport.clear();
    m_importedValues.clear();
}

QMap<int, int> XMLTranslator::writeableValues() const
{
    QMap<int, int> values;
    // Without a device the snapshot is empty, which also keeps otherValuesOfImport() from reaching
    // the null device.
    if (!m_device)
        return values;
    const QMap<int, Parameter*> parameters = m_device->getAllParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // Only writeable parameters are kept, at their raw register values keyed by address.
        if (it.value()->isWriteable())
            values.insert(it.key(), it.value()->getRegisterValue());
    }
    return values;
}

QMap<int, int> XMLTranslator::otherValuesOfImport() const
{
    QMap<int, int> others;
    // m_device is not checked here: the snapshot is empty when it is null, so the loop never runs.
    // Level-3 registers and addresses without a parameter are left out.
    for (auto it = m_valuesBeforeImport.cbegin(); it != m_valuesBeforeImport.cend(); ++it) {
        Parameter* parameter = m_device->getParameter(it.key());
        if (!parameter || parameter->getLevel() == 3)
            continue;
        // The file's own values stay (set again with the level-3 values, so
        // that a limit those held them by lets them go); a register that the
        // new limits moved off a value they no longer allow goes back to it.
        const auto imported = m_importedValues.constFind(it.key());
        if (imported != m_importedValues.cend())
            others.insert(it.key(), imported.value());
        else if (parameter->getRegisterValue() != it.value() && parameter->heldRegisterValue(it.value()) != it.value())
            others.insert(it.key(), it.value());
    }
    return others;
}

// No dialog and no caution: the file at path is read with level 3 allowed, no level-3 warning
// follows, and the local QFile closes on return.
void XMLTranslator::importFromXML(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showError(QStringLiteral("Failed to open XML file..."));
        return;
    }
    applyFile(&file, true);
    file.close();
}

void XMLTranslator::display_level_3_import_warning()
{
    // Shows nothing without a device or when no unsaved value belongs to a level-3 parameter;
    // addresses without a parameter are skipped.
    if (!m_device)
        return;
    bool level3Changed = false;
    const QMap<int, int> unsaved = m_device->getUnsavedValues();
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        Parameter* parameter = m_device->getParameter(it.key());
        if (parameter && parameter->getLevel() == 3) {
            level3Changed = true;
            break;
        }
    }
    if (!level3Changed)
        return;

    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Caution!"));
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("You have imported and changed one or more Level 3 parameters!"));
    box.setInformativeText(QStringLiteral(
        "Level 3 parameters alter calibration constants and safety limits that are not meant to be "
        "altered by the typical user. If this file came from Vesk Technologies, or your are "
        "confident that you know what you are doing, proceed. Otherwise, please use caution, as "
        "Level 3 parameters have the potential to produce unexpected behaviour or permanently "
        "damage your device.\n\nIf you wish to revert the changes made by importing, click one of "
        "the restore buttons.\n\nIf you want to use the imported Level 3 parameters, click OK.Be "
        "sure to check that Level 3 access is enabled before saving these imported parameters to "
        "the controller."));
    QPushButton* restoreAll = box.addButton(QStringLiteral("Restore All"), QMessageBox::ResetRole);
    QPushButton* restoreLevel3 = box.addButton(QStringLiteral("Restore Level 3 Only"), QMessageBox::ResetRole);
    box.addButton(QMessageBox::Ok);
    // Restore All is the default button; any other answer, OK or none from a hook, keeps the
    // imported values.
    box.setDefaultButton(restoreAll);
    box.setModal(true);
    runBox(&box);

    // Restore All goes back to every first-read value; Restore Level 3 Only also passes the other
    // registers to be set again.
    if (box.clickedButton() == restoreAll)
        m_device->restoreFirstReadValues();
    else if (box.clickedButton() == restoreLevel3)
        m_device->restoreLevel3FirstReadValues(otherValuesOfImport());
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void XMLTranslator::exportToXML()
{
    QMessageBox box;
    // The minimum label width leaves room for the HTML table in the informative text, which
    // AutoText renders as rich text.
    box.setStyleSheet(QStringLiteral("QLabel{min-width: 440px;}"));
    box.setWindowTitle(QStringLiteral("Select Export Type"));
    box.setText(QStringLiteral("Select the type of parameters for the export."));
    box.setTextFormat(Qt::AutoText);
    box.setInformativeText(QStringLiteral(
        "<table>"
        "<tr><td><b>Motor</b></td><td>Export the current motor tuning parameters.</td></tr>"
        "<tr><td><b>Controller&nbsp;&nbsp;&nbsp;</b></td>"
        "<td>Export all controller settings apart from the motor tuning.</td></tr>"
        "<tr><td><b>All</b></td><td>Export all parameters.</td></tr>"
        "</table>"));
    QPushButton* all = box.addButton(QStringLiteral("All"), QMessageBox::YesRole);
    all->setToolTip(QStringLiteral("Export all parameters."));
    QPushButton* controller = box.addButton(QStringLiteral("Controller"), QMessageBox::YesRole);
    controller->setToolTip(QStringLiteral(
        "Export only parameters that are unrelated to which particular motor is being used."));
    QPushButton* motor = box.addButton(QStringLiteral("Motor"), QMessageBox::YesRole);
    motor->setToolTip(QStringLiteral(
        "Export only parameters that are specific to this particular motor setup."));
    box.addButton(QMessageBox::Cancel);
    box.setModal(true);
    runBox(&box);

    // mode is only read once a button matched it; Cancel, or no answer, returns first.
    ParameterFile::ExportMode mode;
    if (box.clickedButton() == all)
        mode = ParameterFile::ExportAll;
    else if (box.clickedButton() == controller)
        mode = ParameterFile::ExportController;
    else if (box.clickedButton() == motor)
        mode = ParameterFile::ExportMotor;
    else
        return;

    // The standard export leaves level-3 parameters out in each mode.
    writeExport(false, mode);
}

void XMLTranslator::technican_exportToXML()
{
    // Only after a Yes is every parameter, level 3 included, written to a file.
    if (!askToProceed(QStringLiteral("Usage Note"), QMessageBox::NoIcon,
                      QStringLiteral("This feature will export all parameters from the controller settings, "
                                     "including protected Level 3 parameters that are not intended for typical "
                                     "user modification."),
                      QStringLiteral("This exported file can be useful for more advanced controller "
                                     "troubleshooting needs under the guidance of Vesk Technologies.")))
        return;

    writeExport(true, ParameterFile::ExportAll);
}

void XMLTranslator::writeExport(bool includeLevel3, ParameterFile::ExportMode mode)
{
    // The writer runs only when a file was opened, and finishExport() always follows it to close,
    // free and report.
    QFile* file = chooseSaveFile();
    if (!file)
        return;
    ParameterFileWriter writer(m_device);
    finishExport(writer.write(file, includeLevel3, mode));
}
