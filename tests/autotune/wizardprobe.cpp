// Builds the autotune wizard on the screen the platform offers and prints
// the screen's logical dots per inch, the form's width, and the wizard's
// width and height, separated by blanks.

#include <QApplication>
#include <QDialog>

#include <cstdio>

#include "autotunewizard.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "ui_autotunewizard.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog plain;
    Ui::AutotuneWizard form;
    form.setupUi(&plain);

    Kestrovaine device;
    KestrovaineCom link(&device);
    auto* wizard = new AutotuneWizard(&device, &link, nullptr);
    std::printf("%d %d %d %d", wizard->logicalDpiX(), plain.width(), wizard->width(), wizard->height());
    delete wizard;
    return 0;
}
