#include "CharWidth.h"

#include "CharWidthTable.inc"

namespace orvane {

namespace {

unsigned entry(char32_t c)
{
    return c >= 0x110000 ? 1 : kWidthStage2[kWidthStage1[c >> 8]][c & 0xFF];
}

}  // namespace

int charWidth(char32_t c)
{
    if (c < 0x300)
        return 1;
    return int(entry(c) & 3);
}

bool widensWithEmojiSelector(char32_t c)
{
    return entry(c) & 4;
}

bool isPictograph(char32_t c)
{
    return entry(c) & 8;
}

}  // namespace orvane
