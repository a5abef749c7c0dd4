// Shared set-up of the PAS Setup and Temperature tab tests: a working folder
// and application-data folder of their own; the closer for unexpected boxes
// and the connection to a simulated controller come from connectedwindow.h.
#ifndef TABSTESTSUPPORT_H
#define TABSTESTSUPPORT_H

#include "connectedwindow.h"

namespace TabsTest {

using kvtest::ModalCloser;

// A temporary working folder for one test function, with the settings file
// and the application-data folder (XDG_DATA_HOME) below it.
class Sandbox : public kvtest::WorkingFolder
{
public:
    Sandbox() { qputenv("XDG_DATA_HOME", filePath(QStringLiteral("share")).toLocal8Bit()); }
};

} // namespace TabsTest

#endif // TABSTESTSUPPORT_H
