// The edit control's wrapped text on Pango. Paragraphs run left to right whatever their script
// (right-to-left runs are still ordered within a line), so every line starts at the block's left.
#include "platform/ui/text_layout.h"

#include <algorithm>

#include "platform/os/utf8.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/dc_state.h"

namespace ui::internal {

// attrs_ points into the layout and goes with it, so it is not freed separately.
TextBlock::~TextBlock() {
  if (layout_) g_object_unref(layout_);
}

// Rebuilds all the line data on each call but keeps the one PangoLayout, whose direction and wrap
// mode are set only when it is made.
void TextBlock::Layout(const std::wstring& text, Font* font, int width) {
  if (!font) font = paint::StockFont();
  if (!layout_) {
    layout_ = pango_layout_new(paint::TextContext());
    pango_layout_set_auto_dir(layout_, FALSE);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  }
  std::string utf8;
  utf8.reserve(text.size());
  bytes_.clear();
  bytes_.reserve(text.size() + 1);
  // Builds the map from character to byte offset, since Pango counts in UTF-8 bytes: "aé€" gives
  // 0, 1, 3 and then the end, 6. Thanks to that last entry, bytes_[index] is also valid for the
  // place after the text.
  for (wchar_t c : text) {
    bytes_.push_back(int(utf8.size()));
    os::AppendUtf8(utf8, c == 0 ? 0xFFFD : uint32_t(c));   // Pango takes no NUL; one character stays one
  }
  bytes_.push_back(int(utf8.size()));
  pango_layout_set_font_description(layout_, font->desc);
  // A negative width would turn wrapping off in Pango, so the width is kept at 1 or more.
  pango_layout_set_width(layout_, std::max(width, 1) * PANGO_SCALE);
  pango_layout_set_text(layout_, utf8.data(), int(utf8.size()));

  lines_.clear();
  baselines_.clear();
  std::vector<int> startBytes;
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  // Pango gives even an empty text one line, so the body can run before the first test.
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    TextLine l;
    l.start = CharAtByte(line->start_index);
    l.end = CharAtByte(line->start_index + line->length);
    l.top = PANGO_PIXELS(y0);
    l.bottom = PANGO_PIXELS(y1);
    lines_.push_back(l);
    baselines_.push_back(pango_layout_iter_get_baseline(it));
    startBytes.push_back(line->start_index);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // At a wrap the next line starts where this one ends. In "ab\ncd" the first line ends at 2 and
  // the next starts at 3, so wraps stays false, as it does for the last line.
  for (size_t i = 0; i + 1 < lines_.size(); ++i) lines_[i].wraps = lines_[i + 1].start == lines_[i].end;
  // Fetched last because the array belongs to the layout and a change of its text makes it stale.
  attrs_ = pango_layout_get_log_attrs_readonly(layout_, &attrCount_);
}

size_t TextBlock::CharAtByte(int byte) const {
  // A byte inside a character maps to the next one: with offsets 0, 1, 3, 6, byte 3 gives 2 and
  // byte 4 gives 3.
  return size_t(std::lower_bound(bytes_.begin(), bytes_.end(), byte) - bytes_.begin());
}

// If a wrapping line ends at 5, index 5 gives the line below, or this one with atLineEnd. An index
// past the text gives the last line.
int TextBlock::LineOf(size_t index, bool atLineEnd) const {
  const int n = int(lines_.size());
  for (int i = 0; i < n; ++i) {
    const TextLine& l = lines_[size_t(i)];
    if (index <= l.end) {
      if (index == l.end && l.wraps && !atLineEnd) continue;   // the start of the next line
      return i;
    }
    if (i + 1 < n && index < lines_[size_t(i) + 1].start) return i;   // inside a line break
  }
  return std::max(n - 1, 0);
}

int TextBlock::LineAtY(int y) const {
  const int n = int(lines_.size());
  for (int i = 0; i < n; ++i)
    if (y < lines_[size_t(i)].bottom) return i;
  return std::max(n - 1, 0);
}

int TextBlock::XOf(int line, size_t index) const {
  if (!layout_ || line < 0 || line >= int(lines_.size())) return 0;
  const TextLine& l = lines_[size_t(line)];
  // An index from another line is pulled to the nearer end of this one.
  index = std::clamp(index, l.start, l.end);
  int x = 0;
  pango_layout_line_index_to_x(pango_layout_get_line_readonly(layout_, line), bytes_[index], 0, &x);
  return PANGO_PIXELS(x);
}

size_t TextBlock::IndexAt(int line, int x, bool* atLineEnd) const {
  *atLineEnd = false;
  if (!layout_ || line < 0 || line >= int(lines_.size())) return 0;
  const TextLine& l = lines_[size_t(line)];
  size_t index = l.end;
  // Past the last character the caret goes to the line's end, also after the blank a wrap left there.
  if (x < XOf(line, l.end)) {
    int byte = 0, trailing = 0;
    pango_layout_line_x_to_index(pango_layout_get_line_readonly(layout_, line), x * PANGO_SCALE, &byte, &trailing);
    // trailing is 0 for the leading half of a cluster, else its number of characters, so a click
    // on the far half lands after the whole cluster.
    index = std::clamp(CharAtByte(byte) + size_t(trailing), l.start, l.end);
  }
  *atLineEnd = l.wraps && index == l.end;
  return index;
}

bool TextBlock::IsCaretPlace(size_t index) const {
  // The start and the end of the text are caret places without asking Pango.
  if (index == 0 || index + 1 >= bytes_.size()) return true;
  return index < size_t(attrCount_) && attrs_[index].is_cursor_position;
}

bool TextBlock::BackspaceTakesOneChar(size_t index) const {
  return index < size_t(attrCount_) && attrs_[index].backspace_deletes_character;
}

// Draws each visible line whole in the text colour, then paints the selected part over it through
// a clip, so a glyph that crosses the selection's edge shows both colours.
void TextBlock::Draw(Dc* dc, int x, int y, int clipTop, int clipBottom, Colour text, size_t selStart, size_t selEnd,
                     Colour selBack, Colour selText) const {
  if (!layout_) return;
  cairo_t* cr = CairoOf(dc);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TextLine& l = lines_[i];
    if (y + l.bottom <= clipTop) continue;
    // Lines are stored from top to bottom, so none after this one can be visible.
    if (y + l.top >= clipBottom) break;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, int(i));
    const double baseline = y + double(baselines_[i]) / PANGO_SCALE;
    paint::SetSourceColour(cr, text);
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, line);
    // Drops the current point, so that the clip path below holds only the selection's rectangles.
    cairo_new_path(cr);

    const size_t from = std::max(selStart, l.start), to = std::min(selEnd, l.end);
    if (from >= to) continue;
    int* ranges = nullptr;
    int count = 0;
    // Text of mixed direction can split one selection into several ranges on a line. Pango
    // allocates the array, a left and a right for each range, and it is freed below.
    pango_layout_line_get_x_ranges(line, bytes_[from], bytes_[to], &ranges, &count);
    if (count > 0) {
      cairo_save(cr);
      for (int r = 0; r < count; ++r) {
        const int left = x + PANGO_PIXELS(ranges[2 * r]), right = x + PANGO_PIXELS(ranges[2 * r + 1]);
        cairo_rectangle(cr, left, y + l.top, right - left, l.bottom - l.top);
      }
      cairo_clip(cr);
      paint::SetSourceColour(cr, selBack);
      cairo_paint(cr);
      paint::SetSourceColour(cr, selText);
      cairo_move_to(cr, x, baseline);
      pango_cairo_show_layout_line(cr, line);
      cairo_new_path(cr);
      cairo_restore(cr);
    }
    g_free(ranges);
  }
}

}  // namespace ui::internal
