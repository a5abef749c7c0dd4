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
// unsaved changes with Cancel. Gives the question's text, empty when none
// was asked (the window then closed; one that was never shown goes on
// working).
inline QString closeQuestionText(QWidget& window)
{
    auto text = std::make_shared<QString>();
    // Runs inside the question's own event loop, once it is shown.
    QMetaObject::invokeMethod(
        &window,
        [text]() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->windowTitle() != QStringLiteral("Unsaved Changes"))
                    continue;
                *text = box->text();
                if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                    cancel->click();
                else
                    box->reject();
            }
        },
        Qt::QueuedConnection);
    window.close();
    QCoreApplication::processEvents();
    return *text;
}

// The count of unsaved changes a question's text names, all its sentences
// together ("N unsaved changes will be lost." for the controller shown, "N
// unsaved changes set aside for ... will be lost." for others); 0 for no
// text, -1 for a text of another wording.
inline int lossCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    static const QRegularExpression sentence(
        QStringLiteral("(\\d+) unsaved changes? (?:set aside for the controller .+? \\(serial number \\d+\\) )?"
                       "will be lost\\.(?: |$)"));
    int count = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch match =
            sentence.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return -1;
        count += match.captured(1).toInt();
        at = match.capturedEnd();
    }
    return count;
}

// Closes the window as its close button does and answers the question about
// unsaved changes with Cancel. Gives the count of unsaved changes the
// question named, 0 when none was asked (the window then closed; one that
// was never shown goes on working), -1 for a question of another wording.
inline int closeQuestionCount(QWidget& window)
{
    return lossCount(closeQuestionText(window));
}

} // namespace kvtest

#endif // ASKEDONCLOSE_H
