/*
 * Tests the key-name and prompt-binding functions of ModeKeys.h. The first test runs terminal byte
 * strings through tmuxKeyNames by way of keysOf and checks how quotedKey quotes single keys. The
 * second parses list-keys rows with parseKeyTable once, then reads every later lookup from that
 * table: promptBinding pulls the prompt out of a binding, promptCommand builds the command an
 * answer makes, and mayWait flags bindings that could hold this client's later commands.
 */
#include "ModeKeys.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::vector<std::string> keysOf(std::string_view bytes)
{
    // The characters are viewed as bytes in place, so the span lives only as long as the
    // string_view's storage, which for each case is a literal.
    return tmuxKeyNames(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

using Keys = std::vector<std::string>;

}  // namespace

// What our key encoder sends, by the names tmux takes in send-keys and prints in list-keys.
TEST(ModeKeys, BytesOfKeyPressesByTmuxsNames)
{
    // Each case pairs the bytes of key presses with the names expected, in order; the case holding
    // a NUL byte gives its length, since the literal alone would stop at the NUL.
    const struct {
        std::string_view bytes;
        Keys keys;
    } cases[] = {
        {"tq", {"t", "q"}},
        {"\r\t\x7f\x1b", {"Enter", "Tab", "BSpace", "Escape"}},
        {std::string_view(" \x12\x08\x00", 4), {"Space", "C-r", "C-h", "C-Space"}},
        {"\x1b[A\x1b[B\x1bOC\x1bOD", {"Up", "Down", "Right", "Left"}},
        {"\x1b[1;5A\x1b[1;2D\x1b[1;3H\x1b[1;8F", {"C-Up", "S-Left", "M-Home", "C-M-S-End"}},
        {"\x1b[5~\x1b[6~\x1b[3~\x1b[2~\x1b[5;5~", {"PPage", "NPage", "DC", "IC", "C-PPage"}},
        {"\x1bOP\x1b[15~\x1b[24~\x1b[15;2~\x1b[Z", {"F1", "F5", "F12", "S-F5", "BTab"}},
        {"\x1b" "f\x1b\x12\x1b\xc3\xa9", {"M-f", "M-C-r", "M-é"}},
        {"\xc3\xa9\xe2\x82\xac", {"é", "€"}},
        // Paste markers, unknown sequences, cut-short and stray bytes: dropped.
        {"\x1b[200~x\x1b[201~", {"x"}},
        {"\x1b[99Xa\xff\xc3", {"a"}},
        {"\xc3\nb", {"C-j", "b"}},
        {"\x1b[1;5", {}},
    };
    // On failure the input is printed with its escape bytes spelled out.
    for (const auto& c : cases)
        EXPECT_EQ(keysOf(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(quotedKey("q"), "q");
    EXPECT_EQ(quotedKey("C-r"), "C-r");
    // A semicolon and a hash come back single-quoted; a single quote cannot sit inside single
    // quotes, so it gets double ones.
    EXPECT_EQ(quotedKey(";"), "';'");
    EXPECT_EQ(quotedKey("'"), "\"'\"");
    EXPECT_EQ(quotedKey("#"), "'#'");
}

// Rows as tmux 3.3a prints them, the prompts they open and the commands our answers make.
TEST(ModeKeys, PromptBindingsAreFoundAndAnswered)
{
    const auto table = parseKeyTable({
        "bind-key -T copy-mode t                 command-prompt -1 -p \"(jump to forward)\" { send-keys -X jump-to-forward \"%%\" }",
        "bind-key -T copy-mode g                 command-prompt -p \"(goto line)\" { send-keys -X goto-line \"%%\" }",
        "bind-key -T copy-mode C-r               command-prompt -i -I \"#{pane_search_string}\" -T search -p \"(search up)\" { send-keys -X search-backward-incremental \"%%\" }",
        "bind-key -T copy-mode-vi 3              command-prompt -N -I 3 -p (repeat) { send-keys -N \"%%\" }",
        "bind-key -T copy-mode \\;                send-keys -X jump-again",
        "bind-key -T copy-mode q                 send-keys -X cancel",
        "bind-key -r -T copy-mode M-Up           send-keys -X halfpage-up",
        "bind-key -T copy-mode-vi DoubleClick1Pane  select-pane \\; send-keys -X select-word \\; run-shell -d 0.3 \\; send-keys -X copy-pipe-and-cancel",
        "unbind-key -T copy-mode x",
        "garbage",
    });
    // Ten rows give eight entries: the unbind-key row and "garbage" are skipped, the escaped "\;"
    // is stored as ";", and -r before -T still lets M-Up be read.
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table.at(";"), "send-keys -X jump-again");
    EXPECT_EQ(table.at("M-Up"), "send-keys -X halfpage-up");

    const auto jump = promptBinding(table.at("t"));
    ASSERT_TRUE(jump);
    // Fields in declaration order: prompt, single (-1), numeric, initial, template; the template
    // is kept without its braces.
    EXPECT_EQ(*jump, (PromptBinding{"(jump to forward)", true, false, "", "send-keys -X jump-to-forward \"%%\""}));
    // The template's send-keys has no target, so " -t %3" is put after it, and "x" takes the place
    // of "%%".
    EXPECT_EQ(promptCommand(*jump, "x", 3), "send-keys -t %3 -X jump-to-forward \"x\"");
    // An answer cannot end the quoted word or the command.
    EXPECT_EQ(promptCommand(*jump, "\"; kill-server", 3), "send-keys -t %3 -X jump-to-forward \" kill-server\"");
    // Once the quote is dropped nothing of the answer is left, so there is no command.
    EXPECT_EQ(promptCommand(*jump, "'", 3), std::nullopt);

    const auto search = promptBinding(table.at("C-r"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->prompt, "(search up)");
    EXPECT_EQ(search->initial, "") << "a format as the initial text is left out";
    const auto repeat = promptBinding(table.at("3"));
    ASSERT_TRUE(repeat);
    EXPECT_TRUE(repeat->numeric);
    EXPECT_EQ(repeat->initial, "3");
    EXPECT_EQ(promptCommand(*repeat, "12", 0), "send-keys -t %0 -N \"12\"");
    // This template names its own target, so none is added and pane 1 goes unused; "%1" is filled
    // like "%%".
    EXPECT_EQ(promptCommand(PromptBinding{"x", false, false, "", "send -t %9 -X goto-line '%1'"}, "4", 1),
              "send -t %9 -X goto-line '4'");

    EXPECT_FALSE(promptBinding(table.at("q")));
    EXPECT_FALSE(promptBinding("command-prompt"));  // a command line: nothing to answer into

    EXPECT_TRUE(mayWait(table.at("t")));
    EXPECT_TRUE(mayWait(table.at("DoubleClick1Pane")));
    EXPECT_TRUE(mayWait("confirm-before -p 'kill?' kill-pane"));
    EXPECT_FALSE(mayWait(table.at("q")));
    // "run" as an argument of send-keys does not count as a shell command.
    EXPECT_FALSE(mayWait("send-keys -X search-forward run"));
}
