/*
 * Fills a dialog with a title, one wrapped line naming the feature as not available, and a Close
 * button; all the widgets are owned by the dialog.
 */
#include "placeholderpage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

void fillNotYetAvailable(QDialog *dialog, const QString &title, const QString &what)
{
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(what + QStringLiteral(" is not available in this version of Kestrovaine Suite."), dialog);
    label->setObjectName(QStringLiteral("notAvailableLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the dialog ends as Rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}
