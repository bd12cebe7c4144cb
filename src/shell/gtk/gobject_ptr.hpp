// Owning holders for what GLib hands out with a reference or an allocation to give back, and signal
// connections that end with their owner. Every GObject, gchar*, GBytes and GList the back end owns is held in
// one of these; none is freed by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace ardenfell::shell::gtk {

// The deleter of the holders: gives the pointer back with `Free`.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

// Adopts one reference to a GObject (a new object, or one a `_get` call does not keep for the caller) and
// drops it when destroyed. Movable; `get()` lends the object.
template <class T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

using GCharPtr = std::unique_ptr<gchar, FreeWith<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GListPtr = std::unique_ptr<GList, FreeWith<g_list_free>>;

namespace detail {

template <class Signature>
struct SignalHandler;

// The C handler of a signal whose handler has the C signature `R(Args..., gpointer)`: calls the callable
// that travels as its data. GLib deletes the callable when the handler goes (disconnected or the instance
// finalised).
template <class R, class... Args>
struct SignalHandler<R(Args...)> {
    template <class Callback>
    static R call(Args... args, gpointer data) {
        return (*static_cast<Callback*>(data))(args...);
    }
    template <class Callback>
    static void drop(gpointer data, GClosure*) {
        delete static_cast<Callback*>(data);
    }
};

}  // namespace detail

// Connects `callback` to `signal` of `instance` for as long as the instance has it. `Signature` is the
// signal's handler signature without its final user-data pointer, e.g. `gboolean(GtkWidget*, GdkEvent*)`;
// the callback is checked against it. Returns the handler id.
template <class Signature, class Instance, class Callback>
gulong connect_signal(Instance* instance, const char* signal, Callback callback) {
    using Handler = detail::SignalHandler<Signature>;
    using Stored = std::decay_t<Callback>;
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Handler::template call<Stored>),
                                 new Stored(std::move(callback)), &Handler::template drop<Stored>,
                                 GConnectFlags(0));
}

// A signal handler that ends with this object: connects a typed callback, keeps the handler id and the
// instance (weakly: an instance finalised first is simply left alone), and disconnects in the destructor.
class SignalConnection {
  public:
    SignalConnection() = default;

    template <class Signature, class Instance, class Callback>
    static SignalConnection connect(Instance* instance, const char* signal, Callback callback) {
        return SignalConnection(G_OBJECT(instance),
                                connect_signal<Signature>(instance, signal, std::move(callback)));
    }

    SignalConnection(SignalConnection&& other) noexcept = default;
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        disconnect();
        instance_ = std::move(other.instance_);
        id_ = std::exchange(other.id_, 0);
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!instance_)
            return;
        if (GObjectPtr<GObject> object{static_cast<GObject*>(g_weak_ref_get(instance_.get()))}) {
            if (g_signal_handler_is_connected(object.get(), id_))
                g_signal_handler_disconnect(object.get(), id_);
        }
        instance_.reset();
        id_ = 0;
    }

  private:
    struct ClearWeakRef {
        void operator()(GWeakRef* ref) const {
            g_weak_ref_clear(ref);
            delete ref;
        }
    };

    SignalConnection(GObject* instance, gulong id) : instance_(new GWeakRef{}), id_(id) {
        g_weak_ref_init(instance_.get(), instance);
    }

    std::unique_ptr<GWeakRef, ClearWeakRef> instance_;
    gulong id_ = 0;
};

}  // namespace ardenfell::shell::gtk
