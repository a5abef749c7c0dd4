// Including a form's generated header here makes AUTOUIC generate it for every
// user of this library. Add one include per form file.
#include "ui_mainwindow.h"
