// Build-time generator of the character-width table.
// Reads the Unicode character database (general categories and the emoji properties) and
// writes a two-stage lookup table: the top bits of a scalar select a block, the low eight
// bits an entry inside it. Identical blocks are shared. An entry holds the width in bits 0-1,
// bit 2 for a narrow emoji that VS16 turns into a wide one, bit 3 for a pictograph (what may
// follow a zero-width joiner in an emoji sequence), bit 4 for an emoji shown as one by default
// and bit 5 for an emoji a skin-tone modifier may follow.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kScalars = 0x110000;

// Calls f(first, last, field) for every "XXXX..YYYY ; field" or "XXXX ; field" line.
template <typename F>
bool forEachRange(const std::string& path, F f)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        const auto semi = line.find(';');
        if (semi == std::string::npos)
            continue;
        std::string range = line.substr(0, semi);
        std::string field = line.substr(semi + 1);
        auto trim = [](std::string& s) {
            const auto b = s.find_first_not_of(" \t");
            const auto e = s.find_last_not_of(" \t");
            s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        trim(range);
        trim(field);
        const auto dots = range.find("..");
        const uint32_t first = static_cast<uint32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
        const uint32_t last = dots == std::string::npos
                                  ? first
                                  : static_cast<uint32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
        if (first <= last && last < kScalars)
            f(first, last, field);
    }
    return true;
}

bool inWideRange(uint32_t c)
{
    static constexpr std::array<std::pair<uint32_t, uint32_t>, 9> ranges = {{
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
    }};
    for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DerivedGeneralCategory.txt emoji-data.txt OUT\n", argv[0]);
        return 2;
    }
    std::vector<bool> zeroCategory(kScalars), emojiPresentation(kScalars), emoji(kScalars),
        pictographic(kScalars), modifierBase(kScalars);
    const bool okCategories = forEachRange(argv[1], [&](uint32_t a, uint32_t b, const std::string& f) {
        if (f == "Mn" || f == "Me" || f == "Cf")
            for (uint32_t c = a; c <= b; ++c)
                zeroCategory[c] = true;
    });
    const bool okEmoji = forEachRange(argv[2], [&](uint32_t a, uint32_t b, const std::string& f) {
        std::vector<bool>* property = f == "Emoji_Presentation"      ? &emojiPresentation
                                      : f == "Emoji"                 ? &emoji
                                      : f == "Extended_Pictographic" ? &pictographic
                                      : f == "Emoji_Modifier_Base"   ? &modifierBase
                                                                     : nullptr;
        if (property)
            for (uint32_t c = a; c <= b; ++c)
                (*property)[c] = true;
    });
    if (!okCategories || !okEmoji) {
        std::fprintf(stderr, "cannot read the Unicode data files\n");
        return 1;
    }

    auto baseWidth = [&](uint32_t c) -> uint8_t {
        if (c < 0x300)
            return 1;
        if (zeroCategory[c])
            return 0;
        if ((c >= 0x200B && c <= 0x200F) || c == 0xFEFF)
            return 0;
        if (inWideRange(c) || emojiPresentation[c])
            return 2;
        return 1;
    };
    auto width = [&](uint32_t c) -> uint8_t {
        const uint8_t w = baseWidth(c);
        const bool widens = w == 1 && emoji[c] && !emojiPresentation[c];
        return uint8_t(w | (widens ? 4 : 0) | (pictographic[c] ? 8 : 0) | (emojiPresentation[c] ? 16 : 0) |
                       (modifierBase[c] ? 32 : 0));
    };

    std::vector<std::array<uint8_t, 256>> blocks;
    std::map<std::array<uint8_t, 256>, size_t> blockIndex;
    std::vector<size_t> stage1;
    for (uint32_t hi = 0; hi < kScalars / 256; ++hi) {
        std::array<uint8_t, 256> block{};
        for (uint32_t lo = 0; lo < 256; ++lo)
            block[lo] = width(hi << 8 | lo);
        auto [it, inserted] = blockIndex.emplace(block, blocks.size());
        if (inserted)
            blocks.push_back(block);
        stage1.push_back(it->second);
    }
    if (blocks.size() > 255) {
        std::fprintf(stderr, "too many distinct blocks\n");
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by gen_charwidth from the Unicode character database. Do not edit.\n";
    out << "static constexpr unsigned char kWidthStage1[" << stage1.size() << "] = {";
    for (size_t i = 0; i < stage1.size(); ++i)
        out << (i % 32 == 0 ? "\n" : "") << stage1[i] << ',';
    out << "\n};\nstatic constexpr unsigned char kWidthStage2[" << blocks.size() << "][256] = {\n";
    for (const auto& block : blocks) {
        out << '{';
        for (uint8_t w : block)
            out << int(w) << ',';
        out << "},\n";
    }
    out << "};\n";

    std::ofstream file(argv[3], std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
