/*
 * Reads the host names from an OpenSSH-style client configuration and the files it includes.
 * parseSSHConfig picks out two keywords in one file: plain names from Host lines, and paths from
 * Include lines. HostCollector reads the main config, resolves each include with expandInclude and
 * recurses up to kMaxIncludeDepth, remembering the shallowest depth at which each file was read.
 * loadSSHConfigHosts filters and de-duplicates the names. sshConfigFiles lists every file tried,
 * plus wildcard include paths, for watching.
 */
#include "SSHConfig.h"

#include "TextFiles.h"
#include "Transports.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace orvane {

namespace {

// The main file is depth 0. Files at depth 3 are read, but their includes are not followed.
constexpr int kMaxIncludeDepth = 3;

// Spaces and tabs separate words; so does the carriage return of a CR LF line end.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        const auto start = line.find_first_not_of(" \t\r", i);
        if (start == std::string_view::npos)
            break;
        // A CR is treated as a separator, so a CR LF line end leaves no trailing '\r' on the last
        // word.
        auto end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        i = end;
    }
    return out;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

class HostCollector {
public:
    explicit HostCollector(const std::string& home) : home_(home) {}

    void collect(const std::string& file, int depth)
    {
        // A file whose reading finished at this depth or above has given every name it can
        // give from here, so reading it again would only repeat names. This keeps include
        // cycles and wide wildcard fan-outs cheap without changing the result.
        if (const auto done = done_.find(file); done != done_.end() && done->second <= depth)
            return;
        // Files that are missing or unreadable are still recorded below, so files() lists them and
        // their appearance can be watched.
        const TextFile content = readTextFile(file);
        if (content.state == TextFile::read) {
            SSHConfig config = parseSSHConfig(content.text);
            // A file read more than once adds its names again. loadSSHConfigHosts drops the
            // repeats.
            names_.insert(names_.end(), config.hosts.begin(), config.hosts.end());
            if (depth < kMaxIncludeDepth) {
                for (const auto& include : config.includes) {
                    const std::vector<std::string> paths = expandInclude(include, home_);
                    // A pattern's folder is where a new match would appear.
                    if (include.find('*') != std::string::npos)
                        patterns_.insert(patternPath(include));
                    for (const auto& path : paths)
                        collect(path, depth + 1);
                }
            }
        }
        // A file is recorded only after its includes are done. A cycle therefore recurses until
        // the depth limit, and the first read of the file then keeps the smallest depth.
        const auto [it, added] = done_.emplace(file, depth);
        if (!added)
            it->second = std::min(it->second, depth);
    }

    const std::vector<std::string>& names() const { return names_; }

    // Every file read or tried, and the include patterns with their folder made absolute.
    std::vector<std::string> files() const
    {
        std::set<std::string> all(patterns_);
        for (const auto& [file, depth] : done_)
            all.insert(file);
        return {all.begin(), all.end()};
    }

private:
    // This is a reference, so the collector must not outlive the string passed in.
    const std::string& home_;
    std::map<std::string, int> done_;  // file to the smallest depth read
    std::vector<std::string> names_;
    std::set<std::string> patterns_;

    // This resolves paths the same way expandInclude does, keeping '*' in place.
    std::string patternPath(const std::string& include) const
    {
        if (include.starts_with("~/"))
            return home_ + include.substr(1);
        if (include.starts_with("/"))
            return include;
        return home_ + "/.ssh/" + include;
    }
};

} // namespace

SSHConfig parseSSHConfig(std::string_view text)
{
    SSHConfig config;
    size_t start = 0;
    // The "<=" lets the last line be read without a final '\n'. A text ending in '\n' gives one
    // empty extra line, which is skipped.
    while (start <= text.size()) {
        auto lf = text.find('\n', start);
        if (lf == std::string_view::npos)
            lf = text.size();
        const auto w = words(text.substr(start, lf - start));
        start = lf + 1;
        if (w.empty())
            continue;
        // Keywords match in any case.
        const std::string keyword = lowered(w[0]);
        if (keyword == "host") {
            // Patterns and negated entries name no single host, so they are skipped.
            for (size_t i = 1; i < w.size(); ++i)
                if (w[i].find_first_of("*?!") == std::string_view::npos)
                    config.hosts.emplace_back(w[i]);
        } else if (keyword == "include") {
            // One Include line may give several paths.
            for (size_t i = 1; i < w.size(); ++i)
                config.includes.emplace_back(w[i]);
        }
    }
    return config;
}

std::vector<std::string> expandInclude(const std::string& path, const std::string& home)
{
    std::string full;
    if (path.starts_with("~/"))
        full = home + path.substr(1);
    else if (path.starts_with("/"))
        full = path;
    else
        full = home + "/.ssh/" + path;

    const auto slash = full.rfind('/');
    const std::string folder = full.substr(0, slash);
    const std::string last = full.substr(slash + 1);
    const auto star = last.find('*');
    // Without '*' the path is returned as is, whether or not the file exists.
    if (star == std::string::npos)
        return {full};

    const std::string prefix = last.substr(0, star);
    // The first '*' splits the name, and the text after it must match as written.
    const std::string suffix = last.substr(star + 1);
    std::vector<std::string> names;
    std::error_code ec;
    // For a file directly under "/", folder is empty and "/" is listed. Any listing error ends the
    // loop and returns what was found so far.
    for (std::filesystem::directory_iterator it(folder.empty() ? "/" : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The length check stops prefix and suffix from sharing characters. With prefix "a" and
        // suffix "a", a file named "a" does not match.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            names.push_back(std::move(name));
    }
    // Matches are sorted so that files are read in a fixed order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> files;
    files.reserve(names.size());
    for (const auto& name : names)
        files.push_back(folder + "/" + name);
    return files;
}

std::vector<std::string> loadSSHConfigHosts(const std::string& home)
{
    HostCollector collector(home);
    collector.collect(home + "/.ssh/config", 0);
    std::vector<std::string> hosts;
    std::set<std::string> kept;
    for (const auto& name : collector.names()) {
        // Names that validTarget rejects are dropped, and repeats keep only their first place.
        if (validTarget(name) && kept.insert(name).second)
            hosts.push_back(name);
    }
    return hosts;
}

std::vector<std::string> sshConfigFiles(const std::string& home)
{
    HostCollector collector(home);
    // The files are read again here only to learn which files there are.
    collector.collect(home + "/.ssh/config", 0);
    return collector.files();
}

} // namespace orvane
