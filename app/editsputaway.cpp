#include "editsputaway.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <utility>

EditsPutAway::EditsPutAway(Kestrovaine* device, QWidget* window, std::function<bool()> windowless)
    : QObject(window)
    , window(window)
    , windowless(std::move(windowless))
{
    connect(device, &Kestrovaine::editsPutAway, this, &EditsPutAway::show);
}

QString EditsPutAway::title(Kestrovaine::EditsPutAway why)
{
    const bool kept = why == Kestrovaine::EditsPutAway::AnotherController
                      || why == Kestrovaine::EditsPutAway::SettingsDiffer;
    return kept ? tr("Unsaved Changes Set Aside") : tr("Unsaved Changes Discarded");
}

QString EditsPutAway::text(int count, Kestrovaine::EditsPutAway why)
{
    const QString changes = count == 1 ? tr("1 unsaved change was") : tr("%1 unsaved changes were").arg(count);
    const QString kept = count == 1 ? tr("\n\nIt is kept for the controller it was made for: when that controller is "
                                         "read again, it shows again and can be saved to it.")
                                    : tr("\n\nThey are kept for the controller they were made for: when that "
                                         "controller is read again, they show again and can be saved to it.");
    switch (why) {
    case Kestrovaine::EditsPutAway::AnotherController:
        return changes + tr(" set aside because another controller is connected.") + kept;
    case Kestrovaine::EditsPutAway::SettingsDiffer:
        return changes
               + tr(" set aside: the controller's settings differ from those read before, so it may be another "
                    "controller of the same identity.")
               + kept;
    case Kestrovaine::EditsPutAway::FirmwareChanged:
        return changes + tr(" discarded because the controller's firmware has changed since they were made.");
    case Kestrovaine::EditsPutAway::RejectedControllerLeft:
        return changes
               + tr(" discarded: they were made for a controller whose firmware or model this program does not "
                    "support, and that controller is no longer connected.");
    case Kestrovaine::EditsPutAway::UnidentifiedControllerLeft:
        break;
    }
    return changes
           + tr(" discarded: they were made for a controller that could not be read, and that controller is no "
                "longer connected.");
}

void EditsPutAway::show(int count, Kestrovaine::EditsPutAway why)
{
    if (windowless() || count == 0)
        return;
    // Shown once the read or the loss that put them away has been handled.
    const QString boxTitle = title(why);
    const QString boxText = text(count, why);
    QTimer::singleShot(0, this, [this, boxTitle, boxText]() {
        QMessageBox box(window);
        box.setWindowTitle(boxTitle);
        box.setIcon(QMessageBox::Warning);
        box.setText(boxText);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    });
}
