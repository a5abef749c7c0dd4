// A register dictionary document loaded the way the device model loads its
// dictionaries, then used: every register (up to a bound) takes raw values at
// and past its limits and display values, which runs its formulas and
// re-applies the registers that follow it.

#include <QDir>
#include <QFile>

#include "fuzzsupport.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "parameterlibrary.h"

namespace {

QString documentPath()
{
    return QDir::temp().filePath(QStringLiteral("kv_fuzz_dictionary_%1.json").arg(QCoreApplication::applicationPid()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(documentPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    ParameterLibrary library(documentPath());
    if (!library.isParsed())
        FuzzSupport::require(library.getAllDefinitions().isEmpty(), "a refused dictionary holds nothing");

    // Both maps of the device model from the same document.
    Kestrovaine model(documentPath(), documentPath());
    const QMap<int, Parameter*> parameters = model.getAllParameters();
    int used = 0;
    for (auto it = parameters.cbegin(); it != parameters.cend() && used < 64; ++it, ++used) {
        Parameter* p = it.value();
        for (int raw : {0, 1, -1, 32767, -32768, 65535, 70000}) {
            p->setRegisterValue(raw);
            p->getValue();
        }
        p->asValue(7);
        p->setValue(12.5);
        p->setValue(-1e12);
        p->roundValue(1.005);
        model.getParameter(it.key());
    }
    model.getAllNames();
    return 0;
}
