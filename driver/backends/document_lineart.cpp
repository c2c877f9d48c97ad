// The line art writer. See document_lineart.h.
//
// Bytes pass through two buffers: the content stream's operators collect in `content`; for
// PDF they are deflated (zlib, fastest level) into `out`, for PostScript copied there; `out`
// goes to the sink whenever it fills. Memory stays the same whatever the size of the drawing.
// The PDF's objects are written in order and their offsets kept for the cross-reference
// table; the content stream's length is an indirect object written after the stream.
#include "driver/backends/document_lineart.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zv::driver {

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 16;
// Keeps a PostScript path within what printers' interpreters take (Level 2 limits paths to
// about 1500 points); with round joins and caps the seams do not show.
constexpr int PS_POINTS_PER_PATH = 1000;
// PDF objects: catalogue, page tree, page, content stream, its length.
constexpr int PDF_OBJECTS = 5;
// The message cairo gives for the same failure, so that every format reports it alike.
constexpr const char* WRITE_ERROR = "error while writing to output stream";

}  // namespace

struct LineArtWriter {
    DocumentFormat format;
    DocumentSink sink;
    void* closure;
    bool failed = false;
    std::string error;
    std::unique_ptr<unsigned char[]> out{new unsigned char[BUFFER_SIZE]};
    std::size_t out_used = 0;
    std::size_t written = 0;  // bytes of the file so far, buffered ones included
    std::unique_ptr<char[]> content{new char[BUFFER_SIZE]};
    std::size_t content_used = 0;
    z_stream z{};
    bool deflating = false;
    std::size_t stream_start = 0;
    std::size_t object_offset[PDF_OBJECTS + 1] = {};
    int path_points = 0;
    double last_x = 0, last_y = 0;  // the open path's end (a PS path goes on from there)
};

namespace {

void flush_out(LineArtWriter& w) {
    if (w.out_used == 0) return;
    if (!w.failed && !w.sink(w.closure, w.out.get(), w.out_used)) {
        w.failed = true;
        w.error = WRITE_ERROR;
    }
    w.out_used = 0;
}

// Bytes of the file itself (headers, objects, uncompressed content).
void emit(LineArtWriter& w, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    w.written += n;
    while (n > 0) {
        std::size_t room = BUFFER_SIZE - w.out_used;
        std::size_t part = n < room ? n : room;
        std::memcpy(w.out.get() + w.out_used, p, part);
        w.out_used += part;
        p += part;
        n -= part;
        if (w.out_used == BUFFER_SIZE) flush_out(w);
    }
}

void emit(LineArtWriter& w, const char* text) {
    emit(w, text, std::strlen(text));
}

// Runs the deflater over `content` (or just finishes it) into `out`.
void deflate_content(LineArtWriter& w, int flush) {
    w.z.next_in = reinterpret_cast<Bytef*>(w.content.get());
    w.z.avail_in = static_cast<uInt>(w.content_used);
    for (;;) {
        w.z.next_out = w.out.get() + w.out_used;
        w.z.avail_out = static_cast<uInt>(BUFFER_SIZE - w.out_used);
        int status = ::deflate(&w.z, flush);
        std::size_t produced = BUFFER_SIZE - w.out_used - w.z.avail_out;
        w.out_used += produced;
        w.written += produced;
        if (status == Z_STREAM_ERROR) {
            if (!w.failed) w.error = "compression failed";
            w.failed = true;
            break;
        }
        if (w.out_used == BUFFER_SIZE) {
            flush_out(w);
            continue;
        }
        if (flush == Z_FINISH ? status == Z_STREAM_END : w.z.avail_in == 0) break;
    }
    w.content_used = 0;
}

void flush_content(LineArtWriter& w) {
    if (w.content_used == 0) return;
    if (w.format == DocumentFormat::PDF) {
        deflate_content(w, Z_NO_FLUSH);
    } else {
        emit(w, w.content.get(), w.content_used);
        w.content_used = 0;
    }
}

// Room for one operator of at most 64 characters.
char* content_room(LineArtWriter& w) {
    if (BUFFER_SIZE - w.content_used < 64) flush_content(w);
    return w.content.get() + w.content_used;
}

// A coordinate: plot units are integers, printed as such; anything else with three decimals.
char* put_number(char* p, double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e9) {
        long n = static_cast<long>(v);
        if (n < 0) {
            *p++ = '-';
            n = -n;
        }
        char digits[12];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (k > 0) *p++ = digits[--k];
        return p;
    }
    int n = std::snprintf(p, 32, "%.3f", v);
    return p + (n > 0 ? n : 0);
}

void point_operator(LineArtWriter& w, double x, double y, char op) {
    char* start = content_room(w);
    char* p = put_number(start, x);
    *p++ = ' ';
    p = put_number(p, y);
    *p++ = ' ';
    *p++ = op;
    *p++ = '\n';
    w.content_used += static_cast<std::size_t>(p - start);
}

void text_operator(LineArtWriter& w, const char* text) {
    std::size_t n = std::strlen(text);
    char* p = content_room(w);
    std::memcpy(p, text, n);
    w.content_used += n;
}

void begin_object(LineArtWriter& w, int number) {
    w.object_offset[number] = w.written;
    char line[32];
    std::snprintf(line, sizeof line, "%d 0 obj\n", number);
    emit(w, line);
}

void pdf_header(LineArtWriter& w, double width, double height) {
    emit(w, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    begin_object(w, 1);
    emit(w, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin_object(w, 2);
    emit(w, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    begin_object(w, 3);
    char page[200];
    std::snprintf(page, sizeof page,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Contents 4 0 R "
                  "/Resources << >> >>\nendobj\n",
                  width, height);
    emit(w, page);
    begin_object(w, 4);
    emit(w, "<< /Length 5 0 R /Filter /FlateDecode >>\nstream\n");
    w.stream_start = w.written;
}

void pdf_trailer(LineArtWriter& w) {
    std::size_t length = w.written - w.stream_start;
    emit(w, "\nendstream\nendobj\n");
    begin_object(w, 5);
    char text[64];
    std::snprintf(text, sizeof text, "%zu\nendobj\n", length);
    emit(w, text);
    std::size_t xref = w.written;
    std::snprintf(text, sizeof text, "xref\n0 %d\n0000000000 65535 f \n", PDF_OBJECTS + 1);
    emit(w, text);
    for (int i = 1; i <= PDF_OBJECTS; ++i) {
        std::snprintf(text, sizeof text, "%010zu 00000 n \n", w.object_offset[i]);
        emit(w, text);
    }
    std::snprintf(text, sizeof text,
                  "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n", PDF_OBJECTS + 1,
                  xref);
    emit(w, text);
}

void ps_header(LineArtWriter& w, double width, double height) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%%!PS-Adobe-3.0\n"
                  "%%%%Creator: KARTOS\n"
                  "%%%%BoundingBox: 0 0 %ld %ld\n"
                  "%%%%HiResBoundingBox: 0 0 %.2f %.2f\n"
                  "%%%%DocumentMedia: Plain %.2f %.2f 0 () ()\n"
                  "%%%%LanguageLevel: 2\n"
                  "%%%%Pages: 1\n"
                  "%%%%EndComments\n"
                  "%%%%BeginProlog\n"
                  "/m {moveto} bind def /l {lineto} bind def /S {stroke} bind def\n"
                  "/c {setrgbcolor} bind def /w {setlinewidth} bind def\n"
                  "%%%%EndProlog\n"
                  "%%%%BeginSetup\n"
                  "%%%%BeginFeature: *PageSize Plain\n"
                  "<< /PageSize [%.2f %.2f] >> setpagedevice\n"
                  "%%%%EndFeature\n"
                  "%%%%EndSetup\n"
                  "%%%%Page: 1 1\n",
                  std::lround(std::ceil(width)), std::lround(std::ceil(height)), width, height,
                  width, height, width, height);
    emit(w, text);
}

}  // namespace

LineArtWriter* lineart_open(DocumentFormat format, double width_pt, double height_pt, double scale,
                            double origin_x_pt, double origin_y_pt, DocumentSink sink,
                            void* closure, std::string& error) {
    if (format != DocumentFormat::PDF && format != DocumentFormat::PS) {
        error = "not a line art format";
        return nullptr;
    }
    auto w = std::make_unique<LineArtWriter>();
    w->format = format;
    w->sink = sink;
    w->closure = closure;
    char text[200];
    if (format == DocumentFormat::PDF) {
        if (::deflateInit(&w->z, Z_BEST_SPEED) != Z_OK) {
            error = "out of memory";
            return nullptr;
        }
        w->deflating = true;
        pdf_header(*w, width_pt, height_pt);
        // A white page, then plot units onto it with round caps and joins.
        std::snprintf(text, sizeof text,
                      "1 1 1 rg 0 0 %.2f %.2f re f\n%.6f 0 0 %.6f %.4f %.4f cm 1 J 1 j\n", width_pt,
                      height_pt, scale, scale, origin_x_pt, origin_y_pt);
    } else {
        ps_header(*w, width_pt, height_pt);
        std::snprintf(text, sizeof text,
                      "save\n[%.6f 0 0 %.6f %.4f %.4f] concat 1 setlinecap 1 setlinejoin\n", scale,
                      scale, origin_x_pt, origin_y_pt);
    }
    text_operator(*w, text);
    return w.release();
}

void lineart_style(LineArtWriter* w, int red, int green, int blue, double width) {
    char text[96];
    // PDF's RG and w; the PostScript prolog defines c and w.
    std::snprintf(text, sizeof text, "%.4g %.4g %.4g %s %.4f w\n", red / 255.0, green / 255.0,
                  blue / 255.0, w->format == DocumentFormat::PDF ? "RG" : "c", width);
    text_operator(*w, text);
}

void lineart_move(LineArtWriter* w, double x, double y) {
    point_operator(*w, x, y, 'm');
    w->path_points = 1;
    w->last_x = x;
    w->last_y = y;
}

void lineart_line(LineArtWriter* w, double x, double y) {
    if (w->format == DocumentFormat::PS && w->path_points >= PS_POINTS_PER_PATH) {
        text_operator(*w, "S\n");
        lineart_move(w, w->last_x, w->last_y);
    }
    point_operator(*w, x, y, 'l');
    ++w->path_points;
    w->last_x = x;
    w->last_y = y;
}

void lineart_stroke(LineArtWriter* w) {
    text_operator(*w, "S\n");
    w->path_points = 0;
}

bool lineart_close(LineArtWriter* writer, std::string& error) {
    std::unique_ptr<LineArtWriter> w(writer);
    if (w->format == DocumentFormat::PDF) {
        deflate_content(*w, Z_FINISH);
        ::deflateEnd(&w->z);
        pdf_trailer(*w);
    } else {
        text_operator(*w, "restore\nshowpage\n%%Trailer\n%%EOF\n");
        flush_content(*w);
    }
    flush_out(*w);
    if (w->failed) {
        error = w->error;
        return false;
    }
    return true;
}

}  // namespace zv::driver
