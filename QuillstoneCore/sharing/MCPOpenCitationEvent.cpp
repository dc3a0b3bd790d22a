/*
 * Converts a citation request to and from its JSON text. encoded() checks the box values and then
 * writes what jsonObject() builds; decode() goes the other way and fills an event only from
 * correctly typed fields. Failure is reported as an empty optional, and neither the page range nor
 * the box length is checked.
 */
#include "sharing/MCPOpenCitationEvent.h"

#include "platform/JsonText.h"

#include <cmath>
#include <limits>

namespace quillstone {

nlohmann::json MCPOpenCitationEvent::jsonObject() const
{
    nlohmann::json object = {{"doc", doc}, {"page", page}};
    if (bbox) object["bbox"] = *bbox;
    return object;
}

std::optional<std::string> MCPOpenCitationEvent::encoded() const
{
    if (bbox) {
        for (double value : *bbox) {
            // nlohmann writes NaN and infinity as null, and decode() refuses a null inside the
            // box, so such an event could not be read back.
            if (!std::isfinite(value)) return std::nullopt;
        }
    }
    return JsonText::compact(jsonObject());
}

std::optional<MCPOpenCitationEvent> MCPOpenCitationEvent::decode(std::string_view jsonText)
{
    if (JsonText::nestsDeeperThan(jsonText)) return std::nullopt;
    const nlohmann::json object = nlohmann::json::parse(jsonText, nullptr, false);
    if (!object.is_object()) return std::nullopt;

    MCPOpenCitationEvent event;
    const auto doc = object.find("doc");
    if (doc == object.end() || !doc->is_string()) return std::nullopt;
    event.doc = doc->get<std::string>();

    const auto page = object.find("page");
    if (page == object.end()) return std::nullopt;
    // is_number_integer() is true for unsigned values too. The parser stores 7 as unsigned and -7
    // as signed, so this branch takes the negative pages and the next one the rest.
    if (page->is_number_integer() && !page->is_number_unsigned()) {
        event.page = page->get<std::int64_t>();
    } else if (page->is_number_unsigned()) {
        const auto value = page->get<std::uint64_t>();
        // Larger values would turn negative in the cast.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        event.page = static_cast<std::int64_t>(value);
    } else if (page->is_number_float()) {
        // 3.0 is an integer written with a fraction; 3.5 is not.
        const double value = page->get<double>();
        // The bound lies just below 2^63, about 9.223e18, so the cast stays in range. Integers too
        // long for 64 bits are parsed as floating point and end here as well.
        if (value != std::floor(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
        event.page = static_cast<std::int64_t>(value);
    } else {
        return std::nullopt;
    }

    // A null box means the same as a missing one; an empty list gives a box that is present but
    // empty.
    if (const auto box = object.find("bbox"); box != object.end() && !box->is_null()) {
        if (!box->is_array()) return std::nullopt;
        std::vector<double> values;
        for (const auto& element : *box) {
            if (!element.is_number()) return std::nullopt;
            values.push_back(element.get<double>());
        }
        event.bbox = std::move(values);
    }
    return event;
}

} // namespace quillstone
