// glibc-widths: writes the character widths of the C library's wcwidth() under C.UTF-8 as
// the ranges OrvaneKit/terminal/glibc-widths.txt keeps (those of a width other than 1).
// tmux 3.3a takes every character's width from wcwidth(); the file holds the answers of
// glibc 2.36, Debian 12's, and is remade with this program on such a system:
//
//   glibc-widths > OrvaneKit/terminal/glibc-widths.txt
#include <gnu/libc-version.h>

#include <clocale>
#include <cstdio>
#include <cwchar>

int main()
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "glibc-widths: no C.UTF-8 locale\n");
        return 1;
    }
    std::printf("# Widths glibc %s's wcwidth() gives under C.UTF-8: the ranges of a width other than 1\n"
                "# (-1: not printable). tmux 3.3a takes every character's width from it. Made by\n"
                "# tools/glibc-widths.cpp; read by gen_charwidth.\n",
                gnu_get_libc_version());
    constexpr unsigned kEnd = 0x110000;
    unsigned start = 0;
    int width = wcwidth(0);
    for (unsigned c = 1; c <= kEnd; ++c) {
        const int w = c < kEnd ? wcwidth(wchar_t(c)) : 99;
        if (w == width)
            continue;
        if (width != 1) {
            if (start == c - 1)
                std::printf("%04X ; %d\n", start, width);
            else
                std::printf("%04X..%04X ; %d\n", start, c - 1, width);
        }
        start = c;
        width = w;
    }
    return 0;
}
