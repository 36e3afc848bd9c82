// The resource registry and the calls that load from it: icons, accelerator tables, strings.
#include "ui_internal.h"

#include <map>

namespace platform {
namespace {

// An icon handle's object holds only the registered id and the size chosen at load time, copied
// out by icon_info; no pixels are kept.
struct Icon : Object {
    IconInfo info;
};

// A loaded table keeps its own copy of the entries, so registering the id again later does not
// change a handle already given out.
struct AcceleratorTable : Object {
    std::vector<ACCEL> entries;
};

// Every registered resource, by id, with each map guarded by mutex; registering an id that is
// already there replaces its entry.
struct Registry {
    std::mutex mutex;
    std::map<int, DialogTemplate> dialogs;
    std::map<int, IconResource> icons;
    std::map<int, std::vector<ACCEL>> accelerators;
    std::map<int, HACCEL> loaded_accelerators;  // a table loads once, as on Windows
    std::map<UINT, std::u16string> strings;
};

// Allocated on first use and never deleted, so the registry stays usable during static
// destruction; the local static's initialisation runs once even with several threads.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

// Turns a resource name into its numeric id. A pointer value below 0x10000 (MAKEINTRESOURCE) is
// the id itself, and text of the form "#digits" is read in decimal, so "#42" gives 42. Null, plain
// names such as "MAIN", a lone "#" and any non-digit give no id.
template <class C>
std::optional<int> parse_id(const C* name)
{
    if (!name)
        return std::nullopt;
    if (IS_INTRESOURCE(name))
        return static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if (name[0] != C('#') || !name[1])
        return std::nullopt;  // only numbered resources are registered
    int id = 0;
    for (const C* p = name + 1; *p; ++p) {
        // Checked before each digit is added, so id never gets near int overflow however long the
        // text is.
        if (*p < C('0') || *p > C('9') || id > 0xFFFF)
            return std::nullopt;
        id = id * 10 + (*p - C('0'));
    }
    return id;
}

// Makes a fresh icon handle on each call, even for the same id, so every load needs its own
// DestroyIcon. Only IMAGE_ICON is offered; any other type fails with
// ERROR_RESOURCE_TYPE_NOT_FOUND.
HANDLE load_icon(std::optional<int> id, UINT type, int cx, int cy, UINT flags)
{
    if (type != IMAGE_ICON) {
        fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // The resource is copied while the lock is held, so the handle is made after the lock is
    // released.
    IconResource resource;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = id ? r.icons.find(*id) : r.icons.end();
        if (it == r.icons.end()) {
            fail(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        resource = it->second;
    }
    auto icon = std::make_shared<Icon>();
    // id holds a value here, because an empty one fails the lookup above.
    icon->info.resource = *id;
    // A size of 0 means the image's own size, or the system size with LR_DEFAULTSIZE.
    icon->info.cx = cx ? cx : (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON)
                                                       : resource.width;
    // Each axis is chosen on its own: cx 32 and cy 0 without LR_DEFAULTSIZE give 32 wide and the
    // resource's own height.
    icon->info.cy = cy ? cy : (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON)
                                                       : resource.height;
    return reinterpret_cast<HANDLE>(handle_add(HandleKind::icon, icon));
}

// One handle per id. The first load makes it and records it in loaded_accelerators, and later
// loads return that same handle until the id is registered again. The whole call holds the
// registry lock, so two threads loading at once get one handle.
HACCEL load_accelerators(std::optional<int> id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = id ? r.accelerators.find(*id) : r.accelerators.end();
    if (it == r.accelerators.end()) {
        fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto loaded = r.loaded_accelerators.find(*id);
    if (loaded != r.loaded_accelerators.end())
        return loaded->second;
    auto table = std::make_shared<AcceleratorTable>();
    table->entries = it->second;
    HACCEL handle = reinterpret_cast<HACCEL>(handle_add(HandleKind::accelerators, table));
    r.loaded_accelerators[*id] = handle;
    return handle;
}

// Copies the text out under the lock. When stable is asked for, it points at the registry's own
// string, which stays in place only until the same id is registered again.
bool find_string(UINT id, std::u16string* text, const char16_t** stable = nullptr)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.strings.find(id);
    if (it == r.strings.end())
        return false;
    *text = it->second;
    if (stable)
        *stable = it->second.c_str();
    return true;
}

}  // namespace

std::optional<int> resource_id(LPCWSTR name)
{
    return parse_id(name);
}

std::optional<int> resource_id(LPCSTR name)
{
    return parse_id(name);
}

bool find_dialog_template(int id, DialogTemplate* dialog)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.dialogs.find(id);
    if (it == r.dialogs.end())
        return false;
    *dialog = it->second;
    return true;
}

// False for any value that is not a live icon handle, a destroyed one included.
bool icon_info(HICON icon, IconInfo* info)
{
    auto object = handle_object<Icon>(HandleKind::icon, icon);
    if (!object)
        return false;
    *info = object->info;
    return true;
}

// The accelerator entries behind a loaded table.
bool accelerator_entries(HACCEL table, std::vector<ACCEL>* entries)
{
    // The entries are copied, so the caller's vector does not depend on the table.
    auto object = handle_object<AcceleratorTable>(HandleKind::accelerators, table);
    if (!object)
        return false;
    *entries = object->entries;
    return true;
}

}  // namespace platform

using namespace platform;

// Registering replaces any template of the same id; later lookups copy out the new one.
void platform_register_dialog(int id, const DialogTemplate& dialog)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.dialogs[id] = dialog;
}

void platform_register_icon(int id, const IconResource& icon)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.icons[id] = icon;
}

void platform_register_accelerators(int id, const std::vector<ACCEL>& table)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Handles already loaded keep the old entries, because each table holds its own copy.
    r.accelerators[id] = table;
    r.loaded_accelerators.erase(id);  // the next load sees the new table
}

void platform_register_string(UINT id, const std::u16string& text)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.strings[id] = text;
}

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    return load_icon(resource_id(name), type, cx, cy, flags);
}

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    return load_icon(resource_id(name), type, cx, cy, flags);
}

HICON LoadIconW(HINSTANCE, LPCWSTR name)
{
    return static_cast<HICON>(load_icon(resource_id(name), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    return static_cast<HICON>(load_icon(resource_id(name), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

// Only icon handles are removed: any other value, or an icon already destroyed, fails with
// ERROR_INVALID_ICON_HANDLE.
BOOL DestroyIcon(HICON icon)
{
    if (!handle_remove(HandleKind::icon, reinterpret_cast<uintptr_t>(icon)))
        return fail(ERROR_INVALID_ICON_HANDLE);
    return TRUE;
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    return load_accelerators(resource_id(name));
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    return load_accelerators(resource_id(name));
}

// Copies at most bufferMax - 1 units and the 0, and returns the count copied: 10 units of text
// with bufferMax 4 give 3 units and 3. A missing id gives 0 with ERROR_RESOURCE_NAME_NOT_FOUND,
// and a null buffer gives 0 with ERROR_INVALID_PARAMETER.
int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax)
{
    std::u16string text;
    const char16_t* stable = nullptr;
    if (!buffer || bufferMax < 0 || !find_string(id, &text, &stable)) {
        fail(buffer ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // buffer is then taken as the address of a pointer. It gets the registry's text in place, and
    // the returned count is that text's length.
    if (bufferMax == 0) {  // the caller wants a pointer to the resource itself
        *reinterpret_cast<const char16_t**>(buffer) = stable;
        return static_cast<int>(text.size());
    }
    size_t n = text.size() < size_t(bufferMax) ? text.size() : size_t(bufferMax) - 1;
    std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

// The text becomes UTF-8 before it is cut, so bufferMax counts bytes, not units. bufferMax 0 is
// refused here, since only UTF-16 text is stored and there is no 8-bit text to point at.
int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int bufferMax)
{
    std::u16string text;
    if (!buffer || bufferMax <= 0 || !find_string(id, &text)) {
        fail(buffer && bufferMax > 0 ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string narrow = utf16_to_utf8(text.c_str(), text.size());
    size_t n = narrow.size() < size_t(bufferMax) ? narrow.size() : size_t(bufferMax) - 1;
    // Steps back over continuation bytes (10xxxxxx) only when the text was cut. "aé" is 61 C3 A9,
    // and bufferMax 3 gives n 2; A9 there is a continuation byte, so n drops to 1 and only "a" is
    // copied.
    while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80)
        --n;  // never cut a character in two
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
