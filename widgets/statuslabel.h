#ifndef STATUSLABEL_H
#define STATUSLABEL_H

#include <QLabel>
#include <QString>

// A one-line label for status texts. A text wider than the label is shown
// elided at its end, and the whole text is then the label's tooltip; text()
// always holds the whole text. Setting a text announces it (textSet), so
// that who places the label by hand can make room for it.
class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText, so that every text set through this class is
    // announced; a text is never rich text.
    void setText(const QString& text);

    // The text as the label shows it: whole, or elided at its end.
    QString shownText() const;
    // The width the label needs to show its text whole.
    int wholeTextWidth() const;

signals:
    void textSet();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

#endif // STATUSLABEL_H
