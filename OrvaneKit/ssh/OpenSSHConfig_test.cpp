// Reading ~/.ssh/config and the system's ssh_config: which values apply to a host, and how they
// are expanded. The files' rules are ssh's; one test compares with `ssh -G` itself.
#include "OpenSSHConfig.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using orvane::testing::runCommand;
using orvane::testing::writeFile;

namespace {

using Strings = std::vector<std::string>;

// The fixed context for the text-based tests: home "/home/me" and local user "me". This is why
// expected paths begin "/home/me", why %d and %u expand to those values, and why "Match user me"
// applies when nothing names a user.
const SSHConfigContext kContext{"/home/me", "me", "", ""};

// The user's text goes before the system's text; TheFirstValueObtainedWins relies on this order
// when it expects the user's values to beat the system's.
SSHHostConfig resolve(std::string_view text, std::string_view host,
                      std::optional<std::string_view> user = std::nullopt, std::string_view system = {})
{
    return resolveSSHConfigText(host, user, kContext, text, system);
}

std::string localHostName()
{
    // The buffer is zero-filled and gethostname is given one byte less than its size, so the last
    // byte stays NUL even when a long name is cut short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// A home folder with its .ssh folder, and an etc folder for the system's file.
class ConfigFiles : public ::testing::Test {
protected:
    // ASSERT stops the test at once if the temporary folder or either subfolder cannot be made, so
    // no test runs against a half-built home.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(mkdir((home() + "/.ssh").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((home() + "/etc").c_str(), 0755), 0);
    }
    // The temporary folder serves as the home, so every fixture test starts from an empty home of
    // its own.
    std::string home() const { return dir.path().toStdString(); }
    // Writes a file under the home folder, making its folders.
    void write(const std::string& relative, const std::string& text, int mode = 0600) const
    {
        // Files default to mode 0600; FilesThatCannotBeTrustedOrReadArePassedOver later widens the
        // modes with chmod to see those files refused.
        const std::filesystem::path path = home() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path.string(), text, mode);
    }
    SSHConfigContext context() const
    {
        // Both config paths lie inside the temporary home, so each test writes both the user's
        // file and the system's file itself.
        return {home(), "me", home() + "/.ssh/config", home() + "/etc/ssh_config"};
    }
    SSHHostConfig resolveFiles(std::string_view host) const
    {
        return resolveSSHConfig(host, std::nullopt, context());
    }

    // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST(SSHConfig, NothingConfiguredGivesSshDefaults)
{
    // The target is lower-cased for hostName ("Server.Example" becomes "server.example"). Options
    // the text never sets stay empty, and the numeric and known-hosts options get the defaults
    // checked below.
    const SSHHostConfig c = resolve("", "Server.Example");
    EXPECT_EQ(c.hostName, "server.example");
    EXPECT_FALSE(c.user);
    EXPECT_FALSE(c.port);
    EXPECT_TRUE(c.identityFiles.empty());
    EXPECT_FALSE(c.identitiesOnly);
    EXPECT_TRUE(c.proxyJump.empty());
    EXPECT_FALSE(c.proxyCommand);
    EXPECT_FALSE(c.hostKeyAlias);
    EXPECT_EQ(c.serverAliveInterval, 0);
    EXPECT_EQ(c.serverAliveCountMax, 3);
    EXPECT_EQ(c.strictHostKeyChecking, StrictHostKeys::ask);
    EXPECT_EQ(c.userKnownHostsFiles, (Strings{"/home/me/.ssh/known_hosts", "/home/me/.ssh/known_hosts2"}));
    EXPECT_FALSE(c.hashKnownHosts);
    EXPECT_FALSE(c.identityAgent);
}

TEST(SSHConfig, TheFirstValueObtainedWinsAndIdentityFilesAddUp)
{
    const std::string user = "Host web\n"
                             "  User alice\n"
                             "  Port 2200\n"
                             "  IdentityFile ~/.ssh/web\n"
                             "Host *\n"
                             "  User bob\n"
                             "  Port 22\n"
                             "  IdentityFile ~/.ssh/all\n"
                             "  ServerAliveCountMax 5\n";
    // Debian's file comes after the user's, and sets HashKnownHosts.
    const std::string system = "Host *\n"
                               "  User carol\n"
                               "  ServerAliveCountMax 9\n"
                               "  ServerAliveInterval 30\n"
                               "  IdentityFile ~/.ssh/system\n"
                               "  IdentityFile ~/.ssh/web\n"
                               "  HashKnownHosts yes\n";
    // Tracing web: "Host web" gives alice, 2200 and ~/.ssh/web, and "Host *" then adds ~/.ssh/all
    // and CountMax 5. The system file adds only what is still open: interval 30, HashKnownHosts
    // and ~/.ssh/system. Its second ~/.ssh/web is already in the list and is not added again.
    const SSHHostConfig web = resolve(user, "web", std::nullopt, system);
    EXPECT_EQ(web.user, "alice");
    EXPECT_EQ(web.port, 2200);
    EXPECT_EQ(web.identityFiles, (Strings{"/home/me/.ssh/web", "/home/me/.ssh/all", "/home/me/.ssh/system"}));
    EXPECT_EQ(web.serverAliveCountMax, 5);
    EXPECT_EQ(web.serverAliveInterval, 30);
    EXPECT_TRUE(web.hashKnownHosts);

    const SSHHostConfig db = resolve(user, "db", std::nullopt, system);
    EXPECT_EQ(db.user, "bob");
    EXPECT_EQ(db.port, 22);
    // For db only "Host *" applies in the user's text, so ~/.ssh/web first appears in the system's
    // block and comes last.
    EXPECT_EQ(db.identityFiles, (Strings{"/home/me/.ssh/all", "/home/me/.ssh/system", "/home/me/.ssh/web"}));

    // With no user text, the system's User is the first one obtained.
    EXPECT_EQ(resolve("", "db", std::nullopt, system).user, "carol");
}

TEST(SSHConfig, LinesAreSplitAsSshSplitsThem)
{
    struct Case {
        const char* text;
        std::optional<std::string> user;
    };
    // Trailing \r and \f count as blanks. Quotes group words and a backslash escapes a space. "#"
    // starts a comment only after a blank. After "User==alice" the first "=" separates keyword
    // from value and the second is kept in the value. Each nullopt case is a line that sets
    // nothing.
    const Case cases[] = {
        {"User alice", "alice"},
        {"user=alice", "alice"},
        {"USER = alice", "alice"},
        {"User =alice", "alice"},
        {"\t  User\t\"alice\"   # the admin", "alice"},
        {"User alice\r", "alice"},
        {"User alice \f", "alice"},
        {"User 'al ice'", "al ice"},
        {"User al\\ ice", "al ice"},
        {"User \"say \\\"hi\\\"\"", "say \"hi\""},
        {"User alice#not-a-comment", "alice#not-a-comment"},
        {"User==alice", "=alice"},
        {"# User alice", std::nullopt},
        {"User", std::nullopt},
        {"User \"alice", std::nullopt},   // quote left open
        {"User alice bob", std::nullopt}, // one word only
        {"User \"\"", std::nullopt},
        {"Usr alice", std::nullopt}, // unknown keywords are ignored
    };
    // Every line is followed by "Port 2222". The second loop checks that the port is still read,
    // so no bad line stops the lines after it.
    for (const auto& c : cases)
        EXPECT_EQ(resolve(std::string(c.text) + "\nPort 2222\n", "h").user, c.user) << c.text;
    // None of these stops the lines after it.
    for (const auto& c : cases)
        EXPECT_EQ(resolve(std::string(c.text) + "\nPort 2222\n", "h").port, 2222) << c.text;
}

TEST(SSHConfig, HostPatterns)
{
    const std::string longName(200, 'a');
    struct Case {
        const char* patterns;
        const char* host;
        bool applies;
    };
    // The last case has a 200-character name with no "b", matched against a pattern of many stars
    // that ends in "b", so it cannot match.
    const Case cases[] = {
        {"web", "web", true},
        {"web", "Web", false}, // the name as typed, case and all
        {"WEB", "WEB", true},
        {"*.example.com", "a.example.com", true},
        {"*.example.com", "example.com", false},
        {"db? web", "db1", true},
        {"db? web", "db12", false},
        {"db? web", "web", true},
        {"* !bastion", "bastion", false},
        {"!bastion *", "bastion", false},
        {"* !bastion", "other", true},
        {"!bastion", "other", false}, // a negation alone never matches
        {"a,b", "a", false},          // commas are part of the pattern
        {"*", "anything", true},
        {"*a*a*a*a*a*a*a*a*b", longName.c_str(), false},
    };
    for (const auto& c : cases) {
        // The tested block sets Port 2222 and a later "Host *" sets Port 22. Because the first
        // value wins, 2222 shows the block applied and 22 shows it did not.
        const std::string text = std::string("Host ") + c.patterns + "\n  Port 2222\nHost *\n  Port 22\n";
        EXPECT_EQ(resolve(text, c.host).port, c.applies ? 2222 : 22) << c.patterns << " / " << c.host;
    }
}

TEST(SSHConfig, MatchCriteria)
{
    // db's HostName and User come before the Match line; other has neither.
    const std::string before = "Host db\n"
                               "  HostName DB.Internal\n"
                               "  User ops\n";
    struct Case {
        const char* match;
        const char* host;
        std::optional<std::string_view> user;
        bool applies;
    };
    // "host" is compared case-insensitively against the HostName obtained so far (DB.Internal).
    // "originalhost" is compared against the name as typed. "user" uses the target's user if one
    // is given, otherwise the files' User, otherwise the local user. Negating a criterion that
    // never matches still does not match.
    const Case cases[] = {
        {"all", "db", {}, true},
        {"!all", "db", {}, false},
        {"ALL", "db", {}, true},
        {"host db.internal", "db", {}, true}, // against HostName
        {"host *.INTERNAL", "db", {}, true},  // without regard to case
        {"host db", "db", {}, false},
        {"host other,db.internal", "db", {}, true},
        {"host *,!db.internal", "db", {}, false},
        {"originalhost db", "db", {}, true},
        {"originalhost DB", "db", {}, true},
        {"originalhost db.internal", "db", {}, false},
        {"user ops", "db", {}, true},      // the files' User
        {"user ops", "db", "root", false}, // the target's user comes first
        {"user root,admin", "db", "root", true},
        {"user OPS", "db", {}, false}, // user names keep their case
        {"!user ops", "db", {}, false},
        {"user me", "other", {}, true}, // nothing names a user: the local one
        {"localuser me", "db", {}, true},
        {"localuser !me,*", "db", {}, false},
        {"host *.internal user ops", "db", {}, true},
        {"host *.internal !user ops", "db", {}, false},
        {"Host *.internal User ops", "db", {}, true},
        // Never a match: commands are not run, there is no second pass, and the rest is unknown.
        {"exec true", "db", {}, false},
        {"!exec false", "db", {}, false},
        {"host db.internal exec true", "db", {}, false},
        {"canonical all", "db", {}, false},
        {"final all", "db", {}, false},
        {"!final", "db", {}, false},
        {"tagged x", "db", {}, false},
        {"localnetwork 10.0.0.0/8", "db", {}, false},
        // Malformed.
        {"all host db.internal", "db", {}, false},
        {"host db.internal all", "db", {}, false},
        {"host", "db", {}, false},
        {"", "db", {}, false},
    };
    for (const auto& c : cases) {
        // The same first-value-wins trick as HostPatterns: the port shows whether the Match block
        // applied.
        const std::string text = before + "Match " + c.match + "\n  Port 2222\nHost *\n  Port 22\n";
        EXPECT_EQ(resolve(text, c.host, c.user).port, c.applies ? 2222 : 22) << "Match " << c.match;
    }
}

TEST(SSHConfig, TokensAndTildeAreExpanded)
{
    // The variable is set so that ${ORVANE_TEST_KEYS} expands. The second variable is removed so
    // that the ${} expansion which must fail finds nothing.
    setenv("ORVANE_TEST_KEYS", "/from/env", 1);
    unsetenv("ORVANE_TEST_UNSET");
    const std::string text = "Host Web\n"
                             "  HostName %h.Example.com\n"
                             "  User deploy\n"
                             "  Port 2022\n"
                             "  HostKeyAlias WebAlias\n"
                             "  IdentityFile ~/.ssh/%h-%r-%p\n"
                             "  IdentityFile %d/keys/%u/%n/%k/%%\n"
                             "  IdentityFile ~me/x\n"
                             "  IdentityFile ~\n"
                             "  IdentityFile ${ORVANE_TEST_KEYS}/a\n"
                             "  IdentityFile /keys/%L/%l/%i\n"
                             // These cannot be expanded and are left out.
                             "  IdentityFile /unknown/%z\n"
                             "  IdentityFile /unset/${ORVANE_TEST_UNSET}\n"
                             "  IdentityFile /open/${ORVANE_TEST_KEYS\n"
                             "  IdentityFile ~no-such-user-orvane/x\n"
                             "  IdentityFile /trailing%\n"
                             "  UserKnownHostsFile ~/kh/%h \"/with space/%r\" /bad/%z\n"
                             "  IdentityAgent ~/agent-%r.sock\n";
    const std::string thisHost = localHostName();
    const SSHHostConfig c = resolve(text, "Web");
    // %h in HostName is the typed "Web", giving "Web.Example.com", which is then lower-cased.
    // Later options expand %h to that HostName, %r to deploy and %p to 2022, giving the first
    // identity file.
    EXPECT_EQ(c.hostName, "web.example.com");
    EXPECT_EQ(c.hostKeyAlias, "webalias");
    // %d is the home, %u the local user, %n the name as typed ("Web") and %k the lower-cased
    // HostKeyAlias. "~" alone becomes the home with a trailing slash. %L is the local host name up
    // to its first dot, %l the whole name, and %i the uid. The five entries the text marks as
    // unexpandable are missing from the list.
    EXPECT_EQ(c.identityFiles, (Strings{
                                   "/home/me/.ssh/web.example.com-deploy-2022",
                                   "/home/me/keys/me/Web/webalias/%",
                                   "/home/me/x",
                                   "/home/me/",
                                   "/from/env/a",
                                   "/keys/" + thisHost.substr(0, thisHost.find('.')) + "/" + thisHost + "/" +
                                       std::to_string(getuid()),
                               }));
    // UserKnownHostsFile takes several words. The quoted word keeps its space, and "/bad/%z" is
    // dropped while the other words stay.
    EXPECT_EQ(c.userKnownHostsFiles, (Strings{"/home/me/kh/web.example.com", "/with space/deploy"}));
    EXPECT_EQ(c.identityAgent, "/home/me/agent-deploy.sock");

    // The target's user is %r.
    EXPECT_EQ(resolve(text, "Web", "root").identityAgent, "/home/me/agent-root.sock");
    // HostName takes %h and %% only; anything else is kept as written.
    EXPECT_EQ(resolve("HostName %h.100%%\n", "h").hostName, "h.100%");
    // %r is not expanded in HostName, so the text stays as written.
    EXPECT_EQ(resolve("HostName %r.example\n", "h").hostName, "%r.example");
    // The agent's special values stay as they are.
    for (const char* agent : {"none", "SSH_AUTH_SOCK", "$MY_AGENT"})
        EXPECT_EQ(resolve(std::string("IdentityAgent ") + agent + "\n", "h").identityAgent, agent);
    // The variable is removed so it cannot leak into later tests in the same process.
    unsetenv("ORVANE_TEST_KEYS");
}

TEST(SSHConfig, ProxyJumpAndProxyCommand)
{
    struct Case {
        const char* text;
        Strings jump;
        std::optional<std::string> command;
    };
    const Case cases[] = {
        {"ProxyJump bastion", {"bastion"}, {}},
        {"ProxyJump me@bastion:2222,inner", {"me@bastion:2222", "inner"}, {}},
        {"ProxyJump ssh://me@bastion:2200", {"me@bastion:2200"}, {}},
        {"ProxyJump ssh://bastion/", {"bastion"}, {}},
        {"ProxyJump [fe80::1]:2222,b@[::1]", {"[fe80::1]:2222", "b@[::1]"}, {}},
        {"ProxyJump = a, b   # two hops", {"a", "b"}, {}},
        {"ProxyJump bastion:", {"bastion"}, {}},
        {"ProxyJump none\nProxyJump later", {}, {}},
        {"ProxyJump NONE\nProxyJump later", {}, {}},
        // Malformed values are passed over.
        {"ProxyJump a,,b\nProxyJump later", {"later"}, {}},
        {"ProxyJump a:0\nProxyJump later", {"later"}, {}},
        {"ProxyJump a:65536\nProxyJump later", {"later"}, {}},
        {"ProxyJump @a\nProxyJump later", {"later"}, {}},
        {"ProxyJump [::1\nProxyJump later", {"later"}, {}},
        {"ProxyJump [::1]x\nProxyJump later", {"later"}, {}},
        {"ProxyJump ssh://a/path\nProxyJump later", {"later"}, {}},
        {"ProxyJump # nothing\nProxyJump later", {"later"}, {}},
        // Whichever of the two comes first wins.
        {"ProxyCommand nc -X connect %h %p\nProxyJump later", {}, "nc -X connect %h %p"},
        {"ProxyCommand=nc %h %p # kept as written\nProxyJump later", {}, "nc %h %p # kept as written"},
        {"ProxyJump first\nProxyCommand later", {"first"}, {}},
        {"ProxyCommand none\nProxyJump later", {}, {}},
        {"ProxyJump none\nProxyCommand later", {}, "later"},
    };
    for (const auto& c : cases) {
        const SSHHostConfig config = resolve(c.text, "target");
        EXPECT_EQ(config.proxyJump, c.jump) << c.text;
        EXPECT_EQ(config.proxyCommand, c.command) << c.text;
    }
}

TEST(SSHConfig, ValuesAreReadAsSshReadsThemAndBadOnesLeaveTheOptionOpen)
{
    // Each value, then a second line that applies only when the first could not be read.
    const auto first = [](const std::string& line, const std::string& fallback) {
        // The fallback line applies only when the first line's value was refused, so seeing the
        // fallback's value (7, yes or /z) means the first line left the option open.
        return resolve(line + "\n" + fallback + "\n", "h");
    };
    // Keywords are read without regard to case. "maybe" and "accept" give yes, which is also what
    // the fallback gives, so these two cases cannot tell acceptance from refusal.
    const std::pair<const char*, StrictHostKeys> strict[] = {
        {"yes", StrictHostKeys::yes},
        {"true", StrictHostKeys::yes},
        {"no", StrictHostKeys::no},
        {"false", StrictHostKeys::no},
        {"off", StrictHostKeys::no},
        {"ask", StrictHostKeys::ask},
        {"Ask", StrictHostKeys::ask},
        {"accept-new", StrictHostKeys::acceptNew},
        {"ACCEPT-NEW", StrictHostKeys::acceptNew},
        {"maybe", StrictHostKeys::yes},
        {"accept", StrictHostKeys::yes},
    };
    for (const auto& [value, expected] : strict) {
        EXPECT_EQ(first(std::string("StrictHostKeyChecking ") + value, "StrictHostKeyChecking yes")
                      .strictHostKeyChecking,
                  expected)
            << value;
    }
    // Only 1 to 65535 are taken. Zero, out-of-range, negative, trailing letters and names all
    // leave the fallback's 7.
    const std::pair<const char*, int> ports[] = {
        {"2222", 2222}, {"1", 1},   {"65535", 65535}, {"0", 7},
        {"65536", 7},   {"-22", 7}, {"22x", 7},       {"ssh", 7},
    };
    for (const auto& [value, expected] : ports)
        EXPECT_EQ(first(std::string("Port ") + value, "Port 7").port, expected) << value;
    // Times add up by unit, and upper-case units are accepted: 1m30s = 60+30 = 90, 2H = 7200, 1w =
    // 604800, 1d1s = 86400+1 = 86401. Values too large for an int are refused, as is a sum that
    // passes 2147483647, such as 2147483647s1s.
    const std::pair<const char*, int> intervals[] = {
        {"45", 45},  {"0", 0},  {"1m30s", 90}, {"2H", 7200}, {"1w", 604800},     {"1d1s", 86401},
        {"none", 7}, {"-5", 7}, {"5x", 7},     {"m", 7},     {"99999999999", 7}, {"2147483647s1s", 7},
    };
    for (const auto& [value, expected] : intervals) {
        EXPECT_EQ(
            first(std::string("ServerAliveInterval ") + value, "ServerAliveInterval 7").serverAliveInterval,
            expected)
            << value;
    }
    EXPECT_EQ(first("ProtocolKeepAlives 15", "ServerAliveInterval 7").serverAliveInterval,
              15); // Debian's names
    EXPECT_EQ(first("SetupTimeOut 16", "ServerAliveInterval 7").serverAliveInterval, 16);
    // Zero is a valid CountMax; a negative one is refused.
    EXPECT_EQ(first("ServerAliveCountMax 0", "ServerAliveCountMax 7").serverAliveCountMax, 0);
    EXPECT_EQ(first("ServerAliveCountMax -1", "ServerAliveCountMax 7").serverAliveCountMax, 7);
    for (const char* flag : {"IdentitiesOnly", "HashKnownHosts"}) {
        const auto read = [&](const char* value) {
            const SSHHostConfig c = first(std::string(flag) + " " + value, std::string(flag) + " yes");
            return std::string(flag) == "IdentitiesOnly" ? c.identitiesOnly : c.hashKnownHosts;
        };
        // "no" and "False" read as false. "true" and "maybe" read as true, and the fallback "yes"
        // would give true as well.
        EXPECT_FALSE(read("no")) << flag;
        EXPECT_FALSE(read("False")) << flag;
        EXPECT_TRUE(read("true")) << flag;
        EXPECT_TRUE(read("maybe")) << flag;
    }
    // "none" empties the list only when it is the only word. Mixed with paths, the whole value is
    // refused and the fallback /z applies.
    const std::pair<const char*, Strings> knownHosts[] = {
        {"none", {}},        {"None", {}}, {"/a /b", {"/a", "/b"}},
        {"none /a", {"/z"}}, // "none" stands alone
        {"/a none", {"/z"}},
    };
    for (const auto& [value, expected] : knownHosts) {
        EXPECT_EQ(
            first(std::string("UserKnownHostsFile ") + value, "UserKnownHostsFile /z").userKnownHostsFiles,
            expected)
            << value;
    }
}

TEST(SSHConfig, GarbageIsPassedOver)
{
    // What follows a Host or Match line that cannot be read never applies to the block before.
    const std::string blocks[] = {
        "Host\n",
        "Host \"web\n",
        "Match\n",
        "Host web \"\"\n",
        "Host " + std::string(9000, 'w') + "\n",
        std::string("Host web\0x", 10) + "\n",
    };
    for (const std::string& block : blocks) {
        const SSHHostConfig c =
            resolve("Host web\n  User alice\n" + block + "  Port 2222\n  User mallory\n", "web");
        EXPECT_EQ(c.user, "alice") << block;
        EXPECT_FALSE(c.port) << block;
    }
    // Lines too long to read are skipped, the ones after them still count.
    EXPECT_EQ(resolve("IdentityFile /" + std::string(9000, 'k') + "\nUser alice\n", "h").user, "alice");
    EXPECT_TRUE(resolve("IdentityFile /" + std::string(9000, 'k') + "\n", "h").identityFiles.empty());
    // Text beyond what is read in all is not read.
    EXPECT_FALSE(resolve("User alice\n" + std::string(17 << 20, '#'), "h").user);

    // Random bytes, and random lines of config words: no crash, no hang.
    std::mt19937 random(7);
    const char* words[] = {"Host", "Match", "all", "host", "user",    "!",    "*",    "?",         "\"",
                           "'",    "\\",    "=",   "#",    "Include", "User", "Port", "ProxyJump", "%",
                           "%h",   "${",    "}",   "~",    ",",       "\t",   "\n"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            // Odd rounds are raw bytes. Even rounds are config words, with or without a space
            // after each.
            if (round % 2)
                text += char(random() % 256);
            else
                text += std::string(words[random() % std::size(words)]) + (random() % 3 ? " " : "");
        }
        // The same text serves as both the user's and the system's config, and the callback
        // returns the text itself for any string it is given. The only check is that a host name
        // comes out.
        const SSHHostConfig c = resolveSSHConfigText("h", std::nullopt, kContext, text, text,
                                                     [&](const std::string&) { return Strings{text}; });
        EXPECT_FALSE(c.hostName.empty());
    }
}

TEST_F(ConfigFiles, IncludeReadsTheFilesInPlace)
{
    write(".ssh/config", "Include conf.d/*.conf\n"
                         "Host web\n"
                         "  Include web.conf ~/.ssh/web-more.conf\n"
                         "  IdentityFile ~/after-include\n"
                         "Host other\n"
                         "  Include other.conf\n"
                         "Host *\n"
                         "  Include " +
                             home() + "/absolute.conf\n");
    // In lexical order: the first file's value wins.
    write(".ssh/conf.d/20-b.conf", "Host a\n  User from-b\n  Port 2201\n");
    // 10-a is written after 20-b, so the order that comes out follows the names and not the order
    // of writing.
    write(".ssh/conf.d/10-a.conf", "Host a\n  User from-a\n");
    write(".ssh/conf.d/ignored.txt", "User not-a-conf\n");
    // A Host line in an included file ends at its end: the including block goes on after it.
    write(".ssh/web.conf", "User webuser\nHost nothing\n  Port 1\n");
    write(".ssh/web-more.conf", "IdentityFile ~/more\n");
    write(".ssh/other.conf", "User otheruser\n");
    write("absolute.conf", "ServerAliveInterval 9\n");
    write("etc/ssh_config", "Include sys.d/*\nInclude ~/.ssh/web.conf\n");
    write("etc/sys.d/1", "Host a\n  IdentitiesOnly yes\n");

    const SSHHostConfig a = resolveFiles("a");
    EXPECT_EQ(a.user, "from-a");
    EXPECT_EQ(a.port, 2201);
    EXPECT_EQ(a.serverAliveInterval, 9);
    EXPECT_TRUE(a.identitiesOnly); // the system's relative paths are in its own folder

    const SSHHostConfig web = resolveFiles("web");
    EXPECT_EQ(web.user, "webuser");
    EXPECT_FALSE(web.port);
    // web-more.conf is included before the block's own IdentityFile line, so ~/more comes first.
    // web.conf's "Host nothing" ends with its file, which keeps after-include in the web block and
    // keeps Port 1 out of it.
    EXPECT_EQ(web.identityFiles, (Strings{home() + "/more", home() + "/after-include"}));
    EXPECT_FALSE(web.identitiesOnly);

    // The system's files may not name a home folder.
    EXPECT_FALSE(resolveFiles("b").user);
    EXPECT_EQ(resolveFiles("other").user, "otheruser");
}

TEST_F(ConfigFiles, IncludesStopAtADepthAndCyclesEnd)
{
    // A chain of files, each including the next: 16 levels below the user's file are read.
    write(".ssh/config", "IdentityFile ~/0\nInclude level1\n");
    // levels 17 to 20 exist but lie too deep to be read.
    for (int i = 1; i <= 20; ++i)
        write(".ssh/level" + std::to_string(i),
              "IdentityFile ~/" + std::to_string(i) + "\nInclude level" + std::to_string(i + 1) + "\n");
    const SSHHostConfig chain = resolveFiles("h");
    // The user's file plus 16 included levels gives 17 entries, ~/0 through ~/16.
    ASSERT_EQ(chain.identityFiles.size(), 17u);
    EXPECT_EQ(chain.identityFiles.back(), home() + "/16");

    // A file that includes itself twice over: 2^16 reads if nothing stopped them.
    write(".ssh/config", "User looped\nInclude config config\n");
    const auto start = std::chrono::steady_clock::now();
    // The file includes itself twice on every level, so only a depth limit or a cycle check stops
    // it. The check is that the first User wins and the run ends within ten seconds.
    EXPECT_EQ(resolveFiles("h").user, "looped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ConfigFiles, FilesThatCannotBeTrustedOrReadArePassedOver)
{
    write(".ssh/config", "Include inc.conf\nUser alice\n");
    write(".ssh/inc.conf", "Port 2222\n");
    write("etc/ssh_config", "ServerAliveInterval 30\n");
    // The baseline: with every file at 0600, the included file's port is read.
    EXPECT_EQ(resolveFiles("h").port, 2222);

    // An included file, or the user's own, that anyone may write.
    chmod((home() + "/.ssh/inc.conf").c_str(), 0666);
    // A world-writable included file is skipped, yet the rest of the including file is still read.
    EXPECT_FALSE(resolveFiles("h").port);
    EXPECT_EQ(resolveFiles("h").user, "alice");
    chmod((home() + "/.ssh/config").c_str(), 0646);
    // A world-writable user file drops every line in it, while the system's file is still read.
    EXPECT_FALSE(resolveFiles("h").user);
    EXPECT_EQ(resolveFiles("h").serverAliveInterval, 30);

    // Missing, a folder, over 1 MiB.
    std::filesystem::remove(home() + "/.ssh/config");
    EXPECT_EQ(resolveFiles("h").serverAliveInterval, 30);
    ASSERT_EQ(mkdir((home() + "/.ssh/config").c_str(), 0700), 0);
    EXPECT_EQ(resolveFiles("h").serverAliveInterval, 30);
    std::filesystem::remove(home() + "/.ssh/config");
    // "User big\n" is 9 bytes, so 9 + 1 MiB of "#" is one MiB plus 9 bytes and the whole file is
    // refused. On the next lines, 9 + (1 MiB − 9) is exactly 1 MiB, which is still read.
    write(".ssh/config", "User big\n" + std::string(1 << 20, '#'));
    EXPECT_FALSE(resolveFiles("h").user);
    write(".ssh/config", "User big\n" + std::string((1 << 20) - 9, '#'));
    EXPECT_EQ(resolveFiles("h").user, "big");

    // No files at all.
    EXPECT_EQ(resolveSSHConfig("h", std::nullopt, {home(), "me", "", ""}).hostName, "h");
}

// The same file through `ssh -G`, which prints what ssh would use, and through the reader.
TEST(SSHConfig, AgreesWithSsh)
{
    // The test is skipped rather than failed where ssh is not installed.
    if (runCommand("command -v ssh >/dev/null") != 0)
        GTEST_SKIP() << "no ssh";
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/config";
    writeFile(file,
              "Host web\n"
              "  HostName %h.Example.com\n"
              "  User deploy\n"
              "  Port 2222\n"
              "  ProxyJump jump@gate:2200,inner\n"
              "Host db? !db9\n"
              "  User dbadmin\n"
              "  ServerAliveInterval 1m30s\n"
              "  ProxyCommand nc %h %p\n"
              "Match host *.example.com\n"
              "  StrictHostKeyChecking accept-new\n"
              "  IdentitiesOnly yes\n"
              "  HostKeyAlias Alias-%h\n"
              "Match originalhost DB1 user ops\n"
              "  Port 2201\n"
              "  StrictHostKeyChecking no\n"
              "Match !localuser nobody-here-orvane\n"
              "  UserKnownHostsFile ~/kh/%h \"~/kh/%C %L %l %i %k %n %p %r %u %d\"\n"
              "Host *\n"
              "  User everyone\n"
              "  ServerAliveCountMax 7\n"
              "  HashKnownHosts yes\n"
              "  IdentityAgent ~/agent/%r\n",
              0600);
    // The real home and user are used because ssh -G expands ~, %d, %u and the other local tokens
    // with them.
    SSHConfigContext context = currentSSHConfigContext();
    context.userConfig = file;
    context.systemConfig.clear(); // ssh -F reads that file alone

    // Targets include db1 with and without "-l ops" for the originalhost/user Match, db9 for the
    // negated pattern, WEB for case in Host patterns, and a given user for %r.
    const std::pair<const char*, std::optional<std::string_view>> targets[] = {
        {"web", {}}, {"db1", "ops"}, {"db1", {}}, {"db9", {}}, {"WEB", {}}, {"other", "someone"},
    };
    for (const auto& [host, user] : targets) {
        std::string printed;
        // stdin comes from /dev/null and stderr is discarded. A nonzero exit fails this target at
        // once.
        ASSERT_EQ(runCommand("ssh -G -F " + file + (user ? " -l " + std::string(*user) : "") + " " + host +
                                 " </dev/null 2>/dev/null",
                             &printed),
                  0);
        std::map<std::string, std::string> ssh;
        std::istringstream lines(printed);
        // ssh -G prints "keyword value" with lower-case keywords. A line with no space maps to an
        // empty value.
        for (std::string line; std::getline(lines, line);) {
            const size_t space = line.find(' ');
            ssh[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        const SSHHostConfig c = resolveSSHConfig(host, user, context);
        std::string knownHosts;
        // Known-hosts files are joined with spaces and hops with commas, which is how ssh -G
        // prints them.
        for (const std::string& f : c.userKnownHostsFiles)
            knownHosts += (knownHosts.empty() ? "" : " ") + f;
        std::string jump;
        for (const std::string& hop : c.proxyJump)
            jump += (jump.empty() ? "" : ",") + hop;
        // The array is indexed by the enum's underlying value, so its order must follow the order
        // of the StrictHostKeys enumerators.
        const char* strict[] = {"ask", "true", "accept-new", "false"};
        SCOPED_TRACE(host);
        EXPECT_EQ(ssh["hostname"], c.hostName);
        // ssh takes -l first, then the files' User, then the local user.
        EXPECT_EQ(ssh["user"], user ? std::string(*user) : c.user.value_or(context.localUser));
        EXPECT_EQ(ssh["port"], std::to_string(c.port.value_or(22)));
        EXPECT_EQ(ssh["serveraliveinterval"], std::to_string(c.serverAliveInterval));
        EXPECT_EQ(ssh["serveralivecountmax"], std::to_string(c.serverAliveCountMax));
        EXPECT_EQ(ssh["stricthostkeychecking"], strict[int(c.strictHostKeyChecking)]);
        EXPECT_EQ(ssh["hashknownhosts"], c.hashKnownHosts ? "yes" : "no");
        EXPECT_EQ(ssh["identitiesonly"], c.identitiesOnly ? "yes" : "no");
        EXPECT_EQ(ssh["userknownhostsfile"], knownHosts);
        // operator[] yields an empty string for a keyword ssh did not print, so an unset optional
        // compares as "".
        EXPECT_EQ(ssh["identityagent"], c.identityAgent.value_or(""));
        EXPECT_EQ(ssh["hostkeyalias"], c.hostKeyAlias.value_or(""));
        EXPECT_EQ(ssh["proxyjump"], jump);
        EXPECT_EQ(ssh["proxycommand"], c.proxyCommand.value_or(""));
    }
}
