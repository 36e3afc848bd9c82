// cairo's run of the peer benchmark: the same pages drawn on a PDF surface whose output
// stream only counts. Each page loads its own image surface from the PNG file (a surface used
// again would be embedded once); cairo deflates the samples at zlib's default level.
#include "peer_common.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace {

cairo_status_t Count(void* closure, const unsigned char*, unsigned int length)
{
    *static_cast<long long*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main()
{
    std::string png = peer::MakePng();
    peer::Clock clock;
    long long bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Count, &bytes, 595, 842);
    cairo_t* c = cairo_create(surface);
    for (int n = 0; n < peer::kPages; n++) {
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        // PDF space has y upwards, cairo's y downwards: the same shapes, mirrored.
        cairo_save(c);
        cairo_set_line_width(c, 1.5);
        cairo_set_source_rgb(c, 0.2, 0.3, 0.4);
        cairo_move_to(c, 10, 842 - 10);
        cairo_line_to(c, 585, 842 - 10);
        cairo_line_to(c, 585, 842 - 832);
        cairo_line_to(c, 10, 842 - 832);
        cairo_close_path(c);
        cairo_stroke(c);
        cairo_set_source_rgb(c, 0.9, 0.8, 0.7);
        cairo_rectangle(c, 50, 842 - (50 + n % 100) - 100, 200, 100);
        cairo_fill(c);
        cairo_set_source_rgb(c, 0.5, 0.5, 0.5);
        cairo_rectangle(c, 300, 842 - 400, 100, 100);
        cairo_fill_preserve(c);
        cairo_set_source_rgb(c, 0.2, 0.3, 0.4);
        cairo_stroke(c);
        cairo_translate(c, 100, 842 - 400 - 256);
        cairo_set_source_surface(c, image, 0, 0);
        cairo_paint(c);
        cairo_restore(c);
        cairo_save(c);
        cairo_restore(c);
        cairo_show_page(c);
        cairo_surface_destroy(image);
    }
    cairo_destroy(c);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return 1;
    return peer::Report(clock.Seconds(), bytes, png);
}
