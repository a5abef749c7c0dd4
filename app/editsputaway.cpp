/*
 * Turns the device model's editsPutAway signal into queued message boxes. report builds each title
 * and text at once and queues them. A zero-delay timer then calls showWaiting, which shows the
 * queued reports in arrival order while no other box is open. boxesClosed gives reports that
 * waited a second chance. Callbacks given at construction decide whether a box can be answered at
 * all, whether one is open, and how one is shown.
 */
#include "editsputaway.h"

#include <QTimer>

#include <utility>

EditsPutAway::EditsPutAway(Kestrovaine* device, QObject* parent, std::function<bool()> windowless,
                           std::function<bool()> boxOpen, ShowBox showBox)
    : QObject(parent)
    , windowless(std::move(windowless))
    , boxOpen(std::move(boxOpen))
    , showBox(std::move(showBox))
{
    connect(device, &Kestrovaine::editsPutAway, this, &EditsPutAway::report);
}

QString EditsPutAway::title(Kestrovaine::PutAwayReason why)
{
    // Only the two reasons that keep edits for their controller get the "set aside" title; every
    // other reason means the edits were dropped.
    const bool kept = why == Kestrovaine::PutAwayReason::AnotherController
                      || why == Kestrovaine::PutAwayReason::SettingsDiffer;
    return kept ? tr("Unsaved Changes Set Aside") : tr("Unsaved Changes Discarded");
}

QString EditsPutAway::text(int count, Kestrovaine::PutAwayReason why)
{
    const QString changes = count == 1 ? tr("1 unsaved change was") : tr("%1 unsaved changes were").arg(count);
    const QString kept = count == 1 ? tr("\n\nIt is kept for the controller it was made for: when that controller is "
                                         "read again, it shows again and can be saved to it.")
                                    : tr("\n\nThey are kept for the controller they were made for: when that "
                                         "controller is read again, they show again and can be saved to it.");
    switch (why) {
    case Kestrovaine::PutAwayReason::AnotherController:
        return changes + tr(" set aside because another controller is connected.") + kept;
    case Kestrovaine::PutAwayReason::SettingsDiffer:
        return changes
               + tr(" set aside: the controller's settings differ from those read before, so it may be another "
                    "controller of the same identity.")
               + kept;
    case Kestrovaine::PutAwayReason::FirmwareChanged:
        return changes
               + (count == 1 ? tr(" discarded because the controller's firmware has changed since it was made.")
                             : tr(" discarded because the controller's firmware has changed since they were made."));
    case Kestrovaine::PutAwayReason::RejectedControllerLeft:
        return changes
               + (count == 1 ? tr(" discarded: it was made for a controller whose firmware or model this program "
                                  "does not support, and that controller is no longer connected.")
                             : tr(" discarded: they were made for a controller whose firmware or model this program "
                                  "does not support, and that controller is no longer connected."));
    case Kestrovaine::PutAwayReason::UnidentifiedControllerLeft:
        // Breaking out lets this case share the return after the switch, which also gives a text
        // for any reason value the switch does not name.
        break;
    }
    return changes
           + (count == 1 ? tr(" discarded: it was made for a controller that could not be read, and that controller "
                              "is no longer connected.")
                         : tr(" discarded: they were made for a controller that could not be read, and that "
                              "controller is no longer connected."));
}

void EditsPutAway::report(int count, Kestrovaine::PutAwayReason why)
{
    // Nothing is queued without a window or for zero edits, so no empty box ever waits.
    if (windowless() || count == 0)
        return;
    waiting.append(Report{ title(why), text(count, why) });
    // Shown once the read or the loss that put them away has been handled.
    QTimer::singleShot(0, this, &EditsPutAway::showWaiting);
}

void EditsPutAway::boxesClosed()
{
    showWaiting();
}

void EditsPutAway::showWaiting()
{
    // One box at a time: a report that comes while a box is open (this
    // one's or another's) waits for it to close.
    if (showing)
        return;
    // showBox returns only when its box closes, so events handled in the meantime may call back in
    // here. The flag makes those calls return at once, and the loop already running picks up their
    // reports.
    showing = true;
    // boxOpen is asked again before each report, so if another dialog opened, the remaining
    // reports stay queued until boxesClosed.
    while (!waiting.isEmpty() && !boxOpen()) {
        const Report next = waiting.takeFirst();
        showBox(next.title, next.text);
    }
    showing = false;
}
