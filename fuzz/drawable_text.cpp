#include "platform/win/gui/KwDeviceContext.h"
#include "platform/win/gui/KwDrawableText.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Fontconfig keeps its caches to the end of the process, as in the tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Whatever bytes a name holds, its drawable form is UTF-8 that Cairo accepts, reads as many characters as the
// bytes did, stays as it is when read again, and drawing it leaves the context sound.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string drawable = kwDrawableUtf8(bytes);
    if (kwTextCharacterCount(bytes) != kwTextCharacterCount(drawable) || kwDrawableUtf8(drawable) != drawable ||
        drawable.empty() != bytes.empty())
        std::abort();
    static KwPixelSurface surface(64, 16);
    static KwDeviceContext dc(&surface);
    const std::string terminated(drawable.substr(0, drawable.find('\0')));
    // The context is sound on entry, so textOut keeps it; its status afterwards is the text's own.
    cairo_t* cr = dc.cairo();
    cairo_text_extents_t extents;
    cairo_text_extents(cr, terminated.c_str(), &extents);
    dc.textOut(0, 0, bytes.data(), bytes.size());
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        std::abort();
    return 0;
}
