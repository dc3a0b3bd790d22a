#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone {

// Splits a byte stream into lines at LF while holding at most one line of
// `maxLineBytes`: a longer line is reported as over-long once its line feed
// (or the end) arrives, and its bytes are dropped as they come, never kept.
class BoundedLineReader {
public:
    // A line without its LF, or nothing for an over-long one. Returning
    // false stops the reading.
    using LineHandler = std::function<bool(std::optional<std::string_view> line)>;

    explicit BoundedLineReader(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // False once a handler said stop.
    bool feed(std::string_view bytes, const LineHandler& handle);
    // The last line when the stream ended without a line feed.
    bool finish(const LineHandler& handle);

    // Bytes held for the line not yet ended (never over maxLineBytes).
    std::size_t heldBytes() const { return pending_.size(); }

private:
    std::size_t maxLineBytes_;
    std::string pending_;
    bool overlong_ = false;
};

} // namespace quillstone
