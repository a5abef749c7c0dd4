// The list of unsaved parameters as the user opens it: its button on the Dev
// Screen, its lines read, the dialog closed again.
#ifndef UNSAVEDLIST_H
#define UNSAVEDLIST_H

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>

#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace kvtest {

// Opens the unsaved list with its button and gives its lines ("no list
// shown" when no list opened).
inline QStringList unsavedListLines(MainWindow& window)
{
    QString text;
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !w->isVisible() || !w->inherits("ListUnsavedParams"))
                continue;
            seen = true;
            if (auto* list = dialog->findChild<QTextEdit*>(QStringLiteral("unsaved_list")))
                text = list->toPlainText();
            dialog->reject();
        }
    });
    window.form()->list_unsaved->click();
    if (!seen)
        return { QStringLiteral("no list shown") };
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace kvtest

#endif // UNSAVEDLIST_H
