// What a paste may send to a program: text only. Pasted bytes come from whatever last set the
// clipboard (a program's OSC 52 among them), so nothing in them may act as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// UTF-8 text as it goes to the program: ESC, the other C0 controls except tab, and the C1
// controls (U+0080–U+009F) are removed, and each line end (CR LF, LF or CR) becomes one
// carriage return, as a typed Return sends. Malformed UTF-8 is dropped byte by byte.
std::string pasteBytes(std::string_view utf8);

}  // namespace orvane
