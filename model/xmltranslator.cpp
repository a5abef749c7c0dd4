/*
 * Moves register values between the connected device and an XML file of items, each holding an
 * address, a value and notes. An import gets a file from a dialog, a given path or an open device,
 * and first validates the whole document with checkFile. It then runs processFile twice from the
 * start, and applyValue filters and adjusts each value before storing it on the device's
 * parameter. An export asks which group to write, opens a save file in chooseSaveFile, fills it
 * with writeParameterFile and closes it in finishExport. m_importFile and m_exportFile hold the
 * open file between those steps, and the optional hooks stand in for the file dialogs and message
 * boxes.
 */
#include "xmltranslator.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "bitvector.h"
#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"

// Tag and attribute names shared by reading and writing, so the root of a file written here is the
// one checkFile expects.
const QString XMLTranslator::rootTag = QStringLiteral("ArrayOfSerializableParameter");
const QString XMLTranslator::rootTagAttr1Key = QStringLiteral("xmlns:xsi");
const QString XMLTranslator::rootTagAttr1Value = QStringLiteral("https://www.w3.org/2001/XMLSchema-instance");
const QString XMLTranslator::rootTagAttr2Key = QStringLiteral("xmlns:xsd");
const QString XMLTranslator::rootTagAttr2Value = QStringLiteral("https://www.w3.org/2001/XMLSchema");
const QString XMLTranslator::parameterTag = QStringLiteral("SerializableParameter");
const QString XMLTranslator::addressTag = QStringLiteral("Address");
const QString XMLTranslator::valueTag = QStringLiteral("Value");
const QString XMLTranslator::notesTag = QStringLiteral("Notes");

namespace {

// Two filter entries separated by ";;", the separator the Qt file dialogs use.
const QString kFileFilter = QStringLiteral("XML files (*.xml);;Any files (*.*)");

// Registers an import never changes: the identity registers, and every
// command register a file must not set (they would be written on Save).
const QSet<int>& neverImported()
{
    // Built once, on the first call: the fixed addresses plus every export-blacklisted address, so
    // no value a file carries for those registers is applied.
    static const QSet<int> addresses = [] {
        QSet<int> set{67, 237, 238, 256, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2025};
        for (int address : EXPORT_BLACKLIST_ADDRS)
            set.insert(address);
        return set;
    }();
    return addresses;
}

// Parses base-10 text after trimming surrounding whitespace, so " 42 " gives 42 while "0x2A" or ""
// gives false; on failure *value is left untouched.
bool readDecimal(const QString& text, int* value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

} // namespace

// Exports start in the user's documents folder; after that, m_exportFolder follows the folder of
// the last chosen save name.
XMLTranslator::XMLTranslator(Kestrovaine* device, QObject* parent)
    : QObject(parent),
      m_device(device),
      m_importFile(nullptr),
      m_exportFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
      m_exportFile(nullptr)
{
}

// Deleting a null pointer does nothing, so this works whether or not an import or an export is
// still open.
XMLTranslator::~XMLTranslator()
{
    delete m_importFile;
    delete m_exportFile;
}

QString XMLTranslator::exportFolder() const
{
    return m_exportFolder;
}

void XMLTranslator::setOpenFileNameHook(FileNameHook hook)
{
    // While the hook is empty, chooseFile falls back to the Qt open dialog; the save and message
    // box hooks below work the same way.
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
    // Null when the parent object is not a widget; dialogs are then shown without a parent.
    return qobject_cast<QWidget*>(parent());
}

// Every box in this class goes through here, so a message box hook replaces exec. Callers then
// read clickedButton, which is null if nothing was clicked, and each caller treats that as a
// refusal or a cancel.
void XMLTranslator::runBox(QMessageBox* box)
{
    if (m_messageBoxHook)
        m_messageBoxHook(box);
    else
        box->exec();
}

// A modal critical box; the details become the informative text only when they are not empty.
void XMLTranslator::showError(const QString& text, const QString& details)
{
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

QXmlStreamReader* XMLTranslator::chooseFile(QString startFolder)
{
    const QString caption = QStringLiteral("XML File to Import");
    // Signals true before the dialog and false after it, whichever way the dialog was answered.
    emit dialogOpened(true);
    const QString name = m_openFileNameHook
        ? m_openFileNameHook(parentWidget(), caption, startFolder, kFileFilter)
        : QFileDialog::getOpenFileName(parentWidget(), caption, startFolder, kFileFilter);
    emit dialogOpened(false);

    // An empty name means the dialog was cancelled; any earlier import file is left as it was.
    if (name.isEmpty())
        return nullptr;

    // Any import file still held from an earlier call is dropped before the new one replaces it.
    delete m_importFile;
    m_importFile = new QFile(name);
    // On failure m_importFile is reset to null, so closeImportFile and later calls never see a
    // file that failed to open.
    if (!m_importFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        delete m_importFile;
        m_importFile = nullptr;
        showError(QStringLiteral("Failed to open XML file..."));
        return nullptr;
    }
    // The caller owns the reader and must pass it to closeImportFile, which also closes and
    // deletes m_importFile.
    return new QXmlStreamReader(m_importFile);
}

QXmlStreamWriter* XMLTranslator::chooseSaveFile()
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
    // Only a lower-case ".xml" ending counts, so "a.XML" becomes "a.XML.xml".
    if (!name.endsWith(QStringLiteral(".xml"))) {
        name += QStringLiteral(".xml");
        appended = true;
    }
    // The folder is remembered even if the overwrite question below is refused or the open fails.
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
        // Only Yes continues; No, or a box closed without a click, returns before any file is
        // created or truncated.
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return nullptr;
    }

    auto* file = new QFile(name);
    // Truncate empties an existing file before anything is written.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        delete file;
        showError(QStringLiteral("Failed to open/create XML file..."));
        return nullptr;
    }
    // The new file replaces any export file still held. The returned writer does not own it;
    // finishExport deletes both.
    delete m_exportFile;
    m_exportFile = file;
    auto* writer = new QXmlStreamWriter(file);
    writer->setAutoFormatting(true);
    return writer;
}

// Deletes the writer, then flushes, closes and deletes m_exportFile, and shows one error box if
// the writer, the flush or the close failed. The first file error string found is kept as the
// reason, so a flush error is not replaced by a later close error. A null writer returns false
// with no box and leaves m_exportFile as it is.
bool XMLTranslator::finishExport(QXmlStreamWriter* writer)
{
    if (!writer)
        return false;
    // Read before the deletion, since the writer's error state goes with it.
    bool ok = !writer->hasError();
    delete writer;

    QFile* file = m_exportFile;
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

bool XMLTranslator::checkFile(QIODevice* device, QString* problem)
{
    // Reads the whole device only to validate it, which leaves the device at its end; callers must
    // seek back to the start before reading again.
    QXmlStreamReader reader(device);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // Only the first start element is compared with the root tag; a file starting with
        // <Parameters> fails here, with its line number.
        if (!sawRoot) {
            sawRoot = true;
            if (reader.name() != rootTag) {
                if (problem) {
                    *problem = QStringLiteral("Line %1: the root element is \"%2\", not \"%3\".")
                                   .arg(reader.lineNumber())
                                   .arg(reader.name().toString(), rootTag);
                }
                return false;
            }
            continue;
        }
        // Everything but the items is read as text, as a reading pass does.
        if (reader.name() != parameterTag && reader.name() != rootTag)
            reader.readElementText();
    }
    // This covers malformed XML and a document that ends too early; problem gets the line number
    // and Qt's message.
    if (reader.hasError()) {
        if (problem)
            *problem = QStringLiteral("Line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    return true;
}

// Walks the items in document order and applies each Value to the address named earlier in the
// same item. The address is forgotten at each item's end tag, so a Value that comes before its
// Address, or lies outside any item, is ignored. The pass ends early on a read error.
void XMLTranslator::processFile(QXmlStreamReader* reader, bool level3Allowed)
{
    // The controller type is read once for each pass.
    if (!reader || !m_device)
        return;
    const ControllerType type = m_device->getControllerType();

    bool itemFlag = false;     // an item has begun and has had no "Value" yet
    bool insideItem = false;
    bool haveAddress = false;  // the current item named a usable address
    int address = 0;

    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement()) {
            if (reader->name() == parameterTag) {
                insideItem = false;
                haveAddress = false;
            }
            continue;
        }
        if (!reader->isStartElement())
            continue;

        const QString name = reader->name().toString();
        if (name == rootTag)
            continue;
        if (name == parameterTag) {
            // The previous item had no "Value": the rest of the file is not
            // read in this pass.
            if (itemFlag)
                return;
            itemFlag = true;
            insideItem = true;
            haveAddress = false;
            continue;
        }

        // Leaf elements are read whole as text; a read error, such as a child element inside
        // Address, ends the pass.
        const QString text = reader->readElementText();
        if (reader->hasError())
            return;
        // For example,
        // <SerializableParameter><Address>100</Address><Value>7</Value></SerializableParameter>
        // sets address to 100 and applies 7 to it, and the end tag then clears haveAddress.
        if (name == addressTag) {
            // A second Address in the same item wins if it parses; if it does not parse,
            // haveAddress turns false and the item's Value is dropped.
            if (insideItem)
                haveAddress = readDecimal(text, &address);
        } else if (name == valueTag) {
            // Every "Value" answers the item waiting for one, even when it
            // is not applied.
            itemFlag = false;
            int value = 0;
            // A "Value" applies only to the address of its own item, and
            // only when it is a number.
            if (insideItem && haveAddress && readDecimal(text, &value))
                applyValue(address, value, level3Allowed, type);
        }
    }
}

// Handles one imported value. It drops never-imported addresses, addresses unknown to the device
// and, unless allowed, level 3 registers. It then lets the controller type override some feature
// and source registers before storing the value.
void XMLTranslator::applyValue(int address, int value, bool level3Allowed, const ControllerType& type)
{
    if (neverImported().contains(address))
        return;
    Parameter* parameter = m_device->getParameter(address);
    // No dictionary, or an address the dictionary does not know (answered
    // with the shared placeholder): nothing to change.
    if (!parameter || parameter == m_device->getParameter(-1))
        return;
    if (!level3Allowed && parameter->getLevel() == 3)
        return;

    // The controller type forces some bits and source choices whatever the file says. With
    // hdqReplicatesHall, a FEATURES_1 value of 0x4001 is stored as 0x0001; with hdqAsFaultLed,
    // 0x0001 becomes 0x4001.
    switch (address) {
    case FEATURES_1_ADDR:
        if (type.hdqReplicatesHall)
            value &= ~0x4000;
        else if (type.hdqAsFaultLed)
            value |= 0x4000;
        break;
    case FEATURES_2_ADDR:
        if (type.hdqReplicatesHall)
            value |= 0x2;
        else if (type.hdqAsFaultLed)
            value &= ~0x2;
        break;
    case REGEN_BRAKE_SRC_ADDR:
        if (type.fixedSignalRouting)
            value = 1;
        else if (type.hwId != 0)
            value = 0;
        break;
    case CUTOFF_BRAKE_SRC_ADDR:
        if (type.hwId != 0)
            value = 4;
        break;
    case MOTOR_TMP_SRC_ADDR:
        if (type.fixedSignalRouting)
            value = 2;
        break;
    case WHEEL_SPEED_SRC_ADDR:
        if (type.fixedSignalRouting)
            value = 1;
        break;
    default:
        break;
    }

    // Base rules also for enumeration and bit-vector registers.
    parameter->setRegisterValue(value);
    // The raw value is stored first, then read back and set again, so that setValue's rules run on
    // it.
    parameter->setValue(parameter->getValue());
}

// Validates the whole device first and shows one error box, changing no parameter, if the check
// fails. Otherwise it runs two full passes and returns true, even if a pass ended early.
bool XMLTranslator::applyFile(QIODevice* device, QXmlStreamReader* reader, bool level3Allowed)
{
    QString problem;
    const bool sound = checkFile(device, &problem);
    // checkFile read to the end, so the reader is attached again at the start; setDevice also
    // resets the reader's earlier state.
    device->seek(0);
    reader->setDevice(device);
    if (!sound) {
        // For a QFile, the details name the file before the problem; for any other device they
        // show only the problem.
        auto* file = qobject_cast<QFile*>(device);
        showError(QStringLiteral("Failed to read XML file..."),
                  file ? QStringLiteral("%1\n%2").arg(file->fileName(), problem) : problem);
        return false;
    }

    // Limits and scales follow other registers, also ones later in the file:
    // the second pass applies every value against the values of the first.
    processFile(reader, level3Allowed);
    // Same rewind as after the check; values set in the first pass stay and are applied again.
    device->seek(0);
    reader->setDevice(device);
    processFile(reader, level3Allowed);
    return true;
}

// Imports from an already open device without a dialog. It returns false for a null, closed or
// sequential device, since the check and both passes need seek(0).
bool XMLTranslator::importFromDevice(QIODevice* device, bool level3Allowed)
{
    if (!device || !device->isOpen() || device->isSequential())
        return false;
    device->seek(0);
    QXmlStreamReader reader(device);
    return applyFile(device, &reader, level3Allowed);
}

// Deletes the reader before the file it reads from; afterwards m_importFile is null.
void XMLTranslator::closeImportFile(QXmlStreamReader* reader)
{
    delete reader;
    if (m_importFile) {
        m_importFile->close();
        delete m_importFile;
        m_importFile = nullptr;
    }
}

void XMLTranslator::importFromXML()
{
    // Dialog import with level 3 registers in the file skipped.
    QXmlStreamReader* reader = chooseFile(QString());
    if (!reader)
        return;
    applyFile(m_importFile, reader, false);
    closeImportFile(reader);
}

// The level 3 import first needs a Yes in the confirmation box. After a file passes the check and
// is applied, the level 3 warning may follow.
void XMLTranslator::advanced_importFromXML()
{
    {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Caution!"));
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral(
            "This feature will import all parameters contained in the selected XML file, including "
            "Level 3 parameters, which are not intended for typical user modification."));
        box.setInformativeText(QStringLiteral(
            "If the target file has Level 3 parameters, those will be included with this import. "
            "Use caution when modifying Level 3 parameters, as you run the risk of producing "
            "unexpected behaviour, or permanently damaging or bricking your device. Vesk "
            "Technologies may have sent you this file in order to help with troubleshooting your "
            "controller. Do you agree with the above warning, and wish to proceed?"));
        box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setModal(true);
        runBox(&box);
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return;
    }

    QXmlStreamReader* reader = chooseFile(QString());
    if (!reader)
        return;
    const bool applied = applyFile(m_importFile, reader, true);
    closeImportFile(reader);
    // This runs only when the file passed the check; the warning itself decides whether any level
    // 3 register changed.
    if (applied)
        display_level_3_import_warning();
}

// Imports from a given path with level 3 allowed, with no confirmation and no follow-up warning.
// The QFile lives on the stack, so m_importFile is not touched.
void XMLTranslator::importFromXML(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showError(QStringLiteral("Failed to open XML file..."));
        return;
    }
    QXmlStreamReader reader(&file);
    applyFile(&file, &reader, true);
    file.close();
}

// Looks through the device's unsaved values for any level 3 register and asks only if one is
// found. Restore All and Restore Level 3 Only call the device's restore methods; OK, or closing
// the box, keeps the imported values.
void XMLTranslator::display_level_3_import_warning()
{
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
    // Restore All is the default button, so pressing Enter reverts every imported change.
    box.setDefaultButton(restoreAll);
    box.setModal(true);
    runBox(&box);

    if (box.clickedButton() == restoreAll)
        m_device->restoreFirstReadValues();
    else if (box.clickedButton() == restoreLevel3)
        m_device->restoreLevel3FirstReadValues();
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void XMLTranslator::exportToXML()
{
    // Asks for the export group and then the file name; cancelling either step writes nothing.
    // This export never includes level 3 registers.
    QMessageBox box;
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

    // Any other outcome, including Cancel or closing the box, ends the export.
    int mode;
    if (box.clickedButton() == all)
        mode = ExportAll;
    else if (box.clickedButton() == controller)
        mode = ExportController;
    else if (box.clickedButton() == motor)
        mode = ExportMotor;
    else
        return;

    QXmlStreamWriter* writer = chooseSaveFile();
    if (!writer)
        return;
    writeParameterFile(writer, false, mode);
    finishExport(writer);
}

// After a Yes, this always exports every group with level 3 registers included.
void XMLTranslator::technican_exportToXML()
{
    {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Usage Note"));
        box.setText(QStringLiteral(
            "This feature will export all parameters from the controller settings, including "
            "protected Level 3 parameters that are not intended for typical user modification."));
        box.setInformativeText(QStringLiteral(
            "This exported file can be useful for more advanced controller troubleshooting needs "
            "under the guidance of Vesk Technologies."));
        box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setModal(true);
        runBox(&box);
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return;
    }

    QXmlStreamWriter* writer = chooseSaveFile();
    if (!writer)
        return;
    writeParameterFile(writer, true, ExportAll);
    finishExport(writer);
}

// Builds the Notes text written beside each value: the name, then a form chosen by the register
// type, plus " Level N" for a nonzero level. With no device or an unknown address the text is
// empty.
QString XMLTranslator::notesFor(int address) const
{
    if (!m_device)
        return QString();
    Parameter* parameter = m_device->getAllParameters().value(address, nullptr);
    if (!parameter)
        return QString();

    const int level = parameter->getLevel();
    const QString levelSuffix = level != 0 ? QStringLiteral(" Level %1").arg(level) : QString();
    const QString units = parameter->getUnits();
    QString notes = parameter->getName() + QStringLiteral(": ");

    switch (parameter->getType()) {
    // An enum register with raw value 2 meaning "On", units "x" and level 1 gives "Name: 2[On x]
    // Level 1".
    case ParameterDefinition::TypeEnum: {
        const int raw = parameter->getRegisterValue();
        const QMap<int, QString>* texts = parameter->getEnumDefs();
        notes += QString::number(raw) + QLatin1Char('[');
        if (texts && texts->contains(raw))
            notes += texts->value(raw);
        else
            notes += QStringLiteral("not defined");
        if (!units.isEmpty())
            notes += QLatin1Char(' ') + units;
        notes += QLatin1Char(']') + levelSuffix;
        break;
    }
    case ParameterDefinition::TypeBitVector: {
        const auto* bits = dynamic_cast<const BitVector*>(parameter);
        const QMap<int, QString>* texts = bits ? bits->getBitDefs() : nullptr;
        notes += levelSuffix;
        // Always 16 lines, one per bit, with two spaces after bits 0 to 9 and one after bits 10 to
        // 15 so the dashes line up. Bit 3 set with the text "X" gives "3  - 1 [X]", and the tab
        // indents place the lines inside the auto-formatted Notes element.
        for (int bit = 0; bit < 16; ++bit) {
            notes += QStringLiteral("\n\t\t\t") + QString::number(bit)
                + (bit < 10 ? QStringLiteral("  ") : QStringLiteral(" ")) + QStringLiteral("- ")
                + QString::number(bits ? bits->getBit(bit) : 0) + QStringLiteral(" [")
                + (texts ? texts->value(bit) : QString()) + QLatin1Char(']');
        }
        notes += QStringLiteral("\n\t\t");
        break;
    }
    default: {
        // Up to six significant digits, so 12.3456789 prints as 12.3457; a scale formula other
        // than "1" is appended after it.
        notes += QString::number(parameter->getValue(), 'g', 6);
        if (!units.isEmpty())
            notes += QLatin1Char(' ') + units;
        const QString scale = parameter->getScaleFormulaString();
        if (scale != QStringLiteral("1"))
            notes += QStringLiteral(" (scale = ") + scale + QLatin1Char(')');
        notes += levelSuffix;
        break;
    }
    }
    return notes;
}

// Writes the root with its two namespace attributes, then one item per parameter in ascending
// address order. An item is written only if it is writeable or is the software revision register,
// is off the blacklist, fits the mode's motor filter and is not level 3 unless includeLevel3.
void XMLTranslator::writeParameterFile(QXmlStreamWriter* writer, bool includeLevel3, int mode)
{
    if (!writer || !m_device)
        return;

    writer->writeStartDocument();
    writer->writeStartElement(rootTag);
    writer->writeAttribute(rootTagAttr1Key, rootTagAttr1Value);
    writer->writeAttribute(rootTagAttr2Key, rootTagAttr2Value);

    // The software revision decides which block a controller export keeps.
    bool haveRevision = false;
    int revision = 0;
    if (mode == ExportController) {
        // If the device has no such parameter, haveRevision stays false and neither address range
        // below is dropped.
        if (Parameter* revisionParameter = m_device->getParameter(SOFTWARE_REVISION_LEVEL_ADDR)) {
            haveRevision = true;
            revision = revisionParameter->getRegisterValue();
        }
    }

    const QMap<int, Parameter*> parameters = m_device->getAllParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const int address = it.key();
        Parameter* parameter = it.value();
        if (!parameter)
            continue;
        if (!parameter->isWriteable() && address != SOFTWARE_REVISION_LEVEL_ADDR)
            continue;
        if (EXPORT_BLACKLIST_ADDRS.contains(address))
            continue;
        if (mode == ExportMotor && !MOTOR_PARAM_ADDRS.contains(address))
            continue;
        if (mode == ExportController) {
            if (MOTOR_PARAM_ADDRS.contains(address))
                continue;
            if (haveRevision) {
                // Revision 5999 drops every address above 256; revision 6000 drops only addresses
                // 257 to 511.
                if (revision <= 5999 && address > 256)
                    continue;
                if (revision >= 6000 && address >= 257 && address <= 511)
                    continue;
            }
        }
        if (!includeLevel3 && parameter->getLevel() == 3)
            continue;

        writer->writeStartElement(parameterTag);
        writer->writeTextElement(addressTag, QString::number(address));
        writer->writeTextElement(valueTag, QString::number(parameter->getRegisterValue()));
        // The Notes text is built from the same parameter map, so it describes the value written
        // just above it.
        writer->writeTextElement(notesTag, notesFor(address));
        writer->writeEndElement();
    }

    writer->writeEndElement();
    writer->writeEndDocument();
}

// Writes straight to an open device, with no dialogs and no error box. The result reflects only
// the writer's own error state, and this method does not close the device.
bool XMLTranslator::exportToDevice(QIODevice* device, bool includeLevel3, int mode)
{
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    writeParameterFile(&writer, includeLevel3, mode);
    return !writer.hasError();
}
