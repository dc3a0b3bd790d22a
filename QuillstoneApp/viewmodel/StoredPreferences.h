#pragma once

#include "theme/QuillstoneAppearanceMode.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

namespace quillstone {

// The preferences file (INI) and the keys the model keeps in it. A value
// read back may have been written by hand or by another build, so a value of
// the wrong kind counts as not stored rather than as some default.
class StoredPreferences {
public:
    static constexpr const char* uiScaleKey = "qs_ui_scale";
    static constexpr const char* appearanceModeKey = "qs_appearance_mode";
    static constexpr const char* customFirmNameKey = "qs_custom_firm_name";
    static constexpr const char* sampleCorpusVersionKey = "qs_sample_corpus_version";

    // An empty path opens the user's default file.
    explicit StoredPreferences(const QString& file);

    // The store itself; the shell writes its own two keys here too.
    QSettings& settings() const { return *settings_; }

    // The reading scale as stored (not clamped).
    std::optional<double> uiScale() const;
    std::optional<QuillstoneAppearanceMode> appearanceMode() const;
    std::optional<QString> customFirmName() const;
    std::optional<QString> sampleCorpusVersion() const;

    void setUIScale(double scale);
    void setAppearanceMode(QuillstoneAppearanceMode mode);
    void setCustomFirmName(const QString& name);
    void setSampleCorpusVersion(std::string_view version);

private:
    std::optional<QString> stringAt(const char* key) const;

    std::unique_ptr<QSettings> settings_;
};

} // namespace quillstone
