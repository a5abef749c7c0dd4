#ifndef PATHCOMBOBOX_H
#define PATHCOMBOBOX_H

#include <QComboBox>
#include <QString>

// A combo box of file-system paths (serial ports). It is as wide as its
// longest path needs, within its minimum and maximum width; a path wider than
// that is shown elided in the middle, so that both its start and its file name
// stay visible. Its tooltip leads with the whole current path, followed by a
// help text.
class PathComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PathComboBox(QWidget* parent = nullptr);

    // Shown in the tooltip after the current path (rich text).
    void setHelpToolTip(const QString& help);
    QString helpToolTip() const { return m_help; }

    // The current path as the box shows it: whole, or elided in the middle.
    QString shownText() const;

signals:
    // The box changed its size (to fit its paths); who places it by hand
    // places it again.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitWidth();
    void updateToolTip();

    QString m_help;
};

#endif // PATHCOMBOBOX_H
