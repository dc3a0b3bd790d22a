#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>

namespace quillstone {

// What reading and drawing one page would cost poppler and cairo, worked
// out from the file (through qpdf) before either of them sees the page.
// poppler trusts the file: a form, pattern or Type3 glyph that draws
// itself recurses until the stack is gone; an image is decoded at the size
// its own header claims, whatever the page needs; every `q` keeps a copy of
// the graphics state. The walk follows what the page's instructions really
// use, the way poppler looks names up, and gives up on the page at the
// first bound it breaks.
class PdfPageBudget {
public:
    // Decoded drawing instructions of every stream read (contents, forms,
    // patterns, glyph procedures, annotation appearances, embedded fonts),
    // each counted once.
    static constexpr std::uint64_t maxDecodedBytes = 128 << 20;
    // The same counted each time it is drawn: what the interpreter parses.
    static constexpr std::uint64_t maxInterpretedBytes = std::uint64_t{1} << 30;
    static constexpr std::uint64_t maxInvocations = 1 << 20;
    static constexpr std::size_t maxStreams = 10000;
    // Forms in forms, glyphs in patterns...
    static constexpr int maxNesting = 32;
    // Graphics states kept at once (`q`, and one per form drawn).
    static constexpr std::uint64_t maxSavedStates = 16384;
    // Points of one path before it is painted.
    static constexpr std::uint64_t maxPathPoints = 1 << 21;
    // Bytes of text strings shown, with repeats: at least one per glyph,
    // each of which poppler keeps while it reads the page's text.
    static constexpr std::uint64_t maxShownBytes = 1 << 21;
    // Memory of one image while decoded and drawn, at the decoder's worst
    // (a JPEG 2000 decoder keeps four bytes per sample, a progressive JPEG
    // two per sample, cairo four per pixel).
    static constexpr std::uint64_t maxImageBytes = 512 << 20;
    // Pixels decoded for the whole page: the time spent on images.
    static constexpr std::uint64_t maxImagePixels = 1 << 28;
    // Samples of one sampled function (shadings, tint transforms, transfer
    // functions), each of which poppler keeps as a double.
    static constexpr std::uint64_t maxFunctionSamples = 1 << 22;

    // Whether the page (a page dictionary) stays within every bound. A
    // structure qpdf cannot follow is left to poppler, which reads it as
    // well as it can; what cannot be measured where it matters (an image
    // header past its first megabytes) counts as over.
    static bool allows(QPDFObjectHandle page);
};

} // namespace quillstone
