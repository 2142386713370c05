/* Preloaded into the emulated i386 Wine processes only. qemu-user writes trapno = -1 into the
 * signal frame of hardware faults, so Wine turns every access violation into an illegal
 * instruction and SEH sees the wrong exception. Wrap Wine's fault handlers and derive the x86
 * trap number from the signal and si_code where it is missing. */
#define SA_SIGINFO 4
#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGSEGV 11
#define RTLD_NEXT ((void*)-1)
struct k_sigaction_glibc {
  void* handler;
  unsigned long mask[32];
  int flags;
  void* restorer;
};
typedef void (*handler_t)(int, void*, void*);
extern void* dlsym(void*, const char*);
static int (*real_sigaction)(int, const struct k_sigaction_glibc*, struct k_sigaction_glibc*);
static handler_t saved[32];

static void tramp(int sig, void* info, void* uc) {
  unsigned int* gregs = (unsigned int*)((char*)uc + 20); /* ucontext: flags, link, stack_t */
  int code = ((int*)info)[2];                            /* siginfo: signo, errno, code */
  if (gregs[12] == 0xffffffffu) {                        /* REG_TRAPNO */
    unsigned int trap = 13;
    switch (sig) {
      case SIGSEGV:
        trap = (code == 0x80) ? 13 : 14; /* SI_KERNEL: #GP, else #PF */
        break;
      case SIGBUS:
        trap = (code == 1) ? 17 : 14; /* BUS_ADRALN: #AC */
        break;
      case SIGILL:
        trap = 6; /* #UD */
        break;
      case SIGFPE:
        trap = (code == 1 || code == 2) ? 0 : 16; /* FPE_INTDIV/INTOVF: #DE, else #MF */
        break;
      case SIGTRAP:
        trap = (code == 0x80) ? 3 : 1; /* int3 : single step */
        break;
    }
    gregs[12] = trap;
  }
  saved[sig](sig, info, uc);
}

int sigaction(int sig, const struct k_sigaction_glibc* act, struct k_sigaction_glibc* old) {
  if (!real_sigaction) real_sigaction = dlsym(RTLD_NEXT, "sigaction");
  if (act && (act->flags & SA_SIGINFO) && act->handler != (void*)tramp &&
      (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP)) {
    struct k_sigaction_glibc copy = *act;
    saved[sig] = (handler_t)act->handler;
    copy.handler = (void*)tramp;
    return real_sigaction(sig, &copy, old);
  }
  return real_sigaction(sig, act, old);
}
