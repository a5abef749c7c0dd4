// FirmwareUpdater: reading a firmware container into its sector mask and its
// list of Intel HEX records.

#include "firmwareupdater.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

bool allHexDigits(QStringView text)
{
    for (QChar c : text) {
        const bool digit = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit)
            return false;
    }
    return true;
}

} // namespace

bool FirmwareUpdater::loadFirmwareFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("data")) {
            const QString text = xml.readElementText();
            // A file that breaks inside its data element holds only the
            // start of the image.
            if (xml.hasError())
                return false;
            // Characters outside the base64 alphabet are skipped.
            const QByteArray inner = QByteArray::fromBase64(text.toUtf8());
            firmwareDoc = QString::fromUtf8(inner);
            return true;
        }
    }
    return false;
}

QByteArray FirmwareUpdater::getSectorMask() const
{
    QXmlStreamReader xml(firmwareDoc);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("sector-mask")) {
            // Digits pair from the right; anything but hex digits is skipped.
            QByteArray mask = QByteArray::fromHex(xml.readElementText().toLatin1());
            if (mask.size() < 2)
                mask.prepend(char(0x00));
            return mask;
        }
    }
    return QByteArray();
}

bool FirmwareUpdater::loadFirmwareHexLines()
{
    QXmlStreamReader xml(firmwareDoc);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("hex"))
            break;
    }
    hexLines.clear();
    int good = 0;
    int bad = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("hex"))
            break;
        if (!xml.isStartElement())
            continue;
        const QString line = xml.readElementText();
        if (line.isEmpty())
            continue;
        if (parseHexLine(line))
            ++good;
        else
            ++bad;
    }
    // A document that breaks before the end of its hex element (cut short,
    // or a line holding an element) has lost the lines after the break.
    return !xml.hasError() && bad == 0 && good >= 2;
}

bool FirmwareUpdater::parseHexLine(const QString& line)
{
    // ":" LL AAAA TT (LL data bytes) CC, nothing else: every character after
    // the colon a hex digit and the length exactly what the count says.
    if (line.size() <= 10 || !line.startsWith(QLatin1Char(':')))
        return false;
    const QStringView digits = QStringView(line).mid(1);
    if (!allHexDigits(digits))
        return false;
    const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    const int count = quint8(bytes.at(0));
    if (line.size() != 11 + 2 * count)
        return false;
    quint8 sum = 0;
    for (char b : bytes)
        sum = quint8(sum + quint8(b));
    if (sum != 0)
        return false;
    hexLine record;
    record.address = bytes.mid(1, 2);
    record.type = bytes.mid(3, 1);
    record.data = bytes.mid(4, count);
    hexLines.append(record);
    return true;
}
