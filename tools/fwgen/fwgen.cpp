// fwgen: firmware containers for tests (see fwgen.h).

#include "fwgen.h"

#include <QDir>
#include <QFile>
#include <QPair>

#include <functional>

namespace fwgen {

namespace {

// The synthetic image spans 0x0800E000 to 0x08012FFF (0x5000 bytes). Its records therefore cross
// the 64 KiB boundary at 0x08010000, and it touches 16 KiB sectors 3 and 4 counted from
// kFlashBase.
constexpr quint32 kImageBase = 0x0800E000u;
constexpr int kImageSize = 0x5000;
constexpr quint32 kFlashBase = 0x08000000u;
constexpr quint32 kSectorSize = 0x4000u;

// Gives two upper-case, zero-padded hex digits: 0x18 gives "18" and 0x5 gives "05".
QString hex2(quint8 v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// Each int keeps only its low 8 bits, one byte per entry, in list order.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Text of a "checksum" element: 32-bit FNV-1a, hex without leading zeros.
QString checksumText(const QByteArray &data)
{
    // Each byte is XORed in before the multiply. The result is printed without padding, so a hash
    // below 0x10000000 gives fewer than eight digits.
    quint32 h = 2166136261u;
    for (char c : data) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return QString::number(h, 16).toUpper();
}

// The list is taken by value and returned with one entry replaced, so the caller's lines stay as
// built. The index must lie within the list.
QStringList withLine(QStringList lines, int index, const QString &line)
{
    lines[index] = line;
    return lines;
}

// Sets one bit for each 16 KiB sector from the one holding the first byte to the one holding the
// last. For the synthetic image, 0xE000 / 0x4000 = 3 and 0x12FFF / 0x4000 = 4, so the mask is
// 0x18.
quint16 sectorMaskOf(const Image &image)
{
    const quint32 first = (image.base - kFlashBase) / kSectorSize;
    const quint32 last = (image.base + quint32(image.bytes.size()) - 1 - kFlashBase) / kSectorSize;
    quint16 mask = 0;
    for (quint32 s = first; s <= last; ++s)
        mask |= quint16(1u << s);
    return mask;
}

} // namespace

Image syntheticImage(int version)
{
    Image image;
    image.base = kImageBase;
    image.bytes.resize(kImageSize);
    // The version is multiplied before the XOR (* binds tighter than ^) to seed the state. Three
    // xorshift steps (13, 17, 5) then advance the state for each byte, and its top 8 bits become
    // the byte, so a version always yields the same bytes.
    quint32 state = 0x9E3779B9u ^ quint32(version) * 2654435761u;
    for (int i = 0; i < kImageSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image.bytes[i] = char(state >> 24);
    }
    // Bytes that the frames must escape, also right at record ends.
    for (int i = 0; i + 64 <= kImageSize; i += 64) {
        // Each 64-byte block gets FF FE at 10, FF FD at 30, FF FF at 46 and a lone FF at 63, its
        // last byte. 0x5000 is a multiple of 64, so all 320 blocks get them. The all-FF run
        // written afterwards overrides them there.
        image.bytes[i + 10] = char(0xFF);
        image.bytes[i + 11] = char(0xFE);
        image.bytes[i + 30] = char(0xFF);
        image.bytes[i + 31] = char(0xFD);
        image.bytes[i + 46] = char(0xFF);
        image.bytes[i + 47] = char(0xFF);
        image.bytes[i + 63] = char(0xFF);
    }
    // A block that is all FF, as unused flash is.
    for (int i = 0x1200; i < 0x1300; ++i)
        image.bytes[i] = char(0xFF);

    image.sectorMask = sectorMaskOf(image);
    return image;
}

Image smallImage(int version)
{
    // Keeps the first 0x60 bytes and places them 0x30 below 0x08010000, so 0x30 bytes fall on each
    // side of the boundary. The mask stays 0x18, and the all-FF run at 0x1200 is left out.
    Image image = syntheticImage(version);
    image.base = 0x08010000u - 0x30u;
    image.bytes = image.bytes.left(0x60);
    image.sectorMask = sectorMaskOf(image);
    return image;
}

// Lays out count, address high and low byte, type and data, then appends the two's complement of
// their byte sum so the record sums to zero mod 256. Type 01 with no data sums to 1 and gives
// ":00000001FF", and type 04 with 08 00 sums to 0x0E and ends in F2. The count is one byte, so
// data stays under 256 bytes.
QString hexLine(quint8 type, quint16 address, const QByteArray &data)
{
    QByteArray all;
    all.append(char(data.size()));
    all.append(char(address >> 8));
    all.append(char(address & 0xFF));
    all.append(char(type));
    all.append(data);
    quint8 sum = 0;
    for (char c : all)
        sum = quint8(sum + quint8(c));
    all.append(char(quint8(-sum)));
    return QLatin1Char(':') + QString::fromLatin1(all.toHex().toUpper());
}

QStringList hexLines(const Image &image)
{
    QStringList lines;
    // upper holds the address high half that the last 04 record announced; the first line
    // announces the base's.
    quint32 upper = image.base >> 16;
    lines << hexLine(0x04, 0, bytes({int(upper >> 8), int(upper & 0xFF)}));
    int offset = 0;
    int record = 0;
    while (offset < image.bytes.size()) {
        const quint32 address = image.base + quint32(offset);
        if ((address >> 16) != upper) {
            upper = address >> 16;
            lines << hexLine(0x04, 0, bytes({int(upper >> 8), int(upper & 0xFF)}));
        }
        // Mostly 32 bytes, every fifth record 16; no record crosses a 64 KiB
        // boundary.
        int size = (record % 5 == 4) ? 16 : 32;
        // A record that would run past its 64 KiB page is shortened to end there, and the last one
        // is cut to the bytes left. For smallImage this gives 32 bytes at 0xFFD0, 16 at 0xFFF0, a
        // 04 record for 0x0801, 32 at 0x0000 and a final 16.
        if (0x10000 - (address & 0xFFFF) < quint32(size))
            size = int(0x10000 - (address & 0xFFFF));
        size = qMin(size, int(image.bytes.size()) - offset);
        lines << hexLine(0x00, quint16(address & 0xFFFF), image.bytes.mid(offset, size));
        offset += size;
        ++record;
    }
    lines << hexLine(0x01, 0, QByteArray());
    return lines;
}

QByteArray innerDocument(const QStringList &lines, const InnerOptions &options)
{
    QString doc;
    // The inner document uses CR LF line ends, while the outer container uses LF.
    const QString nl = QStringLiteral("\r\n");
    doc += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + nl;
    doc += QStringLiteral("<firmware>") + nl;
    if (options.descriptive) {
        doc += QStringLiteral("  <author>fwgen (synthetic test image)</author>") + nl;
        doc += QStringLiteral("  <date>2000-01-01</date>") + nl;
        doc += QStringLiteral("  <tool>fwgen</tool>") + nl;
        doc += QStringLiteral("  <target><core>test</core><flash>0x08000000</flash></target>") + nl;
    }
    // The mask text is written verbatim, so the variants can hold an empty or over-long mask.
    if (options.hasMask)
        doc += QStringLiteral("  <sector-mask>") + options.maskText + QStringLiteral("</sector-mask>") + nl;
    if (options.hasHex) {
        doc += QStringLiteral("  <hex>") + nl;
        for (int i = 0; i < lines.size(); ++i)
            doc += QStringLiteral("    <L%1>%2</L%1>").arg(i).arg(lines.at(i)) + nl;
        doc += QStringLiteral("  </hex>") + nl;
    }
    doc += QStringLiteral("</firmware>") + nl;
    return doc.toUtf8();
}

QByteArray container(const QByteArray &inner, const OuterOptions &options)
{
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<file>\n";
    out += "  <doc-type>csed</doc-type>\n";
    out += "  <protocol>0</protocol>\n";
    out += "  <protected>false</protected>\n";
    // The checksum covers the raw inner bytes, not their base64, and only the first data element.
    // wrongChecksum hashes the inner bytes plus an extra "x", so the text is still a well-formed
    // hash that does not match.
    const QString checksum = checksumText(options.wrongChecksum ? inner + "x" : inner);
    out += "  <checksum>" + checksum.toLatin1() + "</checksum>\n";
    // With 0 data elements the checksum is still written, over an inner document the file does not
    // hold.
    if (options.dataElements >= 1)
        out += "  <data>" + inner.toBase64() + "</data>\n";
    if (options.dataElements >= 2)
        out += "  <data>" + options.secondInner.toBase64() + "</data>\n";
    out += "</file>\n";
    return out;
}

QByteArray imageContainer(int version)
{
    const Image image = syntheticImage(version);
    InnerOptions inner;
    // Only the mask's low byte becomes text: "18" for the synthetic image.
    inner.maskText = hex2(quint8(image.sectorMask));
    return container(innerDocument(hexLines(image), inner));
}

QStringList setNames()
{
    return {QStringLiteral("images"), QStringLiteral("broken-images"), QStringLiteral("variants"),
            QStringLiteral("small-variants")};
}

QList<QPair<QString, QByteArray>> fileSet(const QString &set)
{
    QList<QPair<QString, QByteArray>> files;
    // Every set except "images" uses the 6025 image, and "small-variants" uses its 96-byte cut. An
    // unknown set passes every branch below and yields an empty list.
    const Image image = set == QLatin1String("small-variants") ? smallImage(6025) : syntheticImage(6025);
    const QStringList lines = hexLines(image);
    InnerOptions good;
    good.maskText = hex2(quint8(image.sectorMask));
    auto inner = [&](const QStringList &l, const InnerOptions &o) { return innerDocument(l, o); };
    auto with = [&](std::function<void(InnerOptions &)> change) {
        InnerOptions o = good;
        change(o);
        return o;
    };
    // A data record whose checksum is one off.
    QString badSum = lines.at(1);
    const quint8 sum = quint8(badSum.right(2).toUInt(nullptr, 16) + 1);
    badSum = badSum.left(badSum.size() - 2) + hex2(sum);

    if (set == QLatin1String("images")) {
        files << qMakePair(QStringLiteral("FW_6023.ehx"), imageContainer(6023));
        files << qMakePair(QStringLiteral("FW_6025.ehx"), imageContainer(6025));
    } else if (set == QLatin1String("broken-images")) {
        // Both broken files come from the 6025 image and differ only in name. "001800" puts zero
        // bytes around the good value 0x18.
        files << qMakePair(QStringLiteral("FW_6023.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.maskText = QStringLiteral("001800"); }))));
        files << qMakePair(QStringLiteral("FW_6025.ehx"), container(inner(withLine(lines, 1, badSum), good)));
    } else if (set == QLatin1String("variants") || set == QLatin1String("small-variants")) {
        const QString eof = hexLine(0x01, 0, QByteArray());
        files << qMakePair(QStringLiteral("good.ehx"), container(inner(lines, good)));
        files << qMakePair(QStringLiteral("plain.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.descriptive = false; }))));
        OuterOptions wrongSum;
        wrongSum.wrongChecksum = true;
        files << qMakePair(QStringLiteral("wrong-container-checksum.ehx"), container(inner(lines, good), wrongSum));
        OuterOptions twoData;
        twoData.dataElements = 2;
        // The second data element holds only the end record and the mask "01".
        twoData.secondInner = inner({eof}, with([](InnerOptions &o) { o.maskText = QStringLiteral("01"); }));
        files << qMakePair(QStringLiteral("two-data.ehx"), container(inner(lines, good), twoData));
        OuterOptions noData;
        noData.dataElements = 0;
        files << qMakePair(QStringLiteral("no-data.ehx"), container(inner(lines, good), noData));
        const QByteArray whole = container(inner(lines, good));
        // Cuts 8 characters before "<data>", dropping two spaces, the newline and "ksum>", so the
        // file ends in "</chec".
        files << qMakePair(QStringLiteral("truncated.ehx"), whole.left(whole.indexOf("<data>") - 8));
        // Cut after the third line: the part before the cut holds the mask
        // and three good lines.
        const QByteArray goodInner = inner(lines, good);
        // head runs up to "<L3>", so it keeps L0 (the 04 record), L1, L2 and the indentation
        // before L3.
        const QByteArray head = goodInner.left(goodInner.indexOf("<L3>"));
        files << qMakePair(QStringLiteral("truncated-in-data.ehx"),
                           whole.left(whole.indexOf("<data>") + 6 + head.size() / 3 * 4));
        // Here the container is whole and its checksum matches the cut inner document.
        files << qMakePair(QStringLiteral("truncated-in-hex.ehx"), container(head));
        files << qMakePair(QStringLiteral("bad-line-checksum.ehx"), container(inner(withLine(lines, 1, badSum), good)));
        files << qMakePair(QStringLiteral("short-line.ehx"),
                           container(inner(withLine(lines, 2, QStringLiteral(":00000001F")), good)));
        files << qMakePair(QStringLiteral("one-line.ehx"), container(inner({eof}, good)));
        // A data record and the end record, with no 04 record before them.
        files << qMakePair(QStringLiteral("two-lines.ehx"), container(inner({lines.at(1), eof}, good)));
        QStringList spaced = lines;
        // The empty entry becomes L3, and the later lines shift up by one.
        spaced.insert(3, QString());
        files << qMakePair(QStringLiteral("empty-line.ehx"), container(inner(spaced, good)));
        files << qMakePair(QStringLiteral("no-hex.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.hasHex = false; }))));
        files << qMakePair(QStringLiteral("no-mask.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.hasMask = false; }))));
        files << qMakePair(QStringLiteral("empty-mask.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.maskText.clear(); }))));
        files << qMakePair(QStringLiteral("three-byte-mask.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.maskText = QStringLiteral("001800"); }))));
        files << qMakePair(QStringLiteral("two-byte-mask.ehx"),
                           container(inner(lines, with([](InnerOptions &o) { o.maskText = QStringLiteral("0018"); }))));
    }
    return files;
}

bool writeSet(const QString &set, const QString &folder, QString *error)
{
    const QList<QPair<QString, QByteArray>> files = fileSet(set);
    // An empty list means the set name is unknown. Callers must pass a non-null error.
    if (files.isEmpty()) {
        *error = QStringLiteral("unknown set \"%1\" (sets: %2)").arg(set, setNames().join(QStringLiteral(", ")));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Files are written in list order. The first failure stops the loop and leaves earlier files
    // in place.
    for (const auto &f : files) {
        QFile out(QDir(folder).filePath(f.first));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(f.second) != f.second.size()) {
            *error = QStringLiteral("cannot write %1").arg(out.fileName());
            return false;
        }
    }
    return true;
}

} // namespace fwgen
