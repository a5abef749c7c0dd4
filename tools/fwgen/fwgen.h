// fwgen: firmware containers for tests, built from synthetic images.
//
// A container is the XML document the updater reads: root "file" with
// "doc-type", "protocol", "protected", "checksum" and "data"; "data" holds, in
// base64, an inner XML document (CR LF line ends) with descriptive elements,
// "sector-mask" (hex) and "hex" (one child "L<n>" per Intel HEX line).
//
// The images are deterministic: the same version always gives the same bytes.
// They are no firmware of any controller and never go into the program's
// resources; tests embed them under the program's image names.
//
// Link target: kv_fwgen_core (Qt Core only).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace fwgen {

struct Image {
    quint32 base = 0;          // address of the first byte
    QByteArray bytes;
    quint16 sectorMask = 0;    // 16 KiB sectors from 0x08000000, bit i = sector i
};

// The synthetic image of a version (e.g. 6023, 6025): 20 KiB from 0x0800E000,
// across the 64 KiB boundary at 0x08010000, with runs of FF and the byte
// pairs FF FE and FF FD spread through it.
Image syntheticImage(int version);

// 96 bytes of the synthetic image, from 0x0800FFD0 across the 64 KiB
// boundary: the same kinds of records in a container of about 1 KB.
Image smallImage(int version);

// Intel HEX lines of the image: an extended linear address record (04) first,
// data records of 32 and 16 bytes, a second 04 record at the 64 KiB boundary,
// the end-of-file record last.
QStringList hexLines(const Image &image);

// One Intel HEX line with its checksum.
QString hexLine(quint8 type, quint16 address, const QByteArray &data);

struct InnerOptions {
    bool descriptive = true;   // author, date, tool and target elements
    bool hasMask = true;
    QString maskText;          // the sector-mask element's text
    bool hasHex = true;
};

QByteArray innerDocument(const QStringList &lines, const InnerOptions &options);

struct OuterOptions {
    int dataElements = 1;          // 0: none; 2: a second one after the first
    QByteArray secondInner;        // contents of the second "data" element
    bool wrongChecksum = false;    // a "checksum" that does not match
};

QByteArray container(const QByteArray &inner, const OuterOptions &options = OuterOptions());

// The good container of a version's image.
QByteArray imageContainer(int version);

// Named sets of files:
//   "images"         FW_6023.ehx and FW_6025.ehx, good containers
//   "broken-images"  FW_6023.ehx with a three-byte sector mask,
//                    FW_6025.ehx with a line whose checksum is wrong
//   "variants"       good and bad containers under descriptive names
//   "small-variants" the same containers made from smallImage()
QStringList setNames();
QList<QPair<QString, QByteArray>> fileSet(const QString &set);

// Writes a set into a folder (created when missing).
bool writeSet(const QString &set, const QString &folder, QString *error);

} // namespace fwgen
