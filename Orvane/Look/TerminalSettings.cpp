/*
 * Reads the terminal keys a user writes into an INI QSettings and builds a TerminalSettings from
 * them, keeping the struct's default for each key that is absent or unreadable. It also picks the
 * font family the terminal draws with. readTerminalSettings does the parsing through the local
 * helpers cursorStyle and scrollbackLines and the shared settingFlag, and userTerminalSettings
 * runs it on the user defaults file. terminalFontFamily stands apart: it takes the family read
 * here and checks it against the system's font database.
 */
#include "TerminalSettings.h"

#include "UserDefaults.h"

#include <QFontDatabase>
#include <QSet>
#include <QSettings>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const char* const kBuiltInFamily = "DejaVu Sans Mono";

int cursorStyle(const QVariant& shape, bool blink)
{
    const QString name = shape.toString().trimmed().toLower();
    // The shape name maps to the steady DECSCUSR code (2 block, 4 underline, 6 bar or beam), and
    // blinking subtracts one. Any other name, empty included, counts as a block, so "triangle"
    // with blink on gives 1.
    int steady = 2; // block
    if (name == u"underline")
        steady = 4;
    else if (name == u"bar" || name == u"beam")
        steady = 6;
    return blink ? steady - 1 : steady;
}

int scrollbackLines(const QVariant& value)
{
    bool ok = false;
    // Text that is not a number or not finite ("lots", "nan", "inf") gives the default. Finite
    // values are rounded and then clamped, so -40 gives 0 and 1e12 gives kMaxScrollbackLines.
    const double lines = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(lines))
        return kDefaultScrollbackLines;
    return int(std::clamp(std::round(lines), 0.0, double(kMaxScrollbackLines)));
}

QString builtInFamily()
{
    const QString family = QString::fromLatin1(kBuiltInFamily);
    // When DejaVu Sans Mono is not installed, whatever Qt reports as the system fixed font is
    // used.
    return QFontDatabase::hasFamily(family) ? family
                                            : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace

TerminalSettings readTerminalSettings(const QSettings& settings)
{
    TerminalSettings s;
    s.fontFamily = settings.value(QStringLiteral("fontFamily")).toString().trimmed();
    s.cursorStyle = cursorStyle(settings.value(QStringLiteral("cursorShape")),
                                settingFlag(settings.value(QStringLiteral("cursorBlink")), true));
    // Only a key that is present overrides the default; an empty value still goes through
    // scrollbackLines and comes back as the default.
    if (const QVariant lines = settings.value(QStringLiteral("scrollbackLines")); lines.isValid())
        s.scrollbackLines = scrollbackLines(lines);
    s.copyOnSelect = settingFlag(settings.value(QStringLiteral("copyOnSelect")), false);
    return s;
}

TerminalSettings userTerminalSettings()
{
    return readTerminalSettings(QSettings(userDefaultsPath(), QSettings::IniFormat));
}

QString terminalFontFamily(const QString& wanted)
{
    if (wanted.isEmpty())
        return builtInFamily();
    if (QFontDatabase::hasFamily(wanted) && QFontDatabase::isFixedPitch(wanted))
        return wanted;
    // Remembers for the life of the process which families have already been warned about, so a
    // bad setting checked for every window logs only once.
    static QSet<QString> warned;
    if (!warned.contains(wanted)) {
        warned.insert(wanted);
        qWarning().noquote() << QStringLiteral("fontFamily \"%1\" is not a monospace font here; using %2")
                                    .arg(wanted, builtInFamily());
    }
    return builtInFamily();
}

} // namespace orvane
