#include "platform/TextBlock.h"

#include "platform/Settings.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillstone {
namespace {

// The faces generated documents use, from fonts-liberation and
// fonts-dejavu-core. DejaVu stays registered as the fallback for characters
// Liberation lacks.
constexpr const char* kFontFiles[] = {
    "liberation/LiberationSans-Regular.ttf", "liberation/LiberationSans-Bold.ttf",
    "liberation/LiberationSerif-Regular.ttf", "liberation/LiberationSerif-Bold.ttf",
    "dejavu/DejaVuSansMono.ttf",             "dejavu/DejaVuSansMono-Bold.ttf",
    "dejavu/DejaVuSans.ttf",                 "dejavu/DejaVuSans-Bold.ttf",
    "dejavu/DejaVuSerif.ttf",                "dejavu/DejaVuSerif-Bold.ttf",
};

FcConfig* documentFontConfig()
{
    // Built once and kept for the life of the process; fontconfig
    // configurations are reference counted and safe to share between threads.
    static FcConfig* const config = [] {
        const std::filesystem::path root = Settings::stringValue("FONT_DIR", "/usr/share/fonts/truetype");
        FcConfig* own = FcConfigCreate();
        int added = 0;
        for (const char* file : kFontFiles) {
            const std::string path = (root / file).string();
            if (own && FcConfigAppFontAddFile(own, reinterpret_cast<const FcChar8*>(path.c_str()))) {
                ++added;
            }
        }
        if (added > 0) {
            return own;
        }
        // Without the packaged files, the machine's own fonts still give a
        // legible document rather than none.
        if (own) {
            FcConfigDestroy(own);
        }
        return FcInitLoadConfigAndFonts();
    }();
    return config;
}

// pango font maps and contexts are not thread-safe: every thread that draws
// documents gets its own pair over the shared font configuration.
struct ThreadFonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;

    ~ThreadFonts()
    {
        if (context) g_object_unref(context);
        if (map) g_object_unref(map);
    }

    PangoContext* get()
    {
        if (!context) {
            map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), documentFontConfig());
            context = pango_font_map_create_context(map);
            // Points, not the 96-dpi pixels pango assumes.
            pango_cairo_context_set_resolution(context, 72);
            // Unhinted metrics: the layout measures the same on every surface.
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(context, options);
            cairo_font_options_destroy(options);
            pango_context_set_language(context, pango_language_from_string("es"));
        }
        return context;
    }
};

thread_local ThreadFonts threadFonts;

const char* familyList(TextStyle::Family family)
{
    switch (family) {
    case TextStyle::Family::Serif: return "Liberation Serif,DejaVu Serif,DejaVu Sans";
    case TextStyle::Family::Mono: return "DejaVu Sans Mono,DejaVu Sans";
    case TextStyle::Family::Sans: break;
    }
    return "Liberation Sans,DejaVu Sans";
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

TextBlock::TextBlock(std::string_view utf8, const TextStyle& style, double width, std::optional<double> maxHeight)
    : style_(style)
{
    layout_ = pango_layout_new(threadFonts.get());

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, familyList(style.family));
    pango_font_description_set_absolute_size(font, finiteOr(style.size, 12) * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);

    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);

    pango_layout_set_width(layout_, static_cast<int>(std::lround(std::max(finiteOr(width, 1), 1.0) * PANGO_SCALE)));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_spacing(layout_, static_cast<int>(std::lround(finiteOr(style.lineSpacing, 0) * PANGO_SCALE)));
    pango_layout_set_justify(layout_, style.justified);
    // pango refuses text that is not UTF-8; callers pass repaired text, but a
    // stray invalid byte must still not blank the whole block.
    std::string text;
    if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        text.assign(utf8);
    } else {
        gchar* repaired = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
        text = repaired;
        g_free(repaired);
    }
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    if (style.breaksOnlyAtSpaces) {
        PangoAttrList* list = pango_layout_get_attributes(layout_);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t wordStart = text.find_first_not_of(" \t\r\n", start);
            if (wordStart == std::string::npos) break;
            std::size_t wordEnd = text.find_first_of(" \t\r\n", wordStart);
            if (wordEnd == std::string::npos) wordEnd = text.size();
            PangoAttribute* keep = pango_attr_allow_breaks_new(FALSE);
            keep->start_index = static_cast<guint>(wordStart);
            keep->end_index = static_cast<guint>(wordEnd);
            pango_attr_list_insert(list, keep);
            start = wordEnd;
        }
        pango_layout_set_attributes(layout_, list);
    }
    if (maxHeight) {
        truncateToHeight(text, std::max(finiteOr(*maxHeight, 1), 1.0));
    }
}

// Keeps the lines that fit in `maxHeight` (at least one) and ends the last
// kept line in an ellipsis. The kept text itself is laid out, rather than
// using pango's own ellipsizing: a PDF's text layer then holds exactly the
// words that are visible, not the dropped ones behind the ellipsis glyph.
void TextBlock::truncateToHeight(const std::string& text, double maxHeight)
{
    const int limit = static_cast<int>(std::lround(maxHeight * PANGO_SCALE));
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int fitting = 0;
    int keptEnd = 0; // byte index just past the last line that fits
    do {
        PangoRectangle logical{};
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        if (fitting > 0 && logical.y + logical.height > limit) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        keptEnd = line->start_index + line->length;
        ++fitting;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (fitting >= pango_layout_get_line_count(layout_)) {
        return;
    }

    std::string kept = text.substr(0, static_cast<std::size_t>(keptEnd));
    while (true) {
        // Trailing white space would only push the ellipsis away from the words.
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\n' || kept.back() == '\t' ||
                                 kept.back() == '\r')) {
            kept.pop_back();
        }
        const std::string candidate = kept + "…";
        pango_layout_set_text(layout_, candidate.data(), static_cast<int>(candidate.size()));
        if (kept.empty() || pango_layout_get_line_count(layout_) <= fitting) {
            ellipsized_ = true;
            return;
        }
        // Drop the last character and try again.
        const char* end = kept.data() + kept.size();
        const char* previous = g_utf8_find_prev_char(kept.data(), end);
        kept.resize(previous ? static_cast<std::size_t>(previous - kept.data()) : 0);
    }
}

TextBlock::~TextBlock()
{
    if (layout_) g_object_unref(layout_);
}

TextBlock::TextBlock(TextBlock&& other) noexcept
    : layout_(other.layout_), style_(other.style_), ellipsized_(other.ellipsized_)
{
    other.layout_ = nullptr;
}

TextBlock& TextBlock::operator=(TextBlock&& other) noexcept
{
    if (this != &other) {
        if (layout_) g_object_unref(layout_);
        layout_ = other.layout_;
        style_ = other.style_;
        ellipsized_ = other.ellipsized_;
        other.layout_ = nullptr;
    }
    return *this;
}

double TextBlock::height() const
{
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

double TextBlock::width() const
{
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

int TextBlock::lineCount() const
{
    return pango_layout_get_line_count(layout_);
}

bool TextBlock::isEllipsized() const
{
    return ellipsized_;
}

void TextBlock::draw(cairo_t* cr, double left, double top) const
{
    cairo_save(cr);
    cairo_set_source_rgba(cr, style_.red, style_.green, style_.blue, style_.alpha);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
}

} // namespace quillstone
