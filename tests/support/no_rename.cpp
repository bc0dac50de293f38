// no_rename program [argument ...]
//
// Runs `program` (looked up on PATH) with every rename refused by the
// kernel (EIO), for the tests of an output whose new file was written whole
// but cannot take the output's name. The refusal is a seccomp filter, which
// the program inherits through exec; nothing else about the run changes.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#define NO_RENAME_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NO_RENAME_ARCH AUDIT_ARCH_AARCH64
#else
#error "no_rename knows the system calls of x86-64 and AArch64 only"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : no_rename program [argument ...]\n");
    return 2;
  }
  const unsigned refuse = SECCOMP_RET_ERRNO | (static_cast<unsigned>(EIO) & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter = {
      // Calls of another architecture pass unchanged.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NO_RENAME_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const unsigned renames[] = {
#ifdef __NR_rename
      __NR_rename,
#endif
      __NR_renameat, __NR_renameat2};
  for (const unsigned nr : renames) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "no_rename: cannot install the filter: %s\n", std::strerror(errno));
    return 2;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "no_rename: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 2;
}
