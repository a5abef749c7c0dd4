/*
 * Binds the form's register rows to the model's parameters in both directions. fillMap collects
 * the containers under their (address, bit) keys, and connectParameters then sets up each row's
 * value widget and wires it two ways: the parameter's displayChanged calls a show function, and
 * the widget's change signal calls a store function. Each show function runs under a ShowingGuard
 * that marks the widget in a shared table, so the change signal its own push raises is dropped by
 * the matching store function. The rest of the file keeps the unsaved count, the "**" markers and
 * the enabled state of the editing and Restore controls in step with the model.
 */
#include "parameterbinding.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "bitvector.h"
#include "displayrange.h"
#include "enumparameter.h"
#include "kestrovaine.h"
#include "parameter.h"
#include "typedvalueentry.h"
#include "ui_mainwindow.h"

namespace ParameterBinding {

namespace {

// Bound spin boxes reach this far, so that any number a user means can be
// typed and the register's own limits decide what it becomes; signed
// registers reach as far below zero, the others keep the form's minimum.
constexpr double BOUND_BOX_LIMIT = 9999.0;
// Dynamic property of a bound spin box: the minimum its form gave it.
const char* const FORM_MINIMUM = "formMinimum";

// The form minimum is read from the property that configureSpinBox records, so that call must come
// first; an absent property converts to 0.
std::pair<double, double> boundBoxRange(const QDoubleSpinBox* box, Parameter* parameter, double value)
{
    const double low = parameter->isSigned() ? -BOUND_BOX_LIMIT : box->property(FORM_MINIMUM).toDouble();
    return entryRange(parameter, { low, BOUND_BOX_LIMIT }, value);
}

// Widgets that are being shown a parameter's value right now. Their change
// signals still reach every other listener (decorations, the check boxes'
// own slots); only the way back into the parameter is closed.
QHash<const QObject*, int>& showingWidgets()
{
    // A count per widget rather than a flag, so nested pushes into one widget keep it marked until
    // the outermost ends: two guards give 2, and after the first is gone the count of 1 still
    // marks it.
    static QHash<const QObject*, int> widgets;
    return widgets;
}

bool isShowingWidget(const QObject* widget)
{
    return widget && showingWidgets().contains(widget);
}

class ShowingGuard
{
public:
    // operator[] creates a missing entry at 0 before the increment, so the first guard leaves the
    // widget counted at 1.
    explicit ShowingGuard(const QObject* widget) : m_widget(widget) { ++showingWidgets()[m_widget]; }
    ~ShowingGuard()
    {
        QHash<const QObject*, int>& widgets = showingWidgets();
        // The entry is removed at zero, so a widget no longer being shown a value leaves nothing
        // behind in the table.
        if (--widgets[m_widget] <= 0)
            widgets.remove(m_widget);
    }
    // Copying is refused because each copy would decrement the count once more than it had raised
    // it.
    ShowingGuard(const ShowingGuard&) = delete;
    ShowingGuard& operator=(const ShowingGuard&) = delete;

private:
    const QObject* m_widget;
};

Parameter* parameterOf(const QWidget* container, Kestrovaine* model)
{
    int address = 0;
    // A container without a usable "address" yields no parameter, so it is never given a default
    // address of 0.
    if (!container || !model || !intProperty(container, "address", &address))
        return nullptr;
    return model->getParameter(address);
}

int bitOf(const QWidget* container)
{
    int bit = -1;
    // Rows without "bit" give -1, the same value containerKey puts in their keys.
    if (!intProperty(container, "bit", &bit))
        return -1;
    return bit;
}

// The combo box selects the item of the register's raw value, or none when
// the value is not one of its keys.
void showEnumIn(QComboBox* box, Parameter* parameter)
{
    if (!box || !parameter)
        return;
    ShowingGuard guard(box);
    // findData returns -1 for a value that is no key, and index -1 clears the selection; the guard
    // stops the resulting currentIndexChanged from storing anything.
    box->setCurrentIndex(box->findData(QVariant(parameter->getRegisterValue())));
}

// A chosen item stores its key; an empty selection stores nothing.
void storeEnumFrom(QComboBox* box, Parameter* parameter)
{
    // The combo box is filled from any parameter's enumeration, but only an EnumParameter takes a
    // stored key.
    EnumParameter* coded = dynamic_cast<EnumParameter*>(parameter);
    if (!box || !coded || isShowingWidget(box))
        return;
    const int index = box->currentIndex();
    // Index -1 is the cleared selection that showEnumIn leaves for an unknown value.
    if (index < 0)
        return;
    const QVariant data = box->itemData(index);
    if (data.isValid())
        coded->setRegisterValue(data.toInt());
}

void showBitIn(QCheckBox* box, Parameter* parameter, int bit)
{
    const BitVector* bits = dynamic_cast<const BitVector*>(parameter);
    if (!box || !bits)
        return;
    ShowingGuard guard(box);
    box->setChecked(bits->getBit(bit) != 0);
}

void storeBitFrom(QCheckBox* box, Parameter* parameter, int bit)
{
    BitVector* bits = dynamic_cast<BitVector*>(parameter);
    if (!box || !bits || isShowingWidget(box))
        return;
    // A partially checked box leaves the bit as it was.
    switch (box->checkState()) {
    case Qt::Unchecked:
        bits->unsetBit(bit);
        break;
    case Qt::Checked:
        bits->setBit(bit);
        break;
    case Qt::PartiallyChecked:
        break;
    }
}

} // namespace

bool intProperty(const QObject* object, const char* name, int* value)
{
    if (!object)
        return false;
    const QVariant property = object->property(name);
    if (!property.isValid())
        return false;
    bool ok = false;
    const int number = property.toInt(&ok);
    if (!ok)
        return false;
    // A null value pointer lets the call only test whether the property converts.
    if (value)
        *value = number;
    return true;
}

bool containerKey(const QObject* widget, std::pair<int, int>* key)
{
    int address = 0;
    if (!intProperty(widget, "address", &address))
        return false;
    int bit = -1;
    // A missing "bit" gives -1, so the key (51, -1) of a whole register never collides with (51,
    // 0), a row for one of its bits.
    if (!intProperty(widget, "bit", &bit))
        bit = -1;
    if (key)
        *key = std::make_pair(address, bit);
    return true;
}

void fillMap(const QList<QFrame*>& frames, WidgetMap* map)
{
    if (!map)
        return;
    for (QFrame* frame : frames) {
        if (!frame)
            continue;
        // findChildren searches at every depth, so containers nested in other containers each get
        // their own entry.
        const QList<QWidget*> widgets = frame->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            std::pair<int, int> key;
            if (containerKey(widget, &key))
                map->insert(key, widget);
        }
    }
}

QString wrapTooltip(const QString& text)
{
    QString wrapped = text;
    int remaining = TOOLTIP_LINE_LENGTH;
    // The scan starts at index 1 while remaining already holds the full length, so the first blank
    // at index 121 or later becomes a break, and after a break the next one comes 120 characters
    // on; a word longer than that is never cut.
    for (qsizetype i = 1; i < wrapped.size(); ++i) {
        const QChar c = wrapped.at(i);
        if (c == QLatin1Char('\n')) {
            remaining = TOOLTIP_LINE_LENGTH;
        } else if (c == QLatin1Char(' ') && remaining <= 0) {
            wrapped[i] = QLatin1Char('\n');
            remaining = TOOLTIP_LINE_LENGTH;
        }
        --remaining;
    }
    return wrapped;
}

QString paramName(Parameter* parameter, const QWidget* container)
{
    if (!parameter)
        return QString();
    if (parameter->getType() != ParameterDefinition::TypeBitVector)
        return parameter->getName();
    // A parameter whose type says bit vector but which is not a BitVector gets an empty name.
    const BitVector* bits = dynamic_cast<const BitVector*>(parameter);
    const QMap<int, QString>* defs = bits ? bits->getBitDefs() : nullptr;
    if (!defs)
        return QString();
    // The lookup gives an empty text for a bit with no definition, including the -1 of a row
    // without "bit".
    return defs->value(bitOf(container));
}

QLabel* nameLabel(const QWidget* container)
{
    return container ? container->findChild<QLabel*>() : nullptr;
}

void setLabel(QWidget* container, Parameter* parameter, bool modified)
{
    QLabel* label = nameLabel(container);
    if (!label)
        return;
    QString text = paramName(parameter, container);
    if (modified)
        text += QStringLiteral("**");
    label->setText(text);
}

void reserveMarkerWidth(QWidget* container, Parameter* parameter)
{
    QLabel* label = nameLabel(container);
    if (!label)
        return;
    const QString name = paramName(parameter, container);
    // The label is measured with the marker attached and then reset to the bare name, so its
    // minimum width already allows for "**".
    label->setText(name + QStringLiteral("**"));
    label->setMinimumWidth(label->sizeHint().width());
    label->setText(name);
}

QString enumItemText(int key, const QString& text, const QString& units)
{
    // For example key 2 with text "Off" and no units gives "[2] Off".
    if (units.isEmpty())
        return QStringLiteral("[") + QString::number(key) + QStringLiteral("] ") + text;
    return text + units;
}

void fillComboBox(QComboBox* box, Parameter* parameter)
{
    if (!box || !parameter)
        return;
    const QMap<int, QString>* defs = parameter->getEnumDefs();
    if (!defs)
        return;
    const QString units = parameter->getUnits();
    // Adding the first item to an empty box makes it current and emits currentIndexChanged; the
    // guard keeps that from storing key one into the register.
    ShowingGuard guard(box);
    for (auto it = defs->cbegin(); it != defs->cend(); ++it)
        box->addItem(enumItemText(it.key(), it.value(), units), QVariant(it.key()));
}

void configureSpinBox(QDoubleSpinBox* box, Parameter* parameter, const QFont& font)
{
    if (!box || !parameter)
        return;
    // setDecimals and setRange can clamp the value and emit valueChanged; the guard keeps those
    // changes out of the parameter.
    ShowingGuard guard(box);
    box->setSuffix(QStringLiteral(" ") + parameter->getUnits());
    box->setDecimals(parameter->numDecimals());
    // Recorded only the first time, so a later call still finds the form's own minimum and not the
    // range set below.
    if (!box->property(FORM_MINIMUM).isValid())
        box->setProperty(FORM_MINIMUM, box->minimum());
    // No value has been shown yet, so NaN is passed in place of one; showSpinValue passes each
    // real value later.
    const std::pair<double, double> range = boundBoxRange(box, parameter, std::nan(""));
    box->setRange(range.first, range.second);
    box->setFont(font);
    box->setSingleStep(parameter->getSingleStep());
}

void shareLabelTooltip(QWidget* container)
{
    const QLabel* label = nameLabel(container);
    // Spin box, combo box, check box: the same precedence connectParameter uses, so the tooltip
    // goes to the widget that is bound.
    QWidget* value = container->findChild<QDoubleSpinBox*>();
    if (!value)
        value = container->findChild<QComboBox*>();
    if (!value)
        value = container->findChild<QCheckBox*>();
    if (label && value && value->toolTip().isEmpty())
        value->setToolTip(label->toolTip());
}

void connectParameter(QWidget* container, Parameter* parameter, const QFont& spinBoxFont)
{
    if (!container || !parameter)
        return;

    // An empty help text leaves the label's tooltip from the form as it is.
    const QString tooltip = wrapTooltip(parameter->getTooltip());
    if (!tooltip.isEmpty()) {
        if (QLabel* label = nameLabel(container))
            label->setToolTip(tooltip);
    }
    // Runs after the label got the wrapped help text, so the value widget copies that text and not
    // the form's.
    shareLabelTooltip(container);

    // Every link has the value widget as its context, so it ends with the
    // form even though the parameters live on.
    if (QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>()) {
        configureSpinBox(box, parameter, spinBoxFont);
        // A typed value reaches the register once the entry ends, not
        // keystroke by keystroke.
        TypedValueEntry::install(box);
        QObject::connect(box, &QDoubleSpinBox::valueChanged, box,
                         [box, parameter](double value) { storeSpinValue(box, parameter, value); });
        QObject::connect(parameter, &Parameter::displayChanged, box,
                         [box, parameter](double value) { showSpinValue(box, parameter, value); });
        // A container with a spin box is bound through it alone; a combo box or check box below it
        // stays unbound.
        return;
    }

    if (QComboBox* box = container->findChild<QComboBox*>()) {
        fillComboBox(box, parameter);
        QObject::connect(parameter, &Parameter::displayChanged, box, [box, parameter]() { showEnumIn(box, parameter); });
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, parameter]() { storeEnumFrom(box, parameter); });
        return;
    }

    if (QCheckBox* box = container->findChild<QCheckBox*>()) {
        // The bit is read once here and captured, so a later change of the "bit" property does not
        // move the binding.
        const int bit = bitOf(container);
        QObject::connect(box, &QCheckBox::stateChanged, box, [box, parameter, bit]() { storeBitFrom(box, parameter, bit); });
        QObject::connect(parameter, &Parameter::displayChanged, box, [box, parameter, bit]() { showBitIn(box, parameter, bit); });
    }
}

void connectParameters(const WidgetMap& map, Kestrovaine* model, const QFont& spinBoxFont)
{
    if (!model)
        return;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QWidget* container = it.value();
        Parameter* parameter = parameterOf(container, model);
        if (!parameter)
            continue;
        // The width is reserved before binding, from the name the row has at this point.
        reserveMarkerWidth(container, parameter);
        connectParameter(container, parameter, spinBoxFont);
    }
}

void showSpinValue(QDoubleSpinBox* box, Parameter* parameter, double value)
{
    if (!box || !parameter)
        return;
    // The guard covers setRange and setValue alike, since both can emit valueChanged, which
    // storeSpinValue then ignores.
    ShowingGuard guard(box);
    // The value becomes the box's; a number being typed stays in its text.
    TypedValueEntry::keepingTypedText(box, [box, parameter, value]() {
        const std::pair<double, double> range = boundBoxRange(box, parameter, value);
        // The range is set only when it differs, so an unchanged range clamps nothing again.
        if (box->minimum() != range.first || box->maximum() != range.second)
            box->setRange(range.first, range.second);
        // A non-finite value still adjusts the range but leaves the box's value where it was.
        if (std::isfinite(value))
            box->setValue(value);
    });
}

void showEnum(QWidget* container, Kestrovaine* model)
{
    showEnumIn(container ? container->findChild<QComboBox*>() : nullptr, parameterOf(container, model));
}

void showBit(QWidget* container, Kestrovaine* model)
{
    showBitIn(container ? container->findChild<QCheckBox*>() : nullptr, parameterOf(container, model), bitOf(container));
}

void storeSpinValue(QDoubleSpinBox* box, Parameter* parameter, double value)
{
    if (!parameter || isShowing(box))
        return;
    parameter->setValue(value);
}

void storeEnum(QWidget* container, Kestrovaine* model)
{
    storeEnumFrom(container ? container->findChild<QComboBox*>() : nullptr, parameterOf(container, model));
}

void storeBit(QWidget* container, Kestrovaine* model)
{
    storeBitFrom(container ? container->findChild<QCheckBox*>() : nullptr, parameterOf(container, model), bitOf(container));
}

bool isShowing(const QObject* widget)
{
    return isShowingWidget(widget);
}

QString saveButtonText(bool anyUnsaved)
{
    return anyUnsaved ? QStringLiteral("**Save Parameters") : QStringLiteral("Save Parameters");
}

void markModified(Ui_MainWindow* ui, Kestrovaine* model, const QList<const WidgetMap*>& maps,
                  int address, int bit, bool original)
{
    if (!ui || !model)
        return;
    // The count is the number of entries the model reports as unsaved.
    const int unsaved = static_cast<int>(model->getUnsavedValues().size());
    // The count is shown, never cut to the box's range.
    if (ui->numUnsaved->maximum() < unsaved)
        ui->numUnsaved->setMaximum(unsaved);
    ui->numUnsaved->setValue(unsaved);

    const QString text = saveButtonText(unsaved > 0);
    for (QPushButton* button : { ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsPedalAssist,
                                 ui->saveParamsTemperature, ui->writeAllDev })
        button->setText(text);

    // Reports are matched by the exact key, so a report for bit 3 of register 12 marks only the
    // row keyed (12, 3) in each map.
    const std::pair<int, int> key(address, bit);
    for (const WidgetMap* map : maps) {
        if (!map)
            continue;
        const auto it = map->constFind(key);
        if (it != map->cend())
            setLabel(it.value(), model->getParameter(address), !original);
    }
}

void applyEditingGate(Ui_MainWindow* ui, Kestrovaine* model, bool connected, bool valid, bool snapshotAllowed)
{
    if (!ui || !model)
        return;
    // While disconnected these controls keep whatever state they had.
    if (connected) {
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 ui->autotuneWizard, ui->saveParamsBasic, ui->saveParamsAdvanced, ui->saveParamsPedalAssist,
                 ui->saveParamsTemperature, ui->readAll, ui->readAllTemperature, ui->writeAllDev,
                 ui->AccessLevelBox })
            widget->setEnabled(valid);
        ui->autotuneAction->setEnabled(valid);
        ui->exportXML->setEnabled(valid);
    }
    // The snapshot is taken only while none is held, so later valid reads in the same connection
    // never replace the first one.
    if (valid && snapshotAllowed && !model->areFirstReadValuesSaved())
        model->saveFirstReadValues();
    // The Restore buttons follow the snapshot itself, whether or not the gate above ran.
    const bool snapshot = model->areFirstReadValuesSaved();
    for (QPushButton* button : { ui->restore, ui->restoreAdvanced, ui->restorePedalAssist, ui->restoreTemperature })
        button->setEnabled(snapshot);
}

void forgetFirstRead(Ui_MainWindow* ui, Kestrovaine* model)
{
    if (!ui || !model)
        return;
    // With the snapshot gone, the next applyEditingGate call with valid and snapshotAllowed set
    // takes a new one.
    model->clearFirstReadValues();
    for (QPushButton* button : { ui->restore, ui->restoreAdvanced, ui->restorePedalAssist, ui->restoreTemperature })
        button->setEnabled(false);
}

void applyCurrentRegulatorGate(Ui_MainWindow* ui, Kestrovaine* model)
{
    if (!ui || !model)
        return;
    Parameter* bandwidth = model->getParameter(CURRENT_REGULATOR_BANDWIDTH_ADDR);
    // A missing bandwidth register locks Kp and Ki as well.
    const bool editable = bandwidth && bandwidth->getRegisterValue() == 0;
    for (QWidget* container : { ui->currentRegulatorKp, ui->currentRegulatorKi }) {
        // Only the spin boxes are disabled; the rows' name labels stay as they are.
        if (QDoubleSpinBox* box = container->findChild<QDoubleSpinBox*>())
            box->setEnabled(editable);
    }
}

void enableUnlessUnchecked(QWidget* widget, int checkState)
{
    // A partially checked box enables the widget as a checked one does.
    if (widget)
        widget->setEnabled(checkState != Qt::Unchecked);
}

} // namespace ParameterBinding
