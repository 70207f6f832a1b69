#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "desktop/base_names.h"

namespace quillo::desktop::gtk {

// The icon sizes window managers, task bars and switchers use.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The image as a pixbuf; null for an image that is not one.
GdkPixbuf* pixbuf_of(const Image& image);

// A window icon ready to be set: its sizes scaled from the image and their _NET_WM_ICON data.
// Made on any thread; only the setting (set_on) needs the main thread.
struct ScaledIcon {
  GList* sizes = nullptr;
  std::vector<long> property;  // format 32 travels as longs
  ScaledIcon() = default;
  ScaledIcon(const ScaledIcon&) = delete;
  ScaledIcon& operator=(const ScaledIcon&) = delete;
  ~ScaledIcon() { g_list_free_full(sizes, g_object_unref); }

  // Null for an image that is not one.
  static std::shared_ptr<const ScaledIcon> of(const Image& icon) {
    GdkPixbuf* pixbuf = pixbuf_of(icon);
    if (!pixbuf) return nullptr;
    auto made = std::make_shared<ScaledIcon>();
    for (int size : kWindowIconSizes) {
      if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_HYPER))
        made->sizes = g_list_append(made->sizes, scaled);
    }
    g_object_unref(pixbuf);
    for (GList* l = made->sizes; l; l = l->next) {
      auto* scaled = GDK_PIXBUF(l->data);
      const int width = gdk_pixbuf_get_width(scaled);
      const int height = gdk_pixbuf_get_height(scaled);
      const int stride = gdk_pixbuf_get_rowstride(scaled);
      const int channels = gdk_pixbuf_get_n_channels(scaled);
      const bool alpha = gdk_pixbuf_get_has_alpha(scaled);
      const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
      made->property.push_back(width);
      made->property.push_back(height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
          const unsigned long a = alpha ? p[3] : 0xFF;
          made->property.push_back(static_cast<long>(a << 24 | static_cast<unsigned long>(p[0]) << 16 |
                                                     static_cast<unsigned long>(p[1]) << 8 | p[2]));
        }
      }
    }
    return made;
  }

  // Main thread. GDK leaves out of a window's _NET_WM_ICON what passes its own request limit
  // (under most X servers the 256 px image, and a 1024 px one alone): the property is written
  // whole here, one request that Xlib sends as a big request where the server takes them.
  void set_on(GtkWindow* w) const {
    gtk_window_set_icon_list(w, sizes);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_ICON"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(property.data()), static_cast<gint>(property.size()));
  }
};

// The window icon of the last image asked for. Scaling a large image is the dearest part of
// setting it, and the same icon is set on each window and set again when the page confirms the
// stored look, so the last icon is kept for the next call with the same image. Any thread.
class IconCache {
 public:
  std::shared_ptr<const ScaledIcon> find(const Image& icon) const {
    const Key key = key_of(icon);
    std::lock_guard lock(mutex_);
    return scaled_ && key == key_ ? scaled_ : nullptr;
  }
  std::shared_ptr<const ScaledIcon> scale(const Image& icon) {
    if (auto found = find(icon)) return found;
    auto scaled = ScaledIcon::of(icon);
    if (!scaled) return nullptr;
    std::lock_guard lock(mutex_);
    key_ = key_of(icon);
    scaled_ = scaled;
    return scaled;
  }

 private:
  // An image is known by its size and a hash of its pixels: the cache keeps no copy of them.
  struct Key {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixels = 0;
    bool operator==(const Key&) const = default;
  };
  static Key key_of(const Image& icon) {
    const std::string_view bytes(reinterpret_cast<const char*>(icon.rgba.data()), icon.rgba.size());
    return Key{icon.width, icon.height, std::hash<std::string_view>{}(bytes)};
  }

  mutable std::mutex mutex_;
  Key key_;                                   // guarded by mutex_
  std::shared_ptr<const ScaledIcon> scaled_;  // guarded by mutex_
};

// The one cache, left to the process's end: a scaling worker may still hold it then.
IconCache& icon_cache();

}  // namespace quillo::desktop::gtk
