// cairo, opened when a document is first drawn rather than when the program starts: loading
// it with pixman, fontconfig, freetype and the X libraries it needs took some 3 ms of every
// run, most of which never draw a document. The cairo functions that document_canvas.cpp
// calls are defined here under their own names and forward to the library's. Without the
// library a surface is null and its status an error whose text says so, which the canvas
// reports as it reports any surface cairo refused.
#include <cairo-svg.h>
#include <cairo.h>
#include <dlfcn.h>

namespace {

void* cairo_library() {
    static void* handle = dlopen(ZV_CAIRO_SONAME, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

void* cairo_symbol(const char* name) {
    void* handle = cairo_library();
    return handle ? dlsym(handle, name) : nullptr;
}

// What a status call answers without the library.
constexpr cairo_status_t NO_LIBRARY = CAIRO_STATUS_DEVICE_ERROR;

}  // namespace

// One forwarding function: `name` with its parameter list, the arguments it passes on and what
// it returns when the library cannot be opened.
#define ZV_CAIRO_FORWARD(result, fallback, name, parameters, arguments)               \
    extern "C" result name parameters {                                               \
        using Result = result;                                                        \
        using Function = decltype(&::name);                                           \
        static const auto function = reinterpret_cast<Function>(cairo_symbol(#name)); \
        if (!function) return Result(fallback);                                       \
        return function arguments;                                                    \
    }
#define ZV_CAIRO_CALL(name, parameters, arguments) \
    ZV_CAIRO_FORWARD(void, , name, parameters, arguments)

ZV_CAIRO_FORWARD(cairo_surface_t*, nullptr, cairo_image_surface_create,
                 (cairo_format_t format, int width, int height), (format, width, height))
ZV_CAIRO_FORWARD(cairo_surface_t*, nullptr, cairo_svg_surface_create_for_stream,
                 (cairo_write_func_t write, void* closure, double width, double height),
                 (write, closure, width, height))
ZV_CAIRO_CALL(cairo_svg_surface_set_document_unit,
              (cairo_surface_t * surface, cairo_svg_unit_t unit), (surface, unit))
ZV_CAIRO_FORWARD(cairo_status_t, NO_LIBRARY, cairo_surface_status, (cairo_surface_t * surface),
                 (surface))
ZV_CAIRO_CALL(cairo_surface_flush, (cairo_surface_t * surface), (surface))
ZV_CAIRO_CALL(cairo_surface_finish, (cairo_surface_t * surface), (surface))
ZV_CAIRO_CALL(cairo_surface_destroy, (cairo_surface_t * surface), (surface))
ZV_CAIRO_FORWARD(cairo_status_t, NO_LIBRARY, cairo_surface_write_to_png_stream,
                 (cairo_surface_t * surface, cairo_write_func_t write, void* closure),
                 (surface, write, closure))

ZV_CAIRO_FORWARD(cairo_t*, nullptr, cairo_create, (cairo_surface_t * target), (target))
ZV_CAIRO_CALL(cairo_destroy, (cairo_t * cr), (cr))
ZV_CAIRO_FORWARD(cairo_status_t, NO_LIBRARY, cairo_status, (cairo_t * cr), (cr))
ZV_CAIRO_FORWARD(const char*, "the cairo library " ZV_CAIRO_SONAME " cannot be loaded",
                 cairo_status_to_string, (cairo_status_t status), (status))
ZV_CAIRO_CALL(cairo_scale, (cairo_t * cr, double sx, double sy), (cr, sx, sy))
ZV_CAIRO_CALL(cairo_translate, (cairo_t * cr, double tx, double ty), (cr, tx, ty))
ZV_CAIRO_CALL(cairo_set_antialias, (cairo_t * cr, cairo_antialias_t antialias), (cr, antialias))
ZV_CAIRO_CALL(cairo_set_line_cap, (cairo_t * cr, cairo_line_cap_t cap), (cr, cap))
ZV_CAIRO_CALL(cairo_set_line_join, (cairo_t * cr, cairo_line_join_t join), (cr, join))
ZV_CAIRO_CALL(cairo_set_line_width, (cairo_t * cr, double width), (cr, width))
ZV_CAIRO_CALL(cairo_set_source_rgb, (cairo_t * cr, double red, double green, double blue),
              (cr, red, green, blue))
ZV_CAIRO_CALL(cairo_paint, (cairo_t * cr), (cr))
ZV_CAIRO_CALL(cairo_move_to, (cairo_t * cr, double x, double y), (cr, x, y))
ZV_CAIRO_CALL(cairo_line_to, (cairo_t * cr, double x, double y), (cr, x, y))
ZV_CAIRO_CALL(cairo_stroke, (cairo_t * cr), (cr))
ZV_CAIRO_CALL(cairo_show_page, (cairo_t * cr), (cr))
