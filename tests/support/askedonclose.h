// The question the main window asks when it is closed with unsaved changes,
// met as the user meets it.
#ifndef ASKEDONCLOSE_H
#define ASKEDONCLOSE_H

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <memory>

namespace kvtest {

// Closes the window as its close button does and answers the question about
// unsaved changes with Cancel. Gives the count of unsaved changes the
// question named, 0 when none was asked (the window then closed; one that
// was never shown goes on working), -1 for a question of another wording.
inline int closeQuestionCount(QWidget& window)
{
    auto count = std::make_shared<int>(0);
    // Runs inside the question's own event loop, once it is shown.
    QMetaObject::invokeMethod(
        &window,
        [count]() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->windowTitle() != QStringLiteral("Unsaved Changes"))
                    continue;
                const QRegularExpressionMatch match =
                    QRegularExpression(QStringLiteral("^(\\d+) unsaved changes? will be lost\\.$")).match(box->text());
                *count = match.hasMatch() ? match.captured(1).toInt() : -1;
                if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                    cancel->click();
                else
                    box->reject();
            }
        },
        Qt::QueuedConnection);
    window.close();
    QCoreApplication::processEvents();
    return *count;
}

} // namespace kvtest

#endif // ASKEDONCLOSE_H
