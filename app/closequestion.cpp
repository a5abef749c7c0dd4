#include "closequestion.h"

#include <QCoreApplication>
#include <QMessageBox>

bool CloseQuestion::mayClose(QWidget* window, int unsavedCount)
{
    if (unsavedCount <= 0)
        return true;
    QMessageBox box(window);
    box.setWindowTitle(title());
    box.setIcon(QMessageBox::Warning);
    box.setText(text(unsavedCount));
    box.setInformativeText(QCoreApplication::translate("CloseQuestion", "Close the program anyway?"));
    box.setStandardButtons(QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Discard;
}

QString CloseQuestion::title()
{
    return QCoreApplication::translate("CloseQuestion", "Unsaved Changes");
}

QString CloseQuestion::text(int unsavedCount)
{
    return unsavedCount == 1
               ? QCoreApplication::translate("CloseQuestion", "1 unsaved change will be lost.")
               : QCoreApplication::translate("CloseQuestion", "%1 unsaved changes will be lost.").arg(unsavedCount);
}
