#ifndef MORVANE_FRONTEND_ADDRESS_SANITIZER_H
#define MORVANE_FRONTEND_ADDRESS_SANITIZER_H

// MORVANE_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer (GCC says
// so by a macro, clang by a feature test), else 0: code that hands memory
// to the system behind the heap's back keeps to the heap there, where the
// sanitizer sees it.
#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MORVANE_ADDRESS_SANITIZER
#define MORVANE_ADDRESS_SANITIZER 0
#endif

#endif
