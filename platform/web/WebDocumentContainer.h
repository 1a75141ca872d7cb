#pragma once
// The drawing and measuring side of a page for litehtml: text through the
// one Pango context (under its lock), drawing into a Cairo context, pictures
// from the document's image provider. Internal to the page document and its
// benchmark; litehtml's headers stay out of everything else.
//
// `hdc` handed to litehtml's draw is a cairo_t*.

#include <litehtml/litehtml.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web/WebDocument.h"

extern "C" {
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;
}

namespace parlix::ui {

class WebDocumentContainer final : public litehtml::document_container {
 public:
  WebDocumentContainer(std::string baseURL, WebDocument::ImageProvider images);
  ~WebDocumentContainer();
  WebDocumentContainer(const WebDocumentContainer&) = delete;
  WebDocumentContainer& operator=(const WebDocumentContainer&) = delete;

  // Our default stylesheet, loaded once for every page.
  static litehtml::context& sharedContext();
  static const char* masterStylesheet();

  const std::string& baseURL() const { return baseURL_; }
  const std::string& caption() const { return caption_; }
  // `reference` resolved against `base` (the page's base when empty); a
  // reference that cannot be resolved is given back trimmed.
  std::string resolveURL(std::string_view reference, std::string_view base = {}) const;
  // The width pages lay out at (the viewport media queries see).
  void setViewportWidth(int width) { viewportWidth_ = width; }
  // Forget pictures asked for before, so a later provider answer is seen.
  void forgetImages() { images_.clear(); }

  // ---- litehtml::document_container ----
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override {}
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override {}
  void set_cursor(const litehtml::tchar_t* cursor) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  // Style sheets from elsewhere are never fetched.
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    text.clear();
  }
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

  struct FontFace;

 private:
  struct FontHandle {
    std::shared_ptr<const FontFace> face;
    unsigned int decoration = 0;
  };
  struct WidthKey {
    const FontFace* face;
    std::string text;
    bool operator==(const WidthKey&) const = default;
  };
  struct WidthKeyHash {
    size_t operator()(const WidthKey& key) const;
  };

  // The picture for a resolved address (null while the provider has none).
  ImagePtr imageFor(const std::string& url);
  PangoLayout* layoutFor(const FontFace& face, const char* text);
  void applyClips(cairo_t* cr) const;

  std::string baseURL_;
  std::string caption_;
  WebDocument::ImageProvider provider_;
  std::map<std::string, ImagePtr> images_;
  std::vector<std::unique_ptr<FontHandle>> fonts_;
  std::unordered_map<WidthKey, int, WidthKeyHash> widths_;
  PangoLayout* layout_ = nullptr;
  int viewportWidth_ = 320;
  // Clips litehtml opened and has not closed yet; litehtml gives no target
  // with them, so every drawing call applies them.
  std::vector<litehtml::position> clips_;
};

}  // namespace parlix::ui
