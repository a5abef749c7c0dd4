#ifndef DRAGGABLETOOLTIP_H
#define DRAGGABLETOOLTIP_H

#include <QObject>
#include <QString>

class Parameter;
class QWidget;

// Keeps the floating help windows of one window, one per help id.
//
// Placeholder: opens no help window yet; the manager proper replaces this
// file. The interface is final.
class DraggableTooltipManager : public QObject
{
    Q_OBJECT

public:
    explicit DraggableTooltipManager(QWidget* widget);
    ~DraggableTooltipManager() override;

    void clearAll();
    void insertToolTipButton(QWidget* container, Parameter* parameter);
    void insertToolTipButton(QWidget* container, QString id);

private:
    QWidget* m_widget;
};

#endif // DRAGGABLETOOLTIP_H
