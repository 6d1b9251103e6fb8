// The graphics protocol's commands (APC G keys=values;payload ST) as they arrive: the keys
// are read up to the ';', then the base64 payload is decoded on the fly into a buffer with
// a limit. Knows nothing of the screen; the Terminal acts on a finished command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

struct GraphicsKeys {
    char action = 't';     // a: t, T, p, d, q
    char medium = 'd';     // t: d, f, t, s
    char deleteWhat = 'a'; // d
    char compression = 0;  // o
    int quiet = 0;         // q
    uint32_t format = 32;  // f
    uint32_t id = 0;       // i
    uint32_t number = 0;   // I
    uint32_t placement = 0;// p
    uint32_t width = 0, height = 0;         // s, v
    uint32_t x = 0, y = 0, w = 0, h = 0;    // source rectangle
    uint32_t cols = 0, rows = 0;            // c, r
    uint32_t offsetX = 0, offsetY = 0;      // X, Y
    int32_t z = 0;
    bool more = false;      // m=1
    bool keepCursor = false;// C=1
    bool bad = false;       // a key or value we could not read
};

// Reads "k=v,k=v" into keys; unknown keys are skipped, a malformed pair marks keys.bad.
GraphicsKeys parseGraphicsKeys(std::string_view text);

class GraphicsReader {
public:
    static constexpr size_t kMaxKeyBytes = 1024;
    // Starts a command; the payload may add at most `limit` decoded bytes to `out`.
    void begin(std::vector<uint8_t>* out, size_t limit);
    void feed(const uint8_t* p, const uint8_t* end);
    // The keys once the ';' (or the end) came; the payload is in the buffer begin() named.
    // overflow: the payload passed its limit.
    GraphicsKeys finish();
    bool overflow() const { return overflow_; }

private:
    std::string keys_;
    bool inPayload_ = false;
    bool overflow_ = false;
    std::vector<uint8_t>* out_ = nullptr;
    size_t limit_ = 0;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
};

// Width and height from a PNG's signature and IHDR chunk; nothing for anything else.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(std::span<const uint8_t> png);

}  // namespace orvane
