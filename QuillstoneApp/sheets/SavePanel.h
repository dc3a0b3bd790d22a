#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

class QWidget;

namespace quillstone {

// The save panel of the sheets: one file type, a suggested name, the
// system's overwrite confirmation, run modally. The bytes go to disk through
// the core's atomic writer, so a failed save leaves the target as it was.
class SavePanel {
public:
    struct Request {
        QString nameFilter;    // e.g. "PDF (*.pdf)"
        QString defaultSuffix; // e.g. "pdf"
        QString suggestedName; // file name only
    };

    enum class Result { cancelled, saved, failed };
    struct Outcome {
        Result result = Result::cancelled;
        QString path;           // the location chosen, when one was
        std::error_code reason; // why it failed (failed only); none for a failure that was no system error
        // What failed, for the user, in the interface language of the moment
        // it is asked for (failed only), so a shown failure follows the language.
        QString errorText() const;
    };

    // Asks where to save; nothing when the user cancels.
    using Chooser = std::function<std::optional<QString>(QWidget* parent, const Request& request)>;

    static std::optional<QString> chooseLocation(QWidget* parent, const Request& request);

    // Asks for a location and writes `bytes` there.
    static Outcome save(QWidget* parent, const Request& request, std::string_view bytes);

    // Writes `bytes` to `path` atomically.
    static Outcome writeTo(const QString& path, std::string_view bytes);

    // Tests choose the location without a dialog; an empty function brings
    // the dialog back.
    static void setChooser(Chooser chooser);
};

} // namespace quillstone
