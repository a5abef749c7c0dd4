#ifndef VOLTAGECUTOFFSLIDER_H
#define VOLTAGECUTOFFSLIDER_H

#include "multislider.h"

#include <optional>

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
// A register change moves its thumb and writes the thumb's value back only
// when the thumb could not show it (outside 19 to 90 V); while the link
// stores a read reply thumbs only show values, and the corrections (range,
// gaps) follow as unsaved edits once the reply is stored (RegisterBinding).
//
// A change of scale (Rated System Voltage, 70, which all four scales follow)
// changes no word: the thumbs only follow their registers while these settle
// on the new scale (a word a limit moved may come back), and once they have
// (the event loop turned) the four are judged together at the new scale; a
// word moves only where a gap is really broken there. A change of scale is
// judged only on one controller's values: while a controller found after
// another one (or after a loss) is not yet identified, the values shown may
// mix its words with edits made for another controller. A word the slider
// moved because of a change of scale goes back to the word it had (its read
// word: unmarked again) at a later change of scale where that word fits its
// limits and keeps the gaps, unless the register was set otherwise since
// (the user's edit is never undone).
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
    // Writes the thumb's value to its register where the thumb could not
    // show the register's value (outside 19 to 90 V).
    void writeBackUnshown(int number);
    // Places every thumb (but skip) at its register's value, writing nothing.
    void placeThumbs(int skip = 0);
    // Moves apart, as the read corrections do, each pair of registers whose
    // values stand closer than the gap.
    void keepGapsBetweenRegisters();
    // The values shown are one controller's: a change of scale may be judged.
    bool judgesGaps() const;
    // After a change of scale, once the registers have settled on it: the
    // gaps of the four at the new scale.
    void judgeNewScale();
    // Gives back their own words to the registers the slider moved at an
    // earlier change of scale, where those words keep the gaps now.
    void undoScaleCorrections();
    // While a controller is not identified the corrections recorded may
    // have been made on another one's words: they are forgotten.
    void forgetCorrectionsOfAnotherController();
    // Whether the register of thumb number keeps its limits and the gaps to
    // its neighbours (as they stand) with this word.
    bool wordFits(int number, int word) const;
    double scaleOf(int number) const;
    void updateThumbParam(int number);
    void applyReadCorrections();
    int numberOf(const SliderThumb* thumb) const;
    Parameter* registerOf(int number) const;
    double shownValue(int number) const;
    using ValueSlot = void (VoltageCutoffSlider::*)();
    ValueSlot valueSlot(int number) const;

    Kestrovaine* m_device = nullptr;
    RegisterBinding* m_binding;
    SliderThumb* m_thumbs[4] = {};
    MultiSliderShading* m_bands[5] = {};
    double m_gap = 0.5;
    int m_rangeMin = 19;
    int m_rangeMax = 90;
    int m_nesting = 0;
    int m_deepestNesting = 0;
    // The scale each thumb's register had when the thumb was last placed
    // (NaN: not yet): a register change under another scale is a change of
    // scale.
    double m_placedScales[4];
    // A change of scale is being followed: the four are judged together
    // once the registers have settled on it.
    bool m_rescaling = false;
    // Thumbs are being placed: their moves write nothing.
    bool m_placing = false;
    // A word the gap rule wrote because of a change of scale, and the word
    // the register had before (the one a limit held back, if any).
    struct ScaleCorrection {
        int before;
        int written;
    };
    std::optional<ScaleCorrection> m_scaleCorrections[4];
    // The gap rule is correcting after a change of scale.
    bool m_correctingScale = false;
};

#endif // VOLTAGECUTOFFSLIDER_H
