#include "defaultimporter.h"

#include "placeholderpage.h"

DefaultImporter::DefaultImporter(QWidget *parent, XMLTranslator *translator, PasDeviceLoader *pasDevices)
    : QDialog(parent), translator(translator), pasDevices(pasDevices)
{
    setModal(true);
    fillNotYetAvailable(this, QStringLiteral("Load Defaults"), QStringLiteral("Loading default parameter sets"));
}
