// Symbol visibility of the base library: everything in kivbase is hidden unless marked.
#pragma once

#if defined(_WIN32)
#if defined(KIVBASE_BUILDING)
#define KIVBASE_API __declspec(dllexport)
#else
#define KIVBASE_API __declspec(dllimport)
#endif
#else
#define KIVBASE_API __attribute__((visibility("default")))
#endif
