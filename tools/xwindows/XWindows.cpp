/*
 * Reads window names, positions and pixels from an X server through XCB. The constructor connects
 * and picks the root window; if that fails, connection_ stays null and the queries return nothing.
 * topLevels walks the root's children, find searches that list by name, and grab copies the pixels
 * of a window id taken from it. Each request waits for its reply, and a missing reply is treated
 * as a window that has gone or cannot be read.
 */
#include "XWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace callvane::test {
namespace {

// XCB allocates replies with malloc, so they are released with free, not delete. A null reply is
// fine: unique_ptr then skips the deleter.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

}  // namespace

XDisplay::XDisplay() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  // xcb_connect returns an object even on failure, and that too must be passed to xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The display name may select a screen: ":0.1" gives 1, so the iterator moves one step from the
  // first root.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return;
  }
  connection_ = c;
  root_ = it.data->root;
}

XDisplay::~XDisplay() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

std::vector<XDisplay::Window> XDisplay::topLevels() {
  std::vector<Window> out;
  if (connection_ == nullptr) return out;
  auto tree = Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < n; ++i) {
    Window w;
    w.id = children[i];
    auto name = Own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, w.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    // Windows can vanish during the walk; one with no name or no reply is skipped.
    if (!name || xcb_get_property_value_length(name.get()) <= 0) continue;
    w.name.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                  static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    auto geometry = Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w.id), nullptr));
    auto attributes = Own(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w.id), nullptr));
    // Without a geometry reply the window is still listed, with its position and size left at 0.
    if (geometry) {
      w.x = geometry->x;
      w.y = geometry->y;
      w.width = geometry->width;
      w.height = geometry->height;
    }
    w.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    out.push_back(w);
  }
  return out;
}

// The name must match exactly; among several equal ones the first in the server's order wins.
std::optional<XDisplay::Window> XDisplay::find(const std::string& name) {
  for (const Window& w : topLevels())
    if (w.name == name) return w;
  return std::nullopt;
}

std::optional<XDisplay::Image> XDisplay::grab(std::uint32_t window) {
  if (connection_ == nullptr) return std::nullopt;
  auto geometry = Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  // Shallower windows do not have the 4-byte pixels expected below, and input-only windows have
  // depth 0.
  if (!geometry || geometry->depth < 24) return std::nullopt;
  auto image = Own(xcb_get_image_reply(connection_,
                                       xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                     geometry->width, geometry->height, ~0u),
                                       nullptr));
  if (!image) return std::nullopt;
  Image out;
  out.width = geometry->width;
  out.height = geometry->height;
  const std::size_t count = static_cast<std::size_t>(out.width) * out.height;
  // Checked before the copy, so memcpy never reads past the reply: a 10 by 5 window needs 200
  // bytes.
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) return std::nullopt;
  out.pixels.resize(count);
  // 32 bits a pixel, blue first.
  std::memcpy(out.pixels.data(), xcb_get_image_data(image.get()), count * 4);
  // Clears the top byte, which is padding or alpha, so 0xFF102030 becomes 0x102030 and colours
  // compare directly.
  for (std::uint32_t& p : out.pixels) p &= 0xFFFFFF;
  return out;
}

}  // namespace callvane::test
