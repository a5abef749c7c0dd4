#ifndef KV_PARAMETERFILE_H
#define KV_PARAMETERFILE_H

#include <QMap>
#include <QString>

class Kestrovaine;
class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;
class ControllerType;

// XML parameter files ("ArrayOfSerializableParameter"): one item per register
// with its address, its raw register value and a Notes text for people.
//
// ParameterFileReader applies a file to the device model's parameters,
// ParameterFileWriter writes the values the model holds. Both work on any
// QIODevice and never show or ask anything; choosing files and reporting
// failures to the user is XMLTranslator's part (app/).
namespace ParameterFile {

extern const QString rootTag;
extern const QString rootTagAttr1Key;
extern const QString rootTagAttr1Value;
extern const QString rootTagAttr2Key;
extern const QString rootTagAttr2Value;
extern const QString parameterTag;
extern const QString addressTag;
extern const QString valueTag;
extern const QString notesTag;

// Which registers an export writes.
enum ExportMode { ExportAll = 0, ExportMotor = 1, ExportController = 2 };

// Checks a whole document before anything of it is applied: well-formed XML
// whose root element is "ArrayOfSerializableParameter" and that each reading
// pass can read to its end. On failure, problem names it with its line.
bool check(QIODevice* device, QString* problem);

} // namespace ParameterFile

// Applies parameter files to the device model. Each value is stored as the
// raw register value the file holds; the register's 16-bit range and its
// limits still apply, so a file the program wrote reads back to the same
// values. Nothing is sent to the controller.
//
// Never changed by an import: the identity registers and the command
// registers; level-3 registers only when level3Allowed. Controller models
// with fixed signal routing keep their routing registers at the model's own
// values.
class ParameterFileReader
{
public:
    explicit ParameterFileReader(Kestrovaine* device);

    // Checks the document, then applies its values at once, the registers
    // that others' limits and scales refer to first (Kestrovaine::
    // applyRegisterValues), so that a limit a value of the file depends on
    // holds nothing on the way. The device must be open and seekable. False,
    // with problem set and nothing applied, when the check refuses the
    // document. applied, when given, receives the values applied (address ->
    // raw value, as readValues gives them).
    bool read(QIODevice* device, bool level3Allowed, QString* problem = nullptr,
              QMap<int, int>* applied = nullptr);

    // One reading pass over the reader's document: the values an import
    // applies (with the controller model's own routing), address -> raw
    // value; a later item for the same address replaces an earlier one.
    QMap<int, int> readValues(QXmlStreamReader* reader, bool level3Allowed) const;

private:
    // False when the import leaves the register alone; value may be adjusted.
    bool takeValue(int address, int& value, bool level3Allowed, const ControllerType& type) const;

    Kestrovaine* m_device;
};

// Writes the register values held by the device model as a parameter file.
class ParameterFileWriter
{
public:
    explicit ParameterFileWriter(Kestrovaine* device);

    // One whole document on the device. False when writing failed.
    bool write(QIODevice* device, bool includeLevel3, ParameterFile::ExportMode mode);
    // One whole document on the writer.
    void writeDocument(QXmlStreamWriter* writer, bool includeLevel3, ParameterFile::ExportMode mode);

    // The Notes text of one register, as an export writes it.
    QString notesFor(int address) const;

private:
    Kestrovaine* m_device;
};

#endif // KV_PARAMETERFILE_H
