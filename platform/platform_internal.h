// Shared plumbing of the platform layer: the handle table, error translation and text helpers.
// Only the layer's own sources include this header.
#ifndef KESTIN_PLATFORM_INTERNAL_H
#define KESTIN_PLATFORM_INTERNAL_H

#include "win32.h"

#include <memory>
#include <string>

namespace platform {

// Every object a handle stands for derives from this; the table keeps it alive while a handle
// (or a running user, such as a thread) refers to it.
struct Object {
    virtual ~Object() = default;
};

enum class HandleKind { kernel, window, icon, accelerators };

// Adds the object and returns its new handle value.
uintptr_t handle_add(HandleKind kind, std::shared_ptr<Object> object);
// The object behind a handle, when the handle is of that kind; else null.
std::shared_ptr<Object> handle_get(HandleKind kind, uintptr_t value);
// Removes the handle and returns what it stood for (null when it was not there).
std::shared_ptr<Object> handle_remove(HandleKind kind, uintptr_t value);

template <class T>
std::shared_ptr<T> handle_object(HandleKind kind, const void* handle)
{
    return std::dynamic_pointer_cast<T>(handle_get(kind, reinterpret_cast<uintptr_t>(handle)));
}

// The Windows error for an errno value.
DWORD error_from_errno(int err);
// Sets the last error from errno and returns FALSE, for the common failure path.
BOOL fail_errno();
BOOL fail(DWORD error);

// Text conversion with replacement of ill-formed input (U+FFFD).
std::string utf16_to_utf8(const char16_t* text, size_t length);
std::string utf16_to_utf8(const char16_t* text);
std::u16string utf8_to_utf16(const char* text, size_t length);
std::u16string utf8_to_utf16(const char* text);
// The exact UTF-8 form of a UTF-16 path; false when it holds an unpaired surrogate, which has
// none (a replacement character would name another file).
bool path_to_utf8(const char16_t* path, std::string* out);

// The host path of a Windows path (the one mapping); false when it has none.
bool map_path(const std::string& windowsPath, std::string* hostPath);

// The Windows file time (100 ns units from 1601) of a host time.
FILETIME file_time_of(int64_t seconds, uint32_t nanoseconds);

// Pseudo instance handle passed to WinMain.
HINSTANCE program_instance();

}  // namespace platform

#endif  // KESTIN_PLATFORM_INTERNAL_H
