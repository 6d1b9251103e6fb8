/*
 * Finds the user defaults file and turns loosely typed QSettings values into numbers, arrays of
 * numbers and booleans. A value comes either as a typed QVariant written by this process or as a
 * string read back from the INI file, so each reader accepts both forms. userDefaultsToChange also
 * readies the file through prepareSettingsFile before a caller writes to it. restoreSessionEnabled
 * is a single reader built on settingFlag.
 */
#include "UserDefaults.h"

#include "SettingsFile.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace orvane {

QString userDefaultsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvane/Orvane.conf");
}

QString userDefaultsToChange()
{
    const QString path = userDefaultsPath();
    // encodeName gives the path in the filesystem's 8-bit encoding for the std::string call. An
    // empty result tells the caller not to open the settings for writing.
    return prepareSettingsFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

namespace {

std::optional<double> number(const QVariant& v)
{
    double d = 0;
    // Typed numbers convert directly and strings are parsed after trimming. Every other type, Bool
    // and lists included, is refused, so true or a nested list never counts as 1.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        d = v.toDouble();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // NaN is refused whether it is typed or parsed from "nan", while infinities pass through for
    // the caller to limit.
    if (std::isnan(d))
        return std::nullopt;
    return d;
}

}  // namespace

std::optional<std::vector<double>> numberArray(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    QVariantList entries;
    // A list saved by this process stays a QVariantList in the cache, while the same list read
    // from the file comes back as a QStringList. Any other value becomes an array of one, so "5"
    // gives {5}.
    if (value.metaType().id() == QMetaType::QVariantList)
        entries = value.toList();
    else if (value.metaType().id() == QMetaType::QStringList)
        for (const QString& s : value.toStringList())
            entries.append(s);
    else
        entries.append(value);
    std::vector<double> out;
    out.reserve(size_t(entries.size()));
    for (const QVariant& e : entries) {
        const auto d = number(e);
        // One bad entry rejects the whole array instead of being dropped: "2, abc, 0.5" gives
        // none, and so does "2, 0.5, " with its empty last entry.
        if (!d)
            return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

bool settingFlag(const QVariant& value, bool fallback)
{
    if (!value.isValid())
        return fallback;
    // A typed Bool is used as it is; anything else is compared as trimmed lowercase text.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"on" || text == u"1")
        return true;
    if (text == u"false" || text == u"no" || text == u"off" || text == u"0")
        return false;
    return fallback;
}

bool restoreSessionEnabled()
{
    const QSettings settings(userDefaultsPath(), QSettings::IniFormat);
    return settingFlag(settings.value(QStringLiteral("restoreSession")), true);
}

}  // namespace orvane
