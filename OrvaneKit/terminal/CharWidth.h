// Display width of a Unicode scalar: 0 (joins the previous character), 1 or 2 cells; and
// the emoji properties that decide how a sequence of scalars forms one character.
#pragma once

#include <string_view>

namespace orvane {

namespace charwidth_detail {
// The generated two-stage table of widths and emoji properties (see CharWidth.cpp).
extern const unsigned char* const stage1;
extern const unsigned char (*const stage2)[256];
// The table's entry for c: the width in its low two bits, then the properties.
inline unsigned entry(char32_t c)
{
    return c >= 0x110000 ? 1 : stage2[stage1[c >> 8]][c & 0xFF];
}
// The table of glibc's widths, each plus one (see glibcWidth).
extern const unsigned char* const glibcStage1;
extern const unsigned char (*const glibcStage2)[256];
}  // namespace charwidth_detail

// Inline: printing asks it for every character beyond ASCII.
inline int charWidth(char32_t c)
{
    return c < 0x300 ? 1 : int(charwidth_detail::entry(c) & 3);
}
// The width glibc's wcwidth() gives c under a UTF-8 locale, as of glibc 2.36 (Debian 12's; the
// ranges are kept in glibc-widths.txt): 0, 1, 2, or -1 for a character it does not print (a
// control, a separator of lines or paragraphs, a code point not assigned in its Unicode
// version). tmux 3.3a takes every character's width from it; see TerminalTmux.cpp.
inline int glibcWidth(char32_t c)
{
    using namespace charwidth_detail;
    return c >= 0x110000 ? -1 : int(glibcStage2[glibcStage1[c >> 8]][c & 0xFF]) - 1;
}
// A narrow character that VS16 (U+FE0F) turns into a wide emoji.
bool widensWithEmojiSelector(char32_t c);
// A pictograph: after a zero-width joiner it joins the emoji before it.
bool isPictograph(char32_t c);
// An emoji a skin-tone modifier joins (a hand, a person).
bool isEmojiModifierBase(char32_t c);

// A skin-tone modifier (U+1F3FB to U+1F3FF).
constexpr bool isEmojiModifier(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}
// A regional indicator letter (U+1F1E6 to U+1F1FF): two of them make a flag.
constexpr bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether the scalars of one character are shown as a colour emoji rather than as text: an
// emoji presented as one by default, or one that VS16 or a skin tone made an emoji (a keycap
// among them); VS15 (U+FE0E) asks for text.
bool showsAsEmoji(std::u32string_view scalars);

}  // namespace orvane
