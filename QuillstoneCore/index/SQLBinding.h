#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quillstone {

// One statement parameter, bound in list order to ?1, ?2, ...
// Booleans travel as int 1/0, dates as double seconds since 1970.
struct SQLBinding {
    std::variant<std::monostate, std::string, std::int64_t, double> value;

    static SQLBinding text(std::string v) { return SQLBinding{std::move(v)}; }
    static SQLBinding integer(std::int64_t v) { return SQLBinding{v}; }
    static SQLBinding real(double v) { return SQLBinding{v}; }
    static SQLBinding null() { return SQLBinding{std::monostate{}}; }
};

} // namespace quillstone
