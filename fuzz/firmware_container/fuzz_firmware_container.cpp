// Firmware containers read as the update reads them: loadFirmwareFile on the
// file, then getSectorMask and loadFirmwareHexLines on its inner document,
// and parseHexLine on single lines.
//
// Input: one byte of choices, then the rest. Choices modulo 3 pick what the
// rest is: 0 a container file, 1 an inner document (put into a container
// here), 2 Intel HEX lines, one per line end. Bits 2-7 pick where an
// accepted document is cut short for the check that a cut one is refused.
//
// Checks: a refused file keeps the document held; any inner document goes
// through its container unchanged; a taken line is exactly its record; an
// accepted record list, written out again, reads back the same; a document
// cut short inside its "hex" element is refused.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/mman.h>
#include <unistd.h>

#include "firmwareupdater.h"
#include "fuzzsupport.h"
#include "fwgen.h"

using FuzzSupport::require;

namespace {

FirmwareUpdater* updater = nullptr;
int fileFd = -1;
QString filePath;

// The container goes through a file in memory, since the reader takes a path.
bool loadBytes(const QByteArray& bytes)
{
    if (ftruncate(fileFd, 0) != 0)
        std::abort();
    const ssize_t written = pwrite(fileFd, bytes.constData(), size_t(bytes.size()), 0);
    if (written != ssize_t(bytes.size()))
        std::abort();
    return updater->loadFirmwareFile(filePath);
}

bool sameRecords(const QList<FirmwareUpdater::hexLine>& a, const QList<FirmwareUpdater::hexLine>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).address != b.at(i).address || a.at(i).type != b.at(i).type || a.at(i).data != b.at(i).data)
            return false;
    }
    return true;
}

QString lineOf(const FirmwareUpdater::hexLine& record)
{
    const quint16 address = quint16(quint8(record.address.at(0)) << 8 | quint8(record.address.at(1)));
    return fwgen::hexLine(quint8(record.type.at(0)), address, record.data);
}

void checkRecordShape()
{
    for (const FirmwareUpdater::hexLine& r : updater->records()) {
        require(r.address.size() == 2, "a record's address is two bytes");
        require(r.type.size() == 1, "a record's type is one byte");
        require(r.data.size() <= 255, "a record holds at most 255 data bytes");
    }
}

// Where the first "hex" element's content starts and where its end tag ends,
// in characters of the document; false when the document has no whole one.
bool hexElementSpan(const QString& document, qint64* start, qint64* end)
{
    QXmlStreamReader xml(document);
    *start = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (*start < 0 && xml.isStartElement() && xml.name() == QLatin1String("hex")) {
            *start = xml.characterOffset();
        } else if (*start >= 0 && xml.isEndElement() && xml.name() == QLatin1String("hex")) {
            *end = xml.characterOffset();
            return *end > *start;
        }
    }
    return false;
}

// The document held now, whatever file it came from: its mask and records,
// and what an accepted record list must withstand.
void examineDocument(int cutChoice)
{
    const QString document = updater->firmwareDocument();
    const QByteArray mask = updater->getSectorMask();
    const bool usable = updater->loadFirmwareHexLines();
    checkRecordShape();
    if (!usable)
        return;
    const QList<FirmwareUpdater::hexLine> records = updater->records();
    require(records.size() >= 2, "an accepted list holds two records or more");

    // The records written out as a fresh container read back the same.
    QStringList lines;
    for (const FirmwareUpdater::hexLine& r : records)
        lines << lineOf(r);
    fwgen::InnerOptions options;
    options.hasMask = !mask.isEmpty();
    // One byte is what an empty mask element gives.
    options.maskText = mask.size() == 1 ? QString() : QString::fromLatin1(mask.toHex());
    require(loadBytes(fwgen::container(fwgen::innerDocument(lines, options))), "a rebuilt container loads");
    require(updater->getSectorMask() == mask, "a rebuilt container has the same mask");
    require(updater->loadFirmwareHexLines(), "a rebuilt container's lines are accepted");
    require(sameRecords(updater->records(), records), "a rebuilt container has the same records");

    // The same document cut short anywhere inside its hex element.
    qint64 start = 0;
    qint64 end = 0;
    if (!hexElementSpan(document, &start, &end))
        return;
    const qint64 cut = start + (end - start) * cutChoice / 64;
    require(loadBytes(fwgen::container(document.left(int(cut)).toUtf8())), "a container of a cut document loads");
    require(!updater->loadFirmwareHexLines(), "a document cut inside its hex element is refused");
}

void hexLines(const QByteArray& text)
{
    // An empty document empties the record list.
    require(loadBytes(fwgen::container(QByteArray())), "an empty inner document loads");
    require(!updater->loadFirmwareHexLines(), "an empty document has no usable lines");
    require(updater->records().isEmpty(), "the record list starts empty");

    int good = 0;
    int bad = 0;
    bool writable = true;
    const QList<QByteArray> parts = text.split('\n');
    QStringList lines;
    for (const QByteArray& part : parts) {
        const QString line = QString::fromLatin1(part);
        lines << line;
        for (QChar c : line) {
            if (c < QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
                writable = false;   // no XML document can hold these
        }
        const qsizetype before = updater->records().size();
        const bool taken = updater->parseHexLine(line);
        if (!taken) {
            require(updater->records().size() == before, "a refused line adds no record");
            if (!line.isEmpty())
                ++bad;
            continue;
        }
        ++good;
        require(updater->records().size() == before + 1, "a taken line adds one record");
        require(lineOf(updater->records().last()) == line.toUpper(), "a taken line is exactly its record");
    }
    checkRecordShape();
    if (!writable)
        return;

    // The same lines as the children of a "hex" element.
    const QList<FirmwareUpdater::hexLine> parsed = updater->records();
    QString document;
    QXmlStreamWriter writer(&document);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("firmware"));
    writer.writeStartElement(QStringLiteral("hex"));
    for (int i = 0; i < lines.size(); ++i)
        writer.writeTextElement(QStringLiteral("L%1").arg(i), lines.at(i));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    require(loadBytes(fwgen::container(document.toUtf8())), "a document of lines loads");
    require(updater->loadFirmwareHexLines() == (bad == 0 && good >= 2), "the list is usable when every line is");
    require(sameRecords(updater->records(), parsed), "lines in a document give the records of the lines");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    fileFd = memfd_create("kv_fuzz_container", 0);
    if (fileFd < 0)
        std::abort();
    filePath = QStringLiteral("/proc/self/fd/%1").arg(fileFd);
    updater = new FirmwareUpdater(nullptr, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Input in(data, size);
    const int choices = in.byte();
    const int cutChoice = choices >> 2;
    const QByteArray rest = in.rest();
    switch (choices % 3) {
    case 0: {
        const QString before = updater->firmwareDocument();
        if (!loadBytes(rest)) {
            require(updater->firmwareDocument() == before, "a refused file keeps the document held");
            return 0;
        }
        examineDocument(cutChoice);
        break;
    }
    case 1: {
        require(loadBytes(fwgen::container(rest)), "a container of any inner document loads");
        require(updater->firmwareDocument() == QString::fromUtf8(rest), "the inner document arrives unchanged");
        examineDocument(cutChoice);
        break;
    }
    default:
        hexLines(rest);
        break;
    }
    return 0;
}
