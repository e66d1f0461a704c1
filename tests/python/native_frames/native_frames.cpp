// Writes the native frames of the thread a signal lands on to stderr, then
// hands the signal to the handler installed before (the interpreter's fault
// handler, which adds the Python frames and ends the process on a crash).
// Each frame is written as its object file and the offset in it: the reader
// names the functions with addr2line, since a release build's functions are
// in its symbol table but not in the dynamic one that dladdr reads.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGUSR1};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction previous[kSignalCount];

// Formatting by hand: no stdio inside a signal handler.
struct Line {
    char text[768];
    std::size_t size = 0;
    void add(const char* s) {
        for (; *s && size + 1 < sizeof(text); ++s) text[size++] = *s;
    }
    void add_hex(uintptr_t value) {
        char digits[2 + 2 * sizeof(value) + 1] = "0x";
        int n = 2;
        for (int shift = 8 * sizeof(value) - 4; shift >= 0; shift -= 4) {
            const unsigned d = (value >> shift) & 0xf;
            if (n > 2 || d || shift == 0) digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        }
        digits[n] = '\0';
        add(digits);
    }
    void write_out() {
        text[size++] = '\n';
        const ssize_t ignored = write(STDERR_FILENO, text, size);
        (void)ignored;
    }
};

// Where the signal stopped the thread, or 0 where this platform's context is
// not read here.
uintptr_t stopped_at(const void* context) {
    const ucontext_t* u = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(u->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(u->uc_mcontext.pc);
#else
    (void)u;
    return 0;
#endif
}

// The frames from the one the signal stopped (so that the first is where it
// stopped and the others are return addresses), else all but this handler's.
void write_frames(const void* context) {
    Line head;
    head.add("Native frames (most recent call first):");
    head.write_out();
    void* frames[64];
    const int count = backtrace(frames, 64);
    const uintptr_t stopped = stopped_at(context);
    int first = 1;
    for (int i = 1; i < count; ++i)
        if (reinterpret_cast<uintptr_t>(frames[i]) == stopped) first = i;
    for (int i = first; i < count; ++i) {
        Line line;
        line.add("  ");
        Dl_info info{};
        const uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        if (dladdr(frames[i], &info) && info.dli_fname && info.dli_fname[0] && info.dli_fbase) {
            line.add_hex(address - reinterpret_cast<uintptr_t>(info.dli_fbase));
            line.add(" in ");
            line.add(info.dli_fname);
        } else {
            line.add_hex(address);
            line.add(" in ?");
        }
        line.write_out();
    }
}

void on_signal(int signal, siginfo_t* info, void* context) {
    int slot = 0;
    while (slot < kSignalCount && kSignals[slot] != signal) ++slot;
    write_frames(context);
    const struct sigaction& before = previous[slot];
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL) {
        before.sa_handler(signal);
    } else if (before.sa_handler == SIG_DFL && signal != SIGUSR1) {
        // Delivered once this handler returns (the signal is blocked here).
        sigaction(signal, &before, nullptr);
        raise(signal);
    }
}

// Not exported, so that only the reader's naming finds it.
__attribute__((noinline)) void write_through(volatile int* address) { *address = 1; }

}  // namespace

// Installs the handler of crashes and SIGUSR1 over the ones present; 0 on
// success.
extern "C" __attribute__((visibility("default"))) int tarn_native_frames_install() {
    // backtrace() loads its unwinder on first use, which allocates: done here,
    // not in a signal handler.
    void* warm[1];
    backtrace(warm, 1);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(kSignals[i], &action, &previous[i]) != 0) return -1;
    }
    return 0;
}

// Writes through `address`: a crash in a function of this library, for the
// test of the frames.
extern "C" __attribute__((visibility("default"))) void tarn_native_frames_write_through(void* address) {
    write_through(static_cast<volatile int*>(address));
}
