// The registers of the dictionary whose scale or limits refer to another
// register, shared by the tests of every path that moves or sets them.
#ifndef DEPENDENTROWS_H
#define DEPENDENTROWS_H

#include <utility>

// The registers every formula of the rows below reads, as (address, raw
// value): 0 at 96 A (maximum current 71 A), 15 at 32 (voltage maximum 90 V),
// 70 at 48 V, 71 at 40 A, 73 at 1000 W, 212 with bit 6 set.
inline constexpr std::pair<int, int> FORMULA_INPUTS[] = {
    {0, 96}, {15, 8192}, {19, 1024}, {70, 48}, {71, 40}, {72, 480},
    {73, 1000}, {78, 4}, {124, 6400}, {212, 64},
};

// A register whose scale or limits refer to another one, that register, the
// limit of the dependent register that the new value of the other tightens,
// and that new value (display units), from the inputs above.
struct DependentRow
{
    int dependent;
    int referred;
    bool atMaximum;
    double newValue;
};

inline constexpr DependentRow DEPENDENT_ROWS[] = {
    {71, 0, true, 60},                      // Max Phase Current
    {129, 0, true, 60},  {129, 71, true, 70},  // Max Field Weakening Current
    {142, 70, false, 28},                   // Low Voltage Cutoff (End): its raw minimum rises
    {147, 15, true, 20}, {147, 70, true, 84},  // the four voltage faults
    {148, 15, true, 20}, {148, 70, true, 84},
    {149, 15, true, 20}, {149, 70, true, 84},
    {150, 15, true, 20}, {150, 70, true, 84},
    {154, 0, true, 60},  {154, 71, true, 70},  // Max Regen Phase Current
    {155, 0, true, 60},  {155, 70, true, 28},  {155, 73, true, 5000},  // Max Battery Current
    {156, 0, true, 60},  {156, 70, true, 28},  {156, 73, true, 5000},  // Max Regen Battery Current
    {173, 71, true, 70}, {173, 212, true, 0},  // Electronic Freewheeling Current
    {194, 15, true, 20}, {194, 70, true, 84},  // Max Regen Voltage (Start)
    {195, 15, true, 20}, {195, 70, true, 84},  // Max Regen Voltage (End)
};

#endif // DEPENDENTROWS_H
