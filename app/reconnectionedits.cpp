#include "reconnectionedits.h"

#include <QPushButton>
#include <QTimer>

#include "accesslevel.h"
#include "constants.h"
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
    connect(device, &Kestrovaine::parameterIsOriginal, this,
            [this](int address, int, bool) { registerMarked(address); });
    connect(device, &Kestrovaine::replyStored, this, &ReconnectionEdits::replyStored);
    connect(link, &KestrovaineCom::replyProcessed, this, [this]() { correctingReply = false; });
    // After every other receiver of the read-all's end (the one-time fix-ups
    // and the access gate look at the values read, not at the user's).
    connect(link, &KestrovaineCom::readAllComplete, this, &ReconnectionEdits::readAllEnded, Qt::QueuedConnection);
    // Whether the read-all now running met an error. This receiver of
    // comError() comes before the link's own end of the read-all, so the
    // read-all still counts as queued here.
    connect(link, &KestrovaineCom::readAllStarted, this, [this]() { readAllFailed = false; });
    connect(link, &KestrovaineCom::comError, this, [this]() {
        if (link->isReadAllQueued())
            readAllFailed = true;
    });

    Ui::MainWindow* ui = window->form();
    for (QPushButton* button : { ui->readAll, ui->readAllDev, ui->readAllAdvanced, ui->readAllTemperature,
                                 ui->readAllPedalAssist })
        connect(button, &QPushButton::clicked, this, &ReconnectionEdits::dropEdits);
}

void ReconnectionEdits::controllerLost()
{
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
    // The command registers (fault clear, access gate, flash save) are the
    // program's own business; the access gate is closed after every read-all.
    if (address == FAULT_CLEAR_ADDR || address == AccessLevel::ACCESS_CODE_ADDR || address == SAVE_PARAMS_ADDR)
        return false;
    const Parameter* parameter = device->getParameter(address);
    return parameter && parameter->isWriteable();
}

void ReconnectionEdits::takeUnsavedEdits()
{
    const QMap<int, int> unsaved = device->getUnsavedValues();
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        const int address = it.key();
        if (!isKeepable(address))
            continue;
        // An edit a read replaced shows the controller's value now (or that
        // value corrected): the user's value stays the one to set back.
        auto edit = kept.find(address);
        if (edit != kept.end() && edit->replaced)
            continue;
        kept.insert(address, Kept{ device->getParameter(address)->getRegisterValue(), false });
    }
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
    if (device->getUnsavedValues().contains(address)) {
        // A new edit (the user's, while away or during the read).
        kept.insert(address, Kept{ device->getParameter(address)->getRegisterValue(), false });
    } else if (edit != kept.end() && !edit->replaced) {
        // Taken back by the user, or written: the controller holds it.
        kept.erase(edit);
    }
}

void ReconnectionEdits::replyStored()
{
    if (!tracking)
        return;
    correctingReply = true;
    // Normally the link's end of the reply clears it; a reply stored by
    // anything else ends with this turn of the event loop.
    QTimer::singleShot(0, this, [this]() { correctingReply = false; });
}

void ReconnectionEdits::readAllEnded()
{
    if (!tracking || !found)
        return;
    // Another read-all runs (its end sets the edits back), or the model is
    // invalid (changes are not tracked; a later read-all that ends valid
    // sets them back).
    if (link->isReadAllQueued() || !device->isValid())
        return;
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
    int count = 0;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        if (!it->replaced)
            continue;
        // The ordinary setter: the change tracking marks it unsaved unless it
        // equals the value just read (while tracking, that also lets go of
        // an edit the controller now holds).
        device->getParameter(it.key())->setRegisterValue(it->raw);
        ++count;
    }
    emit editsReapplied(count);
}
