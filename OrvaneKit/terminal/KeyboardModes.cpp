/*
 * Keeps the flag stack: `push` saves the flags in force, `pop` restores them, and `set` edits them
 * in place. Bits outside `kKnown` are masked off on entry.
 */
#include "KeyboardModes.h"

#include <algorithm>

namespace orvane {

void KeyboardModes::push(uint32_t pushed)
{
    if (stack.size() == kDepth)
        stack.erase(stack.begin());
    stack.push_back(flags);
    flags = uint8_t(pushed & kKnown);
}

void KeyboardModes::pop(uint32_t count)
{
    if (count == 0)
        count = 1;
    if (count > stack.size()) {
        stack.clear();
        flags = 0;
        return;
    }
    // Example: stack [a,b,c], count 2 gives flags b and stack [a].
    flags = stack[stack.size() - count];
    stack.resize(stack.size() - count);
}

void KeyboardModes::set(uint32_t given, uint32_t mode)
{
    const auto bits = uint8_t(given & kKnown);
    // Mode 0 acts as 1.
    switch (mode == 0 ? 1 : mode) {
    case 1: flags = bits; break;
    case 2: flags |= bits; break;
    case 3: flags &= uint8_t(~bits); break;
    default: break;
    }
}

}  // namespace orvane
