// Display width of a Unicode scalar: 0 (joins the previous character), 1 or 2 cells; and
// the emoji properties that decide how a sequence of scalars forms one character.
#pragma once

namespace orvane {

int charWidth(char32_t c);
// A narrow character that VS16 (U+FE0F) turns into a wide emoji.
bool widensWithEmojiSelector(char32_t c);
// A pictograph: after a zero-width joiner it joins the emoji before it.
bool isPictograph(char32_t c);

}  // namespace orvane
