#include "U_KORVA.h"

#include <gtest/gtest.h>

namespace {

TEST(HexParaUnicode, DecodesUtf16LittleEndianUnits_DroppingAnIncompleteOne)
{
    const struct
    {
        const char *hex;
        const char *text;
    } cases[] = {
        {"41004200", "AB"}, {"4100420", "A"}, // the last digit missing: one byte short of "B"
        {"410042", "A"},    {"", ""},
        {"41", ""},         {"e900c700", "éÇ"}, // either case of hexadecimal digits
        {"E900C700", "éÇ"}, {"AC20", "€"},
        {"41004G00", "A"}, // decoding stops at the first pair that is no byte
        {"4100 420", "A"},  {"3DD800DE", "\xF0\x9F\x98\x80"}, // a surrogate pair stays whole
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexParaUnicode(QByteArray(c.hex)), QString::fromUtf8(c.text)) << c.hex;
}

} // namespace
