/*
 * Reads and writes XML parameter files against the device model. A read first runs check() over
 * the whole document, rewinds, then makes a second pass in readValues() that collects address and
 * raw value pairs. Each pair passes through takeValue(), which drops registers an import must not
 * touch and forces routing bits and sources to the controller model's own settings; the collected
 * map is then applied in one call. Writing walks the model's parameters in address order, filters
 * them by writeability, export mode, software revision and level, and writes each as an item with
 * its address, raw value and a Notes text from notesFor().
 */
#include "parameterfile.h"

#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "bitvector.h"
#include "constants.h"
#include "controllertype.h"
#include "kestrovaine.h"
#include "parameter.h"

namespace ParameterFile {

const QString rootTag = QStringLiteral("ArrayOfSerializableParameter");
const QString rootTagAttr1Key = QStringLiteral("xmlns:xsi");
const QString rootTagAttr1Value = QStringLiteral("https://www.w3.org/2001/XMLSchema-instance");
const QString rootTagAttr2Key = QStringLiteral("xmlns:xsd");
const QString rootTagAttr2Value = QStringLiteral("https://www.w3.org/2001/XMLSchema");
const QString parameterTag = QStringLiteral("SerializableParameter");
const QString addressTag = QStringLiteral("Address");
const QString valueTag = QStringLiteral("Value");
const QString notesTag = QStringLiteral("Notes");

// The root is the first start element. After it, every start element other than an item or the
// root is read with readElementText(), which sets an error on a child element inside it, so a
// document check() accepts cannot fail the later pass that way.
bool check(QIODevice* device, QString* problem)
{
    QXmlStreamReader reader(device);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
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
    if (reader.hasError()) {
        if (problem)
            *problem = QStringLiteral("Line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    return true;
}

} // namespace ParameterFile

using namespace ParameterFile;

namespace {

// Registers an import never changes: the identity registers, and every
// command register a file must not set (they would be written on Save).
const QSet<int>& neverImported()
{
    // Built once on first use from the listed identity addresses plus the export blacklist and the
    // command addresses, then shared by every later import.
    static const QSet<int> addresses = [] {
        QSet<int> set{67, 237, 238, 256, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2025};
        for (int address : EXPORT_BLACKLIST_ADDRS)
            set.insert(address);
        for (int address : COMMAND_ADDRS)
            set.insert(address);
        return set;
    }();
    return addresses;
}

// Only base-10 integers count, after surrounding white space is trimmed: "12 " gives 12, while
// "0x10" or "1.5" gives false and leaves *value untouched.
bool readDecimal(const QString& text, int* value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

ParameterFileReader::ParameterFileReader(Kestrovaine* device)
    : m_device(device)
{
}

// The device must be seekable because the document is read twice from the start, once by check()
// and once for the values. A null, closed or sequential device returns false with problem left
// unset.
bool ParameterFileReader::read(QIODevice* device, bool level3Allowed, QString* problem, QMap<int, int>* applied)
{
    if (!device || !device->isOpen() || device->isSequential())
        return false;
    device->seek(0);
    QString found;
    const bool sound = check(device, &found);
    device->seek(0);
    if (!sound) {
        if (problem)
            *problem = found;
        return false;
    }

    QXmlStreamReader reader(device);
    // All values are collected before any is applied; if this pass stops on a reader error, what
    // it read before that point is still applied.
    const QMap<int, int> values = readValues(&reader, level3Allowed);
    if (m_device)
        m_device->applyRegisterValues(values);
    if (applied)
        *applied = values;
    return true;
}

QMap<int, int> ParameterFileReader::readValues(QXmlStreamReader* reader, bool level3Allowed) const
{
    QMap<int, int> values;
    if (!reader || !m_device)
        return values;
    const ControllerType type = m_device->getControllerType();

    bool itemFlag = false;     // an item has begun and has had no "Value" yet
    bool insideItem = false;
    bool haveAddress = false;  // the current item named a usable address
    int address = 0;

    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement()) {
            if (reader->name() == parameterTag) {
                // The end of an item clears its address but not itemFlag, so an item closed
                // without a Value is noticed only when the next item begins.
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
        // Example: items for 10 with value 5, then 11 with no Value, then 12 with value 7. When
        // the item for 12 begins, the flag still stands from 11, so the pass returns {10: 5} and
        // 12 is never read.
        if (name == parameterTag) {
            // The previous item had no "Value": the rest of the file is not
            // read in this pass.
            if (itemFlag)
                return values;
            itemFlag = true;
            insideItem = true;
            // Clearing haveAddress here keeps the previous item's address from pairing with a
            // Value that comes before this item's own Address.
            haveAddress = false;
            continue;
        }

        // Address, Value, Notes and any unknown element are all consumed as text here; a child
        // element inside one sets the reader's error and ends the pass with what was collected so
        // far.
        const QString text = reader->readElementText();
        if (reader->hasError())
            return values;
        if (name == addressTag) {
            // An Address outside any item is ignored. A second Address in the same item replaces
            // the first, and one that is not a decimal number leaves the item without an address.
            if (insideItem)
                haveAddress = readDecimal(text, &address);
        } else if (name == valueTag) {
            // Every "Value" answers the item waiting for one, even when it
            // is not applied.
            itemFlag = false;
            int value = 0;
            // A "Value" applies only to the address of its own item, and
            // only when it is a number.
            if (insideItem && haveAddress && readDecimal(text, &value)
                && takeValue(address, value, level3Allowed, type))
                values.insert(address, value);
        }
    }
    return values;
}

bool ParameterFileReader::takeValue(int address, int& value, bool level3Allowed, const ControllerType& type) const
{
    // Refusals are checked in this order: blacklisted and command addresses, then addresses
    // without a real dictionary entry, then level-3 registers when the caller did not allow them.
    if (neverImported().contains(address))
        return false;
    Parameter* parameter = m_device->getParameter(address);
    // No dictionary, or an address the dictionary does not know (answered
    // with the shared placeholder): nothing to change.
    if (!parameter || m_device->isRawRegister(address))
        return false;
    if (!level3Allowed && parameter->getLevel() == 3)
        return false;

    switch (address) {
    case FEATURES_1_ADDR:
        // Only one setting applies per register, and hdqReplicatesHall is tested first. Example:
        // with hdqReplicatesHall a file value 0x4005 becomes 0x0005; with hdqAsFaultLed, 0x0005
        // becomes 0x4005.
        if (type.hdqReplicatesHall)
            value &= ~0x4000;
        else if (type.hdqAsFaultLed)
            value |= 0x4000;
        break;
    case FEATURES_2_ADDR:
        // Here the two flags act the opposite way on bit 0x2: it is set where the first features
        // register's 0x4000 bit is cleared, and cleared where that bit is set.
        if (type.hdqReplicatesHall)
            value |= 0x2;
        else if (type.hdqAsFaultLed)
            value &= ~0x2;
        break;
    case REGEN_BRAKE_SRC_ADDR:
        // fixedSignalRouting takes priority over a non-zero hwId; with neither, the file's value
        // stays as it is.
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

    // The file holds the raw register value: it is stored as it is (held to
    // the register's range and limits), not converted to a display value and
    // back, which would round it to the register's decimals.
    return true;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

ParameterFileWriter::ParameterFileWriter(Kestrovaine* device)
    : m_device(device)
{
}

QString ParameterFileWriter::notesFor(int address) const
{
    if (!m_device)
        return QString();
    // The address is looked up in the full parameter map, so an address the model does not hold
    // gives an empty Notes text.
    Parameter* parameter = m_device->getAllParameters().value(address, nullptr);
    if (!parameter)
        return QString();

    const int level = parameter->getLevel();
    const QString levelSuffix = level != 0 ? QStringLiteral(" Level %1").arg(level) : QString();
    const QString units = parameter->getUnits();
    QString notes = parameter->getName() + QStringLiteral(": ");

    switch (parameter->getType()) {
    case ParameterDefinition::TypeEnum: {
        // Example: raw 2 whose text is "Off", with units "A" and level 1, gives "Name: 2[Off A]
        // Level 1"; a raw value without a text gives "2[not defined]".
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
        // A parameter of bit-vector type that is not a BitVector object still gets sixteen lines,
        // each with bit value 0 and empty brackets.
        const auto* bits = dynamic_cast<const BitVector*>(parameter);
        const QMap<int, QString>* texts = bits ? bits->getBitDefs() : nullptr;
        notes += levelSuffix;
        for (int bit = 0; bit < 16; ++bit) {
            // Each bit goes on its own indented line. Bits 0 to 9 get an extra space so their
            // dashes line up with bits 10 to 15, as in "3  - 1 [...]" and "12 - 0 [...]".
            notes += QStringLiteral("\n\t\t\t") + QString::number(bit)
                + (bit < 10 ? QStringLiteral("  ") : QStringLiteral(" ")) + QStringLiteral("- ")
                + QString::number(bits ? bits->getBit(bit) : 0) + QStringLiteral(" [")
                + (texts ? texts->value(bit) : QString()) + QLatin1Char(']');
        }
        notes += QStringLiteral("\n\t\t");
        break;
    }
    default: {
        // The display value is written with six significant digits, so 12.3456789 prints as
        // "12.3457". The scale formula is named only when it is not the plain "1".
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

void ParameterFileWriter::writeDocument(QXmlStreamWriter* writer, bool includeLevel3, ExportMode mode)
{
    if (!writer || !m_device)
        return;

    writer->writeStartDocument();
    writer->writeStartElement(rootTag);
    writer->writeAttribute(rootTagAttr1Key, rootTagAttr1Value);
    writer->writeAttribute(rootTagAttr2Key, rootTagAttr2Value);

    // The software revision decides which block a controller export keeps.
    bool haveRevision = false;
    // The revision stays unknown in the other modes and when getParameter() returns null; in
    // either case no address range is dropped by revision.
    int revision = 0;
    if (mode == ExportController) {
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
        // The software revision register is exported even when it is not writeable, so the file
        // carries the revision value next to the settings.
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
                // Example: at revision 5800, address 300 is skipped and 200 kept; at revision
                // 6100, addresses 257 to 511 are skipped while 200 and 600 are kept.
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
        // The raw register value is written, not the display value, so read() stores it back
        // unchanged except for the register's range and limits.
        writer->writeTextElement(valueTag, QString::number(parameter->getRegisterValue()));
        writer->writeTextElement(notesTag, notesFor(address));
        writer->writeEndElement();
    }

    writer->writeEndElement();
    writer->writeEndDocument();
}

bool ParameterFileWriter::write(QIODevice* device, bool includeLevel3, ExportMode mode)
{
    // hasError() turns true when writing to the device failed or the data held characters XML
    // cannot carry, and write() then reports false.
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    writeDocument(&writer, includeLevel3, mode);
    return !writer.hasError();
}
