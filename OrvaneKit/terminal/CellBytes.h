// Cells from bytes and bytes from cells, for plain text: the two hot loops of printing and
// of keeping the scrollback, with a vector path where the processor has one.
#pragma once

#include "VTCell.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

// Writes n cells, each a copy of `pattern` with its first byte replaced by the next byte of
// p, and the bytes to `copy` as well unless it is null. With a pattern whose character is 0
// that prints n characters below 256 in its rendition.
void cellsFromBytes(VTCell* out, const uint8_t* p, size_t n, const VTCell& pattern, uint8_t* copy = nullptr);

// Writes the first byte of each of n cells to out. False when a cell differs from the first
// in any other byte; out is then written in part. Cell `probe`, where the caller expects a
// change of rendition if there is one, is looked at first.
bool bytesFromCells(const VTCell* cells, size_t n, uint8_t* out, size_t probe = 1);

}  // namespace orvane
