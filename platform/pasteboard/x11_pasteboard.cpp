#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/pasteboard/pasteboard.h"

namespace platform {
namespace pasteboard {
namespace {

using Clock = std::chrono::steady_clock;

// How long an owner may take to answer one request, and to send each part of a large one.
constexpr std::chrono::milliseconds kAnswerTime(2000);

// Displays of ours: a lost server there fails our requests; any other display keeps the
// handler that was installed before.
std::mutex g_displays_mutex;
std::set<Display*> g_displays;
XIOErrorHandler g_previous_handler = nullptr;

int on_lost_display(Display* display) {
    {
        std::lock_guard<std::mutex> lock(g_displays_mutex);
        if (g_displays.count(display) != 0) {
            return 0;
        }
    }
    return g_previous_handler != nullptr ? g_previous_handler(display) : 0;
}

void adopt_display(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous_handler = XSetIOErrorHandler(&on_lost_display); });
    std::lock_guard<std::mutex> lock(g_displays_mutex);
    g_displays.insert(display);
}

void release_display(Display* display) {
    std::lock_guard<std::mutex> lock(g_displays_mutex);
    g_displays.erase(display);
}

// The CLIPBOARD selection through one private connection and one unmapped window. Every
// call holds the lock: the connection is never used by two threads at once.
class X11Pasteboard : public Pasteboard {
public:
    explicit X11Pasteboard(Display* display) : _display(display) {
        // A lost server makes further requests fail instead of ending the process.
        adopt_display(_display);
        XSetIOErrorExitHandler(_display, &X11Pasteboard::on_io_error, this);
        _window = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(_display, _window, PropertyChangeMask);
        _clipboard = XInternAtom(_display, "CLIPBOARD", False);
        _targets = XInternAtom(_display, "TARGETS", False);
        _utf8 = XInternAtom(_display, "UTF8_STRING", False);
        _text_plain = XInternAtom(_display, "text/plain;charset=utf-8", False);
        _incr = XInternAtom(_display, "INCR", False);
        _property = XInternAtom(_display, "CUMBREL_CLIPBOARD", False);
        int error_base = 0;
        _has_xfixes = XFixesQueryExtension(_display, &_xfixes_event_base, &error_base) != 0;
        if (_has_xfixes) {
            XFixesSelectSelectionInput(_display, _window, _clipboard, XFixesSetSelectionOwnerNotifyMask);
        }
        _owner = XGetSelectionOwner(_display, _clipboard);
        XFlush(_display);
    }

    ~X11Pasteboard() override {
        if (!_broken) {
            XDestroyWindow(_display, _window);
        }
        XCloseDisplay(_display);
        release_display(_display);
    }

    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    long change_count() override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_broken) {
            return _count;
        }
        drain_events();
        if (!_has_xfixes) {
            // Without owner notices a new owner is the only sign of new content.
            const Window owner = XGetSelectionOwner(_display, _clipboard);
            if (owner != _owner) {
                _owner = owner;
                ++_count;
            }
        }
        return _count;
    }

    std::vector<std::string> types() override {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<std::string> names;
        Reply reply;
        if (!convert(_targets, reply) || reply.format != 32) {
            return names;
        }
        const auto* atoms = reinterpret_cast<const Atom*>(reply.data.data());
        const std::size_t count = reply.data.size() / sizeof(Atom);
        for (std::size_t i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(_display, atoms[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        return names;
    }

    bool read_string(std::string& text) override {
        std::lock_guard<std::mutex> lock(_mutex);
        for (Atom target : {_utf8, _text_plain}) {
            Reply reply;
            if (convert(target, reply) && reply.format == 8 && (reply.type == _utf8 || reply.type == _text_plain)) {
                text.assign(reply.data.begin(), reply.data.end());
                return true;
            }
        }
        return false;
    }

private:
    struct Reply {
        Atom type = None;
        int format = 0;
        std::vector<unsigned char> data;  // format 32 items as the client's longs
    };

    static void on_io_error(Display*, void* self) { static_cast<X11Pasteboard*>(self)->_broken = true; }

    void count_event(const XEvent& event) {
        if (_has_xfixes && event.type == _xfixes_event_base + XFixesSelectionNotify) {
            const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notice.selection == _clipboard && notice.subtype == XFixesSetSelectionOwnerNotify) {
                ++_count;
            }
        }
    }

    void drain_events() {
        while (!_broken && XPending(_display) > 0) {
            XEvent event;
            XNextEvent(_display, &event);
            count_event(event);
        }
    }

    // Waits for the next event that matches, counting owner notices on the way.
    template <typename Match>
    bool wait_event(XEvent& event, Match match) {
        Clock::time_point deadline = Clock::now() + kAnswerTime;
        while (!_broken) {
            while (!_broken && XPending(_display) > 0) {
                XNextEvent(_display, &event);
                count_event(event);
                if (match(event)) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || _broken) {
                return false;
            }
            pollfd fd{ConnectionNumber(_display), POLLIN, 0};
            (void)::poll(&fd, 1, static_cast<int>(left.count()));
        }
        return false;
    }

    bool take_property(Reply& reply) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(_display, _window, _property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success) {
            return false;
        }
        const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        reply.type = type;
        reply.format = format;
        if (data != nullptr) {
            reply.data.assign(data, data + items * unit);
            XFree(data);
        }
        return type != None;
    }

    // Large content comes in parts: each deletion of the property asks for the next one.
    bool take_incremental(Reply& reply) {
        std::vector<unsigned char> whole;
        for (;;) {
            XEvent event;
            const bool arrived = wait_event(event, [this](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == _window &&
                       e.xproperty.atom == _property && e.xproperty.state == PropertyNewValue;
            });
            Reply part;
            if (!arrived || !take_property(part)) {
                return false;
            }
            if (part.data.empty()) {
                reply.type = part.type;
                reply.format = part.format;
                reply.data.swap(whole);
                return true;
            }
            whole.insert(whole.end(), part.data.begin(), part.data.end());
        }
    }

    bool convert(Atom target, Reply& reply) {
        if (_broken) {
            return false;
        }
        drain_events();
        XDeleteProperty(_display, _window, _property);
        XConvertSelection(_display, _clipboard, target, _property, _window, CurrentTime);
        XFlush(_display);
        XEvent event;
        const bool answered = wait_event(event, [this, target](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == _window &&
                   e.xselection.selection == _clipboard && e.xselection.target == target;
        });
        if (!answered || event.xselection.property == None || !take_property(reply)) {
            return false;
        }
        return reply.type == _incr ? take_incremental(reply) : true;
    }

    std::mutex _mutex;
    Display* _display;
    Window _window = 0;
    Atom _clipboard = None;
    Atom _targets = None;
    Atom _utf8 = None;
    Atom _text_plain = None;
    Atom _incr = None;
    Atom _property = None;
    bool _has_xfixes = false;
    int _xfixes_event_base = 0;
    Window _owner = None;
    long _count = 0;
    bool _broken = false;
};

}  // namespace

std::shared_ptr<Pasteboard> make_x11_pasteboard(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    Display* connection = XOpenDisplay(name);
    if (connection == nullptr) {
        return nullptr;
    }
    return std::make_shared<X11Pasteboard>(connection);
}

}  // namespace pasteboard
}  // namespace platform
