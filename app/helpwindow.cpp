#include "helpwindow.h"

#include "placeholderpage.h"

HelpWindow::HelpWindow(QWidget *parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    fillNotYetAvailable(this, QStringLiteral("Help"), QStringLiteral("The help text"));
}
