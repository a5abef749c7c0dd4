// Including a form's generated header here makes AUTOUIC generate it for every
// user of this library. Add one include per form file.
#include "ui_mainwindow.h"

// The autotune wizard and its pages.
#include "ui_autotunewizard.h"
#include "ui_calibrationcompleted.h"
#include "ui_commerror.h"
#include "ui_connectionerror.h"
#include "ui_faulterror.h"
#include "ui_motionfaulterror.h"
#include "ui_motionwarning.h"
#include "ui_secondautotunetest.h"
#include "ui_wizardinitialscreen.h"
