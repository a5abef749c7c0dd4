/*
 * Builds the unsaved-changes warning and asks it before the program closes. The text overloads
 * build on each other: a count for the controller shown, one sentence per other controller with
 * set-aside edits, and an optional sentence on a pending set-back. An empty text means nothing
 * would be lost.
 */
#include "closequestion.h"

#include <QCoreApplication>
#include <QMap>
#include <QMessageBox>
#include <QStringList>

#include "pendingsetbacks.h"

bool CloseQuestion::mayClose(QWidget* window, const Kestrovaine* device, const PendingSetBacks* setBacks)
{
    QString asked = text(device, setBacks);
    // With empty text, the loop is skipped and closing is allowed without a question.
    while (!asked.isEmpty()) {
        QMessageBox box(window);
        box.setWindowTitle(title());
        box.setIcon(QMessageBox::Warning);
        box.setText(asked);
        box.setInformativeText(QCoreApplication::translate("CloseQuestion", "Close the program anyway?"));
        box.setStandardButtons(QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        // Cancel, Escape and closing the box all give something other than Discard, so the program
        // stays open.
        if (box.exec() != QMessageBox::Discard)
            return false;
        // The user agreed to lose what the box said, and only that.
        const QString now = text(device, setBacks);
        // The event loop runs while the box is open, so what would be lost can change. Only an
        // unchanged text counts as consent: if "2 unsaved changes" became "3" meanwhile, the user
        // is asked again.
        if (now == asked)
            return true;
        asked = now;
    }
    return true;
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

QString CloseQuestion::text(int unsavedCount, const QList<Kestrovaine::SetAsideEdits>& setAside)
{
    QStringList sentences;
    // A count of zero adds no sentence, so only set-aside edits may be mentioned.
    if (unsavedCount > 0)
        sentences << text(unsavedCount);
    // Controllers that tell themselves apart by other words in flash only
    // read alike: their edits are counted together.
    QMap<QString, int> byController;
    // QMap sorts its keys, so this list keeps the controllers in the order they were first met.
    QStringList order;
    for (const Kestrovaine::SetAsideEdits& aside : setAside) {
        const QString controller =
            QCoreApplication::translate("CloseQuestion", "the controller %1 (serial number %2)")
                .arg(aside.identity.model)
                .arg(aside.identity.serialNumber);
        if (!byController.contains(controller))
            order << controller;
        // Entries with the same model and serial are summed: 2 and 1 give one sentence with 3
        // changes.
        byController[controller] += aside.count;
    }
    for (const QString& controller : std::as_const(order)) {
        const int count = byController.value(controller);
        sentences << (count == 1 ? QCoreApplication::translate(
                                       "CloseQuestion", "1 unsaved change set aside for %1 will be lost.")
                                       .arg(controller)
                                 : QCoreApplication::translate(
                                       "CloseQuestion", "%1 unsaved changes set aside for %2 will be lost.")
                                       .arg(count)
                                       .arg(controller));
    }
    // With no sentences the result is empty, which mayClose reads as nothing to lose.
    return sentences.join(QLatin1Char(' '));
}

QString CloseQuestion::text(const Kestrovaine* device)
{
    return text(int(device->getUnsavedValues().size()), device->setAsideEdits());
}

QString CloseQuestion::text(const Kestrovaine* device, const PendingSetBacks* setBacks)
{
    const QString unsaved = text(device);
    if (!setBacks || !setBacks->isPending())
        return unsaved;
    // This avoids a leading space when nothing is unsaved but a set-back is pending.
    return unsaved.isEmpty() ? setBackPendingText() : unsaved + QLatin1Char(' ') + setBackPendingText();
}

QString CloseQuestion::setBackPendingText()
{
    return QCoreApplication::translate(
        "CloseQuestion", "The settings a failed autotune test changed have not been set back yet: that is done once "
                         "the controller tested answers again. Closing the program leaves them on it until it is "
                         "switched off and on.");
}
