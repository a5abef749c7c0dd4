#include "autotunewizard.h"

#include "placeholderpage.h"

AutotuneWizard::AutotuneWizard(Kestrovaine *device, KestrovaineCom *link, QWidget *parent)
    : QDialog(parent), device(device), link(link)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    fillNotYetAvailable(this, QStringLiteral("Autotune"), QStringLiteral("The motor autotune"));
}
