/*
 * Ties the release of GLib memory, errors and object references to std::unique_ptr, so that
 * leaving a scope early still releases them. An owner takes over a reference or allocation the
 * caller already holds and adds none.
 */
#pragma once
// Move-only owners for GLib and GObject handles.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace vantorel::platform::linux_backend {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const noexcept {
        if (error != nullptr) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace vantorel::platform::linux_backend
