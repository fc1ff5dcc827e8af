#include "busy_loop.h"

#include <gtk/gtk.h>

namespace {

bool IsCloseRequest(const GdkEvent& event) {
    return event.type == GDK_DELETE ||
           (event.type == GDK_KEY_PRESS && event.key.keyval == GDK_KEY_Escape);
}

// Painting, moves, focus, the pointer crossing a control and the clipboard; no key, button,
// scroll, motion, touch or drop.
bool KeepsWindowAlive(GdkEventType type) {
    switch (type) {
    case GDK_DESTROY:
    case GDK_EXPOSE:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_FOCUS_CHANGE:
    case GDK_CONFIGURE:
    case GDK_MAP:
    case GDK_UNMAP:
    case GDK_PROPERTY_NOTIFY:
    case GDK_SELECTION_CLEAR:
    case GDK_SELECTION_REQUEST:
    case GDK_SELECTION_NOTIFY:
    case GDK_VISIBILITY_NOTIFY:
    case GDK_WINDOW_STATE:
    case GDK_SETTING:
    case GDK_OWNER_CHANGE:
    case GDK_GRAB_BROKEN:
    case GDK_DAMAGE:
        return true;
    default:
        return false;
    }
}

void SortEvent(GdkEvent* event, gpointer loop) {
    if (IsCloseRequest(*event)) {
        static_cast<BusyLoop*>(loop)->NoteCloseRequest();
    } else if (KeepsWindowAlive(event->type)) {
        gtk_main_do_event(event);
    }
}

void DispatchAll(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

} // namespace

BusyLoop::BusyLoop() {
    gdk_event_handler_set(SortEvent, this, nullptr);
}

// The toolkit's loop runs with GTK's own handling of every event; that is what comes back.
BusyLoop::~BusyLoop() {
    gdk_event_handler_set(DispatchAll, nullptr, nullptr);
}

void BusyLoop::Wake() {
    g_main_context_wakeup(nullptr);
}

void BusyLoop::WaitAndDispatch() {
    g_main_context_iteration(nullptr, TRUE);
}
