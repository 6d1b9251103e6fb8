/*
 * Reads Linux /proc entries to name processes for tabs. readArguments splits a process's cmdline
 * at NUL bytes; commandName splits those arguments again at spaces, keeps the last path part of
 * each word, and for a listed interpreter picks its first later word that does not start with "-".
 * processName uses that and falls back to the kernel's comm name. readProcessTable gathers pid,
 * parent and arguments for each numeric entry, and foregroundCommands names a child of each given
 * pid from that table. A file that cannot be read yields an empty string, which leads to an empty
 * name or a skipped entry.
 */
#include "ProcessNames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string_view>

namespace orvane {

namespace {

// Matched exactly after baseName, so "python3.11" is not an interpreter, and "/usr/bin/env python"
// is named "env".
constexpr std::array<std::string_view, 10> kInterpreters = {"python", "python3", "node", "ruby", "perl",
                                                           "bash",   "sh",      "zsh",  "deno", "bun"};

std::string readAll(const std::string& path)
{
    // Binary mode keeps the NUL bytes that separate cmdline's arguments.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The part after the last "/"; a word of slashes only stays as it is.
std::string baseName(const std::string& word)
{
    // Trailing slashes are ignored: for "/usr/bin/", end is 7 and the slash before it is at 4,
    // giving "bin"; "///" has no such character and stays "///".
    const auto end = word.find_last_not_of('/');
    if (end == std::string::npos)
        return word;
    const auto slash = word.rfind('/', end);
    return word.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// The command line as words split at spaces, as a process listing shows it.
std::vector<std::string> words(const std::vector<std::string>& argv)
{
    std::vector<std::string> out;
    for (const std::string& arg : argv) {
        size_t i = 0;
        while (i < arg.size()) {
            // A space right after another gives j == i, so runs of spaces produce no empty words.
            const size_t j = std::min(arg.find(' ', i), arg.size());
            if (j > i)
                out.push_back(arg.substr(i, j - i));
            i = j + 1;
        }
    }
    return out;
}

// A process's command line, from its folder under /proc.
std::vector<std::string> readArguments(const std::string& folder)
{
    const std::string cmdline = readAll(folder + "/cmdline");
    std::vector<std::string> argv;
    size_t i = 0;
    // A trailing NUL adds no empty argument, because the loop ends when i passes the size:
    // "ls\0-l\0" gives {"ls", "-l"}.
    while (i < cmdline.size()) {
        const size_t j = std::min(cmdline.find('\0', i), cmdline.size());
        argv.push_back(cmdline.substr(i, j - i));
        i = j + 1;
    }
    return argv;
}

}  // namespace

std::string commandName(const std::vector<std::string>& argv)
{
    std::vector<std::string> w = words(argv);
    if (w.empty())
        return {};
    for (std::string& word : w)
        word = baseName(word);
    if (std::find(kInterpreters.begin(), kInterpreters.end(), w[0]) != kInterpreters.end()) {
        // Each word is non-empty (empty ones never enter words, and baseName keeps at least one
        // character), so s[0] exists; {"python3", "-u", "/srv/app.py"} gives "app.py".
        const auto script =
            std::find_if(w.begin() + 1, w.end(), [](const std::string& s) { return s[0] != '-'; });
        // An interpreter with only options, such as "bash -l", keeps its own name.
        if (script != w.end())
            return *script;
    }
    return w[0];
}

std::string processName(int pid, const std::string& procRoot)
{
    if (pid <= 0)
        return {};
    const std::string folder = procRoot + "/" + std::to_string(pid);
    // Kernel threads and zombies have an empty cmdline, so their name comes from comm.
    if (std::string name = commandName(readArguments(folder)); !name.empty())
        return name;
    std::string comm = readAll(folder + "/comm");
    // comm ends in a newline, which is removed.
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

std::vector<ProcessEntry> readProcessTable(const std::string& procRoot)
{
    std::vector<ProcessEntry> table;
    DIR* dir = opendir(procRoot.c_str());
    if (!dir)
        return table;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        int pid = 0;
        // Requiring the whole name to parse skips entries such as "self" or "12a".
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0)
            continue;
        const std::string base = procRoot + "/" + std::string(name);
        // stat: "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
        const std::string stat = readAll(base + "/stat");
        // The last ')' is used because comm may itself hold parentheses and spaces.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int ppid = 0;
        // The state field comes first and is read only to reach the parent's pid.
        if (!(rest >> state >> ppid))
            continue;
        ProcessEntry entry{pid, ppid, {}};
        entry.argv = readArguments(base);
        table.push_back(std::move(entry));
    }
    closedir(dir);
    // readdir gives no defined order, so the table is sorted by pid.
    std::sort(table.begin(), table.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return table;
}

std::map<int, std::string> foregroundCommands(const std::vector<int>& pids, const std::vector<ProcessEntry>& table)
{
    std::map<int, std::string> out;
    for (const int p : pids) {
        if (p <= 0)
            continue;
        // The table is scanned in full for each pid; since it is sorted, the child with the lowest
        // pid that has a command line wins.
        for (const ProcessEntry& e : table) {
            if (e.ppid != p)
                continue;
            std::string name = commandName(e.argv);
            if (name.empty())
                continue;  // no command line: shown without arguments
            out[p] = std::move(name);
            break;
        }
    }
    return out;
}

}  // namespace orvane
