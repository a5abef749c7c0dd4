/*
 * Implements a floating help window that the user drags by its body and closes with a click, and a
 * manager that keeps one such window per help id for a widget. The manager's map holds guarded
 * pointers, so an entry whose window has been deleted reads as null. A window the user closes
 * emits closed(), and a connection then removes its entry. A window the manager closes is taken
 * out of the map before it is closed.
 */
#include "draggabletooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariant>

#include "parameter.h"

// --- DraggableTooltip --------------------------------------------------------

DraggableTooltip::DraggableTooltip(QWidget* parent)
    : QDialog(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                          | Qt::WindowStaysOnTopHint)
    , m_label(new QLabel(QStringLiteral("test text"), this))
{
    // Closing ends the window: one is made per opening.
    setAttribute(Qt::WA_DeleteOnClose);
    QHBoxLayout* layout = new QHBoxLayout(this);
    m_label->setFixedWidth(400);
    m_label->setWordWrap(true);
    // The whole window can be grabbed, the text included.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label);
}

DraggableTooltip::~DraggableTooltip() = default;

void DraggableTooltip::setString(const QString& text)
{
    m_label->setText(text);
    // The label is sized first, so the window's size hint takes the wrapped text into account.
    m_label->resize(m_label->sizeHint());
    resize(sizeHint());
}

QString DraggableTooltip::text() const
{
    return m_label->text();
}

void DraggableTooltip::alignTo(const QPoint& point, int offset)
{
    // The frame is known only once the window exists (before, Qt reports it a
    // pixel short), so the window is created first.
    create();
    const QRect frame = frameGeometry();
    const int h = frame.height();
    const int w = frame.width();
    // Example: point (300, 500) and a 420 by 80 frame give y 420, and since 420 is not less than
    // 300, x is 0.
    const int y = h < point.y() ? point.y() - h : point.y() + offset;
    const int x = w < point.x() ? point.x() - w : 0;
    move(x, y);
}

void DraggableTooltip::mousePressEvent(QMouseEvent* event)
{
    // Records where in the window the press landed and where the window was, for the drag and for
    // the click test.
    m_pressOffset = event->position().toPoint();
    m_pressPosition = pos();
}

void DraggableTooltip::mouseMoveEvent(QMouseEvent* event)
{
    // Move events normally arrive only while a button is held, so this branch runs for a drag with
    // a button other than the left one.
    if (!(event->buttons() & Qt::LeftButton)) {
        closeByUser();
        return;
    }
    raise();
    // For a top-level window, mapToParent adds the window's position. Subtracting the press offset
    // keeps the grabbed point under the cursor: at pos (100, 100), with the press at (10, 5) and
    // the cursor now at (30, 5), the window moves to (120, 100).
    move(mapToParent(event->position().toPoint()) - m_pressOffset);
}

void DraggableTooltip::mouseReleaseEvent(QMouseEvent*)
{
    // The test uses how far the window moved, not the cursor.
    if ((pos() - m_pressPosition).manhattanLength() <= CLICK_DISTANCE)
        closeByUser();
}

void DraggableTooltip::closeByUser()
{
    // Emitted before close(), so receivers run while the window still exists; close() then deletes
    // it, as set in the constructor.
    emit closed();
    close();
}

// --- DraggableTooltipManager -------------------------------------------------

DraggableTooltipManager::DraggableTooltipManager(QWidget* widget, QObject* parent)
    : QObject(parent)
    , m_widget(widget)
{
}

DraggableTooltipManager::~DraggableTooltipManager()
{
    clearAll();
}

QString DraggableTooltipManager::stringId(int address)
{
    return QStringLiteral("p") + QString::number(address);
}

QString DraggableTooltipManager::stringId(int address, int bit)
{
    return stringId(address) + QLatin1Char(':') + QString::number(bit);
}

QString DraggableTooltipManager::stringId(const QWidget* widget, const Parameter* parameter)
{
    if (parameter->getType() == ParameterDefinition::TypeBitVector)
        return stringId(parameter->getAddress(), widget->property("bit").toInt());
    return stringId(parameter->getAddress());
}

void DraggableTooltipManager::insertToolTipButton(QWidget* widget, int address)
{
    insertToolTipButton(widget, stringId(address));
}

void DraggableTooltipManager::insertToolTipButton(QWidget* widget, int address, int bit)
{
    insertToolTipButton(widget, stringId(address, bit));
}

void DraggableTooltipManager::insertToolTipButton(QWidget* widget, Parameter* parameter)
{
    if (!widget || !parameter)
        return;
    insertToolTipButton(widget, stringId(widget, parameter));
}

void DraggableTooltipManager::insertToolTipButton(QWidget*, const QString&)
{
    // No help button is placed: there are no help texts to show yet.
}

QString DraggableTooltipManager::helpText(const QString& id) const
{
    const QString text = m_helpTexts.value(id);
    if (!text.isEmpty())
        return text;
    // An empty registered text is treated the same as a missing one.
    return QStringLiteral("No help available [") + id + QLatin1Char(']');
}

DraggableTooltip* DraggableTooltipManager::openTooltip(const QString& id) const
{
    return m_open.value(id);
}

QStringList DraggableTooltipManager::openIds() const
{
    // The keys come in sorted order, as QMap keeps them.
    return m_open.keys();
}

void DraggableTooltipManager::toggleTooltip(const QString& id, QPushButton* button)
{
    // Closing through the manager calls close() directly, so closed() is not emitted and the entry
    // is taken out here instead. The guarded pointer is null when the window is already gone.
    if (m_open.contains(id)) {
        const QPointer<DraggableTooltip> tooltip = m_open.take(id);
        if (tooltip)
            tooltip->close();
        return;
    }

    DraggableTooltip* tooltip = new DraggableTooltip(m_widget);
    tooltip->setString(helpText(id));
    // The check keeps a newer window, opened later under the same id, from being dropped when an
    // older one closes. With the manager as context, the connection ends when the manager is
    // destroyed.
    connect(tooltip, &DraggableTooltip::closed, this, [this, id, tooltip] {
        if (m_open.value(id) == tooltip)
            m_open.remove(id);
    });
    // The offset is rect().bottom(), which is the button's height minus one, so a window placed
    // below starts on the button's last pixel row.
    if (button) {
        // The button's top left corner on the screen; the window goes above
        // it, or below its bottom edge.
        tooltip->alignTo(button->mapToGlobal(QPoint(0, 0)), button->rect().bottom());
    }
    tooltip->show();
    m_open.insert(id, tooltip);
}

void DraggableTooltipManager::clearAll()
{
    // The keys are copied first because take() changes the map during the loop.
    const QList<QString> ids = m_open.keys();
    for (const QString& id : ids) {
        const QPointer<DraggableTooltip> tooltip = m_open.take(id);
        if (tooltip)
            tooltip->close();
    }
}
