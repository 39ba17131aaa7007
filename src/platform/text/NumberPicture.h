#pragma once

#include <QString>

// Formats a number with a picture in the style of the plant's reports and labels:
//   0      digit position, shows 0 when the number has no digit there
//   #      digit position, shows nothing then
//   .      decimal point (written as the plant's decimal separator ",")
//   ,      anywhere in the integer part: group thousands with "."
//   "x" 'x' quoted literal text; any other character stands as itself
//   ;      sections: positive;negative;zero (a negative section carries its own sign)
// The integer part is never truncated: a picture only sets a minimum width.
// An empty picture gives the shortest plain form of the number.
QString formatNumberPicture(double value, const QString &picture);
