// Painting pages in real fonts, as a PDF document or PNG images: the one
// interface between libdbhost and the painting library (libdbhost_paint),
// which links cairo, pango and fontconfig. libdbhost links none of them; it
// loads the painting library only when a report is printed as PDF or PNG
// (paint_library.h), so that every other command starts without mapping
// some thirty libraries it never calls. Text output needs no painter.
//
// The painting library exports one function, named kPagePainterFactory, of
// type PagePainterFactory. Both sides are built from this header by one
// build; the name carries a number that changes whenever these classes do,
// so that a painting library of another build is refused, not called.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dbhost/value.h"
#include "file/file_system.h"
#include "render/label_layout.h"
#include "render/report_layout.h"

namespace dbhost::render {

// How text is set.
enum class TextSetting {
  Shaped,  // through pango: kerning, shaping, any script; for reports
  Glyphs,  // glyph by glyph from a cache per face, for the many short lines of labels
};

// A document being painted: pages are painted and written as they are
// given, or a PDF's in batches on several threads (pdf_batches.h), a few
// batches behind (PageSink::page, which throws dbhost::Error when painting
// or the file fails, so that a long document stops at its first failure).
class PageDocument : public PageSink {
 public:
  // Completes the document: a PDF's end is written to its file, which the
  // caller then puts in place; PNG pages are put in their places. Throws
  // dbhost::Error as page().
  virtual void finish() = 0;
};

// Text in real fonts: measures it for the layout (TextMeasurer) and paints
// documents in the same fonts, so that what was measured is what is drawn.
// Each page's label outlines (Page::outlines) are drawn under its text.
class PagePainter : public TextMeasurer {
 public:
  // A PDF document in `out`, pages of `width` x `height` inches, titled
  // `title`, created on `created` (its date at midnight UTC, so that two
  // renderings on one day give the same file).
  virtual std::unique_ptr<PageDocument> pdf(file::OutputFile& out, const std::string& title, double width,
                                            double height, Date created) = 0;
  // PNG images, page N in pngPagePath(base, N), `width` x `height` inches
  // at `dpi` dots per inch, each made anew beside its place through `files`
  // (never a device). Throws dbhost::Error as checkPngResolution.
  virtual std::unique_ptr<PageDocument> png(file::FileSystem& files, const std::filesystem::path& base, double width,
                                            double height, double dpi) = 0;
};

// The file of page `page` (1-based) of a PNG rendering to `base`: "sum.png" ->
// "sum-1.png", "sum-2.png", ...
std::filesystem::path pngPagePath(const std::filesystem::path& base, int page);

// Throws dbhost::Error, naming --dpi and its range, when `dpi` is not from
// 1 to 1200 dots per inch, or when a page of `width` x `height` inches (0:
// not known yet) would be more than 32767 pixels a side, the most an image
// can have.
void checkPngResolution(double dpi, double width = 0, double height = 0);

// The painting library's entry point: a new painter that sets text as
// `setting` says; the caller owns it. Throws dbhost::Error when there are no
// fonts.
using PagePainterFactory = PagePainter* (*)(TextSetting setting);
inline constexpr const char* kPagePainterFactory = "dbhost_paint_new_painter_2";

}  // namespace dbhost::render
