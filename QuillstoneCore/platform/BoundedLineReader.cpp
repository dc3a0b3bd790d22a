/*
 * Cuts incoming chunks into lines for a handler and keeps only the unfinished tail between calls.
 * Call feed for each chunk, then finish once at the end of the stream.
 */
#include "platform/BoundedLineReader.h"

namespace quillstone {

bool BoundedLineReader::feed(std::string_view bytes, const LineHandler& handle)
{
    while (!bytes.empty()) {
        const auto feedAt = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feedAt);
        // With a limit of 4, "ab" followed by "cd" makes 2 + 2 = 4 and still fits; a fifth byte
        // marks the line over-long. The swap releases the buffer's memory, which clear() may keep.
        if (!overlong_ && pending_.size() + piece.size() > maxLineBytes_) {
            overlong_ = true;
            std::string().swap(pending_);
        }
        if (feedAt == std::string_view::npos) {
            if (!overlong_) pending_.append(piece);
            return true;
        }
        bytes.remove_prefix(feedAt + 1);
        bool goOn;
        if (overlong_) {
            overlong_ = false;
            goOn = handle(std::nullopt);
        } else if (pending_.empty()) {
            // This view points into the caller's bytes, so a handler must copy what it wants to
            // keep.
            goOn = handle(piece);
        } else {
            pending_.append(piece);
            goOn = handle(std::string_view(pending_));
            pending_.clear();
        }
        if (!goOn) return false;
    }
    return true;
}

bool BoundedLineReader::finish(const LineHandler& handle)
{
    if (overlong_) {
        overlong_ = false;
        return handle(std::nullopt);
    }
    if (pending_.empty()) return true;
    std::string last;
    last.swap(pending_);
    return handle(std::string_view(last));
}

} // namespace quillstone
