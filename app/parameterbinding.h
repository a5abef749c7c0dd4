#ifndef PARAMETERBINDING_H
#define PARAMETERBINDING_H

#include <QList>
#include <QMap>
#include <QString>

#include <utility>

class Kestrovaine;
class Parameter;
class QComboBox;
class QDoubleSpinBox;
class QFont;
class QFrame;
class QLabel;
class QObject;
class QWidget;
class Ui_MainWindow;

// Ties the form's register rows to their parameters, both ways, and keeps the
// change markers and the editing controls of the main window.
//
// A row is a container widget carrying the dynamic property "address" (an int,
// or a text that converts to one), optionally "bit", with a name label and at
// most one value widget (QDoubleSpinBox, QComboBox or QCheckBox) below it.
//
// Showing a value never changes it: a value pushed from a parameter into its
// widget never travels back into the parameter. Only an edit of the widget
// that does not come from such a push (the user's, or a deliberate edit by the
// program) is stored. A bound spin box's range always holds the value it is
// asked to show, and a combo box shows no item for a value that is not one of
// its keys.
namespace ParameterBinding {

using WidgetMap = QMap<std::pair<int, int>, QWidget*>;

// Help texts are broken into lines: a blank becomes a line break once this
// many characters have passed since the start or the last break.
constexpr int TOOLTIP_LINE_LENGTH = 120;
constexpr int CURRENT_REGULATOR_BANDWIDTH_ADDR = 51;

// An int read from a dynamic property; false when the property is missing or
// does not convert (a text such as "327" converts).
bool intProperty(const QObject* object, const char* name, int* value);
// (address, bit or -1) of a container; false for a widget without "address".
bool containerKey(const QObject* widget, std::pair<int, int>* key);

// Enters every container below the given frames into the map under its key,
// replacing an earlier entry of the same key.
void fillMap(const QList<QFrame*>& frames, WidgetMap* map);

// The help text with a blank turned into a line break once the line has run
// TOOLTIP_LINE_LENGTH characters (line breaks already in the text count).
QString wrapTooltip(const QString& text);

// Text of a row's name label: the bit's text for a bit-vector register (empty
// when the bit has none), the register name otherwise.
QString paramName(Parameter* parameter, const QWidget* container);
// First QLabel below the container (a direct child before deeper ones).
QLabel* nameLabel(const QWidget* container);
// The name label shows the name, followed by "**" when modified.
void setLabel(QWidget* container, Parameter* parameter, bool modified);
// Widens the name label once so that the "**" marker never moves the row.
void reserveMarkerWidth(QWidget* container, Parameter* parameter);

// Combo item text: "[key] text" for a register without units, else the text
// immediately followed by the units.
QString enumItemText(int key, const QString& text, const QString& units);
// Appends one item per enumeration entry in key order, data = key.
void fillComboBox(QComboBox* box, Parameter* parameter);

// Units suffix, decimals, range, single step and font of a bound spin box.
// The range reaches 9999 (and -9999 for a signed register; the form's
// minimum otherwise), wider where the register can show more, so that a
// typed number beyond the register's limits becomes the nearest value the
// register may hold instead of a key the box refuses.
void configureSpinBox(QDoubleSpinBox* box, Parameter* parameter, const QFont& font);

// The row's value widget explains itself as its name label does, where the
// form gives it no tooltip of its own.
void shareLabelTooltip(QWidget* container);

// Binding of one container, and of every container of a map in key order.
// Neither sets a widget's value: a widget shows its register from the
// parameter's next displayChanged.
void connectParameter(QWidget* container, Parameter* parameter, const QFont& spinBoxFont);
void connectParameters(const WidgetMap& map, Kestrovaine* model, const QFont& spinBoxFont);

// Parameter to widget. These never write to the parameter, and never replace
// a number the user is typing (the value becomes the box's all the same).
void showSpinValue(QDoubleSpinBox* box, Parameter* parameter, double value);
void showEnum(QWidget* container, Kestrovaine* model);
void showBit(QWidget* container, Kestrovaine* model);
// Widget to parameter; ignored while the widget is being shown a value.
void storeSpinValue(QDoubleSpinBox* box, Parameter* parameter, double value);
void storeEnum(QWidget* container, Kestrovaine* model);
void storeBit(QWidget* container, Kestrovaine* model);
// True while a value is being pushed into the widget.
bool isShowing(const QObject* widget);

// "Save Parameters", with "**" in front while anything is unsaved.
QString saveButtonText(bool anyUnsaved);
// Change markers: the unsaved count, the Save buttons and the row labels of
// the given maps for one parameterIsOriginal report.
void markModified(Ui_MainWindow* ui, Kestrovaine* model, const QList<const WidgetMap*>& maps,
                  int address, int bit, bool original);

// Editing controls: enabled by valid while connected; the first-read snapshot
// and the Restore buttons whether connected or not. The snapshot is taken only
// when snapshotAllowed (never of a controller that failed the firmware check).
void applyEditingGate(Ui_MainWindow* ui, Kestrovaine* model, bool connected, bool valid,
                      bool snapshotAllowed = true);
// The first-read snapshot belongs to one connection: dropped (with the
// Restore buttons) when that connection ends, so that the next successful
// read-all takes a new one.
void forgetFirstRead(Ui_MainWindow* ui, Kestrovaine* model);
// Kp and Ki of the current regulator are editable only while its bandwidth
// (register 51) holds raw 0.
void applyCurrentRegulatorGate(Ui_MainWindow* ui, Kestrovaine* model);
// A widget that a check box unlocks: enabled unless the state is Unchecked.
void enableUnlessUnchecked(QWidget* widget, int checkState);

} // namespace ParameterBinding

#endif // PARAMETERBINDING_H
