/*
 * Holds the table of window commands with their default keys, reads the user's replacements from
 * the [shortcuts] group of the user defaults file, and turns key presses into window actions or
 * menu command names. A press is first expanded into the combinations it may be written as, from
 * most to least literal, and each command is ranked by the earliest of those its keys name.
 * matchShortcut tries the user's keys, then the Super rules keyed by character, then the defaults
 * of commands the user left alone. The parsed overrides are cached and re-read only when the
 * file's path, time or size changes; the font size is kept in the same file.
 */
#include "WindowShortcuts.h"

#include "UserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QKeySequence>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

namespace orvane {

namespace {

// Only these four modifiers take part in matching, so a keypad or group-switch bit on a press
// never keeps it from equalling a configured combination.
constexpr Qt::KeyboardModifiers kModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Super is Qt's Meta modifier; these aliases let the table read like the keys written in the
// settings file.
constexpr auto Super = Qt::MetaModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

// Each command has its [shortcuts] name, an action (empty for menu commands) and default keys,
// mostly a Super form then a Ctrl+Shift form. Table order matters: name and action lookups return
// the first hit, and bestMatch keeps the first of equally ranked commands.
std::vector<ShortcutCommand> makeCommands()
{
    using A = WindowAction;
    // The tab index is only meaningful for SelectTab; every other action keeps 0, so its equality
    // with a match carries no tab.
    auto act = [](A a, int tab = 0) { return std::optional(ShortcutMatch{a, tab}); };
    std::vector<ShortcutCommand> c = {
        {"newWindow", act(A::NewWindow), {Super | Qt::Key_N, Ctrl | Shift | Qt::Key_N}},
        {"newTab", act(A::NewTab), {Super | Qt::Key_T, Ctrl | Shift | Qt::Key_T}},
        {"split", act(A::SplitPane), {Super | Qt::Key_D, Ctrl | Shift | Qt::Key_D}},
        {"splitBeside", act(A::SplitBeside), {Super | Shift | Qt::Key_D, Ctrl | Shift | Qt::Key_R}},
        {"close", act(A::CloseFocused), {Super | Qt::Key_W, Ctrl | Shift | Qt::Key_W}},
        {"servers", act(A::ShowServers), {Super | Qt::Key_S, Ctrl | Shift | Qt::Key_S}},
        {"sessions", act(A::ShowSessions), {Super | Shift | Qt::Key_S, Ctrl | Shift | Qt::Key_O}},
        {"look", act(A::ShowLook), {Ctrl | Shift | Qt::Key_L}},
        {"previousTab",
         act(A::PreviousTab),
         {Super | Qt::Key_BracketLeft, Ctrl | Qt::Key_PageUp, Ctrl | Shift | Qt::Key_Tab}},
        {"nextTab",
         act(A::NextTab),
         {Super | Qt::Key_BracketRight, Ctrl | Qt::Key_PageDown, Ctrl | Qt::Key_Tab}},
    };
    // For example i = 2 gives "tab3", bound to Super+3 and Alt+3, selecting the tab at index 2.
    for (int i = 0; i < 9; ++i)
        c.push_back({"tab" + std::to_string(i + 1),
                     act(A::SelectTab, i),
                     {Super | Qt::Key(Qt::Key_1 + i), Alt | Qt::Key(Qt::Key_1 + i)}});
    // These go after the nine tab commands, so the table order is the commands above, tab1 to
    // tab9, then these.
    const std::vector<ShortcutCommand> rest = {
        {"fontBigger",
         act(A::FontBigger),
         {Super | Qt::Key_Plus, Super | Qt::Key_Equal, Ctrl | Shift | Qt::Key_Plus,
          Ctrl | Shift | Qt::Key_Equal}},
        {"fontSmaller", act(A::FontSmaller), {Super | Qt::Key_Minus, Ctrl | Shift | Qt::Key_Minus}},
        {"fontReset", act(A::FontReset), {Super | Qt::Key_0, Ctrl | Shift | Qt::Key_0}},
        {"fullScreen",
         act(A::ToggleFullScreen),
         {Super | Ctrl | Qt::Key_F, QKeyCombination(Qt::Key_F11), Ctrl | Shift | Qt::Key_X}},
        {"focusLeft", act(A::FocusLeft), {Super | Alt | Qt::Key_Left, Ctrl | Shift | Qt::Key_Left}},
        {"focusRight", act(A::FocusRight), {Super | Alt | Qt::Key_Right, Ctrl | Shift | Qt::Key_Right}},
        {"focusUp", act(A::FocusUp), {Super | Alt | Qt::Key_Up, Ctrl | Shift | Qt::Key_Up}},
        {"focusDown", act(A::FocusDown), {Super | Alt | Qt::Key_Down, Ctrl | Shift | Qt::Key_Down}},
        {"zoomPane", act(A::ZoomPane), {Super | Shift | Qt::Key_Return, Ctrl | Shift | Qt::Key_Z}},
        {"previousPrompt", act(A::PreviousPrompt), {Super | Qt::Key_Up, Ctrl | Shift | Qt::Key_PageUp}},
        {"nextPrompt", act(A::NextPrompt), {Super | Qt::Key_Down, Ctrl | Shift | Qt::Key_PageDown}},
        {"selectOutput", act(A::SelectOutput), {Super | Shift | Qt::Key_Y, Ctrl | Shift | Qt::Key_Y}},
        // Commands of the menu.
        {"help",
         std::nullopt,
         {Super | Qt::Key_Question, Super | Shift | Qt::Key_Question, Ctrl | Shift | Qt::Key_I,
          Ctrl | Shift | Qt::Key_Question}},
        {"minimize", std::nullopt, {Super | Qt::Key_M, Ctrl | Shift | Qt::Key_M}},
        {"hide", std::nullopt, {Super | Qt::Key_H, Ctrl | Shift | Alt | Qt::Key_M}},
        {"hideOthers", std::nullopt, {Super | Alt | Qt::Key_H}},  // nothing to hide on Linux
        {"quit", std::nullopt, {Super | Qt::Key_Q, Ctrl | Shift | Qt::Key_Q}},
        {"quitAll", std::nullopt, {Super | Alt | Qt::Key_Q, Ctrl | Shift | Alt | Qt::Key_Q}},
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

// Linear search of the table; a null result is how parseShortcutOverrides recognises an unknown
// name.
const ShortcutCommand* commandNamed(const std::string& name)
{
    for (const ShortcutCommand& c : shortcutCommands())
        if (c.name == name)
            return &c;
    return nullptr;
}

// Finds the command that owns an action; menu commands have an empty action and so never compare
// equal to a match.
const ShortcutCommand* commandFor(const ShortcutMatch& m)
{
    for (const ShortcutCommand& c : shortcutCommands())
        if (c.action == m)
            return &c;
    return nullptr;
}

// Drops every modifier outside kModifiers, so both pressed and configured keys are compared on the
// same four bits.
QKeyCombination combination(int key, Qt::KeyboardModifiers modifiers)
{
    return QKeyCombination(modifiers & kModifiers, Qt::Key(key));
}

// The combinations a key press may be written as, most literal first: the digit at its place
// (Shift+0 is ")" on a US keyboard, "=" on a German one), the key as it came, without Shift
// for keys whose shifted character is their own (Ctrl+Shift++), and the Latin key at its place
// for layouts whose own key is not Latin.
QList<QKeyCombination> candidates(const KeyPress& p)
{
    // Worked case: German layout, Ctrl+Shift and the 0 key give key '=' with latin Key_0, so the
    // list is Ctrl+Shift+0, Ctrl+Shift+=, Ctrl+=. Ctrl+Shift+0 ranks 0 for fontReset, beating
    // fontBigger's Ctrl+Shift+= at rank 1.
    const Qt::KeyboardModifiers mods = p.modifiers & kModifiers;
    const int latin = latinKeyAt(p.scanCode);
    QList<QKeyCombination> out;
    if (latin >= Qt::Key_0 && latin <= Qt::Key_9 && p.key != latin)
        out.append(combination(latin, mods));
    // Shift+Tab arrives as Backtab, so the Tab+Shift form is added for keys written as
    // Ctrl+Shift+Tab.
    if (p.key == Qt::Key_Backtab)
        out.append(combination(Qt::Key_Tab, mods | Qt::ShiftModifier));
    out.append(combination(p.key, mods));
    const bool letter = p.key >= Qt::Key_A && p.key <= Qt::Key_Z;
    // Letters keep Shift, since Super+S and Super+Shift+S are different commands.
    if ((mods & Qt::ShiftModifier) && !letter)
        out.append(combination(p.key, mods & ~Qt::ShiftModifier));
    const bool nonLatin = p.key >= 0x80 && p.key < 0x110000;
    // The Latin key at the same place is tried last, and beyond non-Latin keys only for minus and
    // equal, whose characters move between layouts.
    if (latin && latin != p.key && (nonLatin || latin == Qt::Key_Minus || latin == Qt::Key_Equal))
        out.append(combination(latin, mods));
    return out;
}

// How literally `keys` name the press: the index of the first candidate among them, or none.
std::optional<qsizetype> rank(const QList<QKeyCombination>& pressed, const QList<QKeyCombination>& keys)
{
    // Returns the index of the earliest candidate any key names; configured keys pass through
    // combination first so their extra modifier bits are ignored.
    for (qsizetype i = 0; i < pressed.size(); ++i)
        for (const QKeyCombination& k : keys)
            if (combination(k.key(), k.keyboardModifiers()) == pressed[i])
                return i;
    return std::nullopt;
}

// Of the commands `keys` gives keys, the one whose keys name the press most literally (the
// first of equals).
template <typename Keys> const ShortcutCommand* bestMatch(const KeyPress& p, bool actions, Keys&& keys)
{
    // `actions` picks action commands or menu commands; `keys` returns none to leave a command out
    // of the contest.
    const QList<QKeyCombination> pressed = candidates(p);
    const ShortcutCommand* best = nullptr;
    qsizetype bestRank = 0;
    for (const ShortcutCommand& c : shortcutCommands()) {
        if (c.action.has_value() != actions)
            continue;
        const std::optional<QList<QKeyCombination>> k = keys(c);
        if (!k)
            continue;
        // The strict comparison keeps the earlier command when two rank the same.
        if (const auto r = rank(pressed, *k); r && (!best || *r < bestRank)) {
            best = &c;
            bestRank = *r;
        }
    }
    return best;
}

// The key's character as Shift alone would give it; none for keys without one.
std::optional<char32_t> keyCharacter(int key, Qt::KeyboardModifiers modifiers)
{
    // Letter key codes are the upper-case ASCII codes; without Shift 32 is added, so Key_S (0x53)
    // gives 's' (0x73).
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char32_t(modifiers & Qt::ShiftModifier ? key : key + ('a' - 'A'));
    // Other printable ASCII keys carry their own character code; everything else has none.
    if (key >= 0x20 && key < 0x7F)
        return char32_t(key);
    return std::nullopt;
}

// The Super rules: by the key's character, most of them whatever other modifiers are held.
std::optional<ShortcutMatch> superRule(const KeyPress& p)
{
    const bool shift = p.modifiers & Qt::ShiftModifier;
    const bool ctrl = p.modifiers & Qt::ControlModifier;
    const bool alt = p.modifiers & Qt::AltModifier;
    // Without Super none of these rules apply.
    if (!(p.modifiers & Qt::MetaModifier))
        return std::nullopt;
    if (alt) {
        switch (p.key) {
        case Qt::Key_Left: return ShortcutMatch{WindowAction::FocusLeft};
        case Qt::Key_Right: return ShortcutMatch{WindowAction::FocusRight};
        case Qt::Key_Up: return ShortcutMatch{WindowAction::FocusUp};
        case Qt::Key_Down: return ShortcutMatch{WindowAction::FocusDown};
        default: break;
        }
    }
    // Only Super+Shift+Return or Enter with nothing else zooms the pane.
    if (shift && !alt && !ctrl && (p.key == Qt::Key_Return || p.key == Qt::Key_Enter))
        return ShortcutMatch{WindowAction::ZoomPane};
    // A letter of a layout that is not Latin counts as the Latin letter at its place.
    int key = p.key;
    // Non-Latin keys count as a Latin letter only when the scan code's Latin key is A to Z;
    // otherwise the key is left as it came.
    if (key >= 0x80 && key < 0x110000)
        if (const int latin = latinKeyAt(p.scanCode); latin >= Qt::Key_A && latin <= Qt::Key_Z)
            key = latin;
    const auto c = keyCharacter(key, p.modifiers);
    if (!c)
        return std::nullopt;
    // Ctrl and Alt are ignored here, so Super+Ctrl+T still opens a tab; case separates s (servers)
    // from S (sessions) and d from D. '{' needs Shift, 'f' needs Ctrl.
    switch (*c) {
    case U's': return ShortcutMatch{WindowAction::ShowServers};
    case U'S': return ShortcutMatch{WindowAction::ShowSessions};
    case U't': case U'T': return ShortcutMatch{WindowAction::NewTab};
    case U'd': return ShortcutMatch{WindowAction::SplitPane};
    case U'D': return ShortcutMatch{WindowAction::SplitBeside};
    case U'w': case U'W': return ShortcutMatch{WindowAction::CloseFocused};
    case U'n': case U'N': return ShortcutMatch{WindowAction::NewWindow};
    case U'[': return ShortcutMatch{WindowAction::PreviousTab};
    case U'{': return shift ? std::optional(ShortcutMatch{WindowAction::PreviousTab}) : std::nullopt;
    case U']': case U'}': return ShortcutMatch{WindowAction::NextTab};
    case U'+': case U'=': return ShortcutMatch{WindowAction::FontBigger};
    case U'-': return ShortcutMatch{WindowAction::FontSmaller};
    case U'0': return ShortcutMatch{WindowAction::FontReset};
    case U'f': return ctrl ? std::optional(ShortcutMatch{WindowAction::ToggleFullScreen}) : std::nullopt;
    default: break;
    }
    // Digits select tabs counting from zero: Super+4 selects the tab at index 3.
    if (*c >= U'1' && *c <= U'9')
        return ShortcutMatch{WindowAction::SelectTab, int(*c - U'1')};
    return std::nullopt;
}

// One key of a [shortcuts] value; none when it is not exactly one key combination.
std::optional<QKeyCombination> parseKey(QString text)
{
    // A whole-word "super" in any case becomes "Meta" before parsing, since Qt's portable text
    // knows no Super.
    text = text.trimmed();
    static const QRegularExpression super(QStringLiteral("\\bsuper\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    text.replace(super, QStringLiteral("Meta"));  // Qt's name for it
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Empty text, several chords or an unrecognised key all give none.
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown || seq[0].key() == 0)
        return std::nullopt;
    return seq[0];
}

// A missing file is recorded as a null time and size -1, so a file appearing later differs from
// the cache and is read.
struct UserShortcuts {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    ShortcutOverrides overrides;
};

}  // namespace

// Built once on first use; pointers into it from the lookups stay valid for the rest of the
// program.
const std::vector<ShortcutCommand>& shortcutCommands()
{
    static const std::vector<ShortcutCommand> commands = makeCommands();
    return commands;
}

ShortcutOverrides parseShortcutOverrides(const std::vector<std::pair<QString, QString>>& entries,
                                         QStringList* warnings)
{
    ShortcutOverrides out;
    auto warn = [&](const QString& line) {
        if (warnings)
            warnings->append(line);
    };
    for (const auto& [name, value] : entries) {
        // An unknown name is warned about and skipped; the other entries still apply.
        if (!commandNamed(name.toStdString())) {
            warn(QStringLiteral("[shortcuts] %1: no such action, ignored").arg(name));
            continue;
        }
        QList<QKeyCombination> keys;
        bool ok = true;
        // Blank pieces are skipped, so an empty value stores an empty list, which unbinds the
        // command: its defaults and its Super rule no longer match either.
        for (const QString& piece : value.split(u',')) {
            if (piece.trimmed().isEmpty())
                continue;
            const auto key = parseKey(piece);
            if (!key) {
                warn(QStringLiteral("[shortcuts] %1: \"%2\" is not a key, the entry is ignored")
                         .arg(name, piece.trimmed()));
                // One bad piece drops the whole entry, leaving that command on its defaults.
                ok = false;
                break;
            }
            keys.append(*key);
        }
        if (ok)
            out.keys[name.toStdString()] = keys;
    }
    return out;
}

// The returned reference is to the cache, whose contents are replaced when a later call finds the
// file changed; warnings are logged only on such a re-read.
const ShortcutOverrides& userShortcuts()
{
    static UserShortcuts cache;
    const QString path = userDefaultsPath();
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (path == cache.path && modified == cache.modified && size == cache.size)
        return cache.overrides;
    cache.path = path;
    cache.modified = modified;
    cache.size = size;
    std::vector<std::pair<QString, QString>> entries;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("shortcuts"));
    for (const QString& key : settings.childKeys()) {
        // An unquoted value with commas comes back as a list.
        const QVariant v = settings.value(key);
        // Rejoining with commas gives parseShortcutOverrides the same text whether the value was
        // quoted or not.
        entries.emplace_back(key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',')
                                                                       : v.toString());
    }
    QStringList warnings;
    cache.overrides = parseShortcutOverrides(entries, &warnings);
    for (const QString& w : warnings)
        qWarning().noquote() << QStringLiteral("%1: %2").arg(path, w);
    return cache.overrides;
}

// An override wins even when empty; an unknown name gives no keys.
QList<QKeyCombination> shortcutKeys(const std::string& name, const ShortcutOverrides& overrides)
{
    if (const auto it = overrides.keys.find(name); it != overrides.keys.end())
        return it->second;
    const ShortcutCommand* c = commandNamed(name);
    return c ? c->keys : QList<QKeyCombination>();
}

// Prefers the first key without Super, so newTab's defaults give Ctrl+Shift+T; falls back to the
// first key, and to an empty string when there is none.
QString messageKey(const std::string& command)
{
    const QList<QKeyCombination> keys = shortcutKeys(command);
    for (const QKeyCombination& k : keys)
        if (!(k.keyboardModifiers() & Qt::MetaModifier))
            return shortcutText({k});
    return keys.isEmpty() ? QString() : shortcutText({keys.front()});
}

// Modifiers are always written in the order Super, Ctrl, Alt, Shift, and several keys are joined
// by ", ": Ctrl|Shift|Key_T reads "Ctrl+Shift+T".
QString shortcutText(const QList<QKeyCombination>& keys)
{
    QStringList out;
    for (const QKeyCombination& k : keys) {
        QString text;
        const Qt::KeyboardModifiers m = k.keyboardModifiers();
        if (m & Qt::MetaModifier)
            text += QStringLiteral("Super+");
        if (m & Qt::ControlModifier)
            text += QStringLiteral("Ctrl+");
        if (m & Qt::AltModifier)
            text += QStringLiteral("Alt+");
        if (m & Qt::ShiftModifier)
            text += QStringLiteral("Shift+");
        text += QKeySequence(k.key()).toString(QKeySequence::NativeText);
        out.append(text);
    }
    return out.join(QStringLiteral(", "));
}

std::optional<ShortcutMatch> matchShortcut(const KeyPress& p, const ShortcutOverrides& overrides)
{
    // The user's keys first, then the defaults of the commands the user left alone.
    auto user = [&](const ShortcutCommand& c) {
        const auto it = overrides.keys.find(c.name);
        return it == overrides.keys.end() ? std::nullopt : std::optional(it->second);
    };
    // Example: with newTab set to Super+Y, Super+T matches nothing: no user key names it, the
    // Super rule's NewTab belongs to an overridden command, and newTab's defaults are left out.
    if (const ShortcutCommand* c = bestMatch(p, true, user))
        return c->action;
    auto own = [&](const ShortcutMatch& m) {
        const ShortcutCommand* c = commandFor(m);
        return !c || !overrides.keys.contains(c->name);
    };
    // A Super rule result whose action has no command in the table is let through.
    if (const auto m = superRule(p); m && own(*m))
        return m;
    auto defaults = [&](const ShortcutCommand& c) {
        return overrides.keys.contains(c.name) ? std::nullopt : std::optional(c.keys);
    };
    if (const ShortcutCommand* c = bestMatch(p, true, defaults))
        return c->action;
    return std::nullopt;
}

std::optional<std::string> matchMenuShortcut(const KeyPress& p, const ShortcutOverrides& overrides)
{
    // Menu commands get one pass over their effective keys, the user's where given and the
    // defaults otherwise.
    const ShortcutCommand* c = bestMatch(
        p, false, [&](const ShortcutCommand& m) { return std::optional(shortcutKeys(m.name, overrides)); });
    return c ? std::optional(c->name) : std::nullopt;
}

double storedFontSize()
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    bool ok = false;
    const double v = settings.value(QStringLiteral("fontSize")).toDouble(&ok);
    // A missing, non-numeric or out-of-range value (outside 8 to 40) gives 14.
    return ok && v >= 8 && v <= 40 ? v : 14;
}

void storeFontSize(double size)
{
    // Writes to the file userDefaultsToChange names; QSettings saves the change when it is
    // destroyed at the end of this call.
    QSettings settings(userDefaultsToChange(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("fontSize"), size);
}

}  // namespace orvane
