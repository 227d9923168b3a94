/*
 * Tells when a new top-level window first draws, by listening to the X server from outside the
 * program. connect() must succeed first: it checks for DAMAGE and asks for the root window's child
 * events. nextFirstFrame() then gives each created window a damage object, notes when it is
 * mapped, and returns the time of the first damage to a mapped one.
 */
#include "firstframewatch.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <poll.h>
#include <xcb/damage.h>

namespace {

// xcb hands out events and replies from malloc, so they need free, not delete.
struct Free
{
    void operator()(void *pointer) const { std::free(pointer); }
};

// The event code without the bit that says it was sent by a client.
constexpr uint8_t kEventCode = 0x7f;

} // namespace

FirstFrameWatch::~FirstFrameWatch()
{
    if (connection_)
        xcb_disconnect(connection_);
}

bool FirstFrameWatch::connect(const std::string &display, std::string &error)
{
    // xcb_connect returns an object even on failure, and the destructor releases it in that case
    // too.
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        error = "cannot connect to the X server on " + display;
        return false;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) {
        error = "the X server on " + display + " has no DAMAGE extension";
        return false;
    }
    // The server assigns extension event codes at run time, so a damage event is recognised by its
    // offset from this base.
    damageEvent_ = damage->first_event;
    std::unique_ptr<xcb_damage_query_version_reply_t, Free> version(xcb_damage_query_version_reply(
        connection_,
        xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // On the root window this mask brings the create and map events of its direct children, the
    // top-level windows.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection_);
    return version != nullptr;
}

std::optional<FirstFrameWatch::Clock::time_point>
FirstFrameWatch::nextFirstFrame(std::chrono::milliseconds limit)
{
    // Each new top-level window, by the damage object made for it, and whether it is mapped.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    std::map<xcb_damage_damage_t, bool> mapped;
    const auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> drawn;
    while (!drawn) {
        // The queue is emptied before waiting, since xcb may already hold events that the socket
        // no longer shows as readable. The deadline is looked at only once the queue is empty.
        std::unique_ptr<xcb_generic_event_t, Free> event(xcb_poll_for_event(connection_));
        if (!event) {
            if (xcb_connection_has_error(connection_))
                break;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
            continue;
        }
        // Taken before the event is handled, so the requests below add nothing to the result.
        const auto now = Clock::now();
        const uint8_t code = event->response_type & kEventCode;
        if (code == XCB_CREATE_NOTIFY) {
            // Watched from before it is mapped, so that no drawing can come before the watch.
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
            const xcb_damage_damage_t damage = xcb_generate_id(connection_);
            // At this level the server reports only when the damage goes from empty to non-empty.
            xcb_damage_create(connection_, damage, created->window,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(connection_);
            damages[created->window] = damage;
            mapped[damage] = false;
        } else if (code == XCB_MAP_NOTIFY) {
            const auto *shown = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            const auto found = damages.find(shown->window);
            if (found != damages.end())
                mapped[found->second] = true;
        } else if (code == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event.get());
            // Damage before the map does not count as a frame. An unknown damage object, such as
            // one left queued from an earlier call, is entered as unmapped and so passed over too.
            if (mapped[damaged->damage])
                drawn = now;
            // Emptying the damage rearms the report: without it, a window damaged before its map
            // would never report the drawing after it.
            xcb_damage_subtract(connection_, damaged->damage, XCB_NONE, XCB_NONE);
            xcb_flush(connection_);
        }
    }
    for (const auto &[window, damage] : damages)
        xcb_damage_destroy(connection_, damage);
    xcb_flush(connection_);
    return drawn;
}
