#pragma once
// Keeps a function out of its callers. For handlers of a recursive walk: inlined into the
// recursive function, their locals would widen the frame of every level.

#if defined(_MSC_VER)
#define RAVLET_NOINLINE __declspec(noinline)
#else
#define RAVLET_NOINLINE __attribute__((noinline))
#endif
