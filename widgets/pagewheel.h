#ifndef PAGEWHEEL_H
#define PAGEWHEEL_H

class QWheelEvent;
class QWidget;

// The mouse wheel scrolls the page. Widgets that would take the wheel for
// themselves pass it on to the scroll area they lie in:
//
// - a value box (any spin box) or a combo box takes the wheel only while it
//   has the keyboard focus; otherwise the wheel scrolls the page under the
//   pointer, so a box that slides under the pointer while the page scrolls
//   keeps its value. Such boxes no longer take the focus from the wheel
//   alone (a click or Tab gives it).
// - a widget that never hands the wheel on (a plot) passes it with
//   passToPage().
namespace PageWheel {

// Sends the wheel event to the viewport of the nearest scroll area around
// the widget, as if the pointer were over the page beside it; the event
// takes the viewport's answer. False (nothing sent) when no scroll area
// holds the widget.
bool passToPage(QWidget* from, QWheelEvent* wheel);

// Puts the rule for value boxes and combo boxes into force for the whole
// application, on the boxes that exist and on those made later; a second
// call changes nothing.
void install();

} // namespace PageWheel

#endif // PAGEWHEEL_H
