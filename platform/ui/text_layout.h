// Inside the layer: a block of text wrapped at a width by Pango, for the edit control: its visual
// lines, caret places, hit testing, and drawing with a selection. Positions are indices into the
// std::wstring the block was laid out from (one per character).
#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/dc.h"

namespace ui::internal {

struct TextLine {
  size_t start = 0, end = 0;   // the characters on the line; a line break after end is on no line
  int top = 0, bottom = 0;     // pixels from the block's top
  bool wraps = false;          // the next line goes on with this line's paragraph (its start is end)
};

class TextBlock {
 public:
  TextBlock() = default;
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  // Lays text out in font (null: the layer's default font), wrapped at width pixels: at word
  // boundaries, and inside a word that is wider than the width.
  void Layout(const std::wstring& text, Font* font, int width);

  const std::vector<TextLine>& Lines() const { return lines_; }   // at least one once laid out
  // The line that shows the caret at index; at a wrap point atLineEnd chooses the upper line.
  int LineOf(size_t index, bool atLineEnd) const;
  int LineAtY(int y) const;                     // clamped to the lines
  int XOf(int line, size_t index) const;        // the caret's x at index on line
  // The caret place on line nearest to x; *atLineEnd tells whether it is a wrapping line's end.
  size_t IndexAt(int line, int x, bool* atLineEnd) const;
  // Whether the caret may stand before the character at index (not inside a cluster such as
  // "\r\n", a base letter with its marks or an emoji sequence).
  bool IsCaretPlace(size_t index) const;
  // Whether Backspace at index takes one character rather than the whole cluster before it.
  bool BackspaceTakesOneChar(size_t index) const;

  // Draws the lines that meet rows [clipTop, clipBottom) with the block's top-left at (x, y): in
  // text, and the characters in [selStart, selEnd) in selText on selBack.
  void Draw(Dc* dc, int x, int y, int clipTop, int clipBottom, Colour text, size_t selStart, size_t selEnd,
            Colour selBack, Colour selText) const;

 private:
  size_t CharAtByte(int byte) const;

  PangoLayout* layout_ = nullptr;
  std::vector<int> bytes_;         // the UTF-8 offset of every character, then of the end
  std::vector<TextLine> lines_;
  std::vector<int> baselines_;     // Pango units from the block's top
  const PangoLogAttr* attrs_ = nullptr;
  int attrCount_ = 0;
};

}  // namespace ui::internal
