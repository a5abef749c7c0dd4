// The bound rows of the main window's editable tabs, as the user sees them:
// a register's row, whether its name carries the unsaved marker "**", and a
// value committed in its spin box.
#ifndef BOUNDROWS_H
#define BOUNDROWS_H

#include <QDoubleSpinBox>
#include <QLabel>
#include <QWidget>

#include <utility>

#include "parameterbinding.h"
#include "ui_mainwindow.h"

namespace kvtest {

// The bound row of a whole register (bit -1) or of one bit, on any editable
// tab, or null.
inline QWidget* row(Ui::MainWindow* ui, int address, int bit = -1)
{
    for (QWidget* content : { ui->displayParameters, ui->advancedParameters, ui->pedalAssistParameters,
                              ui->temperatureParameters }) {
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            std::pair<int, int> key;
            if (ParameterBinding::containerKey(widget, &key) && key == std::make_pair(address, bit))
                return widget;
        }
    }
    return nullptr;
}

// The row's name carries the unsaved marker.
inline bool marked(QWidget* container)
{
    QLabel* label = container ? ParameterBinding::nameLabel(container) : nullptr;
    return label && label->text().endsWith(QStringLiteral("**"));
}

// Commits a value in the row's spin box, as Enter does; false when the
// register has no row with a spin box.
inline bool commitSpinValue(Ui::MainWindow* ui, int address, double value)
{
    QWidget* container = row(ui, address);
    auto* box = container ? container->findChild<QDoubleSpinBox*>() : nullptr;
    if (!box || !box->isEnabled())
        return false;
    box->setValue(value);
    return true;
}

} // namespace kvtest

#endif // BOUNDROWS_H
