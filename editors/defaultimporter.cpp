#include "defaultimporter.h"

#include "placeholderpage.h"

DefaultImporter::DefaultImporter(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    fillNotYetAvailable(this, QStringLiteral("Load Defaults"), QStringLiteral("Loading default parameter sets"));
}
