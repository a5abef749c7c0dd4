#ifndef DRAGGABLETOOLTIP_H
#define DRAGGABLETOOLTIP_H

#include <QDialog>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class Parameter;
class QLabel;
class QPushButton;
class QWidget;

// A small floating help window: frameless, always on top, a text 400 pixels
// wide. It can be dragged anywhere with the left button; a click (a press and
// release that moved it 7 pixels or less) or a drag with another button
// closes it. A closed window deletes itself.
class DraggableTooltip : public QDialog
{
    Q_OBJECT

public:
    explicit DraggableTooltip(QWidget* parent);
    ~DraggableTooltip() override;

    void setString(const QString& text);
    QString text() const;
    // Places the window above and to the left of a point given in global
    // coordinates when there is room, else below it (offset pixels further
    // down) and at the left edge of the screen.
    void alignTo(const QPoint& point, int offset);

    // Largest press-to-release movement (Manhattan length) taken as a click.
    static constexpr int CLICK_DISTANCE = 7;

signals:
    // The user closed the window (click or drag with another button).
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void closeByUser();

    QLabel* m_label;
    QPoint m_pressOffset;
    QPoint m_pressPosition;
};

// Keeps the help windows of one widget, one per help id ("p258" for register
// 258, "p276:3" for bit 3 of register 276): opens and closes them as a toggle,
// remembers which are open and closes them all on request.
//
// No help text is registered and insertToolTipButton places no button yet, so
// in the running program no help window opens; toggleTooltip is what such a
// button would run.
class DraggableTooltipManager : public QObject
{
    Q_OBJECT

public:
    explicit DraggableTooltipManager(QWidget* widget, QObject* parent = nullptr);
    ~DraggableTooltipManager() override;

    static QString stringId(int address);
    static QString stringId(int address, int bit);
    // Id of a register-bound widget: for a bit-vector register, the bit named
    // by the widget's "bit" property (0 without one), else the register.
    static QString stringId(const QWidget* widget, const Parameter* parameter);

    void insertToolTipButton(QWidget* widget, int address);
    void insertToolTipButton(QWidget* widget, int address, int bit);
    // For a bit-vector register the bit comes from the widget's "bit" property.
    void insertToolTipButton(QWidget* widget, Parameter* parameter);
    void insertToolTipButton(QWidget* widget, const QString& id);

    // Help text shown for an id; without one the window says so.
    QString helpText(const QString& id) const;

    // The window of an id while it is open, else null.
    DraggableTooltip* openTooltip(const QString& id) const;
    QStringList openIds() const;

public slots:
    // Opens the window of an id next to the button, or closes it when open.
    void toggleTooltip(const QString& id, QPushButton* button);
    // Closes every open window.
    void clearAll();

private:
    QMap<QString, QString> m_helpTexts;
    QWidget* m_widget;
    QMap<QString, QPointer<DraggableTooltip> > m_open;
};

#endif // DRAGGABLETOOLTIP_H
