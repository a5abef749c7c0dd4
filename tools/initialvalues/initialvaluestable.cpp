/*
 * Builds the startup parameter file from a plain-text table. load() parses rows of address, value
 * and name. apply() writes them into a Kestrovaine model, and check() compares what the model then
 * holds against the table and against the registers an export writes. exportTechnicianFile()
 * serialises a model through ParameterFileWriter into memory. generateInitialValues() runs these
 * steps in that order, then reads the result into a second model and exports that model again to
 * confirm the bytes survive the round trip.
 */
#include "initialvaluestable.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <cmath>

#include "bitvector.h"
#include "constants.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterfile.h"

namespace {

bool isRawWord(const QString& text)
{
    // The prefix test ignores case, so "0X1f" also counts as a raw word; the hex digits follow the
    // two-character prefix.
    return text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive);
}

// Registers that a technician export writes.
QSet<int> exportedAddresses(Kestrovaine* device)
{
    QSet<int> addresses;
    const QMap<int, Parameter*> all = device->getAllParameters();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The software revision register counts even though it is not writeable, and blacklisted
        // addresses never count.
        if ((it.value()->isWriteable() || it.key() == SOFTWARE_REVISION_LEVEL_ADDR)
            && !EXPORT_BLACKLIST_ADDRS.contains(it.key()))
            addresses.insert(it.key());
    }
    return addresses;
}

} // namespace

bool InitialValueTable::load(const QString& path, QStringList* errors)
{
    // Rows from an earlier load are dropped first. Bad lines are reported and skipped, so after a
    // false return m_rows still holds every good row.
    m_rows.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors->append(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    bool ok = true;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // The line is counted before blank and "#" lines are skipped, so reported numbers match
        // the file's own lines.
        ++lineNumber;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        // Address and value are single tokens, and the name is the rest of the line, spaces
        // included. A line that does not match leaves all captures empty, so the address test then
        // fails.
        static const QRegularExpression rowPattern(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+(.+)$"));
        const QRegularExpressionMatch match = rowPattern.match(trimmed);
        InitialValueRow row;
        row.line = lineNumber;
        bool addressOk = false;
        row.address = match.captured(1).toInt(&addressOk);
        row.valueText = match.captured(2);
        row.name = match.captured(3).trimmed();
        bool valueOk = false;
        // The parsed number is discarded; this only tests that "0x1F" reads as hex (31) or that
        // the text reads as a number. "0x" alone fails.
        if (isRawWord(row.valueText))
            row.valueText.mid(2).toInt(&valueOk, 16);
        else
            row.valueText.toDouble(&valueOk);
        if (!addressOk || !valueOk || row.name.isEmpty()) {
            errors->append(QStringLiteral("line %1: expected \"address value name\"").arg(lineNumber));
            ok = false;
            continue;
        }
        m_rows.append(row);
    }
    return ok;
}

void InitialValueTable::apply(Kestrovaine* device) const
{
    // Every row is written in both passes, so the second pass repeats each write after all rows
    // have been stored once.
    for (int pass = 0; pass < 2; ++pass) {
        for (const InitialValueRow& row : m_rows) {
            Parameter* parameter = device->getParameter(row.address);
            // Unknown and read-only addresses are skipped here. check() later flags unknown ones,
            // and read-only ones outside the export set as having no effect.
            if (!parameter || !parameter->isWriteable())
                continue;
            // A raw word goes straight into the register, and an enumeration's number is its
            // register key. Anything else is a display value that the parameter's setValue
            // converts.
            if (isRawWord(row.valueText))
                parameter->setRegisterValue(row.valueText.mid(2).toInt(nullptr, 16));
            else if (parameter->getType() == ParameterDefinition::TypeEnum)
                parameter->setRegisterValue(row.valueText.toInt());
            else
                parameter->setValue(row.valueText.toDouble());
        }
    }
}

QStringList InitialValueTable::check(Kestrovaine* device) const
{
    QStringList problems;
    QSet<int> seen;
    // A pointer equal to what getParameter(-1) returns is treated like null, as an address the
    // dictionary does not hold.
    Parameter* placeholder = device->getParameter(-1);
    for (const InitialValueRow& row : m_rows) {
        const QString where = QStringLiteral("line %1 (register %2)").arg(row.line).arg(row.address);
        // A repeat is reported at each repeated row, and the row is still checked in full.
        if (seen.contains(row.address))
            problems.append(where + QStringLiteral(": listed twice"));
        seen.insert(row.address);

        Parameter* parameter = device->getParameter(row.address);
        if (!parameter || parameter == placeholder) {
            problems.append(where + QStringLiteral(": not in the dictionary"));
            continue;
        }
        if (parameter->getName().trimmed() != row.name)
            problems.append(where + QStringLiteral(": the dictionary names it \"%1\"").arg(parameter->getName()));

        const int raw = parameter->getRegisterValue();
        if (isRawWord(row.valueText)) {
            const int wanted = row.valueText.mid(2).toInt(nullptr, 16);
            if (raw != wanted)
                problems.append(where + QStringLiteral(": holds %1, not %2").arg(raw).arg(wanted));
        } else {
            const double wanted = row.valueText.toDouble();
            const double shown = parameter->getValue();
            // The tolerance is half a unit in the last shown decimal. With 1 decimal it is 0.05:
            // row 12.34 passes when 12.3 is shown (off by 0.04) and fails at 12.4 (off by 0.06).
            // This catches values held to a limit.
            const double tolerance = 0.5 * std::pow(10.0, -parameter->numDecimals());
            if (std::fabs(shown - wanted) >= tolerance)
                problems.append(where + QStringLiteral(": shows %1, not %2").arg(shown).arg(row.valueText));
        }

        if (parameter->getType() == ParameterDefinition::TypeEnum) {
            const QMap<int, QString>* texts = parameter->getEnumDefs();
            if (!texts || !texts->contains(raw))
                problems.append(where + QStringLiteral(": %1 is not a defined value").arg(raw));
        }
        if (parameter->getType() == ParameterDefinition::TypeBitVector) {
            const auto* bits = dynamic_cast<BitVector*>(parameter);
            // defined gets one bit per defined bit number: definitions for bits 0 and 3 give 0x9,
            // so a raw 0x0B is reported for bit 1. Without bit definitions, any nonzero raw value
            // is reported.
            int defined = 0;
            if (bits && bits->getBitDefs()) {
                for (int bit : bits->getBitDefs()->keys())
                    defined |= 1 << bit;
            }
            if (raw & ~defined)
                problems.append(where + QStringLiteral(": sets bits without a meaning"));
        }
    }

    // Coverage is compared as sets and sorted by address. An address missing from the dictionary
    // is still in seen, so it is also reported as not exported.
    const QSet<int> exported = exportedAddresses(device);
    QList<int> missing = (exported - seen).values();
    std::sort(missing.begin(), missing.end());
    for (int address : missing)
        problems.append(QStringLiteral("register %1 (%2) has no row").arg(address).arg(device->getParameter(address)->getName()));
    QList<int> extra = (seen - exported).values();
    std::sort(extra.begin(), extra.end());
    for (int address : extra)
        problems.append(QStringLiteral("register %1 is not exported, its row has no effect").arg(address));
    return problems;
}

QByteArray exportTechnicianFile(Kestrovaine* device)
{
    ParameterFileWriter writer(device);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writer.write(&buffer, true, ParameterFile::ExportAll);
    return buffer.data();
}

QByteArray generateInitialValues(const QString& tablePath, QStringList* problems)
{
    InitialValueTable table;
    // A failed load returns empty bytes, which the command treats as failure. Problems from
    // check() do not stop the export.
    if (!table.load(tablePath, problems))
        return QByteArray();

    Kestrovaine device;
    table.apply(&device);
    problems->append(table.check(&device));
    const QByteArray bytes = exportTechnicianFile(&device);

    // The program applies the file at every start: importing it into a fresh
    // model must give back exactly this file.
    Kestrovaine fresh;
    ParameterFileReader reader(&fresh);
    QBuffer buffer;
    buffer.setData(bytes);
    // The buffer is read in text mode, so any CR LF in the export reaches the reader as LF.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    // A failed read is listed, but the second export still runs, so a difference is reported as
    // well.
    if (!reader.read(&buffer, true))
        problems->append(QStringLiteral("the exported file does not read back"));
    const QByteArray again = exportTechnicianFile(&fresh);
    if (again != bytes) {
        const QList<QByteArray> first = bytes.split('\n');
        const QList<QByteArray> second = again.split('\n');
        // Only the first differing line is reported, numbered from 1. value() gives an empty array
        // past the end, so extra lines differ at the first line the other file lacks.
        for (int i = 0; i < qMax(first.size(), second.size()); ++i) {
            if (first.value(i) != second.value(i)) {
                problems->append(QStringLiteral("read back differs at line %1: \"%2\" became \"%3\"")
                                     .arg(i + 1)
                                     .arg(QString::fromUtf8(first.value(i).trimmed()),
                                          QString::fromUtf8(second.value(i).trimmed())));
                break;
            }
        }
    }
    return bytes;
}
