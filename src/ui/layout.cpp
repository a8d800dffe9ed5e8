#include "ui/layout.h"

#include "platform/platform.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace ui {

bool load_photo(const std::string& image, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  // Tk reads pictures from Base64 text, so no file access goes through Tcl.
  std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  b64.resize(static_cast<size_t>(n));
  try {
    tk::call({"image", "create", "photo", image, "-data", b64});
    return true;
  } catch (const tk::Error&) {
    return false;
  }
}

namespace layout {

void apply_styles() {
  // The layout is in pixels drawn for 96 dots per inch: a point is 96/72
  // pixels whatever the display reports, so texts keep the size the layout
  // was drawn for. Set before any font is measured.
  tk::call({"tk", "scaling", 96.0 / 72.0});
  auto families = tk::call_list({"font", "families"});
  tk::set_font_resolver([families](const std::string& f) { return platform::resolve_font_family(f, families); });
  tk::call({"ttk::style", "theme", "use", platform::theme_name(tk::call_list({"ttk::style", "theme", "names"}))});
  // Captions without a font of their own (buttons, tabs, entries) use the
  // system's UI face, a CJK sans of 12 pixels, as a Chinese desktop does; a
  // Latin face with CJK glyphs borrowed per character is taller and wider.
  for (const char* named : {"TkDefaultFont", "TkTextFont", "TkMenuFont", "TkCaptionFont", "TkTooltipFont"})
    tk::call({"font", "configure", named, "-family", platform::resolve_font_family("黑体", families), "-size", -12});
  // The layout leaves buttons little room around their captions, and labels
  // none: a caption stands where it is placed, as tall as its face's line.
  tk::call({"ttk::style", "configure", "TButton", "-padding", tk::Word{2, 1}});
  // The CJK faces' line has blank room below the glyphs; the bottom pixel
  // of it is given up, so that a caption placed right above a list leaves
  // the list's border visible.
  tk::call({"ttk::style", "configure", "TLabel", "-padding", tk::Word{0, 0, 0, -1}, "-borderwidth", 0});
  tk::Word heading = tk::font(Font_TreeView_Title, Ww_Treeview_Font_size, "bold");
  tk::Word rows = tk::font(Font_TreeView, Ww_Treeview_Font_size);
  tk::call({"ttk::style", "configure", "Treeview.Heading", "-font", heading, "-padding", tk::Word{3, 1}});
  // The row height follows the font, not a fixed number. The CJK faces'
  // line already holds half an em of spacing: more would push the lists of
  // the fixed layout past the rows below them.
  long long linespace = tk::call_int({"font", "metrics", rows, "-linespace"});
  tk::call({"ttk::style", "configure", "Treeview", "-font", rows, "-rowheight", linespace});
}

}  // namespace layout

}  // namespace ui
