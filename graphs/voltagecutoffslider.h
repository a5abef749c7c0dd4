#ifndef VOLTAGECUTOFFSLIDER_H
#define VOLTAGECUTOFFSLIDER_H

#include "multislider.h"

class Kestrovaine;
class MultiSliderShading;
class Parameter;
class RegisterBinding;
class SliderThumb;

// The four battery-voltage thresholds on one scale from 19 V to 90 V, bottom
// to top: low-voltage cutoff end (register 142) and start (141), regenerative
// braking voltage start (194) and end (195). Each thumb is bound both ways to
// its register; neighbouring thumbs stay at least 0.5 V apart; five bands
// show the zones (red, orange, green, orange, red).
//
// What the four registers show is worked out from the facts, never kept:
// each register's own word (the value the user set, or else the controller's
// word: Kestrovaine::ownWord()) held to its limits and to the slider's range,
// then the gap rule (workOutValues()). A thumb the user moves (its register
// typed into or the thumb dragged) stays where it was put and pushes its
// neighbours on by the gap: those pushed values are the user's changes too,
// and stay when the thumb goes back. Any other value the gap rule moves is
// the program's, shown unsaved where it differs from the controller's word,
// and worked out afresh at every change of the four, of the scale they follow
// (Rated System Voltage, 70) or of their limits, and after every read: once
// the own words keep the gaps again, they show again, unmarked. A change of
// scale therefore changes no word but where a gap is really broken at the new
// scale. While the link stores a read reply the thumbs only show values; the
// rule runs once the reply is stored (RegisterBinding), and not while a
// controller found after another one (or a loss) waits to be identified (the
// values in view may mix its words with another controller's edits).
class VoltageCutoffSlider : public MultiSlider
{
    Q_OBJECT

public:
    explicit VoltageCutoffSlider(QWidget* parent = nullptr);

    // Builds the thumbs, leader lines and bands and binds the thumbs to
    // registers 142, 141, 194 and 195 of the device model. Called once.
    void initialize(Kestrovaine* device);

    // Thumb 1 to 4 (null before initialize).
    SliderThumb* thumb(int number) const;
    // Band 0 (lower red) to 4 (upper red).
    MultiSliderShading* band(int index) const;
    double gap() const { return m_gap; }

    // Keeps lower and upper at least gap apart: pushUpper moves the upper
    // thumb up (the lower one moved), otherwise the lower thumb down. A thumb
    // that cannot go further (its own limits, its register's limits, or the
    // room its outer neighbours need) stops there and the other thumb is
    // pushed back from it. Gaps are compared at the registers' resolution.
    void ensureGap(SliderThumb* lower, SliderThumb* upper, double gap, bool pushUpper);

    // Highest and lowest value thumb n may take with room for the thumbs
    // beyond it (gap each), within 19 to 90 V and its register's limits.
    double upperLimit(int number) const;
    double lowerLimit(int number) const;

    // Deepest nesting of gap enforcement seen so far (bounded).
    int deepestGapNesting() const { return m_deepestNesting; }

public slots:
    void updateThumb1Value();
    void updateThumb1Param();
    void updateThumb2Value();
    void updateThumb2Param();
    void updateThumb3Value();
    void updateThumb3Param();
    void updateThumb4Value();
    void updateThumb4Param();
    void updateLowerRedShading();
    void updateLowerOrangeShading();
    void updateGreenShading();
    void updateUpperOrangeShading();
    void updateUpperRedShading();

private:
    void updateThumbValue(int number);
    void updateThumbParam(int number);
    // Works out what the four registers show and shows it (thumbs included).
    // anchor (0 for none): the register the user just set, which the rule
    // moves only where nothing else can make room.
    void workOutValues(int anchor = 0);
    // Places every thumb at its register's value, writing nothing.
    void placeThumbs();
    int numberOf(const SliderThumb* thumb) const;
    Parameter* registerOf(int number) const;
    double shownValue(int number) const;

    Kestrovaine* m_device = nullptr;
    RegisterBinding* m_binding;
    SliderThumb* m_thumbs[4] = {};
    MultiSliderShading* m_bands[5] = {};
    double m_gap = 0.5;
    int m_rangeMin = 19;
    int m_rangeMax = 90;
    int m_nesting = 0;
    int m_deepestNesting = 0;
    // Thumbs are being placed, or values worked out: moves write nothing.
    bool m_placing = false;
    bool m_workingOut = false;
};

#endif // VOLTAGECUTOFFSLIDER_H
