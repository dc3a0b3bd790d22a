#pragma once

#include "sheets/ViewModelSheet.h"

#include <optional>
#include <string>

namespace quillstone {

// The About sheet: brand image, product name, version and build.
class AboutQuillstoneSheet : public ViewModelSheet {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 460;
    static constexpr int brandSize = 68;

    explicit AboutQuillstoneSheet(VaultViewModel& vm, QWidget* parent = nullptr);

    // "Versión v (Build b)" / "Version v (Build b)" for this build; "1.0.4"
    // and "4" stand in for a version or build the build does not define.
    static QString versionLine();
    static QString versionLine(const std::optional<std::string>& version, const std::optional<std::string>& build);

    QString sheetTitle() const override;

protected:
    QWidget* buildContent() override;
};

} // namespace quillstone
