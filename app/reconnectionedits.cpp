#include "reconnectionedits.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "firmwarecheck.h"
#include "kestrovaine.h"
#include "kestrovainecom.h"
#include "mainwindow.h"
#include "parameter.h"
#include "ui_mainwindow.h"

ReconnectionEdits::ReconnectionEdits(MainWindow* window)
    : QObject(window)
    , window(window)
    , device(window->device())
    , link(window->linkEngine())
{
    // Every change of a register's saved/unsaved state passes here: a read
    // storing its word, a user's or the program's edit, a confirmed write.
    connect(device, &Kestrovaine::parameterIsOriginal, this, [this](int address, int, bool) {
        noteMarking(address);
        registerMarked(address);
    });
    connect(device, &Kestrovaine::replyStored, this, &ReconnectionEdits::replyStored);
    connect(device, &Kestrovaine::anotherControllerIdentified, this, [this]() { anotherIdentified = true; });
    // The corrections postponed until the model is valid run from queued
    // calls made on validation; the read-all's end (queued below) follows
    // them.
    connect(device, &Kestrovaine::validated, this, [this](bool valid) {
        if (valid)
            validating = true;
    });
    connect(link, &KestrovaineCom::replyProcessed, this, [this]() { correctingReply = false; });
    // After every other receiver of the read-all's end (the one-time fix-ups
    // and the access gate look at the values read, not at the user's).
    connect(link, &KestrovaineCom::readAllComplete, this, &ReconnectionEdits::readAllEnded, Qt::QueuedConnection);
    connect(link, &KestrovaineCom::readAllStarted, this, [this]() { anotherIdentified = false; });

    Ui::MainWindow* ui = window->form();
    for (QPushButton* button : { ui->readAll, ui->readAllDev, ui->readAllAdvanced, ui->readAllTemperature,
                                 ui->readAllPedalAssist })
        connect(button, &QPushButton::clicked, this, &ReconnectionEdits::dropEdits);
}

void ReconnectionEdits::controllerLost()
{
    // Lost again before a read-all has ended: the edits still belong to the
    // controller first lost (the device model keeps its identity until
    // another one is identified).
    takeUnsavedEdits();
    tracking = true;
    found = false;
    // The hardware-error report puts the first values read back over every
    // register: all kept edits are to be set back.
    if (window->firmwareCheck() && window->firmwareCheck()->isReportPending()) {
        for (Kept& edit : kept)
            edit.replaced = true;
    }
}

void ReconnectionEdits::controllerFound()
{
    if (tracking)
        found = true;
}

QMap<int, int> ReconnectionEdits::keptEdits() const
{
    QMap<int, int> edits;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        edits.insert(it.key(), it.value().raw);
    return edits;
}

void ReconnectionEdits::dropEdits()
{
    kept.clear();
    tracking = false;
    found = false;
}

bool ReconnectionEdits::isKeepable(int address) const
{
    // The command registers (fault clear, access gate, flash save and the
    // like) are the program's own business; the access gate is closed after
    // every read-all.
    if (Kestrovaine::isCommandRegister(address))
        return false;
    const Parameter* parameter = device->getParameter(address);
    return parameter && parameter->isWriteable();
}

QString ReconnectionEdits::discardedText(int count)
{
    return count == 1 ? tr("1 unsaved change was discarded because another controller is connected.")
                      : tr("%1 unsaved changes were discarded because another controller is connected.").arg(count);
}

void ReconnectionEdits::discardForAnotherController()
{
    // The other controller's values stay as read. Edits the user made on
    // them during the read are the user's edits of that controller and stay.
    int count = 0;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it->replaced && device->getParameter(it.key())->getRegisterValue() != it->raw)
            ++count;
    }
    dropEdits();
    if (count == 0)
        return;
    emit editsDiscarded(count);
    if (window->isWindowless())
        return;
    QMessageBox box(window);
    box.setWindowTitle(tr("Unsaved Changes Discarded"));
    box.setIcon(QMessageBox::Warning);
    box.setText(discardedText(count));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool ReconnectionEdits::isUsersChange(int address) const
{
    // What was sent (and answered), or only read, is what the controller
    // reports once it is read again.
    return isKeepable(address) && !corrections.contains(address) && device->getUnsavedValues().contains(address)
           && device->differsFromWorkingMemory(address);
}

void ReconnectionEdits::takeUnsavedEdits()
{
    const QMap<int, int> unsaved = device->getUnsavedValues();
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        const int address = it.key();
        if (!isUsersChange(address))
            continue;
        // An edit a read replaced shows the controller's value now (or that
        // value corrected): the user's value stays the one to set back.
        auto edit = kept.find(address);
        if (edit != kept.end() && edit->replaced)
            continue;
        kept.insert(address, Kept{ device->getParameter(address)->getRegisterValue(), false });
    }
}

void ReconnectionEdits::noteMarking(int address)
{
    // A word the controller runs and its flash does not hold is a value to
    // save (the user's, or a test's result), whatever marks it.
    if (!device->getUnsavedValues().contains(address) || device->isUncommitted(address)) {
        corrections.remove(address);
        return;
    }
    // Storing a reply, correcting what it stored, validating the model: the
    // program's doing. Anything else that changes the value (a row, a graph
    // dragged, a file loaded, Restore) is the user's; the register judged
    // again at the same value (the controller lost or identified) is not.
    const int value = device->getParameter(address)->getRegisterValue();
    if (device->isStoringReply() || programCorrecting || validating)
        corrections.insert(address, value);
    else if (corrections.value(address, value + 1) != value)
        corrections.remove(address);
}

void ReconnectionEdits::registerMarked(int address)
{
    if (!tracking || !isKeepable(address))
        return;
    auto edit = kept.find(address);
    if (device->isStoringReply()) {
        // Only a read-all's reply counts: a single read shows what the
        // controller holds, as it always does.
        if (edit != kept.end() && link->isReadAllQueued())
            edit->replaced = true;
        return;
    }
    if (edit != kept.end() && edit->replaced && correctingReply)
        return;
    if (corrections.contains(address))
        return;
    if (isUsersChange(address)) {
        // A new edit (the user's, while away or during the read).
        kept.insert(address, Kept{ device->getParameter(address)->getRegisterValue(), false });
    } else if (edit != kept.end() && !edit->replaced) {
        // Taken back by the user, or written: the controller holds it.
        kept.erase(edit);
    }
}

void ReconnectionEdits::replyStored()
{
    // What follows in this turn of the event loop corrects the values read:
    // the views' and the model's corrections, and at the read-all's end the
    // model's validation.
    programCorrecting = true;
    QMetaObject::invokeMethod(this, [this]() { programCorrecting = false; }, Qt::QueuedConnection);
    if (!tracking)
        return;
    correctingReply = true;
    // Normally the link's end of the reply clears it; a reply stored by
    // anything else ends with this turn of the event loop.
    QTimer::singleShot(0, this, [this]() { correctingReply = false; });
}

void ReconnectionEdits::readAllEnded()
{
    validating = false;
    if (!tracking || !found)
        return;
    // Another read-all runs (its end sets the edits back), or the model is
    // invalid (changes are not tracked; a later read-all that ends valid
    // sets them back).
    if (link->isReadAllQueued() || !device->isValid())
        return;
    // Whether the read-all met an error is the link's to say: a failure
    // reported meanwhile may be another request's (a write refused before
    // it was sent), which leaves the read-all as it was.
    const bool readAllFailed = !link->lastReadAllSucceeded();
    // The edits belong to the controller they were made on.
    if (readAllFailed ? device->reportsAnotherController() : anotherIdentified) {
        discardForAnotherController();
        return;
    }
    // A read-all that failed part-way leaves the registers after the failure
    // unread: the next read-all of the program (the dashboard's, or the next
    // reconnection's) would replace the edits there, so they stay kept until
    // one succeeds. Those already replaced come back now.
    const bool keepTracking = readAllFailed;
    const QMap<int, Kept> edits = kept;
    if (keepTracking) {
        for (Kept& edit : kept)
            edit.replaced = false;
    } else {
        dropEdits();
    }
    QMap<int, int> values;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        if (it->replaced)
            values.insert(it.key(), it->raw);
    }
    // Through the ordinary setters, the registers that others' limits refer
    // to first: the change tracking marks each unsaved unless it equals the
    // value just read (while tracking, that also lets go of an edit the
    // controller now holds).
    device->applyRegisterValues(values);
    emit editsReapplied(int(values.size()));
}
