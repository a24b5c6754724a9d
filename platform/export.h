// Symbol visibility for the platform library. Everything else is hidden.
#pragma once

#if defined(_WIN32)
// The DLL exports what it defines; its users import it.
#if defined(QUORVANE_PLATFORM_BUILD)
#define PLATFORM_API __declspec(dllexport)
#else
#define PLATFORM_API __declspec(dllimport)
#endif
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif

// The entry points of the product's own libraries (the engine's exports, the
// plug-in's Dll* functions): visible symbols in an ELF build; in a DLL the
// library's .def file exports them by name, undecorated.
#if defined(_WIN32)
#define QUORVANE_ENTRY_POINT
#else
#define QUORVANE_ENTRY_POINT __attribute__((visibility("default")))
#endif
