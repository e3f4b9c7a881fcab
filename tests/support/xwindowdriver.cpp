/*
 * Acts as a separate X client beside the program under test: finds its window, reads its
 * properties and sends it input or window changes. Each query sends a request and blocks for the
 * reply, which xcb allocates and the method frees; a null reply becomes an empty, false or NONE
 * result. Methods that only send have no reply to wait for, so they flush the output buffer
 * themselves. findWindow() yields the ids that the other window methods take.
 */
#include "xwindowdriver.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

XWindowDriver::XWindowDriver() {
    int screenNumber = 0;
    // The null name means the display from DISPLAY, whose screen number comes back in
    // screenNumber. xcb_connect() returns an object even on failure, so the error is asked for
    // separately and the destructor disconnects in either case.
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

XWindowDriver::~XWindowDriver() {
    xcb_disconnect(m_connection);
}

bool XWindowDriver::isConnected() const {
    return xcb_connection_has_error(m_connection) == 0 && m_root != 0;
}

// The 0 (only_if_exists) makes the server create a name it does not know yet, so NONE comes back
// only when the request fails. Each call is a round trip.
std::uint32_t XWindowDriver::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

QString XWindowDriver::title(std::uint32_t window) {
    // The UTF-8 title of the window manager conventions comes first, the older WM_NAME only when
    // that is missing or empty. The length of 1024 counts 32-bit units, so up to 4096 bytes are
    // read.
    for (const std::uint32_t property : {atom("_NET_WM_NAME"), std::uint32_t(XCB_ATOM_WM_NAME)}) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QString text;
        if (reply && xcb_get_property_value_length(reply) > 0)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        std::free(reply);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

bool XWindowDriver::hasClass(std::uint32_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr);
    const bool has = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    return has;
}

// Looks only at the direct children of the root, so a window that a window manager has put inside
// a frame is not found. The title must match exactly, and the first match in the server's stacking
// order, bottom first, wins.
std::optional<std::uint32_t> XWindowDriver::findWindow(const QString& wanted) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Qt names its hidden group leader after the application too; that one has no class.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
        if (title(children[i]) == wanted && hasClass(children[i]))
            found = children[i];
    std::free(tree);
    return found;
}

bool XWindowDriver::isViewable(std::uint32_t window) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// Asks in the way a window manager does for its close button: the program receives a message and
// decides itself, so the window may still be there when this returns.
void XWindowDriver::requestClose(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
}

bool XWindowDriver::typeKey(std::uint32_t window, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, static_cast<uint8_t>(count)), nullptr);
    if (!mapping)
        return false;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    // The table holds perCode symbols for each key code in turn, so the division gives the key:
    // with first 8 and 7 symbols per code, index 210 is code 8 + 30 = 38. The search stops at the
    // first hit; 0 can mean "none" because X key codes start at 8.
    for (int i = 0; i < count * perCode && code == 0; ++i)
        if (symbols[i] == keysym)
            code = static_cast<xcb_keycode_t>(first + i / perCode);
    std::free(mapping);
    if (code == 0)
        return false;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        // Press and release events share one layout, so the press structure serves for both and
        // only the type and mask differ.
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        xcb_send_event(m_connection, 1, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(m_connection);
    return true;
}

std::optional<QRect> XWindowDriver::geometry(std::uint32_t window) {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!reply)
        return std::nullopt;
    // The geometry reply gives the position relative to the parent; translating the window's own
    // corner (0, 0) to the root gives the place on the screen, whatever the nesting.
    xcb_translate_coordinates_reply_t* onRoot = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    std::optional<QRect> area;
    if (onRoot)
        area = QRect(onRoot->dst_x, onRoot->dst_y, reply->width, reply->height);
    std::free(onRoot);
    std::free(reply);
    return area;
}

void XWindowDriver::setGeometry(std::uint32_t window, const QRect& area) {
    // The server reads the values in the order of the mask bits: x, y, width, height. A negative
    // position survives the cast, as the server takes the bits as signed again.
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(area.x()), static_cast<std::uint32_t>(area.y()),
        static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height())};
    xcb_configure_window(m_connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_connection);
}

QImage XWindowDriver::icon(std::uint32_t window) {
    // Width, height and that many ARGB pixels, for each size; at most 4 MiB are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20),
        nullptr);
    QImage largest;
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        // `at` steps from one size to the next: a 16 x 16 icon at 0 fills indexes 0 to 257, so the
        // next width is at 258.
        for (int at = 0; at + 2 <= count;) {
            const std::uint32_t width = values[at];
            const std::uint32_t height = values[at + 1];
            // The limit of 4096 keeps width * height within an int (at most 16777216). An entry
            // that claims more pixels than remain ends the loop, and the largest icon read before
            // it is kept.
            if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
                count - at - 2 < static_cast<int>(width * height))
                break;
            if (static_cast<int>(width) > largest.width()) {
                largest = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
                for (std::uint32_t y = 0; y < height; ++y)
                    for (std::uint32_t x = 0; x < width; ++x)
                        largest.setPixel(static_cast<int>(x), static_cast<int>(y),
                                         values[at + 2 + y * width + x]);
            }
            at += 2 + static_cast<int>(width * height);
        }
    }
    std::free(reply);
    return largest;
}

bool XWindowDriver::isMaximized(std::uint32_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    bool vertical = false;
    bool horizontal = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // Interned once before the loop, since each atom() call waits for the server.
        const std::uint32_t maxVert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        const std::uint32_t maxHorz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            vertical = vertical || atoms[i] == maxVert;
            horizontal = horizontal || atoms[i] == maxHorz;
        }
    }
    std::free(reply);
    // A window stretched in one direction only does not count as maximized.
    return vertical && horizontal;
}

void XWindowDriver::movePointer(QPoint at) {
    // Without a source window the move is unconditional, and with the root as destination the
    // coordinates are absolute rather than relative to the current position.
    xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, static_cast<std::int16_t>(at.x()),
                     static_cast<std::int16_t>(at.y()));
    xcb_flush(m_connection);
}

// Plays the window manager's part: writes the state onto the window directly, then gives it the
// area. Replacing the property drops any other state it held. The flush in setGeometry() sends
// both requests, in this order.
void XWindowDriver::maximize(std::uint32_t window, const QRect& area) {
    const std::uint32_t states[] = {atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                    atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        2, states);
    setGeometry(window, area);
}
