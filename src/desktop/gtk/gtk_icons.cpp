/*
 * Turns raw RGBA images into pixbufs and holds the process's single icon cache.
 */
#include "desktop/gtk/gtk_icons.h"

namespace quillo::desktop::gtk {

GdkPixbuf* pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to them, so the result
  // outlives `image`; the caller must unref it.
  auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                           static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

IconCache& icon_cache() {
  static auto* cache = new IconCache();
  return *cache;
}

}  // namespace quillo::desktop::gtk
