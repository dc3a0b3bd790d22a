#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillstone {

// The portal's one web page (Spanish, self-contained): the PIN gate without
// a session, the search grid with one.
namespace PortalPage {

// `text` safe as HTML element content or attribute value: & < > " ' escaped.
std::string escapedHTML(std::string_view text);

// The whole page. The seal, host and port are escaped before they enter it.
std::string render(bool authenticated, std::string_view firmSeal, std::uint16_t activePort,
                   std::string_view officeHost);

} // namespace PortalPage
} // namespace quillstone
