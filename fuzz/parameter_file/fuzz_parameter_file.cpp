// A parameter file applied to the device model as File, Import applies it.
// A file the reader takes must export and re-import to the same document,
// and a file it refuses must leave every register as it was.
//
// Input: one byte (bit 0: level-3 registers may change), then the file.

#include <QBuffer>
#include <QMap>

#include "fuzzsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterfile.h"

using FuzzSupport::require;

namespace {

Kestrovaine* model = nullptr;
QMap<int, int> initialValues;

QMap<int, int> registerValues()
{
    QMap<int, int> values;
    const QMap<int, Parameter*> all = model->getAllParameters();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        values.insert(it.key(), it.value()->getRegisterValue());
    return values;
}

// Puts every register back to the value it had after construction, the
// registers that others' limits refer to first.
void restore()
{
    model->applyRegisterValues(initialValues);
}

QByteArray exported()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ParameterFileWriter(model).write(&buffer, true, ParameterFile::ExportAll);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    model = new Kestrovaine();
    // Before any read the model holds some values outside their limits (raw 0
    // under a minimum); one export and import brings them inside, so that
    // every run starts from values a file can hold.
    QByteArray start = exported();
    QBuffer buffer(&start);
    buffer.open(QIODevice::ReadOnly);
    ParameterFileReader(model).read(&buffer, true);
    initialValues = registerValues();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Input in(data, size);
    const bool level3 = in.flag();
    QByteArray file = in.rest();

    const QMap<int, int> before = registerValues();
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QString problem;
    const bool checked = ParameterFile::check(&buffer, &problem);
    buffer.seek(0);
    const bool applied = ParameterFileReader(model).read(&buffer, level3, &problem);
    require(checked == applied, "the reader refuses exactly what the check refuses");
    if (!applied) {
        require(!problem.isEmpty(), "a refusal names its problem");
        require(registerValues() == before, "a refused file changes nothing");
        return 0;
    }

    // What the model now holds survives its own export and import.
    QByteArray first = exported();
    QBuffer again(&first);
    again.open(QIODevice::ReadOnly);
    require(ParameterFileReader(model).read(&again, true), "an exported file is taken back");
    require(exported() == first, "export, import, export is byte-identical");
    restore();
    return 0;
}
