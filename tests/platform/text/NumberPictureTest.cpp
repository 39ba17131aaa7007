/*
 * Checks formatNumberPicture, which writes a number by a picture of 0 and # digit positions, with
 * a comma for decimals and a point for thousands in the result.
 */
#include "NumberPicture.h"

#include <gtest/gtest.h>

TEST(NumberPicture, FormatsWithDigitPositionsLiteralsAndThePlantsSeparators)
{
    // Digits fill the positions from the right and any surplus goes in front: 1234567 in "000-000"
    // gives "1234-567". Sections split by ";" serve positive, negative and zero values. The minus
    // sign goes when rounding leaves nothing, so -0.001 in "0.00" gives "0,00".
    const struct
    {
        double value;
        const char *picture;
        const char *expected;
    } cases[] = {
        // box numbers: a minimum width, never truncated
        {4711, "00000000", "00004711"},
        {123456789, "00000000", "123456789"},
        {7, "000", "007"},
        {1234, "000", "1234"},
        {0, "000", "000"},
        {4711, "000000000", "000004711"},
        {4711, "#####", "4711"},
        {0, "#", ""},
        // literal text between and around digit positions
        {12345, "000-000", "012-345"},
        {1234567, "000-000", "1234-567"},
        {42, "CX-0000", "CX-0042"},
        {42, "0000'#'", "0042#"},
        {42, "\"N.\"000", "N.042"},
        // decimals and thousands in the plant's format
        {1234.5, ",0.000", "1.234,500"},
        {-1234.5, ",0.000;-,0.000", "-1.234,500"},
        {1234567.891, "#,##0.00", "1.234.567,89"},
        {12.345, "0.00", "12,35"},
        {0.5, "#.##", ",5"},
        {5, "#.##", "5"},
        {5.1, "0.0#", "5,1"},
        {-3, "0", "-3"},
        {-0.001, "0.00", "0,00"},
        {0, "0.00;-0.00;zero", "zero"},
        {12.5, "0.0 kg", "12,5 kg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatNumberPicture(c.value, QString::fromUtf8(c.picture)).toStdString(), c.expected)
            << c.value << " with " << c.picture;
}
