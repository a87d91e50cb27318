#include "macros/PasStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <exception>

namespace qm::pas {

namespace {

constexpr size_t kStackSize = size_t(512) << 20;  // address space only; pages come as touched
constexpr size_t kGuardSize = 64 << 10;
constexpr size_t kMargin = 256 << 10;  // left free below the limit for built-ins and the C library

struct TStack {
    char* Base = nullptr;
    bool Tried = false;
    ~TStack() {
        if (Base) munmap(Base, kStackSize);
    }
    char* Get() {
        if (!Tried) {
            Tried = true;
            void* p = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
            if (p != MAP_FAILED) {
                Base = static_cast<char*>(p);
                mprotect(Base, kGuardSize, PROT_NONE);  // an overrun faults instead of corrupting
            }
        }
        return Base;
    }
};

struct TTask {
    const std::function<void(const char*)>* Fn = nullptr;
    const char* Limit = nullptr;
    std::exception_ptr Error;
    ucontext_t Caller{}, Callee{};
};

thread_local TStack tStack;
thread_local TTask* tTask = nullptr;
thread_local const char* tLimit = nullptr;  // set while running on the large stack

void Trampoline() {
    TTask* t = tTask;
    try {
        (*t->Fn)(t->Limit);
    } catch (...) {
        t->Error = std::current_exception();
    }
}  // returning resumes the caller through uc_link

// The limit of the thread's own stack, for when no large stack can be had.
const char* ThreadStackLimit() {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return addr ? static_cast<const char*>(addr) + kMargin + kGuardSize : nullptr;
}

}  // namespace

#ifdef QUILLMERE_MACRO_STACK_THREAD
// Sanitizers cannot follow a switch of stacks within a thread; this build runs
// macro code on a thread of its own whose stack has the same size.
namespace {
struct TThreadTask {
    const std::function<void(const char*)>* Fn = nullptr;
    std::exception_ptr Error;
};
void* ThreadMain(void* arg) {
    auto* t = static_cast<TThreadTask*>(arg);
    tLimit = ThreadStackLimit();
    try {
        (*t->Fn)(tLimit);
    } catch (...) {
        t->Error = std::current_exception();
    }
    tLimit = nullptr;
    return nullptr;
}
}  // namespace
#endif

void RunOnLargeStack(const std::function<void(const char* stackLimit)>& fn) {
    if (tLimit) {
        fn(tLimit);
        return;
    }
#ifdef QUILLMERE_MACRO_STACK_THREAD
    {
        TThreadTask task;
        task.Fn = &fn;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStackSize);
        pthread_attr_setguardsize(&attr, kGuardSize);
        pthread_t thread;
        const bool started = pthread_create(&thread, &attr, ThreadMain, &task) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            pthread_join(thread, nullptr);
            if (task.Error) std::rethrow_exception(task.Error);
            return;
        }
    }
#endif
    char* base = tStack.Get();
    if (!base) {
        fn(ThreadStackLimit());
        return;
    }
    TTask task;
    task.Fn = &fn;
    task.Limit = base + kGuardSize + kMargin;
    getcontext(&task.Callee);
    task.Callee.uc_stack.ss_sp = base;
    task.Callee.uc_stack.ss_size = kStackSize;
    task.Callee.uc_link = &task.Caller;
    makecontext(&task.Callee, Trampoline, 0);
    TTask* savedTask = tTask;
    tTask = &task;
    tLimit = task.Limit;
    swapcontext(&task.Caller, &task.Callee);
    tLimit = nullptr;
    tTask = savedTask;
    if (task.Error) std::rethrow_exception(task.Error);
}

}  // namespace qm::pas
