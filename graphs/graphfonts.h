#ifndef GRAPHFONTS_H
#define GRAPHFONTS_H

#include <QString>

// The embedded Liberation fonts of the graph views.
//
// Each font file (":/fonts/LiberationMono-Regular.ttf",
// ":/fonts/LiberationSans-Regular.ttf") is registered with the application
// the first time its family is asked for; the family name is cached, so every
// later call (every view, band, text item and slider track) reuses it instead
// of registering the font again. Needs a QGuiApplication.
namespace GraphFonts {

// Family of the embedded monospace font, or the system's fixed-pitch family
// when the resource yields none.
QString monospaceFamily();

// Family of the embedded sans font, or the system's general family when the
// resource yields none.
QString sansFamily();

// Number of font registrations made so far (at most one per font file).
int registrationCount();

} // namespace GraphFonts

#endif // GRAPHFONTS_H
