// Where the state of the loader's engine and allocator lives. Natively each thread has its own,
// so that the packer runs one press engine per worker thread. The Win32 loader runs one engine on
// one thread, and mingw's emulated thread-local storage would cost it a call at every access:
// there the same state is plain static storage; ostrel-pack.exe, which runs an engine per worker
// thread, builds the core with OSTREL_STATE_PER_THREAD for mingw's thread-local storage.
// constinit: the state is constant-initialised, so that an access from another file needs no
// check for a thread's first use. local-exec: the layers are static libraries of the programs
// that use them, so an address is the thread pointer plus a constant, with no load through the
// GOT (whose relaxation by the linker also defeats the sanitizers' null checks).
#pragma once

#if defined(_WIN32) && defined(OSTREL_STATE_PER_THREAD)
#define PER_THREAD constinit thread_local
#elif defined(_WIN32)
#define PER_THREAD
#else
#define PER_THREAD constinit thread_local __attribute__((tls_model("local-exec")))
#endif
