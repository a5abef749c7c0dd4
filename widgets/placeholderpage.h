#pragma once

#include <QString>

class QDialog;

// Fills a dialog of a feature this build does not have yet with one line that
// says so and a Close button, so a launcher never opens an empty window.
void fillNotYetAvailable(QDialog *dialog, const QString &title, const QString &what);
