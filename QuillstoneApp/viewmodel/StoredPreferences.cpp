/*
 * Reads and writes four preferences through one QSettings object in INI format. Getters pass the
 * raw value through a type check that turns a missing or wrongly typed one into nullopt, so the
 * caller keeps its own default. Setters write what they are given.
 */
#include "viewmodel/StoredPreferences.h"

#include "platform/AppIdentity.h"

#include <QLocale>
#include <QMetaType>
#include <QVariant>

namespace quillstone {

namespace {

// A value read back as a number: INI files give text, which is read in the C
// locale; anything else (a list, a word, a flag) is not a number.
std::optional<double> storedNumber(const QVariant& value)
{
    if (!value.isValid()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // A scale set during this run can come back as the double it was; one loaded from the file
        // arrives as text.
        return value.toDouble();
    case QMetaType::QString: {
        // "1,300" is a list or a word here, not thirteen hundred.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        // "1.5" gives 1.5 whatever decimal sign the system uses.
        const double number = plain.toDouble(value.toString(), &ok);
        if (ok) return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// QSettings reads an unquoted comma in a hand-edited INI line as a list separator, so `One, Two`
// counts as not stored; text saved by setValue() is quoted where needed.
std::optional<QString> storedString(const QVariant& value)
{
    if (value.isValid() && value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

} // namespace

StoredPreferences::StoredPreferences(const QString& file)
{
    // The two identity strings become the folder and the file name of the default INI file.
    if (file.isEmpty())
        settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QString::fromUtf8(AppIdentity::identifier),
                                                QString::fromUtf8(AppIdentity::displayName));
    else
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

std::optional<double> StoredPreferences::uiScale() const
{
    return storedNumber(settings_->value(QLatin1String(uiScaleKey)));
}

std::optional<QuillstoneAppearanceMode> StoredPreferences::appearanceMode() const
{
    if (const auto raw = stringAt(appearanceModeKey)) return QuillstoneAppearanceModes::fromRawValue(*raw);
    return std::nullopt;
}

std::optional<QString> StoredPreferences::customFirmName() const { return stringAt(customFirmNameKey); }

std::optional<QString> StoredPreferences::sampleCorpusVersion() const { return stringAt(sampleCorpusVersionKey); }

// Written unclamped; the view model clamps before it calls.
void StoredPreferences::setUIScale(double scale) { settings_->setValue(QLatin1String(uiScaleKey), scale); }

void StoredPreferences::setAppearanceMode(QuillstoneAppearanceMode mode)
{
    settings_->setValue(QLatin1String(appearanceModeKey), QuillstoneAppearanceModes::rawValue(mode));
}

void StoredPreferences::setCustomFirmName(const QString& name)
{
    settings_->setValue(QLatin1String(customFirmNameKey), name);
}

void StoredPreferences::setSampleCorpusVersion(std::string_view version)
{
    // A string_view need not end in a null byte, so its length goes along.
    settings_->setValue(QLatin1String(sampleCorpusVersionKey),
                        QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
}

std::optional<QString> StoredPreferences::stringAt(const char* key) const
{
    return storedString(settings_->value(QLatin1String(key)));
}

} // namespace quillstone
