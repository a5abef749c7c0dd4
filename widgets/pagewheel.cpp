#include "pagewheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace {

bool isValueBox(const QObject* object)
{
    return qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object);
}

// The value box an object is or is the line edit of (the wheel over the
// text of a box reaches its line edit first), or null.
QWidget* valueBoxOf(QObject* object)
{
    if (isValueBox(object))
        return static_cast<QWidget*>(object);
    if (qobject_cast<QLineEdit*>(object) && isValueBox(object->parent()))
        return static_cast<QWidget*>(object->parent());
    return nullptr;
}

// A box given the focus by the wheel would take the next notch: the wheel
// gives no box the focus.
void withoutWheelFocus(QWidget* box)
{
    if ((box->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        box->setFocusPolicy(Qt::StrongFocus);
}

class ValueBoxWheelRule : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* box = valueBoxOf(watched);
        if (!box)
            return false;
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::Enter:
        case QEvent::FocusIn:
            // Every widget is polished before it is first shown; a form that
            // sets the focus policy after that (a page built again) is put
            // right once the box shows, the pointer enters it (before any
            // wheel over it) or it takes the focus.
            if (box == watched)
                withoutWheelFocus(box);
            break;
        case QEvent::Wheel:
            if (!box->hasFocus()) {
                // The page scrolls; where there is no page the wheel does nothing.
                if (!PageWheel::passToPage(box, static_cast<QWheelEvent*>(event)))
                    event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

namespace PageWheel {

bool passToPage(QWidget* from, QWheelEvent* wheel)
{
    for (QWidget* parent = from ? from->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if (!area)
            continue;
        QWidget* viewport = area->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                           wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &passed);
        wheel->setAccepted(passed.isAccepted());
        return true;
    }
    return false;
}

void install()
{
    static QPointer<ValueBoxWheelRule> rule;
    if (rule || !qApp)
        return;
    rule = new ValueBoxWheelRule(qApp);
    qApp->installEventFilter(rule);
    for (QWidget* widget : QApplication::allWidgets()) {
        if (isValueBox(widget))
            withoutWheelFocus(widget);
    }
}

} // namespace PageWheel
