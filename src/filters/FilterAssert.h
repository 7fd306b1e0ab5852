// Checks of what code inside the filters promises its callees (the sizes a kernel needs, a
// column table's invariants): a failed one is a programmer error and stops the program with the
// condition and its place. Active in Debug builds and in sanitizer and fuzz builds (HALVIK_ASSERTS);
// Release builds compile them away.
#pragma once

#if !defined(NDEBUG) || defined(HALVIK_ASSERTS)
#define HALVIK_ASSERTS_ACTIVE 1
#define HALVIK_ASSERT(Condition) ((Condition) ? void(0) : ::halvik::AssertionFailed(#Condition, __FILE__, __LINE__))
#else
#define HALVIK_ASSERTS_ACTIVE 0
#define HALVIK_ASSERT(Condition) ((void)sizeof(!(Condition)))
#endif

namespace halvik {

// Says which condition failed where, on stderr, and aborts. Out of line and compiled for the
// baseline processor, so that the kernel sets can call it without sharing inline code.
[[noreturn]] void AssertionFailed(const char* Condition, const char* File, int Line);

}  // namespace halvik
