/*
 * Counts locks, system calls and voluntary switches of one thread through thread-local state that
 * a Session switches on and off. Lock calls pass through wrappers that add to a counter and
 * forward to the real function. On x86-64 Linux a blocked system call raises SIGSYS, whose handler
 * counts it and re-issues it from a small assembly range the kernel exempts. begin() zeroes the
 * thread's counters and end() adds them to the session's totals.
 */
#include "RtProbe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
thread_local bool t_countLocks = false;
thread_local uint64_t t_locks = 0;
thread_local uint64_t t_syscalls = 0;
// The dispatch selector: 0 lets system calls through, 1 turns them into SIGSYS.
thread_local volatile char t_selector = 0;

template <typename Fn>
Fn next(const char* name)
{
    // RTLD_NEXT skips this program's own definition and finds the library's; a plain lookup by
    // name could return the wrapper itself and recurse forever.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void countLock()
{
    if (t_countLocks)
        ++t_locks;
}
} // namespace

// --- Lock entry points, interposed for the whole program.
#define TB_INTERPOSE(ret, name, params, args)                         \
    extern "C" ret name params                                        \
    {                                                                 \
        static auto real = next<ret(*) params>(#name);                \
        countLock();                                                  \
        return real args;                                             \
    }

// Each wrapper looks up its real function on the first call and counts before forwarding, so a
// try-lock that fails or a wait that times out still counts as one.
TB_INTERPOSE(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
TB_INTERPOSE(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
TB_INTERPOSE(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
TB_INTERPOSE(int, pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const struct timespec* t), (m, c, t))
TB_INTERPOSE(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
TB_INTERPOSE(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
TB_INTERPOSE(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
TB_INTERPOSE(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
TB_INTERPOSE(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
TB_INTERPOSE(int, sem_wait, (sem_t * s), (s))
TB_INTERPOSE(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TB_INTERPOSE(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
             (c, m, t))
TB_INTERPOSE(int, pthread_cond_clockwait,
             (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
#undef TB_INTERPOSE

#if defined(__x86_64__) && defined(__linux__)
// The only code the kernel lets make system calls while the selector blocks
// them: the re-issue of an intercepted call and the signal return.
extern "C" long tb_probe_syscall6(long nr, long a, long b, long c, long d, long e, long f);
extern "C" void tb_probe_restorer();
extern "C" char tb_probe_text_begin[];
extern "C" char tb_probe_text_end[];
// Shifts the C arguments into the kernel's registers: the number goes to rax, and the fourth
// argument to r10 because the syscall instruction overwrites rcx. The seventh C argument arrives
// on the stack, just above the return address. The restorer sits inside the same range because the
// return from the signal handler is itself a system call, made while the selector may still block.
asm(R"(
    .text
    .p2align 4
    .globl tb_probe_text_begin
    .globl tb_probe_text_end
    .globl tb_probe_syscall6
    .globl tb_probe_restorer
tb_probe_text_begin:
tb_probe_syscall6:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    ret
tb_probe_restorer:
    movq $15, %rax
    syscall
    hlt
tb_probe_text_end:
)");

namespace {
#ifndef PR_SET_SYSCALL_USER_DISPATCH
#define PR_SET_SYSCALL_USER_DISPATCH 59
#endif
constexpr unsigned long kDispatchOff = 0;
constexpr unsigned long kDispatchOn = 1;
constexpr unsigned long kSaRestorer = 0x04000000;

// The kernel's own sigaction layout, so the restorer is ours and lies in
// the permitted range (libc would install its own).
struct KernelSigaction
{
    void (*handler)(int, siginfo_t*, void*);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// Runs on the thread that made the call, with the selector still blocking, so it must not make a
// system call outside the trampoline. Writing the result into the saved rax makes the interrupted
// code see it as the call's own return value.
void onSigsys(int, siginfo_t* info, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* r = uc->uc_mcontext.gregs;
    ++t_syscalls;
    r[REG_RAX] = tb_probe_syscall6(info->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8],
                                   r[REG_R9]);
}

bool installHandler()
{
    KernelSigaction action{};
    action.handler = onSigsys;
    action.flags = SA_SIGINFO | kSaRestorer;
    action.restorer = tb_probe_restorer;
    // Goes through the raw system call because libc's sigaction() would put in its own restorer.
    // The last argument is the size of the mask field in bytes.
    return syscall(SYS_rt_sigaction, SIGSYS, &action, nullptr, sizeof(unsigned long)) == 0;
}

bool enableDispatch()
{
    t_selector = 0;
    const auto begin = reinterpret_cast<unsigned long>(tb_probe_text_begin);
    // The kernel takes the exempt range as a start and a length, not as a start and an end.
    const auto length = reinterpret_cast<unsigned long>(tb_probe_text_end) - begin;
    return prctl(PR_SET_SYSCALL_USER_DISPATCH, kDispatchOn, begin, length, &t_selector) == 0;
}

void disableDispatch()
{
    prctl(PR_SET_SYSCALL_USER_DISPATCH, kDispatchOff, 0, 0, 0);
}
} // namespace

bool rtprobe::syscallCountingAvailable()
{
    static const bool available = [] {
        // The handler serves the whole process but dispatch belongs to a thread, so this trial is
        // undone below and each Session enables dispatch again for its own thread.
        if (!installHandler() || !enableDispatch())
            return false;
        // A call made while blocked must come back counted and answered.
        const uint64_t before = t_syscalls;
        t_selector = 1;
        const pid_t self = pid_t(syscall(SYS_gettid));
        t_selector = 0;
        disableDispatch();
        return t_syscalls == before + 1 && self > 0;
    }();
    return available;
}
#else
namespace {
bool enableDispatch()
{
    return false;
}
void disableDispatch() {}
} // namespace

bool rtprobe::syscallCountingAvailable()
{
    return false;
}
#endif

namespace {
long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}
} // namespace

rtprobe::Session::Session()
{
    // When this is false the selector stays at 0 and the system call total stays 0, which
    // syscallCountingAvailable() tells apart from a real zero.
    m_dispatch = syscallCountingAvailable() && enableDispatch();
}

rtprobe::Session::~Session()
{
    // Unblock first, since the prctl that ends dispatch is a system call too.
    t_selector = 0;
    t_countLocks = false;
    if (m_dispatch)
        disableDispatch();
}

void rtprobe::Session::begin()
{
    m_switchesBefore = voluntarySwitches();
    // Starts each stretch from zero because end() adds the whole counter to the totals: stretches
    // of 3 and 2 locks give 5, where a counter left running would give 3 + 5 = 8.
    t_locks = 0;
    t_syscalls = 0;
    t_countLocks = true;
    if (m_dispatch)
        t_selector = 1;
}

void rtprobe::Session::end()
{
    t_selector = 0;
    t_countLocks = false;
    m_totals.locks += t_locks;
    m_totals.syscalls += t_syscalls;
    // The kernel's figure runs from the thread's start, so only the difference across the stretch
    // is added.
    m_totals.voluntarySwitches += uint64_t(voluntarySwitches() - m_switchesBefore);
}
