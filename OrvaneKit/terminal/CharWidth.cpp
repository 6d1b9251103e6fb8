/*
 * Points the header's table pointers at the generated width tables, and answers emoji questions
 * from the bits of a character's table entry that sit above its two width bits.
 */
#include "CharWidth.h"

#include "CharWidthTable.inc"
#include "GlibcWidthTable.inc"

namespace orvane {

const unsigned char* const charwidth_detail::stage1 = kWidthStage1;
const unsigned char (*const charwidth_detail::stage2)[256] = kWidthStage2;
const unsigned char* const charwidth_detail::glibcStage1 = kGlibcWidthStage1;
const unsigned char (*const charwidth_detail::glibcStage2)[256] = kGlibcWidthStage2;

namespace {

using charwidth_detail::entry;

// Flag bits of a table entry, above the width in bits 0 and 1; one scalar may carry several of
// them.
constexpr unsigned kWidens = 4, kPictograph = 8, kEmojiPresentation = 16, kModifierBase = 32;

}  // namespace

bool widensWithEmojiSelector(char32_t c)
{
    return entry(c) & kWidens;
}

bool isPictograph(char32_t c)
{
    return entry(c) & kPictograph;
}

bool isEmojiModifierBase(char32_t c)
{
    return entry(c) & kModifierBase;
}

bool showsAsEmoji(std::u32string_view scalars)
{
    // VS15 anywhere asks for text, so it outweighs every other sign, even a base that is emoji by
    // default.
    if (scalars.empty() || scalars.find(U'\uFE0E') != std::u32string_view::npos)
        return false;
    if (entry(scalars[0]) & kEmojiPresentation)
        return true;
    // After the first scalar, only VS16 or a skin-tone modifier turns text into an emoji; the
    // first scalar counts only through its own table bits.
    for (const char32_t c : scalars.substr(1))
        if (c == 0xFE0F || isEmojiModifier(c))
            return true;
    return false;
}

}  // namespace orvane
