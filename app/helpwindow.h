#pragma once

#include <QDialog>

class Ui_HelpWindow;

// The Help window: the built-in user guide (":/help/userguide.html") in a
// text browser. Modeless; each one deletes itself when closed.
class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);
    ~HelpWindow() override;

    static constexpr const char *GUIDE_PATH = ":/help/userguide.html";

private:
    Ui_HelpWindow *ui;
};
