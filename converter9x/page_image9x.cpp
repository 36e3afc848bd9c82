// kestin9x's build of the page preparation: the shared preparation in its 8-bit build, with
// the prepared images named by the tick count alone.
#include "Kestin9x.h"

int prepare_page_image_9x(PageImageA* image)
{
    PageReport report = prepare_page_image_checked(image, INVALID_HANDLE_VALUE, kKestin9xPageRules);
    return report.outcome == PageOutcome::prepared ? 1 : 0;
}
